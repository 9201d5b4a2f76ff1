// Loading the configuration once per run and settling the render options of a render.
#include "scrivcfg/settle.h"

#include "brand/brand.h"
#include "scrivcfg/internal.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/number.h"
#include "sys/path.h"
#include "text/format.h"

namespace scrivcfg {

namespace {

// Kit files are a handful of lines.
constexpr std::size_t kMaxKit = std::size_t(1) << 20;

const sys::Env& envOf(const Run& run) { return run.env ? *run.env : sys::ProcessEnv(); }

// The name becomes part of a file path, so a NUL is refused along with the separators. ".." is
// refused anywhere in the name, so "a..b" fails too.
bool badKitName(std::string_view name) {
    return name.empty() || name.find('/') != std::string_view::npos ||
           name.find('\\') != std::string_view::npos || name.find("..") != std::string_view::npos ||
           name.find('\0') != std::string_view::npos;
}

// A path that can't be examined counts as no folder, so assetDirs and locales skip it instead of
// failing the run.
bool isDir(const std::string& path) {
    try {
        return sys::IsDir(path);
    } catch (const sys::Error&) {
        return false;
    }
}

}  // namespace

std::string expandHome(std::string_view path, const sys::Env& env) {
    return withHome(std::string(path), env);
}

std::string home(std::string_view path, const sys::Env& env) {
    std::string h = Home(env);
    // An empty home would match every absolute path below and turn "/etc" into "~/etc".
    if (h.empty() || h == "/") return std::string(path);
    // The character after the prefix must be "/": with home /home/u, "/home/u/a" becomes "~/a",
    // but "/home/user/a" and "/home/u" itself stay as they are.
    if (path.size() > h.size() && path.substr(0, h.size()) == h && path[h.size()] == '/')
        return "~" + std::string(path.substr(h.size()));
    return std::string(path);
}

std::string relTo(std::string_view path, const Layer* layer, const sys::Env& env) {
    std::string p = expandHome(path, env);
    if (sys::IsAbs(p)) return p;
    // The flags and env layers carry Origins even when empty, and their File is a label such as
    // "command line", not a path to join to.
    if (!layer || layer->File.empty() || layer->Origins) return p;
    return sys::Join(sys::Dir(layer->File), p);
}

const Config& conf(Run& run) {
    // Later changes to the option fields of run have no effect once cfg is set. The returned
    // reference points into run, so it must not outlive it.
    if (run.cfg) return *run.cfg;
    Options o;
    if (!run.style.empty()) o.Flags["style"] = run.style;
    if (!run.lang.empty()) o.Flags["lang"] = run.lang;
    if (!run.printer.empty()) o.Flags["printer"] = run.printer;
    if (run.paper != 0) o.Flags["paper"] = std::to_string(run.paper);
    if (run.offline) o.Flags["fonts.offline"] = "true";
    o.ProjectDir = run.projectDir;
    o.NoProject = run.noProject;
    o.Config = run.config;
    o.Env = run.env;
    Loaded l;
    try {
        l = Load(o);
    } catch (const Error& e) {
        throw ExitError(1, text::Format("%v", e), std::current_exception());
    }
    // This check comes before anything is stored in run, so after a failure the next call loads
    // again.
    if (l.Err)
        throw ExitError(2, text::Format("%v (scrivlet config doctor --no-project shows more)", l.Err),
                        l.Err);
    // The folders are collected before the next line moves l.Config away.
    run.assetDirs = assetDirs(l.Config, envOf(run));
    run.cfg = std::move(l.Config);
    return *run.cfg;
}

std::vector<std::string> assetDirs(const Config& cfg, const sys::Env& env) {
    std::vector<std::string> out;
    for (const Layer& l : cfg.Layers) {
        if (l.Dir.empty()) continue;
        std::string d = sys::Join(l.Dir, "assets");
        if (!isDir(d)) continue;
        try {
            out.push_back(sys::Abs(d, env));
        } catch (const sys::Error&) {
            out.push_back(d);
        }
    }
    return out;
}

std::shared_ptr<const locale::Set> locales(const Config& cfg) {
    locale::Set set = locale::Bundled();
    // Layers run highest first, so the reverse walk adds the highest layer's folder last.
    for (auto it = cfg.Layers.rbegin(); it != cfg.Layers.rend(); ++it) {
        if (it->Dir.empty()) continue;
        std::string d = sys::Join(it->Dir, "locales");
        if (isDir(d)) set = set.WithDir(d);
    }
    return std::make_shared<const locale::Set>(std::move(set));
}

blocks::BrandFinder brands(const Config& cfg, std::vector<std::string> assets) {
    // The finder owns a copy of the configuration, shared between copies of the finder, so it may
    // outlive cfg. The Layer pointers in Find's results point into that copy.
    auto c = std::make_shared<const Config>(cfg);
    return [c, assets = std::move(assets)](const std::string& name) -> std::shared_ptr<const brand::Brand> {
        if (badKitName(name))
            throw Error(text::Format("%q isn't a brand kit name (a name holds no \"/\", \"\\\" or \"..\")",
                                     name));
        std::vector<Found> found = c->Find("brands", name);
        if (found.empty())
            throw Error(text::Format(
                "no brand kit %q (add brands/%s.yaml to .scrivlet/ or ~/.config/scrivlet/; "
                "scrivlet config which lists the folders)",
                name, name));
        std::string data = sys::ReadFile(found[0].Path, kMaxKit);
        return std::make_shared<const brand::Brand>(brand::ParseBrand(data, found[0].Path, assets));
    };
}

std::string mascot(const Run& run, const Config& cfg) {
    const sys::Env& env = envOf(run);
    // A path from the command line stays relative to the working folder, so only "~/" is expanded
    // here; relTo is for the setting.
    std::string p = expandHome(run.mascot, env);
    if (p.empty()) {
        Setting s = cfg.Get("mascot");
        // Get stops at the first non-null value, so an empty mascot in a higher layer hides one
        // set lower down and gives no picture.
        if (!s || s.Node->Kind != yaml::ScalarNode || s.Node->Value.empty()) return "";
        p = relTo(s.Node->Value, s.Layer, env);
    }
    try {
        return sys::Abs(p, env);
    } catch (const sys::Error&) {
        return p;
    }
}

blocks::Options settle(Run& run, DocSettings doc, int64_t printerPaper) {
    // This must run before brands below, because conf fills run.assetDirs.
    const Config& cfg = conf(run);
    blocks::Options o;
    o.Style = run.style;
    o.Paper = run.paper;
    o.Lang = run.lang;
    o.Dir = run.dir;
    o.Seed = run.seed;
    o.Tune = run.tune;
    o.Now = run.now ? run.now() : std::chrono::system_clock::now();
    try {
        o.Locales = locales(cfg);
    } catch (const std::exception& e) {
        throw ExitError(2, text::Format("%v (scrivlet config doctor checks every locale file)", e),
                        std::current_exception());
    }
    o.Brands = brands(cfg, run.assetDirs);
    if (std::string m = mascot(run, cfg); !m.empty()) o.Art = {{"mascot", m}};

    // The options carry just what the command line or environment sets, apart from the document's
    // own values. A paper text that is missing or no number gives 0, which means no override.
    o.Style = cfg.Override("style");
    o.Lang = cfg.Override("lang");
    o.Paper = sys::ParseInt(cfg.Override("paper")).value_or(0);

    // The members of doc are references, so these lines write into the caller's document, and only
    // where it left a value unset. For paper the printer entry goes before the settings files:
    // with doc.paper 0, printerPaper 58 and a setting of 80, the document gets 58; without a
    // printer it gets 80.
    if (doc.style.empty()) doc.style = cfg.Default("style", "modern");
    if (doc.lang.empty()) doc.lang = cfg.Default("lang", "en");
    if (doc.paper == 0) doc.paper = printerPaper;
    if (doc.paper == 0) doc.paper = sys::ParseInt(cfg.Default("paper", "80")).value_or(0);
    return o;
}

}  // namespace scrivcfg
