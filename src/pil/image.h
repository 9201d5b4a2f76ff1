#pragma once
// The one raster type of the program, with Pillow's pixel layouts and arithmetic.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pil/pixels.h"
#include "text/error.h"

namespace pil {

// Every failure of the imaging core; what() is the message, unchanged.
class Error : public text::Error {
public:
    explicit Error(const std::string& msg) : text::Error(msg) {}
    std::string Msg() const { return what(); }
};

class Image {
public:
    int64_t W = 0;
    int64_t H = 0;
    std::string Mode = "L";

    Image() = default;

    // Pixels and sizes (image.cpp)
    std::vector<uint8_t> Bytes() const;               // a copy
    void SetBytes(std::span<const uint8_t> data);     // first W*H*ps bytes; longer data is fine
    int64_t Linesize() const { return W * ps_; }
    int64_t PixelSize() const { return ps_; }
    uint8_t* row(int64_t y) { return pix_.data() + y * W * ps_; }
    const uint8_t* row(int64_t y) const { return pix_.data() + y * W * ps_; }
    int bands() const;
    Image Copy() const { return *this; }
    void PutPixel(int64_t x, int64_t y, uint8_t value);
    // Makes the image h rows tall in place: the rows above h stay as they are, new rows get
    // fill in every byte. Raises Error for a negative or too large height.
    void SetHeight(int64_t h, uint8_t fill);

    // Mode conversion and dithering (convert.cpp)
    Image ConvertDither(std::string_view mode, int dither) const;
    Image Convert(std::string_view mode) const { return ConvertDither(mode, 3); }
    Image Point(std::span<const uint8_t> lut) const;
    Image GetBand(int band) const;

    // Cropping, pasting and compositing (paste.cpp)
    Image Crop(int64_t left, int64_t upper, int64_t right, int64_t lower) const;
    void Paste(const Image& src, int64_t x, int64_t y);
    void PasteColor(uint32_t ink, const Image& mask, int64_t x, int64_t y);
    void Darken(const Image& other, int64_t x, int64_t y);

    // Resampling (resample.cpp)
    Image Resize(int64_t width, int64_t height, int filter) const;

    // Flips, rotation and affine transforms (transform.cpp)
    Image TransposeOp(int op) const;
    Image Rotate(double angle, bool expand) const;

    // The pixel bytes themselves, for loops over raw rows.
    uint8_t* data() { return pix_.data(); }
    const uint8_t* data() const { return pix_.data(); }
    std::size_t size() const { return pix_.size(); }

private:
    friend Image newImage(std::string_view mode, int64_t w, int64_t h, uint8_t fill);  // internal.h
    friend Image newImageUnset(std::string_view mode, int64_t w, int64_t h);          // internal.h
    // Checks the mode and size and takes them, leaving the pixels to the maker; their count.
    std::size_t shape(std::string_view mode, int64_t w, int64_t h);
    int64_t ps_ = 1;
    Pixels pix_;
};

// Largest pixel buffer the imaging core allocates; larger requests raise instead of
// exhausting memory.
inline constexpr int64_t kMaxImageBytes = int64_t(1) << 31;

// A new image of the mode and size, every byte the colour's.
Image New(std::string_view mode, int64_t w, int64_t h, uint32_t colour);
Image FromBytes(std::string_view mode, int64_t w, int64_t h, std::span<const uint8_t> data);

// Alpha compositing of two "RGBA" or "LA" images (paste.cpp).
Image AlphaComposite(const Image& dst, const Image& src);

}  // namespace pil
