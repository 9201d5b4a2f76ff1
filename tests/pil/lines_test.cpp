// Points, spans, thin and wide lines, the polygon filler and rectangles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "json/read.h"
#include "json/write.h"
#include "pil/image.h"
#include "pil/primitives.h"
#include "support/rows.h"
#include "support/run.h"
#include "support/temp.h"

namespace pil {
namespace {

using support::rows;

// The set x of row y as a list, for short expectations.
std::vector<int64_t> setX(const Image& im, int64_t y) {
    std::vector<int64_t> xs;
    for (int64_t x = 0; x < im.W; x++)
        if (im.row(y)[x]) xs.push_back(x);
    return xs;
}

std::vector<int64_t> span(int64_t a, int64_t b) {
    std::vector<int64_t> v;
    for (int64_t x = a; x <= b; x++) v.push_back(x);
    return v;
}

TEST(Point8, ClipsSilently) {
    Image im = New("L", 4, 3, 0);
    point8(im, 3, 2, 9);
    point8(im, -1, 0, 9);
    point8(im, 4, 0, 9);
    point8(im, 0, 3, 9);
    std::vector<uint8_t> want(12, 0);
    want[11] = 9;
    EXPECT_EQ(im.Bytes(), want);
}

TEST(Hline8, Table) {
    struct Row {
        int64_t x0, y, x1;
        std::vector<int64_t> want;  // set x on row y (row 1 when y is off the image)
    };
    const Row table[] = {
        {2, 1, 5, span(2, 5)},
        {5, 1, 2, {}},         // ends are never swapped
        {-5, 1, 15, span(0, 9)},
        {3, -1, 6, {}},
        {3, 3, 6, {}},         // row H
        {10, 1, 12, {}},       // starts right of the image
        {-4, 1, -1, {}},       // ends left of it
        {9, 1, 9, {9}},
    };
    for (const Row& r : table) {
        Image im = New("L", 10, 3, 0);
        hline8(im, r.x0, r.y, r.x1, 7, nullptr);
        int64_t y = r.y >= 0 && r.y < 3 ? r.y : 1;
        EXPECT_EQ(setX(im, y), r.want) << r.x0 << "," << r.y << "," << r.x1;
        int total = 0;
        for (uint8_t b : im.Bytes()) total += b != 0;
        EXPECT_EQ(total, int(r.want.size()));
    }
}

TEST(Hline8, MaskLimitsTheSpan) {
    Image im = New("L", 6, 2, 0);
    Image mask = New("1", 6, 2, 0);
    mask.row(1)[1] = 255;
    mask.row(1)[4] = 1;  // any non-zero byte opens the mask
    hline8(im, 0, 1, 5, 200, &mask);
    EXPECT_EQ(setX(im, 1), (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(im.row(1)[1], 200);
}

// The thin line exactly as the rule states it, one clipped point per step.
void naiveLine(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink) {
    int64_t dx = x1 - x0, dy = y1 - y0, xs = dx < 0 ? -1 : 1, ys = dy < 0 ? -1 : 1;
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    if (dx == 0) {
        for (int64_t i = 0; i < dy; i++, y0 += ys) point8(im, x0, y0, ink);
    } else if (dy == 0) {
        for (int64_t i = 0; i < dx; i++, x0 += xs) point8(im, x0, y0, ink);
    } else if (dx > dy) {
        int64_t e = 2 * dy - dx;
        for (int64_t i = 0; i < dx; i++) {
            point8(im, x0, y0, ink);
            if (e >= 0) {
                y0 += ys;
                e -= 2 * dx;
            }
            e += 2 * dy;
            x0 += xs;
        }
    } else {
        int64_t e = 2 * dx - dy;
        for (int64_t i = 0; i < dy; i++) {
            point8(im, x0, y0, ink);
            if (e >= 0) {
                x0 += xs;
                e -= 2 * dy;
            }
            e += 2 * dx;
            y0 += ys;
        }
    }
}

TEST(Line8, LeavesOutTheEndPoint) {
    Image im = New("L", 5, 2, 0);
    line8(im, 0, 0, 3, 0, 1);
    EXPECT_EQ(setX(im, 0), span(0, 2));
    Image dot = New("L", 5, 2, 0);
    line8(dot, 2, 1, 2, 1, 1);
    EXPECT_EQ(dot.Bytes(), std::vector<uint8_t>(10, 0));
}

TEST(Line8, Steep) {
    Image im = New("L", 4, 6, 0);
    line8(im, 0, 0, 2, 5, 1);
    EXPECT_EQ(rows(im), (std::vector<std::string>{
                            "#...",
                            "#...",
                            ".#..",
                            ".#..",
                            "..#.",
                            "....",
                        }));
}

// Lines that start and end far outside the image skip their clipped steps; the pixels must be
// those of the plain step-by-step rule.
TEST(Line8, SkippingClippedStepsChangesNothing) {
    std::mt19937 g(11);
    auto coord = [&](int64_t span) { return int64_t(g() % uint32_t(2 * span + 1)) - span + 8; };
    for (int i = 0; i < 3000; i++) {
        int64_t s = i < 1000 ? 12 : i < 2000 ? 60 : 2000;
        int64_t x0 = coord(s), y0 = coord(s), x1 = coord(s), y1 = coord(s);
        Image a = New("L", 17, 13, 0), b = New("L", 17, 13, 0);
        line8(a, x0, y0, x1, y1, 1);
        naiveLine(b, x0, y0, x1, y1, 1);
        ASSERT_EQ(a.Bytes(), b.Bytes()) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
}

TEST(Line8, HugeLineIsQuick) {
    Image im = New("L", 8, 8, 0);
    line8(im, -2000000000, -2000000000, 2000000000, 2000000000, 1);
    for (int64_t y = 0; y < 8; y++) EXPECT_EQ(setX(im, y), std::vector<int64_t>{y});
}

TEST(AddEdge, Fields) {
    edge e = addEdge(5, 8, 1, 2);
    EXPECT_EQ(e.d, -1);
    EXPECT_EQ(e.x0, 5);
    EXPECT_EQ(e.y0, 8);
    EXPECT_EQ(e.xmin, 1);
    EXPECT_EQ(e.xmax, 5);
    EXPECT_EQ(e.ymin, 2);
    EXPECT_EQ(e.ymax, 8);
    EXPECT_EQ(e.dx, float(-4) / float(-6));
    EXPECT_EQ(edgeX(e, 5), float(5 - 8) * e.dx + 5.0f);
    edge h = addEdge(7, 3, 2, 3);
    EXPECT_EQ(h.d, 0);
    EXPECT_EQ(h.dx, 0.0f);
    EXPECT_EQ(addEdge(0, 0, 4, 2).d, 1);
}

TEST(PolygonGeneric, Triangle) {
    Image im = New("L", 6, 6, 0);
    const int32_t xy[] = {0, 0, 4, 0, 0, 4};
    drawPolygon(im, xy, 1, true, 0, nullptr);
    EXPECT_EQ(rows(im), (std::vector<std::string>{
                            "#####.",
                            "####..",
                            "###...",
                            "##....",
                            "#.....",
                            "......",
                        }));
}

// Intersections at halves: 2.5 starts a span at 3, 7.5 ends one at 7.
TEST(PolygonGeneric, HalvesRoundInward) {
    Image im = New("L", 10, 3, 0);
    const edge e[] = {addEdge(2, 0, 3, 2), addEdge(8, 0, 7, 2)};
    polygonGeneric(im, e, 1, nullptr);
    EXPECT_EQ(setX(im, 1), span(3, 7));
    // Left of the origin -0.5 ends a span at 0, not at -1.
    Image neg = New("L", 4, 3, 0);
    const edge f[] = {addEdge(-4, 0, -1, 2), addEdge(-3, 0, 2, 2)};  // -2.5 and -0.5 on row 1
    polygonGeneric(neg, f, 1, nullptr);
    EXPECT_EQ(setX(neg, 1), span(0, 0));
}

// The corner rules of the filler are newer than Pillow 9.4's, so the differential test cannot
// confirm them; a second reading of the same rules, written apart in Python, must give the
// same pixels for random polygons (horizontal runs included).
TEST(PolygonGeneric, AgreesWithASecondReadingOfTheRules) {
    if (!support::havePython("numpy")) GTEST_SKIP() << "/usr/bin/python3 cannot import numpy";
    const support::TempDir tmp("polygon_fill");
    const std::string out = tmp.p("cases.json");
    std::string cmd = std::string("/usr/bin/python3 ") + SCRIVLET_SOURCE_DIR +
                      "/tests/pil/polygon_fill_ref.py 1 1000 " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    const json::Value cases = json::Read(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(cases.Size(), 1000u);
    for (const json::Value& c : cases.Items()) {
        int64_t w = c.At("W").AsInt(), h = c.At("H").AsInt();
        std::vector<int32_t> xy;
        for (const json::Value& p : c.At("pts").Items()) {
            xy.push_back(static_cast<int32_t>(p.At(0).AsInt()));
            xy.push_back(static_cast<int32_t>(p.At(1).AsInt()));
        }
        Image im = New("L", w, h, 0);
        drawPolygon(im, xy, 1, true, 0, nullptr);
        const json::Value& want = c.At("want");
        for (int64_t y = 0; y < h; y++)
            for (int64_t x = 0; x < w; x++)
                ASSERT_EQ(im.row(y)[x] != 0, want.At(y).At(x).AsInt() != 0)
                    << json::Write(c.At("pts")) << " at " << x << "," << y;
    }
}

TEST(DrawPolygon, EdgeCases) {
    Image one = New("L", 5, 5, 0);
    const int32_t v1[] = {2, 2};
    drawPolygon(one, v1, 1, true, 0, nullptr);
    EXPECT_EQ(one.Bytes(), std::vector<uint8_t>(25, 0));

    // Every vertex on one row: only the horizontal edges' spans.
    Image flat = New("L", 8, 3, 0);
    const int32_t v2[] = {1, 1, 3, 1, 6, 1};
    drawPolygon(flat, v2, 1, true, 0, nullptr);
    EXPECT_EQ(setX(flat, 1), span(1, 6));
    EXPECT_TRUE(setX(flat, 0).empty());
    EXPECT_TRUE(setX(flat, 2).empty());

    // A wide outline whose last vertex repeats the first: the closing side is one pixel.
    Image closing = New("L", 12, 12, 0), open = New("L", 12, 12, 0);
    const int32_t v3[] = {2, 2, 9, 2, 9, 9, 2, 2};
    const int32_t v4[] = {2, 2, 9, 2, 9, 9};
    drawPolygon(closing, v3, 1, false, 3, nullptr);
    for (int i = 0; i + 3 < 6; i += 2) {
        drawWideLine(open, v4[i], v4[i + 1], v4[i + 2], v4[i + 3], 1, 3, nullptr);
    }
    drawWideLine(open, 9, 9, 2, 2, 1, 3, nullptr);
    point8(open, 2, 2, 1);
    EXPECT_EQ(closing.Bytes(), open.Bytes());

    // Width 1 outlines are thin lines, closed even when the ends are equal.
    Image thin = New("L", 6, 6, 0);
    const int32_t v5[] = {0, 0, 4, 0, 4, 4};
    drawPolygon(thin, v5, 1, false, 1, nullptr);
    EXPECT_EQ(rows(thin), (std::vector<std::string>{
                              "#####.",
                              ".#..#.",
                              "..#.#.",
                              "...##.",
                              "....#.",
                              "......",
                          }));
}

TEST(DrawWideLine, Table) {
    // Width 3 from (1, 5) to (9, 5): x 1..9 on rows 4, 5 and 6.
    Image a = New("L", 12, 12, 0);
    drawWideLine(a, 1, 5, 9, 5, 1, 3, nullptr);
    for (int64_t y = 0; y < 12; y++)
        EXPECT_EQ(setX(a, y), y >= 4 && y <= 6 ? span(1, 9) : std::vector<int64_t>{}) << y;
    // Width 2 grows downward for a line drawn left to right.
    Image b = New("L", 12, 12, 0);
    drawWideLine(b, 1, 5, 9, 5, 1, 2, nullptr);
    for (int64_t y = 0; y < 12; y++)
        EXPECT_EQ(setX(b, y), y == 5 || y == 6 ? span(1, 9) : std::vector<int64_t>{}) << y;
    // And to the right for one drawn top to bottom.
    Image c = New("L", 12, 12, 0);
    drawWideLine(c, 5, 1, 5, 9, 1, 2, nullptr);
    for (int64_t y = 0; y < 12; y++)
        EXPECT_EQ(setX(c, y), y >= 1 && y <= 9 ? span(5, 6) : std::vector<int64_t>{}) << y;
}

TEST(DrawWideLine, ZeroLengthIsOnePixelEvenOutsideTheMask) {
    Image im = New("L", 5, 5, 0);
    Image mask = New("1", 5, 5, 0);
    drawWideLine(im, 3, 1, 3, 1, 9, 7, &mask);
    std::vector<uint8_t> want(25, 0);
    want[1 * 5 + 3] = 9;
    EXPECT_EQ(im.Bytes(), want);
}

TEST(DrawWideLine, MaskLimitsTheBand) {
    Image im = New("L", 12, 12, 0);
    Image mask = New("1", 12, 12, 0);
    for (int64_t y = 0; y < 12; y++) mask.row(y)[4] = 1;
    drawWideLine(im, 1, 5, 9, 5, 1, 3, &mask);
    for (int64_t y = 0; y < 12; y++)
        EXPECT_EQ(setX(im, y), y >= 4 && y <= 6 ? std::vector<int64_t>{4} : std::vector<int64_t>{});
}

TEST(DrawRectangle, Filled) {
    Image swapped = New("L", 6, 6, 0), plain = New("L", 6, 6, 0);
    drawRectangle(swapped, 1, 4, 3, 1, 1, true, 0);
    drawRectangle(plain, 1, 1, 3, 4, 1, true, 0);
    EXPECT_EQ(swapped.Bytes(), plain.Bytes());
    EXPECT_EQ(setX(plain, 2), span(1, 3));
    EXPECT_TRUE(setX(plain, 0).empty());
    EXPECT_TRUE(setX(plain, 5).empty());

    Image backwards = New("L", 6, 6, 0);
    drawRectangle(backwards, 4, 1, 2, 3, 1, true, 0);
    EXPECT_EQ(backwards.Bytes(), std::vector<uint8_t>(36, 0));

    Image clipped = New("L", 4, 4, 0);
    drawRectangle(clipped, -3, -9, 9, 99, 1, true, 0);
    EXPECT_EQ(clipped.Bytes(), std::vector<uint8_t>(16, 1));
}

TEST(DrawRectangle, OutlineWidths) {
    Image zero = New("L", 7, 6, 0), one = New("L", 7, 6, 0);
    drawRectangle(zero, 1, 1, 5, 4, 1, false, 0);
    drawRectangle(one, 1, 1, 5, 4, 1, false, 1);
    EXPECT_EQ(zero.Bytes(), one.Bytes());
    EXPECT_EQ(rows(one), (std::vector<std::string>{
                             ".......",
                             ".#####.",
                             ".#...#.",
                             ".#...#.",
                             ".#####.",
                             ".......",
                         }));
    Image two = New("L", 8, 8, 0);
    drawRectangle(two, 1, 1, 6, 6, 1, false, 2);
    EXPECT_EQ(rows(two), (std::vector<std::string>{
                             "........",
                             ".######.",
                             ".######.",
                             ".##..##.",
                             ".##..##.",
                             ".######.",
                             ".######.",
                             "........",
                         }));
}

// The outline loop keeps only the steps that can reach the image; the pixels must be those of
// every step.
TEST(DrawRectangle, WideOutlineSkipsOnlyInvisibleSteps) {
    std::mt19937 g(5);
    for (int i = 0; i < 2000; i++) {
        auto c = [&](int lo, int hi) { return int64_t(lo + int(g() % uint32_t(hi - lo + 1))); };
        int64_t x0 = c(-30, 20), y0 = c(-30, 20), x1 = x0 + c(0, 50), y1 = y0 + c(-10, 50);
        int64_t width = c(0, 40);
        Image a = New("L", 15, 12, 0), b = New("L", 15, 12, 0);
        drawRectangle(a, x0, y0, x1, y1, 1, false, width);
        if (y0 > y1) std::swap(y0, y1);
        int64_t w = width == 0 ? 1 : width;
        for (int64_t k = 0; k < w; k++) {
            hline8(b, x0, y0 + k, x1, 1, nullptr);
            hline8(b, x0, y1 - k, x1, 1, nullptr);
            naiveLine(b, x1 - k, y0 + w, x1 - k, y1 - w + 1, 1);
            naiveLine(b, x0 + k, y0 + w, x0 + k, y1 - w + 1, 1);
        }
        ASSERT_EQ(a.Bytes(), b.Bytes()) << x0 << "," << y0 << "," << x1 << "," << y1 << " w" << width;
    }
}

TEST(DrawRectangle, HugeOutlineIsQuick) {
    Image im = New("L", 6, 6, 0);
    drawRectangle(im, -2000000000, -2000000000, 2000000000, 2000000000, 1, false, 2000000000);
    // Rows 1..5 come from the bottom side's last steps and row 0 from the right side's
    // columns 1..5; no step reaches pixel (0, 0).
    std::vector<uint8_t> want(36, 1);
    want[0] = 0;
    EXPECT_EQ(im.Bytes(), want);
}

}  // namespace
}  // namespace pil
