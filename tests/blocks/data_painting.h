#pragma once
// For the data painters' tests: dark pixels counted in a region (the runs of a row or column are
// in painting.h), and the hand-drawn pen's settings after a painter ran.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "painting.h"
#include "pil/image.h"
#include "rough/pen.h"

namespace blocks {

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
