// Loading templates: the user's template files and x- blocks connected once a run, template
// parameters merged from every source, and plain text printed through the text template.
#include <algorithm>
#include <mutex>

#include "blocks/files.h"
#include "blocks/template.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/source.h"
#include "road/settle.h"
#include "scrivtmpl/scrivtmpl.h"
#include "style/style.h"
#include "sys/memory.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"

namespace cli {

namespace {

// About what a small note takes from reading its settings to its last block (block canvases,
// glyphs, the fonts' hinting tables); a longer document takes more on its own.
constexpr std::size_t kRenderHeap = std::size_t(640) << 10;

}  // namespace

void renderMemory() {
    static std::once_flag once;
    // Where the system can't, the pages simply come as they are used.
    std::call_once(once, [] { (void)sys::FaultInHeap(kRenderHeap); });
}

void useLayers(Opts& o) {
    if (o.layersOn) return;
    const scrivcfg::Config& cfg = road::conf(o);
    o.layersOn = true;
    std::map<std::string, std::string> files;
    for (const auto& [name, found] : cfg.Names("templates")) files[name] = found.Path;
    scrivtmpl::SetUser(std::move(files));
    // The loader may outlive this run's options (the studio keeps going), so it keeps its
    // own copy of the configuration.
    auto kept = std::make_shared<const scrivcfg::Config>(cfg);
    // Nor may it keep this run's environment: it keeps the home folder it shortens paths by.
    auto home = std::make_shared<sys::MapEnv>();
    home->Vars["HOME"] = sys::Home(o.env ? *o.env : sys::ProcessEnv());
    blocks::SetLoadComposite(blocks::NewCompositeLoader(
        [kept](const std::string& name) -> std::optional<std::string> {
            const std::vector<scrivcfg::Found> found = kept->FindBlock(name);
            if (found.empty()) return std::nullopt;
            return found.front().Path;
        },
        [home](const std::string& path) { return sys::ShortenHome(path, *home); }));
    blocks::SetAssetDirs(o.assetDirs);
}

bool userTemplate(Opts& o, const std::string& word) {
    try {
        useLayers(o);
    } catch (const std::exception&) {
        // The word then ends as an unknown command, whose message is the one to give.
        return false;
    }
    return scrivtmpl::UserFiles().contains(scrivtmpl::Canonical(word));
}

std::vector<std::string> templateNames() { return scrivtmpl::Names(); }

yaml::NodePtr merge(const yaml::NodePtr& a, const yaml::NodePtr& b) {
    const yaml::Node* rb = rootOf(b);
    const yaml::Node* ra = rootOf(a);
    if (rb == nullptr || rb->Kind != yaml::MappingNode) {
        if (ra != nullptr && ra->Kind == yaml::MappingNode) return a;
        return a ? a : yaml::NewMapping();
    }
    yaml::NodePtr out = yaml::NewMapping();
    std::map<std::string, size_t> at;
    for (const yaml::Node* r : {ra, rb}) {
        if (r == nullptr || r->Kind != yaml::MappingNode) continue;
        for (const auto& [k, v] : yaml::Pairs(*r)) {
            const std::string key = k->Value;
            if (auto it = at.find(key); it != at.end()) {
                out->Content[it->second + 1] = v;
            } else {
                at[key] = out->Content.size();
                out->Content.push_back(k);
                out->Content.push_back(v);
            }
        }
    }
    return out;
}

bool blankParam(const yaml::NodePtr& tree, const std::string& name) {
    const yaml::Node* r = rootOf(tree);
    if (r == nullptr || r->Kind != yaml::MappingNode) return false;
    for (const auto& [k, value] : yaml::Pairs(*r)) {
        if (k->Value != name) continue;
        const yaml::Node* v = yaml::Follow(value).get();
        if (v == nullptr) continue;
        if (v->Kind == yaml::ScalarNode) return text::TrimSpace(v->Value).empty();
        if (v->Kind == yaml::SequenceNode) {
            for (const yaml::NodePtr& item : v->Content) {
                const yaml::Node* it = yaml::Follow(item).get();
                if (it == nullptr || it->Kind != yaml::ScalarNode || !text::TrimSpace(it->Value).empty()) return false;
            }
            return true;
        }
    }
    return false;
}

namespace {

// --style names a print style; a template whose own style parameter takes the word was meant.
void ownStyle(const blocks::Template& t, const std::string& word) {
    try {
        style::Get(word, blocks::Document::kPaper);
        return;
    } catch (const std::exception&) {
    }
    const blocks::Param* p = t.Find("style");
    if (p == nullptr || std::find(p->Enum.begin(), p->Enum.end(), word) == p->Enum.end()) return;
    throw fail(Exit::Usage, "--style is modern or handwritten; the %s's own style is set with style=%s%s", t.Name, word,
               p->Flags ? " (or --" + word + ")" : std::string());
}

// A template whose bare words fill a list, given no list at all: it prints without one.
bool emptyList(const blocks::Template& t, const yaml::NodePtr& params) {
    const blocks::Param* pos = t.Find(t.Positional);
    if (pos == nullptr || pos->Type != "list") return false;
    const yaml::Node* r = rootOf(params);
    if (r == nullptr || r->Kind != yaml::MappingNode) return true;
    for (const auto& [k, v] : yaml::Pairs(*r)) {
        const blocks::Param* p = t.Find(k->Value);
        // Any list given stands in for it (a list's sections instead of its items).
        if (p != nullptr && p->Type == "list" && !blankParam(params, p->Name)) return false;
    }
    return true;
}

}  // namespace

// The document of a template (by name, or parsed from a file when t is given) with the
// parameters of every source merged: sample values, --example, --data, then the words.
std::shared_ptr<blocks::Document> fromTemplate(Opts& o, const std::string& name,
                                               std::shared_ptr<const blocks::Template> t, Words words,
                                               bool noStdin) {
    if (!t) t = scrivtmpl::Get(name);
    if (!t) throw fail(Exit::Usage, "no template or file named %q (scrivlet templates lists them)", name);
    if (!o.style.empty()) ownStyle(*t, o.style);
    yaml::NodePtr params = yaml::NewMapping();
    if (o.sample) params = merge(params, o.sample);
    if (!o.example.empty()) {
        yaml::NodePtr data;
        std::vector<std::string> names;
        for (const blocks::Example& e : t->Examples) {
            names.push_back(e.Name);
            if (e.Name == o.example) data = e.Data;
        }
        if (!data) {
            const std::string known = names.empty() ? "it has no examples" : "examples: " + text::Join(names, ", ");
            throw fail(Exit::Usage, "template %s has no example %q (%s)", t->Name, o.example, known);
        }
        params = merge(params, data);
    }
    if (!o.data.empty()) {
        std::string bytes;
        try {
            if (o.data == "-") {
                bytes = proc().readStdin(kMaxSource);
            } else {
                bytes = readInput(o.data);
                o.inputs.push_back(o.data);
            }
        } catch (const std::exception& e) {
            throw fail(Exit::IO, "reading --data: %v", e.what());
        }
        yaml::NodePtr tree;
        try {
            tree = yaml::Parse(bytes);
        } catch (const yaml::Error& e) {
            throw fail(Exit::IO, "--data %s is not valid YAML or JSON: %v", o.data, yamlMessage(e.what()));
        }
        params = merge(params, tree);
    }
    // A lone "-" asks for standard input, as it does for a source.
    const bool dash = words.size() == 1 && words[0] == "-";
    const bool couldRead = o.data.empty() && !noStdin && o.example.empty() && !o.sample && !t->Positional.empty();
    // Words win over what is piped in; piped input that isn't read is said, not dropped unseen.
    const bool unread = couldRead && !words.empty() && !dash && !proc().stdinInteractive();
    if (couldRead && (words.empty() || dash) && (dash || !proc().stdinInteractive())) {
        words.clear();
        std::string in;
        try {
            in = proc().readStdin(kMaxSource);
        } catch (const std::exception& e) {
            // Unreadable input counts as none here, unless "-" asked for it.
            if (dash) throw fail(Exit::IO, "reading stdin: %v", e.what());
        }
        const std::string_view trimmed = text::TrimSpace(in);
        // Asked for by "-", nothing at all is said as plainly as for a source.
        if (dash && trimmed.empty()) throw fail(Exit::IO, "stdin is empty");
        const blocks::Param* pos = t->Find(t->Positional);
        if (!trimmed.empty()) {
            if (pos != nullptr && pos->Type == "list") {
                for (std::string_view line : text::Split(trimmed, "\n")) words.emplace_back(line);
            } else {
                words = {"--", std::string(trimmed)};
            }
        }
    }
    yaml::NodePtr given;
    try {
        given = t->Args(words);
    } catch (const std::exception& e) {
        // A flag of the program's, mistyped, is no template flag either: say which it was near.
        const std::string msg = e.what();
        for (const std::string& w : words) {
            if (w == "--") break;
            if (!w.starts_with("--") || w.find('=') != std::string::npos) continue;
            if (msg.find("has no " + w + " flag;") == std::string::npos || msg.find("did you mean") != std::string::npos)
                continue;
            if (const std::string hint = flagHint(w); !hint.empty())
                throw fail(Exit::Usage, "unknown flag %s%s", w, hint);
        }
        throw fail(Exit::Usage, "%v", e.what());
    }
    params = merge(params, given);

    auto doc = std::make_shared<blocks::Document>();
    try {
        if (!name.empty()) {
            *doc = scrivtmpl::Build(name, params);
        } else {
            *doc = t->Build(params, scrivtmpl::Get);
        }
    } catch (...) {
        invalid(std::current_exception(), t->Name);
    }
    if (!t->Dir.empty()) doc->Also = {t->Dir};
    // What reads as the template author's slip (a parameter no block uses, {title} for
    // {{title}}) prints all the same: said, so that validate and the render both show it.
    if (!o.lintSaid)
        for (blocks::Error& w : t->Lint()) doc->Warnings.push_back(std::move(w));
    if (unread) doc->Warnings.push_back(blocks::Error("", 0, "standard input was not read, since words were given"));
    if (!t->Positional.empty() && (blankParam(given, t->Positional) || emptyList(*t, params)))
        doc->Warnings.push_back(blocks::Error(t->Positional, 0, text::Format("is empty, so the %s prints without it", t->Name)));
    return doc;
}

bool lookupTemplate(Opts& o, const std::string& src, const Words& words, Source& out) {
    scrivtmpl::Found f;
    try {
        f = scrivtmpl::Lookup(src);
    } catch (...) {
        invalid(std::current_exception(), src);
    }
    if (!f.Template) return false;
    out = Source{src, fromTemplate(o, src, nullptr, words, false)};
    return true;
}

Source fromTemplateSource(Opts& o, const std::string& src, const Words& words, const std::string& bytes,
                          const std::string& name) {
    std::shared_ptr<blocks::Template> t;
    try {
        t = blocks::ParseTemplate(bytes, src);
    } catch (...) {
        invalid(std::current_exception(), name);
    }
    t->Dir = blocks::AbsDir(src);
    return Source{name, fromTemplate(o, "", t, words, false)};
}

Source plainSource(Opts& o, const std::string& text) {
    return Source{"text", fromTemplate(o, "text", nullptr, {"--", text}, true)};
}

}  // namespace cli
