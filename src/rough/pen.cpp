// The pen as shape hook: which shapes it takes, the paths it makes of them, and the closed
// and open hand-drawn strokes, each taking its draws from the generator in a fixed order.
#include <algorithm>
#include <cmath>
#include <limits>

#include "pil/portable_math.h"
#include "rough/internal.h"

namespace rough {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr uint64_t kPenSequence = 0x5eed;

bool usable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoord; }

// Boxes the pen may take: finite, in range, not inverted (the exact drawing reports those),
// and small enough that their resampled outline stays bounded.
bool usableBox(const pil::Box& b) {
    if (!usable(b.X0) || !usable(b.Y0) || !usable(b.X1) || !usable(b.Y1)) return false;
    if (b.X0 > b.X1 || b.Y0 > b.Y1) return false;
    // Half the perimeter is enough of a bound: at steps of up to 3 dots the outline gets about 2 *
    // (w + h) / 3 points, which is below w + h for large boxes.
    return (b.X1 - b.X0) + (b.Y1 - b.Y0) <= kMaxPathPoints;
}

// Paths the pen may take: finite, in range, and resampling to a bounded number of points.
bool usablePath(std::span<const pil::Point> pts, bool closed) {
    // Starts at 1 for the first point, which resample emits before any step. A double cannot
    // overflow here however many long edges are added up.
    double count = 1;
    for (std::size_t i = 0; i < pts.size(); i++) {
        if (!usable(pts[i].X) || !usable(pts[i].Y)) return false;
        const pil::Point& next = i + 1 < pts.size() ? pts[i + 1] : pts[0];
        // The same rounding as in resample, so the count matches what it will produce: a 10-dot
        // edge counts 4. The closing edge counts only for closed paths.
        if (i + 1 < pts.size() || closed) count += std::ceil(segLen(next.X - pts[i].X, next.Y - pts[i].Y) / 3);
    }
    return count <= kMaxPathPoints;
}

}  // namespace

Pen NewPen(std::span<const std::string_view> texts, double amp) {
    Pen p;
    p.R = NewPCG32(Seed(texts), kPenSequence);
    p.Amp = amp;
    p.Hatch = false;
    return p;
}

Pen NewPen(std::initializer_list<std::string_view> texts, double amp) {
    return NewPen(std::span<const std::string_view>(texts.begin(), texts.size()), amp);
}

pil::Box bounds(std::span<const pil::Point> points) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Starts inverted so that the first point replaces all four sides.
    pil::Box b{inf, inf, -inf, -inf};
    for (const pil::Point& p : points) {
        if (p.X < b.X0) b.X0 = p.X;
        if (p.Y < b.Y0) b.Y0 = p.Y;
        if (p.X > b.X1) b.X1 = p.X;
        if (p.Y > b.Y1) b.Y1 = p.Y;
    }
    return b;
}

Path roundedPath(const pil::Box& box, double radius) {
    double w = box.X1 - box.X0, h = box.Y1 - box.Y0;
    // The radius is held to half the shorter side, so neighbouring arcs can meet but not overlap;
    // a negative radius falls through to the plain corners.
    double r = std::min(radius, 0.5 * std::min(w, h));
    if (r < 1) return {{box.X0, box.Y0}, {box.X1, box.Y0}, {box.X1, box.Y1}, {box.X0, box.Y1}};
    // Steps per quarter arc, each about 3 dots or less. Radius 10 has an arc of 15.7 dots, so k is
    // 6 and the whole path 4 * 7 = 28 points.
    int64_t k = std::max<int64_t>(3, static_cast<int64_t>(std::ceil((0.5 * (kPi * r)) / 3)));
    struct Arc {
        double cx, cy, a0;
    };
    const Arc arcs[4] = {
        {box.X1 - r, box.Y0 + r, -kHalfPi},
        {box.X1 - r, box.Y1 - r, 0},
        {box.X0 + r, box.Y1 - r, kHalfPi},
        {box.X0 + r, box.Y0 + r, kPi},
    };
    Path path;
    path.reserve(static_cast<std::size_t>(4 * (k + 1)));
    for (const Arc& arc : arcs) {
        // Both ends of the arc are included, since the straight sides are just the gaps between
        // arcs. Where two arcs meet, the end point may appear twice; resample skips such
        // zero-length edges.
        for (int64_t j = 0; j <= k; j++) {
            double a = (static_cast<double>(j) * kHalfPi) / static_cast<double>(k) + arc.a0;
            path.push_back({pil::Cos(a) * r + arc.cx, pil::Sin(a) * r + arc.cy});
        }
    }
    return path;
}

Path ellipsePath(const pil::Box& box) {
    double rx = (box.X1 - box.X0) * 0.5, ry = (box.Y1 - box.Y0) * 0.5;
    double cx = (box.X1 + box.X0) * 0.5, cy = (box.Y1 + box.Y0) * 0.5;
    // Takes pi * (rx + ry) as the circumference. Radii 10 and 5 give 47.1 / 3, rounded up to 16
    // points.
    int64_t n = std::max<int64_t>(12, static_cast<int64_t>(std::ceil((kPi * (rx + ry)) / 3)));
    Path path;
    path.reserve(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; i++) {
        double a = (static_cast<double>(i) * kTwoPi) / static_cast<double>(n);
        path.push_back({pil::Cos(a) * rx + cx, pil::Sin(a) * ry + cy});
    }
    return path;
}

// The path must hold at least one point, because the total is read from the back of Lengths. Draws
// five numbers: four for the noise, then the skew.
void line(Pen& pen, pil::Draw& d, std::span<const pil::Point> path, int ink, int width) {
    Resampled rs = resample(path, false);
    // The fixed size caps the amplitude at 0.06 * 60 = 3.6 dots, whatever the length of the
    // stroke.
    noise n = newNoise(pen, 60);
    double skew = pen.R.Between(-0.7, 0.7) * n.Amp;
    double total = rs.Lengths.back();
    // Besides its wobble the stroke turns slightly about its middle.
    auto extra = [&](int64_t i) {
        if (total == 0) return 0.0;
        // Runs evenly from -skew at the start through 0 at the middle to +skew at the end.
        return 2 * (skew * (rs.Lengths[static_cast<std::size_t>(i)] / total - 0.5));
    };
    Path moved = displace(rs.Points, rs.Lengths, n, false, extra);
    stroke(d, moved, ink, width);
}

void loop(Pen& pen, pil::Draw& d, std::span<const pil::Point> path, double size, int fill,
          int outline, int width) {
    Resampled rs = resample(path, true);
    const std::size_t count = rs.Points.size();
    // Leaves before the first draw, so the generator does not move.
    if (count < 3) return;
    noise n = newNoise(pen, size);
    Path filled = displace(rs.Points, rs.Lengths, n, true);
    // The hatching is clipped to the displaced path, so it ends at the same wobbly edge that the
    // outline follows.
    if (fill != -1 && pen.Hatch && size >= 16) {
        hatch(pen, d, filled, fill);
        if (outline == -1 || outline == fill) {
            // A shape without an outline of its own gets a thin one in the fill ink. This must
            // come before fill is cleared: outline then differs from fill and passes the test
            // below, which would otherwise end the stroke here.
            outline = fill;
            width = 2;
        }
        fill = -1;
    }
    if (fill != -1) d.Polygon(filled, fill, -1, 0);
    if (outline == -1 || outline == fill || width == 0) return;

    const double N = static_cast<double>(count);
    auto start = static_cast<std::size_t>(pen.R.Float() * N);
    // The overlap is 4 to 8 percent of the points and at least 2: with 100 points, 4 to 8 are
    // drawn again.
    auto m = static_cast<std::size_t>(std::max(2.0, std::round(pen.R.Between(0.04, 0.08) * N)));
    double drift = pen.R.Between(0.6, 1.4) * n.Amp;
    if (pen.R.Float() < 0.5) drift = -drift;

    // Once round from a random start, then the first m points again, leaving the edge
    // gradually so the stroke overshoots like a pen that does not quite close its loop.
    Path ring(count + m);
    std::vector<double> lengths(count + m);
    for (std::size_t i = 0; i < count + m; i++) {
        std::size_t j = (i + start) % count;
        ring[i] = rs.Points[j];
        // Each point keeps its own arc length rather than one counted from the new start, so the
        // outline gets the same noise as the fill, and a repeated point the same noise as on the
        // first round.
        lengths[i] = rs.Lengths[j];
    }
    auto extra = [&](int64_t i) {
        auto u = static_cast<std::size_t>(i);
        if (u < count) return 0.0;
        // The first repeated point is already off by drift / m and the last by the full drift;
        // with m = 4 the steps are 1/4, 1/2, 3/4 and 1.
        return drift * static_cast<double>(u - count + 1) / static_cast<double>(m);
    };
    // Passed as open because the ring already contains its overlap; joining its ends would bend
    // the normals there.
    Path outlined = displace(ring, lengths, n, false, extra);
    stroke(d, outlined, outline, width);
}

bool Pen::Rect(pil::Draw& d, const pil::Box& box, double radius, int fill, int outline,
               int width) {
    if (!usableBox(box) || std::isnan(radius) || width > kMaxPenWidth) return false;
    double w = box.X1 - box.X0, h = box.Y1 - box.Y0;
    double lo = std::min(w, h), hi = std::max(w, h);
    // Tested before the size limits below, which would decline a bar thinner than 4. A 100 by 3
    // bar without a separate outline becomes a line of width 4.
    if (fill != -1 && (outline == -1 || outline == fill) && lo <= 6 && hi >= 16) {
        // A thin bar: one hand-drawn line along its middle.
        pil::Point ends[2];
        if (w >= h) {
            double m = 0.5 * (box.Y1 + box.Y0);
            ends[0] = {box.X0, m};
            ends[1] = {box.X1, m};
        } else {
            double m = 0.5 * (box.X1 + box.X0);
            ends[0] = {m, box.Y0};
            ends[1] = {m, box.Y1};
        }
        line(*this, d, ends, fill, static_cast<int>(std::round(lo)) + 1);
        return true;
    }
    // Every refusal comes before the first draw, so a declined shape does not shift the wobble of
    // later ones.
    if (hi < 14 || lo < 4) return false;
    Path path = roundedPath(box, radius);
    // The shorter side sets the wobble: a box 20 high is held to 0.06 * 20 = 1.2 dots.
    loop(*this, d, path, lo, fill, outline, width);
    return true;
}

bool Pen::Ellipse(pil::Draw& d, const pil::Box& box, int fill, int outline, int width) {
    if (!usableBox(box) || width > kMaxPenWidth) return false;
    double w = box.X1 - box.X0, h = box.Y1 - box.Y0;
    double lo = std::min(w, h);
    if (lo < 10) return false;
    Path path = ellipsePath(box);
    loop(*this, d, path, lo, fill, outline, width);
    return true;
}

bool Pen::Polygon(pil::Draw& d, std::span<const pil::Point> points, int fill, int outline,
                  int width) {
    if (!usablePath(points, true) || width > kMaxPenWidth) return false;
    // An empty list gets this far, but its bounds make both w and h minus infinity, so the size
    // test declines it.
    pil::Box b = bounds(points);
    double w = b.X1 - b.X0, h = b.Y1 - b.Y0;
    if (std::max(w, h) < 14) return false;
    // The added 8 keeps flat polygons from counting as size 0; it also means that hatching, which
    // needs 16, begins at a shorter side of 8.
    loop(*this, d, points, std::min(w, h) + 8, fill, outline, width);
    return true;
}

bool Pen::Line(pil::Draw& d, std::span<const pil::Point> points, int fill, int width,
               std::string_view joint) {
    if (!usablePath(points, false) || width > kMaxPenWidth) return false;
    double total = 0;
    for (std::size_t i = 0; i + 1 < points.size(); i++)
        total += segLen(points[i + 1].X - points[i].X, points[i + 1].Y - points[i].Y);
    // Also declines empty and single-point input, whose total is 0, so line always gets a path
    // with some length.
    if (total < 12) return false;
    line(*this, d, points, fill, width);
    return true;
}

}  // namespace rough
