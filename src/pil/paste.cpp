#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "pil/arith.h"
#include "pil/internal.h"
#include "pil/vec16.h"
#include "pil/image.h"

namespace pil {
namespace {

// The overlap of a w x h source landing at (x, y) on a W x H target.
struct Region {
    int64_t x0, y0;    // first target column and row
    int64_t sx0, sy0;  // first source column and row
    int64_t xsize, ysize;
};

// One axis of the clip. Written so that no offset, however far out, overflows.
bool clipAxis(int64_t size, int64_t srcSize, int64_t at, int64_t& t0, int64_t& s0, int64_t& n) {
    if (at < 0) {
        n = srcSize + at;  // srcSize is at most 2^31, so this cannot overflow
        if (n <= 0) return false;
        s0 = -at;
        t0 = 0;
    } else {
        if (at >= size) return false;
        n = srcSize;
        s0 = 0;
        t0 = at;
    }
    if (n > size - t0) n = size - t0;
    return n > 0;
}

std::optional<Region> clip(const Image& target, const Image& src, int64_t x, int64_t y) {
    Region r{};
    if (!clipAxis(target.W, src.W, x, r.x0, r.sx0, r.xsize)) return std::nullopt;
    if (!clipAxis(target.H, src.H, y, r.y0, r.sy0, r.ysize)) return std::nullopt;
    return r;
}

bool hasAlphaBand(const std::string& mode) {
    return mode == "RGBa" || mode == "RGBA" || mode == "La" || mode == "LA" || mode == "PA";
}


// Painted bytes take the ink, the others stay: a select over 16 bytes at a time.
inline void select16(uint8_t* out, u8x16 painted, u8x16 ink) {
    store16(out, (load16(out) & ~painted) | (ink & painted));
}

void fillMask1(Image& im, const uint8_t ink[4], const Image& mask, const Region& r) {
    const int64_t ps = im.PixelSize();
    u8x16 ink16;
    for (int i = 0; i < 16; i++) ink16[i] = ink[ps == 1 ? 0 : i % 4];
    for (int64_t i = 0; i < r.ysize; i++) {
        uint8_t* out = im.row(r.y0 + i) + r.x0 * ps;
        const uint8_t* m = mask.row(r.sy0 + i) + r.sx0;
        int64_t x = 0;
        if (ps == 1) {
            for (; x + 16 <= r.xsize; x += 16)
                select16(out + x, reinterpret_cast<u8x16>(load16(m + x) != 0), ink16);
            for (; x < r.xsize; x++)
                if (m[x] != 0) out[x] = ink[0];
        } else {
            for (; x + 16 <= r.xsize; x += 16) {
                const u8x16 p = reinterpret_cast<u8x16>(load16(m + x) != 0);
                // Each mask byte widened to the four bytes of its pixel.
                select16(out + 4 * x, __builtin_shufflevector(p, p, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3), ink16);
                select16(out + 4 * x + 16, __builtin_shufflevector(p, p, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7), ink16);
                select16(out + 4 * x + 32,
                         __builtin_shufflevector(p, p, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11), ink16);
                select16(out + 4 * x + 48,
                         __builtin_shufflevector(p, p, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15),
                         ink16);
            }
            for (; x < r.xsize; x++)
                if (m[x] != 0) std::memcpy(out + 4 * x, ink, 4);
        }
    }
}

// No coverage leaves a byte as it is, so eight uncovered bytes of a mask are passed over.
static_assert([] {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            if (blend(0, a, b) != a) return false;
        }
    }
    return true;
}());

void fillMaskL8(Image& im, uint32_t ink, const Image& mask, const Region& r) {
    for (int64_t i = 0; i < r.ysize; i++) {
        uint8_t* out = im.row(r.y0 + i) + r.x0;
        const uint8_t* m = mask.row(r.sy0 + i) + r.sx0;
        int64_t x = 0;
        for (; x + 8 <= r.xsize; x += 8) {
            uint64_t v;
            std::memcpy(&v, m + x, 8);
            if (v == 0) continue;
            // blend on eight 16-bit lanes: a * (255 - m) + ink * m + 128 is at most 65153,
            // and the rounding sum at most 65407, so no lane overflows.
            const u16x8 mw = widen8(m + x), aw = widen8(out + x);
            narrow8(out + x, shiftForDiv255(aw * (255 - mw) + static_cast<uint16_t>(ink & 0xFF) * mw + 128));
        }
        for (; x < r.xsize; x++) out[x] = static_cast<uint8_t>(blend(m[x], out[x], ink));
    }
}

// On a pixel that is still fully transparent, any coverage paints the colour bands with the
// full ink; alpha itself blends with the true coverage.
template <bool kAlpha>
void fillMaskL32(Image& im, const uint8_t ink[4], const Image& mask, const Region& r) {
    for (int64_t i = 0; i < r.ysize; i++) {
        uint8_t* out = im.row(r.y0 + i) + r.x0 * 4;
        const uint8_t* mrow = mask.row(r.sy0 + i) + r.sx0;
        for (int64_t x = 0; x < r.xsize; x++, out += 4) {
            const uint32_t m = mrow[x];
            uint32_t mc = m;
            if constexpr (kAlpha) {
                if (m != 0 && out[3] == 0) mc = 255;
            }
            out[0] = static_cast<uint8_t>(blend(mc, out[0], ink[0]));
            out[1] = static_cast<uint8_t>(blend(mc, out[1], ink[1]));
            out[2] = static_cast<uint8_t>(blend(mc, out[2], ink[2]));
            out[3] = static_cast<uint8_t>(blend(m, out[3], ink[3]));
        }
    }
}

// coef1 of the compositing for every source and destination alpha, built once: a division
// per pixel costs more than the rest of the pixel together. sa = 0 is never looked up.
struct CompositeTable {
    uint16_t coef1[256][256];
    constexpr CompositeTable() : coef1{} {
        for (uint32_t sa = 1; sa < 256; sa++)
            for (uint32_t da = 0; da < 256; da++)
                coef1[sa][da] = static_cast<uint16_t>(sa * 8323200u / (sa * 255 + da * (255 - sa)));
    }
};
constexpr CompositeTable kComposite;

}  // namespace

Image Image::Crop(int64_t left, int64_t upper, int64_t right, int64_t lower) const {
    if (right < left) throw Error("Coordinate 'right' is less than 'left'");
    if (lower < upper) throw Error("Coordinate 'lower' is less than 'upper'");
    int64_t w = 0, h = 0;
    if (__builtin_sub_overflow(right, left, &w) || __builtin_sub_overflow(lower, upper, &h))
        throw Error("image is too large");
    chargeBytes(static_cast<double>(w) * static_cast<double>(ps_), static_cast<double>(h));
    if (left >= 0 && upper >= 0 && right <= W && lower <= H) {
        // A box inside the image is copied row by row over every byte of the crop.
        Image out = newImageUnset(Mode, w, h);
        const std::size_t n = static_cast<std::size_t>(w * ps_);
        for (int64_t y = 0; y < h && n > 0; ++y) std::memcpy(out.row(y), row(upper + y) + left * ps_, n);
        return out;
    }
    Image out = newImage(Mode, w, h);
    // A box this far out lies wholly beside the image; its bytes stay 0.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (left == kMin || upper == kMin) return out;
    paste(out, *this, -left, -upper);
    return out;
}

void Image::Paste(const Image& src, int64_t x, int64_t y) {
    if (src.Mode == Mode) {
        paste(*this, src, x, y);
        return;
    }
    const Image converted = src.Convert(Mode);
    paste(*this, converted, x, y);
}

void paste(Image& dst, const Image& src, int64_t x, int64_t y) {
    if (src.PixelSize() != dst.PixelSize()) throw Error("images do not match");
    const auto r = clip(dst, src, x, y);
    if (!r) return;
    if (&src == &dst) {
        // Overlapping rows of one image: copy the source first.
        const Image copy = src.Copy();
        paste(dst, copy, x, y);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(r->xsize * dst.PixelSize());
    chargeBytes(static_cast<double>(n), static_cast<double>(r->ysize));
    for (int64_t i = 0; i < r->ysize; i++)
        std::memcpy(dst.row(r->y0 + i) + r->x0 * dst.PixelSize(), src.row(r->sy0 + i) + r->sx0 * dst.PixelSize(), n);
}

void Image::PasteColor(uint32_t ink, const Image& mask, int64_t x, int64_t y) { fill2(*this, ink, mask, x, y); }

void fill2(Image& dst, uint32_t ink, const Image& mask, int64_t x, int64_t y) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (dst.PixelSize() == 1) {
        bytes[0] = static_cast<uint8_t>(ink);
    } else {
        for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8_t>(ink >> (8 * i));
    }
    const auto r = clip(dst, mask, x, y);
    if (!r) return;
    if (mask.Mode != "1" && mask.Mode != "L") throw Error("bad transparency mask");
    if (&mask == &dst) {
        const Image copy = mask.Copy();
        fill2(dst, ink, copy, x, y);
        return;
    }
    if (mask.Mode == "1") {
        fillMask1(dst, bytes, mask, *r);
    } else if (dst.PixelSize() == 1) {
        fillMaskL8(dst, bytes[0], mask, *r);
    } else if (hasAlphaBand(dst.Mode)) {
        fillMaskL32<true>(dst, bytes, mask, *r);
    } else {
        fillMaskL32<false>(dst, bytes, mask, *r);
    }
}

void Image::Darken(const Image& other, int64_t x, int64_t y) {
    std::optional<Image> converted;
    if (other.Mode != Mode) converted = other.Convert(Mode);
    need8(*this);
    const Image& src = converted ? *converted : other;
    const auto r = clip(*this, src, x, y);
    if (!r) return;
    if (&src == this) {
        const Image copy = src.Copy();
        Darken(copy, x, y);
        return;
    }
    chargeBytes(2 * static_cast<double>(r->xsize), static_cast<double>(r->ysize));
    for (int64_t i = 0; i < r->ysize; i++) {
        uint8_t* out = row(r->y0 + i) + r->x0;
        const uint8_t* in = src.row(r->sy0 + i) + r->sx0;
        for (int64_t k = 0; k < r->xsize; k++) out[k] = std::min(out[k], in[k]);
    }
}

Image AlphaComposite(const Image& dst, const Image& src) {
    if (dst.Mode != "RGBA" && dst.Mode != "LA") throw Error("image has wrong mode");
    if (src.Mode != dst.Mode || src.W != dst.W || src.H != dst.H) throw Error("images do not match");
    Image out = newImage(dst.Mode, dst.W, dst.H);
    const uint8_t* s = src.data();
    const uint8_t* d = dst.data();
    uint8_t* o = out.data();
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; i += 4, s += 4, d += 4, o += 4) {
        const uint32_t sa = s[3];
        if (sa == 0) {
            std::memcpy(o, d, 4);
            continue;
        }
        const uint32_t outa255 = sa * 255 + d[3] * (255 - sa);
        const uint32_t coef1 = kComposite.coef1[sa][d[3]];  // sa * 8323200 / outa255
        const uint32_t coef2 = 32640u - coef1;
        for (int c = 0; c < 3; c++) {
            const uint32_t t = s[c] * coef1 + d[c] * coef2 + 16384;
            o[c] = static_cast<uint8_t>((t + (t >> 8)) >> 15);
        }
        o[3] = static_cast<uint8_t>(shiftForDiv255(outa255 + 128));
    }
    return out;
}

}  // namespace pil
