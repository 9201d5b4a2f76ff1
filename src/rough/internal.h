#pragma once
// The pen's building blocks, shared by its source files and their tests.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pil/draw.h"
#include "rough/pen.h"

namespace rough {

using Path = std::vector<pil::Point>;

// Bounds that keep outside input from stalling a render or exhausting memory. Shapes beyond
// them are declined and drawn exactly; hatching beyond them is filled solid.
inline constexpr double kMaxCoord = 16777216;       // 2^24 dots either way
inline constexpr double kMaxPathPoints = 262144;    // resampled points of one shape
inline constexpr int kMaxPenWidth = 256;            // discs at every point get slow beyond
inline constexpr double kMaxHatchArea = 16777216;   // pixels of one scratch image

// The wobble of one stroke: an offset along the normal as a function of arc length.
struct noise {
    double Amp = 0;  // dots
    double P1 = 0, P2 = 0;    // periods, dots of path length
    double Ph1 = 0, Ph2 = 0;  // phases, radians
    double at(double s) const;
};

// Amplitude max(0.5, min(Amp, 0.06 * size)); four draws from the pen.
noise newNoise(Pen& pen, double size);

// p * sqrt(1 + (q/p)^2) with p, q the larger and smaller of |dx|, |dy|.
double segLen(double dx, double dy);

struct Resampled {
    Path Points;
    std::vector<double> Lengths;  // arc length from the first point, one per point
};

// Steps of at most 3 dots; points must hold at least one point. Closed paths go round
// without repeating the first point at the end.
Resampled resample(std::span<const pil::Point> points, bool closed);

// Each point moved along its unit normal by the noise at its arc length, plus extra(i).
Path displace(std::span<const pil::Point> points, std::span<const double> lengths,
              const noise& n, bool closed, const std::function<double(int64_t)>& extra = {});

// A polyline, with discs at every point when wider than 2 to round the joins and ends.
void stroke(pil::Draw& d, std::span<const pil::Point> points, int ink, int width);

// Closed hand-drawn shape: displaced fill (or hatching) and an outline that overshoots.
void loop(Pen& pen, pil::Draw& d, std::span<const pil::Point> path, double size, int fill,
          int outline, int width);
// Open hand-drawn stroke with a slight turn about its middle.
void line(Pen& pen, pil::Draw& d, std::span<const pil::Point> path, int ink, int width);
// Wobbly 45-degree hatching clipped to the closed path.
void hatch(Pen& pen, pil::Draw& d, std::span<const pil::Point> path, int ink);

// Clockwise from the right end of the top side; the four corners when the radius is under 1.
Path roundedPath(const pil::Box& box, double radius);
// Clockwise from the right end, at least 12 points.
Path ellipsePath(const pil::Box& box);
// (min x, min y, max x, max y); empty input gives (+inf, +inf, -inf, -inf).
pil::Box bounds(std::span<const pil::Point> points);

}  // namespace rough
