#pragma once
// Reading printed codes back off a picture: the bars of a barcode and the modules of a QR
// code, where they stand and how wide their modules are.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pil/image.h"

namespace blocks {

// The bars as painted: the first run of identical ink rows from row `from` down.
struct Bars {
    int64_t x0 = -1, x1 = -1;      // first and one past the last ink column
    int64_t top = -1, bottom = -1;  // first and one past the last row
};

inline Bars barsOf(const pil::Image& im, int64_t from) {
    Bars b;
    const auto hasInk = [&](int64_t y) {
        for (int64_t x = 0; x < im.W; ++x)
            if (im.row(y)[x] < 128) return true;
        return false;
    };
    int64_t y = from;
    while (y < im.H && !hasInk(y)) ++y;
    if (y == im.H) return b;
    b.top = y;
    const uint8_t* first = im.row(y);
    for (int64_t x = 0; x < im.W; ++x) {
        if (first[x] >= 128) continue;
        if (b.x0 < 0) b.x0 = x;
        b.x1 = x + 1;
    }
    while (y < im.H && std::equal(first, first + im.W, im.row(y))) ++y;
    b.bottom = y;
    return b;
}

// The modules read back from one row of bars mw dots apiece; "?" for a module whose dots
// are not all alike.
inline std::string modulesAt(const pil::Image& im, int64_t row, int64_t x0, int64_t mw, size_t count) {
    std::string out;
    for (size_t k = 0; k < count; ++k) {
        const int64_t at = x0 + static_cast<int64_t>(k) * mw;
        const bool dark = im.row(row)[at] < 128;
        bool same = true;
        for (int64_t d = 1; d < mw; ++d) same = same && (im.row(row)[at + d] < 128) == dark;
        out += !same ? '?' : dark ? '1' : '0';
    }
    return out;
}

using Grid = std::vector<std::vector<bool>>;

// The code as painted: its box (the first ink row holds the top finder patterns, which span
// it from side to side) and its module width (the top-left finder is 7 modules).
struct Code {
    int64_t x0 = -1, x1 = -1, top = -1;
    int64_t m = 0;
    int64_t side() const { return x1 - x0; }
};

inline Code codeOf(const pil::Image& im, int64_t from) {
    Code c;
    for (int64_t y = from; y < im.H && c.top < 0; ++y) {
        for (int64_t x = 0; x < im.W; ++x) {
            if (im.row(y)[x] >= 128) continue;
            if (c.top < 0) c.top = y, c.x0 = x;
            c.x1 = x + 1;
        }
    }
    if (c.top < 0) return c;
    int64_t run = 0;
    while (c.x0 + run < im.W && im.row(c.top)[c.x0 + run] < 128) ++run;
    c.m = run / 7;
    return c;
}

// The modules read back from the picture, n a side; empty when a module's dots differ.
inline Grid gridOf(const pil::Image& im, const Code& c, int64_t n) {
    Grid g(static_cast<size_t>(n), std::vector<bool>(static_cast<size_t>(n)));
    if (c.m < 1 || c.top + n * c.m > im.H || c.x0 + n * c.m > im.W) return {};
    for (int64_t r = 0; r < n; ++r) {
        for (int64_t q = 0; q < n; ++q) {
            const bool dark = im.row(c.top + r * c.m)[c.x0 + q * c.m] < 128;
            for (int64_t dy = 0; dy < c.m; ++dy)
                for (int64_t dx = 0; dx < c.m; ++dx)
                    if ((im.row(c.top + r * c.m + dy)[c.x0 + q * c.m + dx] < 128) != dark) return {};
            g[static_cast<size_t>(r)][static_cast<size_t>(q)] = dark;
        }
    }
    return g;
}

}  // namespace blocks
