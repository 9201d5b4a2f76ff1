// The progress painter (the value text, the fill, segments, the bar kept clear of the text
// above it, the hand-drawn bar and its pen), hatchFill, and the lines painter (count, gap and
// style, and the counts refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks/data.h"
#include "blocks/render.h"
#include "data_painting.h"
#include "painting.h"
#include "rough/pen.h"
#include "support/errors.h"

namespace blocks {
namespace {

std::string progress(const std::string& fields) { return "blocks:\n  - {type: progress, " + fields + "}\n"; }

// The row where the bar's outline starts: the first row below the pen with a run of ink at
// least half the inner width long.
int64_t barTop(const Painted& p) {
    for (int64_t y = kPen; y < p.img.H; y++) {
        for (const auto& r : runsAcross(p.img, y))
            if (r.second - r.first > (p.right - p.left) / 2) return y;
    }
    return -1;
}

TEST(Progress, ValueTextAndFill) {
    struct Case {
        std::string fields;
        std::string field, text;
        double fill;  // dots of the inner width 520 filled; 0 none
    };
    const Case cases[] = {
        {"value: 62, label: Savings", "value", "62%", 0.62 * 520},
        {"value: 150", "value", "100%", 520},
        {"value: -4", "value", "0%", 0},
        {"value: 0", "value", "0%", 0},
        {"value: 3, max: 5", "value", "60%", 0.6 * 520},
        {"value: 1, max: 8", "value", "13%", 520.0 / 8},
        {"value: 30, max: 0", "value", "30%", 0.3 * 520},
        {"value: 30, max: -2", "value", "30%", 0.3 * 520},
        {"value: 62.5", "value", "63%", 0.625 * 520},
        {"value: 3, max: 5, text: 3 of 5", "text", "3 of 5", 0.6 * 520},
        // Under the bar's height of 22 the fill is a disc as tall as the bar.
        {"value: 2", "value", "2%", 22},
        {"value: 0.01", "value", "0%", 22},
    };
    for (const Case& k : cases) {
        const Painted p = paint(progress(k.fields), paper(80));
        const auto t = p.of(k.field);
        ASSERT_EQ(t.size(), 1u) << k.fields;
        EXPECT_EQ(t[0].text, k.text) << k.fields;
        EXPECT_NEAR(static_cast<double>(t[0].x1), static_cast<double>(p.right), 2) << k.fields;
        const int64_t top = barTop(p);
        EXPECT_EQ(top, kPen + 4 + 21 + 10) << k.fields;
        const Runs mid = runsAcross(p.img, top + 11);
        // The fill from the left end and the outline's right end; a full fill joins them.
        ASSERT_EQ(mid.size(), k.fill >= 520 ? 1u : 2u) << k.fields;
        EXPECT_EQ(mid[0].first, p.left) << k.fields;
        if (k.fill > 0) {
            EXPECT_NEAR(static_cast<double>(mid[0].second), p.left + k.fill, 1) << k.fields;
        } else {
            EXPECT_LE(mid[0].second, p.left + 2) << k.fields << ": only the outline";
        }
        EXPECT_EQ(mid.back().second, p.right) << k.fields;
        EXPECT_EQ(p.y, top + 22 + 12) << k.fields;
    }
}

// A value the bar can't show as written, and a max it can't count to, are said with what the
// paper shows instead; values within 0 to max are not.
TEST(Progress, WhatTheBarCantShowIsSaid) {
    struct Case {
        std::string fields;
        std::vector<std::string> warned;
    };
    const Case cases[] = {
        {"value: 62", {}},
        {"value: 100", {}},
        {"value: 0", {}},
        {"value: 5, max: 5", {}},
        {"value: 150", {"value 150 is over the max of 100, so the bar is drawn full (100%)"}},
        {"value: 150, max: 100, text: 150 of 100",
         {"value 150 is over the max of 100, so the bar is drawn full (100%)"}},
        {"value: 7.5, max: 5, style: segments", {"value 7.5 is over the max of 5, so the bar is drawn full (100%)"}},
        {"value: 5, max: 0", {"max 0 isn't above 0, so the bar counts to 100"}},
        {"value: 150, max: -2",
         {"max -2 isn't above 0, so the bar counts to 100",
          "value 150 is over the max of 100, so the bar is drawn full (100%)"}},
        {"value: -4", {"value -4 is below 0, so the bar is drawn empty (0%)"}},
    };
    for (const Case& k : cases) {
        for (const char* style : {"modern", "handwritten"})
            EXPECT_EQ(paint(progress(k.fields), paper(80, style)).warned(), k.warned) << k.fields << " " << style;
    }
}

TEST(Progress, Segments) {
    struct Case {
        std::string fields;
        int64_t n, filled;
    };
    const Case cases[] = {
        {"value: 3, max: 5, text: 3 of 5, style: segments, segments: 5", 5, 3},
        {"value: 62, style: segments", 10, 6},
        {"value: 65, style: segments", 10, 7},  // 6.5 rounds half away from zero
        {"value: 100, style: segments, segments: -3", 1, 1},
        {"value: 0, style: segments, segments: 4", 4, 0},
    };
    for (const Case& k : cases) {
        const Painted p = paint(progress(k.fields), paper(80));
        // A row through the segments' middles: filled ones are one run each, empty ones show
        // their two sides.
        int64_t top = -1;
        for (int64_t y = kPen + 20; y < p.img.H && top < 0; y++)
            if (runsAcross(p.img, y, p.left, p.left + 3).size() == 1 && runsAcross(p.img, y).size() >= 1 &&
                isDark(p.img, p.right - 1, y) && isDark(p.img, p.left + 3, y))
                top = y;
        ASSERT_GE(top, 0) << k.fields;
        const Runs mid = runsAcross(p.img, top + 11);
        const double s = (520 - (k.n - 1) * 5.0) / static_cast<double>(k.n);
        ASSERT_EQ(static_cast<int64_t>(mid.size()), k.filled + 2 * (k.n - k.filled)) << k.fields;
        for (int64_t i = 0; i < k.filled; i++) {
            const double x = p.left + static_cast<double>(i) * (s + 5);
            EXPECT_NEAR(static_cast<double>(mid[i].first), x, 1) << k.fields << " " << i;
            EXPECT_NEAR(static_cast<double>(mid[i].second), x + s - 1, 1) << k.fields << " " << i;
        }
    }
    const Painted three = paint(progress(cases[0].fields), paper(80));
    ASSERT_EQ(three.of("text").size(), 1u);
    EXPECT_EQ(three.of("text")[0].text, "3 of 5");
}

// The bar is pushed below the label's ink, 4 white rows apart, wherever the ink reaches; a
// mark below (U+0347) reaches further than any descender.
TEST(Progress, BarKeepsClearOfTheTextAbove) {
    for (const char* label : {"ABC", "Jumping jay", "Sum x\u0347", "Sum y\u0347"}) {
        const Painted p = paint(progress(std::string("value: 40, label: \"") + label + "\""), paper(80));
        int64_t lowest = -1;
        for (const Drawn& d : p.texts) lowest = std::max(lowest, d.y1 - 1);
        const int64_t top = barTop(p);
        EXPECT_EQ(top, std::max<int64_t>(kPen + 4 + 31, lowest + 5)) << label;
        if (std::string(label).starts_with("Sum")) {
            EXPECT_GT(top, kPen + 4 + 31) << label;
        }
    }
}

TEST(Progress, ProbeFields) {
    const Painted p = paint(progress("value: 3, label: Done, text: 3 of 5"), paper(80));
    std::vector<std::string> fields;
    for (const Drawn& d : p.texts) fields.push_back(d.field);
    EXPECT_EQ(fields, std::vector<std::string>({"label", "text"}));
    const Painted q = paint(progress("value: 3"), paper(80));
    ASSERT_EQ(q.texts.size(), 1u);
    EXPECT_EQ(q.texts[0].field, "value");
}

// The hand-drawn bar: its height by paper width, a hatched fill, a round end for slivers, the
// pen's amplitude as before afterwards, and the same bytes every time.
TEST(Progress, HandDrawnBar) {
    struct Case {
        int mm;
        int64_t h;
    };
    for (const Case& k : {Case{80, 26}, Case{58, 19}}) {
        const Painted p = paint(progress("value: 50"), paper(k.mm, "handwritten"));
        const int64_t top = kPen + static_cast<int64_t>(D(4, k.mm) + D(21, k.mm) + D(10, k.mm));
        EXPECT_NEAR(p.y, static_cast<double>(top + k.h) + D(12, k.mm), 6) << k.mm << ": pushed at most by the text";
        const int64_t barTop = static_cast<int64_t>(p.y - D(12, k.mm)) - k.h;
        const int64_t inset = k.mm == 80 ? 6 : 5;
        // The fill, inside the outline, is hatched at 80 mm: dark and white both. At 58 mm its
        // inner height of 9 is under the 10 a hatch needs: an exact fill.
        const int64_t x0 = p.left + inset + 4, x1 = p.left + (p.right - p.left) / 2 - 4;
        const int64_t fill = darkIn(p.img, x0, x1, barTop + inset + 2, barTop + k.h - inset - 2);
        const int64_t area = (x1 - x0) * (k.h - 2 * inset - 4);
        if (k.mm == 80) {
            EXPECT_GT(fill, area / 5);
            EXPECT_LT(fill, area * 9 / 10);
        } else {
            EXPECT_EQ(fill, area);
        }
        // The second half is empty but for the outline.
        const int64_t x2 = p.left + (p.right - p.left) / 2 + 10;
        EXPECT_EQ(darkIn(p.img, x2, p.right - 20, barTop + inset + 2, barTop + k.h - inset - 2), 0) << k.mm;
    }
    // A sliver shows a whole round end: hatched at 80 mm (inner height 14), filled at 58 mm
    // (9, under the 10 a hatch needs), the pen kept off that fill.
    for (const int mm : {80, 58}) {
        const Painted p = paint(progress("value: 0.5"), paper(mm, "handwritten"));
        const int64_t h = mm == 80 ? 26 : 19, inset = mm == 80 ? 6 : 5, ih = h - 2 * inset;
        const int64_t top = static_cast<int64_t>(p.y - D(12, mm)) - h;
        const int64_t d = darkIn(p.img, p.left + inset + 2, p.left + inset + ih - 2, top + inset + 2, top + h - inset - 2);
        const int64_t all = (ih - 4) * (ih - 4);
        if (mm == 80) {
            EXPECT_GT(d, 0);
            EXPECT_LT(d, all);
        } else {
            EXPECT_EQ(d, all) << "an exact fill";
        }
        EXPECT_EQ(darkIn(p.img, p.left + inset + ih + 3, p.left + 3 * ih, top + inset + 2, top + h - inset - 2), 0) << mm;
    }
}

TEST(Progress, HandPenAmplitudeIsRestored) {
    for (const char* fields : {"value: 40", "value: 40, style: segments, segments: 6",
                               "value: 40, style: segments, segments: 500"}) {
        const PenAfter a = penAfter(progress(fields), paper(80, "handwritten"));
        EXPECT_GT(a.ampBefore, 0.6) << "a pen that the bar steadies";
        EXPECT_EQ(a.amp, a.ampBefore) << fields;
        EXPECT_EQ(a.failure.empty(), std::string(fields).find("500") == std::string::npos) << a.failure;
    }
}

TEST(Progress, HandRendersRepeat) {
    const char* doc = R"(version: 1
blocks:
  - {type: progress, label: Savings, value: 62}
  - {type: progress, label: Steps, value: 3, max: 5, style: segments, segments: 5}
  - {type: progress, value: 1}
)";
    const Rendered a = Render(Parse(doc), paper(80, "handwritten"));
    const Rendered b = Render(Parse(doc), paper(80, "handwritten"));
    EXPECT_EQ(a.Page.Bytes(), b.Page.Bytes());
}

// Segments narrower than a dot fail before a box turns inside out: from 88 at 80 mm (gap 5),
// from 76 in the hand style (gap 6).
TEST(Progress, TooManySegmentsFail) {
    struct Case {
        const char* style;
        int64_t most;
    };
    for (const Case& k : {Case{"modern", 87}, Case{"handwritten", 75}}) {
        const auto doc = [](int64_t n) { return progress("value: 5, style: segments, segments: " + std::to_string(n)); };
        EXPECT_EQ(failure(doc(k.most), paper(80, k.style)), "") << k.style;
        EXPECT_EQ(failure(doc(k.most + 1), paper(80, k.style)),
                  "blocks[0]: " + std::to_string(k.most + 1) +
                      " segments don't fit in 520 dots: each would be under a dot wide (use fewer segments) [line 3]")
            << k.style;
    }
}

// Right to left the label stands on the right, the value on the left and the fill grows from
// the right; the bar keeps the same clearance.
TEST(Progress, RightToLeft) {
    const std::string doc = "blocks:\n  - {type: progress, label: \"Sum x\\u0347\", value: 30}\n";
    const pil::Image ltr = Render(Parse("version: 1\n" + doc), paper(80)).Page;
    const pil::Image rtl = Render(Parse("version: 1\ndir: rtl\n" + doc), paper(80)).Page;
    ASSERT_EQ(ltr.H, rtl.H) << "the same clearance";
    // The bar's rows are the mirror image of each other.
    int64_t bar = -1;
    for (int64_t y = 0; y < ltr.H && bar < 0; y++)
        for (const auto& r : runsAcross(ltr, y))
            if (r.second - r.first > 300) bar = y;
    ASSERT_GE(bar, 0);
    const pil::Image flipped = ltr.TransposeOp(0);
    for (int64_t y = bar; y < ltr.H; y++) {
        const std::vector<uint8_t> a(rtl.row(y), rtl.row(y) + rtl.W), b(flipped.row(y), flipped.row(y) + flipped.W);
        EXPECT_EQ(a, b) << y;
    }
    const Runs mid = runsAcross(rtl, bar + 11);
    ASSERT_EQ(mid.size(), 2u);
    EXPECT_NEAR(static_cast<double>(mid[1].second - mid[1].first), 0.3 * 520, 1) << "filled from the right";
}

TEST(HatchFill, PenHatchesLargeBoxesAndLeavesSmallOnesExact) {
    Document doc = Parse("version: 1\nblocks: []\n");
    struct Case {
        bool pen;
        pil::Box box;
        const char* want;  // "none", "solid", "hatched"
    };
    const Case cases[] = {
        {true, {10, 10, 60, 40}, "hatched"}, {true, {10, 10, 19, 40}, "solid"},  {true, {10, 10, 60, 19}, "solid"},
        {true, {10, 10, 10.5, 40}, "none"},  {true, {10, 10, 60, 10.5}, "none"}, {false, {10, 10, 60, 40}, "solid"},
        {true, {10, 10, 20, 20}, "hatched"},
    };
    for (const Case& k : cases) {
        render::Canvas c(100, 0, 60, 1);
        rough::Pen pen = rough::NewPen({"hatch"}, 1.5);
        if (k.pen) c.D.Hook = &pen;
        hatchFill(c, 2, 0, 6, k.box);
        EXPECT_EQ(c.D.Hook, k.pen ? &pen : nullptr) << "the hook is back";
        const auto x0 = static_cast<int64_t>(k.box.X0), x1 = static_cast<int64_t>(k.box.X1) + 1;
        const auto y0 = static_cast<int64_t>(k.box.Y0), y1 = static_cast<int64_t>(k.box.Y1) + 1;
        const int64_t d = darkIn(c.Img, x0, x1, y0, y1), all = (x1 - x0) * (y1 - y0);
        EXPECT_EQ(darkIn(c.Img, 0, 100, 0, 60), d) << "nothing outside the box";
        const std::string want = k.want;
        if (want == "none") {
            EXPECT_EQ(d, 0);
        } else if (want == "solid") {
            EXPECT_EQ(d, all);
        }
        if (want == "hatched") {
            EXPECT_GT(d, all / 5);
            EXPECT_LT(d, all * 9 / 10);
        }
    }
}

TEST(Lines, CountGapAndStyle) {
    struct Case {
        std::string fields;
        int mm;
        int64_t n;
        double gap;
        std::string style;
    };
    const Case cases[] = {
        {"count: 3", 80, 3, 38, "dotted"},
        {"", 80, 4, 38, "dotted"},
        {"count: 0", 80, 4, 38, "dotted"},
        {"count: 60, gap: 10", 80, 60, 10, "dotted"},
        {"count: 2, gap: 0", 58, 2, 27, "dotted"},
        {"count: 2, gap: -5", 80, 2, 38, "dotted"},
        {"count: 2, gap: 20", 58, 2, 14, "solid"},
        {"count: 2, style: solid", 80, 2, 38, "solid"},
        {"count: 2, style: dashed", 80, 2, 38, "dashed"},
        {"count: -2", 80, 0, 38, "dotted"},
    };
    for (const Case& k : cases) {
        const std::string style = k.fields.find("style") == std::string::npos && k.style == "solid" ? ", style: solid" : "";
        const Painted p = paint("blocks:\n  - {type: lines" + (k.fields.empty() ? "" : ", " + k.fields) + style + "}\n",
                                paper(k.mm));
        // Each rule is one band of rows, starting a gap below the one before (which moved the
        // pen by its weight of 2).
        std::vector<int64_t> rows;
        for (int64_t y = kPen; y < p.img.H; y++)
            if (!runsAcross(p.img, y).empty() && (y == kPen || runsAcross(p.img, y - 1).empty())) rows.push_back(y);
        ASSERT_EQ(static_cast<int64_t>(rows.size()), k.n) << k.fields;
        for (int64_t i = 0; i < k.n; i++) {
            const double at = kPen + static_cast<double>(i + 1) * k.gap + static_cast<double>(2 * i);
            EXPECT_EQ(rows[static_cast<size_t>(i)], static_cast<int64_t>(at)) << k.fields << " " << i;
        }
        if (k.n > 0) {
            const Runs r = runsAcross(p.img, rows[0] + 1);
            EXPECT_EQ(r.front().first, p.left) << k.fields;
            EXPECT_NEAR(static_cast<double>(r.back().second), static_cast<double>(p.right), 3) << k.fields;
            if (k.style == "solid") {
                EXPECT_EQ(r.size(), 1u) << k.fields;
            } else if (k.style == "dotted") {
                EXPECT_GT(r.size(), 40u) << k.fields;
            } else {
                EXPECT_GT(r.size(), 5u) << k.fields;
                EXPECT_GT(r[0].second - r[0].first, 3) << k.fields;
            }
        }
        EXPECT_DOUBLE_EQ(p.y, kPen + static_cast<double>(k.n) * (k.gap + 2) + D(8, k.mm)) << k.fields;
    }
}

TEST(Lines, TooManyFail) {
    EXPECT_EQ(failure("blocks:\n  - {type: lines, count: 61}\n", paper(80)),
              "blocks[0]: count 61 is a lot of paper (use 60 or fewer) [line 3]");
    EXPECT_EQ(failure("blocks:\n  - {type: lines, count: 1000000}\n", paper(80)),
              "blocks[0]: count 1000000 is a lot of paper (use 60 or fewer) [line 3]");
    // Sixty lines at the widest gap are more than a block may be tall.
    const std::string err = support::errorText([] {
        Render(Parse("version: 1\nblocks:\n  - {type: lines, count: 60, gap: 20000}\n"), paper(80));
    });
    EXPECT_NE(err.find("blocks[0]: "), std::string::npos) << err;
    EXPECT_NE(err.find("rows tall"), std::string::npos) << err;
}

}  // namespace
}  // namespace blocks
