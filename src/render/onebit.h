#pragma once
// One-bit conversion of pictures and pages for the thermal print head.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pil/image.h"

namespace render {

// A new "1" image of the same size from an image of any mode, reduced to grey first (alpha
// ignored). method is "none" or "threshold" (white where grey >= threshold), "floyd"
// (Floyd-Steinberg), "ordered" (4 x 4 Bayer) or "atkinson"; anything else raises pil::Error
// "unknown dither mode \"...\"". The threshold matters to the cut-off only.
pil::Image To1Bit(const pil::Image& im, std::string_view method, int64_t threshold);


// Cuts a one-byte image where it lies: 255 where a byte is at least threshold, 0 below; the
// mode stays. Raises pil::Error for an image of more bytes a pixel.
void CutAt(pil::Image& im, int64_t threshold);
// The same cut of n bytes from in to out (which may be in).
void CutRow(const uint8_t* in, uint8_t* out, std::size_t n, int64_t threshold);

}  // namespace render
