// The init and config commands.
#include "cli/config.h"

#include <algorithm>

#include "blocks/document.h"
#include "blocks/template.h"
#include "brand/brand.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "locale/locale.h"
#include "road/settle.h"
#include "scrivtmpl/scrivtmpl.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/align.h"
#include "text/format.h"
#include "text/strings.h"
#include "text/suggest.h"

namespace cli {

namespace {

// The largest template, x- block, brand kit or locale file the doctor reads: the same bound
// the template and locale readers keep.
constexpr std::size_t kMaxUserFile = std::size_t(4) << 20;

// Shown when the subcommand is unknown. cmdConfig also takes "show" for which and "layers" for
// path.
constexpr std::string_view kConfigUsage = "scrivlet config [which [KEY | template NAME] | doctor | path | migrate]";

// The folder kinds `config which KIND NAME` answers for.
constexpr std::string_view kKinds[] = {"templates", "blocks", "brands", "locales"};

void out(std::string_view s) { proc().writeOut(s); }

// An environment set in the options replaces that of the process. Lookups of the home and working
// folders here go through this, so that they agree with each other.
const sys::Env& envOf(const Opts& o) { return o.env ? *o.env : sys::ProcessEnv(); }

// For text meant for people; the JSON reports keep the full paths.
std::string home(const Opts& o, const std::string& path) { return sys::ShortenHome(path, envOf(o)); }

// Cuts the last character, "brands" to "brand", which is right for the four words of kKinds
// because each ends in a plain s.
std::string singular(std::string_view kind) { return std::string(kind.substr(0, kind.size() - 1)); }

json::Value texts(const std::vector<std::string>& list) {
    json::Value a = json::Array();
    for (const std::string& s : list) a.Push(s);
    return a;
}

// The folder init --project sets up: the loader's rule for --project-dir.
std::string projectFolder(const Opts& o) {
    const sys::Env& env = envOf(o);
    if (o.projectDir.empty()) {
        std::string cwd;
        try {
            cwd = env.Cwd();
        } catch (const sys::Error&) {
            cwd.clear();  // a relative .scrivlet then
        }
        return sys::Join(cwd, ".scrivlet");
    }
    // A folder already called .scrivlet is taken as it is, and any other gets one inside: both
    // "shop" and "shop/.scrivlet" lead to shop/.scrivlet.
    const std::string given = sys::ExpandHome(o.projectDir, env);
    return sys::Base(given) == ".scrivlet" ? given : sys::Join(given, ".scrivlet");
}

// Lists the settings that apply, all of them without keys. The filter runs first, and both forms
// of output then work from the kept entries.
void which(Opts& o, const scrivcfg::Config& cfg, const Words& keys) {
    std::vector<scrivcfg::Entry> kept;
    for (scrivcfg::Entry& e : cfg.Which()) {
        bool keep = keys.empty();
        // A key picks itself and everything below it. The test for a dot after the prefix lets
        // "printer" match "printer.width" but not "printers".
        for (const std::string& k : keys)
            if (e.Key == k || (e.Key.size() > k.size() && e.Key.starts_with(k) && e.Key[k.size()] == '.')) keep = true;
        if (keep) kept.push_back(std::move(e));
    }
    // This form returns before the check for no match, so a key that nothing sets gives an empty
    // list here and a usage error in the text form.
    if (o.json) {
        json::Value list = json::Array();
        for (const scrivcfg::Entry& e : kept)
            list.Push(json::Object({{"key", e.Key},
                                    {"value", e.Value},
                                    {"layer", e.Layer},
                                    {"where", e.Where},
                                    {"shadows", texts(e.Shadows)}}));
        writeJSON(list);
        return;
    }
    if (!keys.empty() && kept.empty()) {
        // A known setting that nothing sets needs no other name.
        const std::vector<std::string> names = scrivcfg::SettingNames();
        const bool known = std::find(names.begin(), names.end(), keys[0]) != names.end();
        // A near name is offered only for a single key that is not a known setting; with several
        // keys the message just names them.
        throw fail(Exit::Usage, "no setting %s%s (scrivlet config which lists them all)", text::Join(keys, ", "),
                   keys.size() == 1 && !known ? text::DidYouMean(keys[0], std::span<const std::string>(names))
                                              : std::string());
    }
    std::string table;
    for (const scrivcfg::Entry& e : kept) {
        const std::string over = e.Shadows.empty() ? "" : "  (over " + text::Join(e.Shadows, ", ") + ")";
        table += text::Format("%s\t%s\t%s\t%s%s\n", e.Key, e.Value, e.Layer, home(o, e.Where), over);
    }
    if (!table.empty()) out(text::Align(table));
}

// A level as the report shows it, five characters wide.
std::string_view label(const std::string& level) {
    // Any other level, "error" among them, is shown as ERROR.
    if (level == "ok") return "ok   ";
    if (level == "info") return "info ";
    if (level == "warn") return "warn ";
    return "ERROR";
}

// One place that supplies a named template, block, kit or locale. The order of the rows is the
// precedence: the first is used, and the rest are shadowed by it.
struct Provider {
    std::string layer, path;
};

// Gathers the layers' files first and the built-in last, so the built-in wins only when no layer
// has a file of that name.
void whichNamed(Opts& o, const scrivcfg::Config& cfg, std::string_view kind, std::string name) {
    if (kind == "templates") {
        useLayers(o);  // the user's templates take part in the spelling of the name
        name = scrivtmpl::Canonical(name);
    }
    // Only a name with something after "x-" is looked up as a user block; a bare "x-" goes through
    // the ordinary search.
    std::vector<scrivcfg::Found> found = kind == "blocks" && name.size() > 2 && name.starts_with("x-")
                                             ? cfg.FindBlock(name)
                                             : cfg.Find(kind, name);
    std::vector<Provider> rows;
    for (const scrivcfg::Found& f : found) rows.push_back({f.Layer->Name, f.Path});
    if (kind == "templates") {
        // A name gets one built-in row at most: a template is tried first, and a preset only when
        // there is none.
        if (scrivtmpl::Builtin(name))
            rows.push_back({"built-in", "built-in " + name});
        else if (scrivtmpl::Presets().contains(name))
            rows.push_back({"built-in", "built-in preset " + name});
    } else if (kind == "blocks") {
        // A block is built in under its own name or under an alias, but an alias counts only if
        // the word it leads to is itself a kind.
        const blocks::alias* a = blocks::FindAlias(name);
        if (blocks::FindKind(name) != nullptr || (a != nullptr && blocks::FindKind(a->to) != nullptr))
            rows.push_back({"built-in", "built-in block " + name});
    }
    // Holds for both forms of output, and guarantees the rows[0] that the text form reads below.
    if (rows.empty()) throw fail(Exit::Usage, "no %s named %q in any layer", singular(kind), name);
    if (o.json) {
        json::Value list = json::Array();
        for (size_t i = 0; i < rows.size(); ++i)
            list.Push(json::Object({{"layer", rows[i].layer}, {"path", rows[i].path}, {"wins", i == 0}}));
        writeJSON(list);
        return;
    }
    std::string text = text::Format("%s %s -> %s (%s)\n", singular(kind), name, home(o, rows[0].path), rows[0].layer);
    for (size_t i = 1; i < rows.size(); ++i)
        text += text::Format("  shadows %s (%s)\n", home(o, rows[i].path), rows[i].layer);
    out(text);
}

// Why no project folder is read though one stands above: the search stopped before it.
std::string passedOver(const Opts& o, const scrivcfg::Config& cfg) {
    // With --no-project there is no search to explain, and with --project-dir the folder was named
    // outright.
    if (o.noProject || !o.projectDir.empty()) return "";
    // A project layer means that the search did find its folder.
    for (const scrivcfg::Layer& l : cfg.Layers)
        if (l.Name == "project") return "";
    std::string cwd;
    try {
        cwd = envOf(o).Cwd();
    } catch (const sys::Error&) {
        return "";
    }
    // Repeats the search from the working folder, because the layers tell only that no project was
    // found and not what was passed over.
    const scrivcfg::ProjectSearch s = scrivcfg::SearchProject(cwd, envOf(o));
    if (s.PassedOver.empty()) return "";
    return text::Format("\nproject: %s is passed over, since %s (the search for a project folder stops at a folder "
                        "another user owns and at your home folder; --project-dir DIR reads one anyway)\n",
                        home(o, s.PassedOver), home(o, s.Why));
}

void layers(Opts& o, const scrivcfg::Config& cfg) {
    if (o.json) {
        json::Value list = json::Array();
        for (const scrivcfg::Layer& l : cfg.Layers)
            list.Push(json::Object({{"layer", l.Name}, {"dir", l.Dir}, {"file", l.File}, {"exists", l.Exists()}}));
        writeJSON(list);
        return;
    }
    std::string table;
    for (const scrivcfg::Layer& l : cfg.Layers) {
        std::string status;
        // Tested first, because for a layer with Origins what counts is whether it holds any
        // settings, not whether a file exists. With none, its status stays blank.
        if (l.Origins)
            status = l.Root && !l.Root->Content.empty() ? "set" : "";
        else if (l.Name == "built-in")
            status = "always";
        else
            status = l.Exists() ? "found" : "missing";
        table += text::Format("%s\t%s\t%s\n", l.Name, home(o, l.File), status);
    }
    // The note about a passed-over project folder belongs to the text form only; the JSON list has
    // no place for it.
    out(text::Align(table) + passedOver(o, cfg));
}

// Tells two failures apart by exit code: the system's errors give IO, and anything else Migrate
// raises gives Usage.
void migrate(Opts& o, const scrivcfg::Config& cfg) {
    std::string path;
    try {
        path = cfg.Migrate();
    } catch (const sys::Error& e) {
        // The disk refused: nothing was written, and the reason is the system's.
        throw fail(Exit::IO, "%v", e);
    } catch (const std::exception& e) {
        throw fail(Exit::Usage, "%v", e);
    }
    out(text::Format("wrote %s from the chitwise config\n", path));
}

// The configuration for the doctor: its own load, with no settings from the command line, and
// a file that does not parse left for the report.
const scrivcfg::Config& doctorConfig(Opts& o) {
    scrivcfg::Options so;
    so.ProjectDir = o.projectDir;
    so.NoProject = o.noProject;
    so.Config = o.config;
    so.Env = o.env;
    scrivcfg::Loaded l;
    try {
        l = scrivcfg::Load(so);
    } catch (const scrivcfg::Error& e) {
        throw fail(Exit::Usage, "%v", e);
    }
    // The asset folders must be worked out before the next line moves the configuration away. The
    // doctor then checks brand kits against them.
    o.assetDirs = scrivcfg::assetDirs(l.Config, envOf(o));
    // Kept in the options so that the returned reference outlives this function.
    o.cfg = std::move(l.Config);
    return *o.cfg;
}

}  // namespace

void checkFile(const std::string& kind, const std::string& path, const std::vector<std::string>& assets) {
    // Other kinds have no reader here and pass without the file being opened.
    if (kind != "templates" && kind != "blocks" && kind != "brands" && kind != "locales") return;
    const std::string bytes = sys::ReadFile(path, kMaxUserFile);
    // The last branch parses templates and x- blocks alike, inside its condition, so a broken
    // block file raises there too. Only a template goes on to the name check.
    if (kind == "brands")
        brand::ParseBrand(bytes, path, assets);
    else if (kind == "locales")
        locale::Parse(bytes, path);
    else if (const auto t = blocks::ParseTemplate(bytes, sys::Base(path)); kind == "templates") {
        // The loader refuses a template whose name isn't its file's, and so every use of it.
        if (const std::string why = scrivtmpl::NameProblem(sys::Base(path), *t); !why.empty()) throw text::Error(why);
    }
}

void doctor(Opts& o, const scrivcfg::Config& cfg) {
    // The callback below holds this list by reference, so it has to live until Doctor returns.
    const std::vector<std::string> assets = o.assetDirs;
    const std::vector<scrivcfg::Finding> findings =
        cfg.Doctor([&assets](const std::string& kind, const std::string& path) { checkFile(kind, path, assets); });
    int errors = 0;
    // Adds one for each finding of level "error". Warnings and notes are reported but change
    // neither "ok" nor the exit code.
    for (const scrivcfg::Finding& f : findings) errors += f.Level == "error";
    if (o.json) {
        json::Value list = json::Array();
        for (const scrivcfg::Finding& f : findings)
            list.Push(json::Object({{"level", f.Level}, {"where", f.Where}, {"message", f.Msg}}));
        writeJSON(json::Object({{"findings", list}, {"ok", errors == 0}}));
    } else {
        std::string text;
        for (const scrivcfg::Finding& f : findings) {
            text += text::Format("%s %s: %s\n", label(f.Level), home(o, f.Where), f.Msg);
        }
        if (errors == 0)
            text += "\nno problems found (doctor never contacts a printer; scrivlet printer status does)\n";
        out(text);
    }
    // Raised only after the report is written, in either form, so the findings are always out
    // before the command fails.
    if (errors > 0) throw quiet(Exit::Invalid);
}

void cmdInit(Opts& o, const Words& words) {
    if (!words.empty()) throw fail(Exit::Usage, "scrivlet init [--project] takes no arguments");
    // Without --project the global folder is set up, and --project-dir plays no part.
    const std::string dir = o.project ? projectFolder(o) : scrivcfg::GlobalDir(envOf(o));
    scrivcfg::InitResult r;
    try {
        r = scrivcfg::Init(dir);
    } catch (const sys::Error& e) {
        throw fail(Exit::IO, "%v", e);
    }
    if (o.json) {
        writeJSON(json::Object({{"ok", true}, {"dir", dir}, {"created", texts(r.Created)}, {"kept", texts(r.Kept)}}));
        return;
    }
    std::string text;
    for (const std::string& p : r.Created) text += "created  " + p + "\n";
    for (const std::string& p : r.Kept) text += "kept     " + p + "\n";
    // Nothing created means that every file was there before. The kept files are listed either
    // way, and the hint to edit config.yaml comes only after something new was written.
    if (r.Created.empty())
        text += text::Format("%s is already set up; nothing changed\n", dir);
    else
        text += text::Format("\nnext: edit %s, then run scrivlet config doctor\n", sys::Join(dir, "config.yaml"));
    out(text);
}

void cmdConfig(Opts& o, const Words& words) {
    const std::string sub = words.empty() ? "" : words[0];
    const Words rest = words.empty() ? Words{} : Words(words.begin() + 1, words.end());
    // The doctor goes before road::conf because it makes its own load, one that leaves a file that
    // does not parse for the report. Loading here first could fail before any report was made.
    if (sub == "doctor") return doctor(o, doctorConfig(o));
    // Every other word is looked at only once the configuration loads.
    const scrivcfg::Config& cfg = road::conf(o);
    if (sub.empty()) return which(o, cfg, {});
    if (sub == "which" || sub == "show") {
        if (rest.empty() || rest[0].empty()) return which(o, cfg, rest);
        // Lets the singular stand for the plural, so "which brand NAME" and "which brands NAME"
        // are the same. The word is changed only for this comparison: "printer" becomes
        // "printers", matches no kind, and is looked up below as the setting it was given as.
        const std::string kind = rest[0].ends_with("s") ? rest[0] : rest[0] + "s";
        for (std::string_view k : kKinds) {
            if (kind != k) continue;
            // A kind word is never taken as a setting, so without a name it is an error.
            if (rest.size() < 2) throw fail(Exit::Usage, "scrivlet config which %s NAME", singular(k));
            return whichNamed(o, cfg, k, rest[1]);
        }
        return which(o, cfg, rest);
    }
    if (sub == "path" || sub == "layers") return layers(o, cfg);
    if (sub == "migrate") return migrate(o, cfg);
    throw fail(Exit::Usage, "scrivlet config has no subcommand %q%s (%s)", sub,
               text::DidYouMean(sub, {"which", "doctor", "path", "migrate"}), kConfigUsage);
}

}  // namespace cli
