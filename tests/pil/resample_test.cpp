#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pil/image.h"
#include "pil/internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Resize, SmallRowsByHand) {
    // The weights of these cases are small fractions, worked out by hand: bilinear down by
    // two weighs 3/7, 3/7, 1/7; the box filter halves; bilinear up by two blends 3:1.
    struct Case {
        Bytes row;
        int64_t w;
        int filter;
        Bytes want;
    };
    const Case cases[] = {
        {{0, 100, 200, 255}, 2, 2, {71, 209}},
        {{0, 100, 200, 255}, 2, 4, {50, 228}},  // 227.5 rounds up through the 2^21 start
        {{10, 20}, 4, 2, {10, 13, 18, 20}},
        {{0, 1, 2, 3}, 3, 0, {0, 2, 3}},
        {{0, 1}, 5, 0, {0, 0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const pil::Image im = pil::FromBytes("L", int64_t(c.row.size()), 1, c.row);
        const pil::Image out = im.Resize(c.w, 1, c.filter);
        EXPECT_EQ(out.Bytes(), c.want) << "filter " << c.filter << " to " << c.w;
    }
}

TEST(Resize, ColumnsUseTheSameWeights) {
    const pil::Image col = pil::FromBytes("L", 1, 4, Bytes{0, 100, 200, 255});
    EXPECT_EQ(col.Resize(1, 2, 2).Bytes(), (Bytes{71, 209}));
    EXPECT_EQ(col.Resize(1, 2, 4).Bytes(), (Bytes{50, 228}));
}

TEST(Resize, SameSizeIsACopyWhateverTheFilter) {
    const pil::Image im = pil::FromBytes("RGB", 2, 1, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    for (int f : {0, 1, 5, 6, -3}) {
        const pil::Image out = im.Resize(2, 1, f);
        EXPECT_EQ(out.Bytes(), im.Bytes()) << f;
        EXPECT_EQ(out.Mode, "RGB");
    }
    const pil::Image empty = pil::New("L", 0, 0, 0);
    EXPECT_EQ(empty.Resize(0, 0, 1).W, 0);
}

TEST(Resize, LayoutOfFourBytePixels) {
    // "RGB" has no fourth band: the convolution writes 0 there; the two-band modes keep
    // bytes 1 and 2 at 0.
    Bytes px;
    for (int i = 0; i < 16; i++) px.insert(px.end(), {uint8_t(i * 9), uint8_t(i * 5), uint8_t(i * 3), 200});
    const pil::Image rgb = pil::FromBytes("RGB", 4, 4, px);
    const pil::Image la = pil::FromBytes("La", 4, 4, px);
    const pil::Image pa = pil::FromBytes("PA", 4, 4, px);
    for (int f = 1; f <= 5; f++) {
        const Bytes a = rgb.Resize(3, 5, f).Bytes();
        for (std::size_t i = 3; i < a.size(); i += 4) ASSERT_EQ(a[i], 0) << "filter " << f;
        for (const pil::Image* im : {&la, &pa}) {
            const Bytes b = im->Resize(2, 7, f).Bytes();
            for (std::size_t i = 0; i < b.size(); i += 4) {
                ASSERT_EQ(b[i + 1], 0) << "filter " << f;
                ASSERT_EQ(b[i + 2], 0) << "filter " << f;
                ASSERT_EQ(b[i + 3], 200) << "filter " << f;
            }
        }
    }
}

TEST(Resize, TransparentPixelsGiveNoColour) {
    // A red pixel without alpha between opaque blue ones: the premultiplied road keeps it from
    // tinting the result; nearest neighbour copies pixels as they are.
    const pil::Image im = pil::FromBytes(
        "RGBA", 3, 1, Bytes{0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255});
    for (int f = 1; f <= 5; f++) {
        const Bytes out = im.Resize(2, 1, f).Bytes();
        for (std::size_t i = 0; i < out.size(); i += 4) EXPECT_EQ(out[i], 0) << "filter " << f;
    }
    const Bytes nn = im.Resize(6, 1, 0).Bytes();
    EXPECT_EQ(Bytes(nn.begin() + 8, nn.begin() + 12), (Bytes{255, 0, 0, 0}));
}

TEST(Resize, OneBitAndPaletteUseNearestNeighbour) {
    const pil::Image bits = pil::FromBytes("1", 4, 1, Bytes{0, 255, 255, 0});
    for (int f : {1, 3, 9}) {
        const pil::Image out = bits.Resize(7, 3, f);
        EXPECT_EQ(out.Mode, "1");
        for (uint8_t b : out.Bytes()) ASSERT_TRUE(b == 0 || b == 255);
    }
    const pil::Image p = pil::FromBytes("P", 2, 1, Bytes{3, 7});
    EXPECT_EQ(p.Resize(4, 1, 1).Bytes(), (Bytes{3, 3, 7, 7}));
}

TEST(Resize, Errors) {
    const pil::Image im = pil::New("L", 4, 4, 9);
    struct Case {
        int64_t w, h;
        int filter;
        const char* msg;
    };
    const Case cases[] = {
        {0, 3, 1, "height and width must be > 0"},
        {3, -1, 0, "height and width must be > 0"},
        {2, 2, 6, "unsupported resampling filter"},
        {2, 2, -1, "unsupported resampling filter"},
    };
    for (const auto& c : cases) {
        try {
            im.Resize(c.w, c.h, c.filter);
            ADD_FAILURE() << c.msg;
        } catch (const pil::Error& e) {
            EXPECT_STREQ(e.what(), c.msg);
        }
    }
    // The conversion to premultiplied alpha happens first, then the filter is refused.
    EXPECT_THROW(pil::New("RGBA", 4, 4, 0).Resize(2, 2, 6), pil::Error);
    // "resample" itself refuses the one-byte modes without arithmetic.
    const float box[4] = {0, 0, 1, 1};
    EXPECT_THROW(pil::resample(pil::New("1", 2, 2, 0), 1, 1, 1, box), pil::Error);
    EXPECT_THROW(pil::resample(pil::New("L", 2, 2, 0), 1, 1, 0, box), pil::Error);
    // Boxes that no picture has are refused.
    const double inf[4] = {0, 0, INFINITY, 1};
    const double huge[4] = {1e30, 0, 1e30 + 2, 1};
    EXPECT_THROW(pil::rawResize(pil::New("L", 2, 2, 0), 1, 1, 1, inf), pil::Error);
    EXPECT_THROW(pil::rawResize(pil::New("L", 2, 2, 0), 2, 1, 0, huge), pil::Error);
    // A huge enlargement is refused instead of exhausting memory.
    EXPECT_THROW(pil::New("L", 2, 1, 0).Resize(int64_t(1) << 40, 1, 1), pil::Error);
}

TEST(Resize, TallImagesShrinkRowsFirst) {
    // 10 x 2000 to 5 x 100: the vertical pass runs first, so the result equals resizing the
    // height alone and then the width alone.
    Bytes px(10 * 2000);
    for (std::size_t i = 0; i < px.size(); i++) px[i] = uint8_t((i * 7919) >> 3);
    const pil::Image tall = pil::FromBytes("L", 10, 2000, px);
    const pil::Image want = tall.Resize(10, 100, 1).Resize(5, 100, 1);
    const pil::Image got = tall.Resize(5, 100, 1);
    EXPECT_EQ(got.Bytes(), want.Bytes());
    // The order shows in the bytes: rows first rounds differently from columns first.
    const double box[4] = {0, 0, 10, 2000};
    EXPECT_NE(got.Bytes(), pil::rawResize(tall, 5, 100, 1, box).Bytes());
    // Keeping the height is the ordinary order, a horizontal pass alone.
    EXPECT_EQ(tall.Resize(5, 2000, 1).Bytes(), pil::rawResize(tall, 5, 2000, 1, box).Bytes());
}

TEST(RawResize, WholeBoxOfTheRightSizeIsACrop) {
    const pil::Image im = pil::FromBytes("L", 3, 3, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
    const double box[4] = {1, 1, 3, 3};
    EXPECT_EQ(pil::rawResize(im, 2, 2, 1, box).Bytes(), (Bytes{5, 6, 8, 9}));
    // A box that is not whole resamples: half a pixel to the right blends neighbours.
    const double half[4] = {0.5, 0, 2.5, 1};
    const pil::Image row = pil::FromBytes("L", 3, 1, Bytes{0, 100, 200});
    EXPECT_EQ(pil::rawResize(row, 2, 1, 2, half).Bytes(), (Bytes{50, 150}));
}

}  // namespace
