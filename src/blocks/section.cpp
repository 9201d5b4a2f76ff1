// The section title: a label in dark capitals with an optional icon and count, in one of the
// tuned looks (rule, tab, bar, outline, bold) or the black pill. Checklists paint their section
// titles through Section::Paint too.
#include <algorithm>
#include <cmath>

#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/text.h"
#include "blocks/tune.h"
#include "style/style.h"

namespace blocks {

namespace {

// A label kept within room at face and tracking: first the size comes down a dot at a time,
// to 0.7 of where it started and to least at most, then the label is cut with "…".
std::string fitLabel(const render::Canvas& c, std::string_view label, std::string_view face, double& size,
                     double tracking, double room, double least = 0) {
    const double floor = std::min(size, std::max(0.7 * size, least));
    while (c.Measure(label, face, size, tracking) > room && size > floor) size = std::max(floor, size - 1);
    return shortened(c, label, face, size, tracking, room);
}

// The cap height of the face at the size as the canvas really draws it: the hand style's text
// hook lifts small handwriting.
double drawnCapHeight(const render::Canvas& c, std::string_view face, double size) {
    const render::FaceSize fs = c.Typed(face, size, -1);
    return capHeight(fs.Face, fs.Size);
}

// A black rectangle, both corner rows and columns included.
void bar(render::Canvas& c, double x0, double y0, double x1, double y1) { c.D.Rectangle({x0, y0, x1, y1}, 0, -1, 1); }

}  // namespace

std::string fitPill(const render::Canvas& c, std::string_view label, double avail, render::PillOpts& look,
                    double least) {
    return fitLabel(c, label, look.Face, look.Size, look.Tracking, avail - 2 * look.PadX, least);
}

std::string Section::countText(Ctx& ctx) const {
    if (Count.text.empty()) return "";
    // A label some locale file defines is counted in its plural form ("3 rounds").
    if (!Count.label.empty() && ctx.Loc->HasLabel(Count.label)) return ctx.Loc->Plural(Count.label, Count.n);
    return ctx.Text(Count.text);
}

std::string Section::countField() const { return countAt.empty() ? "count" : countAt; }

void Section::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string& look = ctx.tune.section;
    if (!look.empty() && look != "pill") {
        paintTuned(ctx, c, look);
        return;
    }
    const style::Style& st = *ctx.St;
    c.Space(ctx.D(10));
    const double top = c.Y;
    render::PillOpts o = render::PillDefaults();
    o.Size = st.T("section.size");
    o.Tracking = st.T("section.tracking");
    o.Face = ctx.Font("kicker");
    o.PadX = ctx.D(12);
    o.PadY = ctx.D(6);
    o.Upper = false;

    double x = static_cast<double>(c.M);
    if (iconCheck(ctx, Icon)) {
        c.Icon(Icon, static_cast<int64_t>(std::trunc(ctx.D(22))), x, top + ctx.D(3), 0);
        x += ctx.D(22) + ctx.D(8);
    }
    const std::string count = countText(ctx);
    const std::string mono = ctx.Font("mono");
    double right = static_cast<double>(c.Right());
    if (!count.empty()) right -= c.Measure(count, mono, st.T("section.size"), 0) + ctx.D(12);

    const std::string label = fitPill(c, ctx.Caps(ctx.Text(Text)), right - x, o);
    const auto [w, h] = c.Pill(x, top, label, o);
    if (!count.empty()) {
        c.D.Field = countField();
        c.DrawText(right + ctx.D(12), top + static_cast<double>(h) / 2 + ctx.D(6), count, mono, st.T("section.size"), 0,
                   0);
    }
    const double end = x + static_cast<double>(w);
    if (right > end + ctx.D(10)) {
        const double y0 = top + static_cast<double>(h / 2);
        bar(c, end + ctx.D(10), y0, right, y0 + ctx.P(2) - 1);
    }
    c.Y = top + static_cast<double>(h) + ctx.D(10);
}

void Section::paintTuned(Ctx& ctx, render::Canvas& c, std::string_view look) {
    c.Space(ctx.D(12));
    const std::string black = ctx.Font("black");
    const std::string monoBold = ctx.Font("mono.bold");
    const bool pill = look == "outline" || look == "bold";
    const double u = ctx.P(1);

    double x = static_cast<double>(c.M);
    const bool icon = iconCheck(ctx, Icon);
    if (icon) x += ctx.D(24) + ctx.D(8);
    const std::string count = countText(ctx);
    const double cw = count.empty() ? 0 : c.Measure(count, monoBold, ctx.D(20), 0);
    const double lineEnd = count.empty() ? static_cast<double>(c.Right()) : c.Right() - cw - ctx.D(12);

    // Size and tracking of the label; a label wider than its room is brought in as a pill's is,
    // so that it never runs off the paper or under the count.
    std::string label = ctx.Caps(ctx.Text(Text));
    double size = look == "outline" ? ctx.D(20) : ctx.D(22);
    double tracking = 1.6;
    const double padX = ctx.D(16);
    if (look == "bold") {
        // White capitals start at the knockout floor, 20 dots at least (at the page's scale).
        tracking = 2.4;
        size = sizeForCap(black, std::max(ctx.tune.knockout, 20 * u));
        // Room for a line after the pill, and never under the count.
        const double avail = std::min(c.Right() - x - 2 * padX - ctx.D(60), lineEnd - x - 2 * padX);
        while (size > ctx.D(10) && c.Measure(label, black, size, tracking) > avail) size -= 1;
        label = shortened(c, label, black, size, tracking, avail);
    } else if (pill) {
        label = fitLabel(c, label, black, size, tracking, lineEnd - x - 2 * padX);
    } else {
        const double barRoom = look == "bar" ? std::max(ctx.D(8), 6 * u) + ctx.D(12) : 0;
        label = fitLabel(c, label, black, size, tracking, lineEnd - x - barRoom);
    }

    // Tall accents (É) are kept inside the block: the title comes down by what rises above the
    // capitals' lead.
    if (!pill) {
        const double lead = look == "bar" ? ctx.D(6) : ctx.D(2);
        const double d = drawnAsc(c, label, black, size) - drawnCapHeight(c, black, size) - lead - ctx.D(12);
        if (d > 0) c.Space(std::ceil(d));
    }
    const double top = c.Y;
    if (icon) c.Icon(Icon, static_cast<int64_t>(std::trunc(ctx.D(24))), static_cast<double>(c.M), top + ctx.D(2), 0);
    const double cap = drawnCapHeight(c, black, size);

    double end = 0, band = 0, baseline = 0;
    if (look == "rule" || look == "tab") {
        band = cap + ctx.D(14);
        c.Ensure(band);
        baseline = top + cap + ctx.D(2);
        end = x + c.DrawText(x, baseline, label, black, size, 0, tracking);
    } else if (look == "bar") {
        const double barW = std::max(ctx.D(8), 6 * u);
        band = cap + 2 * ctx.D(6);
        c.Ensure(band);
        bar(c, x, top, x + barW - 1, top + band - 1);
        baseline = top + (band + cap) / 2;
        end = x + barW + ctx.D(12);
        end += c.DrawText(end, baseline, label, black, size, 0, tracking);
    } else {
        render::PillOpts o = render::PillDefaults();
        o.Size = size;
        o.Tracking = tracking;
        o.Upper = false;
        o.Face = black;
        o.PadX = padX;
        o.PadY = ctx.D(8);
        o.Filled = look == "bold";
        o.Width = std::max<int64_t>(3, static_cast<int64_t>(std::trunc(ctx.D(3))));
        const auto [w, h] = c.Pill(x, top, label, o);
        band = static_cast<double>(h);
        baseline = top + (band + cap) / 2;
        end = x + static_cast<double>(w);
    }

    if (!count.empty()) {
        c.D.Field = countField();
        c.DrawText(c.Right() - cw, baseline, count, monoBold, ctx.D(20), 0, 0);
    }
    const double thin = std::max(1.0, ctx.D(2));
    const bool room = lineEnd > end + ctx.D(24);
    if (look == "rule") {
        if (room) {
            const double w = std::max(2.0, ctx.D(3));
            const double y0 = std::round(baseline - cap / 2 - w / 2);
            bar(c, end + ctx.D(12), y0, lineEnd, y0 + w - 1);
        }
    } else if (look == "tab") {
        // The tab runs under the icon too; the thin line continues its bottom edge.
        const double tabY = baseline + ctx.D(6);
        const double tb = std::max(4.0, ctx.D(5));
        c.Ensure(tabY + tb - c.Y);
        bar(c, static_cast<double>(c.M), tabY, end + ctx.D(6), tabY + tb - 1);
        if (room) bar(c, end + ctx.D(6), tabY + tb - thin, lineEnd, tabY + tb - 1);
        band = tabY + tb - top;
    } else if (room) {
        const double y0 = std::round(top + band / 2);
        bar(c, end + ctx.D(12), y0, lineEnd, y0 + thin - 1);
    }
    c.Y = top + band + ctx.D(12);
}

}  // namespace blocks
