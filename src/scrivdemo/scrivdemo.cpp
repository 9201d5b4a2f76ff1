// The demo documents: the YAML files of assets/demo/docs/ by name, and assets/demo/hello.yaml.
#include "scrivdemo/scrivdemo.h"

#include <algorithm>

#include "assets/assets.h"
#include "yaml/yaml.h"

namespace scrivdemo {

namespace {

constexpr std::string_view kFolder = "demo/docs";
constexpr std::string_view kSuffix = ".yaml";

// The order people meet them in: text first, drawings last.
// Constant, so that it is there for callers that run before main.
constexpr std::string_view kOrder[] = {"text", "lists", "data", "shop", "pictures", "layout", "draw"};

// The value of the top-level title; empty for a file that doesn't parse or has none.
std::string titleOf(std::string_view src) {
    try {
        const yaml::NodePtr tree = yaml::Parse(src);
        const yaml::NodePtr n = yaml::Follow(tree);
        if (n == nullptr || n->Kind != yaml::MappingNode) return "";
        const yaml::NodePtr t = yaml::Lookup(*n, "title");
        return t && t->Kind == yaml::ScalarNode ? t->Value : "";
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

std::optional<Demo> Get(std::string_view name) {
    // Names are plain: no folders, no way out of the demo folder.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::string path(kFolder);
    path += '/';
    path += name;
    path += kSuffix;
    const auto bytes = assets::Find(path);
    if (!bytes) return std::nullopt;
    return Demo{std::string(name), titleOf(*bytes), std::string(*bytes)};
}

std::vector<Demo> All() {
    std::vector<Demo> out;
    for (const std::string_view name : kOrder)
        if (std::optional<Demo> d = Get(name)) out.push_back(std::move(*d));
    return out;
}

std::vector<std::string> Names() {
    std::vector<std::string> names(std::begin(kOrder), std::end(kOrder));
    std::vector<std::string> more;
    for (const std::string& file : assets::List(kFolder)) {
        if (!file.ends_with(kSuffix)) continue;
        std::string name = file.substr(0, file.size() - kSuffix.size());
        if (std::find(std::begin(kOrder), std::end(kOrder), name) == std::end(kOrder)) more.push_back(std::move(name));
    }
    std::sort(more.begin(), more.end());
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

std::string_view Hello() { return assets::Find("demo/hello.yaml").value_or(std::string_view()); }

}  // namespace scrivdemo
