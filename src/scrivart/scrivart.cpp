// The built-in pictures: the PNG files of assets/art/ by name.
#include "scrivart/scrivart.h"

#include <algorithm>

#include "assets/assets.h"

namespace scrivart {

namespace {
constexpr std::string_view kFolder = "art";
constexpr std::string_view kSuffix = ".png";
}  // namespace

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (std::string name : assets::List(kFolder)) {
        if (name.ends_with(kSuffix)) name.resize(name.size() - kSuffix.size());
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string_view> Get(std::string_view name) {
    // Names are plain: no folders, no way out of the picture folder.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string path(kFolder);
    path += '/';
    path += name;
    path += kSuffix;
    return assets::Find(path);
}

}  // namespace scrivart
