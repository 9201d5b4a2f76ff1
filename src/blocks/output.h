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

// The same PNG bytes as PNG, for a page that arrives row by row: the rows are filtered and
// compressed as they come and the header, which holds the height, is filled in at the end.
class PNGRows {
public:
    explicit PNGRows(int64_t w);
    ~PNGRows();
    PNGRows(const PNGRows&) = delete;
    PNGRows& operator=(const PNGRows&) = delete;

    // One row of w grey bytes.
    void Row(const uint8_t* row);
    // The PNG of the rows so far; raises pil::Error when there are none.
    std::string Finish();

private:
    void start();
    void deflateRow(int flush);

    int64_t w_;
    int64_t h_ = 0;
    std::vector<uint8_t> prev_, filtered_;
    // A page of few rows waits here: PNG sizes the compressor's window to a small image and
    // leaves a single row unfiltered.
    std::vector<uint8_t> early_;
    struct Stream;
    Stream* z_ = nullptr;
    std::string out_;
};

}  // namespace blocks
