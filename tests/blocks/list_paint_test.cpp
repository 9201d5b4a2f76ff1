// The list painter: every marker where its lengths put it at 80 and 58 mm, the text edges,
// numbering, the trailing box, long numbers kept clear of the texts, and right to left.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/lists.h"
#include "painting.h"
#include "style/style.h"
#include "text/format.h"

namespace blocks {
namespace {

std::string list(const std::string& keys, const std::string& items = "[Hello]") {
    return "blocks:\n  - {type: list, items: " + items + (keys.empty() ? "" : ", " + keys) + "}\n";
}

TEST(ListPaint, MarkersAndTextEdges) {
    struct Case {
        const char* marker;
        double textX;               // from L at 80 mm
        double mx0, mx1, my0, my1;  // the marker's ink box from (L, top) at 80 mm, ends included; mx1 < 0: none
    };
    // Ring: the box from L + 4 to L + 18 and 16.5 +- 7 down, drawn 2 wide; icon: D(24) at (L, top + 3);
    // check: D(22) at (L + 2, top + 5).
    const Case cases[] = {
        {"bullet", 36, 6, 15, 12, 21},
        {"ring", 36, 4, 18, 9.5, 23.5},
        {"check", 36, 2, 24, 5, 27},
        {"none", 0, 0, -1, 0, 0},
    };
    for (const char* style : {"modern", "handwritten"}) {
        for (int64_t mm : {80, 58}) {
            const Options o = paper(mm, style);
            const double wob = std::string(style) == "modern" ? 0 : 2;
            const Painted none = paint(list("marker: none"), o);
            const Drawn plain = none.of("items[0].text").at(0);
            for (const Case& k : cases) {
                const Painted p = paint(list(std::string("marker: ") + k.marker), o);
                const Drawn t = p.of("items[0].text").at(0);
                EXPECT_EQ(t.x0 - plain.x0, D(k.textX, mm)) << k.marker << style << mm;
                EXPECT_EQ(t.y0, plain.y0);
                const InkBox m = inkIn(p.img, 0, t.x0 - 2, 0, p.img.H);
                if (k.mx1 < 0) {
                    EXPECT_EQ(m.x0, -1) << k.marker;
                    continue;
                }
                const double tol = wob + (k.my0 != std::floor(k.my0) ? 1 : 0);
                EXPECT_NEAR(m.x0, p.left + D(k.mx0, mm), wob) << k.marker << style << mm;
                EXPECT_NEAR(m.x1, p.left + D(k.mx1, mm), wob + 1) << k.marker << style << mm;
                EXPECT_NEAR(m.y0, kPen + D(k.my0, mm), tol + 1) << k.marker << style << mm;
                EXPECT_NEAR(m.y1, kPen + D(k.my1, mm), tol + 1) << k.marker << style << mm;
                // The pen: the paragraph, then D(5); the marker's height never moves it.
                EXPECT_EQ(p.y, none.y) << k.marker << style << mm;
            }
            // The step m; the hand face is drawn at 20 dots at least.
            const double size = mm == 80 ? 23 : std::string(style) == "modern" ? 17 : 20;
            EXPECT_EQ(none.y, kPen + std::round(1.33 * size) + D(5, mm)) << style << mm;
        }
    }
}

TEST(ListPaint, NumbersAndQuestionNumbers) {
    struct Case {
        const char* keys;
        std::vector<std::string> marks;
        double textX;  // from L at 80 mm
        double base;   // baseline of the number below the item's top
    };
    const Case cases[] = {
        {"marker: number", {"1.", "2.", "3."}, 36, 25},
        {"marker: number, start: 0", {"1.", "2.", "3."}, 36, 25},
        {"marker: number, start: -2", {"-2.", "-1.", "0."}, 36, 25},
        {"marker: q, start: -2", {"Q-2", "Q-1", "Q0"}, 48, 26},
        {"marker: q", {"Q1", "Q2", "Q3"}, 48, 26},
    };
    for (int64_t mm : {80, 58}) {
        const Painted none = paint(list("marker: none", "[A, B, C]"), paper(mm));
        for (const Case& k : cases) {
            const Painted p = paint(list(k.keys, "[A, B, C]"), paper(mm));
            const std::vector<Drawn> marks = p.of("marker");
            ASSERT_EQ(marks.size(), 3u) << k.keys;
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(marks[i].text, k.marks[i]) << k.keys;
                const Drawn t = p.of(text::Format("items[%d].text", i)).at(0);
                const Drawn plain = none.of(text::Format("items[%d].text", i)).at(0);
                EXPECT_EQ(t.x0 - plain.x0, D(k.textX, mm)) << k.keys << mm;
                // Figures sit on the baseline: the ink ends on the row above it.
                const double top = plain.y0 - (none.of("items[0].text")[0].y0 - kPen);
                EXPECT_NEAR(marks[i].y1, top + D(k.base, mm), 1) << k.keys << mm;
                EXPECT_NEAR(marks[i].x0, p.left, 2) << k.keys;
                // Heavy figures of D(22), whatever the list's size.
                EXPECT_NEAR(marks[i].h(), drawnCap("sans-black", D(22, mm), paper(mm)), 1) << k.keys;
            }
        }
    }
}

TEST(ListPaint, LongNumbersStayClearOfTheTexts) {
    struct Case {
        const char* keys;
        int count;
        bool moved;  // the texts start after the widest marker + D(3)
    };
    const Case cases[] = {
        {"marker: number", 9, false},
        {"marker: number", 120, true},
        {"marker: number, start: 995", 10, true},
        {"marker: q", 9, false},
        {"marker: q", 99, true},  // "Q99" is wider than D(48) - D(3)
        {"marker: q", 120, true},
        {"marker: number, start: -120", 3, true},
    };
    for (int64_t mm : {80, 58}) {
        for (const Case& k : cases) {
            std::string items = "[";
            for (int i = 0; i < k.count; ++i) items += (i ? ", " : "") + std::string("Item");
            items += "]";
            const Painted p = paint(list(k.keys, items), paper(mm));
            const std::vector<Drawn> marks = p.of("marker");
            ASSERT_EQ(marks.size(), static_cast<size_t>(k.count));
            int64_t textX = -1;
            int64_t widest = 0;
            for (int i = 0; i < k.count; ++i) {
                const Drawn t = p.of(text::Format("items[%d].text", i)).at(0);
                // No marker ink on text ink, and every text at one edge.
                EXPECT_LT(marks[i].x1, t.x0) << k.keys << " " << marks[i].text;
                if (textX < 0) textX = t.x0;
                EXPECT_EQ(t.x0, textX) << k.keys << " " << i;
                widest = std::max(widest, marks[i].x1);
            }
            const Painted plain = paint(list(std::string(k.keys).find("q") != std::string::npos ? "marker: q" : "marker: number",
                                             "[Item]"),
                                        paper(mm));
            const int64_t partX = plain.of("items[0].text").at(0).x0;
            if (k.moved) {
                EXPECT_GT(textX, partX) << k.keys << mm;
                EXPECT_GE(textX - widest, D(3, mm)) << k.keys << mm;
            } else {
                EXPECT_EQ(textX, partX) << k.keys << mm;
            }
        }
    }
}

TEST(ListPaint, TrailingBox) {
    const std::string long_ = "[Short, 'one two three four five six seven eight nine ten eleven twelve thirteen']";
    for (int64_t mm : {80, 58}) {
        const Painted p = paint(list("trailing: box", long_), paper(mm));
        const Painted q = paint(list("", long_), paper(mm));
        // One box at the top right of every item, also the wrapped one.
        const InkBox first = inkIn(p.img, p.right - D(30, mm), p.img.W, kPen, kPen + D(30, mm));
        EXPECT_EQ(first.x0, p.right - D(24, mm));
        EXPECT_EQ(first.x1, p.right - D(24, mm) + D(22, mm));
        EXPECT_EQ(first.y0, kPen + D(5, mm));
        EXPECT_EQ(first.y1, kPen + D(5, mm) + D(22, mm));
        const std::vector<Drawn> lines = p.of("items[1].text");
        ASSERT_GE(lines.size(), 2u);
        const InkBox boxes = inkIn(p.img, p.right - D(30, mm), p.img.W, first.y1 + 2, p.img.H);
        EXPECT_EQ(boxes.y1 - boxes.y0, first.y1 - first.y0) << "one box for the wrapped item";
        EXPECT_LT(boxes.y0, lines[0].y1);
        // The text wraps D(36) earlier.
        for (const Drawn& d : lines) EXPECT_LE(d.x1, p.right - D(36, mm));
        EXPECT_GE(lines.size(), q.of("items[1].text").size());
    }
    // Other words add nothing.
    EXPECT_EQ(paint(list("trailing: none")).img.Bytes(), paint(list("")).img.Bytes());
}

TEST(ListPaint, ItemsAndFields) {
    // A bare string is an item with only its text.
    EXPECT_EQ(paint(list("", "[Hello]")).img.Bytes(), paint(list("", "[{text: Hello}]")).img.Bytes());
    // A done item under the check marker is ticked, its text drawn as usual.
    const Painted done = paint(list("marker: check", "[{text: Hello, done: true}]"));
    const Painted open = paint(list("marker: check", "[Hello]"));
    EXPECT_NE(done.img.Bytes(), open.img.Bytes());
    const Drawn dt = done.of("items[0].text").at(0);
    const Drawn ot = open.of("items[0].text").at(0);
    EXPECT_EQ(std::make_pair(dt.x0, dt.x1), std::make_pair(ot.x0, ot.x1));
    EXPECT_EQ(inkIn(done.img, dt.x0, dt.x1, dt.y0, dt.y1).x0, inkIn(open.img, ot.x0, ot.x1, ot.y0, ot.y1).x0);
    // Upper: capitals, through the item's field.
    const Painted up = paint(list("upper: true", "[Hello, '@@at']"));
    EXPECT_EQ(up.of("items[0].text").at(0).text, "HELLO");
    EXPECT_EQ(up.of("items[1].text").at(0).text, "@AT");
    // A large size enlarges the texts only.
    const Painted big = paint(list("size: xl, marker: number", "[HHH]"));
    const Painted small = paint(list("marker: number", "[HHH]"));
    EXPECT_EQ(big.of("marker").at(0).h(), small.of("marker").at(0).h());
    EXPECT_GT(big.of("items[0].text").at(0).h(), small.of("items[0].text").at(0).h());
    // Empty: nothing drawn, the pen where it was.
    Document doc = Parse("version: 1\n" + list("", "[A]"));
    dynamic_cast<List&>(doc.Blocks[0]).Items.clear();
    EXPECT_EQ(Render(doc, {}).Page.H, Render(Parse("version: 1\nblocks: []\n"), {}).Page.H);
}

TEST(ListPaint, IconsAndSizes) {
    const Painted p = paint(list("marker: icon", "[{text: A, icon: heart}, {text: B, icon: nope}, C]"));
    EXPECT_EQ(p.warned(), std::vector<std::string>{"no icon \"nope\"; leaving it out (run `scrivlet icons` for the list)"});
    // The first item has its icon at (L, top + 3), D(24) wide at most; the others none.
    const Drawn a = p.of("items[0].text").at(0);
    const Drawn b = p.of("items[1].text").at(0);
    const InkBox ia = inkIn(p.img, 0, a.x0 - 2, a.y0 - 8, b.y0 - 4);
    EXPECT_GE(ia.x0, p.left);
    EXPECT_LE(ia.x1, p.left + 24);
    EXPECT_GE(ia.y0, kPen + 3);
    EXPECT_EQ(inkIn(p.img, 0, b.x0 - 2, b.y0 - 8, p.img.H).x0, -1);

    // A size no decoder lets through fails the render.
    Document doc = Parse("version: 1\n" + list(""));
    dynamic_cast<List&>(doc.Blocks[0]).Size = "huge";
    try {
        Render(doc, {});
        ADD_FAILURE() << "rendered";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(),
                  "blocks[0]: size \"huge\" is not a step (xs, s, m, lead, l, xl, xxl) or a number of dots [line 3]");
    }
}

TEST(ListPaint, RightToLeft) {
    for (int64_t mm : {80, 58}) {
        const style::Style st = style::Get("modern", mm);
        const Rendered r = Render(Parse("version: 1\ndir: rtl\n" + list("marker: number", "[Hello]")), paper(mm));
        // The marker stands at the right edge, the text just left of it.
        const auto [x0, x1] = inkCols(r.Page);
        EXPECT_NEAR(x1, st.Paper - st.Margin - 1, 3);
        EXPECT_GT(x0 - st.Margin, 200);
    }
}

}  // namespace
}  // namespace blocks
