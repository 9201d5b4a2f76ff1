// The progress painter (a label and a value over a capsule filled to a share of its length, or
// a row of segments) and the lines painter (ruled lines to write on). In the hand-drawn style
// the bar is drawn by the steadied pen and filled with hatching.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "blocks/ctx.h"
#include "blocks/data.h"
#include "blocks/paint.h"
#include "rough/pen.h"
#include "text/format.h"

namespace blocks {

namespace {

// The pen's wobble in the bar, in dots: a steadier hand keeps the fill inside the outline.
constexpr double kBarAmp = 0.6;

// Lowers the pen's amplitude while it lives; the former one comes back when it goes, also
// when a failure unwinds.
class steadied {
public:
    steadied(rough::Pen& pen, double most) : pen_(pen), was_(pen.Amp) { pen.Amp = std::min(pen.Amp, most); }
    ~steadied() { pen_.Amp = was_; }
    steadied(const steadied&) = delete;
    steadied& operator=(const steadied&) = delete;

private:
    rough::Pen& pen_;
    double was_;
};

// The lowest row between the rows top and bottom (bottom excluded) with ink between the
// columns left and right (right excluded), on the canvas as it will look once its recorded
// texts are drawn; -1 without ink.
int64_t lowestInk(const render::Canvas& c, double top, double bottom, int64_t left, int64_t right) {
    pil::Image scratch;
    const pil::Image& im = c.D.Up != nullptr ? c.D.Up->Draft(c.Img, scratch) : c.Img;
    const int64_t x0 = std::max<int64_t>(0, left), x1 = std::min<int64_t>(im.W, right);
    const int64_t from = std::min<int64_t>(im.H, static_cast<int64_t>(std::trunc(bottom))) - 1;
    const int64_t to = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(top)));
    if (x0 >= x1) return -1;
    for (int64_t r = from; r >= to; r--) {
        const uint8_t* row = im.row(r);
        if (std::any_of(row + x0, row + x1, [](uint8_t v) { return v < 128; })) return r;
    }
    return -1;
}

// Segments narrower than a dot would turn inside out.
void segmentsFit(Ctx& ctx, double s, int64_t n, int64_t inner) {
    if (s < 1) ctx.Fail("use fewer segments", "%d segments don't fit in %d dots: each would be under a dot wide", n, inner);
}

// The bar or segments in the hand-drawn style, from left to right at top; returns its height.
double handBar(Ctx& ctx, render::Canvas& c, rough::Pen& pen, const Progress& b, double left, double right, double top,
               double f) {
    const double h = std::round(ctx.D(26));
    const int ow = static_cast<int>(std::max(3.0, ctx.D(3)));
    const double p = ow + std::max(2.0, ctx.D(3));
    const int hw = static_cast<int>(std::max(2.0, ctx.D(3)));
    const double spacing = ctx.D(11);
    const steadied steady(pen, kBarAmp);
    if (b.Style == "segments") {
        const int64_t n = std::max<int64_t>(1, b.Segments == 0 ? Progress::kSegments : b.Segments);
        const double gap = ctx.D(6);
        const double s = ((right - left) - static_cast<double>(n - 1) * gap) / static_cast<double>(n);
        segmentsFit(ctx, s, n, c.Inner());
        const double filled = std::round(static_cast<double>(n) * f);
        for (int64_t i = 0; i < n; i++) {
            const double x = left + static_cast<double>(i) * (s + gap);
            c.D.Rectangle({x, top, x + s - 1, top + h}, -1, 0, ow);
            if (static_cast<double>(i) < filled) hatchFill(c, hw, 0, spacing, {x + p, top + p, x + s - 1 - p, top + h - p});
        }
        return h;
    }
    c.D.RoundedRectangle({left, top, right, top + h}, h / 2, -1, 0, ow);
    if (f > 0) {
        const double ih = h - 2 * p;
        // Even a sliver shows a whole round end.
        const double fill = std::max(ih, (right - left - 2 * p) * f);
        hatchFill(c, hw, ih / 2, spacing, {left + p, top + p, left + p + fill, top + h - p});
    }
    return h;
}

}  // namespace

void Progress::Paint(Ctx& ctx, render::Canvas& c) {
    const double full = Max.value_or(0) > 0 ? *Max : kMax;
    const double f = std::max(0.0, std::min(1.0, Value / full));
    // The bar can only show 0 to its max: a value past either end, or a max it can't count to,
    // prints otherwise than written, and is said.
    if (Max && *Max <= 0) ctx.Warn("max %s isn't above 0, so the bar counts to %s", fmtNum(*Max), fmtNum(kMax));
    if (Value > full)
        ctx.Warn("value %s is over the max of %s, so the bar is drawn full (100%%)", fmtNum(Value), fmtNum(full));
    if (Value < 0) ctx.Warn("value %s is below 0, so the bar is drawn empty (0%%)", fmtNum(Value));
    std::string value = ctx.T(*this, Text);
    if (value.empty()) value = text::Format("%d%%", static_cast<int64_t>(std::round(100 * f)));

    const double size = ctx.D(21);
    const double M = static_cast<double>(c.M), right = static_cast<double>(c.Right());
    c.Space(ctx.D(4));
    c.Ensure(size + ctx.D(40));
    const double rowTop = c.Y;
    if (const std::string label = ctx.T(*this, Label); !label.empty()) {
        c.D.Field = "label";
        c.DrawText(M, rowTop + size, label, ctx.Font("semibold"), size, 0, 0);
    }
    c.D.Field = Text.empty() ? "value" : "text";
    const std::string bold = ctx.Font("bold");
    c.DrawText(right - c.Measure(value, bold, size, 0), rowTop + size, value, bold, size, 0, 0);

    // The bar keeps clear of the descenders above it, wherever a mirrored block's texts land.
    double top = rowTop + size + ctx.D(10);
    if (const int64_t ink = lowestInk(c, rowTop, top, c.M, c.Right()); ink >= 0)
        top = std::max(top, static_cast<double>(ink) + 4 * ctx.P(1) + 1);

    double h = 0;
    if (rough::Pen* pen = penOf(c); pen != nullptr) {
        h = handBar(ctx, c, *pen, *this, M, right, top, f);
    } else {
        h = ctx.D(22);
        const int w = static_cast<int>(std::max(2.0, std::trunc(ctx.D(2))));
        if (Style == "segments") {
            const int64_t n = std::max<int64_t>(1, Segments == 0 ? kSegments : Segments);
            const double gap = ctx.D(5);
            const double s = ((right - M) - static_cast<double>(n - 1) * gap) / static_cast<double>(n);
            segmentsFit(ctx, s, n, c.Inner());
            const double filled = std::round(static_cast<double>(n) * f);
            for (int64_t i = 0; i < n; i++) {
                const double x = M + static_cast<double>(i) * (s + gap);
                c.D.Rectangle({x, top, x + s - 1, top + h}, static_cast<double>(i) < filled ? 0 : -1, 0, w);
            }
        } else {
            c.D.RoundedRectangle({M, top, right, top + h}, h / 2, -1, 0, w);
            const double fill = f * (right - M);
            if (fill >= h) c.D.RoundedRectangle({M, top, M + fill, top + h}, h / 2, 0, -1, 1);
            // Even a sliver shows a whole round end.
            else if (fill > 0) c.D.Ellipse({M, top, M + h, top + h}, 0, -1, 1);
        }
    }
    c.Y = top + h + ctx.D(12);
}

void Lines::Paint(Ctx& ctx, render::Canvas& c) {
    const int64_t n = Count == 0 ? kCount : Count;
    if (n > kMost) ctx.Fail(text::Format("use %d or fewer", kMost), "count %d is a lot of paper", n);
    const double g = Gap > 0 ? ctx.D(Gap) : ctx.D(kGap);
    const std::string_view style = Style.empty() ? kStyle : std::string_view(Style);
    for (int64_t i = 0; i < n; i++) {
        c.Space(g);
        c.Rule(2 * ctx.P(1), 0, style);
    }
    c.Space(ctx.D(8));
}

}  // namespace blocks
