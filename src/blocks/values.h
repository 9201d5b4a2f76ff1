#pragma once
// Value types that kinds of more than one group hold.
#include <string>
#include <string_view>

#include "blocks/fields.h"

namespace blocks {

// A width: full, native, a percentage, or dots at 80 mm; nothing set means full.
struct Width {
    static constexpr std::string_view kTypeName = "blocks.Width";
    bool full = false;
    bool native = false;
    double dots = 0;
    double pct = 0;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

}  // namespace blocks
