// The shared shapes: the dashed outline (dash and gap lengths, both corners inked, where each
// edge starts and ends), the negative of an image, and the ink columns of an image.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "blocks/paint.h"
#include "painting.h"
#include "pil/draw.h"
#include "pil/image.h"
#include "render/canvas.h"

namespace blocks {
namespace {

// How many rows (or columns) from `from` on, along column x (or row y), are inked.
int64_t thickness(const pil::Image& im, int64_t fixed, int64_t from, bool down) {
    int64_t n = 0;
    while (true) {
        const int64_t i = from + n;
        if (i >= (down ? im.H : im.W)) break;
        if ((down ? im.row(i)[fixed] : im.row(fixed)[i]) >= 128) break;
        ++n;
    }
    return n;
}

TEST(DashedBox, DashesGapsCornersAndEdges) {
    struct Case {
        double x0, y0, x1, y1, a, g, t;
        Runs top;      // ink along row y0
        Runs side;     // ink down column trunc(x0)
        int64_t rows;  // thickness of the top dashes
    };
    const Case cases[] = {
        // Dashes of a + 1 columns, gaps of g - 1; the last one cut at x1 and joined by the
        // right side's first dash (columns 39 and 40).
        {2, 3, 40, 20, 5, 3, 1, {{2, 7}, {10, 15}, {18, 23}, {26, 31}, {34, 40}}, {{3, 8}, {11, 16}, {19, 21}}, 2},
        // A start off the whole dot: the top starts at its whole part; the next dash would
        // start at 52, past x1, so the right side's dash (48 to 50) ends the row.
        {18.6, 4, 50, 30, 10, 7, 2, {{18, 28}, {35, 45}, {48, 50}}, {{4, 14}, {21, 32}}, 3},
    };
    for (const Case& k : cases) {
        render::Canvas c(70, 0, 40, 1);
        dashedBox(c, k.x0, k.y0, k.x1, k.y1, k.a, k.g, k.t);
        const int64_t y0 = static_cast<int64_t>(k.y0), x0 = static_cast<int64_t>(k.x0);
        Runs top = runsAcross(c.Img, y0);
        EXPECT_EQ(top, k.top) << k.x0;
        EXPECT_EQ(runsDown(c.Img, x0), k.side) << k.x0;
        // Clear of the left side's dashes: t + 1 rows of the top dash.
        EXPECT_EQ(thickness(c.Img, x0 + 4, y0, true), k.rows) << k.x0;
        // The bottom dashes hang below y1: their first row is y1, and they are as thick.
        const int64_t y1 = static_cast<int64_t>(k.y1);
        EXPECT_EQ(thickness(c.Img, x0 + 4, y1, true), k.rows) << k.x0;
        EXPECT_GE(c.Img.row(y1 - 1)[x0 + 4], 128) << k.x0;
        // The right side ends at x1: its dashes are t + 1 columns ending there.
        const int64_t x1 = static_cast<int64_t>(k.x1);
        EXPECT_EQ(thickness(c.Img, y0 + 1, x1 - static_cast<int64_t>(k.t), false), k.rows) << k.x0;
        EXPECT_GE(c.Img.row(y0 + 1)[x1 + 1], 128) << k.x0;
    }
}

TEST(DashedBox, RefusesDashesThatNeverAdvance) {
    struct Case {
        double a, g, t;
    };
    const Case cases[] = {{0, 0.5, 1}, {0.4, 0.4, 1}, {-1, 3, 1}, {3, 3, -1}};
    for (const Case& k : cases) {
        render::Canvas c(40, 0, 40, 1);
        EXPECT_THROW(dashedBox(c, 0, 0, 30, 30, k.a, k.g, k.t), pil::Error) << k.a << " " << k.g;
    }
    render::Canvas c(40, 0, 40, 1);
    EXPECT_THROW(dashedBox(c, 0, 0, std::numeric_limits<double>::infinity(), 30, 3, 3, 1), pil::Error);
    // A step of exactly one dot is a solid line.
    dashedBox(c, 0, 0, 30, 30, 0, 1, 0);
    EXPECT_EQ(runsAcross(c.Img, 0), (Runs{{0, 30}}));
}

// Far-off corners cost nothing and draw only what falls on the image.
TEST(DashedBox, FarCornersStayCheap) {
    render::Canvas c(40, 0, 40, 1);
    dashedBox(c, -1e11, 5, 1e11, 1e11, 4, 4, 1);
    const Runs top = runsAcross(c.Img, 5);
    ASSERT_FALSE(top.empty());
    for (const auto& [a, b] : top) EXPECT_EQ(b - a, 4);
    EXPECT_TRUE(runsAcross(c.Img, 20).empty());  // the sides are far away
}

TEST(Invert, EveryValueBecomesItsNegative) {
    pil::Image im = pil::New("L", 256, 1, 0);
    for (int v = 0; v < 256; ++v) im.row(0)[v] = static_cast<uint8_t>(v);
    const pil::Image neg = invert(im);
    ASSERT_EQ(neg.W, 256);
    ASSERT_EQ(neg.Mode, "L");
    for (int v = 0; v < 256; ++v) EXPECT_EQ(neg.row(0)[v], 255 - v);
    EXPECT_EQ(im.row(0)[0], 0);  // the source is left alone
}

TEST(InkColumns, FirstAndOnePastTheLast) {
    pil::Image im = pil::New("L", 50, 20, 255);
    EXPECT_FALSE(inkColumns(im).found);
    im.row(3)[12] = 127;  // darker than 128 counts
    im.row(19)[40] = 100;
    im.row(5)[45] = 128;  // 128 does not
    const inkSpan s = inkColumns(im);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.first, 12);
    EXPECT_EQ(s.end, 41);
    // Only grey images are measured.
    const inkSpan rgb = inkColumns(pil::New("RGB", 10, 10, 0));
    EXPECT_FALSE(rgb.found);
    EXPECT_EQ(rgb.first, 0);
    EXPECT_EQ(rgb.end, 0);
}

}  // namespace
}  // namespace blocks
