#pragma once
// The hand-drawn pen: the drawing state's shape hook that redraws rectangles, ellipses,
// polygons and lines as smooth wobbly strokes, every wobble drawn from its own seeded
// generator in a fixed order, so one seed always gives the same pixels.
#include <initializer_list>
#include <span>
#include <string_view>

#include "pil/draw.h"
#include "rough/pcg.h"

namespace rough {

class Pen final : public pil::Hook {
public:
    PCG32 R;
    double Amp = 0;      // largest wobble, in canvas dots
    bool Hatch = false;  // filled shapes are hatched instead of filled solid

    // Each answers false (and takes nothing from R) for shapes too small to wobble, which the
    // drawing state then draws exactly.
    bool Ellipse(pil::Draw& d, const pil::Box& box, int fill, int outline, int width) override;
    bool Line(pil::Draw& d, std::span<const pil::Point> points, int fill, int width,
              std::string_view joint) override;
    bool Polygon(pil::Draw& d, std::span<const pil::Point> points, int fill, int outline,
                 int width) override;
    bool Rect(pil::Draw& d, const pil::Box& box, double radius, int fill, int outline,
              int width) override;

    // Fills a rounded box with straight 45-degree hatching about gap dots apart.
    void HatchBox(pil::Draw& d, const pil::Box& box, double radius, int ink, int lineWidth,
                  double gap);
};

// R seeded from the texts (sequence 0x5eed), Amp = amp, Hatch off.
Pen NewPen(std::span<const std::string_view> texts, double amp);
Pen NewPen(std::initializer_list<std::string_view> texts, double amp);

}  // namespace rough
