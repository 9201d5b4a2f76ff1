// The checklist painter: the box, text, quantity and note where the lengths put them at 80 and
// 58 mm, the strike bars on their own step, priorities, sections and their counts, the fields
// named for the probe, a quantity too wide to stand beside its text, and right to left.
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

std::string checklist(const std::string& keys) { return "blocks:\n  - type: checklist\n" + keys; }

// Runs of rows with ink in column x: (first row, rows).
std::vector<std::pair<int64_t, int64_t>> runsIn(const pil::Image& im, int64_t x, int64_t from = 0) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int64_t y = from; y < im.H; ++y) {
        if (im.row(y)[x] >= 128) continue;
        if (!out.empty() && out.back().first + out.back().second == y) {
            out.back().second++;
        } else {
            out.push_back({y, 1});
        }
    }
    return out;
}

TEST(ChecklistPaint, LengthsAtBothWidths) {
    struct Case {
        int64_t mm;
        const char* style;
        double pitch;  // one line of item text: the size x 1.25 (the hand face drawn at 20 at least)
    };
    const Case cases[] = {{80, "modern", 34}, {58, "modern", 24}, {80, "handwritten", 34}, {58, "handwritten", 25}};
    for (const Case& k : cases) {
        const Options o = paper(k.mm, k.style);
        auto d = [&](double n) { return D(n, k.mm); };
        const Painted p = paint(checklist("    items: [{text: Milk, qty: '12'}, Eggs]\n"), o);
        const bool exact = k.style[0] == 'm';
        // D(4), the paragraph, D(4); the dotted rule D(6) + D(2) + D(6); the next item; D(6).
        const double item = d(4) + k.pitch + d(4);
        EXPECT_EQ(p.y, kPen + item + d(6) + d(2) + d(6) + item + d(6)) << k.style << k.mm;
        // Text at L + D(48) (L + 35 at 58 mm), box of the checkbox token at L + D(4) (L + 3).
        const Drawn milk = p.of("items[0].text").at(0);
        EXPECT_NEAR(milk.x0, p.left + (k.mm == 80 ? 48 : 35), 3) << k.style << k.mm;
        const InkBox box = inkIn(p.img, 0, milk.x0 - 4, kPen, kPen + static_cast<int64_t>(item));
        const double side = k.mm == 80 ? 28 : 20;
        const double step = std::round(1.25 * (k.mm == 80 ? 27 : 19));
        const double top = std::floor(kPen + d(4) + step / 2 - side / 2);
        EXPECT_NEAR(box.x0, p.left + (k.mm == 80 ? 4 : 3), exact ? 0 : 3) << k.style << k.mm;
        EXPECT_NEAR(box.x1, p.left + d(4) + side, exact ? 0 : 3) << k.style << k.mm;
        EXPECT_NEAR(box.y0, top, exact ? 0 : 3) << k.style << k.mm;
        EXPECT_NEAR(box.y1, top + side, exact ? 0 : 3) << k.style << k.mm;
        // The quantity: D(22) mono bold (16 at 58 mm), its right end at R, its baseline D(8) below
        // the box's middle.
        const Drawn qty = p.of("items[0].qty").at(0);
        EXPECT_EQ(qty.text, "12");
        EXPECT_NEAR(qty.x1, p.right, 2) << k.style << k.mm;
        EXPECT_NEAR(qty.h(), drawnCap("mono-bold", d(22), o), 1) << k.style << k.mm;
        EXPECT_NEAR(qty.y1, kPen + d(4) + step / 2 + d(8), 1) << k.style << k.mm;
        // The dotted rule starts at L + D(48).
        const int64_t ruleY = static_cast<int64_t>(kPen + item + d(6));
        const InkBox rule = inkIn(p.img, 0, p.img.W, ruleY - 1, ruleY + 3);
        EXPECT_NEAR(rule.x0, p.left + d(48), exact ? 0 : 3) << k.style << k.mm;
        EXPECT_NEAR(rule.x1, p.right, exact ? 1 : 3) << k.style << k.mm;
    }
}

TEST(ChecklistPaint, QuantitiesAndNotes) {
    const std::string words = "HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH";
    for (int64_t mm : {80, 58}) {
        const Options o = paper(mm);
        const Painted p = paint(checklist("    items: [{text: " + words + ", qty: 2 kg, done: true, note: '" + words +
                                          "'}]\n"),
                                o);
        // Every item line stays the quantity's width + D(20) clear of R (14 at 58 mm) ...
        render::Canvas probe(576, 0, 16, 1);
        const double qw = probe.Measure("2 kg", "mono-bold", D(22, mm), 0);
        const std::vector<Drawn> lines = p.of("items[0].text");
        ASSERT_GT(lines.size(), 1u);
        for (const Drawn& l : lines) EXPECT_LE(l.x1, p.right - qw - (mm == 80 ? 20 : 14) + 1) << mm;
        // ... while the note, small and italic, may run beneath the quantity.
        const std::vector<Drawn> note = p.of("items[0].note");
        ASSERT_FALSE(note.empty());
        EXPECT_GT(note[0].x1, p.right - qw - 10);
        EXPECT_GT(note[0].y0, lines.back().y1);
        EXPECT_NEAR(note[0].h(), drawnCap("sans-italic", D(19, mm), o), 1);
        // A done item keeps its quantity.
        EXPECT_EQ(p.of("items[0].qty").at(0).text, "2 kg");
    }
    // upper: capitals for the item only.
    const Painted up = paint(checklist("    upper: true\n    items: [{text: Milk, qty: 2 kg, note: fresh}]\n"));
    EXPECT_EQ(up.of("items[0].text").at(0).text, "MILK");
    EXPECT_EQ(up.of("items[0].qty").at(0).text, "2 kg");
    EXPECT_EQ(up.of("items[0].note").at(0).text, "fresh");
    // An item with empty texts draws its box and no text.
    const Painted empty = paint(checklist("    items: [{text: ''}]\n"));
    EXPECT_TRUE(empty.of("items[0].text").empty());
    EXPECT_NE(inkIn(empty.img, 0, empty.img.W, 0, empty.img.H).x0, -1);
}

TEST(ChecklistPaint, StrikeBarsFollowTheItemStep) {
    // At 26 the item steps 33 (32.5 half away) while the paragraph's lines are 32 apart (half
    // to even): one bar per line, on the item's step.
    const std::string words = "HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH";
    const Painted p = paint(checklist("    size: 26\n    items: [{text: " + words + ", done: true}]\n"));
    const std::vector<Drawn> lines = p.of("items[0].text");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].y1 - lines[0].y1, 32);
    EXPECT_EQ(lines[2].y1 - lines[1].y1, 32);
    const int64_t textX = p.left + 48;
    const auto bars = runsIn(p.img, textX - 2);
    ASSERT_EQ(bars.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(bars[k].first, static_cast<int64_t>(std::floor(kPen + 4 + k * 33 + 16.5 + 1))) << k;
        EXPECT_EQ(bars[k].second, 3);
        // Each as wide as its own line, plus P(4) either side.
        const InkBox bar = inkIn(p.img, textX - 10, p.img.W, bars[k].first + 1, bars[k].first + 2);
        EXPECT_EQ(bar.x0, textX - 4);
        EXPECT_NEAR(bar.x1, lines[k].x1 + 4, 2) << k;
    }
    // In the hand style too, one bar a line.
    const Painted hand = paint(checklist("    size: 26\n    items: [{text: " + words + ", done: true}]\n"),
                               paper(80, "handwritten"));
    const size_t handLines = hand.of("items[0].text").size();
    EXPECT_GE(handLines, 2u);
    EXPECT_EQ(runsIn(hand.img, textX - 2).size(), handLines);
    // Not done: no bars.
    const Painted open = paint(checklist("    size: 26\n    items: [{text: " + words + "}]\n"));
    EXPECT_TRUE(runsIn(open.img, textX - 2).empty());
    // On a screen preview the bars are P(3) rows, P(4) out.
    Options o = paper(80);
    o.Screen = 3;
    const Painted s = paint(checklist("    items: [{text: Milk, done: true}]\n"), o);
    const auto sb = runsIn(s.img, s.left + 48 * 3 - 6);
    ASSERT_EQ(sb.size(), 1u);
    EXPECT_EQ(sb[0].second, 9);
}

TEST(ChecklistPaint, Priorities) {
    const Painted p = paint(checklist("    items: [{text: Milk, priority: true}, Milk]\n"));
    const Drawn star = p.of("items[0].text").at(0), plain = p.of("items[1].text").at(0);
    EXPECT_EQ(star.text, "Milk\u2605");
    EXPECT_GT(star.x1 - star.x0, plain.x1 - plain.x0 + 20);
    // Bold: "Milk" alone is wider in the bold face than in the medium.
    const Painted bold = paint(checklist("    items: [{text: Mmmm, priority: true}]\n"));
    const Painted medium = paint(checklist("    items: [Mmmm]\n"));
    const InkBox b = inkIn(bold.img, bold.left + 40, bold.img.W, kPen, kPen + 40);
    const InkBox m = inkIn(medium.img, medium.left + 40, medium.img.W, kPen, kPen + 40);
    EXPECT_GT(b.x1 - b.x0, m.x1 - m.x0 + 20);  // the star and the bolder letters
    // Done: the bar covers the star.
    const Painted done = paint(checklist("    items: [{text: Milk, priority: true, done: true}]\n"));
    const Drawn ds = done.of("items[0].text").at(0);
    const auto bars = runsIn(done.img, ds.x1 + 1);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].second, 3);
}

TEST(ChecklistPaint, SectionsAndCounts) {
    const Painted p = paint(checklist("    sections:\n"
                                      "      - {title: Produce, items: [Apples, {text: Pears, done: true}, Lemons]}\n"
                                      "      - {title: Empty, items: []}\n"
                                      "      - {title: '', items: [Loose]}\n"));
    // Counts of what is left, on the section's items path.
    const std::vector<Drawn> c0 = p.of("sections[0].items"), c1 = p.of("sections[1].items");
    ASSERT_EQ(c0.size(), 1u);
    EXPECT_EQ(c0[0].text, "2/3");
    ASSERT_EQ(c1.size(), 1u);
    EXPECT_EQ(c1[0].text, "0/0");
    EXPECT_TRUE(p.of("sections[2].items").empty());
    EXPECT_EQ(p.of("sections[0].title").at(0).text, "PRODUCE");
    EXPECT_EQ(p.of("sections[1].title").at(0).text, "EMPTY");
    EXPECT_TRUE(p.of("sections[2].title").empty());
    EXPECT_EQ(p.of("sections[0].items[1].text").at(0).text, "Pears");
    EXPECT_EQ(p.of("sections[2].items[0].text").at(0).text, "Loose");
    // The titles sit above their items.
    EXPECT_LT(p.of("sections[0].title")[0].y1, p.of("sections[0].items[0].text").at(0).y0);
    EXPECT_LT(p.of("sections[0].items[2].text").at(0).y1, p.of("sections[1].title")[0].y0);

    // count: false keeps the titles and drops the counts.
    const Painted nc = paint(checklist("    count: false\n    sections:\n      - {title: Produce, items: [A, B]}\n"));
    EXPECT_TRUE(nc.of("sections[0].items").empty());
    EXPECT_EQ(nc.of("sections[0].title").at(0).text, "PRODUCE");
    // Loose items: no title, paths items[j].
    const Painted loose = paint(checklist("    items: [A, B]\n"));
    EXPECT_EQ(loose.of("items[1].text").at(0).text, "B");
    for (const Drawn& d : loose.texts) EXPECT_EQ(d.field.rfind("items[", 0), 0u) << d.field;
}

TEST(ChecklistPaint, Rules) {
    auto dotted = [](const Painted& p) {
        // Bands of ink rows at L + D(48) .. L + D(48) + 2, below the first item's text.
        return runsIn(p.img, p.left + 48, kPen + 40).size();
    };
    EXPECT_EQ(dotted(paint(checklist("    items: [A, B, C]\n"))), 2u);
    EXPECT_EQ(dotted(paint(checklist("    rules: false\n    items: [A, B, C]\n"))), 0u);
    EXPECT_EQ(dotted(paint(checklist("    items: [A]\n"))), 0u);
    const Painted without = paint(checklist("    rules: false\n    items: [A, B]\n"));
    const Painted with = paint(checklist("    items: [A, B]\n"));
    EXPECT_EQ(with.y - without.y, 6 + 2 + 6);
}

// A quantity is what a shopper reads, and prints whole. Where it would leave the item's text less
// than its least width (D(60)) beside it, it goes on a line of its own under the text, at the
// right edge, wrapped there when even that line is too short, and the warning says so; the text
// then takes the whole width. The case: a 58 mm third column, Balloons and 40.
TEST(ChecklistPaint, AQuantityPrintsWhole) {
    struct Case {
        int64_t mm, column;  // column: the content width, 0 for the paper's
        std::string text, qty;
    };
    const Case cases[] = {
        {58, 100, "Balloons", "40"},
        {80, 120, "Tea", "12"},
        {80, 0, "Tea and jam", std::string(40, '8')},
        {58, 0, "Tea and jam", std::string(40, '8')},
        {58, 60, "Balloons", "2 kg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::Format("%d mm, column %d, %s", c.mm, c.column, c.qty));
        const Painted p = paint(checklist("    items: [{text: " + c.text + ", qty: '" + c.qty + "'}, Next]\n"),
                                paper(c.mm), Room{.w = c.column});
        EXPECT_EQ(p.warned(), std::vector<std::string>{"the quantity \"" + c.qty +
                                                       "\" doesn't fit beside its item's text here, so it prints whole "
                                                       "on a line of its own under the text"});
        const std::vector<Drawn> qty = p.of("items[0].qty");
        const std::vector<Drawn> lines = p.of("items[0].text");
        ASSERT_FALSE(qty.empty());
        ASSERT_FALSE(lines.empty());
        std::string whole;
        for (const Drawn& q : qty) {
            whole += q.text;
            // Under the text, between its left edge and the right edge, ending at the right edge.
            EXPECT_GT(q.y0, lines.back().y1);
            EXPECT_GE(q.x0, lines[0].x0 - 2);
            EXPECT_NEAR(q.x1, p.right, 2);
            // And above the next item.
            EXPECT_LT(q.y1, p.of("items[1].text").at(0).y0);
        }
        std::string shown = c.qty;
        std::erase(shown, ' ');
        std::erase(whole, ' ');
        EXPECT_EQ(whole, shown);
        // The text has the whole width: no word of it is broken when the line holds it.
        if (c.column == 0) {
            EXPECT_EQ(lines.size(), 1u);
        }
    }
    // A quantity that leaves the text its least width stays beside it, unsaid.
    for (const Room room : {Room{}, Room{.w = 160}}) {
        const Painted p = paint(checklist("    items: [{text: Milk, qty: '12'}]\n"), paper(80), room);
        EXPECT_TRUE(p.warnings.empty());
        const Drawn q = p.of("items[0].qty").at(0);
        EXPECT_EQ(q.text, "12");
        EXPECT_LT(q.y0, p.of("items[0].text").at(0).y1);
        EXPECT_GT(q.x0, p.of("items[0].text").at(0).x1);
    }
}

TEST(ChecklistPaint, RightToLeft) {
    for (int64_t mm : {80, 58}) {
        const style::Style st = style::Get("modern", mm);
        const Rendered r = Render(Parse("version: 1\ndir: rtl\n" + checklist("    items: [Milk]\n")), paper(mm));
        const Rendered l = Render(Parse("version: 1\n" + checklist("    items: [Milk]\n")), paper(mm));
        // The box at the right margin, the text beside it, mirrored from the left-to-right page.
        const auto [rx0, rx1] = inkCols(r.Page);
        const auto [lx0, lx1] = inkCols(l.Page);
        EXPECT_EQ(lx0, st.Margin + D(4, mm));
        EXPECT_EQ(rx1, st.Paper - 1 - lx0);
        EXPECT_NEAR(rx0, st.Paper - 1 - lx1, 2);
    }
}

}  // namespace
}  // namespace blocks
