#pragma once
// The problems a document decodes with, as the lines the user sees; empty when it decodes.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"
#include "yaml/yaml.h"

namespace blocks {

inline std::string problems(std::string_view doc) {
    try {
        Parse(doc);
    } catch (const Errors& e) {
        return e.Text();
    }
    return "";
}

// The same for a document the reader would refuse, grown after reading: the collection at
// the path (of keys and indexes, "blocks[0].items") gets n more copies of its last item, or
// of its last key and value. A list too long to read comes from a template's expansion too.
inline std::string grownProblems(std::string_view doc, const std::string& path, size_t n) {
    yaml::NodePtr root = yaml::Parse(doc);
    yaml::NodePtr at = yaml::Follow(root);
    for (size_t i = 0; i < path.size();) {
        if (path[i] == '.') {
            ++i;
        } else if (path[i] == '[') {
            const size_t close = path.find(']', i);
            at = at->Content[std::stoul(path.substr(i + 1, close - i - 1))];
            i = close + 1;
        } else {
            const size_t end = std::min(path.find_first_of(".[", i), path.size());
            const std::string key = path.substr(i, end - i);
            size_t k = 0;
            while (k + 1 < at->Content.size() && at->Content[k]->Value != key) k += 2;
            at = at->Content.at(k + 1);
            i = end;
        }
    }
    const size_t each = at->Kind == yaml::MappingNode ? 2 : 1;
    const std::vector<yaml::NodePtr> last(at->Content.end() - long(each), at->Content.end());
    for (size_t i = 0; i < n; ++i) at->Content.insert(at->Content.end(), last.begin(), last.end());
    try {
        FromNode(root);
    } catch (const Errors& e) {
        return e.Text();
    }
    return "";
}

}  // namespace blocks
