#pragma once
// JPEG decoding through libjpeg-turbo with fixed settings, so that a photograph gives the same
// samples on every processor.
#include <cstdint>
#include <optional>
#include <span>

#include "pil/budget.h"
#include "pil/image.h"

namespace pil {

// Pictures with more pixels than this are refused before anything is decoded (Pillow's
// MAX_IMAGE_PIXELS: a 2 GiB budget for three bands with room for the decoder's own buffers).
inline constexpr int64_t kMaxPicturePixels = kMaxImageBytes / 24;
static_assert(kMaxPicturePixels == 89478485);
// The message of a refused picture, the same for every picture format.
inline constexpr const char* kPictureTooLarge = "the picture has more than 89478485 pixels";
// A progressive JPEG keeps every coefficient of the picture until its last scan: two bytes
// a sample. Those of more than this many bytes are refused before they are decoded.
inline constexpr int64_t kMaxCoefficientBytes = int64_t(128) << 20;
inline constexpr const char* kProgressiveTooLarge =
    "a progressive JPEG this large can't be read; save it as a baseline (not progressive) JPEG";
// Hostile progressive files repeat scans to burn time; real ones have a dozen or so. Files of
// more are refused before anything is decoded.
inline constexpr int kMaxScans = 500;
inline constexpr const char* kTooManyScans = "JPEG picture has more than 500 scans";

// One of three outcomes: Ok with the image; not Ok with Err set (the data is not a decodable
// JPEG, "image file is truncated" when it ends early); not Ok without Err (a kind of picture
// this decoder does not convert, for the caller's other decoders).
struct JPEGResult {
    std::optional<Image> Im;
    bool Ok = false;
    std::optional<Error> Err;
};

// "L" for one component, "RGB" (fourth bytes 255) for three and four (Adobe CMYK) components.
// With grey set, every picture comes out "L": colour rows are made grey as they are decoded
// (the bytes of Convert("L") of the colour picture), so no colour copy is held.
// Failures are returned, never raised.
// A denominator of 2, 4 or 8 decodes the picture scaled by its inverse (libjpeg's own
// scaling: each side rounded up).
// With a budget, the decoding is charged before it starts: every scan of the file reads each
// block of the components it covers, and every pixel made is converted. That charge is the one
// failure raised (OverBudget); the budget also counts the picture as decoded.
JPEGResult DecodeJPEG(std::span<const uint8_t> data, bool grey = false, int denom = 1, Budget* work = nullptr);

}  // namespace pil
