// File fields and file lookup.
#include "blocks/files.h"

#include <mutex>
#include <set>

#include "blocks/decoder.h"
#include "blocks/registry.h"
#include "blocks/template_internal.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/strings.h"

namespace blocks {

namespace {

// Guards the vector behind assetDirs(). AssetDirs hands out a copy taken under the lock, so a
// search works on its own list while SetAssetDirs replaces the shared one.
std::mutex assetMu;
// Built on first use. It returns a reference to the shared vector, so assetMu must be held for as
// long as that reference is used.
std::vector<std::string>& assetDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

std::vector<std::string> concat(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Goes down the tree depth first. Table maps a mapping's "type" to its file keys; a mapping with
// no known type gets no call itself, but its children are still visited.
void walk(const yaml::NodePtr& node, const std::map<std::string, std::vector<std::string>>& table,
          const std::function<void(yaml::Node&)>& fn, std::set<const yaml::Node*>& seen, int depth) {
    const yaml::NodePtr n = yaml::Follow(node);
    // Nodes below the depth limit are passed over silently, whereas copyResolved throws for them.
    if (n == nullptr || depth > kMaxSubstDepth) return;
    // An anchored node reached again through an alias is visited once.
    if (!seen.insert(n.get()).second) return;
    if (n->Kind == yaml::MappingNode) {
        const yaml::NodePtr type = yaml::Follow(yaml::Lookup(*n, "type"));
        if (type != nullptr && type->Kind == yaml::ScalarNode) {
            if (auto it = table.find(type->Value); it != table.end()) {
                for (const std::string& key : it->second) {
                    // Both the lookup and the value go through Follow, so for an alias fn gets the
                    // anchored scalar itself, and a change shows wherever that scalar is used.
                    const yaml::NodePtr v = yaml::Follow(yaml::Lookup(*n, key));
                    if (v != nullptr && v->Kind == yaml::ScalarNode) fn(*v);
                }
            }
        }
    }
    for (const yaml::NodePtr& c : n->Content) walk(c, table, fn, seen, depth + 1);
}

// A copy in which every alias is replaced by a copy of its target, so that rewriting the
// copy never reaches the nodes it was made from.
yaml::NodePtr copyResolved(const yaml::NodePtr& node, ExpandBudget& b, int depth) {
    const yaml::NodePtr n = yaml::Follow(node);
    if (n == nullptr) return node;
    // This also ends the recursion for an alias that leads back into its own ancestors.
    if (depth > kMaxSubstDepth) throw BudgetExceeded(text::Format("it nests more than %d deep", kMaxSubstDepth));
    // Charged for each copied node: a target is copied again for every alias to it, so nested
    // aliases can multiply far beyond the size of the source.
    b.take(1);
    // This copies one node only; its children are still shared with the source until the loop
    // below replaces each of them.
    auto c = std::make_shared<yaml::Node>(*n);
    c->Anchor.clear();
    for (yaml::NodePtr& ch : c->Content) ch = copyResolved(ch, b, depth + 1);
    return c;
}

// The absolute path p with the links of its existing parts followed, taken apart from the
// end without cleaning, so that "link/.." goes where the system would go.
std::string realish(const std::string& p) {
    if (sys::Exists(p)) {
        try {
            return sys::RealPath(p);
        } catch (const sys::Error&) {
        }
    }
    // The path or its target can't be resolved whole, so the last part is cut off, the rest
    // resolved and the part put back. With /srv/link pointing to /data and no "new" in it,
    // /srv/link/new/a.png becomes /data/new/a.png.
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return sys::Clean(p);
    const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
    const std::string base = p.substr(slash + 1);
    // "/" is its own parent, so without this stop the recursion would not end.
    if (parent == p) return sys::Clean(p);
    const std::string rp = realish(parent);
    if (base.empty() || base == ".") return rp;
    // The parent is already resolved here, so ".." climbs from the link's target and not from the
    // folder holding the link.
    if (base == "..") return sys::Dir(rp);
    return sys::Join(rp, base);
}

// Made absolute against the working folder without cleaning.
std::string absRaw(const std::string& p) {
    if (sys::IsAbs(p)) return p;
    return sys::Abs(".") + "/" + p;
}

}  // namespace

std::map<std::string, std::vector<std::string>> FileFields() {
    std::map<std::string, std::vector<std::string>> out;
    for (const Kind* k : Kinds()) {
        std::vector<std::string> keys;
        for (const Field& f : k->fieldTable().fields) {
            if (!f.file) continue;
            keys.push_back(f.name);
            keys.insert(keys.end(), f.aliases.begin(), f.aliases.end());
        }
        // Kinds without a file field get no entry, and neither do their aliases, so walk makes no
        // call for them.
        if (keys.empty()) continue;
        out[k->Name] = keys;
        for (const auto& [name, a] : registry().aliases) {
            if (a.to == k->Name) out[name] = keys;
        }
    }
    return out;
}

bool localPath(std::string_view s) {
    return !s.empty() && !s.starts_with("/") && !s.starts_with("~") && !s.starts_with("scrivlet:") &&
           !s.starts_with("data:") && s.find("{{") == std::string_view::npos;
}

void SetAssetDirs(std::vector<std::string> dirs) {
    std::lock_guard<std::mutex> lock(assetMu);
    assetDirs() = std::move(dirs);
}

std::vector<std::string> AssetDirs() {
    std::lock_guard<std::mutex> lock(assetMu);
    return assetDirs();
}

// The first folder with a regular file wins, so dirs take precedence over assets. With dirs
// {"/doc"} and assets {"/cfg"}, "a.png" found only in the latter gives /cfg/a.png; found in
// neither, it gives /doc/a.png with Found false.
FoundFile findFile(std::string_view r, const std::vector<std::string>& dirs, const std::vector<std::string>& assets) {
    const std::vector<std::string> all = concat(dirs, assets);
    for (const std::string& d : all) {
        std::string p = sys::Join(d, r);
        if (sys::IsRegular(p)) return {std::move(p), true};
    }
    if (all.empty()) return {sys::Clean(r), false};
    return {sys::Join(all[0], r), false};
}

FoundFile findFile(std::string_view r, const std::vector<std::string>& dirs) { return findFile(r, dirs, AssetDirs()); }

std::string lookedIn(const std::vector<std::string>& dirs, const std::vector<std::string>& assets) {
    std::vector<std::string> shown;
    for (const std::string& d : concat(dirs, assets)) {
        const std::string s = d.empty() ? "." : d;
        // Compared after "" has become ".", so the two spellings appear once; the linear search
        // keeps the order of searching.
        if (std::find(shown.begin(), shown.end(), s) == shown.end()) shown.push_back(s);
    }
    return "looked in " + text::Join(shown, ", ");
}

std::string lookedIn(const std::vector<std::string>& dirs) { return lookedIn(dirs, AssetDirs()); }

void fileNodes(const yaml::NodePtr& tree, const std::function<void(yaml::Node&)>& fn) {
    const auto table = FileFields();
    std::set<const yaml::Node*> seen;
    walk(tree, table, fn, seen, 0);
}

yaml::NodePtr anchored(const yaml::NodePtr& blocks, const std::string& dir, ExpandBudget& b) {
    // Here the caller gets the original nodes, not a copy, so changing the result would change the
    // template.
    if (blocks == nullptr || dir.empty()) return blocks;
    yaml::NodePtr copy = copyResolved(blocks, b, 0);
    const std::vector<std::string> dirs = {dir};
    // Taken once, so every field of this copy is resolved against the same asset folders.
    const std::vector<std::string> assets = AssetDirs();
    fileNodes(copy, [&](yaml::Node& v) {
        // A file found nowhere still becomes a path in dir. When dir is absolute the result starts
        // with "/", so localPath rejects it and ResolveFile later returns it unchanged.
        if (localPath(v.Value)) v.Value = findFile(v.Value, dirs, assets).Path;
    });
    return copy;
}

yaml::NodePtr anchored(const yaml::NodePtr& blocks, const std::string& dir) {
    ExpandBudget b;
    return anchored(blocks, dir, b);
}

void RebasePaths(const yaml::NodePtr& tree, const std::string& from, const std::string& to) {
    if (tree == nullptr || from == to) return;
    fileNodes(tree, [&](yaml::Node& v) {
        if (!localPath(v.Value)) return;
        std::string a;
        try {
            a = sys::Abs(sys::Join(from, v.Value));
        } catch (const sys::Error&) {
            return;
        }
        // A file not present under from, such as one found through an asset folder, keeps its text
        // and can still be found that way.
        if (!sys::Exists(a)) return;
        // The absolute path stands if no relative one can be made. Moving from /a to /a/b turns
        // "p.png" into "../p.png".
        v.Value = a;
        try {
            v.Value = sys::Rel(sys::Abs(to), a);
        } catch (const sys::Error&) {
        }
    });
}

std::string AbsDir(const std::string& path) {
    std::string p = path;
    try {
        p = sys::Abs(path);
    } catch (const sys::Error&) {
    }
    return sys::Dir(p);
}

std::string ResolveFile(std::string_view s, const std::string& docDir, const std::vector<std::string>& own,
                        const std::vector<std::string>& also, const std::vector<std::string>& assets) {
    if (!localPath(s)) return std::string(s);
    // The document folder comes first, so it also supplies the path returned when nothing is
    // found.
    std::vector<std::string> dirs = {docDir.empty() ? "." : docDir};
    dirs.insert(dirs.end(), own.begin(), own.end());
    dirs.insert(dirs.end(), also.begin(), also.end());
    return findFile(s, dirs, assets).Path;
}

std::string ResolveFile(std::string_view s, const std::string& docDir, const std::vector<std::string>& own,
                        const std::vector<std::string>& also) {
    return ResolveFile(s, docDir, own, also, AssetDirs());
}

std::string FileHint(std::string_view s, const std::string& docDir, const std::vector<std::string>& own,
                     const std::vector<std::string>& also, const std::vector<std::string>& assets) {
    if (!localPath(s)) return {};
    // The folders must be listed in the same order as in ResolveFile, or the hint would describe a
    // different search.
    std::vector<std::string> dirs = {docDir.empty() ? "." : docDir};
    dirs.insert(dirs.end(), own.begin(), own.end());
    dirs.insert(dirs.end(), also.begin(), also.end());
    return "a relative path is looked for beside the file that names it, then in assets/ of the config folders; " +
           lookedIn(dirs, assets);
}

std::string FileHint(std::string_view s, const std::string& docDir, const std::vector<std::string>& own,
                     const std::vector<std::string>& also) {
    return FileHint(s, docDir, own, also, AssetDirs());
}

std::string whyNot(const std::exception& e) {
    if (const auto* se = dynamic_cast<const sys::Error*>(&e)) {
        if (se->NotFound()) return "no such file";
        if (se->Permission()) return "permission denied";
        if (se->IsDir()) return "it is a folder, not a file";
        if (!se->Op().empty() && !se->Reason().empty()) return se->Reason();
    }
    return e.what();
}

bool Inside(const std::string& root, const std::string& path) {
    // Longer paths than the system takes cannot be opened; refusing them bounds the walk.
    if (root.empty() || path.size() > 4096 || root.size() > 4096) return false;
    std::string r, p;
    try {
        r = realish(absRaw(root));
        p = realish(absRaw(path));
    } catch (const sys::Error&) {
        return false;
    }
    // "/" needs its own case: the test below expects a slash right after the root, which "/etc"
    // does not have at index 1.
    if (p == r || r == "/") return true;
    // The slash check keeps whole names apart: root /a/b admits /a/b/c but not /a/bc.
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

}  // namespace blocks
