#pragma once
// The imaging core's own operations, for its files and its tests: the mode table, images
// made with a plain byte fill, the unchecked paste and mask fill, the resampling and affine steps
// under Resize and Rotate, and the one-byte check. Other modules use the public operations of
// image.h (New, Paste, PasteColor, Resize, Rotate, ...).
#include <cstdint>
#include <string_view>

#include "pil/image.h"

namespace pil {

struct ModeInfo {
    int ps;
    int bands;
};
// The mode table's entry, or nullptr for an unknown mode.
const ModeInfo* modeInfo(std::string_view mode);

// An image of the mode and size with every byte set to fill; New without the colour rules.
Image newImage(std::string_view mode, int64_t w, int64_t h, uint8_t fill = 0);
// The same with its bytes left unset, for a caller that writes every one of them at once.
Image newImageUnset(std::string_view mode, int64_t w, int64_t h);

// Charges the current render's budget (budget.h) for bytes copied or set, a quarter of a unit
// a byte, read and written a row at a time (the store they go to is charged as it is made).
void chargeBytes(double bytesPerRow, double rows);

// Raises Error unless the image has one byte a pixel.
void need8(const Image& im);

// Paste without the mode conversion: the pixel sizes must match.
void paste(Image& dst, const Image& src, int64_t x, int64_t y);
// PasteColor's work: the ink through the "1" or "L" mask at (x, y).
void fill2(Image& dst, uint32_t ink, const Image& mask, int64_t x, int64_t y);

// Resize's steps: a box of the source to the size with the filter (0 nearest neighbour).
Image rawResize(const Image& im, int64_t xsize, int64_t ysize, int filter, const double box[4]);
Image resample(const Image& im, int64_t xsize, int64_t ysize, int filter, const float box[4]);

// Nearest-neighbour affine transforms into out (same pixel size).
void transformAffine(const Image& im, Image& out, const double matrix[6]);
void scaleAffine(const Image& im, Image& out, const double matrix[6]);

}  // namespace pil
