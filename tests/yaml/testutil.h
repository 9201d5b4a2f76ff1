#pragma once
// Helpers of the YAML tests: reaching a node of a tree by a path.
#include <stdexcept>
#include <string>
#include <string_view>

#include "yaml/yaml.h"

namespace yamltest {

// "blocks[1].items[0]" walks mapping keys and sequence items from a document or any
// node; "a.b@key" gives the key node of b instead of its value. Aliases are not
// followed. Throws when the path leads nowhere, so a test fails loudly.
inline yaml::NodePtr At(yaml::NodePtr n, std::string_view path) {
    if (n && n->Kind == yaml::DocumentNode) n = n->Content.at(0);
    bool wantKey = false;
    if (size_t at = path.rfind("@key"); at != std::string_view::npos && at + 4 == path.size()) {
        wantKey = true;
        path.remove_suffix(4);
    }
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '.') {
            ++i;
            continue;
        }
        if (path[i] == '[') {
            size_t close = path.find(']', i);
            size_t idx = std::stoul(std::string(path.substr(i + 1, close - i - 1)));
            if (!n || n->Kind != yaml::SequenceNode) throw std::runtime_error("not a sequence at " + std::string(path));
            n = n->Content.at(idx);
            i = close + 1;
            continue;
        }
        size_t end = path.find_first_of(".[", i);
        std::string_view key = path.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        if (!n) throw std::runtime_error("nothing at " + std::string(path));
        int k = yaml::KeyIndex(*n, key);
        if (k < 0) throw std::runtime_error("no key " + std::string(key) + " in " + std::string(path));
        i = end == std::string_view::npos ? path.size() : end;
        n = (wantKey && i == path.size()) ? n->Content[size_t(k)] : n->Content[size_t(k) + 1];
    }
    return n;
}

}  // namespace yamltest
