// The metric painter: big numbers side by side in a grid of equal boxes, each with a small
// label in capitals above it, a change with a triangle pointing up or down and a note. The
// values of a row share one size, the largest at which every one of them fits its box.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/data.h"
#include "blocks/paint.h"
#include "render/chain.h"
#include "text/format.h"

namespace blocks {

namespace {

// Where a change points.
enum class Trend { None, Up, Down };

Trend trendOf(std::string_view delta) {
    if (delta.starts_with("+") || delta.starts_with("▲")) return Trend::Up;
    if (delta.starts_with("-") || delta.starts_with("−") || delta.starts_with("▼")) return Trend::Down;
    return Trend::None;
}

// The change with its own signs taken off and the one that matches its triangle put in
// front: "+" up, "−" (the minus sign) down.
std::string signed_(std::string_view delta, Trend t) {
    auto drop = [&](std::string_view lead) {
        if (!delta.starts_with(lead)) return false;
        delta.remove_prefix(lead.size());
        return true;
    };
    drop("▲");
    drop("▼");
    while (drop("+") || drop("-") || drop("−")) {
    }
    return (t == Trend::Up ? "+" : "−") + std::string(delta);
}

}  // namespace

void Metrics::Paint(Ctx& ctx, render::Canvas& c) {
    const auto n = static_cast<int64_t>(Items.size());
    const int64_t u = std::max<int64_t>(1, ctx.St->Screen);
    int64_t cols = Cols;
    if (cols <= 0) cols = std::min<int64_t>(n, ctx.St->Paper / u < 500 ? 2 : 3);
    cols = std::max<int64_t>(1, cols);

    const double gap = ctx.D(12);
    const bool boxed = Boxed.value_or(kBoxed);
    const double pad = boxed ? ctx.D(14) : 0;
    const double colW = (static_cast<double>(c.Inner()) - static_cast<double>(cols - 1) * gap) / static_cast<double>(cols);
    const double room = colW - 2 * pad;
    // Narrower boxes would turn inside out.
    if (room < 1) {
        ctx.Fail("use fewer cols, or give the block more room",
                 "%d boxes side by side don't fit in %d dots: each would hold under a dot", cols, c.Inner());
    }
    const double sizeMax = ctx.Size(Size, kSize);
    const double least = ctx.D(18);
    const std::string display = ctx.Font("display"), kicker = ctx.Font("kicker"), mono = ctx.Font("mono.bold");
    const double labelSize = ctx.St->T("section.size");
    const double dsize = ctx.D(19);
    c.Space(ctx.D(4));

    for (int64_t first = 0; first < n; first += cols) {
        const int64_t last = std::min(n, first + cols);
        const double rowTop = c.Y;
        double rowBottom = rowTop;

        std::vector<std::string> values;
        double rowSize = sizeMax;
        for (int64_t i = first; i < last; i++) {
            values.push_back(ctx.T(*this, Items[static_cast<size_t>(i)].Value));
            // Each size tried costs the value's length from the render's budget of laid-out
            // text, as the fit blocks' sizes do: long values in many blocks would otherwise keep
            // a render busy for minutes. Once it is spent the value stays at the size reached
            // and runs past its box, as a value too wide at the floor does.
            const auto cost = static_cast<int64_t>(values.back().size()) + 1;
            int64_t* work = ctx.fitWork.get();
            double s = sizeMax;
            while (s > least && (work == nullptr || *work >= cost)) {
                if (work != nullptr) *work -= cost;
                if (c.Measure(values.back(), display, s, 0) <= room) break;
                s -= 1;
            }
            rowSize = std::min(rowSize, s);
        }
        const double A = static_cast<double>(render::Font(display, rowSize)->GetMetrics());

        for (int64_t i = first; i < last; i++) {
            const Metric& m = Items[static_cast<size_t>(i)];
            const double x0 = static_cast<double>(c.M) + static_cast<double>(i - first) * (colW + gap);
            const double cx = x0 + pad;
            c.Y = rowTop + pad;
            c.Ensure(labelSize + ctx.D(10) + A + ctx.D(4) + dsize + ctx.D(8) + pad);

            c.D.Field = text::Format("items[%d].label", i);
            c.DrawText(cx, c.Y + labelSize, ctx.Caps(ctx.T(*this, m.Label)), kicker, labelSize, 0, 1.5);
            c.Y += labelSize + ctx.D(10);

            c.D.Field = text::Format("items[%d].value", i);
            c.DrawText(cx, c.Y + 0.92 * A, values[static_cast<size_t>(i - first)], display, rowSize, 0, 0);
            c.Y += A + ctx.D(4);

            if (std::string delta = ctx.T(*this, m.Delta); !delta.empty()) {
                c.D.Field = text::Format("items[%d].delta", i);
                double x = cx;
                if (const Trend t = trendOf(delta); t != Trend::None) {
                    const double s = ctx.D(12), cy = c.Y + 0.55 * dsize;
                    const std::vector<pil::Point> up = {{cx, cy + s / 2}, {cx + s, cy + s / 2}, {cx + s / 2, cy - s / 2}};
                    const std::vector<pil::Point> down = {{cx, cy - s / 2}, {cx + s, cy - s / 2}, {cx + s / 2, cy + s / 2}};
                    c.D.Polygon(t == Trend::Up ? up : down, 0, -1, 1);
                    delta = signed_(delta, t);
                    x = cx + s + ctx.D(6);
                }
                c.DrawText(x, c.Y + dsize, delta, mono, dsize, 0, 0);
                c.Y += dsize + ctx.D(8);
            }

            if (const std::string note = ctx.T(*this, m.Note); !note.empty()) {
                c.D.Field = text::Format("items[%d].note", i);
                render::Para p = ctx.Para(ctx.D(17), "italic");
                p.X = cx;
                p.W = room;
                p.LineHeight = 1.25;
                c.Paragraph(note, p);
            }
            rowBottom = std::max(rowBottom, c.Y + pad - ctx.D(4));
        }

        c.Y = rowBottom;
        c.Ensure(gap);
        if (boxed) {
            const int w = static_cast<int>(std::max(2.0, std::trunc(ctx.D(2))));
            for (int64_t i = first; i < last; i++) {
                const double x0 = static_cast<double>(c.M) + static_cast<double>(i - first) * (colW + gap);
                c.D.RoundedRectangle({x0, rowTop, x0 + colW, rowBottom}, ctx.D(10), -1, 0, w);
            }
        }
        c.Y = rowBottom + gap;
    }
}

}  // namespace blocks
