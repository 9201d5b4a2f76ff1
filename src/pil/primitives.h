#pragma once
// The exact scan-line primitives under the drawing state: one ink byte per pixel on a one-byte
// image, clipped to the image, nothing blended. Only the imaging core calls these.
#include <cstdint>
#include <span>
#include <vector>

#include "pil/image.h"

namespace pil {

// One side of a polygon. Coordinates are 64-bit so that no difference overflows.
struct edge {
    int d = 0;  // 0 horizontal, 1 first vertex upper, -1 otherwise
    int64_t x0 = 0, y0 = 0;
    int64_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    float dx = 0;  // change of x per row
};

// lines.cpp
void point8(Image& im, int64_t x, int64_t y, uint8_t ink);
void hline8(Image& im, int64_t x0, int64_t y, int64_t x1, uint8_t ink, const Image* mask);
void line8(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink);
edge addEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
float edgeX(const edge& e, int64_t y);
void polygonGeneric(Image& im, std::span<const edge> edges, uint8_t ink, const Image* mask);
void drawWideLine(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink,
                  int64_t width, const Image* mask);
void drawRectangle(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink,
                   bool fill, int64_t width);
// xy holds x0, y0, x1, y1, ...
void drawPolygon(Image& im, std::span<const int32_t> xy, uint8_t ink, bool fill, int64_t width,
                 const Image* mask);

// ellipse.cpp; angles in degrees, clockwise from +x.
void ellipseNew(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink,
                bool fill, int64_t width);
void drawArc(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, float start, float end,
             uint8_t ink, int64_t width);
void drawPieslice(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, float start,
                  float end, uint8_t ink, bool fill, int64_t width);
// Brings start into [0, 360) and end into [start, start + 360].
void normalizeAngles(float& start, float& end);

}  // namespace pil
