// The cut painter: a dashed cut-here line across the paper with scissors at its start and an
// optional small label in a gap of the line. It marks the place only; the cutter is not told.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "blocks/ctx.h"
#include "blocks/layout.h"
#include "blocks/paint.h"

namespace blocks {

// All the margin there is: the line runs from paper edge to paper edge.
double Cut::wantBleed(Ctx&) { return bleeder::kAll; }

void Cut::Paint(Ctx& ctx, render::Canvas& c) {
    c.Space(ctx.D(12));
    const double Y = c.Y, s = ctx.D(24), mid = Y + s / 2, W = static_cast<double>(c.W);
    c.Ensure(s + ctx.D(12));
    if (iconCheck(ctx, "scissors")) c.Icon("scissors", static_cast<int64_t>(s), ctx.D(4), Y, 0);

    const std::string label = ctx.Caps(ctx.Text(Label));
    double lx = 0, lw = 0;
    if (!label.empty()) {
        const std::string face = ctx.Font("bold");
        const double size = ctx.D(14);
        lw = c.Measure(label, face, size, 1.5);
        if (lw > W) {
            ctx.Warn("the label is %d dots wide but only %d fit; its ends are cut off",
                     static_cast<int64_t>(std::ceil(lw)), c.W);
        }
        // Centred on the paper, not on the dashed part.
        lx = std::floor((W - lw) / 2);
        c.D.Field = "label";
        c.DrawText(lx, mid + 0.36 * size, label, face, size, 0, 1.5);
    }

    const double end = W - ctx.D(4), dash = ctx.D(9), step = ctx.D(9) + ctx.D(6), clear = ctx.D(10);
    const double u = ctx.P(1);
    for (double x = ctx.D(4) + s + ctx.D(8); x < end; x += step) {
        const double e = std::min(x + dash, end);
        // Dashes near the label are left out whole, never shortened.
        if (!label.empty() && e > lx - clear && x < lx + lw + clear) continue;
        c.D.Rectangle({x, mid - u, e, mid + u - 1}, 0, -1, 1);
    }
    c.Y = Y + s + ctx.D(12);
}

}  // namespace blocks
