// The frame painter: each look's border where the lengths put it at 80 and 58 mm, the blocks'
// place inside, the pen, the bleed the frame is granted on the page, in a row and in another
// frame, the white-on-black look, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "blocks/layout.h"
#include "painting.h"
#include "problems.h"
#include "text/format.h"

namespace blocks {
namespace {

double D(double n, int64_t mm) { return mm == 80 ? n : std::round(n * 0.72); }

// First and last ink rows down column x (-1 when none) in rows [from, to).
std::pair<int64_t, int64_t> inkDown(const pil::Image& im, int64_t x, int64_t from = 0, int64_t to = -1) {
    if (to < 0) to = im.H;
    int64_t first = -1, last = -1;
    for (int64_t y = from; y < to; ++y) {
        if (im.row(y)[x] >= 128) continue;
        if (first < 0) first = y;
        last = y;
    }
    return {first, last};
}

// How many pixels from (x, y) on are ink, stepping by (dx, dy).
int64_t run(const pil::Image& im, int64_t x, int64_t y, int dx, int dy) {
    int64_t n = 0;
    while (x >= 0 && y >= 0 && x < im.W && y < im.H && im.row(y)[x] < 128) {
        ++n;
        x += dx;
        y += dy;
    }
    return n;
}

std::string frame(const std::string& keys, const std::string& blocks = "[{type: spacer, size: 100}]") {
    return "blocks:\n  - {type: frame, " + keys + (keys.empty() ? "" : ", ") + "blocks: " + blocks + "}\n";
}

// The worked door: a frame 520 wide with a bleed of 10 on a canvas of 540.
TEST(FramePaint, WorkedDoor) {
    const Painted p = paint(frame(""), paper(80), Room{520, 0, 10});
    ASSERT_EQ(p.img.W, 540);
    const double y0 = p.y0;
    const auto [first, last] = inkDown(p.img, 270);
    EXPECT_EQ(first, y0 + 18);         // the border's top edge
    EXPECT_EQ(last, y0 + 48 + 100 + 22);  // blocks from y0 + 48, 100 high, then 22 to the bottom edge
    EXPECT_EQ(p.y, y0 + 48 + 100 + 22 + 16);
    const int64_t mid = static_cast<int64_t>(y0) + 100;
    EXPECT_EQ(run(p.img, 0, mid, 1, 0), 8);     // the door's width on the left
    EXPECT_EQ(run(p.img, 539, mid, -1, 0), 7);  // and a column less on the right
    EXPECT_EQ(run(p.img, 270, first, 0, 1), 8);
}

// Every look at both widths: the border where its lengths put it, and the pen below it.
TEST(FramePaint, Looks) {
    for (int64_t mm : {80, 58}) {
        const double door = D(8, mm), t = std::max(1.0, D(2, mm));
        const int64_t ti = static_cast<int64_t>(t);
        for (const char* look : {"door", "tape", "double", "dashed", "inverted", "none"}) {
            const std::string l = look;
            const std::string at = l + " " + std::to_string(mm);
            const Painted p = paint(frame(std::string("style: ") + look), paper(mm), Room{400, 0, 10});
            const pil::Image& im = p.img;
            const int64_t W = im.W, top = static_cast<int64_t>(p.y0 + D(18, mm));
            const double d = l == "door" ? door : 0;
            const int64_t blocks = top + (l == "none" ? 0 : static_cast<int64_t>(D(22, mm) + d));
            const int64_t bottom = blocks + static_cast<int64_t>(D(100, mm) + D(22, mm));
            EXPECT_EQ(p.y, bottom + D(16, mm)) << at;
            const int64_t mid = (top + bottom) / 2;
            if (l == "door") {
                EXPECT_EQ(inkDown(im, W / 2), std::make_pair(top, bottom)) << at;
                EXPECT_EQ(run(im, 0, mid, 1, 0), door) << at;
                EXPECT_EQ(run(im, W - 1, mid, -1, 0), door - 1) << at;  // the box ends at W, one past the canvas
            } else if (l == "tape" || l == "dashed") {
                // Dashes t + 1 thick along the top and (below y1) the bottom; the sides end at W
                // (tape: t columns show) or W - 1 (dashed: t + 1).
                const int64_t right = l == "tape" ? W : W - 1;
                EXPECT_EQ(run(im, ti + 1, top, 0, 1), ti + 1) << at;
                EXPECT_EQ(run(im, ti + 1, bottom, 0, 1), ti + 1) << at;
                EXPECT_GE(im.row(bottom - 1)[ti + 1], 128) << at;
                EXPECT_EQ(run(im, 0, top + ti + 1, 1, 0), ti + 1) << at;
                EXPECT_EQ(run(im, W - 1, top + ti + 1, -1, 0), right == W ? ti : ti + 1) << at;
                // The first dash along the top: a + 1 columns, then g - 1 white.
                const int64_t a = static_cast<int64_t>(D(l == "tape" ? 14 : 10, mm));
                const int64_t g = static_cast<int64_t>(D(l == "tape" ? 9 : 7, mm));
                EXPECT_EQ(run(im, 0, top, 1, 0), a + 1) << at;
                EXPECT_EQ(run(im, a + g, top, 1, 0), a + 1) << at;
                if (l == "tape") {
                    // The half-tone strip over the middle of the top edge, and nothing above it.
                    const int64_t strip = top - static_cast<int64_t>(D(12, mm));
                    EXPECT_LE(inkDown(im, W / 2).first, strip + 1) << at;
                    EXPECT_GE(inkDown(im, W / 2).first, strip) << at;
                    EXPECT_EQ(inkRows(im, 0, strip).first, -1) << at;
                } else {
                    EXPECT_EQ(inkRows(im, 0, top).first, -1) << at;
                }
            } else if (l == "double") {
                const double i = D(6, mm);
                EXPECT_EQ(inkDown(im, W / 2).first, top) << at;
                EXPECT_EQ(inkDown(im, W / 2).second, bottom) << at;
                EXPECT_EQ(run(im, 0, mid, 1, 0), ti) << at;
                EXPECT_EQ(run(im, static_cast<int64_t>(i), mid, 1, 0), ti) << at;
                EXPECT_EQ(run(im, W - 1, mid, -1, 0), ti) << at;
                EXPECT_EQ(run(im, W - 1 - static_cast<int64_t>(i), mid, -1, 0), ti) << at;
                EXPECT_EQ(run(im, W / 2, top + static_cast<int64_t>(i), 0, 1), ti) << at;
            } else if (l == "inverted") {
                EXPECT_EQ(run(im, W / 2, top, 0, 1), bottom - top + 1) << at;
                EXPECT_EQ(inkDown(im, W / 2), std::make_pair(top, bottom)) << at;
                EXPECT_EQ(run(im, 0, mid, 1, 0), W) << at;
            } else {
                EXPECT_EQ(inkRows(im, 0, im.H).first, -1) << at;
            }
        }
    }
}

// The blocks' content box starts at the door plus the pad, and the pad is only beside them:
// the blocks stand 22 dots (and the door) below the border's top whatever the pad.
TEST(FramePaint, BlocksSitInsideTheBorderAndPad) {
    struct Case {
        const char* keys;
        int64_t mm;
        int64_t col;   // the content box's first column
        double below;  // the blocks' top below that of a frame without a border
    };
    const Case cases[] = {
        {"", 80, 8 + 26, 22 + 8},
        {"pad: 0", 80, 8 + 26, 22 + 8},
        {"pad: 10", 80, 8 + 10, 22 + 8},
        {"style: dashed", 80, 26, 22},
        {"style: inverted, pad: 60", 80, 60, 22},
        {"style: none", 80, 26, 0},
        {"style: none, pad: 40", 80, 40, 0},
        {"", 58, 6 + 19, 16 + 6},
        {"style: tape, pad: 10", 58, 7, 16},
    };
    const std::string blocks = "[{type: spacer, size: 40}, {type: divider, style: solid}]";
    for (const Case& k : cases) {
        const std::string at = std::string(k.keys) + " " + std::to_string(k.mm);
        const Painted none = paint(frame("style: none", blocks), paper(k.mm), Room{400, 0, 10});
        const Painted p = paint(frame(k.keys, blocks), paper(k.mm), Room{400, 0, 10});
        const int64_t x = p.img.W / 2;
        // The rule, found below the spacer in the middle column of the frame without border.
        const int64_t from = static_cast<int64_t>(none.y0 + D(18, k.mm) + D(40, k.mm));
        const int64_t ref = inkDown(none.img, x, from).first;
        ASSERT_GE(ref, 0) << at;
        const int64_t y = ref + static_cast<int64_t>(k.below);
        // Inverted: the rule is white in the black box.
        const bool white = std::string(k.keys).find("inverted") != std::string::npos;
        auto inked = [&](int64_t c) { return (p.img.row(y)[c] < 128) != white; };
        ASSERT_TRUE(inked(x)) << at;
        int64_t left = x, right = x;
        while (left > 0 && inked(left - 1)) --left;
        while (right + 1 < p.img.W && inked(right + 1)) ++right;
        EXPECT_EQ(left, k.col) << at;
        // A solid divider's rule includes the box's right edge.
        EXPECT_EQ(right, p.img.W - k.col) << at;
        EXPECT_EQ((p.img.row(y - 1)[x] < 128) != white, false) << at;
    }
}

// The hand-drawn pen draws the borders; the lengths stay.
TEST(FramePaint, HandDrawnBordersKeepTheLengths) {
    for (const char* look : {"door", "tape", "double", "dashed", "inverted"}) {
        const Painted plain = paint(frame(std::string("style: ") + look), paper(80), Room{400, 0, 10});
        const Painted hand = paint(frame(std::string("style: ") + look), paper(80, "handwritten"), Room{400, 0, 10});
        EXPECT_EQ(hand.y, plain.y) << look;
        const std::string l = look;
        const int64_t top = static_cast<int64_t>(plain.y0 + 18);
        const int64_t first = inkRows(hand.img, 0, hand.img.H).first;
        EXPECT_NEAR(first, l == "tape" ? top - 12 : top, 8) << look;
        // Dashes are shorter than the pen's least stroke: they stay exact.
        if (l == "tape" || l == "dashed") EXPECT_EQ(hand.img.Bytes(), plain.img.Bytes()) << look;
        else EXPECT_NE(hand.img.Bytes(), plain.img.Bytes()) << look;
    }
}

// White on black: the blocks' pixels are the negative of what the same frame prints dashed
// (the same places: neither has a door), a picture's dark dots included.
TEST(FramePaint, InvertedPrintsTheBlocksWhite) {
    const std::string blocks = "[{type: heading, text: Inverted}, {type: image, src: 'scrivlet:photo', width: 200}]";
    const Painted dashed = paint(frame("style: dashed", blocks), paper(80), Room{400, 0, 10});
    const Painted inv = paint(frame("style: inverted", blocks), paper(80), Room{400, 0, 10});
    ASSERT_EQ(dashed.y, inv.y);
    const int64_t from = static_cast<int64_t>(dashed.y0 + 18 + 22), to = static_cast<int64_t>(dashed.y - 16 - 22);
    int64_t black = 0, white = 0;
    for (int64_t y = from; y < to; ++y) {
        for (int64_t x = 10; x < dashed.img.W - 10; ++x) {
            const uint8_t v = dashed.img.row(y)[x];
            ASSERT_EQ(inv.img.row(y)[x], 255 - v) << x << "," << y;
            (v < 128 ? black : white)++;
        }
    }
    EXPECT_GT(black, 2000);  // the heading and the picture's dark dots
    EXPECT_GT(white, 2000);
}

// What the road grants: a page margin less than the frame asks, none in a row (built with
// the row), at most the outer frame's pad inside a frame.
TEST(FramePaint, BleedOnThePageAndInAFrame) {
    struct Case {
        const char* doc;
        int64_t mm;
        int64_t edge;  // the page's first ink column: the frame's outer edge
    };
    const std::string inner = "[{type: frame, style: double, blocks: [Inside]";
    const Case cases[] = {
        {"[{type: frame, style: double, blocks: [Inside]}]", 80, 28 - 10},
        {"[{type: frame, style: double, blocks: [Inside]}]", 58, 24 - 7},
        {"[{type: frame, style: double, bleed: 0, blocks: [Inside]}]", 80, 28},
        {"[{type: frame, style: double, bleed: 5, blocks: [Inside]}]", 58, 24 - 4},
        {"[{type: frame, style: double, bleed: 50, blocks: [Inside]}]", 80, 0},
        // An outer frame without a border, its content box at 28 + 26: the inner one reaches
        // 10 into the pad by default, 12 when asked, and never past the pad.
        {"[{type: frame, style: none, bleed: 0, blocks: [{type: frame, style: double, blocks: [Inside]}]}]", 80,
         28 + 26 - 10},
        {"[{type: frame, style: none, bleed: 0, blocks: [{type: frame, style: double, bleed: 12, blocks: [In]}]}]", 80,
         28 + 26 - 12},
        {"[{type: frame, style: none, bleed: 0, blocks: [{type: frame, style: double, bleed: 50, blocks: [In]}]}]", 80,
         28},
    };
    for (const Case& k : cases) {
        const auto [left, right] = pageInk(std::string("blocks: ") + k.doc + "\n", paper(k.mm));
        EXPECT_EQ(left, k.edge) << k.doc << " " << k.mm;
        const int64_t paperW = k.mm == 80 ? 576 : 384;
        EXPECT_EQ(right, paperW - 1 - k.edge) << k.doc << " " << k.mm;
    }
}

// Right to left: the border is mirrored with the canvas (the door's thinner side moves to the
// left) while the blocks are placed unmirrored, reading as they do left to right.
TEST(FramePaint, RightToLeftMirrorsTheBorderOnly) {
    auto page = [](const char* dir) {
        return Render(Parse(std::string("version: 1\ndir: ") + dir +
                            "\nblocks:\n  - type: frame\n    blocks: [{type: heading, text: Hello world, align: left}, "
                            "Second line here]\n"),
                      paper(80))
            .Page;
    };
    const pil::Image ltr = page("ltr"), rtl = page("rtl");
    ASSERT_EQ(ltr.H, rtl.H);
    const int64_t mid = ltr.H / 2, edge = 28 - 10;
    EXPECT_EQ(run(ltr, edge, mid, 1, 0), 8);
    EXPECT_EQ(run(ltr, 575 - edge, mid, -1, 0), 7);
    EXPECT_EQ(run(rtl, edge, mid, 1, 0), 7);
    EXPECT_EQ(run(rtl, 575 - edge, mid, -1, 0), 8);
    // Inside the border and clear of its rounded corners.
    const auto [top, bottom] = inkDown(ltr, 288);
    int64_t inside = 0;
    for (int64_t y = top + 8 + 22; y < bottom - 8 - 22; ++y) {
        for (int64_t x = edge + 8; x < 576 - edge - 8; ++x) {
            ASSERT_EQ(ltr.row(y)[x], rtl.row(y)[x]) << x << "," << y;
            inside += ltr.row(y)[x] < 128;
        }
    }
    EXPECT_GT(inside, 1000);  // the texts are there
}

TEST(FramePaint, Refusals) {
    EXPECT_EQ(problems("blocks:\n  - {type: frame, pad: -5, blocks: [a]}\n"),
              "blocks[0].pad: -5 is negative (use 0 or more dots) [line 2]");
    EXPECT_EQ(problems("blocks:\n  - {type: frame, pad: -20000, style: none, blocks: [a]}\n"),
              "blocks[0].pad: -20000 is negative (use 0 or more dots) [line 2]");
    // No room inside: said at the frame, before any canvas is made.
    for (const char* doc : {"[{type: frame, pad: 20000, blocks: [a]}]", "[{type: frame, pad: 280, blocks: [a]}]",
                            "[{type: frame, style: none, blocks: [{type: frame, pad: 270, blocks: [a]}]}]"}) {
        try {
            Render(Parse(std::string("version: 1\nblocks: ") + doc + "\n"), paper(80));
            ADD_FAILURE() << doc;
        } catch (const Error& e) {
            EXPECT_NE(e.Text().find("too narrow for its border and pad (use a smaller pad, or give the frame more room)"),
                      std::string::npos)
                << e.Text();
            EXPECT_EQ(e.Path.find("blocks[0]"), 0u) << e.Text();
        }
    }
}

}  // namespace
}  // namespace blocks
