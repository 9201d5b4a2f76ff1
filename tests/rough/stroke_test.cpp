/*
 * Checks the stages that make a stroke: newNoise draws the wobble for one shape, resample cuts a
 * path into short steps and notes the length run so far, displace moves the points sideways by the
 * noise at those lengths, and stroke paints the result. Each stage is tested on its own with small
 * paths whose results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pil/draw.h"
#include "pil/image.h"
#include "rough/internal.h"

namespace rough {
namespace {

TEST(Noise, AmplitudeIsBoundedBySizeAndHalfADot) {
    struct Row {
        double amp, size, want;
    };
    // The amplitude is capped at 0.06 of the size and then raised to at least 0.5. So 1.3 at size
    // 10 becomes 0.6, and 2 at size 1000 stays 2, well under the cap of 60.
    const Row rows[] = {
        {1.3, 10, 0.6},
        {0.2, 10, 0.5},
        {5, 60, 3.5999999999999996},  // 0.06 * 60 in doubles, not 3.6
        {0, 1000, 0.5},
        {2, 1000, 2},
    };
    for (const Row& r : rows) {
        Pen pen = NewPen({"abc"}, r.amp);
        EXPECT_EQ(newNoise(pen, r.size).Amp, r.want) << r.amp << " " << r.size;
    }
}

TEST(Noise, FourDrawsInOrder) {
    Pen pen = NewPen({"seed", "block", "576"}, 2);
    // The twin is copied before newNoise runs and then repeats its draws. The checks below must
    // keep this order, since each one uses up the next number.
    PCG32 twin = pen.R;
    noise n = newNoise(pen, 100);
    EXPECT_EQ(n.P1, 90 + 80 * twin.Float());
    EXPECT_EQ(n.P2, 26 + 22 * twin.Float());
    EXPECT_EQ(n.Ph1, 6.283185307179586 * twin.Float());
    EXPECT_EQ(n.Ph2, 6.283185307179586 * twin.Float());
    EXPECT_EQ(pen.R.state, twin.state);
    EXPECT_GE(n.P1, 90);
    EXPECT_LT(n.P1, 170);
    EXPECT_GE(n.P2, 26);
    EXPECT_LT(n.P2, 48);
}

TEST(Noise, OffsetFollowsTheTwoWaves) {
    const double pi = 3.141592653589793;
    // Only the first wave at its crest: 0.7 of the amplitude.
    noise n{2, 100, 50, pi / 2, 0};
    EXPECT_NEAR(n.at(0), 1.4, 1e-15);
    // A quarter period on: the first wave crosses zero, the second has done half a turn.
    EXPECT_NEAR(n.at(25), 0, 1e-14);
    // Never beyond the amplitude.
    noise m{1.7, 97.3, 31.1, 1.1, 4.2};
    for (double s = 0; s < 2000; s += 0.37) ASSERT_LE(std::fabs(m.at(s)), 1.7);
}

TEST(SegLen, Lengths) {
    EXPECT_EQ(segLen(3, 4), 5);
    EXPECT_EQ(segLen(-4, 3), 5);
    EXPECT_EQ(segLen(0, 0), 0);
    EXPECT_EQ(segLen(0, -7.5), 7.5);
    // No overflow where the square would.
    EXPECT_NEAR(segLen(1e300, 1e300) / 1e300, std::sqrt(2.0), 1e-15);
}

TEST(Resample, OpenSegmentInStepsOfAtMostThree) {
    const pil::Point seg[2] = {{0, 0}, {10, 0}};
    Resampled r = resample(seg, false);
    ASSERT_EQ(r.Points.size(), 5u);
    // A length of 10 needs four steps to stay within 3, each 2.5 long. These values are exact in
    // doubles, so they can be compared for equality.
    const double want[5] = {0, 2.5, 5, 7.5, 10};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(r.Points[i].X, want[i]);
        EXPECT_EQ(r.Points[i].Y, 0);
        EXPECT_EQ(r.Lengths[i], want[i]);
    }
}

TEST(Resample, CountsOfPoints) {
    struct Row {
        std::vector<pil::Point> path;
        bool closed;
        std::size_t want;
    };
    // The closed path of length 6 runs 0, 3, 6, 3, 0 and loses its final 0, which leaves 4 points.
    // A path whose points all coincide shrinks to one.
    const std::vector<Row> rows = {
        {{{0, 0}, {3, 0}}, false, 2},                   // exactly 3 dots: one step
        {{{0, 0}, {3.0001, 0}}, false, 3},              // just over: two steps
        {{{0, 0}, {0, 0}, {3, 0}}, false, 2},           // a repeated point adds nothing
        {{{5, 5}}, false, 1},
        {{{5, 5}}, true, 1},
        {{{0, 0}, {6, 0}}, true, 4},                    // there and back, the return dropped
        {{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, true, 8},
        {{{1, 1}, {1, 1}}, true, 1},
    };
    for (const Row& r : rows) {
        Resampled out = resample(r.path, r.closed);
        EXPECT_EQ(out.Points.size(), r.want) << r.path.size() << " closed " << r.closed;
        EXPECT_EQ(out.Lengths.size(), out.Points.size());
    }
}

TEST(Resample, ClosedSquareDropsTheReturn) {
    const std::vector<pil::Point> square = {{0, 0}, {6, 0}, {6, 6}, {0, 6}};
    Resampled r = resample(square, true);
    ASSERT_EQ(r.Points.size(), 8u);
    EXPECT_EQ(r.Points.back().X, 0);
    EXPECT_EQ(r.Points.back().Y, 3);
    // The whole way round is 24. The last point kept lies one step of 3 before the start.
    EXPECT_EQ(r.Lengths.back(), 21);
    EXPECT_EQ(square.size(), 4u);
}

TEST(Resample, KeepsInputPointsAndShortSteps) {
    const std::vector<pil::Point> path = {{0, 0}, {17.3, 4.1}, {17.3, 4.1}, {-3, 22}, {40, 40}};
    Resampled r = resample(path, false);
    double prev = 0;
    for (std::size_t i = 1; i < r.Points.size(); i++) {
        double d = segLen(r.Points[i].X - r.Points[i - 1].X, r.Points[i].Y - r.Points[i - 1].Y);
        EXPECT_LE(d, 3 + 1e-12);
        // The repeated point in the path must not make a step of length 0, which would have no
        // direction to displace along.
        EXPECT_GT(r.Lengths[i], prev);
        prev = r.Lengths[i];
    }
    for (const pil::Point& p : path) {
        bool found = false;
        // The comparison is exact on purpose: corners have to come through unchanged, not
        // recomputed from the steps.
        for (const pil::Point& q : r.Points) found = found || (q.X == p.X && q.Y == p.Y);
        EXPECT_TRUE(found) << p.X << "," << p.Y;
    }
}

// A noise whose offset is 0.7 * amp everywhere: the waves are so long they never move.
noise flat(double amp) { return noise{amp, 1e300, 1e300, 1.5707963267948966, 0}; }

TEST(Displace, AlongTheUnitNormal) {
    const std::vector<pil::Point> pts = {{0, 0}, {3, 0}, {6, 0}};
    const std::vector<double> lens = {0, 3, 6};
    Path right = displace(pts, lens, flat(1), false);
    for (std::size_t i = 0; i < 3; i++) {
        EXPECT_EQ(right[i].X, pts[i].X);
        EXPECT_DOUBLE_EQ(right[i].Y, 0.7);  // rightwards with y down: the normal points down
    }
    const std::vector<pil::Point> down = {{0, 0}, {0, 3}};
    Path left = displace(down, std::vector<double>{0, 3}, flat(1), false);
    // The normal of a direction (dx, dy) is (-dy, dx), so a path running down the page moves to
    // the left.
    EXPECT_DOUBLE_EQ(left[1].X, -0.7);
    EXPECT_EQ(left[1].Y, 3);
}

TEST(Displace, ExtraOffsetAndClosedNeighbours) {
    const std::vector<pil::Point> pts = {{0, 0}, {3, 0}, {6, 0}};
    // The optional function gives an extra offset by point index, added to the noise along the
    // same normal: 0.7 + 0, 0.7 + 1, 0.7 + 2.
    Path p = displace(pts, std::vector<double>{0, 3, 6}, flat(1), false,
                      [](int64_t i) { return static_cast<double>(i); });
    EXPECT_DOUBLE_EQ(p[0].Y, 0.7);
    EXPECT_DOUBLE_EQ(p[1].Y, 1.7);
    EXPECT_DOUBLE_EQ(p[2].Y, 2.7);
    // Closed: the first point's neighbours are the last and the second, so it moves
    // along the diagonal, inwards for a square that runs clockwise on the page.
    const std::vector<pil::Point> sq = {{0, 0}, {6, 0}, {6, 6}, {0, 6}};
    Path c = displace(sq, std::vector<double>{0, 6, 12, 18}, flat(1), true);
    // From the last point (0, 6) to the second (6, 0) the direction is (1, -1) / sqrt 2, whose
    // normal is (1, 1) / sqrt 2. The shift of 0.7 is thus split evenly over x and y.
    const double s = 0.7 / std::sqrt(2.0);
    EXPECT_NEAR(c[0].X, s, 1e-15);
    EXPECT_NEAR(c[0].Y, s, 1e-15);
}

// A single point has no neighbour to give a direction, so there is no normal and even a large
// amplitude must leave it alone.
TEST(Displace, OnePointStaysPut) {
    const std::vector<pil::Point> one = {{4.5, 7.25}};
    Path p = displace(one, std::vector<double>{0}, flat(3), false);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].X, 4.5);
    EXPECT_EQ(p[0].Y, 7.25);
}

int ink(const pil::Image& im) {
    int n = 0;
    for (uint8_t v : im.Bytes()) n += v == 0;
    return n;
}

TEST(Stroke, DiscsOnlyWhenWiderThanTwo) {
    const std::vector<pil::Point> pts = {{5, 5}, {15, 5}, {15, 15}};
    auto draw = [&](int width) {
        pil::Image im = pil::New("L", 24, 24, 255);
        pil::Draw d = pil::NewDraw(im);
        stroke(d, pts, 0, width);
        return im;
    };
    auto lineOnly = [&](int width) {
        pil::Image im = pil::New("L", 24, 24, 255);
        pil::Draw d = pil::NewDraw(im);
        d.Line(pts, 0, width, "");
        return im;
    };
    // Up to width 2 the stroke must be the plain line, byte for byte.
    EXPECT_EQ(draw(1).Bytes(), lineOnly(1).Bytes());
    EXPECT_EQ(draw(2).Bytes(), lineOnly(2).Bytes());
    pil::Image w3 = draw(3), l3 = lineOnly(3);
    EXPECT_GT(ink(w3), ink(l3));
    // The disc of radius 1 at the start reaches one pixel behind the line's end.
    EXPECT_EQ(w3.row(5)[4], 0);
    EXPECT_EQ(l3.row(5)[4], 255);

    pil::Image one = pil::New("L", 24, 24, 255);
    pil::Draw d = pil::NewDraw(one);
    // The width of 5 would call for discs, but a path of one point has no line to draw and must
    // leave no dot either.
    stroke(d, std::vector<pil::Point>{{5, 5}}, 0, 5);
    EXPECT_EQ(ink(one), 0);
}

}  // namespace
}  // namespace rough
