#include "pil/convert.h"

#include <array>
#include <string>
#include <vector>

#include "pil/arith.h"

namespace pil {
namespace {

// One converter per output formula; the table below shares them between mode pairs.

void bit2l(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++) out[x] = in[x] != 0 ? 255 : 0;
}

void bit2rgb(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, out += 4) {
        const uint8_t v = in[x] != 0 ? 255 : 0;
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = 255;
    }
}

void l2bit(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++) out[x] = in[x] >= 128 ? 255 : 0;
}

void l2rgb(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, out += 4) {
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
inline uint8_t unpremultiply(uint32_t c, uint32_t a) {
    if (a == 0 || a == 255) return static_cast<uint8_t>(c);
    const uint32_t v = c * 255 / a;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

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

void rgb2bit(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4) out[x] = lum1000(in[0], in[1], in[2]) >= 128000 ? 255 : 0;
}

void rgb2l(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4) out[x] = static_cast<uint8_t>(l24(in[0], in[1], in[2]) >> 16);
}

void rgb2la(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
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
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
    }
}

// "RGBA" to "RGBa": premultiply the colour by alpha.
void rgba2rgbA(uint8_t* out, const uint8_t* in, int64_t w) {
    for (int64_t x = 0; x < w; x++, in += 4, out += 4) {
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

// The source value of the dithering: the grey byte, or the luminance of an "RGB" pixel.
template <bool kRGB>
void ditherRows(const Image& im, Image& out) {
    const int64_t w = im.W;
    std::vector<int> e(static_cast<std::size_t>(w) + 1, 0);
    int* err = e.data();
    for (int64_t y = 0; y < im.H; y++) {
        const uint8_t* in = im.row(y);
        uint8_t* o = out.row(y);
        int l = 0, l0 = 0, l1 = 0;
        int64_t x = 0;
        for (; x < w; x++) {
            int v;
            if constexpr (kRGB) {
                v = static_cast<int>(lum1000(in[4 * x], in[4 * x + 1], in[4 * x + 2]) / 1000);
            } else {
                v = in[x];
            }
            l = clip8(v + (l + err[x + 1]) / 16);
            const uint8_t bit = l > 128 ? 255 : 0;
            o[x] = bit;
            const int d = l - bit;
            err[x] = l0 + 3 * d;
            l0 = l1 + 5 * d;
            l1 = d;
            l = 7 * d;
        }
        err[x] = l0;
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
    Image out = newImage(mode, W, H);
    if (out.size() == 0) return out;
    for (int64_t y = 0; y < H; y++) conv(out.row(y), row(y), W);
    return out;
}

Image Image::Point(std::span<const uint8_t> lut) const {
    if (ps_ != 1 || lut.size() < 256) throw Error("image has wrong mode");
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
