// Hatching: wobbly lines across a hand-drawn fill, and straight lines across a rounded box.
// Both draw on scratch images the size of the shape and copy the ink where the clip mask
// and the lines meet, so the work never grows with the canvas.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pil/image.h"
#include "rough/internal.h"

namespace rough {
namespace {

pil::Image& target(pil::Draw& d) {
    // The hatching writes one ink byte a pixel.
    if (!d.Im || d.Im->PixelSize() != 1) throw pil::Error("image has wrong mode");
    return *d.Im;
}

// Sets the target to the ink's low byte wherever both scratch images are dark; the scratch
// origin lies at (ox, oy) on the target, and pixels off the target are skipped.
void composite(pil::Image& dst, const pil::Image& mask, const pil::Image& lines, int64_t ox,
               int64_t oy, int ink) {
    const auto k = static_cast<uint8_t>(ink);
    const int64_t xa = std::max<int64_t>(0, -ox), xb = std::min<int64_t>(mask.W, dst.W - ox);
    const int64_t ya = std::max<int64_t>(0, -oy), yb = std::min<int64_t>(mask.H, dst.H - oy);
    if (xa >= xb || ya >= yb) return;
    for (int64_t y = ya; y < yb; y++) {
        const uint8_t* m = mask.row(y);
        const uint8_t* l = lines.row(y);
        uint8_t* out = dst.row(y + oy) + ox;
        for (int64_t x = xa; x < xb; x++)
            if (m[x] < 128 && l[x] < 128) out[x] = k;
    }
}

}  // namespace

void hatch(Pen& pen, pil::Draw& d, std::span<const pil::Point> path, int ink) {
    pil::Image& dst = target(d);
    pil::Box b = bounds(path);
    if (!std::isfinite(b.X0) || !std::isfinite(b.Y0) || !std::isfinite(b.X1) ||
        !std::isfinite(b.Y1))
        throw pil::Error("coordinate is not a finite number");
    const double fx = std::floor(b.X0), fy = std::floor(b.Y0);
    const double fw = std::ceil(b.X1) - fx + 5, fh = std::ceil(b.Y1) - fy + 5;
    if (fw <= 0 || fh <= 0) return;
    if (fw * fh > kMaxHatchArea) {
        // Scratch images this large would cost more memory than the picture is worth.
        d.Polygon(path, ink, -1, 0);
        return;
    }
    const auto X0 = static_cast<int64_t>(fx), Y0 = static_cast<int64_t>(fy);
    const auto W = static_cast<int64_t>(fw), H = static_cast<int64_t>(fh);
    const double ox = static_cast<double>(X0 - 2), oy = static_cast<double>(Y0 - 2);

    // Two scratch images of the box, made and read once each (about a unit a dot); their
    // fill and lines are charged as they are drawn.
    pil::Charge(d.Work, pil::Spend::Shapes, pil::Dots(fw, fh));
    pil::Image mask = pil::New("L", W, H, 255);
    pil::Draw md = pil::NewDraw(mask);
    md.Work = d.Work;
    Path moved(path.size());
    for (std::size_t i = 0; i < path.size(); i++) moved[i] = {path[i].X - ox, path[i].Y - oy};
    md.Polygon(moved, 0, -1, 0);

    pil::Image lines = pil::New("L", W, H, 255);
    pil::Draw ld = pil::NewDraw(lines);
    ld.Work = d.Work;
    const double dh = static_cast<double>(H);
    // Every step adds at least 5.2, so the loop ends after about (W + H) / 6 lines.
    for (double c = -dh; static_cast<double>(W) > c;) {
        const pil::Point seg[2] = {{c, dh}, {c + dh, 0}};
        Resampled rs = resample(seg, false);
        noise n = newNoise(pen, 20);
        Path wobbly = displace(rs.Points, rs.Lengths, n, false);
        stroke(ld, wobbly, 0, 2);
        double step = pen.R.Between(-0.8, 0.8) + 6;
        c = c + step;
    }
    composite(dst, mask, lines, X0 - 2, Y0 - 2, ink);
}

void Pen::HatchBox(pil::Draw& d, const pil::Box& box, double radius, int ink, int lineWidth,
                   double gap) {
    if (!std::isfinite(box.X0) || !std::isfinite(box.Y0) || !std::isfinite(box.X1) ||
        !std::isfinite(box.Y1))
        throw pil::Error("coordinate is not a finite number");
    if (!std::isfinite(gap)) throw pil::Error("hatch gap is not a finite number");
    pil::Image& dst = target(d);
    const double fx = std::floor(box.X0), fy = std::floor(box.Y0);
    const double fw = std::ceil(box.X1) - fx, fh = std::ceil(box.Y1) - fy;
    if (fw <= 0 || fh <= 0) return;
    if (std::fabs(fx) > kMaxCoord || std::fabs(fy) > kMaxCoord || fw * fh > kMaxHatchArea) {
        // Too large for scratch images: fill it as a plain rounded box instead.
        d.Exact().RoundedRectangle(box, radius, ink, -1, 1);
        return;
    }
    // A gap at or below half a dot would let the lines step backwards and never finish;
    // one dot is the finest hatching there is.
    gap = std::max(gap, 1.0);
    const auto X0 = static_cast<int64_t>(fx), Y0 = static_cast<int64_t>(fy);
    const auto W = static_cast<int64_t>(fw), H = static_cast<int64_t>(fh);

    pil::Charge(d.Work, pil::Spend::Shapes, pil::Dots(fw, fh));
    pil::Image mask = pil::New("L", W, H, 255);
    pil::Draw md = pil::NewDraw(mask);
    md.Work = d.Work;
    md.RoundedRectangle({box.X0 - fx, box.Y0 - fy, box.X1 - fx, box.Y1 - fy}, radius, 0, -1, 1);

    pil::Image lines = pil::New("L", W, H, 255);
    pil::Draw ld = pil::NewDraw(lines);
    ld.Work = d.Work;
    const double dw = static_cast<double>(W), dh = static_cast<double>(H);
    for (double c = -dh + R.Between(0, gap); dw + gap > c;) {
        const pil::Point seg[2] = {{c - 1, dh + 1}, {c + dh + 1, -1}};
        stroke(ld, seg, 0, lineWidth);
        c = c + (R.Between(-0.5, 0.5) + gap);
    }
    composite(dst, mask, lines, X0, Y0, ink);
}

}  // namespace rough
