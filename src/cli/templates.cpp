// scrivlet templates eject|new|diff|reset NAME: the user's own template and x- block files
// beside the built-in templates.
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "blocks/template.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/reference.h"
#include "cli/report.h"
#include "cli/templates.h"
#include "road/settle.h"
#include "scrivtmpl/scrivtmpl.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/suggest.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "yaml/yaml.h"

namespace cli {

namespace {

const sys::Env& envOf(const Opts& o) { return o.env ? *o.env : sys::ProcessEnv(); }

std::string shown(const Opts& o, const std::string& path) { return sys::ShortenHome(path, envOf(o)); }

// Where the files of a name live: templates/ or, for x- names, blocks/.
struct Kind {
    std::string folder;
    std::string word;  // "template" or "block"
};

Kind kindOf(const std::string& name) {
    if (name.starts_with("x-")) return {"blocks", "block"};
    return {"templates", "template"};
}

std::string bare(const std::string& name) { return name.starts_with("x-") ? name.substr(2) : name; }

// A name that can only ever mean a file inside its kind folder: no separators, no "..".
bool stayInside(const std::string& name) {
    return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos && name != "." &&
           name != ".." && name.find("..") == std::string::npos;
}

// The starter files write the name into YAML: a name that reads back as a number, a switch
// or null is written in quotes so that it stays the template's name.
std::string yamlName(const std::string& name) {
    return yaml::ResolvePlain(name) == "!!str" ? name : "\"" + name + "\"";
}

std::string starter(const std::string& name) {
    const std::string n = yamlName(name);
    return "version: 1\n"
           "kind: template\n"
           "name: " + n + "\n"
           "description: My own template. Edit the params and blocks; scrivlet blocks lists what you can use.\n"
           "positional: items\n"
           "params:\n"
           "  title: {default: " + n + ", desc: The heading.}\n"
           "  items: {type: list, desc: One line each.}\n"
           "  note: {type: text, desc: A line at the bottom.}\n"
           "blocks:\n"
           "  - {type: header, title: \"{{title}}\", meta: \"{today}\"}\n"
           "  - {type: checklist, if: items, items: \"{{items}}\"}\n"
           "  - {type: callout, if: note, text: \"{{note}}\"}\n"
           "  - {type: end}\n"
           "examples:\n"
           "  hello: {title: Hello, items: [Write a template, Preview it, Print it], note: \"scrivlet templates show " +
           name + "\"}\n";
}

std::string blockStarter(const std::string& name) {
    return "version: 1\n"
           "kind: template\n"
           "name: " + name + "\n"
           "description: \"A card with a title, a line of text and an optional icon. Use it as {type: " + name +
           ", title: ...}.\"\n"
           "params:\n"
           "  title: {type: string, required: true}\n"
           "  text: {type: text}\n"
           "  icon: {desc: \"An icon name, e.g. star (scrivlet icons lists them).\"}\n"
           "blocks:\n"
           "  - type: frame\n"
           "    style: double\n"
           "    blocks:\n"
           "      - {type: kicker, if: icon, text: \"{{title}}\", icon: \"{{icon}}\"}\n"
           "      - {type: heading, if: \"!icon\", text: \"{{title}}\"}\n"
           "      - {type: text, if: text, text: \"{{text}}\"}\n";
}

// An existing path, a link (even a dangling one) included.
bool taken(const std::string& path) {
    try {
        sys::Lstat(path);
        return true;
    } catch (const sys::Error& e) {
        // A file in place of a folder on the way: nothing is there, and making the folder says why.
        if (e.NotFound() || e.Code() == ENOTDIR) return false;
        throw;
    }
}

// Moves the file to its first free backup name; a name taken meanwhile is never replaced, the
// next one is tried instead. Returns the backup's path.
std::string moveAside(const std::string& path) {
    for (int tries = 0;; tries++) {
        const std::string to = freeBackup(path);
        if (sys::RenameNew(path, to)) return to;
        if (tries >= 1000) throw sys::Error("rename", path, EEXIST);
    }
}

bool sameBytes(const std::string& path, const std::string& bytes) {
    try {
        return sys::ReadFileIfExists(path, bytes.size()) == bytes;
    } catch (const sys::Error&) {
        return false;  // longer, or not a file that reads
    }
}

[[noreturn]] void ioFail(const std::exception& e) { throw fail(Exit::IO, "%s", e.what()); }

void writeUserFile(Opts& o, const scrivcfg::Config& cfg, const Kind& kind, const std::string& name,
                   const std::string& bytes, const std::string& what) {
    const scrivcfg::Layer* layer = nullptr;
    scrivcfg::Layer made;
    auto named = [&](const char* n) -> const scrivcfg::Layer* {
        for (const scrivcfg::Layer& l : cfg.Layers)
            if (l.Name == n) return &l;
        return nullptr;
    };
    if (o.global) {
        layer = named("global");
    } else if (o.project) {
        layer = named("project");
        if (layer == nullptr) {
            // No project yet: one is started in the chosen folder.
            std::string base = o.projectDir.empty() ? envOf(o).Cwd() : sys::ExpandHome(o.projectDir, envOf(o));
            made.Name = "project";
            made.Dir = sys::Join(base, ".scrivlet");
            layer = &made;
        }
    } else {
        layer = named("project");
        if (layer == nullptr) layer = named("global");
    }
    if (layer == nullptr || layer->Dir.empty())
        throw fail(Exit::Usage, "no config folder to write to; run scrivlet init first");

    const std::string file = sys::Join({layer->Dir, kind.folder, bare(name) + ".yaml"});
    std::string backup;
    try {
        sys::WriteOptions wo;
        wo.NoReplace = true;  // a file made meanwhile is not ours to replace
        wo.KeepMode = true;   // a copy of these very bytes, replaced, keeps its bits
        if (taken(file)) {
            if (!o.force) throw fail(Exit::Usage, "%s already exists; --force replaces it", shown(o, file));
            // The copy being replaced may hold the user's edits: it is kept, never overwritten.
            // A copy that is these very bytes already holds nothing to keep.
            if (sameBytes(file, bytes)) {
                wo.NoReplace = false;
            } else {
                backup = moveAside(file);
            }
        }
        sys::WriteAtomic(file, bytes, wo);
    } catch (const sys::Error& e) {
        if (e.Exists()) throw fail(Exit::Usage, "%s already exists; --force replaces it", shown(o, file));
        ioFail(e);
    }

    if (o.json) {
        json::Value v = json::Object({{"ok", true}, {"name", name}, {"file", file}, {"layer", layer->Name}});
        if (!backup.empty()) v.Set("backup", backup);
        writeJSON(v);
        return;
    }
    std::string out = text::Format("wrote %s (%s, %s layer)\n", shown(o, file), what, layer->Name);
    if (!backup.empty()) out += text::Format("the copy it replaced is at %s\n", shown(o, backup));
    if (name.starts_with("x-")) {
        out += text::Format("use it in a document as {type: %s, title: ...}\n", name);
    } else {
        out += text::Format("try: scrivlet preview %s%s -o %s.png\n", name, exampleFlag(name), name);
    }
    proc().writeOut(out);
}

void eject(Opts& o, const scrivcfg::Config& cfg, const std::string& name) {
    if (name.starts_with("x-"))
        throw fail(Exit::Usage, "x- blocks aren't built in; scrivlet templates new %s starts one", name);
    if (const auto src = scrivtmpl::BuiltinSource(name)) {
        writeUserFile(o, cfg, kindOf(name), name, std::string(*src), "a copy of the built-in");
        return;
    }
    const auto& presets = scrivtmpl::Presets();
    if (auto p = presets.find(name); p != presets.end())
        throw fail(Exit::Usage, "%s is the %s template with %s; eject %s instead", name, p->second.Template, kvs(p->second.Data),
                   p->second.Template);
    const std::vector<std::string> names = scrivtmpl::Names();
    throw fail(Exit::Usage, "no built-in template %q%s", name,
               text::DidYouMean(name, std::span<const std::string>(names)));
}

void create(Opts& o, const scrivcfg::Config& cfg, const std::string& name) {
    // An x- block's file is named without its x-, so a second x- would name another block.
    if (!usableName(bare(name)) || (name.starts_with("x-") && bare(name).starts_with("x-")))
        throw fail(Exit::Usage, "%q can't be a template name: use letters, digits, - and _ (at most %d), starting with a letter "
                      "or digit",
                   name, kMaxTemplateName);
    if (!name.starts_with("x-") && scrivtmpl::BuiltinSource(name))
        throw fail(Exit::Usage, "%s is a built-in template; scrivlet templates eject %s copies it for editing", name,
                   name);
    writeUserFile(o, cfg, kindOf(name), name, name.starts_with("x-") ? blockStarter(name) : starter(name),
                  "a starter");
}

}  // namespace

bool usableName(std::string_view name) {
    if (name.empty() || name.size() > 4 * kMaxTemplateName || !text::ValidUTF8(name)) return false;
    size_t count = 0;
    for (size_t i = 0; i < name.size();) {
        const auto [cp, n] = text::DecodeRune(name.substr(i));
        if (n == 0) return false;
        const bool digit = cp >= '0' && cp <= '9';
        const bool ok = text::IsLetter(cp) || digit || (i > 0 && (cp == '-' || cp == '_'));
        if (!ok) return false;
        i += static_cast<size_t>(n);
        ++count;
    }
    return count <= kMaxTemplateName;
}

std::string freeBackup(const std::string& path) {
    if (!taken(path + ".bak")) return path + ".bak";
    for (int64_t i = 1;; i++) {
        const std::string p = text::Format("%s.bak.%d", path, i);
        if (!taken(p)) return p;
    }
}

std::string exampleFlag(const std::string& name) {
    try {
        const scrivtmpl::Found f = scrivtmpl::Lookup(name);
        if (f.Template && !f.Template->Examples.empty()) return " --example " + f.Template->Examples.front().Name;
    } catch (const std::exception&) {
        // A user file that doesn't read gives no example to suggest.
    }
    return "";
}

namespace {

std::vector<std::string_view> linesOf(std::string_view s) {
    if (s.ends_with('\n')) s.remove_suffix(1);
    std::vector<std::string_view> out;
    for (size_t at = 0;;) {
        const size_t nl = s.find('\n', at);
        if (nl == std::string_view::npos) {
            out.push_back(s.substr(at));
            return out;
        }
        out.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
}

struct Op {
    char mark;  // ' ', '-' or '+'
    std::string_view line;
    size_t oldLine;
};

}  // namespace

std::string unifiedDiff(const std::string& oldName, const std::string& newName, std::string_view oldText,
                        std::string_view newText) {
    if (oldText == newText) return "";
    const std::vector<std::string_view> a = linesOf(oldText), b = linesOf(newText);
    // A common start is matched line for line by the walk below whatever the table says, so it
    // is left out of the table, which then holds only the rest.
    size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) p++;
    const size_t n = a.size() - p, m = b.size() - p;

    std::vector<Op> ops;
    for (size_t k = 0; k < p; k++) ops.push_back({' ', a[k], k + 1});
    if ((n + 1) * (m + 1) > kMaxDiffCells) {
        // Too large a table for the memory a diff may take: every old line out, every new line
        // in. Still a true diff, if not the shortest.
        for (size_t i = 0; i < n; i++) ops.push_back({'-', a[p + i], p + i + 1});
        for (size_t j = 0; j < m; j++) ops.push_back({'+', b[p + j], p + n + 1});
    } else {
        // L[i][j]: the longest common subsequence of a from i and b from j (past the start).
        std::vector<uint32_t> L((n + 1) * (m + 1), 0);
        auto at = [&](size_t i, size_t j) -> uint32_t& { return L[i * (m + 1) + j]; };
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                at(i, j) = a[p + i] == b[p + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[p + i] == b[p + j]) {
                ops.push_back({' ', a[p + i], p + i + 1});
                i++;
                j++;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                ops.push_back({'-', a[p + i], p + i + 1});
                i++;
            } else {
                ops.push_back({'+', b[p + j], p + i + 1});
                j++;
            }
        }
    }

    std::string out = text::Format("--- %s\n+++ %s\n", oldName, newName);
    const size_t total = ops.size();
    for (size_t pos = 0;;) {
        size_t k = pos;
        while (k < total && ops[k].mark == ' ') k++;
        if (k == total) break;
        const size_t start = k >= 2 ? k - 2 : 0;
        size_t end = total, s = k;
        while (s < total) {
            if (ops[s].mark != ' ') {
                s++;
                continue;
            }
            size_t r = s;
            while (r < total && ops[r].mark == ' ') r++;
            if (r - s > 4 || r == total) {
                end = std::min(s + 2, total);
                break;
            }
            s = r;
        }
        out += text::Format("@@ line %d @@\n", ops[start].oldLine);
        for (size_t q = start; q < end; q++) {
            out += ops[q].mark;
            out += ops[q].line;
            out += '\n';
        }
        pos = end;
    }
    return out;
}

void templateFile(Opts& o, const std::string& sub, const std::string& word) {
    useLayers(o);
    const scrivcfg::Config& cfg = road::conf(o);
    const std::string name = word.starts_with("x-") ? word : scrivtmpl::Canonical(word);
    const Kind kind = kindOf(name);
    if (sub == "eject") return eject(o, cfg, name);
    if (sub == "new") return create(o, cfg, name);

    std::vector<scrivcfg::Found> found;
    if (stayInside(bare(name))) found = kind.folder == "blocks" ? cfg.FindBlock(name) : cfg.Find(kind.folder, name);
    if (found.empty())
        throw fail(Exit::Usage, "you have no %s named %s (scrivlet config which %s %s shows where it would go)", kind.word, name,
                   kind.word, name);
    const std::string& copy = found.front().Path;
    const std::optional<std::string_view> builtin =
        kind.folder == "templates" ? scrivtmpl::BuiltinSource(name) : std::nullopt;

    if (sub == "diff") {
        if (!builtin)
            throw fail(Exit::Usage, "%s has no built-in to compare with; it is all yours (%s)", name, shown(o, copy));
        std::string mine;
        try {
            mine = sys::ReadFile(copy, blocks::kMaxTemplateFile);
        } catch (const std::exception& e) {
            ioFail(e);
        }
        const std::string diff = unifiedDiff("built-in " + name, shown(o, copy), *builtin, mine);
        if (o.json) {
            writeJSON(json::Object({{"name", name}, {"file", copy}, {"same", diff.empty()}, {"diff", diff}}));
            return;
        }
        proc().writeOut(diff.empty() ? text::Format("%s matches the built-in %s\n", shown(o, copy), name) : diff);
        return;
    }

    // reset
    if (!builtin)
        throw fail(Exit::Usage, "%s has no built-in to go back to; delete %s yourself if you're done with it", name,
                   shown(o, copy));
    std::string backup;
    try {
        backup = moveAside(copy);
    } catch (const std::exception& e) {
        ioFail(e);
    }
    if (o.json) {
        writeJSON(json::Object({{"ok", true}, {"name", name}, {"moved", copy}, {"to", backup}}));
        return;
    }
    std::string out = text::Format("%s now uses the built-in again; your copy is at %s\n", name, shown(o, backup));
    if (found.size() > 1)
        out += text::Format("note: %s still has its own %s, which wins over the built-in\n", shown(o, found[1].Path),
                            name);
    proc().writeOut(out);
}

}  // namespace cli
