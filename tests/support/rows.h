#pragma once
// An image's rows as text, for tables of expected pixels: '#' where a byte is set, '.' where it
// is 0.
#include <cstdint>
#include <string>
#include <vector>

#include "pil/image.h"

namespace support {

inline std::string rowOf(const pil::Image& im, int64_t y) {
    std::string s;
    for (int64_t x = 0; x < im.W; x++) s += im.row(y)[x] ? '#' : '.';
    return s;
}

inline std::vector<std::string> rows(const pil::Image& im) {
    std::vector<std::string> out;
    for (int64_t y = 0; y < im.H; y++) out.push_back(rowOf(im, y));
    return out;
}

}  // namespace support
