// Loading the configuration once per run and settling the render options of a render.
#include "road/settle.h"

#include <optional>

#include "brand/brand.h"
#include "style/paper.h"
#include "style/style.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/number.h"
#include "sys/path.h"
#include "text/format.h"

namespace road {

using scrivcfg::Config;
using scrivcfg::Error;

namespace {

// Kit files are a handful of lines.
constexpr std::size_t kMaxKit = std::size_t(1) << 20;

const sys::Env& envOf(const Run& run) { return run.env ? *run.env : sys::ProcessEnv(); }

bool badKitName(std::string_view name) {
    return name.empty() || name.find('/') != std::string_view::npos ||
           name.find('\\') != std::string_view::npos || name.find("..") != std::string_view::npos ||
           name.find('\0') != std::string_view::npos;
}

// Notes a regular file as read (sys::ReadLog), so a print never writes over it.
void noteInput(const std::string& path) {
    try {
        if (const std::optional<sys::FileInfo> fi = sys::StatIfExists(path); fi && fi->Type == sys::FileType::Regular)
            sys::ReadLog::Note(fi->Dev, fi->Ino);
    } catch (const sys::Error&) {
        // Nothing there to protect.
    }
}

// A paper width setting's whole millimetres; 0 for none or anything else.
int64_t paperOf(const std::string& setting) { return sys::ParseInt(setting).value_or(0); }

// Where a setting's value was set (the flag, the variable, the file and line), so that a bad
// value is not taken for the document's fault, and the exit code of a mistake there: 1 for a
// flag (usage), 2 for a variable or a settings file.
struct origin {
    std::string where;
    Exit code = Exit::Invalid;
};

// Where the value came from: for fromOverride, the value Override gives the key (a flag, a
// variable), else the one Default gives it (the first settings file that holds it).
origin originOf(const Config& cfg, std::string_view key, bool fromOverride) {
    for (const scrivcfg::Layer& l : cfg.Layers) {
        if (l.Origins.has_value() != fromOverride || !l.Root) continue;
        Config one;
        one.Layers.push_back(l);
        if (const scrivcfg::Setting s = one.Get(key); s && s.Node->Kind == yaml::ScalarNode)
            return {Config::where(l, key, *s.Node), fromOverride && l.Name == "flags" ? Exit::Usage : Exit::Invalid};
    }
    return {std::string(key), Exit::Invalid};
}

// A width no style has is refused where it was set, rather than later as a fault of the
// document. Dots pass too, as documents take them.
[[noreturn]] void badPaper(const origin& at, const std::string& text) {
    throw ExitError(at.code, text::Format("%s: paper is 80 or 58, not %q", at.where, text));
}

// A style name is checked where it was set, with the style module's own message.
void checkStyle(const std::string& name, const origin& at) {
    if (name.empty()) return;
    try {
        style::Get(name, 0);
    } catch (const style::Error& e) {
        throw ExitError(at.code, text::Format("%s: %v", at.where, e.what()), std::current_exception());
    }
}

// Whether a paper setting is a whole number at all (of any size): one that is no paper is
// refused, while a text that is no number counts as not set.
bool wholeNumber(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A paper setting that is no number is passed over, and said where it was set.
void unsetPaper(const origin& at, const std::string& text, std::vector<blocks::Error>* warnings) {
    if (warnings != nullptr)
        warnings->emplace_back("", 0, text::Format("paper: %q isn't a whole number, so it is not used (%s)", text,
                                                   at.where));
}

// The paper a settings file gives: the built-in width when none gives one, or the one that does
// is no number.
int64_t settingPaper(const Config& cfg, std::vector<blocks::Error>* warnings) {
    const std::string text = cfg.Default("paper", "");
    if (text.empty()) return blocks::Document::kPaper;
    if (!wholeNumber(text)) {
        unsetPaper(originOf(cfg, "paper", false), text, warnings);
        return blocks::Document::kPaper;
    }
    if (const int64_t mm = paperOf(text); style::IsPaper(mm)) return mm;
    badPaper(originOf(cfg, "paper", false), text);
}

}  // namespace

const Config& conf(Run& run) {
    if (run.cfg) return *run.cfg;
    scrivcfg::Options o;
    if (!run.style.empty()) o.Flags["style"] = run.style;
    if (!run.lang.empty()) o.Flags["lang"] = run.lang;
    if (!run.printer.empty()) o.Flags["printer"] = run.printer;
    if (run.paper != 0) o.Flags["paper"] = std::to_string(run.paper);
    if (run.offline) o.Flags["fonts.offline"] = "true";
    o.ProjectDir = run.projectDir;
    o.NoProject = run.noProject;
    o.Config = run.config;
    o.Env = run.env;
    scrivcfg::Loaded l;
    try {
        l = scrivcfg::Load(o);
    } catch (const Error& e) {
        throw ExitError(Exit::Usage, text::Format("%v", e), std::current_exception());
    }
    if (l.Err)
        throw ExitError(Exit::Invalid, text::Format("%v (scrivlet config doctor shows more)", l.Err), l.Err);
    run.assetDirs = scrivcfg::assetDirs(l.Config, envOf(run));
    run.cfg = std::move(l.Config);
    return *run.cfg;
}

blocks::BrandFinder brands(const Config& cfg, std::vector<std::string> assets) {
    auto c = std::make_shared<const Config>(cfg);
    return [c, assets = std::move(assets)](const std::string& name) -> std::shared_ptr<const brand::Brand> {
        if (badKitName(name))
            throw Error(text::Format("%q isn't a brand kit name (a name holds no \"/\", \"\\\" or \"..\")",
                                     name));
        std::vector<scrivcfg::Found> found = c->Find("brands", name);
        if (found.empty())
            throw Error(text::Format(
                "no brand kit %q (add brands/%s.yaml to .scrivlet/ or ~/.config/scrivlet/; "
                "scrivlet config which lists the folders)",
                name, name));
        std::string data = sys::ReadFile(found[0].Path, kMaxKit);
        auto kit = std::make_shared<const brand::Brand>(brand::ParseBrand(data, found[0].Path, assets));
        // All of a kit in use is this run's input, also the pictures this render leaves unread.
        for (const std::string& f : kit->Files()) noteInput(f);
        return kit;
    };
}

std::string mascot(const Run& run, const Config& cfg) {
    const sys::Env& env = envOf(run);
    std::string p = sys::ExpandHome(run.mascot, env);
    if (p.empty()) {
        scrivcfg::Setting s = cfg.Get("mascot");
        if (!s || s.Node->Kind != yaml::ScalarNode || s.Node->Value.empty()) return "";
        p = scrivcfg::relTo(s.Node->Value, s.Layer, env);
    }
    try {
        return sys::Abs(p, env);
    } catch (const sys::Error&) {
        return p;
    }
}

blocks::Options settle(Run& run, DocSettings doc, int64_t printerPaper) {
    const Config& cfg = conf(run);
    blocks::Options o;
    // Style, paper and language, each decided here once: a flag or variable wins over the
    // document; what the document leaves out comes from the settings files, then (paper) the
    // printer entry, then the built-in default.
    o.Style = cfg.Override("style");
    checkStyle(o.Style, originOf(cfg, "style", true));
    o.Lang = cfg.Override("lang");
    if (!o.Lang.empty()) o.LangFrom = originOf(cfg, "lang", true).where;
    // A variable that is no number at all is passed over, and said; a number no paper has is
    // refused.
    const std::string paper = cfg.Override("paper");
    if (!paper.empty() && !wholeNumber(paper)) {
        unsetPaper(originOf(cfg, "paper", true), paper, doc.warnings);
    } else if (!paper.empty()) {
        const std::optional<int64_t> mm = sys::ParseInt(paper);
        if (!mm || (*mm != 0 && !style::IsPaper(*mm))) badPaper(originOf(cfg, "paper", true), paper);
        o.Paper = *mm;
    }
    if (doc.style.empty()) {
        doc.style = cfg.Default("style", blocks::Document::kStyle);
        // Only a style that is used: a flag or variable wins over it.
        if (o.Style.empty()) checkStyle(doc.style, originOf(cfg, "style", false));
    }
    if (doc.lang.empty()) {
        doc.lang = cfg.Default("lang", "");
        if (!doc.lang.empty() && o.Lang.empty()) o.LangFrom = originOf(cfg, "lang", false).where;
        if (doc.lang.empty()) doc.lang = blocks::Document::kLang;
    }
    if (doc.paper == 0) doc.paper = printerPaper;
    if (doc.paper == 0) doc.paper = settingPaper(cfg, doc.warnings);

    o.Dir = run.dir;
    o.Seed = run.seed;
    o.Tune = run.tune;
    o.Now = run.now ? run.now() : std::chrono::system_clock::now();
    try {
        o.Locales = scrivcfg::locales(cfg);
    } catch (const std::exception& e) {
        throw ExitError(Exit::Invalid, text::Format("%v (scrivlet config doctor checks every locale file)", e),
                        std::current_exception());
    }
    o.Brands = brands(cfg, run.assetDirs);
    if (std::string m = mascot(run, cfg); !m.empty()) o.Art = {{"mascot", m}};
    return o;
}

}  // namespace road
