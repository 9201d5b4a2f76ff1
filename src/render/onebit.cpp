#include "render/onebit.h"

#include <array>
#include <vector>

#include "text/format.h"

namespace render {
namespace {

constexpr int kBayer[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

pil::Image cutOff(const pil::Image& g, int64_t threshold) {
    std::array<uint8_t, 256> lut{};
    for (int v = 0; v < 256; v++) lut[v] = v >= threshold ? 255 : 0;
    return g.Point(lut).ConvertDither("1", 0);
}

pil::Image ordered(const pil::Image& g) {
    // v > (B + 0.5) * 16 is v >= 16 * B + 9 in whole numbers.
    uint8_t table[4][4][256];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            for (int v = 0; v < 256; v++) table[r][c][v] = v >= 16 * kBayer[r][c] + 9 ? 255 : 0;
    pil::Image out = pil::New("L", g.W, g.H, 0);
    for (int64_t y = 0; y < g.H; y++) {
        const uint8_t* in = g.row(y);
        uint8_t* o = out.row(y);
        const auto& rowTable = table[y & 3];
        for (int64_t x = 0; x < g.W; x++) o[x] = rowTable[x & 3][in[x]];
    }
    return out.ConvertDither("1", 0);
}

pil::Image atkinson(const pil::Image& g) {
    const int64_t w = g.W;
    const int64_t h = g.H;
    // The error never leaves a few thousand either way, but the grid keeps the wide type
    // so that no page can make it wrap.
    std::vector<int64_t> grid(static_cast<std::size_t>(w * h));
    for (int64_t y = 0; y < h; y++) {
        const uint8_t* in = g.row(y);
        int64_t* cell = grid.data() + y * w;
        for (int64_t x = 0; x < w; x++) cell[x] = in[x];
    }
    static constexpr int kDX[6] = {1, 2, -1, 0, 1, 0};
    static constexpr int kDY[6] = {0, 0, 1, 1, 1, 2};
    for (int64_t y = 0; y < h; y++) {
        for (int64_t x = 0; x < w; x++) {
            int64_t& cell = grid[static_cast<std::size_t>(y * w + x)];
            const int64_t old = cell;
            const int64_t now = old > 127 ? 255 : 0;
            cell = now;
            const int64_t e = (old - now) >> 3;  // floor division by 8
            if (e == 0) continue;
            for (int i = 0; i < 6; i++) {
                const int64_t nx = x + kDX[i];
                const int64_t ny = y + kDY[i];
                if (nx < 0 || nx >= w || ny >= h) continue;
                grid[static_cast<std::size_t>(ny * w + nx)] += e;
            }
        }
    }
    pil::Image out = pil::New("L", w, h, 0);
    for (int64_t y = 0; y < h; y++) {
        const int64_t* cell = grid.data() + y * w;
        uint8_t* o = out.row(y);
        for (int64_t x = 0; x < w; x++) o[x] = cell[x] > 127 ? 255 : 0;
    }
    return out.ConvertDither("1", 0);
}

}  // namespace

pil::Image To1Bit(const pil::Image& im, std::string_view method, int64_t threshold) {
    const pil::Image g = im.ConvertDither("L", 3);
    if (method == "floyd") return g.ConvertDither("1", 3);
    if (method == "none" || method == "threshold") return cutOff(g, threshold);
    if (method == "ordered") return ordered(g);
    if (method == "atkinson") return atkinson(g);
    throw pil::Error(text::Format("unknown dither mode %q", method));
}

}  // namespace render
