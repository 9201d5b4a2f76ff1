/*
 * Makes images and manages their pixel buffers. The makers all pass through Image::shape, which
 * looks the mode up in a fixed table, checks the size and records both in the image, then returns
 * the byte count from which the buffer is built. Later calls rely on that agreement between width,
 * height, pixel size and buffer length, and SetHeight keeps it when the height changes.
 */
#include "pil/image.h"


#include <array>
#include <cstring>

#include "pil/budget.h"
#include "pil/internal.h"

namespace pil {
namespace {

constexpr int64_t kMaxImageSide = (int64_t(1) << 31) - 1;

struct ModeEntry {
    std::string_view name;
    ModeInfo info;
};

// Bytes a pixel, then bands: the modes with several bands all take four bytes, so "LA" has 2 bands
// in 4 bytes.
constexpr std::array<ModeEntry, 10> kModes{{
    {"1", {1, 1}},
    {"L", {1, 1}},
    {"P", {1, 1}},
    {"LA", {4, 2}},
    {"La", {4, 2}},
    {"PA", {4, 2}},
    {"RGB", {4, 3}},
    {"RGBA", {4, 4}},
    {"RGBa", {4, 4}},
    {"RGBX", {4, 4}},
}};

}  // namespace

// Names match exactly, case included, so "RGBA" and "RGBa" are separate entries. The pointer leads
// into the constant table and stays valid.
const ModeInfo* modeInfo(std::string_view mode) {
    for (const auto& m : kModes)
        if (m.name == mode) return &m.info;
    return nullptr;
}

std::size_t Image::shape(std::string_view mode, int64_t w, int64_t h) {
    const ModeInfo* info = modeInfo(mode);
    if (!info) throw Error("unrecognized image mode");
    if (w < 0 || h < 0) throw Error("Width and height must be >= 0");
    // Checked before multiplying, so the byte count cannot overflow; each side is bounded
    // too, so that even an image without pixels cannot make a row loop run for ages.
    if (w > kMaxImageSide || h > kMaxImageSide) throw Error("image is too large");
    // Dividing rounds down: for "RGB" 20000 wide, 2^31 / 4 / 20000 allows 26843 rows. The w > 0
    // test also prevents a division by zero.
    if (w > 0 && h > kMaxImageBytes / info->ps / w) throw Error("image is too large");
    W = w;
    H = h;
    Mode = std::string(mode);
    ps_ = info->ps;
    return static_cast<std::size_t>(w * h * info->ps);
}

Image newImage(std::string_view mode, int64_t w, int64_t h, uint8_t fill) {
    Image im;
    im.pix_ = Pixels(im.shape(mode, w, h), fill);
    return im;
}

Image newImageUnset(std::string_view mode, int64_t w, int64_t h) {
    Image im;
    im.pix_ = Pixels(im.shape(mode, w, h), Pixels::Unset{});
    return im;
}

Image New(std::string_view mode, int64_t w, int64_t h, uint32_t colour) {
    const ModeInfo* info = modeInfo(mode);
    if (!info) throw Error("unrecognized image mode");
    uint8_t ink[4] = {0, 0, 0, 0};
    if (mode == "1") {
        ink[0] = colour != 0 ? 255 : 0;
    } else if (info->ps == 1) {
        // Clamped, not wrapped: 300 becomes 255, where a bare cast would give 44.
        ink[0] = colour <= 255 ? static_cast<uint8_t>(colour) : 255;
    } else {
        // Lowest byte first: 0x80402010 gives the bytes 0x10, 0x20, 0x40, 0x80.
        for (int i = 0; i < 4; i++) ink[i] = static_cast<uint8_t>(colour >> (8 * i));
    }
    // Made with its fill in one pass, not zeroed first, whenever one byte value fills it.
    const bool oneByte = info->ps == 1 || (ink[0] == ink[1] && ink[1] == ink[2] && ink[2] == ink[3]);
    Image im = newImage(mode, w, h, oneByte ? ink[0] : 0);
    // An image without pixels has no buffer at all: memcpy may not even see a null pointer.
    if (oneByte || im.size() == 0) return im;
    uint8_t* p = im.data();
    const std::size_t n = im.size();
    for (std::size_t i = 0; i < n; i += 4) std::memcpy(p + i, ink, 4);
    return im;
}

Image FromBytes(std::string_view mode, int64_t w, int64_t h, std::span<const uint8_t> data) {
    Image im = newImage(mode, w, h);
    im.SetBytes(data);
    return im;
}

std::vector<uint8_t> Image::Bytes() const { return {pix_.data(), pix_.data() + pix_.size()}; }

void Image::SetBytes(std::span<const uint8_t> data) {
    if (data.size() < pix_.size()) throw Error("not enough image data");
    if (!pix_.empty()) std::memcpy(pix_.data(), data.data(), pix_.size());
}

int Image::bands() const {
    const ModeInfo* info = modeInfo(Mode);
    // Mode is a public field, so it may hold a name the table lacks; that gives 0 bands.
    return info ? info->bands : 0;
}

void Image::PutPixel(int64_t x, int64_t y, uint8_t value) {
    if (x < 0 || y < 0 || x >= W || y >= H) throw Error("image index out of range");
    pix_.data()[y * W + x] = value;
}

void Image::SetHeight(int64_t h, uint8_t fill) {
    if (h < 0 || h > kMaxImageSide) throw Error("image is too large");
    if (W > 0 && h > kMaxImageBytes / ps_ / W) throw Error("image is too large");
    // The row length doesn't change, so kept rows stay in place. H follows the resize, so a resize
    // that throws leaves the old height.
    pix_.resize(static_cast<std::size_t>(W * h * ps_), fill);
    H = h;
}

// Four bytes make one unit: 10 rows of 400 bytes are charged as Dots(100, 10).
void chargeBytes(double bytesPerRow, double rows) { Charge(Spend::Copies, Dots(bytesPerRow / 4, rows)); }

void need8(const Image& im) {
    if (im.PixelSize() != 1) throw Error("image has wrong mode");
}

}  // namespace pil
