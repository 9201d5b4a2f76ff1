// Text placed by its ink: glyph reach, title lines spaced by their ink, and the push that
// keeps a paragraph clear of ink above it. Checked on the pixels drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "blocks/paint.h"
#include "pil/upright.h"
#include "render/canvas.h"
#include "render/chain.h"
#include "render/rich.h"

namespace blocks {
namespace {

// First and last rows (inclusive) holding a pixel darker than `below` in columns x0..x1.
struct Rows {
    int64_t top = -1, bottom = -1;
};
Rows inkRows(const pil::Image& im, int64_t x0, int64_t x1, int below = 255, int64_t from = 0,
             int64_t to = -1) {
    Rows r;
    if (to < 0) to = im.H;
    for (int64_t y = from; y < to; y++) {
        const uint8_t* row = im.row(y);
        for (int64_t x = x0; x < x1; x++) {
            if (row[x] < below) {
                if (r.top < 0) r.top = y;
                r.bottom = y;
                break;
            }
        }
    }
    return r;
}

// First and last columns holding ink.
std::pair<int64_t, int64_t> inkCols(const pil::Image& im) {
    int64_t x0 = -1, x1 = -1;
    for (int64_t x = 0; x < im.W; x++) {
        for (int64_t y = 0; y < im.H; y++) {
            if (im.row(y)[x] < 255) {
                if (x0 < 0) x0 = x;
                x1 = x;
                break;
            }
        }
    }
    return {x0, x1};
}

std::vector<render::Line> lay(std::string_view text, double size, double width, std::string_view face = "sans") {
    return render::LayoutSpans({render::Span{std::string(text), std::string(face)}}, size, width);
}

TEST(GlyphInk, ReachAboveAndBelowTheBaseline) {
    const auto [hUp, hDown] = glyphInk("H", "sans", 40);
    EXPECT_GT(hUp, 20);
    EXPECT_LE(hDown, 1);
    const auto [gUp, gDown] = glyphInk("g", "sans", 40);
    EXPECT_LT(gUp, hUp);
    EXPECT_GT(gDown, 5);
    // An accent reaches higher than the capital under it.
    EXPECT_GT(glyphInk("Á", "sans", 40).first, hUp);
    // The extent is in whole dots.
    EXPECT_EQ(hUp, std::floor(hUp));
}

TEST(GlyphInk, DrawnAscUsesTheFaceTheCanvasDrawsIn) {
    render::Canvas c(200, 10, 128, 1);
    EXPECT_EQ(drawnAsc(c, "H", "sans", 20), glyphInk("H", "sans", 20).first);
    int seenInk = -2;
    c.Type = [&](std::string_view face, double size, int ink) {
        seenInk = ink;
        return render::FaceSize{std::string(face), std::max(size, 40.0)};
    };
    EXPECT_EQ(drawnAsc(c, "H", "sans", 20), glyphInk("H", "sans", 40).first);
    EXPECT_EQ(seenInk, 0);  // asked as black text
}

TEST(TitleLines, FirstLineInkNeverRisesAboveThePen) {
    for (const char* text : {"HAND", "ÁÉÍ"}) {
        render::Canvas c(400, 10, 128, 1);
        c.Y = 60;
        titleLines t{.pitch = 40, .asc = 10, .desc = 8, .x = 10, .w = 380, .align = "left"};
        t.paint(c, lay(text, 40, 380), 40);
        const Rows r = inkRows(c.Img, 0, c.W);
        EXPECT_EQ(r.top, 60) << text;  // asc is small, so the ink itself decides
    }
}

TEST(TitleLines, PlainLinesKeepThePitchCloseInkMovesApart) {
    // Plain capitals: baselines exactly the pitch apart.
    {
        render::Canvas c(400, 10, 128, 1);
        c.Y = 20;
        titleLines t{.pitch = 50, .asc = 40, .desc = 10, .x = 10, .w = 380, .align = "left"};
        t.paint(c, {lay("HH", 40, 380)[0], lay("HH", 40, 380)[0]}, 40);
        const Rows first = inkRows(c.Img, 0, c.W, 255, 0, 70);
        const Rows second = inkRows(c.Img, 0, c.W, 255, 70);
        EXPECT_EQ(second.bottom - first.bottom, 50);
    }
    // Descenders over accents, pitch 0: exactly the gap of white between the inks;
    // the gap is 3 dots up to size 58 and 4 from 59.
    for (const auto& [size, gap] : std::vector<std::pair<double, int64_t>>{{30, 3}, {58, 3}, {59, 4}, {90, 5}}) {
        render::Canvas c(800, 10, 128, 1);
        c.Y = 10;
        titleLines t{.pitch = 0, .asc = 0, .desc = 0, .x = 10, .w = 780, .align = "left"};
        const double split = 10 + glyphInk("gjpq", "sans", size).first + glyphInk("gjpq", "sans", size).second;
        t.paint(c, {lay("gjpq", size, 780)[0], lay("ÁÉ", size, 780)[0]}, size);
        const Rows first = inkRows(c.Img, 0, c.W, 255, 0, static_cast<int64_t>(split));
        const Rows second = inkRows(c.Img, 0, c.W, 255, static_cast<int64_t>(split));
        EXPECT_EQ(second.top - first.bottom - 1, gap) << size;
    }
}

TEST(TitleLines, PenEndsBelowTheLastInkAndAtLeastDesc) {
    struct Case {
        const char* text;
        double desc;
    };
    for (const Case& k : {Case{"gg", 2}, Case{"gg", 30}, Case{"HH", 0}}) {
        render::Canvas c(400, 10, 128, 1);
        c.Y = 10;
        titleLines t{.pitch = 40, .asc = 40, .desc = k.desc, .x = 10, .w = 380, .align = "left"};
        t.paint(c, lay(k.text, 40, 380), 40);
        const double baseline = 10 + 40;
        const Rows r = inkRows(c.Img, 0, c.W);
        EXPECT_GT(c.Y, static_cast<double>(r.bottom)) << k.text;
        EXPECT_GE(c.Y, baseline + k.desc) << k.text;
        EXPECT_EQ(c.Y, std::max(baseline + k.desc, static_cast<double>(r.bottom) + 2)) << k.text;
    }
    // No lines: the pen moves by desc, at least 1.
    render::Canvas c(100, 10, 128, 1);
    c.Y = 5;
    titleLines{.desc = 0, .align = "left"}.paint(c, {}, 40);
    EXPECT_EQ(c.Y, 6);
    titleLines{.desc = 7, .align = "left"}.paint(c, {}, 40);
    EXPECT_EQ(c.Y, 13);
}

TEST(TitleLines, AlignmentWords) {
    const auto line = lay("HI", 40, 300);
    const double lw = render::LineWidth(line[0], 40);
    struct Case {
        const char* align;
        double start;  // expected pen x of the line
    };
    const Case cases[] = {
        {"left", 50}, {"right", 50 + 300 - lw}, {"center", 50 + (300 - lw) / 2},
        {"", 50 + (300 - lw) / 2}, {"middle", 50 + (300 - lw) / 2},
    };
    render::Canvas ref(500, 0, 128, 1);
    titleLines{.asc = 40, .x = 0, .w = 500, .align = "left"}.paint(ref, line, 40);
    const int64_t bearing = inkCols(ref.Img).first;  // ink start relative to the pen
    for (const Case& k : cases) {
        render::Canvas c(500, 0, 128, 1);
        titleLines{.asc = 40, .x = 50, .w = 300, .align = k.align}.paint(c, line, 40);
        EXPECT_NEAR(static_cast<double>(inkCols(c.Img).first - bearing), k.start, 1) << k.align;
    }
}

TEST(AlignX, StartOfARunBetweenTwoEdges) {
    struct Case {
        const char* align;
        double left, right, w, x;
    };
    const Case cases[] = {
        {"left", 28, 548, 100.5, 28},
        {"right", 28, 548, 100.5, 447.5},  // not rounded
        {"center", 28, 548, 100.5, 237},   // 237.75 down to a whole dot
        {"center", 28, 548, 101, 237},     // 237.5
        {"", 28, 548, 100, 238},           // any other word centres
        {"middle", 0, 10, 3, 3},           // 3.5
        {"center", 0, 10, 20, -5},         // wider than the room: both sides over
        {"center", 0, 10, 21, -6},         // -5.5 rounds down, not toward zero
        {"right", 0, 10, 20, -10},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(alignX(k.align, k.left, k.right, k.w), k.x) << k.align << " " << k.w;
    }
}

TEST(TitleLines, EachLineIsOneUprightUnitWhenMirrored) {
    render::Canvas c(400, 10, 128, 1);
    pil::Upright up;
    up.Mirror = true;
    c.D.Up = &up;
    const auto lines = lay("one two three four", 40, 150);
    ASSERT_GE(lines.size(), 2u);
    titleLines{.pitch = 44, .asc = 40, .desc = 8, .x = 10, .w = 150, .align = ""}.paint(c, lines, 40);
    EXPECT_EQ(up.Items.size(), lines.size());
    EXPECT_FALSE(up.GroupOpen());
    EXPECT_EQ(inkRows(c.Img, 0, c.W).top, -1);  // recorded, not drawn
}

TEST(ParaLines, WrapsBetweenTheMarginsThroughTheHook) {
    render::Canvas c(300, 20, 128, 1);
    c.Y = 10;
    paraLines(c, "one two three four five six", "sans", 30, 1.15, "left");
    const auto [x0, x1] = inkCols(c.Img);
    EXPECT_GE(x0, 20);
    EXPECT_LE(x1, 280);
    const Rows r = inkRows(c.Img, 0, c.W);
    const size_t n = lay("one two three four five six", 30, 260).size();
    ASSERT_GE(n, 2u);
    EXPECT_GE(r.bottom - r.top, static_cast<int64_t>(n - 1) * 35);  // the lines at a pitch of 35
    EXPECT_GT(c.Y, static_cast<double>(r.bottom));

    // The hook's size is what is drawn.
    render::Canvas big(300, 20, 128, 1);
    big.Type = [](std::string_view face, double size, int) {
        return render::FaceSize{std::string(face), size * 2};
    };
    paraLines(big, "H", "sans", 15, 1.15, "left");
    const Rows hb = inkRows(big.Img, 0, big.W);
    EXPECT_EQ(hb.bottom - hb.top + 1, glyphInk("H", "sans", 30).first);
}

// clearInk: a bar of old ink at some row, then the paragraph; the white between them.
struct ClearCase {
    int64_t barOffset;  // the bar's row relative to the new text's ink top
    int64_t push;       // expected pen movement
};

class ClearInk : public ::testing::Test {
protected:
    render::Para para() {
        render::Para p;
        p.Size = 20;
        p.Face = "sans";
        p.Rich = false;
        p.LineHeight = 1.3;  // 26: no half to round
        return p;
    }
    // The ink top of the paragraph drawn at pen row 100 on a clean canvas.
    int64_t newTop() {
        render::Canvas c(300, 10, 400, 1);
        c.Y = 100;
        c.Paragraph("Hello", para());
        return inkRows(c.Img, 0, c.W).top;
    }
};

TEST_F(ClearInk, KeepsThreeWhiteRows) {
    const int64_t top = newTop();
    const ClearCase cases[] = {
        {-4, 0},  // 3 white rows already
        {-3, 1},  // 2 white rows: 1 down
        {-1, 3},
        {0, 4},   // touching the new ink
        {5, 9},   // below the new ink's top
        {-40, 0},
    };
    for (const ClearCase& k : cases) {
        render::Canvas c(300, 10, 400, 1);
        c.Y = 100;
        c.D.Rectangle({40, double(top + k.barOffset), 200, double(top + k.barOffset)}, 0, -1, 1);
        clearInk(c, "Hello", para());
        EXPECT_EQ(c.Y, 100 + k.push) << k.barOffset;
        // Drawn now, the paragraph has at least 3 white rows under the bar.
        c.Paragraph("Hello", para());
        const Rows text = inkRows(c.Img, 0, c.W, 255, top + k.barOffset + 1);
        if (k.barOffset > -10) {
            EXPECT_GE(text.top - (top + k.barOffset) - 1, 3) << k.barOffset;
        }
    }
}

TEST_F(ClearInk, IgnoresInkBesideTheColumnsFarAboveOrLight) {
    const int64_t top = newTop();
    struct Case {
        const char* what;
        pil::Box bar;
        int fill;
        std::optional<double> x, w;
    };
    const Case cases[] = {
        {"in the margin", {0, double(top), 9, double(top)}, 0, {}, {}},
        {"more than 3 x size above the pen", {40, 30, 200, 39}, 0, {}, {}},
        {"not darker than 128", {40, double(top), 200, double(top)}, 128, {}, {}},
        {"an empty column range", {40, double(top), 200, double(top)}, 0, 250.0, 0.0},
        {"left of a given column", {40, double(top), 100, double(top)}, 0, 120.0, {}},
    };
    for (const Case& k : cases) {
        render::Canvas c(300, 10, 400, 1);
        c.Y = 100;
        c.D.Rectangle(k.bar, k.fill, -1, 1);
        render::Para p = para();
        p.X = k.x;
        p.W = k.w;
        clearInk(c, "Hello", p);
        EXPECT_EQ(c.Y, 100) << k.what;
    }
}

TEST_F(ClearInk, SeesTextRecordedForUprightReplay) {
    const int64_t top = newTop();
    render::Canvas c(300, 10, 400, 1);
    pil::Upright up;
    up.Mirror = true;
    c.D.Up = &up;
    c.Y = 100;
    const double barY = static_cast<double>(top);
    c.Upright(40, 200, [barY](pil::Draw& d, double shift) {
        d.Rectangle({40 + shift, barY, 200 + shift, barY}, 0, -1, 1);
    });
    ASSERT_EQ(inkRows(c.Img, 0, c.W).top, -1);  // nothing on the canvas itself
    clearInk(c, "Hello", para());
    EXPECT_EQ(c.Y, 104);
}


TEST(Shortened, CutsToTheRoomWithAnEllipsis) {
    render::Canvas c(400, 10, 128, 1);
    const double a = c.Measure("a", "mono", 20, 0);  // every character of the mono face is this wide
    struct Row {
        std::string in;
        double room;  // in characters
        std::string want;
    } rows[] = {
        {"abcdef", 6, "abcdef"},               // fits as it stands
        {"abcdef", 5.5, "abcd\u2026"},         // the longest beginning that fits with the "…"
        {"ab   cdef", 6, "ab\u2026"},          // white space before the "…" is dropped
        {"abcdef", 0.5, "a\u2026"},            // at least the first character
        {"x", 0, "x"},                         // one character is never cut
        {"", 0, ""},
        {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},  // cut between characters, not bytes
    };
    for (const Row& r : rows) EXPECT_EQ(shortened(c, r.in, "mono", 20, 0, r.room * a), r.want) << r.in << " in " << r.room;
    // Tracking counts: what fits untracked may not fit tracked.
    EXPECT_EQ(shortened(c, "abcdef", "mono", 20, 3, 6 * a), "abcd\u2026");
    // A very long text is cut quickly (measured a few dozen times, not once per character).
    const std::string longText(200000, 'a');
    EXPECT_EQ(shortened(c, longText, "mono", 20, 0, 10.5 * a), std::string(9, 'a') + "\u2026");
}

}  // namespace
}  // namespace blocks
