#pragma once
// The drawing state: exact shapes on one-byte images, with an optional shape hook that may
// draw a shape its own way first, and the text callback and recorder used by text drawing.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "pil/budget.h"
#include "pil/image.h"

namespace pil {

class Font;      // font.h
struct Upright;  // upright.h
class Draw;

struct Point {
    double X = 0;
    double Y = 0;
};

// Both corners included.
struct Box {
    double X0 = 0;
    double Y0 = 0;
    double X1 = 0;
    double Y1 = 0;
};

// Offered every rectangle, rounded rectangle, ellipse, polygon and polyline before it is drawn
// exactly. The state handed in is a copy from Draw::Exact (no hook), so an implementation can
// draw its strokes through it without being called again. True: the shape is finished.
class Hook {
public:
    virtual ~Hook() = default;
    virtual bool Ellipse(Draw& d, const Box& box, int fill, int outline, int width) = 0;
    virtual bool Line(Draw& d, std::span<const Point> points, int fill, int width,
                      std::string_view joint) = 0;
    virtual bool Polygon(Draw& d, std::span<const Point> points, int fill, int outline,
                         int width) = 0;
    virtual bool Rect(Draw& d, const Box& box, double radius, int fill, int outline,
                      int width) = 0;
};

// Inks are integers, -1 meaning none; others are clamped to 0..255 when drawn. Widths are
// pixels; 0 means no outline. Failures raise pil::Error.
class Draw {
public:
    Image* Im = nullptr;       // the target; shapes need one byte per pixel
    std::string FontMode;      // "1" or "L", for text drawing
    pil::Hook* Hook = nullptr;  // not owned
    std::function<void(std::string_view text, const Image& mask, int64_t x, int64_t y)> OnText;
    Upright* Up = nullptr;     // not owned
    std::string Field;         // the document field of the text being drawn
    // Charged with the dots every shape and text covers before it is drawn; not owned. None:
    // nothing is counted.
    Budget* Work = nullptr;

    // Same image, font mode, recorder and budget; no hook, no text callback, empty field.
    Draw Exact() const;

    void Rectangle(const Box& box, int fill, int outline, int width);
    void Ellipse(const Box& box, int fill, int outline, int width);
    void Polygon(std::span<const Point> points, int fill, int outline, int width);
    // joint "curve" rounds the inner corners of lines wider than 4.
    void Line(std::span<const Point> points, int fill, int width, std::string_view joint);
    void RoundedRectangle(const Box& box, double radius, int fill, int outline, int width);
    // Filled slice with angles in degrees clockwise from +x; never asks the hook.
    void Pieslice(const Box& box, double start, double end, int fill);

    // text.cpp
    void Text(double x, double y, std::string_view text, Font& font, int fill,
              std::string_view anchor, double strokeWidth, int strokeFill);
};

// A drawing state on im: FontMode "1" for modes "1", "P", "I" and "F", else "L".
Draw NewDraw(Image& im);

}  // namespace pil
