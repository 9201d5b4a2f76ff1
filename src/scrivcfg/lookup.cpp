// Reading settings out of the layers: first non-null value, typed readers, merged
// mappings, origins, and the user's files in the layers' kind folders.
#include <algorithm>
#include <cstdint>
#include <set>

#include "scrivcfg/internal.h"
#include "sys/ascii.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/number.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"

namespace scrivcfg {

namespace {

// "output.cut" becomes "output" and "cut". A dot always separates, so a name that itself holds a
// dot can't be addressed as one step.
std::vector<std::string> splitKey(std::string_view key) {
    std::vector<std::string> parts;
    for (std::string_view p : text::Split(key, ".")) parts.emplace_back(p);
    return parts;
}

bool isMapping(const yaml::NodePtr& n) { return n && n->Kind == yaml::MappingNode; }

// A regular file or anything else that is not a folder, links followed.
bool fileThere(const std::string& path) {
    std::optional<sys::FileInfo> fi;
    try {
        fi = sys::StatIfExists(path);
    } catch (const sys::Error&) {
        return false;  // a test that fails counts as no file
    }
    return fi && fi->Type != sys::FileType::Dir;
}

// Past this depth mergeAt raises, while leavesAt just stops descending.
constexpr int kMaxMergeDepth = 2 * yaml::kMaxDepth;

// Copies first's list of node pointers, then replaces or appends slots in the copy, so neither
// input changes. Untouched nodes stay shared with the inputs: don't edit a merged tree in place.
// For example, {b: {d: 3}} over {a: 1, b: {c: 2}} gives {a: 1, b: {c: 2, d: 3}}. A null first
// counts as empty.
yaml::NodePtr mergeAt(const yaml::NodePtr& first, const yaml::NodePtr& second, int depth) {
    if (depth > kMaxMergeDepth) throw Error("settings nested too deeply to merge");
    yaml::NodePtr out = yaml::NewMapping();
    if (first) {
        out->Line = first->Line;
        out->Column = first->Column;
        out->Content = first->Content;
    }
    if (!second) return out;
    for (const auto& [key, value] : yaml::Pairs(*second)) {
        // Aliases are replaced by what they point at, so that a nested mapping behind one merges
        // too.
        yaml::NodePtr val = yaml::Follow(value);
        if (!val) val = value;
        int k = key ? yaml::KeyIndex(*out, key->Value) : -1;
        if (k < 0) {
            out->Content.push_back(key);
            out->Content.push_back(val);
            continue;
        }
        yaml::NodePtr old = yaml::Follow(out->Content[size_t(k) + 1]);
        // Only two mappings merge. In any other pairing the second value replaces the first whole:
        // lists aren't joined, and a null in second replaces as well.
        if (isMapping(old) && isMapping(val))
            out->Content[size_t(k) + 1] = mergeAt(old, val, depth + 1);
        else
            out->Content[size_t(k) + 1] = val;
    }
    return out;
}

void leavesAt(const yaml::NodePtr& node, const std::string& prefix,
              const std::function<void(const std::string&)>& visit, int depth) {
    if (depth > kMaxMergeDepth) return;  // the parser bounds depth; this guards built trees
    yaml::NodePtr n = yaml::Follow(node);
    // A list, a scalar or a null is one leaf under its full dotted key. An empty mapping has no
    // leaf and is never visited.
    if (!isMapping(n)) {
        visit(prefix);
        return;
    }
    for (const auto& [key, value] : yaml::Pairs(*n)) {
        const std::string k = key ? key->Value : "";
        leavesAt(value, prefix.empty() ? k : prefix + "." + k, visit, depth + 1);
    }
}

}  // namespace

std::string readable(std::string_view s) {
    std::string q = text::Quote(s);
    // Quoting adds two characters when nothing needs an escape: desk grows from 4 to 6 and is
    // returned bare, while a, line break, b grows from 3 to 6 and stays quoted. Empty text comes
    // back empty, so a caller that must show it has to quote it itself.
    return q.size() == s.size() + 2 ? std::string(s) : q;
}

std::string shownValue(const yaml::Node& n) {
    return n.Kind == yaml::ScalarNode     ? text::Format("%q", n.Value)
           : n.Kind == yaml::SequenceNode ? std::string("a list")
                                          : std::string("a mapping");
}

std::optional<bool> switchValue(std::string_view s) {
    const std::string t = sys::LowerASCII(s);
    if (t == "1" || t == "on" || t == "yes" || t == "true") return true;
    if (t == "0" || t == "no" || t == "off" || t == "false") return false;
    return std::nullopt;
}

bool isNull(const yaml::Node& n) { return n.Kind == yaml::ScalarNode && n.ShortTag() == "!!null"; }

yaml::NodePtr child(const yaml::NodePtr& node, std::string_view key) {
    yaml::NodePtr m = yaml::Follow(node);
    if (!isMapping(m)) return nullptr;
    yaml::NodePtr v = yaml::Lookup(*m, key);
    if (!v) return nullptr;
    yaml::NodePtr f = yaml::Follow(v);
    // When an alias can't be followed the node itself is returned, so null means only that node is
    // no mapping or lacks the key.
    return f ? f : v;
}

// A scalar or list met before the last part ends the search with null. The node found may itself
// be a YAML null; callers that care test isNull.
yaml::NodePtr lookup(const yaml::NodePtr& tree, std::string_view key) {
    yaml::NodePtr cur = tree;
    for (const std::string& part : splitKey(key)) {
        cur = child(cur, part);
        if (!cur) return nullptr;
    }
    return cur;
}

std::string scalarAt(const yaml::NodePtr& mapping, std::string_view key) {
    yaml::NodePtr v = child(mapping, key);
    if (!v || v->Kind != yaml::ScalarNode || isNull(*v)) return "";
    return v->Value;
}

yaml::NodePtr merge(const yaml::NodePtr& first, const yaml::NodePtr& second) {
    return mergeAt(first, second, 0);
}

std::string show(const yaml::Node& value) {
    if (value.Kind == yaml::ScalarNode) return value.Value;
    // SetFlow changes the node it is given, and value usually belongs to a layer's tree, so the
    // style is set on a copy.
    yaml::NodePtr copy = yaml::DeepCopy(value);
    yaml::SetFlow(*copy, true);
    return std::string(text::TrimSpace(yaml::Emit(*copy)));
}

void leaves(const yaml::NodePtr& node, const std::string& prefix,
            const std::function<void(const std::string&)>& visit) {
    leavesAt(node, prefix, visit, 0);
}

std::string yamlFile(const std::string& base) {
    for (const char* ext : {".yaml", ".yml"})
        if (fileThere(base + ext)) return base + ext;
    return "";
}

// Layers stand from strongest to weakest, as Load adds them: flags, environment, --config,
// project, global, chitwise, built-in. A null counts as unset and lets a weaker layer answer. A
// mapping comes from one layer alone; Map gives the merged one. The Setting points into Layers, so
// it must not outlive them.
Setting Config::Get(std::string_view key) const {
    for (const Layer& l : Layers) {
        if (!l.Root) continue;
        yaml::NodePtr n = lookup(l.Root, key);
        if (!n || isNull(*n)) continue;
        return Setting{n, &l};
    }
    return {};
}

// Text that doesn't parse gives def at once; weaker layers aren't asked for a better value.
int64_t Config::Int(std::string_view key, int64_t def) const {
    Setting s = Get(key);
    if (!s || s.Node->Kind != yaml::ScalarNode) return def;
    return sys::ParseInt(s.Node->Value).value_or(def);
}

bool Config::Bool(std::string_view key, bool def) const {
    Setting s = Get(key);
    if (!s || s.Node->Kind != yaml::ScalarNode) return def;
    return switchValue(s.Node->Value).value_or(def);
}

std::string Config::Unread(std::string_view key, bool number) const {
    Setting s = Get(key);
    if (!s) return "";
    // Bool is asked with both defaults: "off" gives false twice, so it was read, while "maybe"
    // gives true and then false, which shows that only the default came through.
    const bool reads = s.Node->Kind == yaml::ScalarNode &&
                       (number ? sys::ParseInt(s.Node->Value).has_value()
                               : Bool(key, true) == Bool(key, false));
    if (reads) return "";
    std::string at = s.Layer != nullptr ? where(*s.Layer, key, *s.Node) : "";
    return text::Format("%s: %s isn't %s, so it is not used%s", key, shownValue(*s.Node),
                        number ? "a whole number" : "true or false", at.empty() ? "" : " (" + at + ")");
}

rangedNumber ranged(const NumberRange& r, const yaml::Node& value, std::optional<int64_t> def) {
    if (value.Kind != yaml::ScalarNode || !isDecimal(value.Value))
        return {std::nullopt, shownValue(value) + " isn't a whole number, so it is not used"};
    // Digits beyond 64 bits are still a number, only a very large one.
    const int64_t v = sys::ParseInt(value.Value).value_or(value.Value[0] == '-' ? INT64_MIN : INT64_MAX);
    if (v >= r.Min && v <= r.Max) return {v, ""};
    // Too large is brought down to Max, but too small isn't raised to Min: it takes Below, else
    // def. With a range of 1 to 255, 300 gives 255, and 0 gives Below or def. With neither, Value
    // stays empty and the reason says "the default".
    const std::optional<int64_t> used = v > r.Max ? std::optional<int64_t>(r.Max) : r.Below ? r.Below : def;
    return {used, text::Format("%s is outside %d to %d, so %s is used", value.Value, r.Min, r.Max,
                               used ? std::to_string(*used) : std::string("the default"))};
}

// Keys outside OutputNumbers have no range and are read by Int. The reason for an adjusted value
// is dropped here; NumberProblem reports it.
int64_t Config::Number(std::string_view key, int64_t def) const {
    const NumberRange* r = OutputNumber(key);
    if (r == nullptr) return Int(key, def);
    Setting s = Get(key);
    if (!s) return def;
    return ranged(*r, *s.Node, def).Value.value_or(def);
}

// Pass the same def as to Number, since both rely on ranged: with another one the message would
// name a value that isn't the one used.
std::string Config::NumberProblem(std::string_view key, std::optional<int64_t> def) const {
    const NumberRange* r = OutputNumber(key);
    if (r == nullptr) return Unread(key, true);
    Setting s = Get(key);
    if (!s) return "";
    const rangedNumber n = ranged(*r, *s.Node, def);
    if (n.Why.empty()) return "";
    std::string at = s.Layer != nullptr ? where(*s.Layer, key, *s.Node) : "";
    return text::Format("%s: %s%s", key, n.Why, at.empty() ? "" : " (" + at + ")");
}

// Goes from the weakest layer to the strongest, so each merge lays the stronger values on top. A
// project that sets only printers.desk.path keeps the other fields of desk from the global file. A
// layer whose value isn't a mapping is passed over and hides nothing. Unlike in Get, a null inside
// a stronger mapping does replace the weaker value.
yaml::NodePtr Config::Map(std::string_view key) const {
    yaml::NodePtr out = yaml::NewMapping();
    for (auto it = Layers.rbegin(); it != Layers.rend(); ++it) {
        if (!it->Root) continue;
        yaml::NodePtr n = lookup(it->Root, key);
        if (isMapping(n)) out = merge(out, n);
    }
    return out;
}

std::string Config::Override(std::string_view key) const {
    for (const Layer& l : Layers) {
        // Origins is set only on the flags and environment layers, so this reads just those two;
        // Default reads the rest. No null test is needed, as scalar() tags their values as
        // integer, bool or string.
        if (!l.Origins || !l.Root) continue;
        yaml::NodePtr n = lookup(l.Root, key);
        if (n && n->Kind == yaml::ScalarNode) return n->Value;
    }
    return "";
}

std::string Config::Default(std::string_view key, std::string_view fallback) const {
    for (const Layer& l : Layers) {
        if (l.Origins || !l.Root) continue;
        yaml::NodePtr n = lookup(l.Root, key);
        // A list or mapping is skipped like a null and the search goes on, whereas Get would stop
        // at it.
        if (n && n->Kind == yaml::ScalarNode && !isNull(*n)) return n->Value;
    }
    return std::string(fallback);
}

std::string Config::where(const Layer& layer, std::string_view key, const yaml::Node& value) {
    if (layer.Origins) {
        // Origins holds only the full keys that were given: with output.cut set by a flag, asking
        // for output finds nothing and gives empty text, and the messages then leave out the
        // place.
        auto it = layer.Origins->find(std::string(key));
        return it == layer.Origins->end() ? "" : it->second;
    }
    if (layer.Name == "built-in") return "built-in";
    // Nodes made in code may have no line; then the file alone is named.
    if (value.Line > 0) return text::Format("%s:%d", layer.File, value.Line);
    return layer.File;
}

// Collects the leaf keys of all layers first, in a set that sorts them and drops repeats, then
// asks the layers for each key from the strongest down. The first that has it supplies value and
// place; later ones are listed as shadowed.
std::vector<Entry> Config::Which() const {
    std::set<std::string> keys;
    for (const Layer& l : Layers)
        if (l.Root) leaves(l.Root, "", [&](const std::string& k) { keys.insert(k); });
    std::vector<Entry> out;
    for (const std::string& key : keys) {
        Entry e;
        bool found = false;
        for (const Layer& l : Layers) {
            if (!l.Root) continue;
            yaml::NodePtr n = lookup(l.Root, key);
            // A key can be a leaf in one layer and a mapping in another; the mapping is skipped
            // here because its own leaves have entries of their own.
            if (!n || isMapping(n)) continue;
            if (!found) {
                found = true;
                e.Key = key;
                e.Value = show(*n);
                e.Where = where(l, key, *n);
                e.Layer = l.Name;
            } else {
                e.Shadows.push_back(l.Name);
            }
        }
        if (found) out.push_back(std::move(e));
    }
    return out;
}

// Results run from the strongest layer to the weakest, with .yaml before .yml inside a layer, so
// the first is the one that counts and the rest are what it hides.
std::vector<Found> Config::Find(std::string_view kind, std::string_view name) const {
    std::vector<Found> out;
    for (const Layer& l : Layers) {
        if (l.Dir.empty()) continue;
        std::string base = sys::Join({l.Dir, kind, name});
        for (const char* ext : {".yaml", ".yml"})
            if (fileThere(base + ext)) out.push_back(Found{&l, base + ext});
    }
    return out;
}

// "logo" and "x-logo" ask for the same block. Each layer gives at most one file, tried in the
// order logo.yaml, logo.yml, x-logo.yaml, x-logo.yml.
std::vector<Found> Config::FindBlock(std::string_view name) const {
    std::string_view bare = name;
    if (bare.substr(0, 2) == "x-") bare.remove_prefix(2);
    // The name becomes part of a path, so separators and ".." are refused before any folder is
    // searched. The length 3 is needed to keep the NUL in the set, as a plain literal would end
    // before it.
    if (bare.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
        bare.find("..") != std::string_view::npos)
        throw Error(text::Format("%q isn't an x- block name (a name holds no \"/\", \"\\\" or \"..\")", name));
    std::vector<Found> out;
    for (const Layer& l : Layers) {
        if (l.Dir.empty()) continue;
        for (std::string file : {std::string(bare), "x-" + std::string(bare)}) {
            std::string p = yamlFile(sys::Join({l.Dir, "blocks", file}));
            if (!p.empty()) {
                out.push_back(Found{&l, p});
                break;
            }
        }
    }
    return out;
}

// Takes the layers from weakest to strongest, so that a later assignment leaves each name with its
// strongest file.
std::map<std::string, Found> Config::Names(std::string_view kind) const {
    std::map<std::string, Found> out;
    for (auto it = Layers.rbegin(); it != Layers.rend(); ++it) {
        if (it->Dir.empty()) continue;
        std::string dir = sys::Join(it->Dir, kind);
        // Most layers have no such folder: asking first spares the failure's cost.
        if (!sys::IsDir(dir)) continue;
        std::vector<sys::DirEntry> entries;
        try {
            entries = sys::ReadDir(dir);
        } catch (const sys::Error&) {
            continue;  // a missing or unreadable folder holds no files
        }
        // Within one folder NAME.yaml wins over NAME.yml, as it does for Find and for
        // every reader of a found file.
        std::map<std::string, Found> here;
        for (const sys::DirEntry& ent : entries) {
            std::string ext = sys::Ext(ent.Name);
            if (ext != ".yaml" && ext != ".yml") continue;
            std::string path = sys::Join(dir, ent.Name);
            if (!fileThere(path)) continue;
            std::string name = ent.Name.substr(0, ent.Name.size() - ext.size());
            // The folder may list the two extensions in any order: whichever comes first is
            // stored, and a .yaml coming later replaces a .yml.
            auto [pos, fresh] = here.try_emplace(name, Found{&*it, path});
            if (!fresh && ext == ".yaml") pos->second = Found{&*it, path};
        }
        // Each folder is settled on its own before it is laid over the weaker ones, so a stronger
        // layer's NAME.yml still replaces a weaker layer's NAME.yaml.
        for (auto& [name, f] : here) out[name] = f;
    }
    return out;
}

}  // namespace scrivcfg
