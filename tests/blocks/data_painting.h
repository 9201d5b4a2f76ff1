#pragma once
// Pixel runs for the data painters' tests: where a row or a column of a picture is dark.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "painting.h"
#include "pil/image.h"
#include "rough/pen.h"

namespace blocks {

using Runs = std::vector<std::pair<int64_t, int64_t>>;

// The dark runs along row y between columns x0 and x1 (excluded): first and last of each.
inline Runs runsAcross(const pil::Image& im, int64_t y, int64_t x0 = 0, int64_t x1 = -1) {
    if (x1 < 0) x1 = im.W;
    Runs out;
    bool in = false;
    for (int64_t x = x0; x < x1; x++) {
        const bool d = isDark(im, x, y);
        if (d && !in) out.push_back({x, x});
        if (d) out.back().second = x;
        in = d;
    }
    return out;
}

// The dark runs down column x between rows y0 and y1 (excluded).
inline Runs runsDown(const pil::Image& im, int64_t x, int64_t y0 = 0, int64_t y1 = -1) {
    if (y1 < 0) y1 = im.H;
    Runs out;
    bool in = false;
    for (int64_t y = y0; y < y1; y++) {
        const bool d = isDark(im, x, y);
        if (d && !in) out.push_back({y, y});
        if (d) out.back().second = y;
        in = d;
    }
    return out;
}

// The dark pixels of the region (ends excluded).
inline int64_t darkIn(const pil::Image& im, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    int64_t n = 0;
    for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) n += isDark(im, x, y) ? 1 : 0;
    return n;
}

// The hand-drawn pen's settings after a block is painted with it (as paint() does), whether
// the painter finished or failed, and its failure.
struct PenAfter {
    bool hatch = false;
    double amp = 0, ampBefore = 0;
    std::string failure;
};
inline PenAfter penAfter(const std::string& yaml, Options opts, bool hatchBefore = false) {
    Document doc = Parse("version: 1\n" + yaml);
    Ctx ctx = NewCtx(doc, opts);
    Block& b = doc.Blocks[0];
    ctx.cur = &b.common();
    blockCanvas bc = ctx.canvasRoom(ctx.St->Inner(), 16);
    bc.C.M = 16;
    bc.C.Y = kPen;
    bc.C.Ensure(kPen);
    PenAfter out;
    if (bc.pen == nullptr) {
        ADD_FAILURE() << "the style has no hand-drawn pen";
        return out;
    }
    bc.pen->Hatch = hatchBefore;
    out.ampBefore = bc.pen->Amp;
    try {
        b.Paint(ctx, bc.C);
    } catch (const std::exception& e) {
        out.failure = e.what();
    }
    out.hatch = bc.pen->Hatch;
    out.amp = bc.pen->Amp;
    return out;
}

}  // namespace blocks
