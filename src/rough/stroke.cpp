// The four steps of every hand-drawn stroke: noise, resampling, displacement and stroking.
// The floating-point expressions keep the written order; sine comes from the portable routine.
#include <algorithm>
#include <cmath>

#include "pil/portable_math.h"
#include "rough/internal.h"

namespace rough {
namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

noise newNoise(Pen& pen, double size) {
    noise n;
    // The floor is applied last, so even a pen with Amp 0 wobbles by up to half a dot. With Amp 2
    // and size 10 the result is 0.6.
    n.Amp = std::max(0.5, std::min(pen.Amp, 0.06 * size));
    // These stay separate statements in this order; swapping two of them would change every
    // drawing made from the same seed.
    n.P1 = pen.R.Between(90, 170);
    n.P2 = pen.R.Between(26, 48);
    n.Ph1 = pen.R.Between(0, kTwoPi);
    n.Ph2 = pen.R.Between(0, kTwoPi);
    return n;
}

double noise::at(double s) const {
    double t = kTwoPi * s;
    // The weights 0.7 and 0.3 add up to 1, so the offset never exceeds Amp by more than rounding.
    double a = 0.7 * pil::Sin(t / P1 + Ph1);
    double b = 0.3 * pil::Sin(t / P2 + Ph2);
    return (a + b) * Amp;
}

double segLen(double dx, double dy) {
    double ax = std::fabs(dx), ay = std::fabs(dy);
    double p = std::max(ax, ay), q = std::min(ax, ay);
    // Avoids 0 / 0 for coinciding points.
    if (p == 0) return 0;
    double r = q / p;
    return p * std::sqrt(1 + r * r);
}

Resampled resample(std::span<const pil::Point> points, bool closed) {
    Path in(points.begin(), points.end());
    if (closed && in.size() >= 2) in.push_back(in.front());
    Resampled out;
    if (in.empty()) return out;
    out.Points.push_back(in[0]);
    out.Lengths.push_back(0);
    double acc = 0;
    for (std::size_t i = 0; i + 1 < in.size(); i++) {
        const pil::Point a = in[i], b = in[i + 1];
        double d = segLen(b.X - a.X, b.Y - a.Y);
        if (d == 0) continue;
        // Callers bound their shapes, so d is finite and the step count small.
        int64_t n = static_cast<int64_t>(std::ceil(d / 3));
        for (int64_t k = 1; k <= n; k++) {
            double t = static_cast<double>(k) / static_cast<double>(n);
            out.Points.push_back({a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t});
            out.Lengths.push_back(acc + t * d);
        }
        acc = acc + d;
    }
    // The last point is the first one come round again. If all points coincide only one was
    // emitted, and it has to stay.
    if (closed && out.Points.size() > 1) {
        out.Points.pop_back();
        out.Lengths.pop_back();
    }
    return out;
}

Path displace(std::span<const pil::Point> points, std::span<const double> lengths,
              const noise& n, bool closed, const std::function<double(int64_t)>& extra) {
    const std::size_t count = points.size();
    Path out(count);
    for (std::size_t i = 0; i < count; i++) {
        pil::Point prev, next;
        if (closed) {
            prev = points[(i + count - 1) % count];
            next = points[(i + 1) % count];
        } else if (i == 0) {
            // End points have one neighbour, so the direction is taken from the point itself; a
            // lone point gets no direction and stays in place.
            prev = points[0];
            next = points[count == 1 ? 0 : 1];
        } else if (i == count - 1) {
            prev = points[count - 2];
            next = points[count - 1];
        } else {
            prev = points[i - 1];
            next = points[i + 1];
        }
        double dx = next.X - prev.X, dy = next.Y - prev.Y;
        double l = segLen(dx, dy);
        double nx = 0, ny = 0;
        if (l > 0) {
            // The direction between the neighbours turned a quarter: heading right, (1, 0), gives
            // (0, 1), so a positive offset adds to Y. Coinciding neighbours leave the normal at
            // zero.
            nx = -dy / l;
            ny = dx / l;
        }
        double o = n.at(lengths[i]);
        // Calling an empty std::function throws, hence the test.
        if (extra) o = extra(static_cast<int64_t>(i)) + o;
        out[i] = {points[i].X + nx * o, points[i].Y + ny * o};
    }
    return out;
}

void stroke(pil::Draw& d, std::span<const pil::Point> points, int ink, int width) {
    if (points.size() < 2) return;
    d.Line(points, ink, width, "");
    if (width <= 2) return;
    // Width 5 gives r = 2, so each disc's box runs from p - 2 to p + 2.
    double r = width * 0.5 - 0.5;
    for (const pil::Point& p : points) d.Ellipse({p.X - r, p.Y - r, p.X + r, p.Y + r}, ink, -1, 1);
}

}  // namespace rough
