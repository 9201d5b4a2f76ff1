// Section titles in every look at 80 and 58 mm: where the label, the line, the tab, the bar and
// the pill fall, the counts in each language, labels fitted to the paper, and the title as
// checklists paint it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks/render.h"
#include "blocks/text.h"
#include "painting.h"
#include "problems.h"

namespace blocks {
namespace {

// A length of 80 mm paper at the paper's scale.
double D(int64_t mm, double x) { return mm == 80 ? x : std::round(x * 0.72); }

// Options that differ from paper() only in the look of section titles, so two paintings made with
// them can be compared for the look alone.
Options look(int64_t mm, const std::string& name, std::string style = "modern") {
    Options o = paper(mm, std::move(style));
    o.Tune["section"] = name;
    return o;
}

// The dark rows of column x from row y0 on: first and count of the first run.
std::pair<int64_t, int64_t> runDown(const pil::Image& im, int64_t x, int64_t y0) {
    // When the column has no dark dot from y0 down, the result is {im.H, 0}: a count of 0 means
    // that nothing was found, and first is then no valid row.
    int64_t y = y0;
    while (y < im.H && !isDark(im, x, y)) y++;
    const int64_t first = y;
    while (y < im.H && isDark(im, x, y)) y++;
    return {first, y - first};
}

// The dark columns of row y from column x0 on: first and count of the first run.
std::pair<int64_t, int64_t> runRight(const pil::Image& im, int64_t x0, int64_t y) {
    // As in runDown, a row without ink gives {im.W, 0}. A start inside a dark run returns x0
    // itself with what is left of the run, so callers that want the whole run must start at or
    // before its first column.
    int64_t x = x0;
    while (x < im.W && !isDark(im, x, y)) x++;
    const int64_t first = x;
    while (x < im.W && isDark(im, x, y)) x++;
    return {first, x - first};
}

// The fields go into a flow mapping as they stand, so a comma separates fields, and a value that
// needs YAML quotes has to bring them.
std::string section(const std::string& fields) { return "blocks:\n  - {type: section, " + fields + "}\n"; }

// ---- the looks ----

TEST(SectionLook, RuleIsTheDefault) {
    const Painted byDefault = paint(section("text: Produce"), paper(80));
    const Painted rule = paint(section("text: Produce"), look(80, "rule"));
    EXPECT_EQ(byDefault.img.Bytes(), rule.img.Bytes());
}

TEST(SectionLook, RuleLineOnTheCapitalsMiddle) {
    struct Case {
        int64_t mm;
        int64_t thick;  // the line's rows
    };
    // The thicknesses are written out for each paper and not worked out with D, so a change in
    // rounding shows.
    for (const Case k : {Case{80, 3}, Case{58, 2}}) {
        const Painted p = paint(section("text: HIHI"), look(k.mm, "rule"));
        ASSERT_EQ(p.texts.size(), 1u);
        const Drawn& l = p.texts[0];
        EXPECT_EQ(l.field, "text");
        // The capitals start 12 rows down, lead 2 below the title's top.
        EXPECT_EQ(l.y0, kPen + D(k.mm, 12) + D(k.mm, 2)) << k.mm;
        EXPECT_NEAR(l.x0, p.left, 1);
        const auto [top, rows] = runDown(p.img, l.x1 + D(k.mm, 12) + 20, kPen);
        EXPECT_EQ(rows, k.thick) << k.mm;
        // Both sides are twice a centre, 2 * top + rows for the line and y0 + y1 for the capitals,
        // which avoids halves. A difference of 2 therefore means one row.
        EXPECT_LE(std::abs(2 * top + rows - (l.y0 + l.y1)), 2) << "centred on the capitals";
        const auto [x0, n] = runRight(p.img, l.x1, top);
        EXPECT_NEAR(x0, l.x1 + D(k.mm, 12), 2) << "starts 12 dots after the label";
        // The right margin is the last inked column and not one past it, hence the - 1.
        EXPECT_EQ(x0 + n - 1, p.right) << "runs to the margin";
        // The band and the closing space.
        EXPECT_EQ(p.y, kPen + D(k.mm, 12) + l.h() + D(k.mm, 14) + D(k.mm, 12));
    }
}

TEST(SectionLook, TabBarUnderTheLabelAndThinLineToTheEnd) {
    struct Case {
        int64_t mm;
        int64_t tab, thin;
    };
    for (const Case k : {Case{80, 5, 2}, Case{58, 4, 1}}) {
        const Painted p = paint(section("text: HIHI"), look(k.mm, "tab"));
        const Drawn& l = p.texts.at(0);
        // Starts at the label's baseline, because the same column higher up could meet the first
        // letter.
        const auto [tabTop, tabRows] = runDown(p.img, p.left + 1, l.y1);
        EXPECT_EQ(tabRows, k.tab) << k.mm;
        // The distance follows the paper: 6 rows at 80 mm, and round(6 * 0.72) = 4 at 58 mm.
        EXPECT_EQ(tabTop, l.y1 + D(k.mm, 6)) << "the tab sits 6 below the baseline";
        const auto [x0, n] = runRight(p.img, p.left, tabTop);
        EXPECT_EQ(x0, p.left);
        EXPECT_NEAR(x0 + n, l.x1 + D(k.mm, 6), 2) << "the tab reaches 6 past the label";
        // Near the right margin there is only the thin line, as the tab ends just past the label.
        const auto [thinTop, thinRows] = runDown(p.img, p.right - 3, l.y1);
        EXPECT_EQ(thinRows, k.thin) << k.mm;
        // The bottoms agree, not the tops: with a tab of 5 rows and a line of 2, the line starts 3
        // rows below the tab's top.
        EXPECT_EQ(thinTop + thinRows, tabTop + tabRows) << "the thin line continues the tab's bottom edge";
        EXPECT_TRUE(isDark(p.img, p.right, thinTop));
        EXPECT_FALSE(isDark(p.img, p.right + 1, thinTop));
    }
}

TEST(SectionLook, BarBeforeTheLabel) {
    struct Case {
        int64_t mm, screen;
        int64_t least;  // the bar's columns, at least
    };
    // Without a screen the bar is 8 dots at 80 mm and 6 at 58 mm, where 8 * 0.72 = 5.76 rounds up.
    // At a screen of 3 both papers only have to reach 18, six dots for each screen unit.
    for (const Case k : {Case{80, 0, 8}, Case{58, 0, 6}, Case{80, 3, 18}, Case{58, 3, 18}}) {
        Options o = look(k.mm, "bar");
        o.Screen = k.screen;
        const Painted p = paint(section("text: HIHI"), o);
        const Drawn& l = p.texts.at(0);
        const int64_t mid = (l.y0 + l.y1) / 2;
        const auto [x0, cols] = runRight(p.img, p.left, mid);
        EXPECT_EQ(x0, p.left);
        EXPECT_GE(cols, k.least) << k.mm << " screen " << k.screen;
        // The exact width is checked only for print; on a screen page the number is a lower bound.
        if (k.screen == 0) {
            EXPECT_EQ(cols, k.least);
        }
        // The bar is as high as the band: 6 white-or-black rows above and below the capitals.
        const int64_t u = std::max<int64_t>(1, k.screen);
        // The 6 rows are scaled and rounded once, with the screen unit already in them: at 58 mm
        // and a screen of 3, 6 * 0.72 * 3 = 12.96 gives 13. Rounding before multiplying would give
        // 12.
        const double d6 = k.mm == 80 ? 6.0 * u : std::round(6 * 0.72 * u);
        const auto [y0, rows] = runDown(p.img, p.left, kPen);
        EXPECT_NEAR(y0, l.y0 - d6, 1);
        EXPECT_NEAR(rows, l.h() + 2 * d6, 1);
    }
}

TEST(SectionLook, BoldStartsAtTheKnockoutFloor) {
    struct Case {
        int64_t mm;
        const char* knockout;
        double cap;
    };
    // The capitals start at 20 rows on both papers. A knockout of 28 raises that, while 0 and 10
    // lie below the floor and change nothing; nullptr leaves the setting out.
    const Case cases[] = {{80, nullptr, 20}, {58, nullptr, 20}, {80, "28", 28}, {58, "28", 28},
                          {80, "0", 20},     {80, "10", 20}};
    for (const Case& k : cases) {
        Options o = look(k.mm, "bold");
        if (k.knockout != nullptr) o.Tune["knockout"] = k.knockout;
        const Painted p = paint(section("text: HIHI"), o);
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0].h(), k.cap) << k.mm << " knockout " << (k.knockout ? k.knockout : "-");
        EXPECT_TRUE(p.warned().empty());
        // White letters on the pill.
        const Drawn& l = p.texts[0];
        // Three dots left of the first letter the paper would be white, so ink there shows the
        // pill behind the label.
        EXPECT_TRUE(isDark(p.img, l.x0 - 3, (l.y0 + l.y1) / 2));
    }
}

TEST(SectionLook, PillLineThicknessFollowsTheScreen) {
    for (int64_t screen : {0, 3}) {
        Options o = look(80, "pill");
        o.Screen = screen;
        const Painted p = paint(section("text: HI"), o);
        const auto [top, rows] = runDown(p.img, p.right - 2, kPen);
        // A screen of 0 counts as a unit of 1: the line has 2 rows then, and 6 at a screen of 3.
        EXPECT_EQ(rows, 2 * std::max<int64_t>(1, screen)) << screen;
        // Its top row is the pill's middle row, where the middle of the capitals is too.
        const Drawn& l = p.texts.at(0);
        EXPECT_NEAR(top, (l.y0 + l.y1) / 2, 1);
    }
}

TEST(SectionLook, PillLineOnlyWithMoreThanTenDotsOfRoom) {
    // Labels whose pill leaves a little room at the right: a line only past D(10).
    const render::Canvas m = newCanvas(576);
    const double right = 536, left = 16;
    bool sawNone = false, sawLine = false;
    for (int h = 30; h < 40; h++) {
        for (int i = 0; i < 6; i++) {
            const std::string label = std::string(h, 'H') + std::string(i, 'I');
            // The pill's width as this look should draw it: 12 dots of padding on either side and
            // the label in its face, size and tracking, cut to whole dots. A change to any of
            // these in the look has to be made here as well.
            const double w = std::trunc(2 * 12 + m.Measure(label, "sans-bold", 17, 1.6));
            // For a pill 508 wide, 536 - (16 + 508) leaves 12 and a line is expected; for one 512
            // wide, 8 are left and there is none.
            const double room = right - (left + w);
            // Labels that do not fit, or leave far more room than the threshold, say nothing about
            // it and are skipped.
            if (room <= 0 || room > 14) continue;
            const Painted p = paint(section("text: " + label), look(80, "pill"));
            // A shortened label would have another width than the one measured, and the room
            // worked out above would no longer hold.
            ASSERT_EQ(p.texts.at(0).text, label) << "fits without shrinking";
            const Drawn& l = p.texts[0];
            // The line's top row lies on the middle of the capitals, so one row further down is
            // still inside its two rows.
            const bool line = isDark(p.img, static_cast<int64_t>(right), (l.y0 + l.y1) / 2 + 1);
            EXPECT_EQ(line, room > 10) << label << " leaves " << room;
            (room > 10 ? sawLine : sawNone) = true;
        }
    }
    // Without this the test would pass even if the filter had dropped every label on one side of
    // the threshold.
    EXPECT_TRUE(sawNone && sawLine) << "labels on both sides of the threshold";
}

TEST(SectionLook, OutlinePillHasBlackLetters) {
    const Painted p = paint(section("text: HIHI"), look(80, "outline"));
    const Drawn& l = p.texts.at(0);
    // The same spot that is dark inside the bold pill must be paper here.
    EXPECT_FALSE(isDark(p.img, l.x0 - 3, (l.y0 + l.y1) / 2));
    const auto [x0, border] = runRight(p.img, p.left, (l.y0 + l.y1) / 2);
    EXPECT_EQ(x0, p.left);
    // Scanning from the margin at mid height crosses the left border alone, so the run's length is
    // its thickness.
    EXPECT_EQ(border, 3);
}

TEST(SectionLook, AccentsStayInsideTheBlock) {
    for (const char* name : {"rule", "tab", "bar", "outline", "bold", "pill"}) {
        for (int64_t mm : {80, 58}) {
            const Painted p = paint(section("text: 'Élan Ö'"), look(mm, name));
            // Ink above the pen row would run into the block before, so the accented capitals must
            // begin at or below it.
            for (const Drawn& d : p.texts) EXPECT_GE(d.y0, kPen) << name << " " << mm;
        }
    }
    // Where the accent rises past the lead, the capitals come down with it.
    const Painted plain = paint(section("text: ELAN"), look(80, "rule"));
    const Painted accent = paint(section("text: ÉLAN"), look(80, "rule"));
    // Only the accent differs between the two labels. The baseline and the end of the block may
    // stay where they are or move down, but never up.
    EXPECT_GE(accent.texts[0].y1, plain.texts[0].y1);
    EXPECT_GE(accent.y, plain.y);
}

// ---- counts ----

TEST(SectionCount, PluralFormsOfALocaleLabel) {
    struct Case {
        const char* lang;
        const char* count;
        const char* want;
    };
    // The number picks the form of the word, and a form may leave the digit out, as Hebrew and
    // Arabic do for 2. Arabic also words 3 and 11 differently. A label without n counts as 0. The
    // date case needs options whose "today" stands still.
    const Case cases[] = {
        {"en", "{label: rounds, n: 1}", "1 round"},
        {"en", "{label: rounds, n: 3}", "3 rounds"},
        {"en", "{label: rounds}", "0 rounds"},
        {"es", "{label: rounds, n: 3}", "3 rondas"},
        {"el", "{label: rounds, n: 3}", "3 γύροι"},
        {"he", "{label: rounds, n: 2}", "שני סבבים"},
        {"ar", "{label: rounds, n: 2}", "جولتان"},
        {"ar", "{label: rounds, n: 3}", "3 جولات"},
        {"ar", "{label: rounds, n: 11}", "11 جولة"},
        // No file defines the label: the label, then the number.
        {"en", "{label: laps, n: 3}", "laps 3"},
        {"en", "{n: 3}", "3"},
        {"en", "12", "12"},
        {"en", "'@rest'", "rest"},
        {"en", "'{date:+1d:iso}'", "2025-12-17"},
    };
    for (const Case& k : cases) {
        Document doc = Parse(std::string("version: 1\nlang: ") + k.lang + "\nblocks:\n  - {type: section, text: S, count: " +
                             k.count + "}\n");
        Ctx ctx = NewCtx(doc, paper(80));
        // The cast is to a reference, so a first block of another type throws std::bad_cast
        // instead of passing unnoticed.
        EXPECT_EQ(dynamic_cast<Section&>(doc.Blocks[0]).countText(ctx), k.want) << k.lang << " " << k.count;
    }
}

TEST(SectionCount, RightAlignedOnTheLabelsBaselineInEveryLook) {
    for (const char* name : {"rule", "tab", "bar", "outline", "bold", "pill"}) {
        const Painted p = paint(section("text: HIHI, count: 35"), look(80, name));
        const std::vector<Drawn> count = p.of("count");
        ASSERT_EQ(count.size(), 1u) << name;
        EXPECT_EQ(count[0].text, "35");
        EXPECT_NEAR(count[0].x1, p.right, 2) << name;
        // The line stops before the count.
        const int64_t mid = (count[0].y0 + count[0].y1) / 2;
        // Ten columns before the count and 16 rows around its middle have to be white, which is
        // where a line that ran on would show.
        for (int64_t x = count[0].x0 - 10; x < count[0].x0; x++)
            for (int64_t y = mid - 8; y < mid + 8; y++) EXPECT_FALSE(isDark(p.img, x, y)) << name;
        if (std::string(name) != "pill") {
            EXPECT_NEAR(count[0].y1, p.texts[0].y1, 1) << name;
        }
    }
}

TEST(SectionCount, AutoCountsTheNextList) {
    struct Row {
        std::string after;
        const char* want;
    };
    // The first number is what is still open, not what is done: with d and e ticked, a, b and c
    // remain of five, "3/5". When nothing is ticked the total stands alone, and a next block that
    // is no list leaves the count empty.
    const Row rows[] = {
        {"  - {type: checklist, items: [a, b, c, {text: d, done: true}, {text: e, done: true}]}\n", "3/5"},
        {"  - {type: checklist, items: [a, b, c, d, e]}\n", "5"},
        // The entries of a checklist's sections are its entries.
        {"  - {type: checklist, sections: [{title: A, items: [a, {text: b, done: true}]}, {items: [c]}]}\n", "2/3"},
        {"  - {type: checklist, sections: [{title: A, items: [a, b]}, {items: [c]}]}\n", "3"},
        {"  - {type: divider}\n", ""},
    };
    for (const Row& r : rows) {
        Document doc = Parse("version: 1\nblocks:\n  - {type: section, text: S, count: auto}\n" + r.after);
        // Read straight after Parse, with no painting in between, so "auto" must be resolved by
        // then.
        EXPECT_EQ(dynamic_cast<Section&>(doc.Blocks[0]).Count.text, r.want) << r.after;
    }
}

TEST(SectionCount, ChecklistTitlesRecordTheirCountWhereTheChecklistSays) {
    Document doc = Parse("version: 1\nblocks:\n  - {type: section, text: Dairy}\n");
    auto& s = dynamic_cast<Section&>(doc.Blocks[0]);
    // Sets by hand the two fields that give a title its count and the place it is recorded under.
    // This has to happen before the document is moved into paint, after which s must not be used.
    s.Count.text = "1/2";
    s.countAt = "sections[1].items";
    const Painted p = paint(std::move(doc), paper(80));
    ASSERT_EQ(p.of("sections[1].items").size(), 1u);
    EXPECT_EQ(p.of("sections[1].items")[0].text, "1/2");
    // The count must be recorded once, under the given place and not under the usual "count" as
    // well.
    EXPECT_TRUE(p.of("count").empty());
}

// ---- labels ----

TEST(SectionLabel, CapitalsByTheLocale) {
    Options o = paper(80);
    o.Lang = "el";
    const Painted p = paint(section("text: καφές"), o);
    // Greek capitals drop the accent and the final ς becomes Σ. Mapping letter by letter without
    // the language would leave Έ in the word.
    EXPECT_EQ(p.texts.at(0).text, "ΚΑΦΕΣ");
}

TEST(SectionLabel, WideLabelsAreFittedToThePaper) {
    const std::string longLabel = "text: Everything we still need from the garden centre this weekend";
    for (const char* name : {"rule", "tab", "bar", "outline", "bold", "pill"}) {
        for (int64_t mm : {80, 58}) {
            for (const char* count : {"", ", count: 12/30"}) {
                const Painted p = paint(section(longLabel + count), look(mm, name));
                const Drawn& l = p.texts.at(0);
                // The label is too long for each look on both papers, so the test always sees a
                // cut label and never one that just happens to fit.
                EXPECT_TRUE(l.text.ends_with("…")) << name << " " << mm << l.text;
                const std::vector<Drawn> c = p.of("count");
                if (c.empty()) {
                    EXPECT_LE(l.x1, p.right) << name << " " << mm;
                } else {
                    // With a count the limit is the count's first column, no longer the margin.
                    EXPECT_LT(l.x1, c[0].x0) << name << " " << mm;
                }
            }
        }
    }
}

TEST(SectionLabel, BoldShrinksBesideAWideCount) {
    const Painted p = paint(section("text: Groceries today, count: 1234567890/1234567890"), look(80, "bold"));
    const Drawn l = p.texts.at(0);
    const Drawn c = p.of("count").at(0);
    std::string t = l.text;
    // Spaces are taken out so that only the letters are compared; a cut label would lack some of
    // them and end in "…".
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    EXPECT_EQ(t, "GROCERIESTODAY") << "smaller, not cut";
    // Smaller than the 20 rows where the bold look starts, so the label gave way by size.
    EXPECT_LT(l.h(), 20);
    EXPECT_LT(l.x1, c.x0);
}

TEST(FitPill, ShrinksToTheFirstSizeThatFitsThenCuts) {
    render::Canvas c = newCanvas(576);
    const std::string label = "GROCERIES AND MORE";
    render::PillOpts o = render::PillDefaults();
    o.Size = 20;
    const double full = c.Measure(label, o.Face, 20, o.Tracking);
    // Room for the label at a slightly smaller size.
    const double avail = 2 * o.PadX + full - 4;
    // fitPill returns the text to draw and writes the size it settled on into o, so both have to
    // be used together.
    EXPECT_EQ(fitPill(c, label, avail, o), label);
    EXPECT_LT(o.Size, 20);
    // 14 is 0.7 of the starting size, the smallest that fitPill may reach here.
    EXPECT_GE(o.Size, 14);
    EXPECT_LE(2 * o.PadX + c.Measure(label, o.Face, o.Size, o.Tracking), avail);
    EXPECT_GT(2 * o.PadX + c.Measure(label, o.Face, o.Size + 1, o.Tracking), avail) << "the first size that fits";

    // No room even at 0.7 of the size: cut at 14 with "…", spaces dropped before it.
    o.Size = 20;
    // Exactly enough for "GROCERIES A" at size 14. With "…" added that is too wide, so the A goes,
    // and then the space that would stand before the dots.
    const double tight = 2 * o.PadX + c.Measure("GROCERIES A", o.Face, 14, o.Tracking);
    const std::string cut = fitPill(c, label, tight, o);
    EXPECT_EQ(o.Size, 14);
    EXPECT_EQ(cut, "GROCERIES…");

    // One rune is never cut, and a cut label keeps its first rune.
    o.Size = 20;
    // A width of 1 is less than the padding alone, so nothing can fit; even then the label is not
    // emptied.
    EXPECT_EQ(fitPill(c, "W", 1, o), "W");
    o.Size = 20;
    EXPECT_EQ(fitPill(c, "WIDE", 1, o), "W…");
}

// ---- icons, probe, right to left and the hand ----

TEST(SectionIcon, MovesTheLabelOrWarnsOnce) {
    struct Case {
        const char* look;
        double shift;  // at 80 mm
    };
    // How far the label moves to make room for the icon, in dots at 80 mm; the pill look needs 30,
    // the others 32.
    for (const Case k : {Case{"rule", 32}, Case{"bar", 32}, Case{"pill", 30}}) {
        const Painted plain = paint(section("text: HIHI"), look(80, k.look));
        const Painted icon = paint(section("text: HIHI, icon: clock"), look(80, k.look));
        EXPECT_EQ(icon.texts.at(0).x0 - plain.texts.at(0).x0, k.shift) << k.look;
        // A known icon must not add a warning to those the plain title may already have.
        EXPECT_EQ(icon.warned().size(), plain.warned().size());
        const Painted unknown = paint(section("text: HIHI, icon: nope"), look(80, k.look));
        // An icon that is left out takes no room either: the label starts where it does without
        // one.
        EXPECT_EQ(unknown.texts.at(0).x0, plain.texts.at(0).x0);
        const std::vector<std::string> w = unknown.warned();
        EXPECT_EQ(std::count(w.begin(), w.end(), "no icon \"nope\"; leaving it out (run `scrivlet icons` for the list)"),
                  1);
    }
    // The tab still starts at the margin, under the icon.
    const Painted tab = paint(section("text: HIHI, icon: clock"), look(80, "tab"));
    const Drawn& l = tab.texts.at(0);
    // The column next to the margin lies under the icon, not the label. The tab's full 5 rows
    // there show that it does not start at the label.
    EXPECT_EQ(runDown(tab.img, tab.left + 1, l.y1).second, 5);
}

TEST(SectionRightToLeft, LineRunsLeftOfTheLabel) {
    for (const char* dir : {"ltr", "rtl"}) {
        Options o = paper(80);
        o.Dir = dir;
        // Renders a whole page, since the columns expected below are counted from the page's
        // edges.
        const pil::Image page = Render(Parse("version: 1\nblocks:\n  - {type: section, text: Produce}\n"), o).Page;
        // The longest dark run of any row is the line.
        int64_t best = 0, at = 0;
        for (int64_t y = 0; y < page.H; y++) {
            for (int64_t x = 0; x < page.W;) {
                const auto [x0, n] = runRight(page, x, y);
                if (n > best) best = n, at = x0;
                // Jumps past the run just found. On a row without more ink runRight returns the
                // width and 0, and the step of at least 1 ends the loop.
                x = x0 + std::max<int64_t>(n, 1);
            }
        }
        // The line's outer end is the margin's column, both ends included.
        if (std::string(dir) == "rtl") {
            // The mirror image of the other case: column c becomes W - 1 - c, so the line's outer
            // end at W - 28 lands on 27.
            EXPECT_EQ(at, 27) << "from the left margin";
        } else {
            EXPECT_EQ(at + best - 1, page.W - 28) << "to the right margin";
        }
    }
}

TEST(SectionHand, ShapesWobbleAndTheLineFollowsTheDrawnCapitals) {
    for (int64_t mm : {80, 58}) {
        const Painted p = paint(section("text: HIHI"), look(mm, "rule", "handwritten"));
        const Drawn& l = p.texts.at(0);
        std::vector<int64_t> tops;
        // Samples the line's upper edge every 40 columns, keeping clear of the label and of the
        // line's end.
        for (int64_t x = l.x1 + 40; x < p.right - 10; x += 40) tops.push_back(runDown(p.img, x, kPen).first);
        // Must hold before the next step, as minmax_element on an empty list gives end iterators
        // that may not be read.
        ASSERT_FALSE(tops.empty());
        const auto [lo, hi] = std::minmax_element(tops.begin(), tops.end());
        EXPECT_LE(std::abs(*lo - (l.y0 + l.y1) / 2), 4) << mm;
        // The wobble has a limit: over the whole length the upper edge moves by no more than 4
        // rows.
        EXPECT_LE(*hi - *lo, 4) << mm;
        const Painted modern = paint(section("text: HIHI"), look(mm, "rule"));
        EXPECT_NE(p.img.Bytes(), modern.img.Bytes());
    }
    // The pen takes the line over: its rows are not the same all along.
    const Painted p = paint(section("text: HI"), look(80, "bar", "handwritten"));
    std::vector<int64_t> tops;
    for (int64_t x = p.texts[0].x1 + 30; x < p.right - 10; x += 25) tops.push_back(runDown(p.img, x, kPen).first);
    // The counterpart of the limit above: at least two samples must differ, so a ruler-straight
    // line fails.
    EXPECT_NE(*std::min_element(tops.begin(), tops.end()), *std::max_element(tops.begin(), tops.end()));
}

}  // namespace
}  // namespace blocks
