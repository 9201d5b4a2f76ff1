// The drawing state's shape operations: the hook first, then the exact primitives with
// Pillow's rules for inks, outlines, wide polygon outlines, joints and rounded corners.
#include "pil/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pil/arith.h"
#include "pil/budget.h"
#include "pil/internal.h"
#include "pil/portable_math.h"
#include "pil/primitives.h"

namespace pil {
namespace {

constexpr double kPi = 3.141592653589793;

// Ellipse walkers step once per pixel of extent whether or not the rows are visible; larger
// boxes would stall a render, so they are refused.
constexpr int64_t kMaxEllipseExtent = int64_t(1) << 22;

void checkBox(const Box& b) {
    if (b.X0 > b.X1) throw Error("x1 must be greater than or equal to x0");
    if (b.Y0 > b.Y1) throw Error("y1 must be greater than or equal to y0");
}

Image& target(Draw& d) {
    if (!d.Im) throw Error("image has wrong mode");
    need8(*d.Im);
    return *d.Im;
}

// Toward zero into 32 bits; values beyond the range saturate, non-finite ones are refused.
int32_t trunc(double v) {
    if (!std::isfinite(v)) throw Error("coordinate is not a finite number");
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

float angle(double v) {
    float f = float(v);
    if (!std::isfinite(f)) throw Error("angle is not a finite number");
    return f;
}

struct IBox {
    int64_t x0, y0, x1, y1;
};

IBox truncBox(const Box& b) { return {trunc(b.X0), trunc(b.Y0), trunc(b.X1), trunc(b.Y1)}; }

void checkEllipse(const IBox& b) {
    if (b.x1 - b.x0 > kMaxEllipseExtent || b.y1 - b.y0 > kMaxEllipseExtent)
        throw Error("ellipse is too large");
}

std::vector<int32_t> flat(std::span<const Point> pts) {
    std::vector<int32_t> xy;
    xy.reserve(pts.size() * 2);
    for (const Point& p : pts) {
        xy.push_back(trunc(p.X));
        xy.push_back(trunc(p.Y));
    }
    return xy;
}

// Python's %: the remainder takes the sign of the divisor.
double pyMod(double a, double b) {
    double r = std::fmod(a, b);
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

// ---- What a shape costs, charged to the budget before it is drawn ----
// Estimates from above of the steps the primitives take, in units of about a nanosecond: a
// run of pixels set at once costs an eighth of a unit a pixel, a pixel set alone two, and
// every row a filler visits a dozen and a unit for each side it tests.

// Whole pixels from a to b, both in, that lie in [0, n).
double within(int64_t a, int64_t b, int64_t n) {
    const int64_t lo = std::max<int64_t>(a, 0), hi = std::min<int64_t>(b, n - 1);
    return hi >= lo ? static_cast<double>(hi - lo + 1) : 0;
}

constexpr double kRunPixel = 0.125;  // a pixel of a span set at once
constexpr double kPixel = 2;         // a pixel set alone
constexpr double kRow = 12;          // a row a filler visits
constexpr double kSide = 1;          // a side a filler tests on a row

// A filled box, or the outline of one width steps thick, clipped to the image.
int64_t boxCost(const Image& im, const IBox& b, bool fill, int64_t width) {
    const double cols = within(b.x0, b.x1, im.W), rows = within(std::min(b.y0, b.y1), std::max(b.y0, b.y1), im.H);
    if (fill) return Dots(rows * (kRow + cols * kRunPixel), 1);
    const double steps = std::min<double>(std::max<int64_t>(width, 1), static_cast<double>(im.W + im.H));
    return Dots(steps * (4 * kRow + 2 * cols * kRunPixel + 2 * rows * kPixel), 1);
}

// An ellipse, arc or slice: its walker steps along the whole extent, a row of spans at a
// time, and it sets at most its box's pixels, an outline about its perimeter times its width.
int64_t ellipseCost(const Image& im, const IBox& b, bool fill, int64_t width) {
    const double walk = static_cast<double>(b.x1 - b.x0) + static_cast<double>(b.y1 - b.y0) + 2;
    const double cols = within(b.x0, b.x1, im.W), rows = within(b.y0, b.y1, im.H);
    double set = cols * rows * kRunPixel;
    if (!fill) set = std::min(set, 2 * (cols + rows) * static_cast<double>(std::max<int64_t>(width, 1)) * kPixel);
    return Dots(walk * kRow + set, 1);
}

// A segment width dots wide: a thin one steps along its major axis within the image, a
// wide one is a four-sided polygon over the rows it crosses.
double segmentCost(const Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width) {
    const double cols = within(std::min(x0, x1), std::max(x0, x1), im.W);
    const double rows = within(std::min(y0, y1), std::max(y0, y1), im.H);
    if (width <= 1) return (std::max(cols, rows) + 1) * kPixel;
    const double wide = static_cast<double>(width);
    const double wideRows = within(std::min(y0, y1) - width, std::max(y0, y1) + width, im.H);
    const double len = std::hypot(static_cast<double>(x1 - x0), static_cast<double>(y1 - y0));
    const double area = std::min((cols + 2 * wide) * wideRows, (len + wide) * wide);
    return area * kRunPixel + wideRows * (kRow + 4 * kSide);
}

// A polygon: filled, every row it spans is tested against every side; outlined, each side is
// a segment.
int64_t polygonCost(const Image& im, std::span<const int32_t> xy, bool fill, int64_t width) {
    const std::size_t n = xy.size() / 2;
    if (n == 0) return 0;
    if (fill) {
        int64_t x0 = xy[0], x1 = xy[0], y0 = xy[1], y1 = xy[1];
        for (std::size_t i = 1; i < n; i++) {
            x0 = std::min<int64_t>(x0, xy[2 * i]), x1 = std::max<int64_t>(x1, xy[2 * i]);
            y0 = std::min<int64_t>(y0, xy[2 * i + 1]), y1 = std::max<int64_t>(y1, xy[2 * i + 1]);
        }
        const double rows = within(y0, y1, im.H) + 1;
        return Dots(rows * (kRow + kSide * static_cast<double>(n) + within(x0, x1, im.W) * kRunPixel), 1);
    }
    double sum = 0;
    for (std::size_t i = 0; i < n; i++) {
        const std::size_t j = (i + 1) % n;
        sum += segmentCost(im, xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], width);
    }
    return Dots(sum, 1);
}

void rawRect(Draw& d, const Box& box, int ink, int fill, int width) {
    checkBox(box);
    Image& im = target(d);
    uint8_t k = clip8(ink);
    IBox b = truncBox(box);
    Charge(d.Work, Spend::Shapes, boxCost(im, b, fill != 0, width));
    drawRectangle(im, b.x0, b.y0, b.x1, b.y1, k, fill != 0, width);
}

void rawEllipse(Draw& d, const Box& box, int ink, int fill, int width) {
    checkBox(box);
    Image& im = target(d);
    uint8_t k = clip8(ink);
    IBox b = truncBox(box);
    checkEllipse(b);
    Charge(d.Work, Spend::Shapes, ellipseCost(im, b, fill != 0, width));
    ellipseNew(im, b.x0, b.y0, b.x1, b.y1, k, fill != 0, width);
}

void rawArc(Draw& d, const Box& box, double start, double end, int ink, int width) {
    checkBox(box);
    Image& im = target(d);
    uint8_t k = clip8(ink);
    IBox b = truncBox(box);
    checkEllipse(b);
    Charge(d.Work, Spend::Shapes, ellipseCost(im, b, false, width));
    drawArc(im, b.x0, b.y0, b.x1, b.y1, angle(start), angle(end), k, width);
}

void rawPieslice(Draw& d, const Box& box, double start, double end, int ink, int fill,
                 int width) {
    checkBox(box);
    Image& im = target(d);
    uint8_t k = clip8(ink);
    IBox b = truncBox(box);
    checkEllipse(b);
    Charge(d.Work, Spend::Shapes, ellipseCost(im, b, fill != 0, width));
    drawPieslice(im, b.x0, b.y0, b.x1, b.y1, angle(start), angle(end), k, fill != 0, width);
}

void rawPolygon(Draw& d, std::span<const Point> pts, int ink, int fill, int64_t width,
                const Image* mask) {
    if (pts.size() < 2) throw Error("wrong number of coordinates");
    Image& im = target(d);
    std::vector<int32_t> xy = flat(pts);
    Charge(d.Work, Spend::Shapes, polygonCost(im, xy, fill != 0, width));
    drawPolygon(im, xy, clip8(ink), fill != 0, width, mask);
}

void rawLines(Draw& d, std::span<const Point> pts, int ink, int width) {
    Image& im = target(d);
    std::vector<int32_t> xy = flat(pts);
    uint8_t k = clip8(ink);
    std::size_t n = xy.size() / 2;
    if (n < 2) return;
    if (d.Work != nullptr) {
        double sum = 0;
        for (std::size_t i = 0; i + 1 < n; i++)
            sum += segmentCost(im, xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3], width);
        d.Work->Charge(Spend::Shapes, Dots(sum, 1));
    }
    for (std::size_t i = 0; i + 1 < n; i++) {
        int64_t x0 = xy[2 * i], y0 = xy[2 * i + 1], x1 = xy[2 * i + 2], y1 = xy[2 * i + 3];
        if (width == 1)
            line8(im, x0, y0, x1, y1, k);
        else
            drawWideLine(im, x0, y0, x1, y1, k, width, nullptr);
    }
    if (width == 1) point8(im, xy[2 * n - 2], xy[2 * n - 1], k);
}

// Compass bearing of the segment from s to e: 0 up, 90 right, 180 down.
double bearing(const Point& s, const Point& e) {
    return pyMod(Atan2(e.X - s.X, s.Y - e.Y) * 180 / kPi, 360);
}

// Toward zero: floor of a positive value, ceiling of any other.
double towardZero(double v) { return v > 0 ? std::floor(v) : std::ceil(v); }

}  // namespace

Draw NewDraw(Image& im) {
    Draw d;
    d.Im = &im;
    const std::string& m = im.Mode;
    d.FontMode.assign(1, (m == "1" || m == "P" || m == "I" || m == "F") ? '1' : 'L');
    return d;
}

Draw Draw::Exact() const {
    Draw d;
    d.Im = Im;
    d.FontMode = FontMode;
    d.Up = Up;
    d.Work = Work;
    return d;
}

void Draw::Rectangle(const Box& box, int fill, int outline, int width) {
    if (Hook) {
        Draw exact = Exact();
        if (Hook->Rect(exact, box, 0, fill, outline, width)) return;
    }
    if (fill != -1) rawRect(*this, box, fill, 1, 0);
    if (outline != -1 && outline != fill && width != 0) rawRect(*this, box, outline, 0, width);
}

void Draw::Ellipse(const Box& box, int fill, int outline, int width) {
    if (Hook) {
        Draw exact = Exact();
        if (Hook->Ellipse(exact, box, fill, outline, width)) return;
    }
    if (fill != -1) rawEllipse(*this, box, fill, 1, 0);
    if (outline != -1 && outline != fill && width != 0) rawEllipse(*this, box, outline, 0, width);
}

void Draw::Pieslice(const Box& box, double start, double end, int fill) {
    if (fill == -1) return;
    rawPieslice(*this, box, start, end, fill, 1, 0);
}

void Draw::Polygon(std::span<const Point> points, int fill, int outline, int width) {
    if (Hook) {
        Draw exact = Exact();
        if (Hook->Polygon(exact, points, fill, outline, width)) return;
    }
    if (fill != -1) rawPolygon(*this, points, fill, 1, 0, nullptr);
    if (outline == -1 || outline == fill || width == 0) return;
    if (width == 1) {
        rawPolygon(*this, points, outline, 0, 1, nullptr);
        return;
    }
    // The outline is a wide line centred on each side, kept to the polygon's own fill so that
    // it grows inward only.
    Image& im = target(*this);
    // The mask is as large as the image: made only when the outline may be drawn.
    Charge(Work, Spend::Shapes, Dots(static_cast<double>(im.W) * kRunPixel, static_cast<double>(im.H)));
    Image mask = New("1", im.W, im.H, 0);
    Draw md = NewDraw(mask);
    md.Work = Work;
    rawPolygon(md, points, 1, 1, 0, nullptr);
    rawPolygon(*this, points, outline, 0, 2 * int64_t(width) - 1, &mask);
}

void Draw::Line(std::span<const Point> points, int fill, int width, std::string_view joint) {
    if (fill == -1 || width == 0) return;
    if (Hook) {
        Draw exact = Exact();
        if (Hook->Line(exact, points, fill, width, joint)) return;
    }
    rawLines(*this, points, fill, width);
    if (joint != "curve" || width <= 4) return;
    for (std::size_t i = 1; i + 1 < points.size(); i++) {
        const Point& p = points[i];
        double a0 = bearing(points[i - 1], p), a1 = bearing(p, points[i + 1]);
        if (a0 == a1) continue;  // straight on: no joint
        bool flipped = (a1 > a0 && a1 - 180 > a0) || (a1 < a0 && a1 + 180 > a0);
        double h = 0.5 * width;
        Box pie{p.X - h + 1, p.Y - h + 1, p.X + h - 1, p.Y + h - 1};
        double start = flipped ? a1 + 90 : a0 - 90, end = flipped ? a0 + 90 : a1 - 90;
        Pieslice(pie, start - 90, end - 90, fill);
        if (width > 8) {
            // Cover the gaps between the segments and the round joint.
            double dist = 0.5 * width - 1;
            auto at = [&](double t) {
                double r = (t - 90) * kPi / 180;
                return Point{p.X + towardZero(dist * Cos(r)), p.Y + towardZero(dist * Sin(r))};
            };
            double side = flipped ? 90 : -90;
            Point gap[3] = {at(a0 + side), p, at(a1 + side)};
            Line(gap, fill, 3, "");
        }
    }
}

void Draw::RoundedRectangle(const Box& box, double radius, int fill, int outline, int width) {
    if (Hook) {
        Draw exact = Exact();
        if (Hook->Rect(exact, box, radius, fill, outline, width)) return;
    }
    checkBox(box);
    // Python's min: a later argument wins only when strictly smaller.
    double d = box.X1 - box.X0;
    if (box.Y1 - box.Y0 < d) d = box.Y1 - box.Y0;
    if (2 * radius < d) d = 2 * radius;
    double x0 = pyRound(box.X0), y0 = pyRound(box.Y0), x1 = pyRound(box.X1), y1 = pyRound(box.Y1);
    bool fullX = d >= x1 - x0 - 1;
    if (fullX) d = x1 - x0;
    bool fullY = d >= y1 - y0 - 1;
    if (fullY) d = y1 - y0;
    if (fullX && fullY) {
        Ellipse(box, fill, outline, width);
        return;
    }
    if (d == 0) {
        Rectangle(box, fill, outline, width);
        return;
    }
    double r = std::floor(d / 2);
    struct Part {
        Box b;
        double start, end;
    };
    Part parts[4];
    int n = 0;
    if (fullX) {
        parts[n++] = {{x0, y0, x0 + d, y0 + d}, 180, 360};
        parts[n++] = {{x0, y1 - d, x0 + d, y1}, 0, 180};
    } else if (fullY) {
        parts[n++] = {{x0, y0, x0 + d, y0 + d}, 90, 270};
        parts[n++] = {{x1 - d, y0, x1, y0 + d}, 270, 90};
    } else {
        parts[n++] = {{x0, y0, x0 + d, y0 + d}, 180, 270};
        parts[n++] = {{x1 - d, y0, x1, y0 + d}, 270, 360};
        parts[n++] = {{x1 - d, y1 - d, x1, y1}, 0, 90};
        parts[n++] = {{x0, y1 - d, x0 + d, y1}, 90, 180};
    }
    if (fill != -1) {
        for (int i = 0; i < n; i++) rawPieslice(*this, parts[i].b, parts[i].start, parts[i].end, fill, 1, 0);
        if (fullX)
            rawRect(*this, {x0, y0 + r + 1, x1, y1 - r - 1}, fill, 1, 0);
        else if (x1 - r - 1 >= x0 + r + 1)
            rawRect(*this, {x0 + r + 1, y0, x1 - r - 1, y1}, fill, 1, 0);
        if (!fullX && !fullY) {
            rawRect(*this, {x0, y0 + r + 1, x0 + r, y1 - r - 1}, fill, 1, 0);
            rawRect(*this, {x1 - r, y0 + r + 1, x1, y1 - r - 1}, fill, 1, 0);
        }
    }
    if (outline != -1 && outline != fill && width != 0) {
        for (int i = 0; i < n; i++) rawArc(*this, parts[i].b, parts[i].start, parts[i].end, outline, width);
        // Corners a pixel apart leave no straight piece; a box for it would be refused.
        if (!fullX && x1 - r - 1 >= x0 + r + 1) {
            rawRect(*this, {x0 + r + 1, y0, x1 - r - 1, y0 + width - 1}, outline, 1, 0);
            rawRect(*this, {x0 + r + 1, y1 - width + 1, x1 - r - 1, y1}, outline, 1, 0);
        }
        if (!fullY) {
            rawRect(*this, {x0, y0 + r + 1, x0 + width - 1, y1 - r - 1}, outline, 1, 0);
            rawRect(*this, {x1 - width + 1, y0 + r + 1, x1, y1 - r - 1}, outline, 1, 0);
        }
    }
}

}  // namespace pil
