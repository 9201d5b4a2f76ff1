// The path rules of path-valued settings and the folders of the configuration's layers.
#include "locale/locale.h"
#include "scrivcfg/internal.h"
#include "scrivcfg/scrivcfg.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"

namespace scrivcfg {

namespace {

bool isDir(const std::string& path) {
    try {
        return sys::IsDir(path);
    } catch (const sys::Error&) {
        return false;
    }
}

}  // namespace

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
    for (auto it = cfg.Layers.rbegin(); it != cfg.Layers.rend(); ++it) {
        if (it->Dir.empty()) continue;
        std::string d = sys::Join(it->Dir, "locales");
        if (isDir(d)) set = set.WithDir(d);
    }
    return std::make_shared<const locale::Set>(std::move(set));
}

}  // namespace scrivcfg
