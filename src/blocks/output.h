#pragma once
// Page output: the one-bit page for the print head, the page as a plain grey raster, and the
// page as PNG bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "pil/image.h"

namespace blocks {

// The page cut at the threshold (0 means 150): grey at or above it white (255), below it
// black (0); still an "L" image. A page handed over (moved) is cut in place.
pil::Image Print(pil::Image page, int64_t threshold);

// An 8-bit grey raster, rows Stride bytes apart.
struct GrayRaster {
    int64_t W = 0;
    int64_t H = 0;
    int64_t Stride = 0;
    std::vector<uint8_t> Pix;
};
GrayRaster Gray(const pil::Image& page);

// The page as an 8-bit greyscale PNG: IHDR, IDAT and IEND only. Raises pil::Error for an
// image without pixels, which no page is.
std::string PNG(const pil::Image& page);

}  // namespace blocks
