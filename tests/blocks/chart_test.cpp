// The chart painter: number texts, bar lengths and column heights against the scale top, bar
// labels cut to their column, column values left out, the sparkline's points, marks, texts
// and end labels, probe fields, the charts that no longer fit, the hand-drawn pen's hatching
// and right-to-left pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks/data.h"
#include "blocks/render.h"
#include "data_painting.h"
#include "painting.h"
#include "text/utf8.h"

namespace blocks {
namespace {

std::string chart(const std::string& kind, const std::vector<std::string>& data, const std::string& extra = "") {
    std::string s = "blocks:\n  - type: chart\n    kind: " + kind + "\n" + extra + "    data:\n";
    for (const std::string& d : data) s += "      - " + d + "\n";
    return s;
}

// A canvas to measure texts as the painter's canvas does.
double measure(const std::string& text, const std::string& role, double size, int mm = 80) {
    Document doc = Parse("version: 1\nblocks: []\n");
    const Ctx ctx = NewCtx(doc, paper(mm));
    const render::Canvas c(100, 0, 10, 1);
    return c.Measure(text, ctx.Font(role), size, 0);
}

TEST(Chart, NumberTexts) {
    const struct {
        double v;
        const char* want;
    } cases[] = {
        {3, "3"},
        {-12, "-12"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {123456789.5, "123456789.5"},
        {999999999999999, "999999999999999"},
        {1e15, "1000000000000000"},
        {-1e15, "-1000000000000000"},
        {1e15 + 0.5 * 0, "1000000000000000"},
        {4.35, "4.35"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmtNum(c.v), c.want) << c.v;
}

// Without labels and values the track runs from margin to margin (520 dots at 80 mm), and each
// bar is that times its share of the scale top, rounded, on a row pitch of 32.
TEST(Chart, BarLengthsFollowTheScaleTop) {
    struct Case {
        const char* name;
        std::vector<std::string> data;
        std::string max;
        std::vector<int64_t> lengths;  // 0: no bar
    };
    const Case cases[] = {
        {"all equal", {"5", "5", "5"}, "", {520, 520, 520}},
        {"all zero", {"0", "0"}, "", {0, 0}},
        {"negative", {"-3", "2"}, "", {0, 520}},
        {"above max", {"15", "5"}, "10", {520, 260}},
        {"one value", {"7"}, "", {520}},
        {"no max", {"4", "7", "3"}, "", {297, 520, 223}},
        {"below max", {"1", "3"}, "8", {65, 195}},
        {"negative max", {"-1"}, "-5", {0}},
        {"all negative", {"-1", "-4"}, "", {0, 0}},
    };
    for (const Case& k : cases) {
        const std::string extra = "    values: false\n" + (k.max.empty() ? "" : "    max: " + k.max + "\n");
        const Painted p = paint(chart("bar", k.data, extra), paper(80));
        for (size_t i = 0; i < k.lengths.size(); i++) {
            const int64_t y0 = kPen + 6 + 32 * static_cast<int64_t>(i);
            const Runs bar = runsAcross(p.img, y0 + 8);
            if (k.lengths[i] == 0) {
                EXPECT_TRUE(bar.empty()) << k.name << " " << i;
            } else {
                ASSERT_EQ(bar.size(), 1u) << k.name << " " << i;
                EXPECT_EQ(bar[0].first, p.left) << k.name << " " << i;
                EXPECT_EQ(bar[0].second - bar[0].first, k.lengths[i]) << k.name << " " << i;
            }
            // Every row has its track line through the bar's middle, two rows thick.
            for (int64_t y : {y0 + 15, y0 + 16}) {
                const Runs track = runsAcross(p.img, y);
                ASSERT_EQ(track.size(), 1u) << k.name << " " << i;
                EXPECT_EQ(track[0], std::make_pair(p.left, p.right)) << k.name << " " << i;
            }
            EXPECT_TRUE(runsAcross(p.img, y0 + 17).empty() || k.lengths[i] > 0);
        }
        EXPECT_EQ(p.y, kPen + 6 + 32 * static_cast<double>(k.data.size()) + 8) << k.name;
    }
}

// The labels' column is as wide as the widest label (at most 0.4 of the inner width), the
// values' as wide as the widest value, each followed by a gap of 12; values end at the right.
TEST(Chart, BarColumnsAndTexts) {
    const Painted p = paint(chart("bar", {"{label: Mon, value: 4}", "{label: Tuesday, value: 7, note: n/a}",
                                          "{label: Wed, value: -2.5}"},
                                  "    unit: k\n"),
                            paper(80));
    const double labW = measure("Tuesday", "medium", 19), valW = measure("-2.5k", "mono.bold", 19);
    const int64_t y0 = kPen + 6;
    // The track is the longest run of its row; the texts cross it too.
    Runs runs = runsAcross(p.img, y0 + 32 * 2 + 15);
    ASSERT_FALSE(runs.empty());
    const auto track = *std::max_element(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        return a.second - a.first < b.second - b.first;
    });
    const double x0 = p.left + labW + 12, x1 = p.right - (valW + 12);
    EXPECT_NEAR(static_cast<double>(track.first), x0, 1);
    EXPECT_NEAR(static_cast<double>(track.second), x1, 1);
    const Runs bar = runsAcross(p.img, y0 + 32 + 8, track.first - 1, track.second + 2);
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].second - bar[0].first, std::round(x1 - x0)) << "7 is the top";

    const char* want[][2] = {{"data[0].label", "Mon"},   {"data[0].value", "4k"},    {"data[1].label", "Tuesday"},
                             {"data[1].note", "n/a"},    {"data[2].label", "Wed"},  {"data[2].value", "-2.5k"}};
    ASSERT_EQ(p.texts.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(p.texts[i].field, want[i][0]);
        EXPECT_EQ(p.texts[i].text, want[i][1]) << "a note takes the value's place, without the unit";
    }
    for (const Drawn& d : p.texts) {
        if (d.field.ends_with("label")) {
            EXPECT_LT(d.x0, p.left + 3) << d.text;
        } else {
            EXPECT_NEAR(static_cast<double>(d.x1), static_cast<double>(p.right), 2) << d.text;
        }
    }
}

// A label wider than its column loses two runes and gains "…" at each step: the longest start
// that fits with "…", or "…" alone; a single rune stays.
TEST(Chart, BarLabelsAreCut) {
    struct Case {
        int64_t width;  // of the canvas's content
        std::string label;
    };
    // A label just too wide for its column whose last rune is wider than "…": without it, and
    // with "…", it would fit, but the cut takes two runes.
    const std::string tight = "Monday WW";
    int64_t tightW = 1;
    while (0.4 * static_cast<double>(tightW) < measure("Monday W…", "medium", 19)) tightW++;
    ASSERT_LT(0.4 * static_cast<double>(tightW), measure(tight, "medium", 19));
    const Case cases[] = {
        {tightW, tight},
        {200, "Wednesday afternoon"},
        {200, "Größenänderung über Öl"},
        {200, "Привет, мир, как дела"},
        {40, "WW"},
        {40, "W"},
        {40, "Wide"},
    };
    for (const Case& k : cases) {
        const Painted p = paint(chart("bar", {"{label: '" + k.label + "', value: 1}"}, "    values: false\n"),
                                paper(80), Room{k.width});
        const auto l = p.of("data[0].label");
        ASSERT_EQ(l.size(), 1u) << k.label;
        const std::string& got = l[0].text;
        const double room = 0.4 * static_cast<double>(k.width);
        EXPECT_TRUE(text::ValidUTF8(got)) << k.label;
        if (text::RuneCount(k.label) == 1) {
            EXPECT_EQ(got, k.label);
            continue;
        }
        ASSERT_TRUE(got.ends_with("…")) << k.label << ": " << got;
        const std::string kept = got.substr(0, got.size() - std::string("…").size());
        EXPECT_TRUE(k.label.starts_with(kept)) << k.label << ": " << got;
        const size_t runes = text::RuneCount(kept);
        EXPECT_LE(runes + 2, text::RuneCount(k.label)) << "the first step drops two runes";
        if (!kept.empty()) {
            EXPECT_LE(measure(got, "medium", 19), room) << got;
        }
        // One rune more would not fit (or would leave the label whole but for one rune).
        if (runes + 2 < text::RuneCount(k.label)) {
            const std::u32string all = text::Decode(k.label);
            const std::string longer = text::Encode(all.substr(0, runes + 1)) + "…";
            EXPECT_GT(measure(longer, "medium", 19), room) << got;
        }
    }
}

TEST(Chart, ColumnHeightsAndTexts) {
    const Painted p = paint(chart("columns", {"{label: Jan, value: 4}", "{label: Feb, value: 8}", "{label: Mar, value: 3}",
                                              "{label: September, value: 0}", "-1"},
                                  "    height: 100\n"),
                            paper(80));
    // cw = (520 - 4 x 10) / 5 = 96; plot top 6 + 6 + 19 below the pen; base 100 below that.
    const double cw = 96;
    const int64_t base = kPen + 6 + 6 + 19 + 100;
    const int64_t heights[] = {50, 100, 38, 0, 0};
    for (int64_t i = 0; i < 5; i++) {
        const int64_t x = p.left + i * 106;
        const Runs down = runsDown(p.img, x + 48, kPen, base + 10);
        ASSERT_FALSE(down.empty()) << i;
        EXPECT_EQ(down.back(), std::make_pair(base - heights[i], base + 1)) << i << ": the column over the axis";
        if (heights[i] > 0) {
            EXPECT_EQ(runsAcross(p.img, base - 2, x - 2, x + 104), Runs({{x, x + static_cast<int64_t>(cw) - 1}})) << i;
        }
        const auto v = p.of("data[" + std::to_string(i) + "].value");
        ASSERT_EQ(v.size(), 1u) << i;
        // Ink ends on the baseline, give or take a digit's overshoot.
        EXPECT_NEAR(static_cast<double>(v[0].y1), static_cast<double>(base - heights[i] - 6), 1)
            << i << ": the value stands 6 above its column";
        EXPECT_NEAR((v[0].x0 + v[0].x1) / 2.0, x + cw / 2, 2) << i;
    }
    // The axis spans the inner width, two rows.
    EXPECT_EQ(runsAcross(p.img, base + 1), Runs({{p.left, p.right}}));
    const auto sep = p.of("data[3].label");
    ASSERT_EQ(sep.size(), 1u);
    EXPECT_EQ(sep[0].text, "September") << "column labels are never cut";
    EXPECT_TRUE(p.of("data[4].label").empty());
    EXPECT_EQ(p.y, base + 14 + 19 + 8);
}

TEST(Chart, ColumnValuesWiderThanTheirColumnAreLeftOut) {
    // cw = (520 - 19 x 10) / 20 = 16.5: "5" fits, "1000" (four mono digits) does not.
    std::vector<std::string> data(20, "5");
    data[1] = "1000";
    const Painted p = paint(chart("columns", data), paper(80));
    EXPECT_EQ(p.of("data[0].value").size(), 1u);
    EXPECT_TRUE(p.of("data[1].value").empty());
    EXPECT_GT(measure("1000", "mono.bold", 0.9 * 19), 16.5 + 10);
    // Without values the plot starts at the pen.
    const Painted bare = paint(chart("columns", {"2", "4"}, "    values: false\n    height: 50\n"), paper(80));
    const Runs down = runsDown(bare.img, bare.left + 255 + 10 + 100, kPen, bare.img.H);
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down[0].first, kPen + 6);
}

// What a chart leaves out is said: values below 0 draw no bar or column (every one of them: a
// blank strip), and column values too wide for their column don't print. A sparkline draws
// every value; values within the scale are not said.
TEST(Chart, WhatIsLeftOutIsSaid) {
    std::vector<std::string> crowded(20, "5");
    crowded[1] = crowded[7] = "1000";
    struct Case {
        std::string kind;
        std::vector<std::string> data;
        std::vector<std::string> warned;
    };
    const Case cases[] = {
        {"columns", {"-4", "-8", "-3"}, {"every value is below 0, so no column is drawn: a chart counts up from 0"}},
        {"bar", {"{label: a, value: -1}", "-2"}, {"every value is below 0, so no bar is drawn: a chart counts up from 0"}},
        {"columns", {"3", "-2", "5", "-1"}, {"values below 0 draw no column (data[1], data[3]): a chart counts up from 0"}},
        {"bar", {"-1", "-2", "3", "-4", "-5", "-6"},
         {"values below 0 draw no bar (data[0], data[1], data[3], data[4], …): a chart counts up from 0"}},
        {"columns", crowded,
         {"data[1], data[7]: the value is wider than its column, so it doesn't print (kind: bar prints every value)"}},
        {"columns", {"0", "3"}, {}},
        {"bar", {"0", "3"}, {}},
        {"sparkline", {"-3", "-5", "-1"}, {}},
    };
    for (const Case& k : cases) {
        const Painted p = paint(chart(k.kind, k.data), paper(80));
        EXPECT_EQ(p.warned(), k.warned) << k.kind << " " << testing::PrintToString(k.data);
    }
    // Values that aren't printed aren't said.
    EXPECT_TRUE(paint(chart("columns", crowded, "    values: false\n"), paper(80)).warnings.empty());
}

// Point i lies at xL + i (xR - xL) / (n - 1), lo at the plot's foot and hi at its top; discs
// mark the lowest, highest and last points.
TEST(Chart, SparklinePoints) {
    struct Case {
        std::vector<double> v;
        std::vector<size_t> discs;
    };
    const Case cases[] = {
        {{5, 1, 9, 1, 9, 3, 4}, {1, 2, 6}},
        {{2, 2, 2, 2}, {0, 3}},
        {{-4, 10}, {0, 1}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> data;
        for (double v : k.v) data.push_back(fmtNum(v));
        const Painted p = paint(chart("sparkline", data, "    values: false\n"), paper(80));
        double lo = k.v[0], hi = k.v[0];
        for (double v : k.v) lo = std::min(lo, v), hi = std::max(hi, v);
        if (hi == lo) hi = lo + 1;
        const double plotTop = kPen + 6 + 0.9 * 19 + 8, h = 70;
        const double xL = p.left + 6, xR = p.right - 6;
        const size_t n = k.v.size();
        for (size_t i = 0; i < n; i++) {
            const double x = xL + static_cast<double>(i) * (xR - xL) / static_cast<double>(n - 1);
            const double y = plotTop + h - (k.v[i] - lo) / (hi - lo) * h;
            const auto cx = static_cast<int64_t>(std::round(x)), cy = static_cast<int64_t>(std::round(y));
            EXPECT_TRUE(isDark(p.img, cx, cy)) << i;
            const bool disc = std::find(k.discs.begin(), k.discs.end(), i) != k.discs.end();
            // A disc of radius 6 fills the 7 x 7 square about its centre; a line 3 wide can't.
            EXPECT_EQ(darkIn(p.img, cx - 3, cx + 4, cy - 3, cy + 4) == 49, disc) << i;
        }
        EXPECT_DOUBLE_EQ(p.y, plotTop + h + 10 + 8);
    }
}

TEST(Chart, SparklineTextsAndEndLabels) {
    const Painted p = paint(chart("sparkline", {"{label: Mon, value: 5}", "1", "9", "1", "9", "{label: Sun, value: 3}"},
                                  "    unit: '%'\n"),
                            paper(80));
    std::vector<std::string> fields;
    for (const Drawn& d : p.texts) fields.push_back(d.field + "=" + d.text);
    // The first highest point above, the first lowest below, the last at the right; then the
    // end labels.
    const std::vector<std::string> want = {"data[2].value=9%", "data[1].value=1%", "data[5].value=3%",
                                           "data[0].label=Mon", "data[5].label=Sun"};
    EXPECT_EQ(fields, want);
    const double plotTop = kPen + 6 + 0.9 * 19 + 8, h = 70, r = 6;
    const double xR = p.right - (measure("3%", "mono.bold", 26) + 14) - 6, xL = p.left + 6;
    const double yHi = plotTop, yLo = plotTop + h;
    const Drawn& top = p.texts[0];
    const Drawn& low = p.texts[1];
    const Drawn& last = p.texts[2];
    EXPECT_LE(top.y1, yHi - r - 6 + 1);
    EXPECT_GT(low.y0, yLo + r);
    EXPECT_NEAR(static_cast<double>(low.y1), yLo + r + 0.85 * 19 + 2, 1);
    EXPECT_GE(last.x0, xR + 14);
    // The guide under the plot: every other dot from xL to xR.
    const double guide = plotTop + h + 10 + 19;
    const Runs dots = runsAcross(p.img, static_cast<int64_t>(guide), p.left, p.right + 1);
    ASSERT_GT(dots.size(), 200u);
    EXPECT_EQ(dots.front().first, static_cast<int64_t>(xL) + (dots.front().first - static_cast<int64_t>(xL)) % 2);
    EXPECT_LE(dots.back().second, static_cast<int64_t>(xR));
    for (const auto& d : dots) EXPECT_EQ(d.first, d.second);
    EXPECT_NEAR(static_cast<double>(p.texts[3].x0), xL, 2);
    EXPECT_NEAR(static_cast<double>(p.texts[4].x1), xR, 2);
    EXPECT_DOUBLE_EQ(p.y, guide + 6 + 0.85 * 19 + 8 + 8);
}

// With every value equal the first point is both lowest and highest: one text, below.
TEST(Chart, FlatSparklineTextGoesBelow) {
    const Painted p = paint(chart("sparkline", {"4", "4", "4"}), paper(80));
    std::vector<std::string> fields;
    for (const Drawn& d : p.texts) fields.push_back(d.field);
    EXPECT_EQ(fields, std::vector<std::string>({"data[0].value", "data[2].value"}));
    const double yLo = kPen + 6 + 0.9 * 19 + 8 + 70;
    EXPECT_GT(p.texts[0].y0, yLo + 6);
}

// Aliases preset kind; the block's own kind wins.
TEST(Chart, AliasesPickTheKind) {
    const Painted bars = paint("blocks:\n  - {type: bars, data: [1, 2], values: false}\n", paper(80));
    EXPECT_EQ(bars.y, kPen + 6 + 64 + 8);
    const Painted spark = paint("blocks:\n  - {type: sparkline, data: [1, 2], values: false}\n", paper(80));
    EXPECT_DOUBLE_EQ(spark.y, kPen + 6 + 0.9 * 19 + 8 + 70 + 10 + 8);
    const Painted cols = paint("blocks:\n  - {type: sparkline, kind: columns, data: [1, 2], values: false}\n",
                               paper(80));
    EXPECT_EQ(cols.y, kPen + 6 + 150 + 14 + 19 + 8);
}

// Charts that would turn a box inside out fail first, saying why.
TEST(Chart, TooCrowdedChartsFail) {
    const std::string colsHint = " (use fewer points, or kind: bar) [line 3]";
    for (const auto& [mm, most] : {std::pair{80, 48}, std::pair{58, 42}}) {
        const int64_t inner = mm == 80 ? 520 : 336;
        EXPECT_EQ(failure(chart("columns", std::vector<std::string>(most, "1")), paper(mm)), "") << mm;
        EXPECT_EQ(failure(chart("columns", std::vector<std::string>(most + 1, "1")), paper(mm)),
                  "blocks[0]: " + std::to_string(most + 1) + " columns don't fit in " + std::to_string(inner) +
                      " dots: each would be under a dot wide" + colsHint)
            << mm;
    }
    // A note as wide as the track can bear, and one letter more.
    size_t k = 1;
    while (measure(std::string(k + 1, 'x'), "mono.bold", 19) <= 520 - 12) k++;
    const auto bars = [](size_t n) { return chart("bar", {"{value: 1, note: " + std::string(n, 'x') + "}"}); };
    EXPECT_EQ(failure(bars(k), paper(80)), "");
    EXPECT_EQ(failure(bars(k + 1), paper(80)),
              "blocks[0]: the values are too wide: " +
                  std::to_string(static_cast<int64_t>(std::ceil(measure(std::string(k + 1, 'x'), "mono.bold", 19)))) +
                  " dots of them leave no room for the bars (shorten the notes or the unit, or print no values) "
                  "[line 3]");
}

// In the hand style the pen hatches bars and columns while the chart paints, and its setting
// is as before afterwards, also after a failure.
TEST(Chart, HandPenHatchesAndIsRestored) {
    const std::string bars = chart("bar", {"8", "8"}, "    values: false\n");
    const Painted hand = paint(bars, paper(80, "handwritten"));
    const Painted plain = paint(bars, paper(80));
    const int64_t y = kPen + 6 + 8;
    EXPECT_EQ(darkIn(plain.img, plain.left, plain.right, y, y + 12), (plain.right - plain.left) * 12);
    EXPECT_LT(darkIn(hand.img, hand.left + 10, hand.right - 10, y, y + 12), (hand.right - hand.left - 20) * 10)
        << "hatched, not solid";
    EXPECT_GT(darkIn(hand.img, hand.left + 10, hand.right - 10, y, y + 12), (hand.right - hand.left - 20) * 2);

    const std::string crowded = chart("columns", std::vector<std::string>(60, "1"));
    for (bool before : {false, true}) {
        for (const std::string& doc : {bars, crowded}) {
            const PenAfter a = penAfter(doc, paper(80, "handwritten"), before);
            EXPECT_EQ(a.hatch, before) << doc;
            EXPECT_EQ(a.failure.empty(), doc == bars) << a.failure;
        }
    }
}

const char* kCharts = R"(version: 1
blocks:
  - type: chart
    data: [{label: Mon, value: 4}, {label: Tue, value: 7}, {label: Wed, value: 3}]
  - type: chart
    kind: columns
    data: [{label: Q1, value: 12}, {label: Q2, value: 18}, {label: Q3, value: 9}]
  - type: sparkline
    data: [{label: May, value: 3}, 5, 2, 8, 6, {label: June, value: 7}]
)";

TEST(Chart, HandRendersRepeat) {
    const Rendered a = Render(Parse(kCharts), paper(80, "handwritten"));
    const Rendered b = Render(Parse(kCharts), paper(80, "handwritten"));
    EXPECT_EQ(a.Page.Bytes(), b.Page.Bytes());
    EXPECT_NE(a.Page.Bytes(), Render(Parse(kCharts), paper(80)).Page.Bytes());
}

// A right-to-left page of charts without texts is the left-to-right one mirrored: bars grow
// from the right, the first column is the rightmost, the line runs from right to left.
TEST(Chart, RightToLeftMirrorsTheShapes) {
    const std::string doc = R"(blocks:
  - {type: chart, values: false, data: [4, 7, 3]}
  - {type: chart, kind: columns, values: false, data: [12, 18, 9]}
  - {type: sparkline, values: false, data: [3, 5, 2, 8]}
)";
    const pil::Image ltr = Render(Parse("version: 1\n" + doc), paper(80)).Page;
    const pil::Image rtl = Render(Parse("version: 1\ndir: rtl\n" + doc), paper(80)).Page;
    EXPECT_EQ(rtl.Bytes(), ltr.TransposeOp(0).Bytes());
}

// A sparkline's line costs the rows it crosses: 21 aliased sparklines of 9,999 points,
// 9,999 dots tall, stop at the second, named, having spent no more than the render's budget,
// long before the page would be too long to print.
TEST(Chart, AliasedSparklinesSpendTheRendersBudget) {
    std::string points;
    for (int i = 0; i < 9999; i++) points += (i ? ", " : "") + std::to_string(i % 7);
    const std::string one = "{type: sparkline, height: 9999, data: [" + points + "]}";
    std::string doc = "version: 1\nblocks:\n  - &s " + one + "\n";
    for (int i = 0; i < 20; i++) doc += "  - *s\n";
    ASSERT_LT(doc.size(), 32u << 10);
    // The reference: one sparkline of the points half as tall, within the budget.
    const std::string ref = "version: 1\nblocks:\n  - {type: sparkline, height: 5000, data: [" + points + "]}\n";
    const Spent s = spendingWeighed(doc, ref, 4, "21 sparklines");
    ASSERT_TRUE(s.usage.ok);
    EXPECT_EQ(s.error, "blocks[1]: " + std::string(pil::kOverBudget) + " (" + pil::kOverBudgetHint + ")");
    EXPECT_LE(s.spent, pil::kRenderBudget);
    EXPECT_GT(s.shapes, s.spent * 9 / 10);
}

}  // namespace
}  // namespace blocks
