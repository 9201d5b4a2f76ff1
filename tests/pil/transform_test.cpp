/*
 * Checks transposes, rotations and affine mapping on images small enough to work out by hand,
 * comparing sizes and raw bytes. The rotation tests build on the transposes: exact turns must
 * equal a TransposeOp result, while other angles are judged by size or by a few pixels. The affine
 * tests call pil::transformAffine directly with a matrix that leads from output to source, and
 * fill the output beforehand. Pixels are sampled at their centres, so output column x stands for x
 * + 0.5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pil/image.h"
#include "pil/internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

pil::Image grey(int64_t w, int64_t h, const Bytes& px) { return pil::FromBytes("L", w, h, px); }

// Rows (11, 12, 13) and (21, 22, 23).
pil::Image sample() { return grey(3, 2, {11, 12, 13, 21, 22, 23}); }

TEST(Transpose, EveryOperationOnASmallImage) {
    struct Case {
        int op;
        // Size of the result, not of the source: operations 2, 4, 5 and 6 swap the sides of the
        // 3x2 sample.
        int64_t w, h;
        Bytes want;
    };
    const Case cases[] = {
        {0, 3, 2, {13, 12, 11, 23, 22, 21}},
        {1, 3, 2, {21, 22, 23, 11, 12, 13}},
        {2, 2, 3, {13, 23, 12, 22, 11, 21}},
        {3, 3, 2, {23, 22, 21, 13, 12, 11}},
        {4, 2, 3, {21, 11, 22, 12, 23, 13}},
        {5, 2, 3, {11, 21, 12, 22, 13, 23}},
        {6, 2, 3, {23, 13, 22, 12, 21, 11}},
    };
    for (const auto& c : cases) {
        const pil::Image out = sample().TransposeOp(c.op);
        EXPECT_EQ(out.W, c.w) << c.op;
        EXPECT_EQ(out.H, c.h) << c.op;
        EXPECT_EQ(out.Bytes(), c.want) << c.op;
    }
}

TEST(Transpose, MovesWholeFourBytePixels) {
    // Pixel i is (i, 10+i, 20+i, 30+i); a quarter turn counter-clockwise of a 2x1 image
    // puts the right pixel on top.
    const pil::Image im = pil::FromBytes("RGBA", 2, 1, Bytes{1, 11, 21, 31, 2, 12, 22, 32});
    const pil::Image out = im.TransposeOp(2);
    EXPECT_EQ(out.Mode, "RGBA");
    EXPECT_EQ(out.W, 1);
    EXPECT_EQ(out.H, 2);
    EXPECT_EQ(out.Bytes(), (Bytes{2, 12, 22, 32, 1, 11, 21, 31}));
}

TEST(Transpose, UnknownOperationRaises) {
    // The valid operations are 0 to 6, so these are the nearest values outside on either side.
    for (int op : {7, -1}) {
        try {
            sample().TransposeOp(op);
            ADD_FAILURE() << op;
        } catch (const pil::Error& e) {
            EXPECT_STREQ(e.what(), "No such transpose operation");
        }
    }
}

// The output stays 3x2 although the turned picture is 2x3. Output (x, y) reads source column 2 - y
// and row x: the top row gets 13 and 23, and x = 2 would need a third source row, so it becomes 0.
// The bottom turned row (11, 21) is cut off.
TEST(Rotate, QuarterTurnWithoutExpandTakesTheAffineRoute) {
    const pil::Image out = sample().Rotate(90, false);
    EXPECT_EQ(out.W, 3);
    EXPECT_EQ(out.H, 2);
    EXPECT_EQ(out.Bytes(), (Bytes{13, 23, 0, 12, 22, 0}));
}

TEST(Rotate, ExactTurnsAreTransposes) {
    struct Case {
        double angle;
        bool expand;
        int op;  // -1: a copy
    };
    // Angles count modulo 360, so 450 acts as 90 and -90 as 270. Half turns keep the size and
    // therefore match the transpose with or without expand.
    const Case cases[] = {
        {90, true, 2}, {-90, true, 4}, {270, true, 4}, {450, true, 2},
        {180, false, 3}, {-180, true, 3}, {-360, false, -1}, {0, true, -1}, {720, false, -1},
    };
    for (const auto& c : cases) {
        const pil::Image want = c.op < 0 ? sample() : sample().TransposeOp(c.op);
        const pil::Image out = sample().Rotate(c.angle, c.expand);
        EXPECT_EQ(out.W, want.W) << c.angle;
        EXPECT_EQ(out.H, want.H) << c.angle;
        EXPECT_EQ(out.Bytes(), want.Bytes()) << c.angle;
    }
    // A square image turns by a quarter through the transpose table even without expand.
    const pil::Image sq = grey(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(sq.Rotate(90, false).Bytes(), sq.TransposeOp(2).Bytes());
    EXPECT_EQ(sq.Rotate(270, false).Bytes(), sq.TransposeOp(4).Bytes());
}

// Both edges are rounded outwards around the centre, which can add more than rounding up the
// extent. For 100x50 by 45 degrees the width is 106.07, reaching from -3.03 to 103.03; that
// becomes -4 to 104, so 108 and not 107.
TEST(Rotate, ExpandedSizes) {
    struct Case {
        int64_t w, h;
        double angle;
        int64_t ow, oh;
    };
    const Case cases[] = {
        {100, 50, 30, 112, 94},
        {100, 50, 45, 108, 108},
        {4, 2, 45, 6, 6},
        {3, 2, 90.5, 3, 4},
    };
    for (const auto& c : cases) {
        const pil::Image out = pil::New("L", c.w, c.h, 255).Rotate(c.angle, true);
        EXPECT_EQ(out.W, c.ow) << c.w << "x" << c.h << " by " << c.angle;
        EXPECT_EQ(out.H, c.oh) << c.w << "x" << c.h << " by " << c.angle;
    }
}

TEST(Rotate, UncoveredPixelsAreTransparentBlack) {
    // The fill value holds red in its lowest byte and alpha in its highest, hence the bytes 99 66
    // 33 FF below.
    const pil::Image out = pil::New("RGBA", 4, 4, 0xFF336699).Rotate(45, false);
    ASSERT_EQ(out.W, 4);
    const Bytes px = out.Bytes();
    // Indices of the four corner pixels of the 4x4 image, each four bytes long.
    for (int64_t i : {int64_t(0), int64_t(3), int64_t(12), int64_t(15)})
        EXPECT_EQ(Bytes(px.begin() + i * 4, px.begin() + i * 4 + 4), (Bytes{0, 0, 0, 0})) << i;
    // The centre is covered and keeps its colour.
    EXPECT_EQ(Bytes(px.begin() + 5 * 4, px.begin() + 6 * 4), (Bytes{0x99, 0x66, 0x33, 0xFF}));
}

TEST(Rotate, NonFiniteAngleRaises) {
    for (double a : {NAN, INFINITY, -INFINITY}) EXPECT_THROW(sample().Rotate(a, true), pil::Error) << a;
}

TEST(Affine, NearestNeighbourScale) {
    struct Case {
        Bytes row;
        int64_t ow;
        Bytes want;
    };
    // Shrinking 4 to 3 samples at 0.67, 2.0 and 3.33, giving columns 0, 2 and 3. Stretching 2 to 5
    // samples at 0.2, 0.6, 1.0, 1.4 and 1.8; a position exactly on a border belongs to the
    // right-hand pixel.
    const Case cases[] = {
        {{0, 1, 2, 3}, 3, {0, 2, 3}},
        {{0, 1}, 5, {0, 0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const pil::Image src = grey(int64_t(c.row.size()), 1, c.row);
        // 77 occurs in no expected row, so a pixel left unwritten shows up.
        pil::Image out = pil::New("L", c.ow, 1, 77);
        const double m[6] = {double(src.W) / double(c.ow), 0, 0, 0, 1, 0};
        pil::transformAffine(src, out, m);
        EXPECT_EQ(out.Bytes(), c.want);
    }
}

TEST(Affine, NegativeZeroTakesTheScaleRoute) {
    // With a3 = -0 the scale route reads the same pixels as with +0: a mirror by the matrix
    // (-1, 0, W, -0, 1, 0).
    const pil::Image src = sample();
    pil::Image a = pil::New("L", 3, 2, 0), b = pil::New("L", 3, 2, 0);
    const double m1[6] = {-1, 0, 3, -0.0, 1, 0};
    const double m2[6] = {-1, 0, 3, 0, 1, 0};
    pil::transformAffine(src, a, m1);
    pil::transformAffine(src, b, m2);
    EXPECT_EQ(a.Bytes(), b.Bytes());
    EXPECT_EQ(a.Bytes(), src.TransposeOp(0).Bytes());
}

TEST(Affine, FixedAndFloatRoutes) {
    // A shear whose corners map inside +-32768 runs in 16.16 fixed point.
    const pil::Image src = grey(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    pil::Image fixed = pil::New("L", 4, 4, 0);
    // Row y is shifted by 0.25 * (y + 0.5). In row 1 the first sample is at 0.875, still column 0;
    // in row 2 it is at 1.125, column 1, so the last output column falls outside the source and is
    // 0.
    const double m[6] = {1, 0.25, 0, 0, 1, 0};
    pil::transformAffine(src, fixed, m);
    EXPECT_EQ(fixed.Bytes(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 0, 14, 15, 16, 0}));

    // Corners far outside that range take the float route, which still finds the pixel:
    // x = (-49999 + 1e-9 * 0.5) + 1e5 * 0.5 = 1.0000000005 reads column 1.
    pil::Image out = pil::New("L", 1, 1, 9);
    // The output's edges map to about -49999 and 50001, both beyond 32768. The tiny second term
    // keeps the matrix from being a plain scale.
    const double far[6] = {1e5, 1e-9, -49999, 0, 1, 0};
    pil::transformAffine(src, out, far);
    EXPECT_EQ(out.Bytes(), Bytes{2});
}

TEST(Affine, KeepsEveryByteOfAPixel) {
    // The fourth byte of "RGB" travels with the pixel.
    const pil::Image src = pil::FromBytes("RGB", 1, 1, Bytes{1, 2, 3, 77});
    pil::Image out = pil::New("RGB", 2, 2, 0xFFFFFFFF);
    // Samples fall at 0.25 and 0.75 on both axes, so all four output pixels copy the single source
    // pixel.
    const double m[6] = {0.5, 0, 0, 0, 0.5, 0};
    pil::transformAffine(src, out, m);
    EXPECT_EQ(out.Bytes(), (Bytes{1, 2, 3, 77, 1, 2, 3, 77, 1, 2, 3, 77, 1, 2, 3, 77}));
}

}  // namespace
