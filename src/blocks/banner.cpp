// The banner painter: huge lettering set along a strip as high as the paper is wide, with
// rails along both edges and an ornament at each end, turned a quarter turn so that it reads
// down (or up) the paper as it comes out.
#include "blocks/banner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "blocks/ctx.h"
#include "blocks/drawing.h"
#include "blocks/text.h"
#include "pil/font.h"
#include "pil/portable_math.h"
#include "render/chain.h"
#include "text/strings.h"

namespace blocks {

namespace {

// Accents above capitals and tails below the line in Latin and Greek: every line's band is
// sized by this ink, so lines of different letters stand alike. The second letter is the
// Greek capital Eta.
constexpr std::string_view kSample = "ÁΗÉgjpqyφψ";

// A star of n points alternating between r and inner × r, the first pointing up.
std::vector<pil::Point> star(double cx, double cy, double r, int n, double inner) {
    std::vector<pil::Point> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n - std::numbers::pi / 2;
        const double d = i % 2 == 0 ? r : inner * r;
        pts.push_back({cx + d * pil::Cos(a), cy + d * pil::Sin(a)});
    }
    return pts;
}

}  // namespace

double Banner::wantBleed(Ctx&) { return kAll; }

std::vector<pil::Point> ornamentPoints(std::string_view name, double cx, double cy, double size) {
    const double r = size / 2;
    if (name == "star") return star(cx, cy, r, 10, 0.42);
    if (name == "sparkle") return star(cx, cy, r, 8, 0.22);
    if (name == "diamond") return {{cx, cy - r}, {cx + 0.7 * r, cy}, {cx, cy + r}, {cx - 0.7 * r, cy}};
    if (name == "heart") {
        std::vector<pil::Point> pts;
        const double k = r / 16;
        for (int i = 0; i < 120; ++i) {
            const double t = 2 * std::numbers::pi * i / 120;
            const double s = pil::Sin(t);
            pts.push_back({cx + 16 * k * (s * s * s),
                           cy - k * (13 * pil::Cos(t) - 5 * pil::Cos(2 * t) - 2 * pil::Cos(3 * t) - pil::Cos(4 * t))});
        }
        return pts;
    }
    return {};
}

void drawOrnament(pil::Draw& d, std::string_view name, double cx, double cy, double size, int ink) {
    if (name == "dot") {
        const double r = 0.45 * (size / 2);
        d.Ellipse({cx - r, cy - r, cx + r, cy + r}, ink, -1, 1);
        return;
    }
    const std::vector<pil::Point> pts = ornamentPoints(name, cx, cy, size);
    if (!pts.empty()) d.Polygon(pts, ink, -1, 1);
}

bannerPlan planBanner(Ctx& ctx, const Banner& b, double w) {
    const std::string style = b.Style.empty() ? std::string(Banner::kStyle) : b.Style;
    const bool serif = style == "serif";
    bannerPlan p;
    p.face = ctx.Font(serif ? "serif.bold" : "condensed");
    std::string text = ctx.T(b, b.Text);
    if (b.Caps.value_or(!serif)) text = ctx.Caps(text);
    for (std::string_view line : text::Split(text, "\n")) {
        if (!text::TrimSpace(line).empty()) p.lines.emplace_back(line);
    }
    if (p.lines.empty()) return p;

    // Lengths are screen units, not the style's scale: a 58 mm banner keeps the rails of an
    // 80 mm one and only its letters are smaller.
    const double u = ctx.P(1);
    const double n = static_cast<double>(p.lines.size());
    p.edge = (b.Border.value_or(Banner::kBorder) ? 10 * u : 0) + 30 * u;
    p.gap = 18 * u;
    p.band = (w - 2 * p.edge - (n - 1) * p.gap) / n;

    auto sampleInk = [&](double size) { return render::Font(p.face, size)->GetBBox(kSample, "L", 0, "ls"); };
    p.start = std::trunc(1.2 * p.band);
    double size = p.start;
    while (size > 10 * u) {
        const auto box = sampleInk(size);
        if (box[3] - box[1] <= p.band) break;
        size -= 2 * u;
    }
    // So many lines that no band is left: the letters are as small as a font gets.
    p.size = std::max(size, 1.0);
    const pil::FontPtr font = render::Font(p.face, p.size);
    const auto box = font->GetBBox(kSample, "L", 0, "ls");
    p.asc = -box[1];
    p.desc = box[3];
    for (const std::string& line : p.lines) {
        p.widths.push_back(font->GetLength(line));
        p.widest = std::max(p.widest, p.widths.back());
    }

    p.ornament = b.Ornament.empty() ? (serif ? "sparkle" : "star") : b.Ornament;
    if (p.ornament == "none") p.ornament.clear();
    p.orn = std::trunc(std::min(110 * u, 0.2 * w));
    p.length = std::trunc(p.widest + 120 * u + (p.ornament.empty() ? 0 : 2 * (p.orn + 60 * u)));
    return p;
}

void Banner::Paint(Ctx& ctx, render::Canvas& c) {
    const double W = static_cast<double>(c.W);
    const bannerPlan p = planBanner(ctx, *this, W);
    if (p.lines.empty()) return;
    // The letters shrink with every line stacked across the paper.
    if (p.size < ctx.D(Fit::kLegible)) {
        ctx.Warn("%d lines set the letters at %v dots, smaller than any legible text; use fewer lines",
                 static_cast<int64_t>(p.lines.size()), p.size);
    }
    const std::string style = Style.empty() ? std::string(kStyle) : Style;
    const double u = ctx.P(1);

    // Room first: a strip longer than a block may be is refused before any of it exists.
    c.Ensure(p.length);
    const auto L = static_cast<int64_t>(p.length);
    const bool inverted = style == "inverted";
    const int ink = inverted ? 255 : 0;
    pil::Image strip = pil::New("L", L, c.W, inverted ? 0 : 255);
    // The canvas's pen draws the rails and ornaments; the letters and the probe never see it.
    pil::Draw d = pil::NewDraw(strip);
    d.Hook = c.D.Hook;
    d.Work = c.D.Work;

    if (Border.value_or(kBorder) && !inverted) {
        const double len = static_cast<double>(L);
        d.Rectangle({0, 6 * u, len, 10 * u - 1}, 0, -1, 1);
        d.Rectangle({0, 14 * u, len, 16 * u - 1}, 0, -1, 1);
        d.Rectangle({0, W - 10 * u, len, W - 6 * u - 1}, 0, -1, 1);
        d.Rectangle({0, W - 16 * u, len, W - 14 * u - 1}, 0, -1, 1);
    }

    const pil::FontPtr font = render::Font(p.face, p.size);
    const double len = static_cast<double>(L);
    for (size_t i = 0; i < p.lines.size(); ++i) {
        const double top = p.edge + static_cast<double>(i) * (p.band + p.gap);
        const double x = (len - p.widths[i]) / 2;
        const double y = top + (p.band - (p.asc + p.desc)) / 2 + p.asc;
        if (style == "outline") {
            const double stroke = std::max(std::trunc(3 * u), std::trunc(std::trunc(p.size) / 40));
            d.Text(x, y, p.lines[i], *font, 255, "ls", stroke, 0);
        } else {
            d.Text(x, y, p.lines[i], *font, ink, "ls", 0, -1);
        }
    }

    if (!p.ornament.empty()) {
        drawOrnament(d, p.ornament, 40 * u + p.orn / 2, W / 2, p.orn, ink);
        drawOrnament(d, p.ornament, len - 40 * u - p.orn / 2, W / 2, p.orn, ink);
    }

    // Down: a quarter turn clockwise, so the first letter comes out first with its top to the
    // right; up: counter-clockwise.
    const pil::Image turned = strip.TransposeOp(Direction == "up" ? 2 : 4);
    c.Put(turned, 0, static_cast<int64_t>(std::trunc(c.Y)), false);
    c.Y += p.length;
}

}  // namespace blocks
