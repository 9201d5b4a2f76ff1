// The small kinds that give a document its rhythm and its foot: divider, spacer, end (three dots
// and a closing line) and signature (a sign-off with an optional time).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "blocks/ctx.h"
#include "blocks/decoder.h"
#include "blocks/paint.h"
#include "blocks/text.h"
#include "style/style.h"

namespace blocks {

void Divider::check(decoder& d, const yaml::Node* node) {
    // A negative pad would move the pen up past the block's top.
    if (Pad < 0) d.failAt(*this, node, "pad", "use 0 or more dots", "%v is negative", Pad);
}

namespace {

// A wave of the weight along the band, a crest every D(24), D(6) from crest to trough.
void wave(Ctx& ctx, render::Canvas& c, double weight, double gap) {
    const double u = ctx.P(1);
    const double a = ctx.D(6), length = ctx.D(24);
    c.Ensure(8 * u + 2 * gap + weight + a);
    c.Space(gap);
    const double y = c.Y + weight / 2;
    std::vector<pil::Point> pts;
    const double x0 = static_cast<double>(c.Left()), x1 = static_cast<double>(c.Right());
    const double step = std::max(1.0, length / 12);
    for (double x = x0;; x = std::min(x + step, x1)) {
        pts.push_back({x, y + a / 2 * (1 - std::cos(2 * std::numbers::pi * (x - x0) / length))});
        if (x >= x1) break;
    }
    c.D.Line(pts, 0, static_cast<int>(std::max(1.0, std::round(weight))), "curve");
    c.Y += a + weight + gap;
}

// A row of filled five-pointed stars, centred, as tall as the weight's band allows.
void stars(Ctx& ctx, render::Canvas& c, double weight, double gap) {
    const double r = ctx.D(7) + weight / 2;
    c.Ensure(8 * ctx.P(1) + 2 * gap + 2 * r);
    c.Space(gap);
    const double room = static_cast<double>(c.Inner());
    // Stars as wide apart as they are wide; at least one.
    const double n = std::max(1.0, std::floor((room + 2 * r) / (4 * r)));
    const double first = c.Left() + (room - (4 * n - 2) * r) / 2 + r;
    const double cy = c.Y + r;
    for (double i = 0; i < n; i++) {
        const double cx = first + 4 * r * i;
        std::vector<pil::Point> pts;
        for (int k = 0; k < 10; k++) {
            const double rr = k % 2 == 0 ? r : 0.45 * r;
            const double t = std::numbers::pi * k / 5 - std::numbers::pi / 2;
            pts.push_back({cx + rr * std::cos(t), cy + rr * std::sin(t)});
        }
        c.D.Polygon(pts, 0, -1, 1);
    }
    c.Y += 2 * r + gap;
}

}  // namespace

void Divider::Paint(Ctx& ctx, render::Canvas& c) {
    const style::Style& st = *ctx.St;
    std::string style = Style.empty() ? std::string(kStyle) : Style;
    double weight = Weight;
    if (style == "heavy") {
        // Divided by the scale so that D gives the token's dots back.
        weight = st.T("rule.header") / st.Scale;
        style = "solid";
    }
    if (weight == 0) weight = kWeight;
    const double pad = Pad == 0 ? kPad : Pad;
    const double w = std::max(1.0, ctx.D(weight));
    if (style == "wave") {
        wave(ctx, c, w, ctx.D(pad));
    } else if (style == "stars") {
        stars(ctx, c, w, ctx.D(pad));
    } else {
        c.Rule(w, ctx.D(pad), style);
    }
}

void Spacer::Paint(Ctx& ctx, render::Canvas& c) { c.Space(ctx.space(Size.empty() ? kSize : std::string_view(Size))); }

void End::Paint(Ctx& ctx, render::Canvas& c) {
    c.Space(ctx.D(8));
    if (Mark.value_or(kMark)) {
        const double r = ctx.D(3);
        const double mid = static_cast<double>(c.M + (c.W - 2 * c.M) / 2);
        const double y = c.Y + ctx.D(4);
        c.Ensure(ctx.D(18));
        for (const double dx : {ctx.D(-16), 0.0, ctx.D(16)}) c.D.Ellipse({mid + dx - r, y - r, mid + dx + r, y + r}, 0, -1, 1);
        c.Y += ctx.D(18);
    }
    if (const std::string t = ctx.T(*this, Text); !t.empty()) {
        render::Para p = ctx.Para(ctx.D(20), "medium");
        p.Bold = ctx.Font("bold");
        p.Align = "center";
        p.LineHeight = 1.3;
        c.Paragraph(t, p);
    }
    if (const std::string s = ctx.Text(Small); !s.empty()) {
        render::LineOpts o = render::L(ctx.D(16));
        o.Face = ctx.Font("mono");
        o.Align = "center";
        c.D.Field = "small";
        c.TextLine(s, o);
    }
    c.Space(ctx.D(6));
}

void Signature::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string name = ctx.T(*this, Name);
    std::string time = Time.On ? ctx.Text(Time.Text.empty() ? "{now}" : std::string_view(Time.Text)) : "";
    if (name.empty() && time.empty()) return;
    c.Space(ctx.D(18));
    const double top = c.Y;
    std::string line = name.empty() ? "" : Prefix.value_or(std::string(kPrefix)) + name;
    const std::string face = ctx.Font("signature"), mono = ctx.Font("mono");
    const double timeSize = ctx.D(20);
    double size = ctx.D(34);
    const bool gap = !line.empty() && !time.empty();
    if (gap) time = "  " + time;

    // Too wide for the paper: the time is cut, the line set smaller (down to the time's size),
    // then cut, so that the sign-off never runs off the paper.
    const double inner = static_cast<double>(c.Inner());
    time = shortened(c, time, mono, timeSize, 0, inner);
    const double w2 = c.Measure(time, mono, timeSize, 0);
    while (size > timeSize && c.Measure(line, face, size, 0) + w2 > inner) size -= 1;
    line = shortened(c, line, face, size, 0, std::max(0.0, inner - w2));
    const double w1 = c.Measure(line, face, size, 0);
    const double total = w1 + w2;
    // A mirrored block flips each text in place, white included: there the gap goes after the
    // time, so that it still lies between the time and the name.
    if (const size_t lead = time.find_first_not_of(' '); gap && ctx.mirror && lead != std::string::npos) {
        time = time.substr(lead) + time.substr(0, lead);
    }

    const std::string align = ctx.align(*this, "center");
    double x = (static_cast<double>(c.W) - total) / 2;
    if (align == "left") x = static_cast<double>(c.M);
    if (align == "right") x = static_cast<double>(c.Right()) - total;
    const double baseline = top + ctx.D(34);
    c.Ensure(ctx.D(48));
    if (!line.empty()) {
        c.D.Field = "name";
        c.DrawText(x, baseline, line, face, size, 0, 0);
    }
    if (!time.empty()) {
        c.D.Field = "time";
        c.DrawText(x + w1, baseline, time, mono, timeSize, 0, 0);
    }
    c.Y = top + ctx.D(48);
}

}  // namespace blocks
