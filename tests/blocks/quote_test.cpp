// The quote painter: the size the quote is set at (from D(48) down to the floor D(26), taken
// untried), its faces for bold and italic markup, the mark and the fixed gaps, the cite in
// tracked capitals shrinking to 8 dots, the source and the date, and the short rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "painting.h"
#include "render/chain.h"
#include "support/strings.h"

namespace blocks {
namespace {

using support::repeat;

Ctx ctxOf(const Options& o) {
    static Document doc = Parse("version: 1\nblocks: []\n");
    return NewCtx(doc, o);
}

// The words of text that a drawn line holds (its pieces are drawn without the spaces between
// them), spaced again.
std::string spaced(const Drawn& d, const std::string& text) {
    std::string out, joined;
    size_t at = 0;
    while (joined.size() < d.text.size() && at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        out += (out.empty() ? "" : " ") + word;
        joined += word;
        at = end + 1;
    }
    return joined == d.text ? out : "";
}

// The whole size, from 60 down to 6, at which the line's words alone draw as wide as the
// line did, give or take 3 dots (its words stand at fractions of a dot); 0 when none does.
// Lines of a few hundred dots tell neighbouring sizes apart.
double sizeOf(const Drawn& d, const std::string& face, const std::string& text) {
    const std::string line = spaced(d, text);
    EXPECT_FALSE(line.empty()) << d.text << " is not the start of " << text;
    double best = 0;
    int64_t off = 4;
    for (double s = 60; s >= 6; s -= 1) {
        const int64_t diff = std::abs(inkWidth(line, face, s) - (d.x1 - d.x0));
        if (diff < off) {
            off = diff;
            best = s;
        }
    }
    return best;
}

std::string quote(const std::string& text, const std::string& more = "") {
    return "blocks:\n  - type: quote\n    text: \"" + text + "\"\n" + more;
}

TEST(QuotePaint, SizeFromD48DownToAnUntriedFloor) {
    struct Case {
        const char* name;
        int64_t mm;
        std::string text, more;
        double size;
    };
    const std::string many = repeat("word ", 70) + "end";
    const Case cases[] = {
        {"short, 80 mm", 80, "Less is more, and more is less.", "", 48},
        {"short, 58 mm", 58, "Less is more, and more is less.", "", 35},
        // More than seven lines at every size tried: the floor, however many lines it takes.
        {"long, 80 mm", 80, many, "", 26},
        {"long, 58 mm", 58, many, "", 19},
        // One line allowed: a long line comes down to the floor too.
        {"one line", 80, "Simplicity is the ultimate sophistication of all.", "    lines: 1\n", 26},
        {"lines 0 is 7", 80, many, "    lines: 0\n", 26},
        {"negative lines", 80, "Less is more.", "    lines: -2\n", 26},
    };
    for (const Case& k : cases) {
        const Options o = paper(k.mm);
        const Painted p = paint(quote(k.text, k.more), o);
        const std::vector<Drawn> lines = p.of("text");
        ASSERT_FALSE(lines.empty()) << k.name;
        EXPECT_EQ(sizeOf(lines[0], ctxOf(o).Font("quote"), k.text), k.size) << k.name;
    }
}

TEST(QuotePaint, TheLargestSizeThatKeepsTheLines) {
    // A line allowed, and a text that fits it somewhere between the first size and the
    // floor: the largest even step from D(48) at which it is one line wide.
    for (const int64_t mm : {80, 58}) {
        const Options o = paper(mm);
        const Ctx ctx = ctxOf(o);
        const std::string face = ctx.Font("quote");
        const std::string text = "Hope is a good breakfast.";
        const double width = static_cast<double>(ctx.St->Inner()) - D(24, mm);
        double want = D(48, mm);
        while (render::Font(face, want)->GetLength(text) > width) want -= 2;
        ASSERT_LT(want, D(48, mm)) << mm;
        ASSERT_GT(want, D(26, mm)) << mm;
        const Painted p = paint(quote(text, "    lines: 1\n"), o);
        ASSERT_EQ(p.of("text").size(), 1u) << mm;
        EXPECT_EQ(sizeOf(p.of("text")[0], face, text), want) << mm;
    }
}

TEST(QuotePaint, MarkupFaces) {
    // Italic markup is set in the serif face, bold in the quote's bold face.
    const Options o = paper(80);
    const Ctx ctx = ctxOf(o);
    struct Case {
        const char* text;
        const char* words;
        std::string face;
    };
    const Case cases[] = {{"*Upright words*", "Upright words", ctx.Font("serif")},
                          {"**Heavy words**", "Heavy words", ctx.Font("quote.bold")}};
    for (const Case& k : cases) {
        const std::vector<Drawn> t = paint(quote(k.text), o).of("text");
        ASSERT_EQ(t.size(), 1u) << k.text;
        EXPECT_EQ(sizeOf(t[0], k.face, k.words), 48) << k.text;
        EXPECT_NE(sizeOf(t[0], ctx.Font("quote"), k.words), 48) << k.text;
    }
}

TEST(QuotePaint, FieldsInOrderDownThePage) {
    const Painted p = paint(quote("Less is more.", "    cite: Mies\n    source: Letters\n    date: Spring\n"), paper(80));
    const std::vector<std::string> order = {"mark", "text", "cite", "source", "date"};
    ASSERT_EQ(p.texts.size(), order.size());
    const int64_t cx = (p.left + p.right) / 2;
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(p.texts[i].field, order[i]);
        if (i > 0) {
            EXPECT_GT(p.texts[i].y0, p.texts[i - 1].y1 - 1) << order[i];
        }
        // Everything is centred on the column.
        EXPECT_NEAR((p.texts[i].x0 + p.texts[i].x1) / 2, cx, 4) << order[i];
    }
    EXPECT_EQ(p.texts[0].text, "“");
    EXPECT_EQ(p.texts[2].text, "MIES");
    EXPECT_EQ(p.texts[3].text, "Letters");
    EXPECT_EQ(p.texts[4].text, "Spring");
}

TEST(QuotePaint, MarkAndEmptyPartsTakeOnlyTheirGaps) {
    for (const int64_t mm : {80, 58}) {
        const Options o = paper(mm);
        const Painted with = paint(quote("Less."), o);
        const Painted without = paint(quote("Less.", "    mark: false\n"), o);
        EXPECT_EQ((with.y - with.y0) - (without.y - without.y0), D(82, mm)) << mm;
        EXPECT_TRUE(without.of("mark").empty()) << mm;
        // The mark stands on its baseline, D(128) under the pen after the first D(10).
        const Drawn mark = with.of("mark").at(0);
        EXPECT_LE(mark.y1, kPen + D(10, mm) + D(128, mm) + 1) << mm;
        EXPECT_GT(mark.y1, kPen + D(10, mm) + D(128, mm) - D(70, mm)) << mm;
        // Without cite, source and date: D(10), the text, D(18), the rule, D(18), D(18).
        const Drawn t = without.of("text").at(0);
        EXPECT_TRUE(without.of("cite").empty()) << mm;
        const InkBox rule = inkIn(without.img, 0, without.img.W, t.y1, without.img.H);
        ASSERT_GE(rule.y0, 0) << mm;
        EXPECT_EQ(without.y, rule.y0 + D(18, mm) + D(18, mm)) << mm;
        // The rule: D(30) each side of the centre, D(2) + 1 rows.
        const int64_t cx = (without.left + without.right) / 2;
        EXPECT_EQ(rule.x0, cx - D(30, mm)) << mm;
        EXPECT_EQ(rule.x1, cx + D(30, mm)) << mm;
        EXPECT_EQ(rule.y1 - rule.y0, D(2, mm)) << mm;
    }
}

TEST(QuotePaint, TheRuleWobblesInTheHandStyleAndTheTextsDoNot) {
    const Painted hand = paint(quote("Less.", "    mark: false\n"), paper(80, "handwritten"));
    const Drawn t = hand.of("text").at(0);
    const InkBox rule = inkIn(hand.img, 0, hand.img.W, t.y1, hand.img.H);
    const int64_t cx = (hand.left + hand.right) / 2;
    const bool exact = rule.x0 == cx - 30 && rule.x1 == cx + 30 && rule.y1 - rule.y0 == 2;
    EXPECT_FALSE(exact);
    // The text is the face's own drawing.
    EXPECT_EQ(sizeOf(t, ctxOf(paper(80, "handwritten")).Font("quote"), "Less."), 48);
}

// The rule stands below the quote's lowest ink with white between, also under handwriting,
// whose descenders reach far below where the pen stops; the modern rule stays D(18) under
// the pen, already that far from its descenders.
TEST(QuotePaint, TheRuleStandsClearOfTheQuotesInk) {
    for (const char* style : {"modern", "handwritten"}) {
        for (const int64_t mm : {80, 58}) {
            for (const char* text : {"Jump in gently.", "All shall be well", "Λίγη υπομονή", "Less."}) {
                const Painted p = paint(quote(text, "    mark: false\n"), paper(mm, style));
                int64_t bottom = 0;
                for (const Drawn& d : p.of("text")) bottom = std::max(bottom, d.y1);
                const int64_t cx = (p.left + p.right) / 2;
                const InkBox rule = inkIn(p.img, cx - D(40, mm), cx + D(40, mm), bottom, p.img.H);
                ASSERT_GE(rule.y0, 0) << style << " " << mm << " " << text;
                // The hand-drawn rule may wobble up by a dot or two.
                EXPECT_GE(rule.y0 - bottom, D(14, mm) - 3) << style << " " << mm << " " << text;
                EXPECT_LE(rule.y0 - bottom, D(14, mm) + D(18, mm)) << style << " " << mm << " " << text;
            }
        }
    }
}

TEST(QuotePaint, CiteInCapitalsShrinksADotAtATimeToEight) {
    struct Case {
        const char* name;
        int64_t mm;
        std::string cite, lang;
        std::string shown;
        double size;  // 0: smaller than D(21), larger than 8
    };
    const std::string long_ = repeat("Someone ", 30) + "Else";
    const Case cases[] = {
        {"short", 80, "Ada Lovelace", "en", "ADA LOVELACE", 21},
        {"short, 58 mm", 58, "Ada Lovelace", "en", "ADA LOVELACE", 15},
        // Greek capitals lose their accents.
        {"Greek", 80, "Σωκράτης", "el", "ΣΩΚΡΑΤΗΣ", 21},
        {"a little long", 80, repeat("Ada ", 8) + "Lovelace", "en", "", 0},
        // 8 dots at the least, at both widths (not D(8)).
        {"very long", 80, long_, "en", "", 8},
        {"very long, 58 mm", 58, long_, "en", "", 8},
    };
    for (const Case& k : cases) {
        Options o = paper(k.mm);
        o.Lang = k.lang;
        const Ctx ctx = ctxOf(o);
        const Painted p = paint(quote("Less.", "    cite: " + k.cite + "\n"), o);
        const std::vector<Drawn> cite = p.of("cite");
        ASSERT_EQ(cite.size(), 1u) << k.name;
        // Drawn a letter at a time: the spaces are not drawn.
        const std::string shown = k.shown.empty() ? ctx.Caps(k.cite) : k.shown;
        std::string letters;
        for (char ch : shown)
            if (ch != ' ') letters += ch;
        EXPECT_EQ(cite[0].text, letters) << k.name;
        // Tracked capitals, 3 dots between letters: the size whose measure is closest to the
        // drawn ink (a few dots of side bearing apart).
        const std::string face = ctx.Font("bold");
        render::Canvas probe(8000, 0, 10, 1);
        double s = 0, off = 6;
        for (double c = 21; c >= 6; --c) {
            const double diff = std::abs(probe.Measure(shown, face, c, 3) - static_cast<double>(cite[0].x1 - cite[0].x0));
            if (diff < off) {
                off = diff;
                s = c;
            }
        }
        if (k.size > 0) {
            EXPECT_EQ(s, k.size) << k.name;
        } else {
            EXPECT_GT(s, 8) << k.name;
            EXPECT_LT(s, 21) << k.name;
            EXPECT_LE(cite[0].x1 - cite[0].x0, p.right - p.left) << k.name;
        }
    }
}

TEST(QuotePaint, DateTodayTextOrNothing) {
    const Options o = paper(80);
    Ctx ctx = ctxOf(o);
    const std::string today = ctx.Text("{today}");
    ASSERT_FALSE(today.empty());
    struct Case {
        std::string date, shown;
    };
    const Case cases[] = {{"true", today}, {"Spring", "Spring"}, {"\"{today}\"", today}, {"false", ""}};
    for (const Case& k : cases) {
        const Painted p = paint(quote("Less.", "    date: " + k.date + "\n"), o);
        const std::vector<Drawn> d = p.of("date");
        if (k.shown.empty()) {
            EXPECT_TRUE(d.empty()) << k.date;
            continue;
        }
        ASSERT_EQ(d.size(), 1u) << k.date;
        EXPECT_EQ(d[0].text, k.shown) << k.date;
    }
}

}  // namespace
}  // namespace blocks
