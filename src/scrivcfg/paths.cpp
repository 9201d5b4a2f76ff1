// The path rules of path-valued settings and the folders of the configuration's layers.
#include "locale/locale.h"
#include "scrivcfg/internal.h"
#include "scrivcfg/scrivcfg.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"

namespace scrivcfg {

namespace {

// An error from sys::IsDir counts as "no folder", so assetDirs and locales pass over a layer's
// folder they can't inspect instead of failing.
bool isDir(const std::string& path) {
    try {
        return sys::IsDir(path);
    } catch (const sys::Error&) {
        return false;
    }
}

}  // namespace

// The result is a reference, so don't keep it longer than the environment cfg.Env gives.
const sys::Env& envOf(const Config& cfg) { return cfg.Env ? *cfg.Env : sys::ProcessEnv(); }

// When no absolute form can be made the path comes back as written, so a caller may still hold a
// relative one.
std::string absolute(const Config& cfg, const std::string& path) {
    try {
        return sys::Abs(path, envOf(cfg));
    } catch (const sys::Error&) {
        return path;
    }
}

// Finds the real place of a path whose last parts may not exist yet: it climbs to the nearest
// existing parent, resolves that and puts the missing parts back. With /a/link leading to /b and
// no folder "new" there, /a/link/new/x climbs twice, rest becomes new/x, and the result is
// /b/new/x.
std::optional<std::string> resolved(const std::string& path) {
    std::string head = sys::Clean(path), rest;
    for (;;) {
        std::optional<sys::FileInfo> here;
        try {
            // Lstat sees a link even when its target is gone, so the climb stops at the link.
            // Otherwise its name would move into rest like a plain missing part and hide where it
            // leads.
            here = sys::Lstat(head);
        } catch (const sys::Error&) {
        }
        if (here) break;
        // The climb can go no higher than these two; without this exit the loop would not end.
        if (head == "/" || head == ".") return std::nullopt;
        rest = rest.empty() ? sys::Base(head) : sys::Join(sys::Base(head), rest);
        head = sys::Dir(head);
    }
    try {
        return sys::Join(sys::RealPath(head), rest);
    } catch (const sys::Error&) {
        return std::nullopt;
    }
}

// The project folder is the parent of the folder that holds the project's settings: with Dir
// /home/me/app/conf it is /home/me/app. The path is made absolute first, because a bare relative
// name has no useful parent.
std::string projectFolder(const Config& cfg, const Layer& project) {
    const std::string dotFolder = project.Dir.empty() ? sys::Dir(project.File) : project.Dir;
    return sys::Dir(absolute(cfg, dotFolder));
}

// Both sides are resolved first, so a link inside the folder that leads out of it doesn't count as
// inside. A side that can't be resolved gives false, which makes the callers refuse unless the
// user's own settings allow the place.
bool within(const std::string& path, const std::string& folder, bool itself) {
    const std::optional<std::string> real = resolved(path);
    const std::optional<std::string> root = resolved(folder);
    if (!real || !root) return false;
    // The added slash keeps /home/app2 from passing as inside /home/app. The root folder already
    // ends in one, and "//" would match nothing.
    return (itself && *real == *root) || real->starts_with(*root == "/" ? *root : *root + "/");
}

std::string ownSettingsFile(const Config& cfg) {
    for (const Layer& l : cfg.Layers)
        if (l.Name == "global") return sys::ShortenHome(l.File, envOf(cfg));
    return "config.yaml";
}

namespace {

// The user's own settings files: every file layer but the project's.
bool ownLayer(const Layer& l) { return !l.Origins && l.Name != "built-in" && l.Name != "project"; }

// The folder a font setting's value names, as the font packs take it: fonts.dir relative to
// its file, a mirror folder (also "file://") relative to the working folder; empty for a
// mirror server.
std::string fontsPlace(const Config& cfg, std::string_view key, const std::string& text, const Layer* layer) {
    if (key == "fonts.dir") return relTo(text, layer, envOf(cfg));
    if (text.starts_with("file://")) return text.substr(7);
    if (text.find("://") != std::string::npos) return "";
    return sys::ExpandHome(text, envOf(cfg));
}

// A font setting a project sets must name a folder inside it, or the very place the user's own
// settings name.
void fontsInProject(const Config& cfg, std::string_view key, const Setting& s, const std::string& place) {
    // Only a value the project layer supplied is checked; returning without a throw means the
    // setting is allowed.
    if (!s.Layer || s.Layer->Name != "project") return;
    const std::string folder = projectFolder(cfg, *s.Layer);
    const std::optional<std::string> real = place.empty() ? std::nullopt : resolved(absolute(cfg, place));
    if (real && within(*real, folder, true)) return;
    for (const Layer& l : cfg.Layers) {
        if (!ownLayer(l) || !l.Root) continue;
        const yaml::NodePtr v = lookup(l.Root, key);
        if (!v || v->Kind != yaml::ScalarNode || isNull(*v)) continue;
        // Resolved places are compared, so "~/fonts" and its absolute spelling match. A server, or
        // a folder that can't be resolved, has no place to compare and needs the very same text.
        if (real ? resolved(absolute(cfg, fontsPlace(cfg, key, v->Value, &l))) == real : v->Value == s.Node->Value) return;
    }
    const std::string where = Config::where(*s.Layer, key, *s.Node);
    if (key == "fonts.dir")
        throw OutsideProjectError(text::Format(
            "fonts.dir: %q (%s) is outside the project folder %s, so this project can't keep font packs there: a "
            "project's settings may name a folder inside it. To allow it, give fonts.dir the same folder in your own "
            "settings file %s",
            s.Node->Value, where, folder, ownSettingsFile(cfg)));
    if (place.empty())
        throw OutsideProjectError(text::Format(
            "fonts.mirror: %q (%s) is a server, so this project can't fetch fonts from it: a project's settings may "
            "name a mirror folder inside the project folder %s. To allow it, give fonts.mirror the same value in your "
            "own settings file %s",
            s.Node->Value, where, folder, ownSettingsFile(cfg)));
    throw OutsideProjectError(text::Format(
        "fonts.mirror: %q (%s) is outside the project folder %s, so this project can't fetch fonts from there: a "
        "project's settings may name a mirror folder inside it. To allow it, give fonts.mirror the same value in "
        "your own settings file %s",
        s.Node->Value, where, folder, ownSettingsFile(cfg)));
}

}  // namespace

std::string FontsFolder(const Config& cfg, const sys::Env& env) {
    const Setting d = cfg.Get("fonts.dir");
    if (!d || d.Node->Kind != yaml::ScalarNode || d.Node->Value.empty()) return FontsDir(env);
    const std::string dir = relTo(d.Node->Value, d.Layer, env);
    fontsInProject(cfg, "fonts.dir", d, dir);
    return dir;
}

std::string FontsMirror(const Config& cfg, const sys::Env& env) {
    const Setting m = cfg.Get("fonts.mirror");
    if (!m || m.Node->Kind != yaml::ScalarNode || m.Node->Value.empty()) return "";
    // An address is left alone, and a relative mirror folder means the working folder.
    const std::string mirror = m.Node->Value.find("://") == std::string::npos ? sys::ExpandHome(m.Node->Value, env)
                                                                               : m.Node->Value;
    fontsInProject(cfg, "fonts.mirror", m, fontsPlace(cfg, "fonts.mirror", m.Node->Value, m.Layer));
    return mirror;
}

// Home is expanded first, so "~/x" turns absolute before the layer's folder could be put in front.
// A relative "packs" set in /etc/app/config.yaml becomes /etc/app/packs; without a layer file to
// start from it stays relative.
std::string relTo(std::string_view path, const Layer* layer, const sys::Env& env) {
    std::string p = sys::ExpandHome(path, env);
    if (sys::IsAbs(p)) return p;
    if (!layer || layer->File.empty() || layer->Origins) return p;
    return sys::Join(sys::Dir(layer->File), p);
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
    // Walks backwards so that the first layer, the one pathOf also asks first, adds its folder
    // last, on top of the bundled set.
    for (auto it = cfg.Layers.rbegin(); it != cfg.Layers.rend(); ++it) {
        if (it->Dir.empty()) continue;
        std::string d = sys::Join(it->Dir, "locales");
        if (isDir(d)) set = set.WithDir(d);
    }
    return std::make_shared<const locale::Set>(std::move(set));
}

}  // namespace scrivcfg
