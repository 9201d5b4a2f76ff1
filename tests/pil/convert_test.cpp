/*
 * Checks the conversions between pixel modes byte by byte: the formula for one pixel, which pairs
 * of modes convert, dithering to one bit, lookup tables and reading single bands. Tables of cases
 * build small images with New or FromBytes, run one operation and compare Bytes() or the error
 * text with literal values. Two tests compute what they expect instead, one by converting a row
 * pixel by pixel, the other by a plain error diffusion. Targets of mode "1" need care throughout:
 * dither 3 sends other modes to the dithering, which accepts L and RGB alone, while dither 0
 * applies a threshold.
 */
#include "pil/convert.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pil/image.h"
#include "pil/internal.h"
#include "support/errors.h"

namespace {

using support::errorText;

using Bytes = std::vector<uint8_t>;

// One pixel through one conversion, all four bytes of the result.
TEST(Convert, PixelFormulas) {
    struct Case {
        const char* from;
        Bytes in;
        const char* to;
        Bytes want;
    };
    // Grey is 0.299 R + 0.587 G + 0.114 B, rounded for L: pure green weighs 149.685 and gives 150.
    // The one-bit threshold looks at the unrounded sum: {127, 128, 128} weighs 127.701 and stays
    // black, though rounding first would make it 128 and white. Dividing by alpha truncates: 255 *
    // 64 / 128 is 127.5 and gives 127. Alpha 0 leaves the colour bytes as they are, so there is no
    // division by zero.
    const Case cases[] = {
        {"1", {0}, "L", {0}},
        {"1", {7}, "L", {255}},
        {"1", {9}, "LA", {255, 255, 255, 255}},
        {"1", {0}, "RGB", {0, 0, 0, 255}},
        {"1", {1}, "RGBX", {255, 255, 255, 255}},
        {"L", {127}, "1", {0}},
        {"L", {128}, "1", {255}},
        {"L", {77}, "LA", {77, 77, 77, 255}},
        {"L", {77}, "RGB", {77, 77, 77, 255}},
        {"L", {5}, "RGBA", {5, 5, 5, 255}},
        {"LA", {9, 9, 9, 200}, "L", {9}},
        {"LA", {255, 255, 255, 128}, "La", {128, 128, 128, 128}},
        {"LA", {200, 200, 200, 0}, "La", {0, 0, 0, 0}},
        {"La", {64, 64, 64, 128}, "LA", {127, 127, 127, 128}},
        {"La", {200, 200, 200, 100}, "LA", {255, 255, 255, 100}},  // 510 limited to 255
        {"La", {33, 33, 33, 0}, "LA", {33, 33, 33, 0}},
        {"La", {33, 33, 33, 255}, "LA", {33, 33, 33, 255}},
        {"LA", {40, 40, 40, 7}, "RGB", {40, 40, 40, 7}},
        {"LA", {40, 40, 40, 7}, "RGBA", {40, 40, 40, 7}},
        {"RGB", {128, 128, 128, 0}, "1", {255}},
        {"RGB", {127, 128, 128, 0}, "1", {0}},
        {"RGBA", {128, 128, 128, 0}, "1", {255}},  // alpha ignored
        {"RGB", {255, 255, 255, 0}, "L", {255}},
        {"RGB", {0, 0, 1, 0}, "L", {0}},
        {"RGB", {255, 0, 0, 0}, "L", {76}},
        {"RGBX", {0, 255, 0, 3}, "L", {150}},
        {"RGB", {255, 0, 0, 9}, "LA", {76, 76, 76, 255}},
        {"RGB", {255, 0, 0, 9}, "La", {76, 76, 76, 255}},
        {"RGBX", {255, 0, 0, 9}, "LA", {76, 76, 76, 255}},
        {"RGBA", {255, 0, 0, 9}, "LA", {76, 76, 76, 9}},
        {"RGB", {1, 2, 3, 4}, "RGBA", {1, 2, 3, 255}},
        {"RGB", {1, 2, 3, 4}, "RGBa", {1, 2, 3, 255}},
        {"RGBA", {1, 2, 3, 4}, "RGB", {1, 2, 3, 255}},
        {"RGBA", {1, 2, 3, 4}, "RGBX", {1, 2, 3, 255}},
        {"RGBX", {1, 2, 3, 4}, "RGB", {1, 2, 3, 255}},
        {"RGBA", {255, 128, 0, 128}, "RGBa", {128, 64, 0, 128}},
        {"RGBa", {64, 200, 0, 128}, "RGBA", {127, 255, 0, 128}},
        {"RGBa", {64, 200, 0, 0}, "RGBA", {64, 200, 0, 0}},
        {"RGBa", {64, 200, 0, 128}, "RGB", {127, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        pil::Image im = pil::FromBytes(c.from, 1, 1, c.in);
        for (int dither : {0, 3}) {
            // Any other target must ignore the dither argument, so it runs with both values. For
            // "1" the value 3 would select error diffusion, which refuses modes such as RGBA that
            // have threshold rows in the table.
            if (std::string(c.to) == "1" && dither != 0) continue;
            pil::Image out = im.ConvertDither(c.to, dither);
            EXPECT_EQ(out.Mode, c.to);
            EXPECT_EQ(out.Bytes(), c.want) << c.from << " -> " << c.to;
        }
    }
}

// Exactly the 35 pairs have converters; no other pair among the ten modes does.
TEST(Convert, ConverterTableHasExactlyTheListedPairs) {
    const char* modes[] = {"1", "L", "P", "LA", "La", "PA", "RGB", "RGBA", "RGBa", "RGBX"};
    const std::set<std::string> want = {
        "1>L",      "1>LA",      "1>RGB",     "1>RGBA",    "1>RGBX",    "L>1",       "L>LA",
        "L>RGB",    "L>RGBA",    "L>RGBX",    "LA>L",      "LA>La",     "La>LA",     "LA>RGB",
        "LA>RGBA",  "LA>RGBX",   "RGB>1",     "RGBA>1",    "RGBX>1",    "RGB>L",     "RGBA>L",
        "RGBX>L",   "RGB>LA",    "RGB>La",    "RGBX>LA",   "RGBA>LA",   "RGB>RGBA",  "RGB>RGBX",
        "RGB>RGBa", "RGBA>RGBX", "RGBA>RGB",  "RGBX>RGB",  "RGBA>RGBa", "RGBa>RGBA", "RGBa>RGB",
    };
    // A set drops duplicates silently, so a pair typed twice above would shrink it and show up
    // here.
    ASSERT_EQ(want.size(), 35u);
    for (const char* a : modes) {
        for (const char* b : modes) {
            const std::string key = std::string(a) + ">" + b;
            // This runs before the same-mode skip below, so it also requires that a mode has no
            // converter to itself. Of the 100 pairs, 35 convert, 10 are the same mode and the
            // other 55 must throw.
            EXPECT_EQ(pil::converter(a, b) != nullptr, want.count(key) == 1) << key;
            pil::Image im = pil::New(a, 2, 1, 0);
            if (std::string(a) == b) continue;
            if (want.count(key)) {
                EXPECT_NO_THROW(im.ConvertDither(b, 0)) << key;
            } else {
                // Dither 0 matters here: with dithering, LA to "1" fails with a shorter text that
                // names no modes.
                EXPECT_EQ(errorText<pil::Error>([&] { im.ConvertDither(b, 0); }),
                          "conversion from " + std::string(a) + " to " + b + " not supported");
            }
        }
    }
}

// Wide rows take other code paths than single pixels; both must give the same bytes.
TEST(Convert, WideRowsMatchPixelByPixel) {
    const char* modes[] = {"1", "L", "LA", "La", "RGB", "RGBA", "RGBa", "RGBX"};
    uint32_t seed = 7;
    for (const char* from : modes) {
        // An odd width leaves a remainder for a loop that works in blocks: 301 is 18 * 16 + 13, so
        // both the blocks and the tail get compared.
        const int64_t ps = pil::modeInfo(from)->ps, w = 301;
        Bytes b(static_cast<std::size_t>(w * ps));
        for (std::size_t i = 0; i < b.size(); i++) {
            // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same bytes on
            // every run. The state carries over from one mode to the next, which gives each mode
            // different data.
            seed = seed * 1103515245u + 12345u;
            // Thresholds and rounding edges sit at 0, 127 to 129 and 255.
            const uint8_t edges[] = {0, 127, 128, 129, 255};
            // The low bits of such a generator repeat after short periods, so the values are taken
            // from bit 13 upwards. About a third of the bytes come from the edge list.
            b[i] = (seed >> 13) % 3 == 0 ? edges[(seed >> 16) % 5] : static_cast<uint8_t>(seed >> 16);
        }
        // LA and La keep their grey value in the first three bytes of a pixel, so these are made
        // equal and the fourth, alpha, stays random. The size test keeps plain L out: it has one
        // byte per pixel, and writing to i + 2 would run past the end.
        if (ps == 4 && std::string(from).starts_with("L"))
            for (std::size_t i = 0; i < b.size(); i += 4) b[i + 1] = b[i + 2] = b[i];
        const pil::Image row = pil::FromBytes(from, w, 1, b);
        for (const char* to : modes) {
            for (int dither : {0, 3}) {
                // Dithering to "1" is left out because it passes error from pixel to pixel, so a
                // pixel cropped out alone need not match the same pixel in the row.
                if (!pil::converter(from, to) || (dither && std::string(to) == "1")) continue;
                const Bytes got = row.ConvertDither(to, dither).Bytes();
                Bytes want;
                for (int64_t x = 0; x < w; x++) {
                    const Bytes px = row.Crop(x, 0, x + 1, 1).ConvertDither(to, dither).Bytes();
                    want.insert(want.end(), px.begin(), px.end());
                }
                EXPECT_EQ(got, want) << from << " -> " << to;
            }
        }
    }
}

TEST(Convert, SameModeIsACopy) {
    for (const char* mode : {"P", "RGB", "1", "PA"}) {
        pil::Image im = pil::New(mode, 2, 2, 0x11223344);
        for (int dither : {0, 3, -1}) {
            pil::Image c = im.ConvertDither(mode, dither);
            EXPECT_EQ(c.Mode, mode);
            EXPECT_EQ(c.Bytes(), im.Bytes());
            // If the copy shared storage with im, this write would show in both and their bytes
            // would still be equal.
            c.PutPixel(0, 0, 1);
            EXPECT_NE(c.Bytes(), im.Bytes()) << "a copy owns its bytes";
        }
    }
}

TEST(Convert, Errors) {
    pil::Image rgba = pil::New("RGBA", 2, 2, 0xFF808080);
    pil::Image l = pil::New("L", 2, 2, 0);
    pil::Image la = pil::New("LA", 2, 2, 0);
    struct Case {
        const pil::Image* im;
        const char* mode;
        int dither;
        const char* msg;
    };
    // The order of the checks shows in the texts. An unknown mode is reported whatever the dither
    // value, and mode names are case-sensitive. For "1", dither 3 reaches the dithering and its
    // short message, while 0 looks up the pair and names both modes.
    const Case cases[] = {
        {&rgba, "1", 3, "conversion not supported"},
        {&la, "1", 3, "conversion not supported"},
        {&la, "1", 0, "conversion from LA to 1 not supported"},
        {&l, "P", 0, "conversion from L to P not supported"},
        {&l, "CMYK", 0, "unrecognized image mode"},
        {&l, "CMYK", 3, "unrecognized image mode"},
        {&l, "l", 0, "unrecognized image mode"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorText<pil::Error>([&] { c.im->ConvertDither(c.mode, c.dither); }), c.msg) << c.mode;
    // Convert takes no dither argument and fails just as dither 3 does, so its default for "1" is
    // to dither.
    EXPECT_EQ(errorText<pil::Error>([&] { rgba.Convert("1"); }), "conversion not supported");
    // Without dithering the same image is thresholded, alpha ignored.
    EXPECT_EQ(rgba.ConvertDither("1", 0).Bytes(), Bytes(4, 255));
}

TEST(Convert, ConvertDithersToOneBit) {
    // 128 everywhere: a plain threshold gives white, the dithering a checkerboard.
    pil::Image im = pil::New("L", 4, 2, 128);
    EXPECT_EQ(im.ConvertDither("1", 0).Bytes(), Bytes(8, 255));
    // Pixel 0 is not above 128, so it turns black with error 128 and passes on 7 * 128 / 16 = 56.
    // Pixel 1 becomes 184, turns white with error -71 and passes on -497 / 16 = -31. Pixel 2 is
    // then 97 and black again.
    EXPECT_EQ(im.Convert("1").Bytes(), (Bytes{0, 255, 0, 255, 255, 0, 255, 0}));
}

TEST(Dither, FloydSteinbergRows) {
    struct Case {
        const char* mode;
        int64_t w, h;
        uint32_t colour;
        Bytes want;
    };
    // Grey 129 is the first value above the dithering's cut, so its pattern starts white where
    // that of 128 starts black. Plain 0 and 255 leave no error to spread and stay uniform.
    const Case cases[] = {
        {"L", 4, 2, 128, {0, 255, 0, 255, 255, 0, 255, 0}},
        {"L", 4, 2, 129, {255, 0, 255, 0, 0, 255, 0, 255}},
        {"L", 6, 3, 100,
         {0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0}},
        // (100, 100, 100) has luminance 100 exactly, so it dithers like grey 100.
        {"RGB", 6, 3, 0x646464,
         {0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0}},
        {"L", 3, 1, 0, {0, 0, 0}},
        {"L", 3, 1, 255, {255, 255, 255}},
        {"L", 0, 3, 0, {}},
    };
    for (const auto& c : cases) {
        pil::Image out = pil::tobilevel(pil::New(c.mode, c.w, c.h, c.colour));
        EXPECT_EQ(out.Mode, "1");
        EXPECT_EQ(out.W, c.w);
        EXPECT_EQ(out.Bytes(), c.want) << c.mode << " " << c.colour;
    }
}

// The error diffusion written out the plain way, with a full error image and per-pixel
// shares, to cross-check the buffer-shuffling version on a gradient.
TEST(Dither, MatchesAPlainReference) {
    struct Size {
        int64_t w, h;
    };
    // The narrow sizes isolate single shares: at width 1 only the 5/16 share lands inside the
    // image, and in a single row only the 7/16 share does.
    for (const Size sz : {Size{37, 23}, Size{1, 5}, Size{2, 4}, Size{3, 1}, Size{64, 2}}) {
        const int64_t w = sz.w, h = sz.h;
        Bytes src(static_cast<std::size_t>(w * h));
        for (int64_t i = 0; i < w * h; i++) src[i] = static_cast<uint8_t>((i * 97 + i / w * 13) % 256);
        pil::Image out = pil::tobilevel(pil::FromBytes("L", w, h, src));
        // carry[y][x + 1] holds the sum of the 3/16, 5/16 and 1/16 shares that reach (x, y)
        // from the row above; the 7/16 share travels in `right`.
        std::vector<std::vector<int>> carry(h + 1, std::vector<int>(w + 2, 0));
        Bytes want(static_cast<std::size_t>(w * h));
        for (int64_t y = 0; y < h; y++) {
            int right = 0;
            for (int64_t x = 0; x < w; x++) {
                // The shares are added first and divided once, truncating towards zero. With right
                // = 14 and a carry of 5 this adds 19 / 16 = 1, while dividing each separately
                // would add 0.
                int l = src[y * w + x] + (right + carry[y][x + 1]) / 16;
                l = l < 0 ? 0 : l > 255 ? 255 : l;
                // Exactly 128 is black here, unlike in the threshold conversion, where 128 is
                // white. After the clamp above, the error d stays within -126 to 128.
                const int bit = l > 128 ? 255 : 0;
                want[y * w + x] = static_cast<uint8_t>(bit);
                const int d = l - bit;
                right = 7 * d;
                // Reads use slots 1 to w, so slots 0 and w + 1 take the shares that fall off the
                // sides and are never read. The extra row at the end does the same for the last
                // line.
                carry[y + 1][x] += 3 * d;  // lower left
                carry[y + 1][x + 1] += 5 * d;
                carry[y + 1][x + 2] += d;
            }
        }
        EXPECT_EQ(out.Bytes(), want) << w << " x " << h;
    }
}

TEST(Dither, OnlyLAndRGB) {
    for (const char* mode : {"1", "P", "LA", "La", "PA", "RGBA", "RGBa", "RGBX"}) {
        pil::Image im = pil::New(mode, 1, 1, 0);
        EXPECT_EQ(errorText<pil::Error>([&] { pil::tobilevel(im); }), "conversion not supported") << mode;
    }
}

TEST(Point, MapsThroughTheTable) {
    Bytes lut(256);
    for (int i = 0; i < 256; i++) lut[i] = static_cast<uint8_t>(255 - i);
    // The stored byte is the index, even for "1" and "P": a 10 in a "1" image gives 245 and is not
    // first turned into 255. The result is L in each case.
    for (const char* mode : {"L", "1", "P"}) {
        pil::Image im = pil::FromBytes(mode, 3, 1, Bytes{0, 10, 255});
        pil::Image out = im.Point(lut);
        EXPECT_EQ(out.Mode, "L");
        EXPECT_EQ(out.Bytes(), (Bytes{255, 245, 0}));
        EXPECT_EQ(im.Bytes(), (Bytes{0, 10, 255})) << "receiver unchanged";
    }
    // Entries past 255 are allowed, and a pixel of 3 reads entry 3. A table of 255 entries is
    // refused, as the next test shows.
    Bytes longer(300, 7);
    EXPECT_EQ(pil::New("L", 1, 1, 3).Point(longer).Bytes(), Bytes{7});
}

TEST(Point, Errors) {
    Bytes lut(256), shortLut(255);
    EXPECT_EQ(errorText<pil::Error>([&] { pil::New("RGBA", 1, 1, 0).Point(lut); }), "image has wrong mode");
    EXPECT_EQ(errorText<pil::Error>([&] { pil::New("L", 1, 1, 0).Point(shortLut); }), "image has wrong mode");
}

TEST(GetBand, ReadsTheBandByte) {
    pil::Image la = pil::FromBytes("LA", 2, 1, Bytes{10, 10, 10, 200, 20, 20, 20, 100});
    pil::Image rgba = pil::FromBytes("RGBA", 2, 1, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    pil::Image pa = pil::FromBytes("PA", 1, 1, Bytes{9, 0, 0, 44});
    struct Case {
        const pil::Image* im;
        int band;
        Bytes want;
    };
    // Band 1 of LA and PA is the fourth byte of the pixel, not the second: {10, 10, 10, 200} gives
    // 200. For RGBA the band number is the byte offset.
    const Case cases[] = {
        {&la, 0, {10, 20}}, {&la, 1, {200, 100}}, {&rgba, 0, {1, 5}},
        {&rgba, 2, {3, 7}}, {&rgba, 3, {4, 8}},   {&pa, 1, {44}},
    };
    for (const auto& c : cases) {
        pil::Image out = c.im->GetBand(c.band);
        EXPECT_EQ(out.Mode, "L");
        EXPECT_EQ(out.Bytes(), c.want) << c.im->Mode << " " << c.band;
    }
    // An image with a single band keeps its own mode, so "1" does not become L here.
    pil::Image one = pil::FromBytes("1", 2, 1, Bytes{0, 255});
    pil::Image band = one.GetBand(0);
    EXPECT_EQ(band.Mode, "1");
    EXPECT_EQ(band.Bytes(), one.Bytes());
}

TEST(GetBand, OutOfRange) {
    struct Case {
        const char* mode;
        int band;
    };
    // The limit is the number of bands, not of stored bytes: RGB takes four bytes per pixel, yet
    // band 3 is refused.
    const Case cases[] = {{"RGB", 3}, {"RGB", -1}, {"LA", 2}, {"L", 1}, {"1", -1}, {"RGBA", 4}};
    for (const auto& c : cases) {
        pil::Image im = pil::New(c.mode, 1, 1, 0);
        EXPECT_EQ(errorText<pil::Error>([&] { im.GetBand(c.band); }), "band index out of range") << c.mode;
    }
}

TEST(Convert, EmptyImages) {
    // Zero width must keep the height of 5. The "1" target also takes the dithering through rows
    // without pixels.
    pil::Image im = pil::New("RGB", 0, 5, 0);
    for (const char* mode : {"L", "1", "RGBA"}) {
        pil::Image out = im.Convert(mode);
        EXPECT_EQ(out.W, 0);
        EXPECT_EQ(out.H, 5);
        EXPECT_EQ(out.size(), 0u);
    }
}

}  // namespace
