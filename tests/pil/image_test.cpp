/*
 * Checks the image type of `pil` through its public calls, comparing raw pixel bytes with
 * hand-written expectations. Each test builds its own images, so no state passes between tests and
 * they can run in any order. Failures are expected as `pil::Error`, and several tests read the
 * image again after a refused call to check that it is unchanged.
 */
#include "pil/image.h"

#include <gtest/gtest.h>

#include <vector>

#include "pil/internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Image, NewFillsWithTheColour) {
    struct Case {
        const char* mode;
        int64_t w, h;
        uint32_t colour;
        Bytes want;
    };
    // In "L" a colour above 255 is clamped, so 300 gives 255 and not its low byte, 44. In "1" any
    // nonzero colour gives 255; 0x100 has a zero low byte, so it catches a test of that byte
    // alone. Multi-band colours are stored lowest byte first: 0x04030201 becomes 1, 2, 3, 4.
    const Case cases[] = {
        {"L", 3, 2, 300, Bytes(6, 255)},
        {"L", 2, 2, 256, Bytes(4, 255)},
        {"L", 1, 2, 7, Bytes(2, 7)},
        {"1", 2, 2, 7, Bytes(4, 255)},
        {"1", 1, 1, 0x100, Bytes{255}},
        {"1", 1, 1, 0, Bytes{0}},
        {"P", 1, 1, 9, Bytes{9}},
        {"RGB", 1, 1, 0x00FFFFFF, Bytes{255, 255, 255, 0}},
        {"LA", 1, 1, 0x80FFFFFF, Bytes{255, 255, 255, 128}},
        {"RGBA", 2, 1, 0x04030201, Bytes{1, 2, 3, 4, 1, 2, 3, 4}},
        {"L", 0, 5, 255, Bytes{}},
    };
    for (const auto& c : cases) {
        pil::Image im = pil::New(c.mode, c.w, c.h, c.colour);
        EXPECT_EQ(im.W, c.w);
        EXPECT_EQ(im.H, c.h);
        EXPECT_EQ(im.Mode, c.mode);
        EXPECT_EQ(im.Bytes(), c.want) << c.mode << " " << c.colour;
    }
}

TEST(Image, ConstructorErrors) {
    struct Case {
        const char* mode;
        int64_t w, h;
        const char* msg;
    };
    // The first row is wrong in both mode and width, which fixes the order: the mode is checked
    // first. The product 2^40 * 2^40 does not fit in 64 bits, so multiplying before checking the
    // sides could miss it.
    const Case cases[] = {
        {"XYZ", -1, 1, "unrecognized image mode"},
        {"rgb", 1, 1, "unrecognized image mode"},
        {"L", -1, 1, "Width and height must be >= 0"},
        {"RGBA", 1, -3, "Width and height must be >= 0"},
        {"RGBA", int64_t(1) << 40, int64_t(1) << 40, "image is too large"},
        {"L", int64_t(1) << 16, int64_t(1) << 16, "image is too large"},
        // Each side is bounded too, so that an image without pixels cannot be absurdly tall.
        {"L", 0, int64_t(1) << 40, "image is too large"},
        {"RGB", int64_t(1) << 31, 0, "image is too large"},
    };
    for (const auto& c : cases) {
        try {
            pil::New(c.mode, c.w, c.h, 0);
            // Reached only when `New` returns; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << c.mode;
        } catch (const pil::Error& e) {
            EXPECT_STREQ(e.what(), c.msg);
            EXPECT_EQ(e.Msg(), c.msg);
        }
    }
}

TEST(Image, FromBytesAndSetBytes) {
    Bytes five{1, 2, 3, 4, 5};
    // Surplus input is ignored: 2 x 2 needs four bytes, so the fifth is dropped, while three are
    // refused.
    pil::Image im = pil::FromBytes("L", 2, 2, five);
    EXPECT_EQ(im.Bytes(), (Bytes{1, 2, 3, 4}));
    EXPECT_THROW(pil::FromBytes("L", 2, 2, Bytes{1, 2, 3}), pil::Error);
    EXPECT_THROW(im.SetBytes(Bytes{9, 9, 9}), pil::Error);
    EXPECT_EQ(im.Bytes(), (Bytes{1, 2, 3, 4})) << "a failed SetBytes changes nothing";
}

TEST(Image, BytesIsACopy) {
    pil::Image im = pil::New("L", 2, 1, 10);
    Bytes b = im.Bytes();
    b[0] = 99;
    EXPECT_EQ(im.Bytes(), (Bytes{10, 10}));
    pil::Image c = im.Copy();
    c.PutPixel(0, 0, 1);
    EXPECT_EQ(im.Bytes(), (Bytes{10, 10}));
}

TEST(Image, PutPixelBounds) {
    pil::Image im = pil::New("L", 3, 2, 0);
    im.PutPixel(2, 1, 7);
    EXPECT_EQ(im.Bytes().back(), 7);
    // Offset 3 still lies inside the six-byte buffer, as the start of row 1, so x must be checked
    // against the width on its own.
    EXPECT_THROW(im.PutPixel(3, 0, 1), pil::Error);
    EXPECT_THROW(im.PutPixel(0, -1, 1), pil::Error);
    EXPECT_THROW(im.PutPixel(0, 2, 1), pil::Error);
}

TEST(Image, SetHeightKeepsTheRowsAbove) {
    pil::Image im = pil::FromBytes("L", 2, 2, Bytes{1, 2, 3, 4});
    im.SetHeight(4, 9);
    EXPECT_EQ(im.H, 4);
    EXPECT_EQ(im.Bytes(), (Bytes{1, 2, 3, 4, 9, 9, 9, 9}));
    im.SetHeight(1, 0);
    EXPECT_EQ(im.H, 1);
    EXPECT_EQ(im.Bytes(), (Bytes{1, 2}));
    // Four bytes a pixel: every byte of a new row is the fill.
    pil::Image rgb = pil::New("RGB", 1, 1, 0x00030201);
    rgb.SetHeight(2, 255);
    EXPECT_EQ(rgb.Bytes(), (Bytes{1, 2, 3, 0, 255, 255, 255, 255}));

    for (int64_t h : {int64_t(-1), int64_t(1) << 40}) {
        pil::Image c = pil::New("L", 2, 2, 5);
        EXPECT_THROW(c.SetHeight(h, 0), pil::Error) << h;
        EXPECT_EQ(c.H, 2);
        EXPECT_EQ(c.Bytes(), Bytes(4, 5)) << "a refused height changes nothing";
    }
}

TEST(Image, ModeTable) {
    EXPECT_EQ(pil::New("LA", 1, 1, 0).bands(), 2);
    EXPECT_EQ(pil::New("RGB", 1, 1, 0).bands(), 3);
    EXPECT_EQ(pil::New("RGBX", 1, 1, 0).bands(), 4);
    // The stride counts stored bytes, not bands: 3 pixels * 4 bytes = 12, though RGB reports 3
    // bands.
    EXPECT_EQ(pil::New("RGB", 3, 1, 0).Linesize(), 12);
    EXPECT_NO_THROW(pil::need8(pil::New("L", 1, 1, 0)));
    EXPECT_THROW(pil::need8(pil::New("LA", 1, 1, 0)), pil::Error);
}

}  // namespace
