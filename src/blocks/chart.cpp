// The chart painter: horizontal bars on a track, columns on an axis, or a sparkline with its
// lowest, highest and last points marked. In the hand-drawn style the pen hatches the bars
// and columns instead of filling them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/data.h"
#include "blocks/paint.h"
#include "text/format.h"
#include "text/number.h"
#include "text/utf8.h"

namespace blocks {

namespace {

// Byte offsets where the runes of s start, and s.size() at the end.
std::vector<size_t> runeStarts(std::string_view s) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.size(); i += text::DecodeRune(s.substr(i)).size) out.push_back(i);
    out.push_back(s.size());
    return out;
}

// A bar label that fits room: as it is, else its longest beginning that fits with "…" after
// it, else "…" alone; a label of one rune is never cut. Each step of the cut drops two runes
// and adds the "…", so the candidates are every beginning but the whole and the one missing
// a single rune. Widths only grow as runes are added, so the longest one that fits is found by
// halving: a label of a megabyte costs a few dozen measurements.
std::string cutLabel(const render::Canvas& c, const std::string& label, std::string_view face, double size,
                     double room) {
    if (c.Measure(label, face, size, 0) <= room) return label;
    const std::vector<size_t> at = runeStarts(label);
    const size_t runes = at.size() - 1;
    if (runes <= 1) return label;
    auto cut = [&](size_t k) { return label.substr(0, at[k]) + "…"; };
    // The longest beginning of k runes (0 <= k <= runes - 2) that fits; none fits but k = 0.
    size_t lo = 0, hi = runes - 2;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (c.Measure(cut(mid), face, size, 0) <= room) lo = mid;
        else hi = mid - 1;
    }
    return cut(lo);
}

// The points of the indexes, as paths: a few of them, and "…" for the rest.
std::string pointPaths(const std::vector<size_t>& at) {
    constexpr size_t kShown = 4;
    std::string out;
    for (size_t k = 0; k < at.size() && k < kShown; ++k)
        out += (k > 0 ? ", " : "") + text::Format("data[%d]", static_cast<int64_t>(at[k]));
    if (at.size() > kShown) out += ", …";
    return out;
}

// Bars and columns count up from 0: a value below it draws nothing, which is said.
void sayBelowZero(Ctx& ctx, const std::vector<Point>& data, std::string_view what) {
    std::vector<size_t> below;
    for (size_t i = 0; i < data.size(); ++i)
        if (data[i].Value < 0) below.push_back(i);
    if (below.empty()) return;
    if (below.size() == data.size()) {
        ctx.Warn("every value is below 0, so no %s is drawn: a chart counts up from 0", what);
    } else {
        ctx.Warn("values below 0 draw no %s (%s): a chart counts up from 0", what, pointPaths(below));
    }
}

}  // namespace

std::string fmtNum(double v) {
    if (std::trunc(v) == v && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
    return text::FormatFloat(v, 'f', -1);
}

double Chart::top() const {
    if (Max > 0) return Max;
    double t = Max;
    for (const Point& p : Data) t = std::max(t, p.Value);
    return t > 0 ? t : 1;
}

std::string Chart::label(Ctx& ctx, const Point& p) const {
    if (!p.Note.empty()) return ctx.T(*this, p.Note);
    return fmtNum(p.Value) + Unit;
}

void Chart::valAt(render::Canvas& c, size_t i) const {
    c.D.Field = text::Format(Data[i].Note.empty() ? "data[%d].value" : "data[%d].note", static_cast<int64_t>(i));
}

void Chart::Paint(Ctx& ctx, render::Canvas& c) {
    const hatched hatching(c);
    const bool values = Values.value_or(kValues);
    c.Space(ctx.D(6));
    if (Kind == "columns") columns(ctx, c, values);
    else if (Kind == "sparkline") sparkline(ctx, c, values);
    else bars(ctx, c, values);
    c.Space(ctx.D(8));
}

void Chart::bars(Ctx& ctx, render::Canvas& c, bool values) {
    const double u = ctx.P(1);
    const double M = static_cast<double>(c.M), right = static_cast<double>(c.Right());
    const double size = ctx.D(19), pitch = ctx.D(32), barH = ctx.D(20);
    const std::string medium = ctx.Font("medium"), mono = ctx.Font("mono.bold");

    std::vector<std::string> labels, texts;
    double labW = 0, valW = 0;
    size_t widest = 0;  // the point whose value text is widest
    for (const Point& p : Data) {
        labels.push_back(ctx.T(*this, p.Label));
        if (!labels.back().empty()) labW = std::max(labW, c.Measure(labels.back(), medium, size, 0));
        if (values) {
            texts.push_back(label(ctx, p));
            if (const double w = c.Measure(texts.back(), mono, size, 0); w > valW) {
                valW = w;
                widest = texts.size() - 1;
            }
        }
    }
    labW = std::min(labW, 0.4 * static_cast<double>(c.Inner()));
    const double x0 = labW > 0 ? M + labW + ctx.D(12) : M;
    const double x1 = valW > 0 ? right - (valW + ctx.D(12)) : right;
    // The value column takes what it needs; past the labels' column the track would turn
    // inside out.
    if (x1 < x0) {
        const int64_t dots = static_cast<int64_t>(std::ceil(valW));
        // A number of many decimals (1e-320 prints all of them) is said to be one, not blamed
        // on notes the chart may not have.
        if (Data[widest].Note.empty() && fmtNum(Data[widest].Value).size() > 24) {
            ctx.Fail("round the value, or print no values",
                     "the value of data[%d] prints as %d characters (%s): %d dots that leave no room for the bars",
                     static_cast<int64_t>(widest), static_cast<int64_t>(texts[widest].size()), excerpt(texts[widest]),
                     dots);
        }
        ctx.Fail("shorten the notes or the unit, or print no values",
                 "the values are too wide: %d dots of them leave no room for the bars", dots);
    }
    const double top = this->top();
    sayBelowZero(ctx, Data, "bar");

    for (size_t i = 0; i < Data.size(); i++) {
        const Point& p = Data[i];
        c.Ensure(pitch);
        const double y0 = c.Y;
        const double baseline = y0 + pitch / 2 + 0.36 * size;
        if (!labels[i].empty()) {
            c.D.Field = text::Format("data[%d].label", static_cast<int64_t>(i));
            c.DrawText(M, baseline, cutLabel(c, labels[i], medium, size, labW), medium, size, 0, 0);
        }
        const double barTop = y0 + (pitch - barH) / 2, middle = barTop + barH / 2;
        c.D.Rectangle({x0, middle - u, x1, middle + u - 1}, 0, -1, 1);
        const double length = std::round((x1 - x0) * std::max(0.0, std::min(p.Value, top)) / top);
        if (length > 0) c.D.Rectangle({x0, barTop, x0 + length, barTop + barH}, 0, -1, 1);
        if (values) {
            valAt(c, i);
            c.DrawText(right - c.Measure(texts[i], mono, size, 0), baseline, texts[i], mono, size, 0, 0);
        }
        c.Y = y0 + pitch;
    }
}

void Chart::columns(Ctx& ctx, render::Canvas& c, bool values) {
    const double u = ctx.P(1);
    const double M = static_cast<double>(c.M), right = static_cast<double>(c.Right());
    const auto n = static_cast<double>(Data.size());
    const double h = Height > 0 ? ctx.D(Height) : ctx.D(150);
    const double gap = ctx.D(10);
    const double cw = (static_cast<double>(c.Inner()) - (n - 1) * gap) / n;
    // Narrower columns would turn inside out.
    if (cw < 1) {
        ctx.Fail("use fewer points, or kind: bar", "%d columns don't fit in %d dots: each would be under a dot wide",
                 static_cast<int64_t>(Data.size()), c.Inner());
    }
    const double size = 0.9 * ctx.D(19);
    const std::string mono = ctx.Font("mono.bold"), body = ctx.Font("body");
    const double plotTop = c.Y + (values ? ctx.D(6) + ctx.D(19) : 0);
    c.Ensure(plotTop - c.Y + h + ctx.D(19) + ctx.D(20));
    const double base = plotTop + h;
    const double top = this->top();
    sayBelowZero(ctx, Data, "column");
    std::vector<size_t> unprinted;

    for (size_t i = 0; i < Data.size(); i++) {
        const Point& p = Data[i];
        const double x = M + static_cast<double>(i) * (cw + gap);
        const double ch = std::round(h * std::max(0.0, std::min(p.Value, top)) / top);
        if (ch > 0) c.D.Rectangle({x, base - ch, x + cw - 1, base}, 0, -1, 1);
        if (values) {
            const std::string t = label(ctx, p);
            const double w = c.Measure(t, mono, size, 0);
            // A value wider than its column and a gap would run into the next one's: left out.
            if (w <= cw + gap) {
                valAt(c, i);
                c.DrawText(x + (cw - w) / 2, base - ch - ctx.D(6), t, mono, size, 0, 0);
            } else {
                unprinted.push_back(i);
            }
        }
        if (const std::string l = ctx.T(*this, p.Label); !l.empty()) {
            c.D.Field = text::Format("data[%d].label", static_cast<int64_t>(i));
            const double w = c.Measure(l, body, size, 0);
            c.DrawText(x + (cw - w) / 2, base + ctx.D(8) + size, l, body, size, 0, 0);
        }
    }
    c.D.Rectangle({M, base, right, base + 2 * u - 1}, 0, -1, 1);
    c.Y = base + ctx.D(14) + ctx.D(19);
    if (!unprinted.empty()) {
        ctx.Warn("%s: the value is wider than its column, so it doesn't print (kind: bar prints every value)",
                 pointPaths(unprinted));
    }
}

void Chart::sparkline(Ctx& ctx, render::Canvas& c, bool values) {
    const size_t n = Data.size();
    if (n == 0) return;
    const double M = static_cast<double>(c.M), right = static_cast<double>(c.Right());
    const double h = Height > 0 ? ctx.D(Height) : ctx.D(70);
    size_t lo = 0, hi = 0;
    for (size_t i = 1; i < n; i++) {
        if (Data[i].Value < Data[lo].Value) lo = i;
        if (Data[i].Value > Data[hi].Value) hi = i;
    }
    const double loV = Data[lo].Value;
    // A flat line lies along the bottom of the plot.
    const double hiV = Data[hi].Value == loV ? loV + 1 : Data[hi].Value;
    const size_t last = n - 1;

    const std::string mono = ctx.Font("mono"), monoBold = ctx.Font("mono.bold"), body = ctx.Font("body");
    const double big = ctx.D(26);
    const std::string lastText = values ? label(ctx, Data[last]) : "";
    const double rightCol = values ? c.Measure(lastText, monoBold, big, 0) + ctx.D(14) : 0;
    const double plotTop = c.Y + 0.9 * ctx.D(19) + ctx.D(8);
    c.Ensure(plotTop - c.Y + h + ctx.D(19) + ctx.D(20));
    const double xL = M + ctx.D(6), xR = right - rightCol - ctx.D(6);

    std::vector<pil::Point> pts;
    for (size_t i = 0; i < n; i++) {
        // The check at decoding leaves no single point; one would sit at the left end.
        const double x = n > 1 ? xL + static_cast<double>(i) * (xR - xL) / static_cast<double>(n - 1) : xL;
        pts.push_back({x, plotTop + h - (Data[i].Value - loV) / (hiV - loV) * h});
    }
    c.D.Line(pts, 0, static_cast<int>(std::max(3.0, std::trunc(ctx.D(3)))), "curve");
    const double r = ctx.D(6);
    for (size_t i : {lo, hi, last}) c.D.Ellipse({pts[i].X - r, pts[i].Y - r, pts[i].X + r, pts[i].Y + r}, 0, -1, 1);

    if (values) {
        const double small = 0.85 * ctx.D(19);
        auto mark = [&](size_t i, bool above) {
            const std::string t = label(ctx, Data[i]);
            const double w = c.Measure(t, mono, small, 0);
            const double x = std::max(M, std::min(pts[i].X - w / 2, xR - w));
            const double y = above ? pts[i].Y - r - ctx.D(6) : pts[i].Y + r + small + ctx.D(2);
            valAt(c, i);
            c.DrawText(x, y, t, mono, small, 0, 0);
        };
        // All values equal: the first point is the lowest and the highest, its text below.
        if (hi != last && hi != lo) mark(hi, true);
        if (lo != last) mark(lo, false);
        valAt(c, last);
        c.DrawText(xR + ctx.D(14), pts[last].Y + 0.36 * big, lastText, monoBold, big, 0, 0);
    }
    c.Y = plotTop + h + ctx.D(10) + (values && lo != last ? ctx.D(19) : 0);

    if (Data[0].Label.empty() && Data[last].Label.empty()) return;
    const std::string first = ctx.T(*this, Data[0].Label), end = ctx.T(*this, Data[last].Label);
    c.PatternRect({xL, c.Y, xR, c.Y + 1}, 0.5);
    const double s = 0.85 * ctx.D(19);
    c.Space(ctx.D(6) + s);
    if (!first.empty()) {
        c.D.Field = "data[0].label";
        c.DrawText(xL, c.Y, first, body, s, 0, 0);
    }
    if (!end.empty()) {
        c.D.Field = text::Format("data[%d].label", static_cast<int64_t>(last));
        c.DrawText(xR - c.Measure(end, body, s, 0), c.Y, end, body, s, 0, 0);
    }
    c.Space(ctx.D(8));
}

}  // namespace blocks
