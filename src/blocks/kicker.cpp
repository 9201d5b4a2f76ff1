// The kicker painter: a short label in capitals, as a mark (a bar under it), a white label on
// a black band from paper edge to paper edge, between two rules, or plain.
#include <cmath>
#include <cstdint>
#include <string>

#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/text.h"
#include "blocks/tune.h"

namespace blocks {

namespace {

// Every bleed there is: more than any margin.
constexpr double kAllTheBleed = 1 << 20;

// Spaced capitals are the kicker's look, but not at the price of running past the edge: a
// label too wide for its room (extra: the icon and its gap) is set tighter, down to no
// tracking at all. Tracking adds the same gap between every two characters, so the width is
// a straight line in it and two measures find the tracking that just fits.
double fitTracking(const render::Canvas& c, const std::string& text, const std::string& face, double size,
                   double tracking, double extra, double room) {
    const double full = c.Measure(text, face, size, tracking);
    if (full + extra <= room || tracking <= 0) return tracking;
    const double half = c.Measure(text, face, size, tracking / 2);
    const double perUnit = 2 * (full - half) / tracking;  // width added by one unit of tracking
    if (perUnit <= 0) return tracking;
    const double t = std::floor((tracking - (full + extra - room) / perUnit) * 100) / 100;
    return t > 0 ? t : 0;
}

// A label that runs past its box is drawn as it is (cut at the paper's edge), but said.
void warnWide(Ctx& ctx, double w, double room) {
    if (w > room) {
        ctx.Warn("the label is %d dots wide but only %d fit; it runs past the edge", static_cast<int64_t>(std::ceil(w)),
                 static_cast<int64_t>(std::floor(room)));
    }
}

void bar(Ctx& ctx, render::Canvas& c, const std::string& text, const std::string& icon) {
    const double h = ctx.D(64);
    const double top = c.Y + std::ceil(ctx.wobble());
    c.Ensure(top - c.Y + h);
    const double W = static_cast<double>(c.W);
    c.D.RoundedRectangle({0, top, W, top + h}, ctx.St->T("radius"), 0, -1, 1);

    double size = ctx.D(26);
    const std::string face = ctx.Font("black");
    double baseline = top + h / 2 + ctx.D(10);
    if (ctx.smallKnockout(face, size)) {
        // White capitals below the floor fill in: the smallest size that reaches it, centred
        // in the band by its capitals.
        size = sizeForCap(face, ctx.tune.knockout);
        baseline = top + std::round((capHeight(face, size) + h) / 2);
    }
    const double iconSize = ctx.D(34), iconGap = ctx.D(12);
    const double extra = icon.empty() ? 0 : iconSize + iconGap;
    const double tracking = fitTracking(c, text, face, size, 3, extra, W);
    const double w = c.Measure(text, face, size, tracking) + extra;
    warnWide(ctx, w, W);
    double x = (W - w) / 2;
    if (!icon.empty()) {
        c.Icon(icon, static_cast<int64_t>(iconSize), std::floor(x), top + std::floor((h - iconSize) / 2), 255);
        x += iconSize + iconGap;
    }
    c.DrawText(x, baseline, text, face, size, 255, tracking);
    c.Y = top + h + ctx.D(22);
}

void plainOrRules(Ctx& ctx, render::Canvas& c, const Kicker& k, const std::string& text, const std::string& icon,
                  bool rules) {
    const double ks = ctx.St->T("kicker.size");
    const std::string face = ctx.Font("kicker");
    const double is = ctx.D(26), iconGap = ctx.D(8);
    const double l = static_cast<double>(c.Left()), r = static_cast<double>(c.Right());
    const double extra = icon.empty() ? 0 : iconGap + is;
    const double kt = fitTracking(c, text, face, ks, ctx.St->T("kicker.tracking"), extra, r - l);
    const double w = c.Measure(text, face, ks, kt) + extra;
    warnWide(ctx, w, r - l);
    double x = alignX(ctx.align(k, "center"), l, r, w);
    double top = c.Y + ctx.D(6);
    // Neither the label's real ink nor the icon may rise above the pen row.
    double d = drawnAsc(c, text, face, ks) - (ctx.D(6) + 0.72 * ks + 1);
    if (!icon.empty()) d = std::max(d, 0.82 * is - 0.72 * ks - ctx.D(6));
    top += std::max(0.0, std::ceil(d));
    c.Ensure(top - c.Y + ks + ctx.D(14));
    if (rules) {
        const double ruleY = top + 0.4 * ks, g = ctx.D(14), t = ctx.P(2);
        // A side where the label leaves no room gets no line.
        if (x - g > l) c.D.Rectangle({l, ruleY, x - g, ruleY + t - 1}, 0, -1, 1);
        if (x + w + g < r) c.D.Rectangle({x + w + g, ruleY, r, ruleY + t - 1}, 0, -1, 1);
    }
    if (!icon.empty()) {
        c.Icon(icon, static_cast<int64_t>(is), x, top + 0.72 * ks - 0.82 * is, 0);
        x += is + iconGap;
    }
    c.DrawText(x, top + 0.72 * ks + 1, text, face, ks, 0, kt);
    c.Y = top + ks + ctx.D(14);
}

void mark(Ctx& ctx, render::Canvas& c, const Kicker& k, const std::string& text, const std::string& icon) {
    const double ms = ctx.D(22), is = ctx.D(30), gap = ctx.D(10);
    const std::string face = ctx.Font("kicker");
    const double l = static_cast<double>(c.Left()), r = static_cast<double>(c.Right());
    const double extra = icon.empty() ? 0 : gap + is;
    const double tracking = fitTracking(c, text, face, ms, 3.5, extra, r - l);
    const double w = c.Measure(text, face, ms, tracking) + extra;
    warnWide(ctx, w, r - l);
    const std::string a = ctx.align(k, "center");
    // A centred label is centred exactly; its mark below on a whole dot.
    double x = a == "center" ? (l + r - w) / 2 : alignX(a, l, r, w);
    double y0 = c.Y;
    double d = drawnAsc(c, text, face, ms) - ctx.D(23);
    if (!icon.empty()) d = std::max(d, 2.0);
    y0 += std::max(0.0, std::ceil(d));
    c.Ensure(y0 - c.Y + ctx.D(46) + ctx.D(26));
    if (!icon.empty()) {
        c.Icon(icon, static_cast<int64_t>(is), std::floor(x), std::floor(y0) - 2, 0);
        x += is + gap;
    }
    c.DrawText(x, y0 + ctx.D(23), text, face, ms, 0, tracking);
    c.Y = y0 + ctx.D(46);
    const double bx = a == "center" ? std::floor(static_cast<double>(c.W) / 2) - ctx.D(24) : alignX(a, l, r, ctx.D(48));
    c.D.Rectangle({bx, c.Y, bx + ctx.D(48), c.Y + ctx.D(3)}, 0, -1, 1);
    c.Y += ctx.D(26);
}

}  // namespace

double Kicker::wantBleed(Ctx&) { return Style == "bar" ? kAllTheBleed : 0; }

void Kicker::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string text = ctx.Caps(ctx.Text(Text));
    const std::string icon = iconCheck(ctx, Icon) ? Icon : "";
    if (Style == "bar") {
        bar(ctx, c, text, icon);
    } else if (Style == "plain" || Style == "rules") {
        plainOrRules(ctx, c, *this, text, icon, Style == "rules");
    } else {
        mark(ctx, c, *this, text, icon);
    }
}

}  // namespace blocks
