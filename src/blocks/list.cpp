// The list painter: a marker at the margin (bullet, ring, number, question number, icon, tick
// box or none) and each item's text as a paragraph beside it, with an optional tick box at the
// right end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "blocks/ctx.h"
#include "blocks/lists.h"
#include "blocks/paint.h"
#include "text/format.h"

namespace blocks {

namespace {

// The text of a number marker.
std::string numberMark(std::string_view marker, int64_t n) {
    return marker == "q" ? text::Format("Q%d", n) : text::Format("%d.", n);
}

}  // namespace

void List::Paint(Ctx& ctx, render::Canvas& c) {
    if (Items.empty()) return;
    const double size = ctx.Size(Size, kSize);
    const int64_t first = Start == 0 ? kStart : Start;
    const std::string marker = Marker.empty() ? std::string(kMarker) : Marker;
    const bool numbers = marker == "number" || marker == "q";
    const std::string heavy = ctx.Font("black");
    const double L = static_cast<double>(c.Left()), R = static_cast<double>(c.Right());

    double textX = L + ctx.D(36);
    if (marker == "q") textX = L + ctx.D(48);
    if (marker == "none") textX = L;
    if (numbers) {
        // Long numbers ("100.", "Q100") would run into the texts: every text then starts just
        // clear of the widest, so that the items still line up.
        double widest = 0;
        for (size_t i = 0; i < Items.size(); ++i) {
            const std::string mark = numberMark(marker, first + static_cast<int64_t>(i));
            widest = std::max(widest, c.Measure(mark, heavy, ctx.D(22), 0));
        }
        if (textX - L - widest < ctx.D(3)) textX = L + widest + ctx.D(3);
    }

    for (size_t i = 0; i < Items.size(); ++i) {
        const Item& item = Items[i];
        const double top = c.Y;
        c.Ensure(ctx.D(36));  // the markers' room, before the paragraph makes its own
        c.D.Field = "marker";
        if (marker == "ring") {
            const double r = ctx.D(7), cy = top + ctx.D(16.5);
            const int lw = static_cast<int>(std::max(2.0, std::trunc(ctx.D(2))));
            c.D.Ellipse({L + ctx.D(4), cy - r, L + ctx.D(4) + 2 * r, cy + r}, -1, 0, lw);
        } else if (marker == "number") {
            c.DrawText(L, top + ctx.D(25), numberMark(marker, first + static_cast<int64_t>(i)), heavy, ctx.D(22), 0, 0);
        } else if (marker == "q") {
            c.DrawText(L, top + ctx.D(26), numberMark(marker, first + static_cast<int64_t>(i)), heavy, ctx.D(22), 0, 0);
        } else if (marker == "icon") {
            if (iconCheck(ctx, item.Icon)) {
                c.Icon(item.Icon, static_cast<int64_t>(std::trunc(ctx.D(24))), L, top + ctx.D(3), 0);
            }
        } else if (marker == "check") {
            c.Checkbox(L + ctx.D(2), top + ctx.D(5), ctx.D(22), item.Done, 2, false);
        } else if (marker != "none") {
            c.D.Rectangle({L + ctx.D(6), top + ctx.D(12), L + ctx.D(15), top + ctx.D(21)}, 0, -1, 1);
        }

        double width = R - textX;
        if (Trailing == "box") {
            width -= ctx.D(36);
            c.Checkbox(R - ctx.D(24), top + ctx.D(5), ctx.D(22), false, 2, false);
        }
        render::Para p = ctx.Para(size, "body");
        p.LineHeight = 1.33;
        p.X = textX;
        p.W = width;
        c.D.Field = text::Format("items[%d].text", i);
        c.Paragraph(ctx.T(*this, item.Text), p);
        c.Space(ctx.D(5));
    }
}

}  // namespace blocks
