// The doctor: every layer checked, in priority order, without contacting a printer.
#include <algorithm>

#include "locale/locale.h"
#include "scrivcfg/internal.h"
#include "scrivcfg/printer.h"
#include "style/style.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"
#include "text/suggest.h"

namespace scrivcfg {

namespace {

// The kind folders whose files the checker reads, in the order they are reported.
constexpr std::string_view kKinds[] = {"templates", "blocks", "brands", "locales"};

std::string at(const Layer& l, const yaml::NodePtr& node) {
    return text::Format("%s:%d", l.File, node ? node->Line : 0);
}

std::vector<sys::DirEntry> listing(const std::string& dir) {
    try {
        return sys::ReadDir(dir);
    } catch (const sys::Error&) {
        return {};  // a folder that cannot be listed holds nothing to check
    }
}

bool folderThere(const std::string& path) {
    try {
        return sys::StatIfExists(path).has_value();
    } catch (const sys::Error&) {
        return false;
    }
}

// The ORIGIN sets KEY texts of a flags or env layer.
std::string originsText(const Layer& l) {
    std::vector<std::string> parts;
    for (const auto& [key, origin] : *l.Origins) parts.push_back(origin + " sets " + key);
    std::sort(parts.begin(), parts.end());
    return text::Join(parts, "; ");
}

// Where a problem of the merged entry NAME was written: a field's own key in the highest layer
// that gives it (the one whose value the merge keeps); a missing field at the type, else at the
// entry's key in the highest layer that holds it. Only the files the doctor reads count.
struct writtenAt {
    const Layer* layer = nullptr;
    yaml::NodePtr key;
};

writtenAt problemAt(const Config& cfg, const std::string& name, const PrinterProblem& pr) {
    auto keyIn = [](const yaml::NodePtr& mapping, std::string_view key) -> yaml::NodePtr {
        const yaml::NodePtr m = yaml::Follow(mapping);
        const int i = m && m->Kind == yaml::MappingNode ? yaml::KeyIndex(*m, key) : -1;
        return i < 0 ? nullptr : m->Content[static_cast<size_t>(i)];
    };
    auto highest = [&](const std::function<yaml::NodePtr(const Layer&)>& find) -> writtenAt {
        for (const Layer& l : cfg.Layers) {
            if (l.Origins || !l.Root || l.Name == "chitwise" || l.Name == "built-in") continue;
            if (yaml::NodePtr k = find(l)) return {&l, std::move(k)};
        }
        return {};
    };
    auto field = [&](std::string_view f) {
        return highest([&](const Layer& l) { return keyIn(child(child(l.Root, "printers"), name), f); });
    };
    if (!pr.Missing)
        if (const writtenAt w = field(pr.Field); w.layer) return w;
    if (const writtenAt w = field("type"); w.layer) return w;
    return highest([&](const Layer& l) { return keyIn(child(l.Root, "printers"), name); });
}

// The printer entries this layer writes, each judged as the layers merge it (a project's paper
// over a global USB entry is a USB entry), each problem said at the layer and line that wrote it.
void printerEntries(const Config& cfg, const Layer& l, std::vector<Finding>& out) {
    yaml::NodePtr printers = child(l.Root, "printers");
    if (!printers || printers->Kind != yaml::MappingNode) return;
    for (const auto& [key, value] : yaml::Pairs(*printers)) {
        if (!key) continue;
        const std::string name = key->Value;
        scrivcfg::Printer p;
        p.Name = name;
        p.Node = mergedEntry(cfg, name);
        if (!p.Node) continue;  // a higher layer takes the entry away
        PrinterProblems probs = checkPrinter(p.Node);
        for (PrinterProblem& pr : probs.Errors) pr.Text = text::Format("printers.%s: %s", name, pr.Text);
        for (PrinterProblem& pr : probs.Warnings) pr.Text = text::Format("printers.%s: %s", name, pr.Text);
        if (probs.Errors.empty()) {
            // What print would refuse once the entry checks: a file it can't write, a project's
            // file outside the project.
            if (std::optional<std::string> why = fileTargetProblem(cfg, p))
                probs.Errors.push_back({"path", false, text::Format("printers.%s.path: %s", name, *why)});
            try {
                cfg.Printer(name);
            } catch (const OutsideProjectError& e) {
                probs.Errors.push_back({"path", false, e.what()});
            } catch (const std::exception&) {
                // Reported where it belongs: the merged entry's own problems, the default printer.
            }
        }
        auto say = [&](const char* level, const PrinterProblem& pr) {
            // Each problem is said once, where it was written.
            if (const writtenAt w = problemAt(cfg, name, pr); w.layer == &l)
                out.push_back({level, at(l, w.key), pr.Text});
        };
        for (const PrinterProblem& e : probs.Errors) say("error", e);
        for (const PrinterProblem& w : probs.Warnings) say("warn", w);
    }
}

// A project's fonts.dir and fonts.mirror, when they are the ones used, lead inside it.
void projectFonts(const Config& cfg, const Layer& l, std::vector<Finding>& out) {
    if (l.Name != "project") return;
    for (const std::string_view key : {"fonts.dir", "fonts.mirror"}) {
        const Setting s = cfg.Get(key);
        if (s.Layer != &l) continue;
        try {
            (void)(key == "fonts.dir" ? FontsFolder(cfg, envOf(cfg)) : FontsMirror(cfg, envOf(cfg)));
        } catch (const OutsideProjectError& e) {
            out.push_back({"error", at(l, s.Node), e.what()});
        }
    }
}

// The user files of one kind folder, each checked, or passed over when another file wins.
void kindFolder(const std::string& dir, std::string_view kind, const Checker& check, std::vector<Finding>& out) {
    const std::string folder = sys::Join(dir, kind);
    for (const sys::DirEntry& ent : listing(folder)) {
        const std::string path = sys::Join(folder, ent.Name);
        if (ent.Type == sys::FileType::Dir || (ent.Type == sys::FileType::Symlink && sys::IsDir(path))) continue;
        const std::string ext = sys::Ext(ent.Name);
        if (ext != ".yaml" && ext != ".yml" && !(kind == "locales" && ext == ".json")) continue;
        const std::string stem = ent.Name.substr(0, ent.Name.size() - ext.size());
        if (kind == "blocks" && stem.starts_with("x-")) {
            // blocks/NAME wins over blocks/x-NAME for the type x-NAME.
            const std::string winner = yamlFile(sys::Join(folder, stem.substr(2)));
            if (!winner.empty()) {
                out.push_back({"warn", path, text::Format("ignored: %s is also %s, and wins", sys::Base(winner), stem)});
                continue;
            }
        }
        std::string problem;
        try {
            check(std::string(kind), path);
            out.push_back({"ok", path, text::Format("%s loads", kind.substr(0, kind.size() - 1))});
            continue;
        } catch (const std::exception& e) {
            problem = e.what();
        }
        // Continuation lines stay indented under the finding.
        std::string indented;
        for (char c : problem) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
        out.push_back({"error", path, indented});
    }
}

// A lang no locale file serves: every render would warn and print English labels.
void unknownLang(const Config& cfg, const Layer& l, std::vector<Finding>& out) {
    const yaml::NodePtr v = yaml::Follow(child(l.Root, "lang"));
    if (!v || v->Kind != yaml::ScalarNode || isNull(*v) || v->Value.empty()) return;
    std::shared_ptr<const locale::Set> set;
    try {
        set = locales(cfg);
    } catch (const std::exception&) {
        // A locale file that doesn't read is reported as such; the built-in ones still serve.
        set = std::make_shared<const locale::Set>(locale::Bundled());
    }
    if (!set->Get(v->Value).Known())
        out.push_back({"warn", at(l, v),
                       text::Format("lang: no locale file for %q; every render uses English labels", v->Value)});
}

void fileLayer(const Config& cfg, const Layer& l, const Checker& check, std::vector<Finding>& out) {
    if (l.Exists()) {
        out.push_back({"ok", l.Name, l.File});
    } else if (!l.Dir.empty()) {
        if (folderThere(l.Dir))
            out.push_back({"info", l.Name, text::Format("%s has no config.yaml", l.Dir)});
        else if (l.Name == "global")
            out.push_back({"info", l.Name, text::Format("no global folder yet (scrivlet init makes %s)", l.Dir)});
    }
    if (l.Root) {
        std::vector<Finding> keys = unknownKeys(l);
        out.insert(out.end(), keys.begin(), keys.end());
        unknownLang(cfg, l, out);
        printerEntries(cfg, l, out);
        projectFonts(cfg, l, out);
    }
    if (l.Dir.empty() || !check) return;
    const std::string styles = sys::Join(l.Dir, "styles");
    if (!listing(styles).empty())
        out.push_back({"warn", styles,
                       "nothing reads styles/: custom styles aren't supported; pick a built-in with style: "
                       "(scrivlet styles lists them)"});
    for (std::string_view kind : kKinds) kindFolder(l.Dir, kind, check, out);
}

void defaultPrinter(const Config& cfg, std::vector<Finding>& out) {
    if (Setting s = cfg.Get("printer")) {
        try {
            scrivcfg::Printer p = cfg.Printer("");
            const std::string which =
                text::Format("default printer %s (%s)", p.Name.empty() ? "inline" : p.Name, p.Describe());
            // Checked as written is not yet usable: a file it can't write fails every print.
            if (std::optional<std::string> why = fileTargetProblem(cfg, p))
                out.push_back({"error", Config::where(*s.Layer, "printer", *s.Node),
                               text::Format("%s can't print: %s", which, *why)});
            else
                out.push_back({"ok", "printer", which});
        } catch (const std::exception& e) {
            out.push_back({"error", Config::where(*s.Layer, "printer", *s.Node), e.what()});
        }
        return;
    }
    const std::vector<std::string> names = cfg.PrinterNames();
    if (names.empty())
        out.push_back({"info", "printer", "no printer set up; rendering with -o works, printing needs a printers: entry"});
    else if (names.size() > 1)
        out.push_back({"warn", "printer",
                       text::Format("several printers (%s) and no printer: default; print needs -P NAME",
                                    text::Join(names, ", "))});
}

// A switch that is neither true nor false, a whole number of the print job that is none or
// outside what a printer takes: said at the value's line. Other keys pass.
void valueProblem(const Layer& layer, const std::string& key, const yaml::NodePtr& v, std::vector<Finding>& out) {
    if (!v || isNull(*v)) return;
    std::string why;
    if (const NumberRange* r = OutputNumber(key)) {
        why = ranged(*r, *v, std::nullopt).Why;
    } else if (std::find(switchSettings().begin(), switchSettings().end(), key) != switchSettings().end() &&
               (v->Kind != yaml::ScalarNode || !switchValue(v->Value))) {
        why = shownValue(*v) + " isn't true or false, so it is not used";
    }
    if (!why.empty()) out.push_back({"warn", at(layer, v), key + ": " + why});
}

}  // namespace

std::vector<Finding> unknownKeys(const Layer& layer) {
    std::vector<Finding> out;
    yaml::NodePtr root = yaml::Follow(layer.Root);
    if (!root || root->Kind != yaml::MappingNode) return out;
    std::vector<std::string> tops;
    for (const knownSetting& k : knownSettings()) tops.emplace_back(k.key);
    std::sort(tops.begin(), tops.end());

    for (const auto& [key, raw] : yaml::Pairs(*root)) {
        const std::string name = key ? key->Value : "";
        yaml::NodePtr value = yaml::Follow(raw);
        if (!value) value = raw;
        const auto known = std::find_if(knownSettings().begin(), knownSettings().end(),
                                        [&](const knownSetting& k) { return k.key == name; });
        if (known == knownSettings().end()) {
            const int near = text::Closest(name, std::span<const std::string>(tops));
            out.push_back({"warn", at(layer, key),
                           near >= 0 ? text::Format("unknown setting %q; did you mean %s?", name, tops[size_t(near)])
                                     : text::Format("unknown setting %q (settings: %s)", name, text::Join(tops, ", "))});
            continue;
        }
        if (!known->sub.empty() && value && value->Kind == yaml::MappingNode) {
            std::vector<std::string> subs(known->sub.begin(), known->sub.end());
            for (const auto& [subKey, subValue] : yaml::Pairs(*value)) {
                const std::string sub = subKey ? subKey->Value : "";
                if (std::find(subs.begin(), subs.end(), sub) != subs.end()) continue;
                const int near = text::Closest(sub, std::span<const std::string>(subs));
                out.push_back({"warn", at(layer, subKey),
                               near >= 0 ? text::Format("unknown setting %s.%s; did you mean %s?", name, sub,
                                                        subs[size_t(near)])
                                         : text::Format("unknown setting %s.%s (%s: %s)", name, sub, name,
                                                        text::Join(subs, ", "))});
            }
        }
        // The values their readers would pass over, or bring within what a printer takes.
        valueProblem(layer, name, value, out);
        if ((name == "output" || name == "fonts") && value && value->Kind == yaml::MappingNode)
            for (const auto& [subKey, raw] : yaml::Pairs(*value))
                valueProblem(layer, name + "." + (subKey ? subKey->Value : ""), yaml::Follow(raw), out);
        if (name == "style" && value && value->Kind == yaml::ScalarNode && !isNull(*value)) {
            // Every render that takes this style would be refused.
            try {
                style::Get(value->Value, 0);
            } catch (const style::Error& e) {
                out.push_back({"error", at(layer, value), e.what()});
            }
        }
        if (name == "paper") {
            // Only the exact texts: a list or a mapping has none, so it fails too.
            const std::string t = value && value->Kind == yaml::ScalarNode ? value->Value : "";
            if (t != "80" && t != "58")
                out.push_back({"error", at(layer, value), text::Format("paper is 80 or 58, not %q", t)});
        }
    }
    return out;
}

std::vector<Finding> Config::Doctor(const Checker& check) const {
    std::vector<Finding> out;
    for (const Layer& l : Layers) {
        if (l.Name == "built-in") continue;
        if (l.Err) {
            out.push_back({"error", l.Name, text::Message(l.Err)});
            continue;
        }
        if (l.Origins) {
            if (l.Root && !l.Root->Content.empty()) out.push_back({"info", l.Name, originsText(l)});
            continue;
        }
        if (l.Name == "chitwise") {
            if (l.Exists()) {
                std::string target;
                for (const Layer& g : Layers)
                    if (g.Name == "global") target = g.File;
                out.push_back({"info", l.File,
                               text::Format("reading printer settings from the chitwise config; scrivlet config "
                                            "migrate copies them to %s",
                                            target)});
            }
            continue;
        }
        fileLayer(*this, l, check, out);
    }
    defaultPrinter(*this, out);
    return out;
}

}  // namespace scrivcfg
