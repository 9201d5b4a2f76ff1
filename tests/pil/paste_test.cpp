/*
 * Checks, byte by byte, the operations that cut out or combine images: crop, raw and converting
 * paste, ink fill through a mask, alpha compositing and darkening. Small images are built from
 * known bytes, passed through a call and read back with Bytes(), then compared with fixed values
 * or, for wide masks and ranges of alphas, with a slower reference computed in the test. An offset
 * says where the top left pixel of the second image lands in the receiver, and what falls outside
 * is clipped. Paste, fill and darken change the receiver in place, so the case tables build a new
 * one per case; Crop and AlphaComposite return their result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pil/image.h"
#include "pil/internal.h"
#include "support/errors.h"

namespace {

using support::errorText;

using Bytes = std::vector<uint8_t>;

// A w x h "L" image whose bytes count up from `start`.
pil::Image ramp(int64_t w, int64_t h, int start = 1) {
    Bytes b(static_cast<std::size_t>(w * h));
    // The cast wraps modulo 256, so a ramp of more than 255 pixels repeats values and no longer
    // tells its pixels apart.
    for (std::size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(start + i);
    return pil::FromBytes("L", w, h, b);
}

// Boxes are left, upper, right, lower with the last two exclusive, and may reach outside the
// image, where pixels read as 0. The box 2,1,5,3 is 3 x 2 and shares only pixel (2,1) with the
// image, so the 6 comes first and five zeros follow.
TEST(Crop, Boxes) {
    pil::Image im = ramp(3, 2);  // 1 2 3 / 4 5 6
    struct Case {
        int64_t l, u, r, b;
        int64_t w, h;
        Bytes want;
    };
    // The last two boxes sit at the ends of the int64_t range: their sizes are tiny, but moving
    // such a corner by the image's width or negating it could overflow, so clipping has to work
    // without that.
    const Case cases[] = {
        {0, 0, 3, 2, 3, 2, {1, 2, 3, 4, 5, 6}},
        {1, 0, 3, 1, 2, 1, {2, 3}},
        {-1, -1, 4, 3, 5, 4, {0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0}},
        {2, 1, 5, 3, 3, 2, {6, 0, 0, 0, 0, 0}},
        {0, 0, 0, 0, 0, 0, {}},
        {10, 10, 12, 11, 2, 1, {0, 0}},
        {-5, 0, -3, 2, 2, 2, {0, 0, 0, 0}},
        {std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int64_t>::min() + 2, 1, 2, 1, {0, 0}},
        {std::numeric_limits<int64_t>::max() - 1, 0, std::numeric_limits<int64_t>::max(), 1, 1, 1, {0}},
    };
    for (const auto& c : cases) {
        pil::Image out = im.Crop(c.l, c.u, c.r, c.b);
        EXPECT_EQ(out.Mode, "L");
        EXPECT_EQ(out.W, c.w);
        EXPECT_EQ(out.H, c.h);
        EXPECT_EQ(out.Bytes(), c.want) << c.l << "," << c.u << "," << c.r << "," << c.b;
    }
}

TEST(Crop, BorderOfZeroBytesInFourByteModes) {
    // The ink sets all four bytes of a pixel, the unused fourth byte of "RGB" included. That makes
    // a border of 0 distinguishable from copied pixels in every byte.
    pil::Image im = pil::New("RGB", 2, 2, 0xFFFFFFFF);
    pil::Image out = im.Crop(-2, -2, 4, 4);
    ASSERT_EQ(out.W, 6);
    ASSERT_EQ(out.H, 6);
    const Bytes b = out.Bytes();
    for (int64_t y = 0; y < 6; y++)
        for (int64_t x = 0; x < 6; x++) {
            // The box starts 2 left of and 2 above the image, so source pixel (0,0) appears at
            // (2,2) and the 2 x 2 image fills columns and rows 2 and 3 of the result.
            const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(b[(y * 6 + x) * 4 + c], inside ? 255 : 0) << x << "," << y << " byte " << c;
        }
}

TEST(Crop, Errors) {
    pil::Image im = ramp(3, 2);
    EXPECT_EQ(errorText<pil::Error>([&] { im.Crop(5, 0, 4, 1); }), "Coordinate 'right' is less than 'left'");
    EXPECT_EQ(errorText<pil::Error>([&] { im.Crop(0, 3, 1, 2); }), "Coordinate 'lower' is less than 'upper'");
    // Both sides are reversed here; the horizontal check comes first, so its message wins.
    EXPECT_EQ(errorText<pil::Error>([&] { im.Crop(5, 3, 4, 2); }), "Coordinate 'right' is less than 'left'");
    // Boxes whose size cannot be held refuse instead of overflowing.
    const int64_t big = std::numeric_limits<int64_t>::max();
    // The width would be twice the largest int64_t, which the subtraction right minus left cannot
    // hold.
    EXPECT_EQ(errorText<pil::Error>([&] { im.Crop(-big, 0, big, 1); }), "image is too large");
    // Here each side is fine alone, but the area is 2^40 pixels, so the limit must apply to the
    // product as well.
    EXPECT_EQ(errorText<pil::Error>([&] { im.Crop(0, 0, 1 << 20, 1 << 20); }), "image is too large");
}

TEST(PasteRaw, ClipsToTheReceiver) {
    struct Case {
        int64_t x, y;
        Bytes want;  // 4 x 3 receiver of 0, 2 x 2 source 1 2 / 3 4
    };
    // Negative offsets cut off the start of the source: at -1,-1 only its last pixel, 4, remains
    // and lands at index 0. At 3,2 only its first pixel, 1, remains and lands at index 2 * 4 + 3 =
    // 11. The extreme offsets must count as outside without x plus width overflowing.
    const Case cases[] = {
        {0, 0, {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0}},
        {3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {-1, -1, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 1, {0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0}},
        {4, 0, Bytes(12, 0)},
        {-2, 0, Bytes(12, 0)},
        {0, 3, Bytes(12, 0)},
        {0, -2, Bytes(12, 0)},
        {std::numeric_limits<int64_t>::max(), 0, Bytes(12, 0)},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min(), Bytes(12, 0)},
    };
    const pil::Image src = ramp(2, 2);
    for (const auto& c : cases) {
        pil::Image im = pil::New("L", 4, 3, 0);
        pil::paste(im, src, c.x, c.y);
        EXPECT_EQ(im.Bytes(), c.want) << c.x << "," << c.y;
    }
}

TEST(PasteRaw, CopiesWholePixelsAndChecksSizes) {
    // Ink bytes are stored lowest first, so 0x80FFFFFF becomes 255, 255, 255, 128, with the alpha
    // in the top byte.
    pil::Image im = pil::New("RGBA", 2, 1, 0x80FFFFFF);
    pil::Image src = pil::FromBytes("RGB", 1, 1, Bytes{1, 2, 3, 4});
    pil::paste(im, src, 1, 0);  // same bytes per pixel: no conversion, fourth byte copied
    EXPECT_EQ(im.Bytes(), (Bytes{255, 255, 255, 128, 1, 2, 3, 4}));
    // Different bytes per pixel raise even when nothing would be copied.
    pil::Image l = pil::New("L", 1, 1, 0);
    // The offset lies far outside the receiver, which shows that the pixel size is checked before
    // clipping can end the call early.
    EXPECT_EQ(errorText<pil::Error>([&] { pil::paste(im, l, 100, 100); }), "images do not match");
}

TEST(PasteRaw, OntoItself) {
    pil::Image im = ramp(3, 3);  // 1 2 3 / 4 5 6 / 7 8 9
    // Source and receiver overlap, so the result must be as if the source had been read in full
    // first. A plain copy from the top row down would turn row 1 into 4 1 2 and then read that row
    // again, leaving 7 4 1 at the bottom instead of 7 4 5.
    pil::paste(im, im, 1, 1);
    EXPECT_EQ(im.Bytes(), (Bytes{1, 2, 3, 4, 1, 2, 7, 4, 5}));
}

TEST(Paste, ConvertsTheSourceFirst) {
    // "L" onto "1" is dithered, not thresholded: 128 everywhere gives the checkerboard.
    pil::Image bits = pil::New("1", 4, 2, 0);
    const pil::Image grey = pil::New("L", 4, 2, 128);
    // A threshold would give eight equal bytes. The alternating ones appear because each pixel's
    // rounding error is passed on to its neighbours.
    bits.Paste(grey, 0, 0);
    EXPECT_EQ(bits.Bytes(), (Bytes{0, 255, 0, 255, 255, 0, 255, 0}));
    EXPECT_EQ(grey.Mode, "L");
    EXPECT_EQ(grey.Bytes(), Bytes(8, 128)) << "the caller's source is unchanged";

    // "RGBA" onto "RGBA" copies alpha; nothing blends.
    pil::Image rgba = pil::New("RGBA", 1, 1, 0xFF0000FF);
    // The alpha byte of the result is 0x10, taken from the source; blending over the opaque
    // receiver would have left it at 255.
    rgba.Paste(pil::New("RGBA", 1, 1, 0x10203040), 0, 0);
    EXPECT_EQ(rgba.Bytes(), (Bytes{0x40, 0x30, 0x20, 0x10}));

    // "L" onto "RGB" puts 255 into the fourth byte.
    pil::Image rgb = pil::New("RGB", 2, 1, 0);
    rgb.Paste(pil::New("L", 1, 1, 9), 1, 0);
    EXPECT_EQ(rgb.Bytes(), (Bytes{0, 0, 0, 0, 9, 9, 9, 255}));

    // Entirely outside: nothing changes and nothing is raised.
    pil::Image l = ramp(2, 2);
    // The receiver is 2 wide and the source 3 wide, so x = 2 and x = -3 are the nearest offsets on
    // either side that share no column.
    l.Paste(pil::New("RGB", 3, 3, 0), 2, 0);
    l.Paste(pil::New("RGB", 3, 3, 0), -3, 0);
    EXPECT_EQ(l.Bytes(), (Bytes{1, 2, 3, 4}));
}

TEST(Paste, ConversionErrors) {
    pil::Image bits = pil::New("1", 2, 2, 0);
    EXPECT_EQ(errorText<pil::Error>([&] { bits.Paste(pil::New("RGBA", 1, 1, 0), 0, 0); }), "conversion not supported");
    pil::Image p = pil::New("P", 2, 2, 0);
    EXPECT_EQ(errorText<pil::Error>([&] { p.Paste(pil::New("RGB", 1, 1, 0), 0, 0); }),
              "conversion from RGB to P not supported");
    // The conversion runs before any byte is written, so a paste that raises leaves the receiver
    // as it was.
    EXPECT_EQ(p.Bytes(), Bytes(4, 0));
}

TEST(Fill, OneByteTargets) {
    struct Case {
        const char* maskMode;
        uint8_t mask, before;
        uint32_t ink;
        uint8_t want;
    };
    // An "L" mask weighs ink against the old byte: mask 128 over 255 with ink 0 gives 255 * 127 /
    // 255 = 127. A "1" mask does not weigh: any non-zero byte, even 1, writes the ink in full.
    const Case cases[] = {
        {"L", 0, 77, 0, 77},     {"L", 255, 77, 10, 10}, {"L", 128, 255, 0, 127},
        {"L", 1, 255, 0, 254},   {"L", 128, 0, 255, 128}, {"1", 0, 77, 3, 77},
        {"1", 255, 77, 3, 3},    {"1", 1, 77, 3, 3},      {"L", 255, 0, 0x1FF, 255},  // low byte only
    };
    for (const auto& c : cases) {
        pil::Image im = pil::New("L", 1, 1, c.before);
        pil::fill2(im, c.ink, pil::FromBytes(c.maskMode, 1, 1, Bytes{c.mask}), 0, 0);
        EXPECT_EQ(im.Bytes(), Bytes{c.want}) << c.maskMode << " " << int(c.mask);
        // The first fill has already changed im, so the second call needs its own target with the
        // same starting byte.
        pil::Image im2 = pil::New("L", 1, 1, c.before);
        im2.PasteColor(c.ink, pil::FromBytes(c.maskMode, 1, 1, Bytes{c.mask}), 0, 0);
        EXPECT_EQ(im2.Bytes(), im.Bytes()) << "PasteColor is fill2";
    }
}

// A grey mask wider than a pixel, with runs of no coverage of every length and at every place
// in the eight bytes passed over at once, gives each pixel the one-pixel blend.
TEST(Fill, WideGreyMasksBlendEveryPixel) {
    // The fixed seed makes failures repeatable. The shift drops the lowest 8 bits, which in a
    // generator of this kind repeat after short periods and would make the remainders below follow
    // a pattern.
    uint32_t seed = 5;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    // The widths lie below, at and just above a multiple of eight, so whole groups of eight,
    // leftover tails and masks with no full group are all reached.
    for (const int64_t w : {1, 7, 8, 9, 16, 23, 40}) {
        for (int round = 0; round < 30; ++round) {
            // The page is 5 columns wider and one row taller than the mask, which is placed at
            // 2,1. This leaves 2 columns on the left, 3 on the right and the top row uncovered, so
            // a write past the mask's edges shows up in the comparison.
            Bytes mask(static_cast<size_t>(w * 3)), page(static_cast<size_t>((w + 5) * 4));
            // About two thirds of the mask bytes become 0, which yields runs of no coverage of
            // varying length between the covered pixels.
            for (auto& m : mask) m = next() % 3 == 0 ? static_cast<uint8_t>(next() % 256) : 0;
            for (auto& p : page) p = static_cast<uint8_t>(next() % 256);
            const auto ink = static_cast<uint8_t>(next() % 256);
            pil::Image im = pil::FromBytes("L", w + 5, 4, page);
            pil::fill2(im, ink, pil::FromBytes("L", w, 3, mask), 2, 1);
            Bytes want = page;
            for (int64_t y = 0; y < 3; ++y) {
                for (int64_t x = 0; x < w; ++x) {
                    uint8_t& b = want[static_cast<size_t>((y + 1) * (w + 5) + x + 2)];
                    // The 1 x 1 fill serves as the reference, since it has no group of eight to
                    // skip. Each page byte is visited once, so b still holds its value from before
                    // the fill.
                    pil::Image one = pil::New("L", 1, 1, b);
                    pil::fill2(one, ink, pil::FromBytes("L", 1, 1, Bytes{mask[static_cast<size_t>(y * w + x)]}), 0, 0);
                    b = one.Bytes()[0];
                }
            }
            EXPECT_EQ(im.Bytes(), want) << "width " << w << " round " << round;
        }
    }
}

TEST(Fill, FourByteTargets) {
    struct Case {
        const char* mode;
        Bytes before;
        const char* maskMode;
        uint8_t mask;
        uint32_t ink;
        Bytes want;
    };
    // The old alpha picks the rule. With alpha 0, mask 128 gives full ink colour and alpha 255 *
    // 128 / 255 = 128. With alpha 10, alpha becomes (255 * 128 + 10 * 127) / 255, rounded to 133,
    // and the colour is only half mixed in.
    const Case cases[] = {
        // Transparent pixel: the colour takes the full ink, alpha blends.
        {"RGBA", {0, 0, 0, 0}, "L", 128, 0xFF0000FF, {255, 0, 0, 128}},
        {"LA", {0, 0, 0, 0}, "L", 64, 0xFF808080, {128, 128, 128, 64}},
        {"RGBa", {0, 0, 0, 0}, "L", 1, 0xFF0A0B0C, {12, 11, 10, 1}},
        {"PA", {0, 0, 0, 0}, "L", 1, 0xFF000009, {9, 0, 0, 1}},
        // Opaque or partly transparent pixel: every byte blends with the coverage.
        {"RGBA", {0, 0, 0, 255}, "L", 128, 0xFF0000FF, {128, 0, 0, 255}},
        {"RGBA", {0, 0, 0, 10}, "L", 128, 0xFF0000FF, {128, 0, 0, 133}},
        // Coverage 0 leaves a transparent pixel alone.
        {"RGBA", {5, 6, 7, 0}, "L", 0, 0xFFFFFFFF, {5, 6, 7, 0}},
        // No alpha band: all four bytes blend, the fourth included.
        {"RGB", {0, 0, 0, 0}, "L", 128, 0xFFFFFFFF, {128, 128, 128, 128}},
        {"RGBX", {255, 255, 255, 255}, "L", 255, 0x00000000, {0, 0, 0, 0}},
        // A "1" mask copies all four ink bytes.
        {"RGBA", {1, 2, 3, 4}, "1", 255, 0x80FFFFFF, {255, 255, 255, 128}},
        {"RGB", {1, 2, 3, 4}, "1", 0, 0x80FFFFFF, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        pil::Image im = pil::FromBytes(c.mode, 1, 1, c.before);
        pil::fill2(im, c.ink, pil::FromBytes(c.maskMode, 1, 1, Bytes{c.mask}), 0, 0);
        EXPECT_EQ(im.Bytes(), c.want) << c.mode << " mask " << int(c.mask);
    }
}

TEST(Fill, ClipsAndChecksTheMask) {
    pil::Image im = pil::New("L", 3, 2, 10);
    pil::Image mask = pil::New("L", 2, 2, 255);
    // Only mask pixel (0,0) lies inside, at index 1 * 3 + 2 = 5. The next call, at -1,-1, leaves
    // only mask pixel (1,1), which lands at index 0.
    pil::fill2(im, 0, mask, 2, 1);
    EXPECT_EQ(im.Bytes(), (Bytes{10, 10, 10, 10, 10, 0}));
    pil::fill2(im, 0, mask, -1, -1);
    EXPECT_EQ(im.Bytes(), (Bytes{0, 10, 10, 10, 10, 0}));

    // A mask of another mode is looked at only when it covers a pixel.
    pil::Image bad = pil::New("RGBA", 2, 2, 0xFFFFFFFF);
    // These three offsets put the mask just right of, left of and below the target, so nothing is
    // covered and nothing may be raised.
    pil::fill2(im, 255, bad, 3, 0);
    pil::fill2(im, 255, bad, -2, 0);
    pil::fill2(im, 255, bad, 0, 2);
    EXPECT_EQ(errorText<pil::Error>([&] { pil::fill2(im, 255, bad, 2, 1); }), "bad transparency mask");
    EXPECT_EQ(errorText<pil::Error>([&] { im.PasteColor(255, bad, 0, 0); }), "bad transparency mask");
    EXPECT_EQ(im.Bytes(), (Bytes{0, 10, 10, 10, 10, 0}));
}

TEST(Fill, MaskIsTheTarget) {
    pil::Image im = pil::FromBytes("L", 3, 1, Bytes{255, 0, 0});
    // Mask byte 0 covers pixel 1 and mask byte 1 covers pixel 2. Were the mask read while filling,
    // pixel 2 would see the 200 just written to pixel 1 and become 200 * 200 / 255, about 157,
    // instead of staying 0.
    pil::fill2(im, 200, im, 1, 0);  // reads the mask as it was before the fill
    EXPECT_EQ(im.Bytes(), (Bytes{255, 200, 0}));
}

TEST(AlphaComposite, PixelFormulas) {
    struct Case {
        const char* mode;
        Bytes dst, src, want;
    };
    // A source alpha of 0 returns the destination pixel unchanged, and a destination alpha of 0
    // returns the source. With both at 128, the source weighs 21788 of 32640, so 255 over 0 gives
    // 170, and the alpha is 128 + 128 * 127 / 255, rounded to 192.
    const Case cases[] = {
        {"RGBA", {10, 10, 10, 255}, {200, 200, 200, 128}, {105, 105, 105, 255}},
        {"RGBA", {10, 10, 10, 0}, {200, 200, 200, 128}, {200, 200, 200, 128}},
        {"RGBA", {0, 0, 0, 128}, {255, 255, 255, 128}, {170, 170, 170, 192}},
        {"RGBA", {1, 2, 3, 4}, {9, 9, 9, 0}, {1, 2, 3, 4}},
        {"RGBA", {1, 2, 3, 4}, {9, 8, 7, 255}, {9, 8, 7, 255}},
        {"RGBA", {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"LA", {10, 10, 10, 255}, {200, 200, 200, 128}, {105, 105, 105, 255}},
        // One of the rare pixels where the rounding constant 16384 decides (Pillow gives the same).
        {"RGBA", {63, 64, 0, 1}, {62, 63, 255, 1}, {63, 64, 128, 2}},
    };
    for (const auto& c : cases) {
        const pil::Image dst = pil::FromBytes(c.mode, 1, 1, c.dst);
        const pil::Image src = pil::FromBytes(c.mode, 1, 1, c.src);
        pil::Image out = pil::AlphaComposite(dst, src);
        EXPECT_EQ(out.Mode, c.mode);
        EXPECT_EQ(out.Bytes(), c.want);
        EXPECT_EQ(dst.Bytes(), c.dst);
        EXPECT_EQ(src.Bytes(), c.src);
    }
}

// Every intermediate fits in 32 bits: check the whole range against 64-bit arithmetic.
TEST(AlphaComposite, NoOverflowOverAllAlphas) {
    Bytes d, s;
    for (int da = 0; da < 256; da += 5)
        for (int sa = 1; sa < 256; sa += 2) {
            // The source alpha starts at 1 because two alphas of 0 would make outa255 zero, and
            // the reference below divides by it. Channels of 255 against 0, in both directions,
            // push the weighted sums to their extremes.
            d.insert(d.end(), {255, 0, 128, static_cast<uint8_t>(da)});
            s.insert(s.end(), {0, 255, 77, static_cast<uint8_t>(sa)});
        }
    const int64_t n = static_cast<int64_t>(d.size() / 4);
    pil::Image out = pil::AlphaComposite(pil::FromBytes("RGBA", n, 1, d), pil::FromBytes("RGBA", n, 1, s));
    const Bytes o = out.Bytes();
    for (int64_t i = 0; i < n; i++) {
        const uint64_t sa = s[4 * i + 3], da = d[4 * i + 3];
        const uint64_t outa255 = sa * 255 + da * (255 - sa);
        // The largest product, 255 * 8323200 = 2122416000, still fits in 32 bits. The two weights
        // add up to 32640 by construction, so t stays at or below 255 * 32640 + 16384.
        const uint64_t coef1 = sa * 8323200 / outa255, coef2 = 32640 - coef1;
        for (int c = 0; c < 3; c++) {
            const uint64_t t = s[4 * i + c] * coef1 + d[4 * i + c] * coef2 + 16384;
            ASSERT_EQ(o[4 * i + c], (t + (t >> 8)) >> 15) << sa << " " << da;
        }
        // This divides by 255 with rounding, using shifts: for an opaque destination outa255 is
        // 65025, and (65153 + 254) >> 8 gives 255.
        ASSERT_EQ(o[4 * i + 3], (outa255 + 128 + ((outa255 + 128) >> 8)) >> 8);
        ASSERT_LE(o[4 * i + 3], 255u);
    }
}

TEST(AlphaComposite, Errors) {
    const pil::Image rgb = pil::New("RGB", 1, 1, 0);
    const pil::Image a = pil::New("RGBA", 1, 2, 0);
    const pil::Image b = pil::New("RGBA", 1, 3, 0);
    const pil::Image la = pil::New("LA", 1, 2, 0);
    EXPECT_EQ(errorText<pil::Error>([&] { pil::AlphaComposite(rgb, rgb); }), "image has wrong mode");
    EXPECT_EQ(errorText<pil::Error>([&] { pil::AlphaComposite(a, b); }), "images do not match");
    // "LA" and "RGBA" are both accepted modes with four bytes per pixel and these two images have
    // equal sizes, yet mixing them raises, whichever comes first.
    EXPECT_EQ(errorText<pil::Error>([&] { pil::AlphaComposite(a, la); }), "images do not match");
    EXPECT_EQ(errorText<pil::Error>([&] { pil::AlphaComposite(la, a); }), "images do not match");
}

TEST(Darken, KeepsTheDarkerInTheOverlap) {
    pil::Image im = pil::New("L", 3, 3, 100);
    // This one pixel is darker than the other image's 50 and has to survive, while the 100s around
    // it are replaced.
    im.PutPixel(1, 1, 20);
    const pil::Image other = pil::New("L", 5, 5, 50);
    im.Darken(other, -1, -1);
    EXPECT_EQ(im.Bytes(), (Bytes{50, 50, 50, 50, 20, 50, 50, 50, 50}));

    pil::Image part = pil::New("L", 3, 2, 100);
    part.Darken(ramp(2, 2, 99), 2, 1);  // 99 100 / 101 102, only 99 lands
    EXPECT_EQ(part.Bytes(), (Bytes{100, 100, 100, 100, 100, 99}));
    part.Darken(ramp(2, 2, 0), 5, 5);  // wholly outside
    EXPECT_EQ(part.Bytes(), (Bytes{100, 100, 100, 100, 100, 99}));
}

TEST(Darken, ConvertsTheOtherImage) {
    pil::Image im = pil::New("L", 3, 1, 200);
    // The byte 1 counts as white in mode "1" and converts to 255, so 200 stays. Comparing the raw
    // bytes would have left 1 there.
    im.Darken(pil::FromBytes("1", 3, 1, Bytes{0, 255, 1}), 0, 0);
    EXPECT_EQ(im.Bytes(), (Bytes{0, 200, 200}));
}

TEST(Darken, Errors) {
    pil::Image rgba = pil::New("RGBA", 1, 1, 0);
    // No conversion is needed for equal modes, so this error comes from the receiver's mode
    // itself; in the next check the "L" image converts to "RGBA" and then meets the same refusal.
    EXPECT_EQ(errorText<pil::Error>([&] { rgba.Darken(pil::New("RGBA", 1, 1, 0), 0, 0); }), "image has wrong mode");
    EXPECT_EQ(errorText<pil::Error>([&] { rgba.Darken(pil::New("L", 1, 1, 0), 0, 0); }), "image has wrong mode");
    // The conversion fails first and reports its own error.
    EXPECT_EQ(errorText<pil::Error>([&] { rgba.Darken(pil::New("P", 1, 1, 0), 0, 0); }),
              "conversion from P to RGBA not supported");
    pil::Image bits = pil::New("1", 1, 1, 255);
    EXPECT_EQ(errorText<pil::Error>([&] { bits.Darken(pil::New("LA", 1, 1, 0), 0, 0); }), "conversion not supported");
}

}  // namespace
