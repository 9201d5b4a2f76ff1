#pragma once
// The built-in icons (Lucide, embedded under assets/icons/) as grey coverage masks.
#include <cstdint>
#include <string_view>

#include "pil/image.h"

namespace render {

// The icon's alpha channel resized to size x size with Lanczos, decoded once per name and
// size and then shared from a process-wide cache; callers must not change it. Raises
// pil::Error: "missing built-in image icons/NAME.png", a decoding failure, or the resize error
// for a size below 1 (nothing is cached on failure).
const pil::Image& Icon(std::string_view name, int64_t size);

}  // namespace render
