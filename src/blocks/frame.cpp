// The frame painter: a border around a stack of blocks (a thick rounded door, a dashed outline
// with a strip of tape, a double outline, a plain dashed one, a black box with the blocks
// printed white, or none), reaching its bleed into the margin.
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

}  // namespace

double Frame::wantBleed(Ctx& ctx) { return std::trunc(Bleed ? ctx.D(*Bleed) : ctx.St->T("frame.bleed")); }

// Canvas column 0 is the frame's outer edge: the road gives it a canvas of its width plus
// twice the granted bleed, with that bleed as the margin.
void Frame::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string style = Style.empty() ? std::string(kStyle) : Style;
    const double W = static_cast<double>(c.W);
    const double d = style == "door" ? ctx.St->T("frame.door") : 0;
    const double p = Pad == 0 ? ctx.St->T("frame.pad") : ctx.D(Pad);
    const int64_t inner = whole(W - 2 * (d + p));
    if (inner < 1) {
        ctx.Fail("use a smaller pad, or give the frame more room", "the frame is %d dots wide: too narrow for its "
                 "border and pad", c.W - 2 * c.M);
    }

    const double top = c.Y + ctx.D(18);
    c.Space(ctx.D(18));
    // The space above the blocks is fixed; pad is only the space beside them.
    if (style != "none") c.Space(ctx.D(22) + d);

    // Blocks inside may reach into the pad, as the frame reaches into the margin.
    const stacked s = ctx.stackImage(Blocks, inner, whole(p));
    const double h = static_cast<double>(s.Img.H);
    c.Ensure(h + ctx.D(40));
    const int64_t x = whole(d) - s.left, y = whole(c.Y);
    const int64_t left = whole(d + p), right = left + inner;
    if (style == "inverted") {
        c.D.RoundedRectangle({0, top, W, c.Y + ctx.D(22) + h}, ctx.St->T("radius"), 0, -1, 1);
        // Ink becomes coverage of white.
        c.PutColorIn(255, x, y, invert(s.Img), left, right);
    } else {
        c.PutIn(s.Img, x, y, left, right);
    }
    // The kept image, not its negative: its texts are the ones the probe follows.
    if (ctx.probe != nullptr) ctx.probe->put(c, s.Img, x, y, left, right);

    const double bottom = c.Y + h + ctx.D(22);
    c.Y = bottom;
    if (style == "door") {
        c.D.RoundedRectangle({0, top, W, bottom}, ctx.St->T("radius.frame"), -1, 0, static_cast<int>(whole(d)));
    } else if (style == "tape") {
        const double t = std::max(1.0, ctx.D(2));
        dashedBox(c, 0, top, W, bottom, std::trunc(ctx.D(14)), std::trunc(ctx.D(9)), t);
        const double mid = static_cast<double>(c.W / 2);
        c.PatternRect({mid - ctx.D(70), top - ctx.D(12), mid + ctx.D(70), top + ctx.D(14)}, 0.5);
    } else if (style == "double") {
        const double r = ctx.St->T("radius"), i = ctx.D(6);
        const int w = static_cast<int>(whole(std::max(1.0, ctx.D(2))));
        c.D.RoundedRectangle({0, top, W - 1, bottom}, r, -1, 0, w);
        c.D.RoundedRectangle({i, top + i, W - 1 - i, bottom - i}, std::max(2.0, r - i), -1, 0, w);
    } else if (style == "dashed") {
        dashedBox(c, 0, top, W - 1, bottom, std::trunc(ctx.D(10)), std::trunc(ctx.D(7)), std::max(1.0, ctx.D(2)));
    }
    c.Y = bottom + ctx.D(16);
}

}  // namespace blocks
