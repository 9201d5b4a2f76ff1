#pragma once
// QR Code pictures for the painters.
#include <cstdint>
#include <string_view>
#include <vector>

#include "pil/image.h"

namespace render {

// The error-correction level of a level letter ("L", "M", "Q", "H"); any other letter gives
// level M.
int QRLevel(std::string_view letter);

// A grey "L" picture of the text's QR Code at the letter's level: modules of
// max(2, side / n) pixels, dark 0 and light 255, no quiet zone, so the picture may come out
// smaller or larger than side. Raises pil::Error with the encoder's message when the text
// does not fit.
pil::Image QRImage(std::string_view text, int64_t side, std::string_view level);

// The same picture of a module grid already encoded (qr::Matrix).
pil::Image QRImage(const std::vector<std::vector<bool>>& grid, int64_t side);

}  // namespace render
