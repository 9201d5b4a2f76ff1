// The tracker and timeline painters at 80 and 58 mm: detail lines in each language, marks
// counted and filled, rules between rows, numbered, dotted and timed markers, rails, and the
// probe fields of every text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks/lists.h"
#include "blocks/render.h"
#include "painting.h"

namespace blocks {
namespace {

// Turns a length in dots on 80 mm paper into the one for the given width. Any width but 80 is
// scaled by 0.72 and rounded to a whole dot: 22 becomes 15.84 and then 16, and 4 becomes 2.88 and
// then 3. Each length is rounded by itself before sums are made, so scaling a finished sum can
// give another result.
double D(int64_t mm, double x) { return mm == 80 ? x : std::round(x * 0.72); }

// ---- tracker ----

TEST(TrackerDetail, BuiltFromTheRowsFields) {
    // Calls detail() on the decoded item without painting, so the strings are compared before any
    // wrapping or markup.
    struct Case {
        const char* lang;
        const char* item;
        const char* want;
    };
    // Sets count only together with reps or a time, so sets: 4 alone gives an empty line. A time
    // is multiplied by the sets when there are no reps, and becomes a part of its own when there
    // are. A weight follows an @ if something stands before it, and stands alone otherwise. Reps
    // alone take the language's plural form only when they are a usable whole number; 8-12 and the
    // twenty-digit value stay as written. A given detail replaces the whole line, with its date
    // filled in and its ** left in place.
    const Case cases[] = {
        {"en", "{text: S, sets: 3, reps: 10, weight: 60 kg, rest: 90s}", "3 × 10 @ 60 kg  ·  rest 90s"},
        {"en", "{text: S, sets: 3, time: 45s}", "3 × 45s"},
        {"en", "{text: S, sets: 3, reps: 10, time: 45s}", "3 × 10  ·  45s"},
        {"en", "{text: S, sets: 4}", ""},
        {"en", "{text: S, reps: 12}", "12 reps"},
        {"en", "{text: S, reps: 1}", "1 rep"},
        {"en", "{text: S, reps: 8-12}", "8-12"},
        {"en", "{text: S, reps: 99999999999999999999}", "99999999999999999999"},
        {"en", "{text: S, time: 45s}", "45s"},
        {"en", "{text: S, weight: 20 kg}", "20 kg"},
        {"en", "{text: S, weight: 20 kg, rest: 1m}", "20 kg  ·  rest 1m"},
        {"en", "{text: S, time: 30s, weight: 8 kg}", "30s @ 8 kg"},
        {"en", "{text: S, sets: 3, reps: 10, detail: 'Every {today:iso}'}", "Every 2025-12-16"},
        {"en", "{text: S, detail: '**as is**'}", "**as is**"},
        {"es", "{text: S, reps: 12}", "12 repeticiones"},
        {"el", "{text: S, reps: 12, rest: 1m}", "12  ·  διάλειμμα 1m"},
        {"he", "{text: S, reps: 1}", "חזרה אחת"},
        {"ar", "{text: S, reps: 2}", "تكراران"},
    };
    for (const Case& k : cases) {
        // The language is set in the document itself, and the context built from it carries the
        // words that detail() picks, such as the Arabic dual for 2.
        Document doc = Parse(std::string("version: 1\nlang: ") + k.lang + "\nblocks:\n  - {type: tracker, items: [" +
                             k.item + "]}\n");
        Ctx ctx = NewCtx(doc, paper(80));
        EXPECT_EQ(dynamic_cast<Tracker&>(doc.Blocks[0]).Items[0].detail(ctx), k.want) << k.lang << " " << k.item;
    }
}

// The marks of the painted tracker's first row: how many, and how many filled.
struct Marks {
    // Both are counted from the printed pixels, not read from the decoded block. Each pair in cols
    // holds the left and right edge of one mark, from left to right.
    size_t n = 0, filled = 0;
    std::vector<std::pair<int64_t, int64_t>> cols;
    std::vector<std::string> warned;
};

// Paints one tracker and finds its marks by looking for separate groups of inked columns beside
// the first name. This works for names on one line, as the marks then sit at the top of the row.
Marks marksOf(const std::string& fields, int64_t mm = 80) {
    const Painted p = paint("blocks:\n  - {type: tracker, " + fields + "}\n", paper(mm));
    const Drawn name = p.of("items[0].text").at(0);
    Marks m;
    // The side of a mark, 22 dots on 80 mm paper and 16 on 58 mm.
    const int64_t s = static_cast<int64_t>(D(mm, 22));
    const int64_t top = kPen + static_cast<int64_t>(D(mm, 4));
    // The search starts two dots right of the name's ink, so that no letter is taken for a mark.
    // The band is one mark high, which keeps the rows of later items out of the count.
    m.cols = columnGroups(p.img, name.x1 + 2, p.right, top, top + s);
    m.n = m.cols.size();
    // The middle pixel tells the two states apart: an open mark is white there and only its
    // outline is dark.
    for (const auto& [a, b] : m.cols) m.filled += isDark(p.img, (a + b) / 2, top + s / 2) ? 1 : 0;
    m.warned = p.warned();
    return m;
}

TEST(TrackerMarks, CountedFromCountSetsOrTheBlock) {
    // A null warning means that the case must print without any warning at all.
    struct Case {
        const char* fields;
        size_t marks;
        const char* warning;
    };
    // The number comes from the item's count, then its sets, then the block's count, and is 1 if
    // none is given. Sets that can't be read as a number, like x or the twenty-digit value, are
    // passed over, so the block's 2 applies. A negative number does count as given and is raised
    // to 1, which is why sets: -3 gives 1 and not the block's 2. Above 8 the row is cut to 8 marks
    // with a warning that names the number asked for.
    const Case cases[] = {
        {"items: [Squats]", 1, nullptr},
        {"items: [Squats], count: 3", 3, nullptr},
        {"items: [{text: S, sets: 4}]", 4, nullptr},
        {"items: [{text: S, sets: 3, count: 5}]", 5, nullptr},
        {"items: [{text: S, sets: x}], count: 2", 2, nullptr},
        {"items: [{text: S, sets: '99999999999999999999'}], count: 2", 2, nullptr},
        {"items: [{text: S, sets: -3}], count: 2", 1, nullptr},
        {"items: [{text: S, count: -2}], count: 4", 1, nullptr},
        {"items: [S], count: -4", 1, nullptr},
        {"items: [{text: S, count: 12}]", 8, "items[0] has 12 marks; printing 8"},
        {"items: [{text: S, count: 5000}]", 8, "items[0] has 5000 marks; printing 8"},
        {"items: [S, S], count: 9", 8, "items[0] has 9 marks; printing 8"},
    };
    for (const Case& k : cases) {
        for (int64_t mm : {80, 58}) {
            const Marks m = marksOf(k.fields, mm);
            EXPECT_EQ(m.n, k.marks) << k.fields << " " << mm;
            if (k.warning == nullptr) {
                EXPECT_TRUE(m.warned.empty()) << k.fields;
            } else {
                // Only the first warning is compared. In the case with two items over the limit it
                // must be the one for items[0].
                EXPECT_EQ(m.warned.at(0), k.warning) << k.fields;
            }
            // The last mark ends at the margin.
            EXPECT_NEAR(m.cols.back().second, 16 + (mm == 80 ? 520 : 336), 1) << k.fields;
        }
    }
}

TEST(TrackerMarks, DoneFillsFromTheLeft) {
    struct Case {
        const char* fields;
        size_t filled;
    };
    // Done is held between 0 and the number of marks: 9 of 3 fills three, and -1 fills none. The
    // second case leaves marks out, so filling is checked for the default shape as well as for
    // boxes.
    const Case cases[] = {
        {"items: [{text: S, count: 3, done: 2}], marks: box", 2},
        {"items: [{text: S, count: 3, done: 2}]", 2},
        {"items: [{text: S, count: 3, done: 9}]", 3},
        {"items: [{text: S, count: 3, done: -1}]", 0},
    };
    for (const Case& k : cases) {
        const Marks m = marksOf(k.fields);
        // Leaves the test on a wrong count, since a number of filled marks means little if the
        // marks themselves weren't found.
        ASSERT_EQ(m.n, 3u);
        EXPECT_EQ(m.filled, k.filled) << k.fields;
    }
    // Filled first: the left two of three.
    const Painted p = paint("blocks:\n  - {type: tracker, marks: box, items: [{text: S, count: 3, done: 2}]}\n");
    // The same tracker as in p with its fields in another order. Its columns therefore fit p's
    // image, which marksOf doesn't hand back.
    const Marks m = marksOf("items: [{text: S, count: 3, done: 2}], marks: box");
    // The middle row of the first marks: 4 dots of space above, then half of the 22 dot side.
    const int64_t mid = kPen + 4 + 11;
    EXPECT_TRUE(isDark(p.img, (m.cols[0].first + m.cols[0].second) / 2, mid));
    EXPECT_TRUE(isDark(p.img, (m.cols[1].first + m.cols[1].second) / 2, mid));
    EXPECT_FALSE(isDark(p.img, (m.cols[2].first + m.cols[2].second) / 2, mid));
    // A box's corner is rounded, a circle's more so: the box has ink nearer its corner.
    EXPECT_TRUE(isDark(p.img, m.cols[0].first + 3, kPen + 4 + 3));
}

// Rules are found in the pixels by their pattern. Three items give two rules, one item gives none,
// and rules: false removes them.
TEST(TrackerRows, RulesBetweenRowsOnly) {
    // Rows holding a dotted rule: many short runs across the paper.
    auto ruleRows = [](const Painted& p) {
        int64_t rows = 0;
        bool in = false;
        for (int64_t y = 0; y < p.img.H; y++) {
            int64_t runs = 0;
            // Counts the places where a dark pixel follows a light one, which is the number of
            // separate runs in this row. It starts at 1 because each step looks at the pixel to
            // its left.
            for (int64_t x = 1; x < p.img.W; x++) runs += isDark(p.img, x, y) && !isDark(p.img, x - 1, y) ? 1 : 0;
            // The names here are single letters, which make only a few runs, so more than 30 can
            // only come from a dotted line.
            const bool rule = runs > 30;
            // A rule may be several pixel rows high. Counting only the step from no rule to rule
            // makes it one.
            rows += rule && !in ? 1 : 0;
            in = rule;
        }
        return rows;
    };
    EXPECT_EQ(ruleRows(paint("blocks:\n  - {type: tracker, items: [a, b, c]}\n")), 2);
    EXPECT_EQ(ruleRows(paint("blocks:\n  - {type: tracker, items: [a]}\n")), 0);
    EXPECT_EQ(ruleRows(paint("blocks:\n  - {type: tracker, items: [a, b, c], rules: false}\n")), 0);
}

TEST(TrackerRows, TextsAndTheirFields) {
    const Painted p = paint(
        "blocks:\n  - type: tracker\n    items:\n"
        "      - {text: Squats, sets: 3, reps: 10, note: slow}\n"
        "      - {text: Plank, detail: hold it, count: 2}\n");
    struct Want {
        const char* field;
        const char* text;
    };
    // The detail built from sets and reps belongs to the item as a whole, so its field is
    // items[0]. One written by the user is traced to items[1].detail.
    const Want wants[] = {{"items[0].text", "Squats"},  {"items[0]", "3×10"},  {"items[0].note", "slow"},
                          {"items[1].text", "Plank"},   {"items[1].detail", "holdit"}};
    for (const Want& w : wants) {
        const std::vector<Drawn> d = p.of(w.field);
        ASSERT_EQ(d.size(), 1u) << w.field;
        std::string t = d[0].text;
        // Spaces are dropped on both sides of the comparison, so "3 × 10" is expected as "3×10".
        // The test is about which text belongs to which field, not about spacing.
        t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
        EXPECT_EQ(t, w.text) << w.field;
    }
    // Three white rows at least between the name's ink and the detail's, and the note's.
    EXPECT_GE(p.of("items[0]")[0].y0 - p.of("items[0].text")[0].y1, 3);
    EXPECT_GE(p.of("items[0].note")[0].y0 - p.of("items[0]")[0].y1, 3);
    // The block ends on a whole dot, so what follows it doesn't start between two pixel rows.
    EXPECT_EQ(p.y, std::round(p.y));
}

// Checks that a long name wraps short of the marks, and that the marks are centred on the height
// of the wrapped lines and not on the first one.
TEST(TrackerRows, LongNamesWrapBesideTheMarksWhichSitInTheMiddle) {
    for (int64_t mm : {80, 58}) {
        const Painted p = paint(
            "blocks:\n  - {type: tracker, items: [{text: A rather long exercise name that wraps onto more lines, "
            "count: 6}]}\n",
            paper(mm));
        const std::vector<Drawn> name = p.of("items[0].text");
        ASSERT_GE(name.size(), 2u) << mm;
        const double n = 6, s = D(mm, 22), g = D(mm, 7);
        // The right limit of the name. On 80 mm paper six marks of 22 and five gaps of 7 take 167
        // dots, and 16 more keep the name away, 183 in all. On 58 mm it is 121 and 12, so 133.
        const double textRight = p.right - (n * s + (n - 1) * g) - D(mm, 16);
        // One dot is allowed over the limit for the rounding of the glyphs' edges.
        for (const Drawn& d : name) EXPECT_LE(d.x1, textRight + 1) << mm;
        // The marks' middle is the row's middle.
        const auto cols = columnGroups(p.img, static_cast<int64_t>(textRight) + 2, p.right, kPen, p.img.H - 1);
        ASSERT_EQ(cols.size(), 6u);
        const auto [top, bottom] = inkRows(p.img, kPen, p.img.H);
        // Walks down the middle column of the first mark until it meets the outline, which gives
        // the mark's top edge. The loop ends because the ASSERT above has made sure that there is
        // ink in these columns.
        int64_t markTop = kPen;
        while (!isDark(p.img, (cols[0].first + cols[0].second) / 2, markTop)) markTop++;
        // The middle of the mark is compared with the middle between the first ink and the end of
        // the last name line. Ink seldom fills its line evenly, hence the four dots of room.
        EXPECT_NEAR(markTop + s / 2, (top + name.back().y1) / 2.0, 4) << mm;
        (void)bottom;
    }
}

TEST(TrackerRows, MarksStandLeftInRightToLeftAndWobbleInTheHand) {
    const std::string doc = "blocks:\n  - {type: tracker, items: [{text: a, count: 3}]}\n";
    for (const char* dir : {"ltr", "rtl"}) {
        Options o = paper(80);
        o.Dir = dir;
        // Renders the whole page instead of the block alone, so the columns count from the paper's
        // edge. The margins are then at 28 and 548, which are 520 dots apart like 16 and 536 in
        // the painted block.
        const pil::Image page = Render(Parse("version: 1\n" + doc), o).Page;
        const auto [x0, x1] = inkCols(page);
        // The marks reach the margin on their side; the one letter sits at the other.
        if (std::string(dir) == "rtl") {
            EXPECT_NEAR(x0, 28, 1);
            EXPECT_GT(x1, 500) << "the name";
        } else {
            EXPECT_NEAR(x1, 548, 1);
            EXPECT_GT(x0, 28 - 2);
        }
    }
    const Painted modern = paint(doc, paper(80));
    const Painted hand = paint(doc, paper(80, "handwritten"));
    const int64_t from = 300;  // right of the name, in the marks' place
    // Four dots past the margin are included so that a hand-drawn stroke running slightly over it
    // is still seen.
    const auto modernMarks = columnGroups(modern.img, from, modern.right + 4, kPen, kPen + 40);
    const auto handMarks = columnGroups(hand.img, from, hand.right + 4, kPen, kPen + 40);
    EXPECT_EQ(modernMarks.size(), 3u);
    EXPECT_EQ(handMarks.size(), 3u);
    bool same = true;
    // Both styles must give three marks, and at least one pixel between them must differ. One
    // difference anywhere in the window is enough to make same false.
    for (int64_t y = kPen; y < kPen + 40; y++)
        for (int64_t x = from; x < modern.right + 4; x++) same = same && isDark(modern.img, x, y) == isDark(hand.img, x, y);
    EXPECT_FALSE(same) << "the pen draws the marks by hand";
}

// ---- timeline ----

std::string timeline(const std::string& fields) { return "blocks:\n  - {type: timeline, " + fields + "}\n"; }

// The numbers are traced to the field start, even where the document doesn't set it, so
// p.of("start") returns them all in drawing order.
TEST(TimelineNumbers, StartAndTheirField) {
    struct Case {
        const char* fields;
        std::vector<std::string> want;
    };
    // A start of 0 reads as left out, and numbering begins at 1. A negative start is taken as
    // given and counts up through zero, so -1 is followed by 0.
    const Case cases[] = {
        {"items: [a, b, c]", {"1", "2", "3"}},
        {"items: [a, b, c], start: 5", {"5", "6", "7"}},
        {"items: [a, b], start: 0", {"1", "2"}},
        {"items: [a, b], start: -1", {"-1", "0"}},
        {"items: [a], start: 100", {"100"}},
    };
    for (const Case& k : cases) {
        const Painted p = paint(timeline(k.fields));
        std::vector<std::string> got;
        for (const Drawn& d : p.of("start")) got.push_back(d.text);
        EXPECT_EQ(got, k.want) << k.fields;
    }
}

TEST(TimelineNumbers, RingOrDiscByTheKnockoutFloor) {
    // A null knockout leaves the setting alone, so the first two rows check the default on both
    // widths.
    struct Case {
        int64_t mm;
        const char* knockout;
        bool ring;
    };
    // The setting acts as a floor for white digits on black. At 0 or 10 the digits pass and the
    // marker is a black disc; at 40 they don't, and it becomes a ring with dark digits. The
    // default gives rings on both widths.
    const Case cases[] = {{80, nullptr, true}, {58, nullptr, true}, {80, "0", false},
                          {58, "0", false},    {80, "10", false},   {80, "40", true}};
    for (const Case& k : cases) {
        Options o = paper(k.mm);
        if (k.knockout != nullptr) o.Tune["knockout"] = k.knockout;
        // One digit and three digits are both tried: the choice of marker must not depend on the
        // length of the number, and the longer one must still fit.
        for (const char* start : {"1", "100"}) {
            const Painted p = paint(timeline(std::string("items: [a], start: ") + start), o);
            // The marker's radius is 22 dots, or 16 on the narrow paper, which puts its centre at
            // column 38 or 32.
            const double R = D(k.mm, 22);
            const int64_t cx = static_cast<int64_t>(16 + R);
            const int64_t top = kPen + static_cast<int64_t>(D(k.mm, 4));
            // Inside the ring's line, above the digits: white in a ring, black on a disc.
            EXPECT_EQ(isDark(p.img, cx, top + 5), !k.ring) << k.mm << " " << (k.knockout ? k.knockout : "-");
            EXPECT_TRUE(isDark(p.img, cx, top)) << "the ring's or disc's top";
            // The digits stay on the disc, inside the ring's line.
            const Drawn n = p.of("start").at(0);
            // Three dots are kept free on each side, so the digits neither touch the ring's line
            // nor run off the disc.
            EXPECT_GE(n.x0, cx - R + 3) << start << " " << k.mm;
            EXPECT_LE(n.x1, cx + R - 3) << start << " " << k.mm;
            // No white-on-black warning: the choice keeps digits legible.
            EXPECT_TRUE(p.warned().empty()) << k.mm;
        }
    }
}

TEST(TimelineRows, RailsAndRowHeights) {
    for (int64_t mm : {80, 58}) {
        const double R = D(mm, 22);
        const int64_t cx = static_cast<int64_t>(16 + R);
        const int64_t top = kPen + static_cast<int64_t>(D(mm, 4));
        // A row without text is the marker's height; the block ends D(20) - D(8) below the last row.
        const Painted one = paint(timeline("items: [{}]"), paper(mm));
        EXPECT_EQ(one.y, top + 2 * R + D(mm, 20) - D(mm, 8)) << mm;
        EXPECT_EQ(inkRows(one.img, kPen, one.img.H).second, top + 2 * R) << "no rail after the last row";

        const Painted two = paint(timeline("items: [{}, {}]"), paper(mm));
        // On 80 mm paper the rail runs from 50 to 58 below the first marker's top, and the next
        // marker starts at 64. That leaves 6 dots free at both ends. On 58 mm the three values are
        // 36, 42 and 46.
        const int64_t railTop = top + static_cast<int64_t>(2 * R + D(mm, 6));
        const int64_t railBottom = top + static_cast<int64_t>(2 * R + D(mm, 14));
        // Three dots wide, centred on the markers, from D(6) under one to D(6) above the next.
        for (int64_t y : {railTop, railBottom}) {
            EXPECT_FALSE(isDark(two.img, cx - 2, y));
            EXPECT_TRUE(isDark(two.img, cx - 1, y));
            EXPECT_TRUE(isDark(two.img, cx + 1, y));
            EXPECT_FALSE(isDark(two.img, cx + 2, y));
        }
        // The rows just outside the rail must be white. Together with the dark pixels at railTop
        // and railBottom this fixes its length exactly.
        EXPECT_FALSE(isDark(two.img, cx, railTop - 1));
        EXPECT_FALSE(isDark(two.img, cx + 1, railBottom + 1));
        EXPECT_TRUE(isDark(two.img, cx, railBottom + static_cast<int64_t>(D(mm, 6)))) << "the next marker";

        const Painted none = paint(timeline("items: [{}, {}], line: false"), paper(mm));
        EXPECT_FALSE(isDark(none.img, cx, (railTop + railBottom) / 2));
    }
    // A long text pushes the row down and the rail grows with it.
    const Painted tall = paint(timeline("items: [{title: T, text: " + std::string(300, 'x') + " y z}, {}]"));
    const int64_t cx = 16 + 22;
    int64_t rail = 0;
    // Counts downwards from the row where the rail begins, 54 dots below kPen, to the first white
    // pixel. Between two empty rows the count would be 9.
    for (int64_t y = kPen + 4 + 44 + 6; isDark(tall.img, cx, y); y++) rail++;
    EXPECT_GT(rail, 60);
}

// With upper: true the capitals apply to title, text and note alike. An item written as a plain
// string is a text without a title.
TEST(TimelineRows, TextsTheirFieldsAndCapitals) {
    const Painted p = paint(timeline("upper: true, items: [{title: Preheat, text: Oven hot, note: careful}, plain]"));
    struct Want {
        const char* field;
        const char* text;
    };
    for (const Want& w : {Want{"items[0].title", "PREHEAT"}, Want{"items[0].text", "OVENHOT"},
                          Want{"items[0].note", "CAREFUL"}, Want{"items[1].text", "PLAIN"}}) {
        const std::vector<Drawn> d = p.of(w.field);
        ASSERT_EQ(d.size(), 1u) << w.field;
        std::string t = d[0].text;
        t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
        EXPECT_EQ(t, w.text);
        // The text column starts after the margin of 16, the marker's 44 and a gap of 18, so at
        // 78.
        EXPECT_NEAR(d[0].x0, 16 + 44 + 18, 2) << w.field << " starts in the text column";
    }
    EXPECT_TRUE(p.of("items[1].title").empty());
    // A title only: the title's D(2) after it.
    const Painted t = paint(timeline("items: [{title: HIH}]"));
    // The same end as for an empty row: a single title line is lower than the 44 dot marker, so
    // the marker sets the row's height.
    EXPECT_EQ(t.y, kPen + 4 + 44 + 12);
}

// The time column is as wide as the widest time, and shorter ones are moved to its right edge. So
// 9:00 ends where 10:30 does, and every title starts after it. An item without a time gets no text
// in that column.
TEST(TimelineMarkers, TimesRightAlignedToTheWidest) {
    const Painted p = paint(timeline("marker: time, items: [{time: '9:00', title: A}, {time: '10:30', title: B}, "
                                     "{title: C}]"));
    const std::vector<Drawn> a = p.of("items[0].time"), b = p.of("items[1].time");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].text, "9:00");
    EXPECT_NEAR(a[0].x1, b[0].x1, 1);
    EXPECT_TRUE(p.of("items[2].time").empty());
    EXPECT_GT(p.of("items[0].title")[0].x0, b[0].x1 + 18);
    // Without times the small rings sit at M + D(18); dots at M + D(9).
    for (const auto& [fields, centre] : {std::pair{"marker: time, items: [{title: A}]", 16 + 18},
                                         std::pair{"marker: dot, items: [{title: A}]", 16 + 9}}) {
        const Painted q = paint(timeline(fields));
        const auto cols = columnGroups(q.img, 0, 60, kPen, kPen + 40);
        // The first group of ink from the left is the marker, as the title stands right of it. The
        // check comes first because cols[0] needs at least one group.
        ASSERT_FALSE(cols.empty()) << fields;
        EXPECT_NEAR((cols[0].first + cols[0].second) / 2.0, centre, 1) << fields;
    }
}

// Times given with another marker are not drawn, and that is said; with marker: time, or with
// no times, nothing is.
TEST(TimelineMarkers, TimesThatDontPrintAreSaid) {
    struct Case {
        std::string fields;
        std::vector<std::string> warned;
    };
    // The warning names the first item with a time and counts the rest. With times on items 1, 2
    // and 3 it says items[1].time and 2 more. An empty time doesn't count, so it brings no
    // warning.
    const Case cases[] = {
        {"items: [{time: '9:00', title: A}, {title: B}]",
         {"items[0].time doesn't print: times print only with marker: time"}},
        {"marker: dot, items: [{title: A}, {time: '9:00', title: B}, {time: '10:00'}, {time: '11:00'}]",
         {"items[1].time and 2 more don't print: times print only with marker: time"}},
        {"marker: time, items: [{time: '9:00', title: A}]", {}},
        {"marker: number, items: [{title: A}, B]", {}},
        {"marker: dot, items: [{time: '', title: A}]", {}},
    };
    for (const Case& k : cases) {
        const Painted p = paint(timeline(k.fields));
        // The whole list is compared, so a block gives one warning however many times it holds,
        // and none where the list is empty.
        EXPECT_EQ(p.warned(), k.warned) << k.fields;
        // Nothing of a time is drawn unless it is the marker.
        if (!k.warned.empty()) {
            for (const Drawn& d : p.texts) EXPECT_FALSE(d.field.ends_with(".time")) << k.fields;
        }
    }
}

TEST(TimelineRows, EmptyListDrawsNothing) {
    const Painted p = paint(timeline("items: []"));
    // inkRows gives -1 as the first row of an image without ink.
    EXPECT_EQ(inkRows(p.img, 0, p.img.H).first, -1);
    // Only the 4 dots above the first row are used. The 12 that follow a last row are not added,
    // as there is none.
    EXPECT_EQ(p.y, kPen + 4);
}

TEST(TimelineRows, TheHandDrawsRingsAndRails) {
    const std::string doc = timeline("items: [{}, {}]");
    const Painted modern = paint(doc, paper(80));
    const Painted hand = paint(doc, paper(80, "handwritten"));
    // No text: the marker column alone, the same size in both styles, drawn by the pen in one.
    EXPECT_NEAR(inkRows(modern.img, kPen, modern.img.H).first, inkRows(hand.img, kPen, hand.img.H).first, 3);
    EXPECT_NE(modern.img.Bytes(), hand.img.Bytes());
}

TEST(TimelineRows, MarkersRightInRightToLeft) {
    for (const char* dir : {"ltr", "rtl"}) {
        Options o = paper(80);
        o.Dir = dir;
        // Rendered as a page again, with the margins at 28 and 548. The titles are single letters,
        // so in right-to-left all the ink stays in the right part of the paper, beyond column 400.
        const pil::Image page = Render(Parse("version: 1\n" + timeline("items: [{title: a}, {title: b}]")), o).Page;
        const auto [x0, x1] = inkCols(page);
        if (std::string(dir) == "rtl") {
            EXPECT_NEAR(x1, 548, 1) << "the marker at the right margin";
            EXPECT_GT(x0, 400);
        } else {
            EXPECT_NEAR(x0, 28, 1);
        }
    }
}

}  // namespace
}  // namespace blocks
