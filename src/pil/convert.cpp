#include "pil/convert.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pil/arith.h"
#include "pil/internal.h"
#include "pil/vec16.h"

namespace pil {
namespace {

// Blocks of 16 pixels go through GCC vector types where that pays (the byte lanes work on
// any processor); the scalar loops finish each row and are the whole story elsewhere. Every
// path computes the same integers.

// 0xFF in byte 3 of each of four pixels.
constexpr u8x16 kAlpha255 = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// One converter per output formula; the table below shares them between mode pairs.

void bit2l(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
    for (; x + 16 <= w; x += 16) store16(out + x, reinterpret_cast<u8x16>(load16(in + x) != 0));
    for (; x < w; x++) out[x] = in[x] != 0 ? 255 : 0;
}

// Sixteen grey bytes to sixteen pixels v, v, v, 255 (or the same with a mask made of them).
inline void spread16(uint8_t* out, u8x16 v) {
    const u8x16 a = __builtin_shufflevector(v, v, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const u8x16 b = __builtin_shufflevector(v, v, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    store16(out, __builtin_shufflevector(a, a, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23) | kAlpha255);
    store16(out + 16,
            __builtin_shufflevector(a, a, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31) | kAlpha255);
    store16(out + 32, __builtin_shufflevector(b, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23) | kAlpha255);
    store16(out + 48,
            __builtin_shufflevector(b, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31) | kAlpha255);
}

void bit2rgb(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
    for (; x + 16 <= w; x += 16, out += 64) spread16(out, reinterpret_cast<u8x16>(load16(in + x) != 0));
    for (; x < w; x++, out += 4) {
        const uint8_t v = in[x] != 0 ? 255 : 0;
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = 255;
    }
}

void l2bit(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
    for (; x + 16 <= w; x += 16) store16(out + x, reinterpret_cast<u8x16>(load16(in + x) >= 128));
    for (; x < w; x++) out[x] = in[x] >= 128 ? 255 : 0;
}

void l2rgb(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
    for (; x + 16 <= w; x += 16, out += 64) spread16(out, load16(in + x));
    for (; x < w; x++, out += 4) {
        const uint8_t v = in[x];
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = 255;
    }
}

void la2l(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4) out[x] = in[0];
}

// "LA" to "La": premultiply the grey by alpha.
void la2La(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
        const uint8_t a = in[3];
        const uint8_t v = static_cast<uint8_t>(muldiv255(in[0], a));
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = a;
    }
}

// Undoes premultiplication; a = 0 and a = 255 keep the value as it is.
constexpr uint8_t unpremultiplyOne(uint32_t c, uint32_t a) {
    if (a == 0 || a == 255) return static_cast<uint8_t>(c);
    const uint32_t v = c * 255 / a;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The same for every alpha and value, built once: a lookup is far cheaper than a division.
struct UnpremultiplyTable {
    uint8_t t[256][256];
    constexpr UnpremultiplyTable() : t{} {
        for (uint32_t a = 0; a < 256; a++)
            for (uint32_t c = 0; c < 256; c++) t[a][c] = unpremultiplyOne(c, a);
    }
};
constexpr UnpremultiplyTable kUnpremultiply;

inline uint8_t unpremultiply(uint8_t c, uint8_t a) { return kUnpremultiply.t[a][c]; }

void La2la(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
        const uint8_t a = in[3];
        const uint8_t v = unpremultiply(in[0], a);
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = a;
    }
}

void la2rgb(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
        out[0] = in[0];
        out[1] = in[0];
        out[2] = in[0];
        out[3] = in[3];
    }
}

#if defined(__SSE2__)
// Grey sums of four pixels with pmaddwd: byte pairs (r, g) and (b, a) times two signed
// 16-bit weights each, then the two halves of every pixel added.
inline __m128i weighted4(__m128i px, __m128i weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), weights);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), weights);
    const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
}

// l24 >> 16 of four pixels. The green weight 38470 does not fit a signed 16-bit lane, so it
// goes in as 38470 - 65536 and g << 16 is added back; the sum wraps back to the exact value.
inline __m128i grey4(const uint8_t* in) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i weights = _mm_setr_epi16(19595, 38470 - 65536, 7471, 0, 19595, 38470 - 65536, 7471, 0);
    const __m128i g16 = _mm_slli_epi32(_mm_and_si128(px, _mm_set1_epi32(0xFF00)), 8);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(weighted4(px, weights), g16), _mm_set1_epi32(0x8000));
    return _mm_srli_epi32(sum, 16);
}

// Sixteen 32-bit lanes holding bytes to sixteen bytes.
inline __m128i pack16(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}
#endif

void rgb2bit(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
#if defined(__SSE2__)
    const __m128i weights = _mm_setr_epi16(299, 587, 114, 0, 299, 587, 114, 0);
    const __m128i limit = _mm_set1_epi32(128000 - 1);
    for (; x + 16 <= w; x += 16, in += 64) {
        __m128i q[4];
        for (int k = 0; k < 4; k++) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
            // All-ones where lum1000 >= 128000; the packs keep -1 and 0 apart.
            q[k] = _mm_cmpgt_epi32(weighted4(px, weights), limit);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packs_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
    }
#endif
    for (; x < w; x++, in += 4) out[x] = lum1000(in[0], in[1], in[2]) >= 128000 ? 255 : 0;
}

void rgb2l(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= w; x += 16, in += 64) {
        const __m128i v = pack16(grey4(in), grey4(in + 16), grey4(in + 32), grey4(in + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
    }
#endif
    for (; x < w; x++, in += 4) out[x] = static_cast<uint8_t>(l24(in[0], in[1], in[2]) >> 16);
}

void rgb2la(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= w; x += 16, in += 64, out += 64) {
        u8x16 v;
        const __m128i g = pack16(grey4(in), grey4(in + 16), grey4(in + 32), grey4(in + 48));
        std::memcpy(&v, &g, 16);
        spread16(out, v);
    }
#endif
    for (; x < w; x++, in += 4, out += 4) {
        const uint8_t v = static_cast<uint8_t>(l24(in[0], in[1], in[2]) >> 16);
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = 255;
    }
}

void rgba2la(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
        const uint8_t v = static_cast<uint8_t>(l24(in[0], in[1], in[2]) >> 16);
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = in[3];
    }
}

void rgb2rgba(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
    for (; x + 4 <= w; x += 4, in += 16, out += 16) store16(out, load16(in) | kAlpha255);
    for (; x < w; x++, in += 4, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
    }
}

// muldiv255 of two pixels' bytes by their alpha, alpha itself times 255 (which keeps it).
inline u16x8 premultiply2(u16x8 px) {
    u16x8 m = __builtin_shufflevector(px, px, 3, 3, 3, 3, 7, 7, 7, 7);
    m = (m & u16x8{0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0}) | u16x8{0, 0, 0, 255, 0, 0, 0, 255};
    return shiftForDiv255(px * m + 128);  // at most 255 * 255 + 128: no 16-bit overflow
}

// "RGBA" to "RGBa": premultiply the colour by alpha.
void rgba2rgbA(uint8_t* out, const uint8_t* in, int64_t w) {
    int64_t x = 0;
    for (; x + 4 <= w; x += 4, in += 16, out += 16) {
        const u8x16 v = load16(in);
        const u16x8 lo = premultiply2(
            __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), u16x8));
        const u16x8 hi = premultiply2(
            __builtin_convertvector(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15), u16x8));
        const u8x8 a = __builtin_convertvector(lo, u8x8), b = __builtin_convertvector(hi, u8x8);
        store16(out, __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    for (; x < w; x++, in += 4, out += 4) {
        const uint32_t a = in[3];
        out[0] = static_cast<uint8_t>(muldiv255(in[0], a));
        out[1] = static_cast<uint8_t>(muldiv255(in[1], a));
        out[2] = static_cast<uint8_t>(muldiv255(in[2], a));
        out[3] = static_cast<uint8_t>(a);
    }
}

void rgbA2rgba(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
        const uint8_t a = in[3];
        out[0] = unpremultiply(in[0], a);
        out[1] = unpremultiply(in[1], a);
        out[2] = unpremultiply(in[2], a);
        out[3] = a;
    }
}

void rgbA2rgb(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
        const uint8_t a = in[3];
        out[0] = unpremultiply(in[0], a);
        out[1] = unpremultiply(in[1], a);
        out[2] = unpremultiply(in[2], a);
        out[3] = 255;
    }
}

struct ConverterEntry {
    std::string_view from;
    std::string_view to;
    RowConverter fn;
};

constexpr std::array<ConverterEntry, 35> kConverters{{
    {"1", "L", bit2l},
    {"1", "LA", bit2rgb},
    {"1", "RGB", bit2rgb},
    {"1", "RGBA", bit2rgb},
    {"1", "RGBX", bit2rgb},
    {"L", "1", l2bit},
    {"L", "LA", l2rgb},
    {"L", "RGB", l2rgb},
    {"L", "RGBA", l2rgb},
    {"L", "RGBX", l2rgb},
    {"LA", "L", la2l},
    {"LA", "La", la2La},
    {"La", "LA", La2la},
    {"LA", "RGB", la2rgb},
    {"LA", "RGBA", la2rgb},
    {"LA", "RGBX", la2rgb},
    {"RGB", "1", rgb2bit},
    {"RGBA", "1", rgb2bit},
    {"RGBX", "1", rgb2bit},
    {"RGB", "L", rgb2l},
    {"RGBA", "L", rgb2l},
    {"RGBX", "L", rgb2l},
    {"RGB", "LA", rgb2la},
    {"RGB", "La", rgb2la},
    {"RGBX", "LA", rgb2la},
    {"RGBA", "LA", rgba2la},
    {"RGB", "RGBA", rgb2rgba},
    {"RGB", "RGBX", rgb2rgba},
    {"RGB", "RGBa", rgb2rgba},
    {"RGBA", "RGBX", rgb2rgba},
    {"RGBA", "RGB", rgb2rgba},
    {"RGBX", "RGB", rgb2rgba},
    {"RGBA", "RGBa", rgba2rgbA},
    {"RGBa", "RGBA", rgbA2rgba},
    {"RGBa", "RGB", rgbA2rgb},
}};

// The errors carried along one row: l to the right neighbour, l0 and l1 for the row below.
struct Carry {
    int l = 0, l0 = 0, l1 = 0;
};

// One pixel of the error diffusion: reads err[x + 1] (from the row above), writes err[x]
// (for the row below) and returns the output byte.
inline uint8_t ditherStep(Carry& c, int* err, int64_t x, int v) {
    const int t = v + (c.l + err[x + 1]) / 16;
    c.l = t <= 0 ? 0 : t < 256 ? t : 255;  // in int: this chain sets the pace
    const uint8_t bit = c.l > 128 ? 255 : 0;
    const int d = c.l - bit;
    err[x] = c.l0 + 3 * d;
    c.l0 = c.l1 + 5 * d;
    c.l1 = d;
    c.l = 7 * d;
    return bit;
}

// The source value of the dithering: the grey byte, or the luminance of an "RGB" pixel.
template <bool kRGB>
inline int ditherSource(const uint8_t* in, int64_t x) {
    if constexpr (kRGB) {
        return static_cast<int>(lum1000(in[4 * x], in[4 * x + 1], in[4 * x + 2]) / 1000);
    } else {
        return in[x];
    }
}

// Each pixel waits for its left neighbour, so one row is a long chain of dependent steps.
// Two rows run interleaved, the lower one step behind: pixel x of the lower row needs
// err[x + 1] of the upper row, which is written by then, and the two chains overlap in the
// processor. The steps and their order within each row are those of one row at a time.
template <bool kRGB>
void ditherRows(const Image& im, Image& out) {
    const int64_t w = im.W;
    std::vector<int> e(static_cast<std::size_t>(w) + 1, 0);
    int* err = e.data();
    int64_t y = 0;
    for (; y + 1 < im.H; y += 2) {
        const uint8_t* inA = im.row(y);
        const uint8_t* inB = im.row(y + 1);
        uint8_t* oA = out.row(y);
        uint8_t* oB = out.row(y + 1);
        Carry a, b;
        oA[0] = ditherStep(a, err, 0, ditherSource<kRGB>(inA, 0));
        for (int64_t x = 1; x < w; x++) {
            oA[x] = ditherStep(a, err, x, ditherSource<kRGB>(inA, x));
            oB[x - 1] = ditherStep(b, err, x - 1, ditherSource<kRGB>(inB, x - 1));
        }
        err[w] = a.l0;
        oB[w - 1] = ditherStep(b, err, w - 1, ditherSource<kRGB>(inB, w - 1));
        err[w] = b.l0;
    }
    if (y < im.H) {
        const uint8_t* in = im.row(y);
        uint8_t* o = out.row(y);
        Carry c;
        for (int64_t x = 0; x < w; x++) o[x] = ditherStep(c, err, x, ditherSource<kRGB>(in, x));
        err[w] = c.l0;
    }
}

}  // namespace

RowConverter converter(std::string_view from, std::string_view to) {
    for (const auto& c : kConverters)
        if (c.from == from && c.to == to) return c.fn;
    return nullptr;
}

Image tobilevel(const Image& im) {
    const bool rgb = im.Mode == "RGB";
    if (!rgb && im.Mode != "L") throw Error("conversion not supported");
    Image out = newImage("1", im.W, im.H);
    if (out.size() == 0) return out;
    if (rgb) {
        ditherRows<true>(im, out);
    } else {
        ditherRows<false>(im, out);
    }
    return out;
}

Image Image::ConvertDither(std::string_view mode, int dither) const {
    if (mode == Mode) return Copy();
    if (!modeInfo(mode)) throw Error("unrecognized image mode");
    if (dither != 0 && mode == "1") return tobilevel(*this);
    RowConverter conv = converter(Mode, mode);
    if (!conv) throw Error("conversion from " + Mode + " to " + std::string(mode) + " not supported");
    chargeBytes(4 * static_cast<double>(W), static_cast<double>(H));
    Image out = newImage(mode, W, H);
    if (out.size() == 0) return out;
    for (int64_t y = 0; y < H; y++) conv(out.row(y), row(y), W);
    return out;
}

Image Image::Point(std::span<const uint8_t> lut) const {
    if (ps_ != 1 || lut.size() < 256) throw Error("image has wrong mode");
    chargeBytes(2 * static_cast<double>(W), static_cast<double>(H));
    Image out = newImage("L", W, H);
    const uint8_t* in = data();
    uint8_t* o = out.data();
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; i++) o[i] = lut[in[i]];
    return out;
}

Image Image::GetBand(int band) const {
    if (ps_ == 1) {
        if (band != 0) throw Error("band index out of range");
        return Copy();
    }
    if (band < 0 || band >= bands()) throw Error("band index out of range");
    // The two-band modes keep their second band in byte 3.
    const int offset = bands() == 2 && band == 1 ? 3 : band;
    Image out = newImage("L", W, H);
    const uint8_t* in = data() + offset;
    uint8_t* o = out.data();
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; i++) o[i] = in[4 * i];
    return out;
}

}  // namespace pil
