#pragma once
// Picture files (JPEG, PNG, GIF, BMP, TIFF, WebP) into images of the imaging core, with the
// EXIF orientation and the flattening to grey or to colour with alpha.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pil/image.h"
#include "text/error.h"

namespace render {

// The kinds of picture Decode reads, as messages name them.
inline constexpr std::string_view kPictureKinds = "PNG, JPEG, GIF, BMP, TIFF or WebP";

// A picture that could not be decoded; what() is the decoder's message.
class DecodeError : public text::Error {
public:
    explicit DecodeError(const std::string& msg) : text::Error(msg) {}
    std::string Msg() const { return what(); }
};

// A JPEG that the imaging core found damaged or cut short.
class OpenError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

// A decoded picture. In mode "P" the image is "L" and holds palette indices.
struct Source {
    std::string Mode;                               // "L", "LA", "RGB", "RGBA" or "P"
    pil::Image Im;
    std::array<std::array<uint8_t, 4>, 256> Palette{};  // "P": red, green, blue, alpha
    int64_t Orientation = 1;                        // as stored in the file; 1 when absent

    // Righted by the orientation: a transposed copy with orientation 1, or a plain copy.
    Source ExifTranspose() const;
    // The pixels as "RGBA" (palette looked up). Raises pil::Error.
    pil::Image RGBA() const;
    // Grey over white: transparent areas come out white. Raises pil::Error.
    pil::Image ToL() const;
};

// Decodes the bytes of a picture file. Throws OpenError for a damaged or truncated JPEG and
// DecodeError for everything else (an unknown format reads "image: unknown format"); pictures
// of more than pil::kMaxPicturePixels pixels are refused before their pixels are decoded.
// With grey set, a colour JPEG is made grey row by row as it is decoded and comes back as
// mode "L" (the pixels of its ToL); other pictures are as without it.
Source Decode(std::span<const uint8_t> data, bool grey = false);

}  // namespace render
