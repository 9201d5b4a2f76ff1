#pragma once
// Small helpers of the edits on the document tree (edit, field and list edits, the tidy rule),
// kept in one place for the studio's own files.
#include <cstddef>
#include <string>
#include <string_view>

#include "text/error.h"
#include "text/format.h"
#include "yaml/yaml.h"

namespace studio::tree {

// Trees an edit made are walked with a bound too: the reader's depth, with room for what an
// edit may add below it.
constexpr int kMaxWalk = 2 * yaml::kMaxDepth;

// An edit that can't be made: its message goes back to the browser.
template <class... Args>
[[noreturn]] void refuse(std::string_view fmt, const Args&... args) {
    throw text::Error(text::Format(fmt, args...));
}

// An edit through an alias changes the anchored node itself.
inline yaml::Node* follow(yaml::Node* n) {
    for (int hops = 0; n->Kind == yaml::AliasNode && n->Alias && hops <= kMaxWalk; ++hops) n = n->Alias.get();
    return n;
}

inline bool isNull(const yaml::NodePtr& n) {
    return n && n->Kind == yaml::ScalarNode && n->ShortTag() == "!!null";
}

// A key is set, replaced (the key node keeps its comments and place) or, without a value,
// removed.
inline void setKey(yaml::Node& m, std::string_view key, const yaml::NodePtr& value) {
    const int k = yaml::KeyIndex(m, key);
    if (!value) {
        if (k >= 0) m.Content.erase(m.Content.begin() + k, m.Content.begin() + k + 2);
        return;
    }
    if (k >= 0) {
        m.Content[std::size_t(k) + 1] = value;
        return;
    }
    m.Content.push_back(yaml::NewScalar(std::string(key)));
    m.Content.push_back(value);
}

}  // namespace studio::tree
