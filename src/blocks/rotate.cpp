// The rotate painter: a group of blocks stacked as on the page, cropped, turned half round or
// a quarter turn and placed as one image, under an optional upright hint between arrows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "blocks/ctx.h"
#include "blocks/layout.h"
#include "blocks/paint.h"
#include "blocks/probe.h"
#include "sys/number.h"

namespace blocks {

namespace {

int64_t whole(double v) { return sys::Saturate<int64_t>(std::trunc(v)); }

// Replaces img by its piece (x0, y0, x1, y1), the probe's texts following.
void cut(Ctx& ctx, pil::Image& img, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    pil::Image piece = img.Crop(x0, y0, x1, y1);
    if (ctx.probe != nullptr) ctx.probe->derived(img, piece, x0, y0, 0);
    img = std::move(piece);
}

}  // namespace

void Rotate::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string label = ctx.Caps(ctx.Text(Label));
    const int64_t angle = Angle == 0 ? kAngle : Angle;
    const int64_t w = c.Inner();
    if (!label.empty()) {
        c.D.Field = "label";
        render::LineOpts line = render::L(ctx.D(15));
        line.Face = ctx.Font("bold");
        line.Align = "center";
        line.Tracking = 2;  // tracked, so it never wraps
        const std::string text = "\u2193  " + label + "  \u2193";
        if (const double tw = c.Measure(text, line.Face, line.Size, line.Tracking); tw > static_cast<double>(w)) {
            ctx.Warn("the label is %d dots wide but only %d fit; its ends are cut off",
                     static_cast<int64_t>(std::ceil(tw)), w);
        }
        c.TextLine(text, line);
        c.Space(ctx.D(6));
    }

    const bool quarter = angle == 90 || angle == 270;
    const int64_t run = quarter && Length > 0 ? whole(ctx.D(Length)) : w;
    if (run < 1) ctx.Fail("use a length of at least a dot", "the turned blocks would run %d dots", run);
    stacked s = ctx.stackImage(Blocks, run, 0);
    pil::Image img = std::move(s.Img);
    // Ink spilling sideways out of the run is dropped.
    cut(ctx, img, s.left, 0, s.left + run, img.H);
    if (quarter && Length == 0) {
        if (const inkSpan ink = inkColumns(img); ink.found) {
            const int64_t pad = whole(ctx.D(4));
            cut(ctx, img, std::max<int64_t>(0, ink.first - pad), 0, std::min(img.W, ink.end + pad), img.H);
        }
    }

    if (angle == 180) {
        pil::Image turned = img.TransposeOp(3);
        if (ctx.probe != nullptr) ctx.probe->derived(img, turned, 0, 0, 180);
        img = std::move(turned);
    } else {
        // The turned image is as wide as the group is tall: only its first w rows fit across
        // the box (either turn puts them first in reading order). The rest is cut before the
        // turn, so a long group never costs a full-length turned copy.
        if (img.H > w) {
            ctx.Warn("the turned blocks are %d dots wide but only %d fit; they are cut off", img.H, w);
            cut(ctx, img, 0, 0, img.W, w);
        }
        pil::Image turned = img.Rotate(static_cast<double>(angle), true);
        if (ctx.probe != nullptr) ctx.probe->derived(img, turned, 0, 0, ((angle % 360) + 360) % 360);
        img = std::move(turned);
    }

    const double x = alignX(ctx.align(*this, "center"), static_cast<double>(c.Left()),
                            static_cast<double>(c.Right()), static_cast<double>(img.W));
    c.Ensure(static_cast<double>(img.H));
    const int64_t xi = whole(x), y = whole(c.Y);
    c.Put(img, xi, y, false);
    if (ctx.probe != nullptr) ctx.probe->put(c, img, xi, y, xi, xi + img.W);
    c.Y += static_cast<double>(img.H);
}

}  // namespace blocks
