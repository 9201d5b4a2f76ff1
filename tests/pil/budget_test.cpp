// The work budget: what it spends and refuses, and what shapes and texts drawn through a
// drawing state that holds it cost.
#include "pil/budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pil/draw.h"
#include "pil/font.h"

namespace {

pil::FontPtr inter(double size) {
    static const std::string bytes = [] {
        std::ifstream f(std::string(SCRIVLET_SOURCE_DIR) + "/assets/fonts/Inter-Regular.ttf", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }();
    return pil::OpenFont(bytes, size);
}

TEST(Budget, SpendsUpToItsLimitAndRefusesWithoutSpending) {
    pil::Budget b(100);
    b.Charge(pil::Spend::Decode, 60);
    b.Charge(pil::Spend::Shapes, 30);
    b.Charge(pil::Spend::Glyphs, -5);  // nothing
    EXPECT_EQ(b.Spent(), 90);
    EXPECT_TRUE(b.Fits(10));
    EXPECT_FALSE(b.Fits(11));
    try {
        b.Charge(pil::Spend::Pictures, 11);
        FAIL() << "over the limit";
    } catch (const pil::OverBudget& e) {
        EXPECT_EQ(e.Msg(), pil::kOverBudget);
    }
    // The refused charge spent nothing: what is left still fits.
    EXPECT_EQ(b.Spent(), 90);
    EXPECT_EQ(b.SpentOn(pil::Spend::Pictures), 0);
    b.Charge(pil::Spend::Pictures, 10);
    EXPECT_EQ(b.Spent(), 100);
    EXPECT_EQ(b.SpentOn(pil::Spend::Decode), 60);
    EXPECT_EQ(b.SpentOn(pil::Spend::Shapes), 30);
    EXPECT_EQ(b.SpentOn(pil::Spend::Pictures), 10);
    EXPECT_THROW(b.Charge(pil::Spend::Shapes, 1), pil::OverBudget);
    // An imaging error, so that every place that names a failing block names this one too.
    EXPECT_THROW(b.Charge(pil::Spend::Shapes, 1), pil::Error);
}

TEST(Budget, DotsOfHostileSizesStayComparable) {
    EXPECT_EQ(pil::Dots(3, 4), 12);
    EXPECT_EQ(pil::Dots(2.5, 2), 6);  // parts of a dot count whole
    EXPECT_EQ(pil::Dots(0, 1e9), 0);
    EXPECT_EQ(pil::Dots(-5, 10), 0);
    EXPECT_EQ(pil::Dots(NAN, 10), 0);
    EXPECT_EQ(pil::Dots(1e300, 1e300), INT64_MAX);
    EXPECT_EQ(pil::Dots(INFINITY, 1), INT64_MAX);
    pil::Budget b;
    EXPECT_THROW(b.Charge(pil::Spend::Shapes, pil::Dots(1e300, 1e300)), pil::OverBudget);
    EXPECT_EQ(b.Spent(), 0);
}

// What a shape costs: the pixels it can set on the image and the rows it walks, wherever it is
// drawn from; a shape far larger than the image costs no more than one that covers it.
TEST(Budget, ShapesCostWhatTheyCoverOnTheImage) {
    auto cost = [](auto draw) {
        pil::Image im = pil::New("L", 200, 100, 255);
        pil::Draw d = pil::NewDraw(im);
        pil::Budget b;
        d.Work = &b;
        draw(d);
        EXPECT_EQ(b.Spent(), b.SpentOn(pil::Spend::Shapes));
        return b.Spent();
    };
    const int64_t covering = cost([](pil::Draw& d) { d.Rectangle({0, 0, 199, 99}, 0, -1, 1); });
    const int64_t huge = cost([](pil::Draw& d) { d.Rectangle({-1e6, -1e6, 1e6, 1e6}, 0, -1, 1); });
    const int64_t small = cost([](pil::Draw& d) { d.Rectangle({10, 10, 19, 19}, 0, -1, 1); });
    EXPECT_GT(covering, 0);
    EXPECT_EQ(huge, covering);
    EXPECT_LT(small * 20, covering);
    // Off the image: a long line costs a step a dot only where it crosses it.
    const int64_t across = cost([](pil::Draw& d) {
        const pil::Point pts[2] = {{-1e6, 50}, {1e6, 50}};
        d.Line(pts, 0, 1, "");
    });
    EXPECT_LE(across, 2 * 202 + 2);
    const int64_t away = cost([](pil::Draw& d) {
        const pil::Point pts[2] = {{5000, 5000}, {1e6, 6000}};
        d.Line(pts, 0, 1, "");
    });
    EXPECT_LE(away, 2);
    // A wide stroke costs its length times its width, however its box lies.
    const int64_t diagonal = cost([](pil::Draw& d) {
        const pil::Point pts[2] = {{0, 0}, {199, 99}};
        d.Line(pts, 0, 3, "");
    });
    EXPECT_LT(diagonal, covering * 4);
    // A filled polygon tests every side on every row it spans.
    const int64_t few = cost([](pil::Draw& d) {
        const pil::Point pts[3] = {{0, 0}, {199, 0}, {100, 99}};
        d.Polygon(pts, 0, -1, 0);
    });
    std::vector<pil::Point> many;
    for (int i = 0; i < 1000; ++i) many.push_back({100 + 90 * std::cos(i / 159.0), 50 + 45 * std::sin(i / 159.0)});
    const int64_t sides = cost([&](pil::Draw& d) { d.Polygon(many, 0, -1, 0); });
    EXPECT_GT(sides, 90 * 1000);
    EXPECT_GT(sides, 10 * few);
}

// A shape the budget can't pay for is refused before a pixel is set.
TEST(Budget, AShapeRefusedDrawsNothing) {
    pil::Image im = pil::New("L", 200, 100, 255);
    pil::Draw d = pil::NewDraw(im);
    pil::Budget b(1000);
    d.Work = &b;
    d.Rectangle({0, 0, 9, 9}, 0, -1, 1);
    const int64_t spent = b.Spent();
    EXPECT_GT(spent, 0);
    const pil::Image before = im.Copy();
    for (int shape = 0; shape < 4; ++shape) {
        try {
            if (shape == 0) d.Rectangle({0, 0, 199, 99}, 0, -1, 1);
            if (shape == 1) d.Ellipse({0, 0, 199, 99}, 0, -1, 1);
            if (shape == 2) {
                const pil::Point pts[3] = {{0, 0}, {199, 0}, {100, 99}};
                d.Polygon(pts, 0, 0, 5);
            }
            if (shape == 3) {
                const pil::Point pts[3] = {{0, 0}, {199, 99}, {0, 99}};
                d.Line(pts, 0, 9, "curve");
            }
            ADD_FAILURE() << "shape " << shape << " drawn";
        } catch (const pil::OverBudget&) {
        }
        EXPECT_EQ(im.Bytes(), before.Bytes()) << shape;
        EXPECT_EQ(b.Spent(), spent) << shape;
    }
}

// Text costs its mask and every glyph put into it: a line of large letters far more than a
// line of small ones, and the same line twice as much twice.
TEST(Budget, TextCostsItsMaskAndGlyphs) {
    auto cost = [](double size, const std::string& text, int times) {
        pil::Image im = pil::New("L", 576, 800, 255);
        pil::Draw d = pil::NewDraw(im);
        pil::Budget b;
        d.Work = &b;
        const pil::FontPtr f = inter(size);
        for (int i = 0; i < times; ++i) d.Text(0, 0, text, *f, 0, "la", 0, -1);
        EXPECT_EQ(b.Spent(), b.SpentOn(pil::Spend::Glyphs));
        return b.Spent();
    };
    const int64_t small = cost(24, std::string(35, 'W'), 1), large = cost(576, std::string(35, 'W'), 1);
    EXPECT_GT(small, 0);
    EXPECT_GT(large, 200 * small);
    // 35 letters of 576 dots: a mask of some ten million dots, cleared at a quarter unit each,
    // and the letters laid at half a unit a dot.
    EXPECT_GT(large, 4'000'000);
    EXPECT_EQ(cost(576, std::string(35, 'W'), 2), 2 * large);
}

}  // namespace
