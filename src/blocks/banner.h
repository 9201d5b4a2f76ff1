#pragma once
// The banner's own pieces, for its painter and its tests: where the lines of a banner go
// across the paper and how long its strip is, and the ornaments at its ends.
#include <string>
#include <string_view>
#include <vector>

#include "pil/draw.h"

namespace blocks {

class Ctx;
struct Banner;

// A banner laid out on a strip as high as the paper is wide (w dots), before it is turned.
struct bannerPlan {
    std::string face;
    std::vector<std::string> lines;  // as printed, blank ones dropped
    double edge = 0;                 // from each side of the strip to the first band
    double band = 0;                 // height of each line's band (negative for very many lines)
    double gap = 0;                  // between bands
    double start = 0;                // the first size tried
    double size = 0;                 // the size the lines are set at
    double asc = 0, desc = 0;        // ink of the sample text above and below its baseline
    std::vector<double> widths;      // advance of each line
    double widest = 0;
    std::string ornament;            // empty for none
    double orn = 0;                  // ornament size
    double length = 0;               // strip length, along the paper
};

// The plan of the banner on a strip w dots high; no lines when the text is blank.
bannerPlan planBanner(Ctx& ctx, const Banner& b, double w);

// One ornament ("dot", "star", "sparkle", "diamond", "heart"; any other name draws nothing)
// size dots across, centred on (cx, cy), filled with the ink through the drawing state.
void drawOrnament(pil::Draw& d, std::string_view name, double cx, double cy, double size, int ink);

// The corners of a polygonal ornament (star, sparkle, diamond, heart); none for the others.
std::vector<pil::Point> ornamentPoints(std::string_view name, double cx, double cy, double size);

}  // namespace blocks
