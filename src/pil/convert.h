#pragma once
// Mode conversion internals shared inside the imaging core.
#include <cstdint>
#include <string_view>

#include "pil/image.h"

namespace pil {

// Writes every output pixel of one row from the input pixel at the same column.
using RowConverter = void (*)(uint8_t* out, const uint8_t* in, int64_t width);

// The row converter from one mode to another, or nullptr when the pair has none.
RowConverter converter(std::string_view from, std::string_view to);

// Floyd-Steinberg error diffusion of an "L" or "RGB" image to a new "1" image.
Image tobilevel(const Image& im);

}  // namespace pil
