// The font fallback chain from the settings and the installed packs; missing-glyph advice.
#include "road/fonts.h"

#include <algorithm>
#include <optional>
#include <set>

#include "fontfetch/internal.h"
#include "render/faces.h"
#include "road/errors.h"
#include "scrivcfg/scrivcfg.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/unicode.h"
#include "yaml/yaml.h"

namespace road {

namespace {

// The text of a scalar that is neither null nor empty; empty for anything else.
std::string fileName(const yaml::NodePtr& node) {
    yaml::NodePtr n = yaml::Follow(node);
    if (!n || n->Kind != yaml::ScalarNode || n->ShortTag() == "!!null") return "";
    return n->Value;
}

// How many missing characters a message lists by name: every one a text of a script has, as
// a rule; a page of a script with thousands of letters gets a count for the rest.
constexpr size_t kListed = 40;

std::string advice(std::string_view script) {
    if (script == "emoji") return "colour emoji can't print; use an icon instead (scrivlet icons)";
    if (!script.empty() && !fontfetch::Find(script).empty())
        return text::Format("scrivlet fonts fetch %s downloads one, or set fonts.scripts.%s in the config",
                            script, script);
    if (script.empty()) return "add a TrueType font that has them to fonts.fallback in the config";
    return text::Format("add a font for %s text to fonts.scripts.%s or fonts.fallback in the config",
                        render::ScriptName(script), script);
}

}  // namespace

fontfetch::Options fetchOptions(const scrivcfg::Config& cfg, const sys::Env& env) {
    fontfetch::Options o;
    try {
        o.Dir = scrivcfg::FontsFolder(cfg, env);
        o.Mirror = scrivcfg::FontsMirror(cfg, env);
    } catch (const scrivcfg::OutsideProjectError& e) {
        throw ExitError(Exit::Invalid, e.what(), std::current_exception());
    }
    o.Offline = cfg.Bool("fonts.offline", false);
    return o;
}

namespace {

// The packs' folder a render reads; the default one when the project's settings name a
// folder outside it (fontFileWarnings says so).
std::string packFolder(const scrivcfg::Config& cfg, const sys::Env& env) {
    try {
        return scrivcfg::FontsFolder(cfg, env);
    } catch (const scrivcfg::OutsideProjectError&) {
        return scrivcfg::FontsDir(env);
    }
}

}  // namespace

std::map<std::string, std::string> installedScripts(std::string_view dir,
                                                    const std::vector<fontfetch::Pack>& packs) {
    std::map<std::string, std::string> out;
    for (const fontfetch::Pack& p : packs) {
        const fontfetch::File* f = fontfetch::regular(p);
        if (!f) continue;
        std::string path = sys::Join(dir, f->Name);
        try {
            if (sys::StatIfExists(path)) out[p.Script] = path;
        } catch (const sys::Error&) {
            // Unreadable folder, a loop of links: not installed as far as a render can tell.
        }
    }
    return out;
}

std::vector<namedFont> configuredFonts(const scrivcfg::Config& cfg, const sys::Env& env) {
    std::vector<namedFont> out;
    // Fonts open by absolute path only: a file named in a settings file that was itself
    // named by a relative path (--config my.yaml) is made absolute here.
    auto fileOf = [&](const std::string& t, const scrivcfg::Layer* layer) {
        std::string p = scrivcfg::relTo(t, layer, env);
        if (layer != nullptr && !layer->Origins && !layer->File.empty() && !sys::IsAbs(p)) {
            try {
                p = sys::Abs(p, env);
            } catch (const sys::Error&) {
                // Without a working folder it stays as written.
            }
        }
        return p;
    };
    // A file or a list of files; anything else in the list (null, a mapping) names none.
    if (scrivcfg::Setting fb = cfg.Get("fonts.fallback")) {
        auto add = [&](const yaml::NodePtr& n) {
            if (std::string t = fileName(n); !t.empty())
                out.push_back({"fonts.fallback", "", fileOf(t, fb.Layer)});
        };
        if (fb.Node->Kind == yaml::SequenceNode)
            for (const yaml::NodePtr& item : fb.Node->Content) add(item);
        else
            add(fb.Node);
    }

    // The highest layer's mapping replaces the lower ones whole; a value that is not a
    // file name leaves its script to the installed packs.
    if (scrivcfg::Setting sc = cfg.Get("fonts.scripts"); sc && sc.Node->Kind == yaml::MappingNode) {
        for (const auto& [script, value] : yaml::Pairs(*sc.Node)) {
            std::string file = fileName(value);
            if (script && !file.empty())
                out.push_back({"fonts.scripts." + script->Value, script->Value, fileOf(file, sc.Layer)});
        }
    }
    return out;
}

std::vector<std::string> fontFileWarnings(const scrivcfg::Config& cfg, const sys::Env& env) {
    std::vector<std::string> out;
    try {
        (void)scrivcfg::FontsFolder(cfg, env);
    } catch (const scrivcfg::OutsideProjectError& e) {
        out.push_back(text::Format("%s; the font packs of %s are used instead", e.what(), scrivcfg::FontsDir(env)));
    }
    std::set<std::pair<std::string, std::string>> said;
    for (const namedFont& f : configuredFonts(cfg, env)) {
        if (!said.insert({f.setting, f.file}).second) continue;
        if (render::tryFont(f.file, 24)) continue;
        // Why, in the words a user can act on; the font's own parse error says little.
        std::string why = "it isn't a font scrivlet can read";
        try {
            const std::optional<sys::FileInfo> fi = sys::StatIfExists(f.file);
            if (!fi) why = "there is no such file";
            else if (fi->Type != sys::FileType::Regular) why = "it isn't a file";
            else if (fi->Size > static_cast<uint64_t>(render::kMaxFontFileBytes))
                why = text::Format("it is larger than %d MB", render::kMaxFontFileBytes >> 20);
        } catch (const sys::Error& e) {
            why = e.what();
        }
        out.push_back(text::Format("%s: %s is left out: %s", f.setting, f.file, why));
    }
    return out;
}

render::Chain fontChain(const scrivcfg::Config& cfg, const sys::Env& env) {
    render::Chain c;
    c.System = cfg.Bool("fonts.system", true);
    for (namedFont& f : configuredFonts(cfg, env)) {
        if (f.script.empty())
            c.Files.push_back(std::move(f.file));
        else
            c.Scripts[f.script] = std::move(f.file);
    }

    for (const auto& [script, path] : installedScripts(packFolder(cfg, env))) {
        std::string& slot = c.Scripts[script];
        if (slot.empty()) slot = path;
    }
    return c;
}

std::vector<std::string> glyphWarnings(bool strict) {
    struct Group {
        std::string script;
        std::vector<char32_t> chars;
    };
    std::vector<Group> groups;
    for (char32_t c : render::TakeMissing()) {
        std::string_view script = render::Script(c);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.script == script; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{std::string(script), {}});
        g->chars.push_back(c);
    }
    std::vector<std::string> out;
    for (const Group& g : groups) {
        std::string list;
        for (size_t i = 0; i < g.chars.size() && i < kListed; i++) {
            if (i > 0) list += ", ";
            // A mark is shown on a dotted circle, as it has nothing of its own to sit on.
            const std::string_view base = text::IsMark(g.chars[i]) ? "\u25CC" : "";
            list += text::Format("%s%c U+%04X", base, g.chars[i], uint32_t(g.chars[i]));
        }
        std::string more = g.chars.size() > kListed ? text::Format(" and %d more", g.chars.size() - kListed) : "";
        // What becomes of them: boxes on the paper, or with --strict no paper at all.
        const std::string_view fate =
            strict ? "; nothing is printed or written (without --strict they print as boxes)" : "; they print as boxes";
        out.push_back(text::Format("no font has %s%s%s. %s", list, more, fate, advice(g.script)));
    }
    return out;
}

}  // namespace road
