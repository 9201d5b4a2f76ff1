// The chips block and the chip rows it shares with line items: rounded labels laid out in rows
// that wrap, outlined or filled, a filled one in the look the tuning picks (by default an
// outline in the black face with a dot, so no small white text fills in on thermal paper).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/commerce.h"
#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/tune.h"
#include "render/chain.h"
#include "style/style.h"
#include "text/format.h"

namespace blocks {

namespace {

// White capitals of a filled chip in the "bold" look reach at least this cap height (dots of
// paper; a screen page multiplies it as it does the knockout floor).
constexpr double kBoldChipCap = 14;

struct chipLook {
    render::PillOpts pill;
    bool dot = false;  // a black dot before the text marks the chip as filled
};

chipLook lookOf(const Ctx& ctx, const render::PillOpts& base, bool filled) {
    chipLook l{base, false};
    if (!filled) return l;
    const std::string& tuned = ctx.tune.chip;
    if (tuned == "solid") {
        l.pill.Filled = true;
        return l;
    }
    l.pill.Face = ctx.Font("black");
    if (tuned == "bold") {
        l.pill.Filled = true;
        l.pill.PadX = ctx.D(14);
        l.pill.PadY = ctx.D(6);
        l.pill.Tracking = 1.2;
    } else if (tuned == "heavy") {
        l.pill.Width = std::max<int64_t>(3, static_cast<int64_t>(std::trunc(ctx.D(4))));
    } else {
        l.dot = true;
    }
    return l;
}

// A chip placed in a row.
struct placed {
    std::string text;
    std::string icon;
    double w = 0;
    double size = 0;  // below the call's size only for a chip brought in to fit the row
    bool inv = false;
    size_t i = 0;
};

struct chipRow {
    std::vector<placed> chips;
    double w = 0;
};

// Room a chip's icon or dot takes before its text.
double lead(const Ctx& ctx, const chipLook& look, bool icon, double size) {
    double e = 0;
    if (icon) e += size + ctx.D(6);
    if (look.dot) e += std::round(size / 2) + ctx.D(6);
    return e;
}

// A pill with an icon or a dot before its text, its capitals centred; top-left at (x, c.Y).
// Returns its height.
double drawMarked(Ctx& ctx, render::Canvas& c, double x, const placed& p, const render::PillOpts& o, bool icon,
               bool dot) {
    const double size = p.size;
    const int ink = o.Filled ? 255 : 0;
    const render::FaceSize typed = c.Typed(o.Face, size, ink);
    const auto box = render::Font(typed.Face, typed.Size)->GetBBox("H", "L", 0, "ls");
    const double cap = box[3] - box[1];
    const double h = std::trunc(2 * o.PadY) + std::round(std::max(size, typed.Size));
    c.Ensure(h);
    const double y = c.Y;
    const double radius = static_cast<double>(static_cast<int64_t>(h) / 2);
    if (o.Filled) c.D.RoundedRectangle({x, y, x + p.w, y + h}, radius, 0, -1, 1);
    else c.D.RoundedRectangle({x, y, x + p.w, y + h}, radius, -1, 0, static_cast<int>(o.Width));
    double tx = x + o.PadX;
    if (icon) {
        c.Icon(p.icon, static_cast<int64_t>(std::trunc(size)), tx, y + (h - size) / 2, ink);
        tx += size + ctx.D(6);
    }
    if (dot) {
        const double d = std::round(size / 2);
        const double top = y + (h - d) / 2;
        c.D.Ellipse({tx, top, tx + d, top + d}, 0, -1, 1);
        tx += d + ctx.D(6);
    }
    c.DrawText(tx, y + (h + cap) / 2, p.text, o.Face, size, ink, o.Tracking);
    return h;
}

}  // namespace

render::PillOpts chipPill(const Ctx& ctx, double size) {
    render::PillOpts o = render::PillDefaults();
    o.Size = size;
    o.Face = ctx.Font("bold");
    o.Filled = false;
    o.PadX = ctx.D(12);
    o.PadY = ctx.D(5);
    o.Tracking = 0.6;
    o.Upper = false;
    o.Width = std::max<int64_t>(2, static_cast<int64_t>(std::trunc(ctx.D(2))));
    return o;
}

double paintChips(Ctx& ctx, render::Canvas& c, const std::vector<Chip>& items, std::string_view style,
                  std::string_view align, double size, const Common& common,
                  const std::function<std::string(size_t)>& field, std::optional<double> right) {
    if (items.empty()) return 0;
    const double gap = ctx.D(8);
    const double left = static_cast<double>(c.M);
    const double end = right.value_or(static_cast<double>(c.Right()));
    const double avail = end - left;
    auto filledAt = [&](size_t i) {
        const bool byStyle = style == "inverted" || (style == "first" && i == 0);
        return items[i].Inverted.value_or(byStyle);
    };

    // White capitals of the bold look are lifted to the knockout floor, and every chip of the
    // call with them so that the row keeps one size.
    if (ctx.tune.chip == "bold") {
        bool any = false;
        for (size_t i = 0; i < items.size() && !any; i++) any = filledAt(i);
        if (any) size = std::max(size, sizeForCap(ctx.Font("black"), std::max(ctx.tune.knockout, kBoldChipCap * ctx.P(1))));
    }
    const render::PillOpts base = chipPill(ctx, size);

    std::vector<chipRow> rows;
    chipRow row;
    for (size_t i = 0; i < items.size(); i++) {
        placed p{ctx.T(common, items[i].Text), items[i].Icon, 0, size, filledAt(i), i};
        chipLook look = lookOf(ctx, base, p.inv);
        const double before = lead(ctx, look, !p.icon.empty(), size);
        p.w = c.Measure(p.text, look.pill.Face, size, look.pill.Tracking) + 2 * look.pill.PadX + before;
        if (p.w > avail) {
            // A chip wider than the whole row is set smaller, then cut, rather than run off
            // the paper; never smaller than the section titles print, where small capitals
            // would break apart on thermal paper.
            const std::string whole = p.text;
            p.text = fitPill(c, p.text, avail - before, look.pill, ctx.St->T("section.size"));
            p.size = look.pill.Size;
            p.w = c.Measure(p.text, look.pill.Face, p.size, look.pill.Tracking) + 2 * look.pill.PadX +
                  lead(ctx, look, !p.icon.empty(), p.size);
            if (p.text != whole) {
                ctx.Warn("the chip %q is too long for the line; it is cut to %q", excerpt(whole), excerpt(p.text));
            }
        }
        if (!row.chips.empty() && row.w + gap + p.w > avail) {
            rows.push_back(std::move(row));
            row = chipRow{};
        }
        if (!row.chips.empty()) row.w += gap;
        row.w += p.w;
        row.chips.push_back(std::move(p));
    }
    rows.push_back(std::move(row));

    const double y0 = c.Y;
    for (size_t r = 0; r < rows.size(); r++) {
        const chipRow& cr = rows[r];
        double x = 0;
        if (align == "left") x = left;
        else if (align == "right") x = end - cr.w;
        else x = std::floor((left + end - cr.w) / 2);
        // A filled chip of the bold look is taller than an outlined one: the row takes its
        // tallest pill.
        double tallest = 0;
        for (const placed& p : cr.chips) {
            chipLook look = lookOf(ctx, base, p.inv);
            look.pill.Size = p.size;
            c.D.Field = field(p.i);
            const bool icon = iconCheck(ctx, p.icon);
            double h = 0;
            if (!icon && !look.dot) h = static_cast<double>(c.Pill(x, c.Y, p.text, look.pill).second);
            else h = drawMarked(ctx, c, x, p, look.pill, icon, look.dot);
            tallest = std::max(tallest, h);
            x += p.w + gap;
        }
        c.Y += tallest;
        if (r + 1 < rows.size()) c.Y += gap;
    }
    return c.Y - y0;
}

void Chips::Paint(Ctx& ctx, render::Canvas& c) {
    const double size = ctx.Size(Size, kSize);
    const std::string align = ctx.align(*this, "left");
    paintChips(ctx, c, Items, Style.empty() ? kStyle : std::string_view(Style), align, size, *this,
               [](size_t i) { return text::Format("items[%d].text", static_cast<int64_t>(i)); });
    c.Space(ctx.D(10));
}

}  // namespace blocks
