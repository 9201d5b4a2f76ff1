#include "render/onebit.h"

#include <algorithm>
#include <cstring>
#include <optional>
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

// The result images are made in mode "1" directly (bytes 0 and 255), which is what converting
// an "L" image of only 0 and 255 without dithering gives, without the extra pass.

void cut(const uint8_t* in, uint8_t* out, std::size_t n, int64_t threshold) {
    // Thresholds outside the byte range make one colour; inside it a plain comparison, sixteen
    // bytes a step (a whole page is millions of bytes): a lane of a vector comparison is all
    // ones or all zeros, which are the two colours. in may be out.
    if (threshold <= 0 || threshold > 255) {
        std::memset(out, threshold <= 0 ? 255 : 0, n);
        return;
    }
    const auto t = static_cast<uint8_t>(threshold);
    using Bytes = uint8_t __attribute__((vector_size(16)));
    const Bytes cutAt = Bytes{} + t;
    std::size_t i = 0;
    for (; i + sizeof(Bytes) <= n; i += sizeof(Bytes)) {
        Bytes v;
        std::memcpy(&v, in + i, sizeof v);
        const Bytes white = reinterpret_cast<Bytes>(v >= cutAt);
        std::memcpy(out + i, &white, sizeof white);
    }
    for (; i < n; i++) out[i] = in[i] >= t ? 255 : 0;
}

pil::Image cutOff(const pil::Image& g, int64_t threshold) {
    pil::Image out = pil::New("1", g.W, g.H, 0);
    cut(g.data(), out.data(), g.size(), threshold);
    return out;
}

pil::Image ordered(const pil::Image& g) {
    // v > (B + 0.5) * 16 is v >= 16 * B + 9 in whole numbers.
    uint8_t table[4][4][256];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            for (int v = 0; v < 256; v++) table[r][c][v] = v >= 16 * kBayer[r][c] + 9 ? 255 : 0;
    pil::Image out = pil::New("1", g.W, g.H, 0);
    for (int64_t y = 0; y < g.H; y++) {
        const uint8_t* in = g.row(y);
        uint8_t* o = out.row(y);
        const auto& rowTable = table[y & 3];
        for (int64_t x = 0; x < g.W; x++) o[x] = rowTable[x & 3][in[x]];
    }
    return out;
}

// Errors reach at most two rows down, so three rows of the working grid are kept, each with
// two cells of margin on both sides that take the shares falling off the picture.
pil::Image atkinson(const pil::Image& g) {
    const int64_t w = g.W;
    const int64_t h = g.H;
    pil::Image out = pil::New("1", w, h, 0);
    if (w == 0 || h == 0) return out;
    const int64_t stride = w + 4;
    std::vector<int64_t> ring(static_cast<std::size_t>(3 * stride), 0);
    const auto rowOf = [&](int64_t y) { return ring.data() + (y % 3) * stride + 2; };
    const auto load = [&](int64_t y) {
        int64_t* r = rowOf(y);
        std::fill(r - 2, r + w + 2, 0);
        if (y >= h) return;
        const uint8_t* in = g.row(y);
        for (int64_t x = 0; x < w; x++) r[x] = in[x];
    };
    load(0);
    load(1);
    for (int64_t y = 0; y < h; y++) {
        int64_t* r0 = rowOf(y);
        int64_t* r1 = rowOf(y + 1);
        uint8_t* o = out.row(y);
        // Row y + 2 starts from its grey values; errors of row y arrive only now.
        load(y + 2);
        int64_t* r2 = rowOf(y + 2);
        const bool below1 = y + 1 < h, below2 = y + 2 < h;
        for (int64_t x = 0; x < w; x++) {
            const int64_t old = r0[x];
            const int64_t now = old > 127 ? 255 : 0;
            o[x] = static_cast<uint8_t>(now);
            const int64_t e = (old - now) >> 3;  // floor division by 8
            if (e == 0) continue;
            r0[x + 1] += e;
            r0[x + 2] += e;
            if (below1) {
                r1[x - 1] += e;
                r1[x] += e;
                r1[x + 1] += e;
            }
            if (below2) r2[x] += e;
        }
    }
    return out;
}

}  // namespace

void CutRow(const uint8_t* in, uint8_t* out, std::size_t n, int64_t threshold) { cut(in, out, n, threshold); }

void CutAt(pil::Image& im, int64_t threshold) {
    if (im.PixelSize() != 1) throw pil::Error("image has wrong mode");
    cut(im.data(), im.data(), im.size(), threshold);
}

pil::Image To1Bit(const pil::Image& im, std::string_view method, int64_t threshold) {
    // An "L" picture is read as it is: converting it would only copy it.
    std::optional<pil::Image> converted;
    if (im.Mode != "L") converted = im.ConvertDither("L", 3);
    const pil::Image& g = converted ? *converted : im;
    if (method == "floyd") return g.ConvertDither("1", 3);
    if (method == "none" || method == "threshold") return cutOff(g, threshold);
    if (method == "ordered") return ordered(g);
    if (method == "atkinson") return atkinson(g);
    throw pil::Error(text::Format("unknown dither mode %q", method));
}

}  // namespace render
