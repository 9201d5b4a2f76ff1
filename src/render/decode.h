#pragma once
// Picture files (JPEG, PNG, GIF, BMP, TIFF, WebP) into images of the imaging core, with the
// EXIF orientation and the flattening to grey or to colour with alpha.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pil/budget.h"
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

// A picture refused for a bound it passes (its pixels, its width, its scans, a layout that
// would be held whole), not for its format: the same picture made smaller or saved otherwise
// reads. Hint says how, when the message doesn't.
class LimitError : public DecodeError {
public:
    LimitError(const std::string& msg, std::string hint) : DecodeError(msg), Hint(std::move(hint)) {}
    std::string Hint;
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
    // The size the file declares. Im is smaller when the picture was read reduced.
    int64_t FileW = 0, FileH = 0;

    // Righted by the orientation: a transposed copy with orientation 1, or a plain copy.
    Source ExifTranspose() const;
    // The pixels as "RGBA" (palette looked up). Raises pil::Error.
    pil::Image RGBA() const;
    // Grey over white: transparent areas come out white. Raises pil::Error.
    pil::Image ToL() const;
};

// The least size, in the file's own axes, a caller will use a picture at; 0: all of it.
struct Need {
    int64_t w = 0, h = 0;
};
// Told a picture's size as its file declares it, and its orientation, before any pixel is
// decoded: it may refuse the picture by raising, and says what size it needs.
using Planner = std::function<Need(int64_t w, int64_t h, int64_t orientation)>;

// Decodes the bytes of a picture file. Throws OpenError for a damaged or truncated JPEG and
// DecodeError for everything else (an unknown format reads "image: unknown format"); pictures
// of more than pil::kMaxPicturePixels pixels are refused before their pixels are decoded.
// With grey set, every picture is made grey a strip of rows at a time as it is decoded and
// comes back as mode "L" (the pixels of its ToL): no copy of its samples is held whole,
// however many bytes a pixel it has.
// With a planner, a picture of many more pixels than it needs is read reduced: every
// row and column is still decoded, but only every few of them are kept (a JPEG is decoded
// scaled), so that no copy of the whole picture is held; Im then has at least twice the
// needed size on each side (the needed size, for a need of millions of pixels). Pictures of a few million pixels are always read whole.
// The budget, when given, is charged with the decoding before any pixel is decoded (raising
// pil::OverBudget when it can't pay) and counts the picture as decoded.
Source Decode(std::span<const uint8_t> data, bool grey = false, const Planner& plan = {}, pil::Budget* work = nullptr);

// A picture already decoded, reduced as Decode reads one of its size for the need: every few
// rows and columns kept, so that at least twice the need is left (the need itself, for a
// need of millions of pixels); a copy when Decode would have read it whole, unless small is
// set (a picture that is itself a reduced reading, reduced further).
pil::Image Reduce(pil::Image im, Need need, bool small = false);

}  // namespace render
