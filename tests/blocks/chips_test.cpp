// Chip rows: one row with its gaps and the white after it, the exact wrap, the filled chips by
// style and by chip, the looks of the chip tuning, right-to-left rows, the hand-drawn pen, cut
// chips and their probe fields.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "blocks/commerce.h"
#include "blocks/render.h"
#include "painting.h"

namespace blocks {
namespace {

// Rows y0..y1 with ink, grouped: each group's first and last row.
std::vector<std::pair<int64_t, int64_t>> rowGroups(const pil::Image& im, int64_t y0, int64_t y1) {
    std::vector<std::pair<int64_t, int64_t>> out;
    bool in = false;
    for (int64_t y = y0; y <= y1; y++) {
        bool ink = false;
        for (int64_t x = 0; x < im.W && !ink; x++) ink = isDark(im, x, y);
        if (ink && !in) out.push_back({y, y});
        if (ink) out.back().second = y;
        in = ink;
    }
    return out;
}

TEST(Chips, OneRowEightApartThenTenDots) {
    const Painted p = paint("blocks:\n  - {type: chips, items: [45 min, Serves 4, Vegetarian]}\n", paper(80));
    const auto rows = rowGroups(p.img, kPen, static_cast<int64_t>(p.y) + 40);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, kPen);
    // Pill height: 2 x 5 of padding and the size 17; the pen ends 10 dots below the row.
    const int64_t h = 2 * 5 + 17;
    EXPECT_EQ(rows[0].second, kPen + h);  // the outline's bottom row is the box's
    EXPECT_EQ(p.y, kPen + h + 10);

    const auto pills = columnGroups(p.img, kPen, kPen + h);
    ASSERT_EQ(pills.size(), 3u);
    EXPECT_EQ(pills[0].first, p.left);
    for (size_t i = 1; i < pills.size(); i++) {
        // The next pill starts 8 dots after the last one's unrounded end: 7 or 8 white columns.
        const int64_t white = pills[i].first - pills[i - 1].second - 1;
        EXPECT_GE(white, 7);
        EXPECT_LE(white, 8);
    }
    const char* texts[] = {"45 min", "Serves 4", "Vegetarian"};
    for (size_t i = 0; i < 3; i++) {
        const auto t = p.of("items[" + std::to_string(i) + "].text");
        ASSERT_EQ(t.size(), 1u);
        std::string want = texts[i];
        std::erase(want, ' ');  // blank pieces draw nothing
        EXPECT_EQ(t[0].text, want);
        EXPECT_GT(t[0].x0, pills[i].first);
        EXPECT_LT(t[0].x1, pills[i].second);
    }
    EXPECT_TRUE(p.warned().empty());
}

TEST(Chips, SizeFollowsThePaper) {
    const Painted p = paint("blocks:\n  - {type: chips, items: [Serves 4]}\n", paper(58));
    // 12 dots of text (17 scaled) and 2 x D(5) = 2 x 4 of padding, then D(10) = 7 of white.
    EXPECT_EQ(p.y, kPen + 8 + 12 + 7);
}

// A context for calling paintChips on a canvas of the test's own width.
struct Direct {
    Document doc = Parse("version: 1\nblocks: []\n");
    Ctx ctx;
    Common common;
    explicit Direct(Options o = paper(80)) : ctx(NewCtx(doc, o)) { ctx.cur = &common; }
    double run(render::Canvas& c, const std::vector<Chip>& chips, std::string_view style = "outline",
               std::string_view align = "left") {
        return paintChips(ctx, c, chips, style, align, 17, common, [](size_t i) { return std::to_string(i); });
    }
};

std::vector<Chip> chipsOf(std::vector<std::string> texts) {
    std::vector<Chip> out;
    for (std::string& t : texts) out.push_back(Chip{std::move(t), std::nullopt, ""});
    return out;
}

TEST(PaintChips, WrapsExactlyWhenTheRowWouldPassTheInnerWidth) {
    Direct d;
    const std::vector<Chip> chips = chipsOf({"Bestseller", "Gluten free", "Serves 4"});
    const double pad = 2 * d.ctx.D(12);
    const std::string face = d.ctx.Font("bold");
    render::Canvas probe(576, 16, 128, 1);
    std::vector<double> w;
    for (const Chip& c : chips) w.push_back(probe.Measure(c.Text, face, 17, 0.6) + pad);
    const double one = 2 * 5 + 17;
    struct Case {
        double need;  // the inner width that just holds the chips of the first row
        double less;  // how many dots narrower the canvas is
        double rows;
    };
    const Case cases[] = {
        {w[0] + 8 + w[1] + 8 + w[2], 0, 1},
        {w[0] + 8 + w[1] + 8 + w[2], 1, 2},
        {w[0] + 8 + w[1], 0, 2},
        {w[0] + 8 + w[1], 1, 2},  // the third chip joins the second on its row
    };
    for (const Case& k : cases) {
        const int64_t W = 32 + static_cast<int64_t>(std::ceil(k.need) - k.less);
        render::Canvas c(W, 16, 128, 1);
        const double h = d.run(c, chips);
        EXPECT_EQ(h, k.rows * one + (k.rows - 1) * 8) << "inner width " << W - 32 << " widths " << w[0] << " " << w[1] << " " << w[2];
        EXPECT_EQ(c.Y, h);
    }
}

TEST(PaintChips, NoChipsDrawNothing) {
    Direct d;
    render::Canvas c(300, 16, 128, 1);
    c.Y = 40;
    EXPECT_EQ(d.run(c, {}), 0);
    EXPECT_EQ(c.Y, 40);
    EXPECT_EQ(inkRows(c.Img, 0, c.Img.H).first, -1);
}

// Which chips print white text on a black pill, under the solid look.
std::string filledUnderSolid(const std::string& chipsBlock) {
    Options o = paper(80);
    o.Tune = {{"chip", "solid"}};
    const Painted p = paint("blocks:\n  - " + chipsBlock + "\n", o);
    std::string out;
    for (int i = 0; i < 3; i++) {
        const auto t = p.of("items[" + std::to_string(i) + "].text");
        if (t.size() != 1) return "missing chip " + std::to_string(i);
        // Inside the padding, left of the text, at the middle of the text.
        out += isDark(p.img, t[0].x0 - 4, (t[0].y0 + t[0].y1) / 2) ? 'F' : 'o';
    }
    return out;
}

TEST(Chips, FilledByStyleAndByChip) {
    struct Case {
        const char* block;
        const char* want;
    };
    const Case cases[] = {
        {"{type: chips, items: [Ab, Cd, Ef]}", "ooo"},
        {"{type: chips, style: outline, items: [Ab, Cd, Ef]}", "ooo"},
        {"{type: chips, style: first, items: [Ab, Cd, Ef]}", "Foo"},
        {"{type: chips, style: inverted, items: [Ab, Cd, Ef]}", "FFF"},
        {"{type: chips, style: first, items: [{text: Ab, inverted: false}, Cd, Ef]}", "ooo"},
        {"{type: chips, style: outline, items: [Ab, {text: Cd, inverted: true}, Ef]}", "oFo"},
        {"{type: chips, style: inverted, items: [Ab, Cd, {text: Ef, inverted: false}]}", "FFo"},
    };
    for (const Case& k : cases) EXPECT_EQ(filledUnderSolid(k.block), k.want) << k.block;
}

// The first chip's look under a chip tuning: the grey inside its padding left of the text,
// the dark columns between the pill's left outline and the text, and its outline's thickness
// at the top.
struct Look {
    bool whiteText = false;
    bool dot = false;
    int64_t border = 0;
};

Look lookOf(const std::string& tuned, int64_t mm) {
    Options o = paper(mm);
    o.Tune = {{"chip", tuned}};
    const Painted p = paint("blocks:\n  - {type: chips, style: first, items: [Hello, World]}\n", o);
    const auto t = p.of("items[0].text");
    Look l;
    if (t.size() != 1) return l;
    const int64_t mid = (t[0].y0 + t[0].y1) / 2;
    l.whiteText = isDark(p.img, t[0].x0 - 2, mid);
    // The dot sits between the outline (a few dots from the edge) and the text.
    for (int64_t x = p.left + 6; x < t[0].x0 - 2 && !l.whiteText; x++) l.dot = l.dot || isDark(p.img, x, mid);
    const int64_t cx = (t[0].x0 + t[0].x1) / 2;
    for (int64_t y = kPen; isDark(p.img, cx, y); y++) l.border++;
    return l;
}

TEST(Chips, TunedLooksOfAFilledChip) {
    struct Case {
        const char* tuned;
        int64_t mm;
        bool whiteText, dot;
        int64_t border;  // 0: a filled pill
    };
    const Case cases[] = {
        {"dot", 80, false, true, 2},   {"solid", 80, true, false, 0}, {"bold", 80, true, false, 0},
        {"heavy", 80, false, false, 4}, {"heavy", 58, false, false, 3}, {"dot", 58, false, true, 2},
    };
    for (const Case& k : cases) {
        const Look l = lookOf(k.tuned, k.mm);
        EXPECT_EQ(l.whiteText, k.whiteText) << k.tuned << " " << k.mm;
        EXPECT_EQ(l.dot, k.dot) << k.tuned << " " << k.mm;
        if (k.border > 0) EXPECT_EQ(l.border, k.border) << k.tuned << " " << k.mm;
        else EXPECT_GT(l.border, 10) << k.tuned << " " << k.mm;
    }
}

TEST(Chips, BoldLiftsEveryChipToTheCapFloorOnceOneIsFilled) {
    struct Case {
        const char* block;
        const char* knockout;
        double cap;  // the capital the black face must reach; 0: the size stays 17
    };
    const Case cases[] = {
        {"{type: chips, style: first, items: [HH, HH]}", "0", 14},
        {"{type: chips, style: first, items: [HH, HH]}", "20", 20},
        {"{type: chips, items: [HH, {text: HH, inverted: true}]}", "0", 14},
        {"{type: chips, items: [HH, HH]}", "0", 0},
        {"{type: chips, style: first, items: [HH, HH], size: 40}", "0", 0},
    };
    for (const Case& k : cases) {
        Options o = paper(80);
        o.Tune = {{"chip", "bold"}, {"knockout", k.knockout}};
        const Painted p = paint(std::string("blocks:\n  - ") + k.block + "\n", o);
        Document doc = Parse("version: 1\nblocks: []\n");
        const Ctx ctx = NewCtx(doc, o);
        const double base = k.cap == 0 ? (std::string(k.block).find("40") != std::string::npos ? 40 : 17)
                                       : std::max(17.0, sizeForCap(ctx.Font("black"), k.cap));
        // The outlined second chip is drawn at the call's size in the bold face.
        const auto t = p.of("items[1].text");
        ASSERT_EQ(t.size(), 1u) << k.block;
        EXPECT_EQ(t[0].h(), capHeight(ctx.Font("bold"), base)) << k.block << " knockout " << k.knockout;
        if (k.cap > 0) {
            EXPECT_GE(capHeight(ctx.Font("black"), base), k.cap);
        }
    }
}

TEST(Chips, ARowIsAsTallAsItsTallestPill) {
    // The filled chip of the bold look has more padding than the outlined one after it.
    Options o = paper(80);
    o.Tune = {{"chip", "bold"}};
    const Painted p = paint("blocks:\n  - {type: chips, style: first, items: [Sale, Two, Three]}\n", o);
    Document doc = Parse("version: 1\nblocks: []\n");
    const double size = sizeForCap(NewCtx(doc, o).Font("black"), 20);
    EXPECT_EQ(p.y, kPen + 2 * 6 + std::round(size) + 10);
    EXPECT_EQ(inkRows(p.img, kPen, static_cast<int64_t>(p.y)).second, kPen + 2 * 6 + std::round(size));
}

TEST(Chips, AlignedRows) {
    struct Case {
        const char* align;
        char side;  // l: starts at the left margin, r: ends at the right margin, c: centred
    };
    const Case cases[] = {{"", 'l'}, {"left", 'l'}, {"right", 'r'}, {"center", 'c'}};
    for (const Case& k : cases) {
        std::string block = "{type: chips, items: [One, Two, Three, Four, Five, Six, Seven, Eight, Nine, Ten]";
        if (*k.align != 0) block += std::string(", align: ") + k.align;
        const Painted p = paint("blocks:\n  - " + block + "}\n", paper(80));
        const auto rows = rowGroups(p.img, kPen, static_cast<int64_t>(p.y));
        ASSERT_EQ(rows.size(), 2u) << k.align;
        EXPECT_EQ(rows[1].first - rows[0].second - 1, 7) << "8 dots from box to box";
        for (const auto& r : rows) {
            const auto cols = columnGroups(p.img, r.first, r.second);
            const int64_t x0 = cols.front().first, x1 = cols.back().second;
            const int64_t want = k.side == 'l' ? p.left : k.side == 'r' ? p.right - (x1 - x0) : (p.left + p.right - (x1 - x0)) / 2;
            EXPECT_NEAR(x0, want, 1) << k.align;
        }
    }
}

// The pills of a rendered page's first row: column groups, left to right.
std::vector<std::pair<int64_t, int64_t>> pagePills(const std::string& yaml) {
    const Rendered r = Render(Parse("version: 1\n" + yaml), paper(80));
    const int64_t top = inkRows(r.Page, 0, r.Page.H).first;
    return columnGroups(r.Page, top, top + 20);
}

TEST(Chips, RightToLeftKeepsTheFirstChipFirstInReading) {
    const std::string items = "items: [A, Much longer chip]";
    const auto ltr = pagePills("blocks:\n  - {type: chips, " + items + "}\n");
    const auto rtl = pagePills("dir: rtl\nblocks:\n  - {type: chips, " + items + "}\n");
    const auto rtlLeft = pagePills("dir: rtl\nblocks:\n  - {type: chips, align: left, " + items + "}\n");
    const auto rtlRight = pagePills("dir: rtl\nblocks:\n  - {type: chips, align: right, " + items + "}\n");
    ASSERT_EQ(ltr.size(), 2u);
    ASSERT_EQ(rtl.size(), 2u);
    ASSERT_EQ(rtlLeft.size(), 2u);
    ASSERT_EQ(rtlRight.size(), 2u);
    const int64_t narrow = ltr[0].second - ltr[0].first;
    // Left to right: the short chip first, at the left margin.
    EXPECT_EQ(ltr[0].first, 28);
    // Right to left: the short chip is rightmost, the row at the right margin; with align
    // left the row keeps the left side, still read from the right.
    EXPECT_EQ(rtl[1].second - rtl[1].first, narrow);
    EXPECT_EQ(rtl[1].second, 576 - 28 - 1);
    EXPECT_EQ(rtlLeft[1].second - rtlLeft[1].first, narrow);
    EXPECT_NEAR(rtlLeft[0].first, 28, 1);
    EXPECT_EQ(rtlRight[1].second, 576 - 28 - 1);
}

TEST(Chips, UpperAndLabels) {
    Options o = paper(80);
    const Painted p = paint("lang: el\nblocks:\n  - {type: chips, upper: true, items: [ώρα, '{today:iso}']}\n", o);
    ASSERT_EQ(p.of("items[0].text").size(), 1u);
    EXPECT_EQ(p.of("items[0].text")[0].text, "ΩΡΑ");  // Greek capitals lose their accents
    EXPECT_EQ(p.of("items[1].text")[0].text, "2025-12-16");
}

TEST(Chips, IconsAndTheirWarning) {
    const Painted plain = paint("blocks:\n  - {type: chips, items: [Love]}\n", paper(80));
    const Painted heart = paint("blocks:\n  - {type: chips, items: [{text: Love, icon: heart}]}\n", paper(80));
    const Painted none = paint("blocks:\n  - {type: chips, items: [{text: Love, icon: nosuchicon}, "
                               "{text: Hate, icon: nosuchicon}]}\n",
                               paper(80));
    const auto wPlain = columnGroups(plain.img, kPen, kPen + 27);
    const auto wHeart = columnGroups(heart.img, kPen, kPen + 27);
    const auto wNone = columnGroups(none.img, kPen, kPen + 27);
    ASSERT_EQ(wPlain.size(), 1u);
    ASSERT_EQ(wHeart.size(), 1u);
    ASSERT_EQ(wNone.size(), 2u);
    const int64_t grow = 17 + 6;
    EXPECT_NEAR(wHeart[0].second - wPlain[0].second, grow, 1);
    // An unknown icon is left out of the pill, but its room stays before the next chip.
    EXPECT_EQ(wNone[0].second, wPlain[0].second);
    EXPECT_NEAR(wNone[1].first, wHeart[0].second + 8, 1);
    // The heart's ink lies between the pill's outline and the text, centred on the pill.
    const auto t = heart.of("items[0].text");
    ASSERT_EQ(t.size(), 1u);
    const auto icon = rowGroups(heart.img, kPen + 3, kPen + 24);
    int64_t iconTop = -1, iconBottom = -1;
    for (int64_t y = kPen + 3; y < kPen + 25; y++)
        for (int64_t x = wHeart[0].first + 8; x < t[0].x0 - 2; x++)
            if (isDark(heart.img, x, y)) {
                if (iconTop < 0) iconTop = y;
                iconBottom = y;
            }
    ASSERT_GE(iconTop, 0);
    EXPECT_NEAR((iconTop + iconBottom) / 2.0, kPen + 27 / 2.0, 2);
    EXPECT_EQ(none.warned(),
              std::vector<std::string>{"no icon \"nosuchicon\"; leaving it out (run `scrivlet icons` for the list)"});
    EXPECT_TRUE(heart.warned().empty());
}

TEST(Chips, AChipWiderThanTheRowIsBroughtIn) {
    const Painted p = paint("blocks:\n  - {type: chips, items: [Short, 'A chip whose words go on and on far beyond the "
                            "width of any receipt paper at all']}\n",
                            paper(80));
    const auto t = p.of("items[1].text");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text.substr(t[0].text.size() - 3), "…");
    const auto rows = rowGroups(p.img, kPen, static_cast<int64_t>(p.y));
    ASSERT_EQ(rows.size(), 2u);
    const auto cols = columnGroups(p.img, rows[1].first, rows[1].second);
    EXPECT_GE(cols.front().first, p.left);
    EXPECT_LE(cols.back().second, p.right);
}

// A chip too long for the line comes down in size only as far as the section titles print
// (and 0.7 of its own size), then is cut with "…" and said once: capitals under that break
// apart on thermal paper.
TEST(Chips, ALongChipKeepsTheSectionTitlesSizeAndIsCutWithAWarning) {
    const std::string words = "BUY FRESH BREAD AND MILK AT THE MARKET BEFORE IT CLOSES AT NOON TODAY";
    struct Case {
        int64_t mm;
        std::string size;  // the block's size, empty for the default
        double least;      // the smallest size the chip may come down to, in dots
    };
    for (const Case& k : {Case{80, "", 17}, Case{58, "", 12}, Case{80, "24", 17}, Case{80, "l", 0.7 * 32},
                          Case{58, "l", 0.7 * 23}}) {
        const std::string size = k.size.empty() ? "" : ", size: " + k.size;
        const Painted p = paint("blocks:\n  - {type: chips" + size + ", items: ['" + words + "']}\n", paper(k.mm));
        const auto t = p.of("items[0].text");
        ASSERT_EQ(t.size(), 1u) << k.mm << k.size;
        ASSERT_GT(t[0].text.size(), 3u);
        EXPECT_EQ(t[0].text.substr(t[0].text.size() - 3), "…") << t[0].text;
        EXPECT_GE(t[0].x0, p.left);
        EXPECT_LE(t[0].x1, p.right);
        // Capitals only: the ink's height is the capital's.
        EXPECT_GE(t[0].h(), std::floor(drawnCap("sans-bold", k.least, paper(k.mm)))) << k.mm << " " << k.size;
        // Said once, with the text as printed (drawn a word at a time, so without its spaces).
        const std::string head = "the chip \"" + words + "\" is too long for the line; it is cut to \"";
        ASSERT_EQ(p.warned().size(), 1u);
        const std::string said = p.warned()[0];
        ASSERT_EQ(said.substr(0, head.size()), head) << said;
        const std::string cut = said.substr(head.size(), said.size() - head.size() - 1);
        EXPECT_EQ(words.substr(0, cut.size() - 3), cut.substr(0, cut.size() - 3)) << cut;
        std::string drawn = cut;
        std::erase(drawn, ' ');
        EXPECT_EQ(drawn, t[0].text);
    }
    // The default chip is already the section titles' size: it is cut at its own size, and
    // its capitals are as tall as a short chip's.
    const Painted longer = paint("blocks:\n  - {type: chips, items: ['" + words + "']}\n", paper(80));
    const Painted shorter = paint("blocks:\n  - {type: chips, items: ['BUY BREAD']}\n", paper(80));
    EXPECT_EQ(longer.of("items[0].text")[0].h(), shorter.of("items[0].text")[0].h());
    EXPECT_TRUE(shorter.warned().empty());
}

// A warning quotes a short excerpt of a long chip, not the chip: 100 KB of text said once
// would otherwise be 100 KB of warning, and a thousand aliases of it a hundred megabytes.
TEST(Chips, ALongChipIsQuotedByItsBeginning) {
    std::string words;
    while (words.size() < 100000) words += "BREAD AND MILK ";
    const Painted p = paint("blocks:\n  - {type: chips, items: ['" + words + "']}\n", paper(80));
    ASSERT_EQ(p.warned().size(), 1u);
    const std::string said = p.warned()[0];
    EXPECT_LT(said.size(), 400u);
    const std::string head = "the chip \"" + words.substr(0, kExcerptRunes) + "…\" is too long for the line";
    EXPECT_EQ(said.substr(0, head.size()), head) << said;
}

TEST(Chips, HandDrawnPenTakesThePills) {
    // The same chips on a plain canvas and on the handwritten style's: the texts stand at the
    // same places, the outlines are drawn by the pen.
    Document doc = Parse("version: 1\nstyle: handwritten\nblocks:\n  - {type: chips, items: [Bestseller, Loved]}\n");
    Ctx ctx = NewCtx(doc, paper(80, "handwritten"));
    ctx.cur = &doc.Blocks[0].common();
    blockCanvas bc = ctx.canvasRoom(576 - 32, 16);
    ASSERT_NE(bc.C.D.Hook, nullptr);
    bc.C.M = 16;
    render::Canvas plain(576, 16, 128, 1);
    plain.Type = bc.C.Type;
    std::vector<std::string> drawn[2];
    for (int i = 0; i < 2; i++) {
        render::Canvas& c = i == 0 ? plain : bc.C;
        c.D.OnText = [&drawn, i](std::string_view text, const pil::Image&, int64_t x, int64_t y) {
            drawn[i].push_back(std::string(text) + "@" + std::to_string(x) + "," + std::to_string(y));
        };
        const double h = paintChips(ctx, c, chipsOf({"Bestseller", "Loved"}), "first", "left", 17, *ctx.cur,
                                    [](size_t k) { return std::to_string(k); });
        EXPECT_EQ(h, 2 * 5 + 20) << "the hand floor lifts the text to 20 dots";
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_FALSE(drawn[0].empty());
    EXPECT_NE(plain.Img.Bytes(), bc.C.Img.Bytes());
}

TEST(PaintChips, ProbeFieldsFromTheCallback) {
    Direct d;
    render::Canvas c(576, 16, 128, 1);
    std::vector<std::string> seen;
    c.D.OnText = [&](std::string_view text, const pil::Image&, int64_t, int64_t) {
        seen.push_back(c.D.Field + "=" + std::string(text));
    };
    std::vector<Chip> chips = chipsOf({"A", "B", "C"});
    chips[1].Inverted = true;
    paintChips(d.ctx, c, chips, "outline", "left", 17, d.common,
               [](size_t i) { return "f" + std::to_string(i * 10); });
    EXPECT_EQ(seen, (std::vector<std::string>{"f0=A", "f10=B", "f20=C"}));
}

}  // namespace
}  // namespace blocks
