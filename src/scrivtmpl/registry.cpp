/*
 * Turns a template name into a parsed template and runs it with the caller's parameters. Built-ins
 * are parsed together on first use, while a user file is parsed when looked up and kept until its
 * stamp changes or SetUser replaces the list. Lookup is the centre: Get, Example, Expand and Build
 * all go through it, and the last two also merge in a preset's values and pass Get on, so that
 * templates can find others. The user list and its cache are plain statics without a lock, so even
 * lookups, which fill the cache, must not overlap.
 */
#include <algorithm>
#include <mutex>
#include <set>

#include "assets/assets.h"
#include "blocks/files.h"
#include "scrivtmpl/scrivtmpl.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"

namespace scrivtmpl {

namespace {

using TemplatePtr = std::shared_ptr<const blocks::Template>;

struct Builtins {
    // Keyed by file name without ".yaml", which the loader has checked to equal the template's own
    // name.
    std::map<std::string, TemplatePtr> table;
    std::exception_ptr err;  // why loading stopped early; lookups go on with what loaded
};

// The table is filled inside call_once and only read afterwards. Nothing called during loading may
// come back here, or it would wait on itself.
const Builtins& builtins() {
    static Builtins b;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const std::string& file : assets::List("templates")) {
            if (!file.ends_with(".yaml")) continue;
            // 5 is the length of ".yaml": "note.yaml" gives "note".
            const std::string stem = file.substr(0, file.size() - 5);
            try {
                auto bytes = assets::Find("templates/" + file);
                auto t = blocks::ParseTemplate(bytes.value_or(""), "built-in " + file);
                if (t->Name != stem) throw text::Errorf("built-in %s is named %q", file, t->Name);
                b.table.emplace(stem, std::move(t));
            } catch (...) {
                // The exception must not leave the lambda: call_once would then count as not done,
                // and every later call would load again.
                b.err = std::current_exception();
                break;
            }
        }
    });
    return b;
}

// Template name to file path. SetUser replaces the whole map; the files are not opened until
// Lookup needs them.
std::map<std::string, std::string>& userFiles() {
    static std::map<std::string, std::string> m;
    return m;
}

// A parsed user file and how the file was when it was read: a changed file is read again.
struct userEntry {
    // Shared, so a caller can go on using a template after its entry is dropped.
    TemplatePtr t;
    sys::FileInfo stamp;
};

std::map<std::string, userEntry>& userCache() {
    static std::map<std::string, userEntry> m;
    return m;
}

// Asks about names only and parses no user file, so a name counts as known even if its file is
// broken.
bool known(const std::string& name) {
    return userFiles().contains(name) || Presets().contains(name) || builtins().table.contains(name);
}

// Steps through document nodes with a single child to the real content. The result is borrowed
// from n and is null when n is.
const yaml::Node* rootOf(const yaml::NodePtr& n) {
    const yaml::Node* r = n.get();
    while (r != nullptr && r->Kind == yaml::DocumentNode && r->Content.size() == 1) r = r->Content[0].get();
    return r;
}

// Keys that aren't scalars can't match a parameter name and are passed over.
bool has(const yaml::Node& mapping, const std::string& key) {
    for (const auto& [k, v] : yaml::Pairs(mapping))
        if (k->Kind == yaml::ScalarNode && k->Value == key) return true;
    return false;
}

// The parameters with a preset's fixed values added where the caller gave none.
yaml::NodePtr withPreset(const yaml::NodePtr& params, const std::map<std::string, std::string>& data) {
    const yaml::Node* root = rootOf(params);
    // Parameters that aren't a mapping go on unchanged, without the preset's values.
    if (root == nullptr || root->Kind != yaml::MappingNode) return params;
    yaml::NodePtr out = yaml::NewMapping();
    for (const auto& [k, v] : data) {  // std::map: sorted
        if (has(*root, k)) continue;
        out->Content.push_back(yaml::NewScalar(k));
        out->Content.push_back(yaml::NewScalar(v));
    }
    // The new mapping shares the caller's child nodes, but the caller's own mapping is not
    // altered.
    out->Content.insert(out->Content.end(), root->Content.begin(), root->Content.end());
    return out;
}

}  // namespace

const std::map<std::string, Preset>& Presets() {
    static const std::map<std::string, Preset> p = {
        {"todo", {"list", {{"kind", "todo"}}}},
        {"shopping", {"list", {{"kind", "shopping"}}}},
    };
    return p;
}

const std::vector<std::string> kShortcuts = {"note",    "list",  "todo", "shopping", "text", "qr",
                                             "message", "quote", "joke", "doc",      "crib", "steps",
                                             "workout", "banner", "packing_slip", "packing-slip"};

std::vector<std::string> Names() {
    // The set both sorts and merges: a user file called note and the built-in note give one entry.
    std::set<std::string> s;
    for (const auto& [k, v] : builtins().table) s.insert(k);
    for (const auto& [k, v] : Presets()) s.insert(k);
    for (const auto& [k, v] : userFiles()) s.insert(k);
    return {s.begin(), s.end()};
}

const std::map<std::string, TemplatePtr>& All() { return builtins().table; }

// The exact spelling is tried first, so a user file named with a dash is found as such. Otherwise
// all dashes change together: "packing-slip" becomes "packing_slip" if that is known.
std::string Canonical(std::string_view name) {
    std::string n(name);
    if (known(n)) return n;
    std::string h = n;
    std::replace(h.begin(), h.end(), '-', '_');
    if (known(h)) return h;
    return n;
}

TemplatePtr Builtin(std::string_view name) {
    auto it = builtins().table.find(Canonical(name));
    return it == builtins().table.end() ? nullptr : it->second;
}

std::optional<std::string_view> BuiltinSource(std::string_view name) {
    // Reads the embedded file and not the parsed table, so the text can be had even if parsing
    // failed.
    return assets::Find("templates/" + Canonical(name) + ".yaml");
}

Found Lookup(std::string_view name) {
    const std::string c = Canonical(name);
    if (auto it = userFiles().find(c); it != userFiles().end()) {
        const std::string& path = it->second;
        // Taken before the read. If the file changes in between, the cached stamp is the older one
        // and the next lookup reads again.
        const std::optional<sys::FileInfo> stamp = sys::StampOf(path);
        if (auto hit = userCache().find(c); hit != userCache().end() && stamp && sys::SameFile(hit->second.stamp, *stamp))
            return {hit->second.t, std::nullopt};
        // Dropped before the read, so a file that now fails to load leaves no old template behind.
        userCache().erase(c);
        const std::string bytes = sys::ReadFile(path, blocks::kMaxTemplateFile);
        auto t = blocks::ParseTemplate(bytes, path);
        if (const std::string why = NameProblem(sys::Base(path), *t); !why.empty())
            throw text::Errorf("%s: %s", path, why);
        // Set while t can still be changed; the cache and the callers see it as const.
        t->Dir = blocks::AbsDir(path);
        if (stamp) userCache()[c] = userEntry{t, *stamp};
        return {t, std::nullopt};
    }
    if (auto p = Presets().find(c); p != Presets().end()) {
        Found f = Lookup(p->second.Template);
        f.Preset = p->second.Data;
        return f;
    }
    if (auto b = builtins().table.find(c); b != builtins().table.end()) return {b->second, std::nullopt};
    return {};
}

std::string NameProblem(std::string_view fileName, const blocks::Template& t) {
    // Cuts at the last dot: "my.note.yaml" must be named "my.note". A name without a dot is
    // compared whole.
    const std::string_view stem = fileName.substr(0, fileName.rfind('.'));
    if (t.Name == stem) return "";
    return text::Format("the file is %s but the template says name: %s; make them match", fileName, t.Name);
}

TemplatePtr Get(const std::string& name) {
    try {
        return Lookup(name).Template;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string Origin(std::string_view name) {
    auto it = userFiles().find(Canonical(name));
    return it == userFiles().end() ? "" : it->second;
}

const std::map<std::string, std::string>& UserFiles() { return userFiles(); }

void SetUser(std::map<std::string, std::string> files) {
    userFiles() = std::move(files);
    // Entries are keyed by name alone, and the same name may now stand for another file.
    userCache().clear();
}

namespace {

// The template a name finds, and the parameters it is given with its preset's data.
std::pair<TemplatePtr, yaml::NodePtr> found(std::string_view name, const yaml::NodePtr& params) {
    Found f = Lookup(name);
    if (!f.Template) throw text::Errorf("no template %q; templates: %s", name, text::Join(Names(), ", "));
    // Null becomes an empty mapping, which gives withPreset something to add to.
    yaml::NodePtr p = params ? params : yaml::NewMapping();
    if (f.Preset) p = withPreset(p, *f.Preset);
    return {f.Template, p};
}

}  // namespace

yaml::NodePtr Expand(std::string_view name, const yaml::NodePtr& params) {
    const auto [t, p] = found(name, params);
    return t->Expand(p, Get);
}

blocks::Document Build(std::string_view name, const yaml::NodePtr& params) {
    const auto [t, p] = found(name, params);
    try {
        return t->Build(p, Get);
    } catch (const blocks::TemplateFault& e) {
        // Only a TemplateFault is reworded as a bug in the template; other errors pass through as
        // they are.
        throw text::Errorf("template %s made a broken document (a bug in the template):\n%w", t->Name, e);
    }
}

// Nothing comes back alike for a failed lookup, an unknown name and a missing example. A preset's
// fixed values are not added to the data.
std::optional<yaml::NodePtr> Example(std::string_view name, std::string_view example) {
    TemplatePtr t;
    try {
        t = Lookup(name).Template;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!t) return std::nullopt;
    for (const blocks::Example& e : t->Examples)
        if (e.Name == example) return e.Data;
    return std::nullopt;
}

}  // namespace scrivtmpl
