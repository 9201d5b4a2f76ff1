// The canvas record: growth, the pen, finishing, and text.
#include "render/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pil/draw.h"
#include "pil/image.h"

namespace {

uint8_t px(const pil::Image& im, int64_t x, int64_t y) { return im.row(y)[x]; }

TEST(Canvas, StartsWhiteWithItsMeasures) {
    render::Canvas c(576, 24, 128, 0);
    EXPECT_EQ(c.Img.Mode, "L");
    EXPECT_EQ(c.Img.W, 576);
    EXPECT_EQ(c.Img.H, 128);
    EXPECT_EQ(c.Img.Bytes(), std::vector<uint8_t>(576 * 128, 255));
    EXPECT_EQ(c.D.Im, &c.Img);
    EXPECT_EQ(c.k(), 1);
    EXPECT_EQ(c.Left(), 24);
    EXPECT_EQ(c.Right(), 552);
    EXPECT_EQ(c.Inner(), 528);
    c.K = 3;
    EXPECT_EQ(c.k(), 3);
}

TEST(Canvas, EnsureGrowsByDoublingOrToTheNeed) {
    struct Row {
        double k;
        double y;
        double h;
        int64_t rows;  // height after the call, from 128
    };
    const Row rows[] = {
        {1, 0, 78, 128},  // needs exactly 128
        {1, 0, 79, 256},
        {1, 40, 100, 256},  // needs 190
        {1, 40, 500, 590},
        {3, 0, 0, 256},     // the room margin is 50 k: 150 rows, doubled
        {3, 0, 300, 450},
        {1, 0, -500, 128},
        {1, 10.9, 67.2, 128},  // 128.1 truncates to 128
    };
    for (const Row& r : rows) {
        render::Canvas c(20, 0, 128, r.k);
        c.D.Rectangle({0, 0, 19, 127}, 77, -1, 1);
        c.Y = r.y;
        c.Ensure(r.h);
        EXPECT_EQ(c.Img.H, r.rows) << r.h;
        EXPECT_EQ(c.Img.W, 20);
        EXPECT_EQ(c.Y, r.y);
        for (int64_t y = 0; y < c.Img.H; y++) ASSERT_EQ(px(c.Img, 5, y), y < 128 ? 77 : 255) << y;
    }
}

TEST(Canvas, DrawingStatesAndReferencesOutliveGrowth) {
    render::Canvas c(30, 0, 16, 1);
    pil::Upright up;
    c.D.Up = &up;
    c.D.Field = "blocks[0].text";
    pil::Image& img = c.Img;
    pil::Draw& d = c.D;
    const pil::Draw copy = c.D;
    c.Space(1000);
    ASSERT_GE(c.Img.H, 1050);
    EXPECT_EQ(&img, &c.Img);
    EXPECT_EQ(d.Im, &c.Img);
    EXPECT_EQ(d.Up, &up);
    EXPECT_EQ(d.Field, "blocks[0].text");
    d.Rectangle({0, 1040, 3, 1041}, 0, -1, 1);
    pil::Draw again = copy;
    again.Rectangle({10, 1045, 10, 1045}, 0, -1, 1);
    EXPECT_EQ(px(img, 2, 1041), 0);
    EXPECT_EQ(px(c.Img, 10, 1045), 0);

    // A moved canvas draws on its own image.
    render::Canvas moved = std::move(c);
    EXPECT_EQ(moved.D.Im, &moved.Img);
    moved.Ensure(5000);
    moved.D.Rectangle({1, 5900, 1, 5900}, 0, -1, 1);
    EXPECT_EQ(px(moved.Img, 1, 5900), 0);
    render::Canvas other(5, 0, 5, 1);
    other = std::move(moved);
    EXPECT_EQ(other.D.Im, &other.Img);
    EXPECT_EQ(px(other.Img, 1, 5900), 0);
}

TEST(Canvas, AbsurdHeightsFailInsteadOfAllocating) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double h : {std::nan(""), inf, -inf, 1e300}) {
        render::Canvas c(4, 0, 16, 1);
        EXPECT_THROW(c.Ensure(h), pil::Error) << h;
        EXPECT_EQ(c.Img.H, 16);
    }
    render::Canvas c(4, 0, 16, 1);
    c.Ensure(48000 - 50);
    EXPECT_EQ(c.Img.H, 48000);
    try {
        c.Ensure(48000 - 49);
        FAIL();
    } catch (const pil::Error& e) {
        EXPECT_EQ(std::string(e.what()), "the block would be 48001 rows tall, more than 6 m of paper (48000 rows)");
    }
    // At the screen factor the limit is three times as many rows.
    render::Canvas s(2, 0, 16, 3);
    s.Ensure(3 * 48000 - 150);
    EXPECT_EQ(s.Img.H, 3 * 48000);
    EXPECT_THROW(s.Space(3 * 48000), pil::Error);
    render::Canvas y(2, 0, 16, 1);
    y.Y = std::nan("");
    EXPECT_THROW(y.Ensure(1), pil::Error);
}

TEST(Canvas, FinishCutsBelowThePenAndPadding) {
    render::Canvas c(50, 5, 128, 1);
    c.Y = 200.5;
    const pil::Image out = c.Finish(16);
    EXPECT_EQ(out.W, 50);
    EXPECT_EQ(out.H, 216);
    render::Canvas d(50, 5, 128, 1);
    d.Space(10);
    d.D.Rectangle({0, 9, 49, 9}, 0, -1, 1);
    const pil::Image e = d.Finish(0);
    EXPECT_EQ(e.H, 10);
    EXPECT_EQ(px(e, 30, 9), 0);
}

TEST(Canvas, TypedAsksTheHook) {
    render::Canvas c(50, 5, 128, 1);
    EXPECT_EQ(c.Typed("serif", 20, 0).Face, "serif");
    EXPECT_EQ(c.Typed("serif", 20, 0).Size, 20);
    std::vector<int> inks;
    c.Type = [&](std::string_view face, double size, int ink) {
        inks.push_back(ink);
        return render::FaceSize{std::string(face) + "-bold", size * 2};
    };
    const auto fs = c.Typed("sans", 11, -1);
    EXPECT_EQ(fs.Face, "sans-bold");
    EXPECT_EQ(fs.Size, 22);
    EXPECT_EQ(inks, std::vector<int>{-1});
}

}  // namespace
