// The drawing state's shape operations: the hook first, then the exact primitives with
// Pillow's rules for inks, outlines, wide polygon outlines, joints and rounded corners.
#include "pil/draw.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "pil/arith.h"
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

void rawRect(Draw& d, const Box& box, int ink, int fill, int width) {
    checkBox(box);
    Image& im = target(d);
    uint8_t k = clip8(ink);
    IBox b = truncBox(box);
    drawRectangle(im, b.x0, b.y0, b.x1, b.y1, k, fill != 0, width);
}

void rawEllipse(Draw& d, const Box& box, int ink, int fill, int width) {
    checkBox(box);
    Image& im = target(d);
    uint8_t k = clip8(ink);
    IBox b = truncBox(box);
    checkEllipse(b);
    ellipseNew(im, b.x0, b.y0, b.x1, b.y1, k, fill != 0, width);
}

void rawArc(Draw& d, const Box& box, double start, double end, int ink, int width) {
    checkBox(box);
    Image& im = target(d);
    uint8_t k = clip8(ink);
    IBox b = truncBox(box);
    checkEllipse(b);
    drawArc(im, b.x0, b.y0, b.x1, b.y1, angle(start), angle(end), k, width);
}

void rawPieslice(Draw& d, const Box& box, double start, double end, int ink, int fill,
                 int width) {
    checkBox(box);
    Image& im = target(d);
    uint8_t k = clip8(ink);
    IBox b = truncBox(box);
    checkEllipse(b);
    drawPieslice(im, b.x0, b.y0, b.x1, b.y1, angle(start), angle(end), k, fill != 0, width);
}

void rawPolygon(Draw& d, std::span<const Point> pts, int ink, int fill, int64_t width,
                const Image* mask) {
    if (pts.size() < 2) throw Error("wrong number of coordinates");
    Image& im = target(d);
    std::vector<int32_t> xy = flat(pts);
    drawPolygon(im, xy, clip8(ink), fill != 0, width, mask);
}

void rawLines(Draw& d, std::span<const Point> pts, int ink, int width) {
    Image& im = target(d);
    std::vector<int32_t> xy = flat(pts);
    uint8_t k = clip8(ink);
    std::size_t n = xy.size() / 2;
    if (n < 2) return;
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
    Image mask = New("1", im.W, im.H, 0);
    Draw md = NewDraw(mask);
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
