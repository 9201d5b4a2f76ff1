// Shapes several painters share: the dashed outline of frames and callouts, and the negative
// of a block image that is printed white on black.
#include <array>
#include <cmath>

#include "blocks/paint.h"
#include "pil/draw.h"
#include "text/format.h"

namespace blocks {

void dashedBox(render::Canvas& c, double x0, double y0, double x1, double y1, double a, double g, double t) {
    render::checkSizes({x0, y0, x1, y1, a, g, t});
    const double step = a + g;
    if (a < 0 || t < 0) throw pil::Error(text::Format("a dashed outline can't have dashes of %v or a width of %v", a, t));
    if (step < 1) throw pil::Error(text::Format("dashes of %v dots with gaps of %v never advance", a, g));
    // Dashes wholly before the image's first column or row, or starting past its far edge,
    // draw nothing: the loops skip them, so a far-off corner costs no time.
    auto first = [&](double v) { return v + a < 0 ? v + std::floor((-a - v) / step) * step : v; };
    const double xEnd = std::min(std::trunc(x1), static_cast<double>(c.Img.W));
    for (double x = first(std::trunc(x0)); x < xEnd; x += step) {
        const double e = std::min(x + a, x1);
        c.D.Rectangle({x, y0, e, y0 + t}, 0, -1, 1);
        c.D.Rectangle({x, y1, e, y1 + t}, 0, -1, 1);
    }
    const double yEnd = std::min(std::trunc(y1), static_cast<double>(c.Img.H));
    for (double y = first(std::trunc(y0)); y < yEnd; y += step) {
        const double e = std::min(y + a, y1);
        c.D.Rectangle({x0, y, x0 + t, e}, 0, -1, 1);
        c.D.Rectangle({x1 - t, y, x1, e}, 0, -1, 1);
    }
}

pil::Image invert(const pil::Image& im) {
    std::array<uint8_t, 256> lut{};
    for (int v = 0; v < 256; ++v) lut[v] = static_cast<uint8_t>(255 - v);
    return im.Point(lut);
}

}  // namespace blocks
