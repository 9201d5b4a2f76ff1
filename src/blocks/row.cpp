// The row painter: block lists side by side, each stacked at its column's width as the page
// stacks blocks, aligned at the top, middle or bottom, with an optional rule in each gap.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/layout.h"
#include "blocks/probe.h"
#include "sys/number.h"

namespace blocks {

namespace {

int64_t whole(double v) { return sys::Saturate<int64_t>(std::trunc(v)); }

}  // namespace

void Row::Paint(Ctx& ctx, render::Canvas& c) {
    const std::vector<Blocks>& cols = Cols.Cols;
    if (cols.empty()) return;
    const size_t n = cols.size();
    // A row never has touching columns: a gap of 0 is the default.
    const double g = ctx.D(Gap == 0 ? kGap : Gap);
    const double room = static_cast<double>(c.Inner()) - static_cast<double>(n - 1) * g;
    std::vector<double> weight(n, 1);
    double total = 0;
    for (size_t j = 0; j < n; ++j) {
        if (j < Ratio.size() && Ratio[j] > 0) weight[j] = Ratio[j];
        total += weight[j];
    }
    // Each column floored on its own; the dots lost stay empty at the right end.
    std::vector<int64_t> w(n);
    for (size_t j = 0; j < n; ++j) {
        w[j] = sys::Saturate<int64_t>(std::floor(weight[j] * room / total));
        if (w[j] < 1) {
            ctx.Fail("use a smaller gap, fewer columns or a less uneven ratio",
                     "cols[%d] would be %d dots wide; the row has %d dots for %d columns", j, w[j],
                     static_cast<int64_t>(std::floor(room)), n);
        }
    }

    // No block inside a row reaches into the margin.
    std::vector<stacked> imgs;
    imgs.reserve(n);
    int64_t H = 0;
    for (size_t j = 0; j < n; ++j) {
        imgs.push_back(ctx.stackImage(cols[j], w[j], 0));
        H = std::max(H, imgs.back().Img.H);
    }
    c.Ensure(static_cast<double>(H));

    const double Y = c.Y, u = ctx.P(1);
    double x = static_cast<double>(c.Left());
    for (size_t j = 0; j < n; ++j) {
        const stacked& s = imgs[j];
        double off = 0;
        if (VAlign == "bottom") off = static_cast<double>(H - s.Img.H);
        else if (VAlign == "middle") off = static_cast<double>(H - s.Img.H) / 2;
        const int64_t top = whole(Y + off), xi = whole(x);
        c.PutIn(s.Img, xi - s.left, top, xi, xi + w[j]);
        if (ctx.probe != nullptr) ctx.probe->put(c, s.Img, xi - s.left, top, xi, xi + w[j]);
        x += static_cast<double>(w[j]);
        if (j + 1 == n) break;
        if (Rule) {
            const double mid = std::floor(x + g / 2);
            c.D.Rectangle({mid - u, Y, mid + u - 1, Y + static_cast<double>(H)}, 0, -1, 1);
        }
        x += g;
    }
    c.Y += static_cast<double>(H);
}

}  // namespace blocks
