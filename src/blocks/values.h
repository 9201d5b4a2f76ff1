#pragma once
// Value types that kinds of more than one group hold.
#include <cstdint>
#include <string>
#include <string_view>

#include "blocks/fields.h"

namespace blocks {

class Ctx;

// A width: full, native, a percentage, or dots at 80 mm; nothing set means full.
struct Width {
    static constexpr std::string_view kTypeName = "blocks.Width";
    bool full = false;
    bool native = false;
    double dots = 0;
    double pct = 0;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
    // Dots out of avail: a percentage rounded half away from zero, dots at this paper
    // (truncated) but no more than avail, else avail itself (callers handle native). May be
    // under one dot (0.05%, 0.4 dots, a column of none): callers refuse that before drawing.
    int64_t px(const Ctx& ctx, int64_t avail) const;
};

}  // namespace blocks
