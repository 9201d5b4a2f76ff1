// Ellipses, rings, arcs and pie slices on the doubled-coordinate walker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pil/image.h"
#include "pil/primitives.h"
#include "support/rows.h"

namespace pil {
namespace {

using support::rows;

TEST(EllipseNew, FilledCircle) {
    Image im = New("L", 5, 5, 0);
    // The box includes both ends, so 0 to 4 covers five pixels each way. A filled ellipse takes no
    // notice of the width argument, here 0.
    ellipseNew(im, 0, 0, 4, 4, 1, true, 0);
    EXPECT_EQ(rows(im), (std::vector<std::string>{
                            ".###.",
                            "#####",
                            "#####",
                            "#####",
                            ".###.",
                        }));
}

TEST(EllipseNew, Ring) {
    Image im = New("L", 7, 5, 0);
    ellipseNew(im, 0, 0, 6, 4, 1, false, 1);
    EXPECT_EQ(rows(im), (std::vector<std::string>{
                            "..###..",
                            "##...##",
                            "#.....#",
                            "##...##",
                            "..###..",
                        }));
}

TEST(EllipseNew, OnePixelBox) {
    Image filled = New("L", 3, 3, 0), ring = New("L", 3, 3, 0);
    // A box of one pixel has extents a = b = 0. Filling uses a + b as the width, which is 0 here
    // and draws nothing, while the ring brings its own width of 1 and sets the pixel.
    ellipseNew(filled, 1, 1, 1, 1, 1, true, 0);  // the width a + b is 0
    ellipseNew(ring, 1, 1, 1, 1, 1, false, 1);
    EXPECT_EQ(rows(filled), (std::vector<std::string>{"...", "...", "..."}));
    EXPECT_EQ(rows(ring), (std::vector<std::string>{"...", ".#.", "..."}));
}

TEST(EllipseNew, NothingForNegativeExtentsOrWidths) {
    Image im = New("L", 6, 6, 0);
    // The first two boxes have an extent of 1 - 4 = -3, in x and then in y. The last two are
    // proper boxes, but as rings of width 0 and -3 they have nothing to draw.
    ellipseNew(im, 4, 0, 1, 5, 1, true, 0);
    ellipseNew(im, 0, 4, 5, 1, 1, true, 0);
    ellipseNew(im, 0, 0, 5, 5, 1, false, 0);
    ellipseNew(im, 0, 0, 5, 5, 1, false, -3);
    EXPECT_EQ(im.Bytes(), std::vector<uint8_t>(36, 0));
}

// A wide ring: every row of a filled ellipse minus the inner ellipse's rows is covered.
TEST(EllipseNew, WideRingCoversTheBand) {
    Image ring = New("L", 21, 15, 0), filled = New("L", 21, 15, 0);
    ellipseNew(ring, 0, 0, 20, 14, 1, false, 40);  // wider than the ellipse: filled
    ellipseNew(filled, 0, 0, 20, 14, 1, true, 0);
    EXPECT_EQ(ring.Bytes(), filled.Bytes());
}

// Past a * b = 2^31 the walker needs 128-bit deviations; the circle must stay a circle:
// symmetric about its centre column and touching the top row at the centre.
TEST(EllipseNew, HugeCircleStaysSymmetric) {
    // Here a * b is 1.44e10, well past 2^31, which is about 2.15e9.
    const int64_t r = 60000;  // a = b = 120000
    Image im = New("L", 41, 30, 0);
    // The centre is at column 20 and the top at row 5, so the small image sees only the very top
    // of the circle.
    ellipseNew(im, 20 - r, 5, 20 + r, 5 + 2 * r, 1, false, 3);
    std::vector<std::string> got = rows(im);
    for (const std::string& row : got) EXPECT_EQ(row, std::string(row.rbegin(), row.rend()));
    EXPECT_EQ(got[4], std::string(41, '.'));
    EXPECT_EQ(got[5][20], '#');
    // At 20 columns from the centre the circle has dropped by only 20 * 20 / (2 * 60000), about
    // 0.003 pixels, so the band of rows 5 to 7 looks flat across the image.
    EXPECT_EQ(got[7], std::string(41, '#'));  // the band of width 3 near the top
    EXPECT_EQ(got[8][20], '.');
}

TEST(DrawArc, QuarterOfWidthOne) {
    Image im = New("L", 11, 11, 0);
    drawArc(im, 0, 0, 10, 10, 0, 90, 1, 1);
    std::vector<std::string> want(11, std::string(11, '.'));
    // Angles start at the right-hand end of the box and grow clockwise, since y points down: 0 is
    // at column 10, row 5, and 90 at column 5, row 10. The indexes are row first, then column.
    want[5][10] = want[6][10] = want[7][10] = '#';
    want[8][9] = '#';
    want[9][8] = '#';
    want[10][5] = want[10][6] = want[10][7] = '#';
    EXPECT_EQ(rows(im), want);
}

TEST(DrawPieslice, FilledQuarter) {
    Image im = New("L", 11, 11, 0);
    drawPieslice(im, 0, 0, 10, 10, 0, 90, 1, true, 0);
    std::vector<std::string> want(11, std::string(11, '.'));
    // Sets columns a to b of row y, both ends included. The slice contains the centre pixel (5, 5)
    // and both of its straight edges.
    auto set = [&](int y, int a, int b) {
        for (int x = a; x <= b; x++) want[y][x] = '#';
    };
    for (int y = 5; y <= 7; y++) set(y, 5, 10);
    set(8, 5, 9);
    set(9, 5, 8);
    set(10, 5, 7);
    EXPECT_EQ(rows(im), want);
}

TEST(DrawPieslice, OutlineQuarter) {
    Image im = New("L", 11, 11, 0);
    drawPieslice(im, 0, 0, 10, 10, 0, 90, 1, false, 1);
    std::vector<std::string> want(11, std::string(11, '.'));
    // The two radii are drawn as well as the arc. The downward one takes columns 4 and 5, so the
    // outline reaches one column left of the filled quarter, while the level one takes row 5
    // alone.
    auto set = [&](int y, std::initializer_list<int> xs) {
        for (int x : xs) want[y][x] = '#';
    };
    set(5, {4, 5, 6, 7, 8, 9, 10});
    set(6, {4, 5, 10});
    set(7, {4, 5, 10});
    set(8, {4, 5, 9});
    set(9, {4, 5, 8});
    set(10, {4, 5, 6, 7});
    EXPECT_EQ(rows(im), want);
}

TEST(NormalizeAngles, Table) {
    struct Row {
        float start, end, wantStart, wantEnd;
    };
    // The start is brought into 0 to 360 and the end follows it: -90 to 45 becomes 270 to 405, and
    // 10 to 5 goes on round to 365. A span of 360 or more, such as -10 to 400, becomes 0 to 360,
    // while equal angles stay an empty span. The fractions are exact in binary, so the results can
    // be compared exactly.
    const Row table[] = {
        {-90, 45, 270, 405}, {370, 380, 10, 20}, {10, 5, 10, 365},   {-10, 400, 0, 360},
        {0, 360, 0, 360},    {0, 720, 0, 360},   {45, 45, 45, 45},   {-720, -690, 0, 30},
        {359.5f, 0.5f, 359.5f, 360.5f},          {-0.25f, -0.5f, 359.75f, 719.5f},
    };
    for (const Row& r : table) {
        // normalizeAngles changes its arguments in place, so it gets copies and the messages can
        // still show the row's own angles.
        float s = r.start, e = r.end;
        normalizeAngles(s, e);
        EXPECT_EQ(s, r.wantStart) << r.start << ".." << r.end;
        EXPECT_EQ(e, r.wantEnd) << r.start << ".." << r.end;
    }
}

TEST(DrawArc, AnglesDrawAsTheirNormalForm) {
    struct Pair {
        float s1, e1, s2, e2;
    };
    const Pair pairs[] = {{-90, 45, 270, 405}, {10, 5, 10, 365}, {400, 470, 40, 110}, {0, 720, 0, 360}};
    for (const Pair& p : pairs) {
        Image a = New("L", 23, 17, 0), b = New("L", 23, 17, 0);
        drawArc(a, 1, 1, 21, 15, p.s1, p.e1, 1, 2);
        drawArc(b, 1, 1, 21, 15, p.s2, p.e2, 1, 2);
        EXPECT_EQ(a.Bytes(), b.Bytes()) << p.s1 << ".." << p.e1;
    }
    // A full turn (or more) is the whole ring; no turn at all is nothing.
    Image whole = New("L", 23, 17, 0), ring = New("L", 23, 17, 0), none = New("L", 23, 17, 0);
    // 30 to 400 spans 370 degrees, more than a full turn, and so must equal the ring.
    drawArc(whole, 1, 1, 21, 15, 30, 400, 1, 2);
    ellipseNew(ring, 1, 1, 21, 15, 1, false, 2);
    EXPECT_EQ(whole.Bytes(), ring.Bytes());
    drawArc(none, 1, 1, 21, 15, 30, 30, 1, 2);
    EXPECT_EQ(none.Bytes(), std::vector<uint8_t>(23 * 17, 0));
}

// 10° to 5° leaves out only the 5° between them: what it draws and the arc 5° to 10° together
// make the ring, and the gap itself is not drawn.
TEST(DrawArc, ReversedAnglesLeaveTheGap) {
    Image rest = New("L", 41, 41, 0), gap = New("L", 41, 41, 0), ring = New("L", 41, 41, 0);
    drawArc(rest, 0, 0, 40, 40, 10, 5, 1, 1);
    drawArc(gap, 0, 0, 40, 40, 5, 10, 1, 1);
    ellipseNew(ring, 0, 0, 40, 40, 1, false, 1);
    int restOnly = 0, gapOnly = 0;
    for (int64_t i = 0; i < 41 * 41; i++) {
        uint8_t r = rest.data()[i], g = gap.data()[i], whole = ring.data()[i];
        // Each ring pixel must come from at least one of the two arcs, and no pixel from outside
        // the ring. Pixels that both arcs draw where they meet are allowed, but enter neither
        // count below.
        EXPECT_EQ(r || g, whole != 0) << i;
        restOnly += r && !g;
        gapOnly += g && !r;
    }
    EXPECT_GT(restOnly, 100);
    EXPECT_GT(gapOnly, 0);
}

TEST(DrawPieslice, FullTurnIsTheEllipse) {
    Image pie = New("L", 15, 11, 0), ell = New("L", 15, 11, 0);
    // -30 to 330 spans exactly 360 degrees, so no straight edge may show.
    drawPieslice(pie, 0, 0, 14, 10, -30, 330, 1, true, 0);
    ellipseNew(ell, 0, 0, 14, 10, 1, true, 0);
    EXPECT_EQ(pie.Bytes(), ell.Bytes());
    Image none = New("L", 15, 11, 0);
    drawPieslice(none, 0, 0, 14, 10, 45, 45, 1, true, 0);
    EXPECT_EQ(none.Bytes(), std::vector<uint8_t>(15 * 11, 0));
}

// Slices of the four quarters of a circle cover the disc exactly once between them.
TEST(DrawPieslice, QuartersTileTheDisc) {
    Image disc = New("L", 21, 21, 0);
    ellipseNew(disc, 0, 0, 20, 20, 1, true, 0);
    std::vector<int> count(21 * 21, 0);
    for (int q = 0; q < 4; q++) {
        Image im = New("L", 21, 21, 0);
        drawPieslice(im, 0, 0, 20, 20, 90.0f * q, 90.0f * (q + 1), 1, true, 0);
        for (int i = 0; i < 21 * 21; i++) count[i] += im.data()[i] != 0;
    }
    // A disc pixel needs at least one slice and may have more, as neighbouring slices can share
    // pixels along a common edge. A pixel outside the disc must have none.
    for (int i = 0; i < 21 * 21; i++) {
        if (disc.data()[i]) EXPECT_GE(count[i], 1) << i;
        else EXPECT_EQ(count[i], 0) << i;
    }
}

}  // namespace
}  // namespace pil
