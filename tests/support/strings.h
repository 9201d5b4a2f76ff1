#pragma once
// Texts made up for tests.
#include <string>

namespace support {

// The text n times over.
inline std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A document of one drawing of n text shapes, each an alias of the first: 35 letters W at size
// 576. A few kilobytes that would draw a great deal.
inline std::string aliasedTextShapes(int n) {
    std::string doc = "version: 1\nblocks:\n  - type: draw\n    shapes:\n      - &t {shape: text, x: 0, y: 0, size: "
                      "576, text: " +
                      std::string(35, 'W') + "}\n";
    for (int i = 1; i < n; i++) doc += "      - *t\n";
    return doc;
}

}  // namespace support
