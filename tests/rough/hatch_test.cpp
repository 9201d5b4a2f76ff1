/*
 * Checks the pen's two hatchings, HatchBox for rounded boxes and hatch for paths, by drawing on
 * small grey canvases and counting pixels. The number of random draws is checked as well, found by
 * stepping a copy of the generator until it meets the pen's. Seeds are fixed, so two calls with
 * equal arguments give equal pictures, and bounds rather than exact counts are used where the line
 * spacing is random.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pil/draw.h"
#include "pil/image.h"
#include "rough/internal.h"

namespace rough {
namespace {

// Steps its own copy of the earlier generator until the states match; the number of steps is the
// number of draws made in between. Gives -1 if no match comes within a million steps.
int drawsBetween(PCG32 before, const PCG32& after) {
    for (int n = 0; n <= 1000000; n++) {
        if (before.state == after.state) return n;
        before.Uint32();
    }
    return -1;
}

struct Hatched {
    pil::Image im;
    int draws;
};

Hatched hatchBox(const pil::Box& box, double radius, int ink, int lw, double gap, int w = 80,
                 int h = 60) {
    Hatched out{pil::New("L", w, h, 255), 0};
    Pen pen = NewPen({"hatch"}, 2);
    // Copied after NewPen, so whatever the pen draws while being made is not counted.
    const PCG32 before = pen.R;
    pil::Draw d = pil::NewDraw(out.im);
    d.Hook = &pen;  // as the painters call it: through the canvas's own drawing state
    pen.HatchBox(d, box, radius, ink, lw, gap);
    out.draws = drawsBetween(before, pen.R);
    return out;
}

int count(const pil::Image& im, uint8_t v) {
    int n = 0;
    for (uint8_t b : im.Bytes()) n += b == v;
    return n;
}

TEST(HatchBox, EndsForEveryGap) {
    const pil::Box box{5, 5, 65, 45};
    const double gaps[] = {-1e9, -100, -1, -0.5, 0, 0.25, 0.5, 0.999, 1, 2.5, 6, 40, 1e9};
    for (double gap : gaps) {
        Hatched h = hatchBox(box, 4, 0, 1, gap);
        // One draw for the phase and one per line; lines are at least half a dot apart.
        EXPECT_GE(h.draws, 2) << gap;
        // Allows two lines per dot of width, height and gap: for a gap of 6, at most 2 + 2 * 106 =
        // 214 draws. Gaps below 1 count as 1 here.
        EXPECT_LE(h.draws, 2 + 2 * (60 + 40 + std::max(gap, 1.0))) << gap;
        // With a gap far wider than the box, the phase may leave no line across it, so ink is not
        // required there.
        if (gap <= 40) {
            EXPECT_GT(count(h.im, 0), 0) << gap;
        }
    }
}

// Comparing the draws as well as the pixels shows the gap is raised before the lines are laid out,
// so the pen's later drawing is not shifted either.
TEST(HatchBox, GapsBelowOneDotAreOneDot) {
    const pil::Box box{5, 5, 65, 45};
    Hatched one = hatchBox(box, 0, 0, 1, 1);
    for (double gap : {-3.0, 0.0, 0.5}) {
        Hatched h = hatchBox(box, 0, 0, 1, gap);
        EXPECT_EQ(h.im.Bytes(), one.im.Bytes()) << gap;
        EXPECT_EQ(h.draws, one.draws) << gap;
    }
}

TEST(HatchBox, LinesAboutAGapApart) {
    // Along the top row of a wide box, the 45-degree lines cross about every gap dots.
    Hatched h = hatchBox({0, 0, 200, 20}, 0, 0, 1, 8, 220, 30);
    int crossings = 0;
    // Counts the steps from clear to inked along row 10, so a line several dots wide counts once.
    // 200 / 8 is 25, which allows 22 to 28 lines.
    for (int x = 1; x < 200; x++) crossings += h.im.row(10)[x] == 0 && h.im.row(10)[x - 1] != 0;
    EXPECT_GE(crossings, 200 / 8 - 3);
    EXPECT_LE(crossings, 200 / 8 + 3);
    // Phase plus one draw per line from -H to W + gap.
    EXPECT_GE(h.draws, 1 + (200 + 20) / 9);
    EXPECT_LE(h.draws, 1 + (200 + 20 + 8) / 7 + 1);
}

TEST(HatchBox, StaysInsideTheRoundedBox) {
    Hatched h = hatchBox({10, 10, 50, 40}, 12, 0, 2, 3);
    for (int y = 0; y < h.im.H; y++)
        for (int x = 0; x < h.im.W; x++)
            if (h.im.row(y)[x] != 255) {
                // The far edges, 50 and 40, belong to the box, so ink on them is allowed.
                ASSERT_GE(x, 10);
                ASSERT_LE(x, 50);
                ASSERT_GE(y, 10);
                ASSERT_LE(y, 40);
            }
    // The rounded corners stay clear.
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(h.im.row(10 + k)[10], 255);
        EXPECT_EQ(h.im.row(40 - k)[50], 255);
    }
    EXPECT_GT(count(h.im, 0), 200);
}

TEST(HatchBox, InkIsTheLowByte) {
    // 356 is 256 + 100, so both calls must ink with 100.
    Hatched a = hatchBox({5, 5, 40, 40}, 0, 100, 1, 4), b = hatchBox({5, 5, 40, 40}, 0, 356, 1, 4);
    EXPECT_EQ(a.im.Bytes(), b.im.Bytes());
    EXPECT_GT(count(a.im, 100), 0);
}

TEST(HatchBox, NothingForEmptyBoxes) {
    struct Row {
        pil::Box box;
    };
    // Zero width, zero height, then left and right swapped, then top and bottom swapped. No draw
    // may be made for these, or an empty box would change all that the pen draws after it.
    const Row rows[] = {{{20, 5, 20, 40}}, {{5, 7, 40, 7}}, {{30, 5, 20, 40}}, {{5, 40, 40, 5}}};
    for (const Row& r : rows) {
        Hatched h = hatchBox(r.box, 0, 0, 1, 4);
        EXPECT_EQ(h.draws, 0) << r.box.X0 << " " << r.box.Y0;
        EXPECT_EQ(count(h.im, 255), 80 * 60);
    }
    // A sliver inside one pixel column is one pixel wide and gets its lines.
    EXPECT_GT(hatchBox({20.2, 5, 20.7, 40}, 0, 0, 1, 4).draws, 0);
}

TEST(HatchBox, ClipsToTheCanvas) {
    Hatched h = hatchBox({-30, -30, 30, 30}, 0, 0, 2, 5, 20, 20);
    EXPECT_GT(count(h.im, 0), 40);
    Hatched off = hatchBox({100, 100, 140, 140}, 0, 0, 2, 5, 20, 20);
    EXPECT_EQ(count(off.im, 255), 400);
    // A box wholly off the canvas leaves no ink but still uses up draws, unlike an empty one.
    EXPECT_GT(off.draws, 0);
}

TEST(HatchBox, HugeBoxesAreFilledPlainly) {
    // Scratch images this large would cost gigabytes: the box is filled exactly instead.
    Hatched h = hatchBox({-1e5, -1e5, 1e5, 1e5}, 0, 0, 1, 5, 30, 20);
    EXPECT_EQ(h.draws, 0);
    // The box covers the whole canvas, so all 30 * 20 pixels take the ink.
    EXPECT_EQ(count(h.im, 0), 600);
}

TEST(HatchBox, RefusesWhatCannotBeDrawn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(hatchBox({5, 5, 40, 40}, 0, 0, 1, nan), pil::Error);
    EXPECT_THROW(hatchBox({5, 5, 40, 40}, 0, 0, 1, inf), pil::Error);
    EXPECT_THROW(hatchBox({5, nan, 40, 40}, 0, 0, 1, 4), pil::Error);
    EXPECT_THROW(hatchBox({5, 5, inf, 40}, 0, 0, 1, 4), pil::Error);
    // The last case has good numbers but a colour canvas, which HatchBox refuses.
    pil::Image rgb = pil::New("RGB", 20, 20, 0);
    pil::Draw d = pil::NewDraw(rgb);
    Pen pen = NewPen({"x"}, 1);
    EXPECT_THROW(pen.HatchBox(d, {2, 2, 15, 15}, 0, 0, 1, 4), pil::Error);
}

TEST(Hatch, WobblyLinesClippedToThePath) {
    const std::vector<pil::Point> square = {{20, 20}, {60, 20}, {60, 50}, {20, 50}};
    pil::Image im = pil::New("L", 80, 70, 255);
    pil::Draw d = pil::NewDraw(im);
    Pen pen = NewPen({"hatch"}, 3);
    const PCG32 before = pen.R;
    hatch(pen, d, square, 70);
    int draws = drawsBetween(before, pen.R);
    // Five per line (noise and spacing); lines 5.2 to 6.8 dots apart over W + H = 86 + 10.
    EXPECT_EQ(draws % 5, 0);
    EXPECT_GE(draws / 5, 96 / 7);
    EXPECT_LE(draws / 5, 96 / 5 + 1);
    int inked = 0;
    for (int y = 0; y < im.H; y++)
        for (int x = 0; x < im.W; x++) {
            uint8_t v = im.row(y)[x];
            if (v == 255) continue;
            // Inked pixels hold exactly the ink value, so lines and clipped edges are not blended
            // with the background.
            EXPECT_EQ(v, 70);
            EXPECT_TRUE(x >= 20 && x <= 60 && y >= 20 && y <= 50) << x << "," << y;
            inked++;
        }
    // Lines two dots wide about six apart cover roughly a third of the square.
    EXPECT_GT(inked, 40 * 30 / 5);
    EXPECT_LT(inked, 40 * 30 * 2 / 3);
}

TEST(Hatch, PathOffTheCanvasIsSkipped) {
    const std::vector<pil::Point> square = {{-60, -60}, {-20, -60}, {-20, -20}, {-60, -20}};
    pil::Image im = pil::New("L", 30, 30, 255);
    pil::Draw d = pil::NewDraw(im);
    Pen pen = NewPen({"hatch"}, 3);
    hatch(pen, d, square, 0);
    EXPECT_EQ(count(im, 255), 900);
}

TEST(Hatch, HugeAreaIsFilledSolid) {
    const std::vector<pil::Point> square = {{-5000, -5000}, {5000, -5000}, {5000, 5000}, {-5000, 5000}};
    pil::Image im = pil::New("L", 30, 30, 255);
    pil::Draw d = pil::NewDraw(im);
    Pen pen = NewPen({"hatch"}, 3);
    const PCG32 before = pen.R;
    hatch(pen, d, square, 9);
    // As with huge boxes, the solid fill uses no draws, and all 900 pixels of the canvas take the
    // ink.
    EXPECT_EQ(drawsBetween(before, pen.R), 0);
    EXPECT_EQ(count(im, 9), 900);
}

}  // namespace
}  // namespace rough
