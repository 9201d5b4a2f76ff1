// The metric painter: the grid of boxes at both paper widths and with explicit columns, one
// value size per row, the changes and their triangles, labels in capitals, box heights from
// the value font's ascender, unboxed metrics, probe fields and the columns that no longer fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blocks/data.h"
#include "data_painting.h"
#include "painting.h"
#include "render/chain.h"

namespace blocks {
namespace {

std::string metric(int n, const std::string& extra = "") {
    std::string s = "blocks:\n  - type: metric\n" + extra + "    items:\n";
    for (int i = 0; i < n; i++) s += "      - {label: L" + std::to_string(i) + ", value: '" + std::to_string(i) + "'}\n";
    return s;
}

struct Box {
    int64_t x0, x1, y0, y1;  // outline, both ends included
};

// The boxes of the row of boxes whose top edge is at row top: their sides are the dark runs
// just under the corners of radius D(10), above the labels.
std::vector<Box> boxesAt(const Painted& p, int64_t top, int mm = 80) {
    const Runs sides = runsAcross(p.img, top + static_cast<int64_t>(D(10, mm)) + 1);
    std::vector<Box> out;
    for (size_t i = 0; i + 1 < sides.size(); i += 2) {
        Box b{sides[i].first, sides[i + 1].second, top, -1};
        // The bottom edge, down a column clear of texts near the right side.
        const Runs down = runsDown(p.img, b.x1 - 12, top, p.img.H);
        if (!down.empty()) b.y1 = down.size() > 1 ? down[1].second : down[0].second;
        out.push_back(b);
    }
    return out;
}

// The tops of the rows of boxes: rows holding a long horizontal run (an edge) that starts at
// the left margin, taken in top and bottom pairs.
std::vector<int64_t> rowTops(const Painted& p) {
    std::vector<int64_t> edges;
    int64_t last = -10;
    for (int64_t y = kPen; y < p.img.H; y++) {
        const Runs r = runsAcross(p.img, y, p.left, p.right + 1);
        const bool edge = !r.empty() && r[0].first < p.left + 20 && r[0].second - r[0].first >= 40;
        if (edge && y > last + 1) edges.push_back(y);
        if (edge) last = y;
    }
    std::vector<int64_t> tops;
    for (size_t i = 0; i < edges.size(); i += 2) tops.push_back(edges[i]);
    return tops;
}

TEST(Metric, GridOfBoxes) {
    struct Case {
        int mm, n;
        std::string extra;
        std::vector<size_t> perRow;  // boxes in each row
        int64_t width;               // of a box, 0 when fractional
        int64_t step;                // from one box to the next
    };
    const Case cases[] = {
        // (520 - 12) / 2 = 254, the second box 266 to the right.
        {80, 2, "", {2}, 254, 266},
        {80, 4, "", {3, 1}, 0, 0},
        {58, 4, "", {2, 2}, 0, 0},
        {58, 3, "", {2, 1}, 0, 0},
        // An explicit cols beyond the items: (520 - 3 x 12) / 4 = 121 wide, the rest empty.
        {80, 2, "    cols: 4\n", {2}, 121, 133},
        {80, 5, "    cols: 1\n", {1, 1, 1, 1, 1}, 520, 0},
    };
    for (const Case& k : cases) {
        const Painted p = paint(metric(k.n, k.extra), paper(k.mm));
        const std::vector<int64_t> tops = rowTops(p);
        ASSERT_EQ(tops.size(), k.perRow.size()) << k.mm << " " << k.n << k.extra;
        EXPECT_EQ(tops[0], kPen + static_cast<int64_t>(D(4, k.mm)));
        for (size_t r = 0; r < tops.size(); r++) {
            const std::vector<Box> boxes = boxesAt(p, tops[r], k.mm);
            ASSERT_EQ(boxes.size(), k.perRow[r]) << k.mm << " " << k.n << " row " << r;
            EXPECT_EQ(boxes[0].x0, p.left) << "rows fill from the left margin";
            for (const Box& b : boxes) EXPECT_EQ(b.y1, boxes[0].y1) << "one height per row";
            if (r > 0) {
                const std::vector<Box> above = boxesAt(p, tops[r - 1], k.mm);
                EXPECT_EQ(tops[r] - above[0].y1, D(12, k.mm)) << "gap between rows";
            }
            if (k.width > 0) {
                for (const Box& b : boxes) EXPECT_EQ(b.x1 - b.x0, k.width);
                for (size_t j = 1; j < boxes.size(); j++) EXPECT_EQ(boxes[j].x0 - boxes[j - 1].x0, k.step);
            }
        }
        if (k.width == 0) {
            // The widest row's boxes reach the right margin, give or take the rounding of
            // fractional widths.
            const std::vector<Box> boxes = boxesAt(p, tops[0], k.mm);
            EXPECT_NEAR(static_cast<double>(boxes.back().x1), static_cast<double>(p.right), 1);
        }
        EXPECT_EQ(p.y, boxesAt(p, tops.back(), k.mm)[0].y1 + D(12, k.mm)) << "the pen ends a gap below the boxes";
    }
}

// A box without a change or a note reaches pad below its value's top + the ascender; the boxes
// of a row end at the lowest such bottom; a change adds its line.
TEST(Metric, HeightsFollowTheAscender) {
    const Options o = paper(80);
    Document empty = Parse("version: 1\nblocks: []\n");
    Ctx ctx = NewCtx(empty, o);
    const double xl = ctx.Size("", Metrics::kSize);
    const auto A = static_cast<int64_t>(render::Font(ctx.Font("display"), xl)->GetMetrics());
    const int64_t label = static_cast<int64_t>(ctx.St->T("section.size"));
    const Painted alone = paint("blocks:\n  - type: metric\n    items: [{label: Plain, value: '42'}]\n", o);
    const int64_t top = kPen + 4;
    EXPECT_EQ(boxesAt(alone, top)[0].y1, top + 14 + label + 10 + A + 14);
    const Painted both = paint(
        "blocks:\n  - type: metric\n    items:\n      - {label: Plain, value: '42'}\n"
        "      - {label: Moved, value: '7', delta: +3}\n",
        o);
    const std::vector<Box> boxes = boxesAt(both, top);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].y1, top + 14 + label + 10 + A + 4 + 19 + 8 + 14 - 4);
    EXPECT_EQ(boxes[1].y1, boxes[0].y1);
    // The value's ink stands on its baseline at 0.92 of the ascender below its top.
    const auto v = both.of("items[0].value");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NEAR(static_cast<double>(v[0].y1), top + 14 + label + 10 + 0.92 * A, 1);
}

TEST(Metric, OneValueSizePerRow) {
    const Painted p = paint(
        "blocks:\n  - type: metric\n    items:\n      - {label: A, value: '12'}\n"
        "      - {label: B, value: '$1,234,567.89'}\n      - {label: C, value: '34'}\n"
        "      - {label: D, value: '12'}\n",
        paper(80));
    const auto a = p.of("items[0].value"), b = p.of("items[1].value"), c = p.of("items[2].value"),
               d = p.of("items[3].value");
    ASSERT_TRUE(a.size() == 1 && b.size() == 1 && c.size() == 1 && d.size() == 1);
    EXPECT_EQ(a[0].h(), c[0].h()) << "the short values of the row share the long one's size";
    EXPECT_LT(a[0].h(), d[0].h()) << "the next row starts again at the largest size";
    const std::vector<Box> boxes = boxesAt(p, kPen + 4);
    ASSERT_EQ(boxes.size(), 3u);
    // Its advance fits the padded box; its ink may reach a dot or two past the advance.
    EXPECT_LE(b[0].x1, boxes[1].x1 - 14 + 2) << "the long value fits inside its box";
    const Painted alone = paint("blocks:\n  - type: metric\n    items: [{label: D, value: '12'}]\n", paper(80));
    EXPECT_EQ(d[0].h(), alone.of("items[0].value")[0].h());
}

TEST(Metric, ChangesPointUpOrDown) {
    enum Dir { None, Up, Down };
    struct Case {
        const char* delta;
        Dir dir;
        const char* drawn;
    };
    const Case cases[] = {
        {"+12%", Up, "+12%"},
        {"-3", Down, "−3"},
        {"−0.4", Down, "−0.4"},
        {"▼ 3", Down, "− 3"},
        {"▲+5", Up, "+5"},
        {"+-−2", Up, "+2"},
        {"▼--1", Down, "−1"},
        {"12%", None, "12%"},
        {"flat", None, "flat"},
    };
    for (const Case& k : cases) {
        const Painted p = paint(std::string("blocks:\n  - type: metric\n    items: [{label: A, value: '1', delta: '") +
                                    k.delta + "'}]\n",
                                paper(80));
        const auto t = p.of("items[0].delta");
        ASSERT_EQ(t.size(), 1u) << k.delta;
        EXPECT_EQ(t[0].text, k.drawn) << k.delta;
        // The triangle sits in the first 12 dots of the content; its widest row shows the way.
        const int64_t cx = p.left + 14;
        const InkBox tri = inkIn(p.img, cx, cx + 13, t[0].y0 - 4, t[0].y1 + 2);
        if (k.dir == None) {
            EXPECT_LT(t[0].x0, cx + 4) << k.delta << ": starts where the content starts";
            continue;
        }
        ASSERT_GE(tri.y0, 0) << k.delta;
        EXPECT_GE(t[0].x0, cx + 12 + 6 - 1) << k.delta << ": the text follows the triangle";
        auto width = [&](int64_t y) {
            int64_t n = 0;
            for (int64_t x = cx - 1; x < cx + 14; x++) n += isDark(p.img, x, y) ? 1 : 0;
            return n;
        };
        if (k.dir == Up) EXPECT_GT(width(tri.y1 - 1), width(tri.y0 + 1)) << k.delta;
        else EXPECT_LT(width(tri.y1 - 1), width(tri.y0 + 1)) << k.delta;
    }
}

TEST(Metric, LabelsInCapitalsTracked) {
    for (const char* upper : {"", "    upper: true\n"}) {
        const Painted p = paint(std::string("blocks:\n  - type: metric\n") + upper +
                                    "    items: [{label: Revenue, value: '1', note: a note}]\n",
                                paper(80));
        const auto l = p.of("items[0].label");
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].text, "REVENUE");
        Document doc = Parse("version: 1\nblocks: []\n");
        const Ctx ctx = NewCtx(doc, paper(80));
        // Six gaps of 1.5 dots between the seven letters.
        EXPECT_NEAR(static_cast<double>(l[0].x1 - l[0].x0),
                    static_cast<double>(inkWidth("REVENUE", ctx.Font("kicker"), ctx.St->T("section.size")) + 9), 1);
        ASSERT_EQ(p.of("items[0].note").size(), 1u);
        // A paragraph draws word by word: the harness joins the words without their space.
        EXPECT_EQ(p.of("items[0].note")[0].text, upper[0] ? "ANOTE" : "anote") << "only upper capitalises notes";
    }
}

TEST(Metric, NotesWrapInsideTheirBox) {
    const Painted p = paint(
        "blocks:\n  - type: metric\n    items:\n      - {label: A, value: '1', note: lower is better across the "
        "whole quarter}\n      - {label: B, value: '2'}\n      - {label: C, value: '3'}\n",
        paper(80));
    const auto n = p.of("items[0].note");
    ASSERT_GE(n.size(), 2u) << "wrapped";
    const std::vector<Box> boxes = boxesAt(p, kPen + 4);
    ASSERT_EQ(boxes.size(), 3u);
    for (const Drawn& d : n) {
        EXPECT_GE(d.x0, boxes[0].x0 + 14);
        EXPECT_LE(d.x1, boxes[0].x1 - 14 + 1);
        EXPECT_LT(d.y1, boxes[0].y1 - 4);
    }
    for (const Box& b : boxes) EXPECT_EQ(b.y1, boxes[0].y1) << "the box of the note sets the row's height";
}

TEST(Metric, UnboxedHasNoOutlinesNorPadding) {
    const Painted p = paint("blocks:\n  - type: metric\n    boxed: false\n    items: [{label: Hi, value: '5'}, "
                            "{label: Lo, value: '6'}]\n",
                            paper(80));
    const auto l = p.of("items[0].label"), v = p.of("items[1].value");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_LT(l[0].x0, p.left + 4) << "content starts at the box's edge";
    EXPECT_EQ(l[0].y1, kPen + 4 + 17) << "the label stands on its size below the row top";
    ASSERT_EQ(v.size(), 1u);
    EXPECT_LT(v[0].x0, p.left + 266 + 4);
    EXPECT_GE(v[0].x0, p.left + 266);
    // Nothing but the texts: no dark pixel outside their ink boxes.
    pil::Image rest = p.img;
    for (const Drawn& d : p.texts) {
        for (int64_t y = d.y0; y < d.y1; y++)
            for (int64_t x = d.x0; x < d.x1; x++) rest.row(y)[x] = 255;
    }
    EXPECT_EQ(inkIn(rest, 0, rest.W, 0, rest.H).y0, -1);
}

TEST(Metric, ProbeFieldsPerItem) {
    const Painted p = paint(
        "blocks:\n  - type: metric\n    items:\n      - {label: A, value: '1'}\n      - {label: B, value: '2'}\n"
        "      - {label: C, value: '3'}\n      - {label: D, value: '4', delta: +1, note: n}\n",
        paper(80));
    std::vector<std::string> fields;
    for (const Drawn& d : p.texts) fields.push_back(d.field);
    const std::vector<std::string> want = {"items[0].label", "items[0].value", "items[1].label", "items[1].value",
                                           "items[2].label", "items[2].value", "items[3].label", "items[3].value",
                                           "items[3].delta", "items[3].note"};
    EXPECT_EQ(fields, want);
}

// The size search spends the render's budget of laid-out text, the value's length for each
// size tried; once the budget is spent the value keeps its size and runs past its box.
TEST(Metric, SizeSearchSpendsTheRenderBudget) {
    const std::string value = "$1,234,567.89";
    struct Run {
        int64_t spent = 0;
        bool nearSide = false;  // ink on the value's rows in the padding inside the box's right side
        bool past = false;      // ink on them right of the box
    };
    // (520 - 2 x 12) / 3 wide, 14 of padding.
    const int64_t boxRight = 16 + 165;
    const auto run = [&](int64_t budget) {
        Document doc = Parse("version: 1\nblocks:\n  - type: metric\n    cols: 3\n    items: [{label: A, value: '" +
                             value + "'}]\n");
        Ctx ctx = NewCtx(doc, paper(80));
        Block& b = doc.Blocks[0];
        ctx.cur = &b.common();
        *ctx.fitWork = budget;
        blockCanvas bc = ctx.canvasRoom(ctx.St->Inner(), 16);
        bc.C.M = 16;
        bc.C.Y = kPen;
        b.Paint(ctx, bc.C);
        const int64_t top = kPen + 4 + 14 + 17 + 10;
        const pil::Image& im = bc.C.Img;
        return Run{budget - *ctx.fitWork, inkIn(im, boxRight - 10, boxRight - 2, top + 2, top + 14).y0 >= 0,
                   inkIn(im, boxRight + 2, im.W, top + 2, top + 14).y0 >= 0};
    };
    const Run full = run(kMaxFitWork);
    const auto cost = static_cast<int64_t>(value.size()) + 1;
    EXPECT_GT(full.spent, cost) << "it shrank";
    EXPECT_EQ(full.spent % cost, 0);
    EXPECT_FALSE(full.nearSide) << "the value ends inside its box";
    EXPECT_FALSE(full.past);
    const Run spent = run(cost - 1);
    EXPECT_EQ(spent.spent, 0);
    EXPECT_TRUE(spent.past) << "unshrunk";
}

// A row of boxes narrower than a dot inside each fails before anything turns inside out.
TEST(Metric, TooManyColumnsFail) {
    struct Case {
        int mm;
        int cols;
        bool boxed;
        bool fails;
    };
    const Case cases[] = {
        {80, 12, true, false}, {80, 13, true, true},   {80, 40, false, false},
        {80, 41, false, true}, {80, 1000, false, true}, {58, 11, true, false}, {58, 12, true, true},
    };
    for (const Case& k : cases) {
        const std::string doc = metric(2, "    cols: " + std::to_string(k.cols) + "\n    boxed: " +
                                              (k.boxed ? "true" : "false") + "\n");
        const std::string f = failure(doc, paper(k.mm));
        if (!k.fails) {
            EXPECT_EQ(f, "") << k.cols;
            continue;
        }
        const int64_t inner = k.mm == 80 ? 520 : 336;
        EXPECT_EQ(f, "blocks[0]: " + std::to_string(k.cols) + " boxes side by side don't fit in " +
                         std::to_string(inner) +
                         " dots: each would hold under a dot (use fewer cols, or give the block more room) [line 3]");
    }
}

}  // namespace
}  // namespace blocks
