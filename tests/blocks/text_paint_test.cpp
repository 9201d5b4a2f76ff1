// The header, heading, text and fit painters, at 80 and 58 mm, in both styles and right to
// left: the sizes chosen, the lines broken, the texts drawn and the warnings given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/text.h"
#include "painting.h"
#include "problems.h"

namespace blocks {
namespace {

// ---- heading ----

TEST(HeadingPaint, LevelsAndSizesAtBothWidthsAndStyles) {
    struct Case {
        const char* extra;
        double size;  // at 80 mm
    };
    const Case cases[] = {
        {"", 34}, {"level: 0", 34}, {"level: 1", 34}, {"level: 2", 28}, {"level: 3", 24},
        {"level: 3\n    size: xl", 44}, {"size: 40", 40},
    };
    for (const char* style : {"modern", "handwritten"}) {
        for (int64_t mm : {80, 58}) {
            const double scale = mm == 80 ? 1 : 0.72;
            for (const Case& k : cases) {
                const Options o = paper(mm, style);
                const Painted p = paint(std::string("blocks:\n  - type: heading\n    text: HEH\n    ") + k.extra, o);
                ASSERT_EQ(p.texts.size(), 1u);
                const double size = scale == 1 ? k.size : std::round(k.size * scale);
                // The baseline may fall between two rows: a row either way.
                EXPECT_NEAR(p.texts[0].h(), drawnCap(p.display, size, o), 1) << style << " " << mm << " " << k.extra;
                // D(6) above the ink at least, and the pen below it.
                EXPECT_GE(p.texts[0].y0, kPen + std::round(6 * scale));
                EXPECT_GT(p.y, p.texts[0].y1 + std::round(8 * scale));
            }
        }
    }
}

TEST(HeadingPaint, PrintsMarkupAsItStandsAndWraps) {
    const Painted p = paint("blocks:\n  - type: heading\n    text: '**Net**'\n");
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].text, "**Net**");
    EXPECT_EQ(p.texts[0].field, "text");

    const Painted w = paint("blocks:\n  - type: heading\n    text: one two three four five six seven eight nine ten\n");
    ASSERT_GE(w.texts.size(), 2u);
    for (const Drawn& d : w.texts) {
        EXPECT_GE(d.x0, w.left);
        EXPECT_LE(d.x1, w.right);
    }
}

TEST(HeadingPaint, LevelsOutsideOneToThreeAreRefused) {
    EXPECT_EQ(problems("blocks:\n  - {type: heading, text: A, level: 4}\n"),
              "blocks[0].level: level 4 doesn't exist (use 1, 2 or 3) [line 2]");
    EXPECT_EQ(problems("blocks:\n  - {type: heading, text: A, level: -1}\n"),
              "blocks[0].level: level -1 doesn't exist (use 1, 2 or 3) [line 2]");
    // A record made in code is checked when painted.
    Document doc = Parse("version: 1\nblocks:\n  - {type: heading, text: A}\n");
    dynamic_cast<Heading&>(doc.Blocks[0]).Level = 7;
    EXPECT_THROW(Render(doc, {}), Error);
}

// ---- text ----

TEST(TextPaint, SizesWeightsAndMarkup) {
    for (int64_t mm : {80, 58}) {
        const Options o = paper(mm);
        const double m = mm == 80 ? 23 : 17;  // the step m
        const Painted p = paint("blocks:\n  - type: text\n    text: HHHH\n", o);
        ASSERT_EQ(p.texts.size(), 1u) << mm;
        EXPECT_EQ(p.texts[0].text, "HHHH");
        EXPECT_NEAR(p.texts[0].h(), drawnCap("sans", m, o), 1);
        EXPECT_GE(p.y, p.texts[0].y1 + (mm == 80 ? 6 : 4));
        // Bold and italic markup: the same letters in other faces, without the stars.
        const Painted b = paint("blocks:\n  - type: text\n    text: '**HHHH**'\n", o);
        const Painted i = paint("blocks:\n  - type: text\n    text: '*HHHH*'\n", o);
        EXPECT_EQ(b.texts[0].text, "HHHH");
        EXPECT_EQ(i.texts[0].text, "HHHH");
        EXPECT_GT(b.texts[0].x1 - b.texts[0].x0, p.texts[0].x1 - p.texts[0].x0);
        EXPECT_NE(i.img.Bytes(), p.img.Bytes());
    }
    const Painted big = paint("blocks:\n  - type: text\n    text: HH\n    size: 40\n    weight: black\n");
    EXPECT_NEAR(big.texts[0].h(), capHeight("sans-black", 40), 1);
}

TEST(TextPaint, DefaultsLookTheSame) {
    const std::string words = "    text: HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH\n";
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"    lh: 0\n", "    lh: 1.38\n", true},
        {"    lh: -2\n", "", true},
        {"    weight: regular\n", "", true},
        {"    size: m\n", "", true},
        {"    lh: 2\n", "", false},
        {"    weight: bold\n", "", false},
    };
    for (const Case& k : cases) {
        const Painted a = paint("blocks:\n  - type: text\n" + words + k.a);
        const Painted b = paint("blocks:\n  - type: text\n" + words + k.b);
        EXPECT_EQ(a.img.Bytes() == b.img.Bytes(), k.same) << k.a << " / " << k.b;
    }
    const Painted two = paint("blocks:\n  - type: text\n" + words);
    ASSERT_EQ(two.texts.size(), 2u);  // wrapped in two lines
    EXPECT_EQ(two.texts[1].y0 - two.texts[0].y0, std::round(23 * 1.38));
}

// ---- whole documents ----

TEST(RightToLeft, AlignmentSwapsInMirroredDocuments) {
    struct Case {
        const char* doc;
        char side;  // where the ink sits on the page: l, r or c
    };
    const Case cases[] = {
        {"blocks:\n  - {type: text, text: Hello}\n", 'l'},
        {"dir: rtl\nblocks:\n  - {type: text, text: Hello}\n", 'l'},  // Latin starts at the left
        {"dir: rtl\nblocks:\n  - {type: text, text: '12 345'}\n", 'r'},  // no strong letter: the document's side
        {"dir: rtl\nblocks:\n  - {type: text, text: Hello, align: left}\n", 'l'},
        {"dir: rtl\nblocks:\n  - {type: text, text: Hello, align: right}\n", 'r'},
        {"blocks:\n  - {type: text, text: \"\u05e9\u05dc\u05d5\u05dd\"}\n", 'r'},  // Hebrew starts at the right
        {"dir: rtl\nblocks:\n  - {type: heading, text: Hello, align: right}\n", 'r'},
        {"dir: rtl\nblocks:\n  - {type: fit, text: Hi, align: right}\n", 'r'},
        {"dir: rtl\nblocks:\n  - {type: fit, text: Hi, max: 40, min: 40}\n", 'c'},
        {"dir: rtl\nblocks:\n  - {type: fit, text: Hi, max: 40, min: 40, align: left}\n", 'l'},
        {"lang: he\nblocks:\n  - {type: header, title: \"\u05e9\u05dc\u05d5\u05dd\", rule: false}\n", 'r'},
        {"lang: he\nblocks:\n  - {type: header, title: Hello, rule: false, align: right}\n", 'r'},
    };
    for (const Case& k : cases) {
        for (int64_t mm : {80, 58}) {
            const style::Style st = style::Get("modern", mm);
            const auto [x0, x1] = pageInk(k.doc, paper(mm));
            const int64_t leftGap = x0 - st.Margin, rightGap = st.Paper - st.Margin - 1 - x1;
            // Side bearings of big letters leave a few dots.
            switch (k.side) {
                case 'l': EXPECT_TRUE(leftGap < 12 && rightGap > 100) << k.doc << mm << " " << leftGap << " " << rightGap; break;
                case 'r': EXPECT_TRUE(rightGap < 12 && leftGap > 100) << k.doc << mm << " " << leftGap << " " << rightGap; break;
                default: EXPECT_NEAR(leftGap, rightGap, 3) << k.doc << mm;
            }
        }
    }
}

TEST(RightToLeft, HeaderTopLineIsMirrored) {
    const std::string doc =
        "dir: rtl\nblocks:\n  - {type: header, icon: list-checks, kicker: Plan, meta: '12:00', rule: false}\n";
    const Rendered r = Render(Parse("version: 1\n" + doc), paper(80));
    const Rendered l = Render(Parse("version: 1\n" + std::string(doc.substr(9))), paper(80));
    // The icon's ink sits at the right end in the mirrored page, and at the left end otherwise.
    const auto [rx0, rx1] = inkCols(r.Page);
    const auto [lx0, lx1] = inkCols(l.Page);
    EXPECT_NEAR(lx0, 576 - 1 - rx1, 3);
    EXPECT_NEAR(lx1, 576 - 1 - rx0, 3);
    EXPECT_NE(r.Page.Bytes(), l.Page.Bytes());
}

// ---- fit ----

TEST(FitPaint, SizesChosen) {
    struct Case {
        const char* keys;
        int64_t mm;
        const char* style;
        double size;     // of the capitals drawn
        size_t lines;
    };
    const Case cases[] = {
        {"text: HI", 80, "modern", 150, 1},
        {"text: HI, max: 0, min: 0, lines: 0", 80, "modern", 150, 1},
        {"text: HI", 58, "modern", 108, 1},          // D(150) = 108
        {"text: HI, max: 141", 80, "modern", 142, 1},  // made even
        {"text: HI, max: 141", 58, "modern", 102, 1},  // 101.52 to 102
        {"text: HI, max: 40, min: 40", 80, "modern", 40, 1},
        {"text: HI HI HI HI HI HI, lines: 2", 80, "modern", 0, 2},
        {"text: HI, max: 80", 80, "handwritten", 80, 1},
        {"text: HI, max: 80", 58, "handwritten", 58, 1},
    };
    for (const Case& k : cases) {
        const Options o = paper(k.mm, k.style);
        const Painted p = paint(std::string("blocks:\n  - {type: fit, ") + k.keys + "}\n", o);
        ASSERT_EQ(p.texts.size(), k.lines) << k.keys;
        EXPECT_TRUE(p.warnings.empty()) << k.keys << ": " << p.warnings[0].Msg;
        if (k.size > 0) {
            EXPECT_EQ(p.texts[0].h(), capHeight(p.display, k.size)) << k.keys << " " << k.mm;
        }
        for (const Drawn& d : p.texts) {
            EXPECT_GE(d.x0, p.left) << k.keys;
            EXPECT_LE(d.x1, p.right) << k.keys;
        }
    }
}

TEST(FitPaint, TheLargestEvenSizeThatFitsTheLines) {
    // Two lines allowed: the first size down from 150 in steps of 2 at which it takes two lines.
    const Painted p = paint("blocks:\n  - {type: fit, text: HI HI HI HI HI HI, lines: 2}\n");
    ASSERT_EQ(p.texts.size(), 2u);
    double size = 150;
    while (render::LayoutSpans({{"HI HI HI HI HI HI", "sans-black"}}, size, 520).size() > 2) size -= 2;
    EXPECT_EQ(p.texts[0].h(), capHeight("sans-black", size));
    EXPECT_NE(capHeight("sans-black", size), capHeight("sans-black", size + 2));
    // Ink lines do not touch, and the pen ends below the last.
    EXPECT_GT(p.texts[1].y0 - p.texts[0].y1, 3);
    EXPECT_GT(p.y, p.texts[1].y1);
    // No space above: the ink starts right at the pen.
    EXPECT_EQ(p.texts[0].y0, kPen + std::ceil(glyphInk("ÁH", "sans-black", size).first) -
                                 glyphInk("HI HI HI", "sans-black", size).first);
}

TEST(FitPaint, Warnings) {
    // A text that fits one line at 38 but not at 40.
    std::string words = "HI";
    while (render::LayoutSpans({{words + " HI", "sans-black"}}, 40, 520).size() == 1) words += " HI";
    ASSERT_EQ(render::LayoutSpans({{words + " HI", "sans-black"}}, 38, 520).size(), 1u) << "pick another text";
    words += " HI";

    const std::string small = "the text only fits at the smallest size (38 dots), so it won't print big; shorten it, "
                              "or use a text block";
    struct Case {
        std::string keys;
        std::vector<std::string> warned;
        size_t lines;
        double size;
    };
    const Case cases[] = {
        {"text: " + words + ", max: 40, min: 38, lines: 1", {small}, 1, 38},
        {"text: " + words + ", max: 38, min: 38, lines: 1", {}, 1, 38},  // one size tried: nothing smaller
        {"text: " + words + " HI HI, max: 38, min: 38, lines: 1",
         {"the text doesn't fit 1 lines even at 38 dots; shorten it or allow more lines"}, 2, 38},
        {"text: " + words + " HI HI, max: 40, min: 38, lines: 1",
         {"the text doesn't fit 1 lines even at 38 dots; shorten it or allow more lines"}, 2, 38},
        {"text: " + words + " " + words + ", lines: 2", {}, 2, 0},
        // A max under the default floor brings the floor down: a note's max_size=30 prints at 30.
        {"text: HI, max: 30", {}, 1, 30},
        {"text: " + words + " " + words + " " + words + ", max: 20, lines: 1",
         {"the text doesn't fit 1 lines even at 20 dots; shorten it or allow more lines"}, 2, 20},
        // Under the smallest legible size the floor stops: the text prints there, and says why.
        {"text: HI, max: 10", {"max 10 is smaller than any legible text, so the text prints at 16 dots"}, 1, 16},
        {"text: HI, max: 1", {"max 1 is smaller than any legible text, so the text prints at 16 dots"}, 1, 16},
        {"text: " + words + " " + words + " " + words + " " + words + ", max: 12, lines: 1",
         {"max 12 is smaller than any legible text, so the text prints at 16 dots",
          "the text doesn't fit 1 lines even at 16 dots; shorten it or allow more lines"},
         2, 16},
        // Rounded up to the floor, a max under it still says why the text isn't that small.
        {"text: HI, max: 15", {"max 15 is smaller than any legible text, so the text prints at 16 dots"}, 1, 16},
        // One text, whether lines is written or left at 6.
        {"text: " + std::string(400, 'H'),
         {"the text doesn't fit 6 lines even at 36 dots; shorten it or allow more lines"}, 0, 36},
        // A max under a written min: printed at min, and said so; the lines warning only where
        // the text doesn't fit there. A small max does not bring a written min down.
        {"text: HI, max: 20, min: 30", {"max 20 is below min 30, so min is used and the text prints at 30 dots"}, 1, 30},
        {"text: HI, max: 10, min: 24, lines: 2",
         {"max 10 is below min 24, so min is used and the text prints at 24 dots"}, 1, 24},
        {"text: " + words + " " + words + ", max: 30, min: 60",
         {"max 30 is below min 60, so min is used and the text prints at 60 dots"}, 4, 60},
        {"text: " + words + " " + words + ", max: 30, min: 60, lines: 2",
         {"max 30 is below min 60, so min is used and the text prints at 60 dots",
          "the text doesn't fit 2 lines even at 60 dots; shorten it or allow more lines"},
         4, 60},
        {"text: HI, max: 59, min: 60", {"max 59 is below min 60, so min is used and the text prints at 60 dots"}, 1, 60},
        {"text: HI, max: 31, min: 31", {}, 1, 32},  // equal sizes are not crossed
    };
    for (const Case& k : cases) {
        const Painted p = paint("blocks:\n  - {type: fit, " + k.keys + "}\n");
        EXPECT_EQ(p.warned(), k.warned) << k.keys;
        if (k.lines > 0) {
            EXPECT_EQ(p.texts.size(), k.lines) << k.keys;
        }
        for (const Drawn& d : p.texts) {
            if (k.size > 0) {
                EXPECT_EQ(d.h(), capHeight("sans-black", k.size)) << k.keys;
            }
        }
    }
    // A word wider than the paper even at the floor is cut by the line breaker at the floor.
    const Painted cut = paint("blocks:\n  - {type: fit, text: " + std::string(60, 'H') + "}\n");
    EXPECT_GT(cut.texts.size(), 1u);
    for (const Drawn& d : cut.texts) EXPECT_EQ(d.h(), capHeight("sans-black", 36));
    // At 58 mm the floor of 36 is D(36) = 26.
    const Painted narrow = paint("blocks:\n  - {type: fit, text: " + std::string(60, 'H') + "}\n", paper(58));
    EXPECT_EQ(narrow.warned(), std::vector<std::string>{
                                   "the text doesn't fit 6 lines even at 26 dots; shorten it or allow more lines"});
    // At 58 mm a min of 60 is D(60) = 43, set at 44, the size the crossed sizes print at.
    const Painted crossed58 = paint("blocks:\n  - {type: fit, text: HI, max: 30, min: 60}\n", paper(58));
    EXPECT_EQ(crossed58.warned(),
              std::vector<std::string>{"max 30 is below min 60, so min is used and the text prints at 44 dots"});
    // At 58 mm a max of 15 is D(15) = 10.8, set at 10, under the floor D(16) = 11.52, set at 12.
    const Painted small58 = paint("blocks:\n  - {type: fit, text: HI, max: 15}\n", paper(58));
    EXPECT_EQ(small58.warned(),
              std::vector<std::string>{"max 15 is smaller than any legible text, so the text prints at 12 dots"});
    for (const Drawn& d : small58.texts) EXPECT_EQ(d.h(), capHeight("sans-black", 12));
    for (const Drawn& d : narrow.texts) EXPECT_EQ(d.h(), capHeight("sans-black", 26));
}

TEST(FitPaint, BigPresets) {
    // lines 2, from 140 down to 28
    const Painted p = paint("blocks:\n  - {type: big, text: HI}\n");
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].h(), capHeight("sans-black", 140));
    const Painted l = paint("blocks:\n  - {type: big, text: " + std::string(200, 'H') + "}\n");
    EXPECT_EQ(l.warned(), std::vector<std::string>{
                              "the text doesn't fit 2 lines even at 28 dots; shorten it or allow more lines"});
}

TEST(TextPaint, SizesFarOverThePaperGetTheStylesMessage) {
    // The decoder leaves a size's number to the style, whose message names the paper.
    for (const std::string size : {"600", "99999", "1e9"}) {
        EXPECT_EQ(failure("blocks:\n  - {type: text, text: Hi, size: " + size + "}\n"),
                  "blocks[0]: size " + size + " is more dots than 80 mm paper is wide; use at most 576 [line 3]");
    }
}

TEST(FitPaint, Refusals) {
    const std::string sizeHint = " (use 1 to 576 dots (a template's max_size sets max)) [line 3]";
    const auto illegible = [](const char* max) {
        return std::string("max ") + max + " is smaller than any legible text, so the text prints at 16 dots";
    };
    struct Case {
        const char* keys;
        std::string want;                  // the refusal; empty: printed
        std::vector<std::string> warned;  // when printed
    };
    const Case cases[] = {
        {"max: 600", "blocks[0]: max: 600 isn't a text size" + sizeHint, {}},
        {"max: -1", "blocks[0]: max: -1 isn't a text size" + sizeHint, {}},
        {"min: 577", "blocks[0]: min: 577 isn't a text size" + sizeHint, {}},
        {"max: 600, min: -3", "blocks[0]: max: 600 isn't a text size" + sizeHint, {}},  // max first
        // Crossed sizes print at min; a max alone under the default floor brings it down.
        {"max: 20, min: 30", "", {"max 20 is below min 30, so min is used and the text prints at 30 dots"}},
        {"max: 30", "", {}},
        {"max: 16", "", {}},
        {"max: 15", "", {illegible("15")}},  // printed at the floor, with a warning
        {"max: 0.5", "", {illegible("0.5")}},
        // Wider than the paper at 576: the line breaker cuts the word.
        {"max: 576, min: 576", "", {"the text doesn't fit 6 lines even at 576 dots; shorten it or allow more lines"}},
        // Values far out reach these messages too, not a bound of the decoder's.
        {"max: 99999", "blocks[0]: max: 99999 isn't a text size" + sizeHint, {}},
        {"min: -30000", "blocks[0]: min: -30000 isn't a text size" + sizeHint, {}},
        {"lines: -3", "blocks[0]: lines: -3 isn't a number of lines (use a number of lines, like 3) [line 3]", {}},
    };
    for (const Case& k : cases) {
        const std::string yaml = std::string("blocks:\n  - {type: fit, text: Hi, ") + k.keys + "}\n";
        EXPECT_EQ(failure(yaml), k.want) << k.keys;
        if (k.want.empty()) {
            EXPECT_EQ(paint(yaml).warned(), k.warned) << k.keys;
        }
    }
    // Values made in code that no decoder would let through.
    Document doc = Parse("version: 1\nblocks:\n  - {type: fit, text: A}\n");
    Fit& fit = dynamic_cast<Fit&>(doc.Blocks[0]);
    fit.Max = std::nan("");
    EXPECT_THROW(Render(doc, {}), Error);
    fit.Max = 0;
    fit.Lines = -1;
    try {
        Render(doc, {});
        ADD_FAILURE() << "rendered";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "blocks[0]: lines: -1 isn't a number of lines (use a number of lines, like 3) [line 3]");
    }
}

TEST(FitSize, Search) {
    // Sizes tried: start, start - 2, ... while above smallest - 1.
    const auto wide = fitSize("HI", "sans-black", 150, 36, 1000, 1);
    EXPECT_EQ(wide.size, 150);
    EXPECT_TRUE(wide.fits);
    ASSERT_EQ(wide.lines.size(), 1u);

    const auto none = fitSize("HHHHHHHHHH", "sans-black", 60, 36, 100, 1);
    EXPECT_EQ(none.size, 36);
    EXPECT_FALSE(none.fits);
    EXPECT_GT(none.lines.size(), 1u);  // cut at the floor

    const auto under = fitSize("HI", "sans-black", 30, 36, 1000, 1);  // start below the floor
    EXPECT_EQ(under.size, 36);
    EXPECT_FALSE(under.fits);

    // An odd floor: sizes 41, 39, 37 tried, then the floor itself.
    const auto odd = fitSize("HHHHHHHHHH", "sans-black", 41, 36, 1, 1);
    EXPECT_EQ(odd.size, 36);
    EXPECT_FALSE(odd.fits);

    // A word wider than the width steps down even when the line count would allow it.
    const double len40 = render::Font("sans-black", 40)->GetLength("HHHH");
    const auto word = fitSize("HHHH", "sans-black", 44, 30, len40, 99);
    EXPECT_EQ(word.size, 40);
    EXPECT_TRUE(word.fits);

    // Every size tried costs the text's length and one, and so does the layout at the floor:
    // from 60 to 36, 13 sizes and the floor, 14 times 3.
    int64_t work = 42;
    const auto paid = fitSize("HI", "sans-black", 60, 36, 1, 1, &work);
    EXPECT_FALSE(paid.spent);
    EXPECT_EQ(paid.size, 36);
    EXPECT_EQ(work, 0);
    work = 41;
    const auto spent = fitSize("HI", "sans-black", 60, 36, 1, 1, &work);
    EXPECT_TRUE(spent.spent);
    EXPECT_TRUE(spent.lines.empty());
    work = 6;
    EXPECT_TRUE(fitSize("HI", "sans-black", 150, 36, 1000, 1, &work).fits);  // the first size fits
    EXPECT_EQ(work, 3);

    EXPECT_THROW(fitSize("HI", "sans", std::nan(""), 36, 100, 1), pil::Error);
    EXPECT_THROW(fitSize("HI", "sans", 1e12, 36, 100, 1), pil::Error);
}

// A fit line that a receipt repeats is searched once per render: the next one is set at the
// same size, line for line, and spends the same budget, so a budget too small for it still
// stops the render there.
TEST(FitPaint, RepeatedTextReusesTheSearch) {
    Document doc = Parse("version: 1\nblocks:\n  - {type: fit, text: Back by 5 pm, lines: 1}\n"
                         "  - {type: fit, text: Back by 5 pm, lines: 1}\n  - {type: fit, text: Back by 6 pm, lines: 1}\n");
    Ctx ctx = NewCtx(doc, paper(80));
    const auto run = [&](size_t i) {
        Block& b = doc.Blocks[i];
        Ctx child = ctx;
        child.cur = &b.common();
        blockCanvas bc = child.canvasRoom(ctx.St->Inner(), 16);
        bc.C.M = 16;
        bc.C.Y = kPen;
        bc.C.Ensure(kPen);
        const int64_t before = *ctx.fitWork;
        b.Paint(child, bc.C);
        return std::make_pair(before - *ctx.fitWork, bc.C.Img.Bytes());
    };
    const auto first = run(0);
    EXPECT_GT(first.first, 0);
    const auto again = run(1);
    EXPECT_EQ(again.first, first.first);
    EXPECT_TRUE(again.second == first.second) << "the same picture";
    EXPECT_EQ(ctx.fits->size(), 1u);
    const auto other = run(2);
    EXPECT_TRUE(other.second != first.second);
    EXPECT_EQ(ctx.fits->size(), 2u);

    *ctx.fitWork = first.first - 1;
    try {
        run(1);
        ADD_FAILURE() << "the budget ran out";
    } catch (const Error& e) {
        EXPECT_NE(e.Msg.find("fitting takes too long"), std::string::npos) << e.Msg;
    }
}

// ---- header ----

TEST(HeaderPaint, TitleShrinksThenWraps) {
    struct Case {
        int64_t mm;
        const char* style;
        double size, least;  // requested size and floor
    };
    const Case cases[] = {{80, "modern", 50, 34}, {58, "modern", 36, 24}, {80, "handwritten", 50, 34},
                          {58, "handwritten", 36, 24}};
    for (const Case& k : cases) {
        const Options o = paper(k.mm, k.style);
        const style::Style st = style::Get(k.style, k.mm);
        const double inner = static_cast<double>(st.Inner());
        const std::string face = st.Font("", "display");
        // Titles of 2 to 40 capitals: each is drawn at the first size from the top, in steps
        // of 2, at which it fits the line, and wraps at the floor when none does.
        for (int n : {2, 8, 12, 14, 16, 18, 20, 40}) {
            std::string title;
            for (int i = 0; i < n; i++) title += i % 5 == 4 ? " " : "H";
            while (title.back() == ' ') title.pop_back();
            const Painted p = paint("blocks:\n  - {type: header, title: " + title + ", rule: false}\n", o);
            const std::vector<Drawn> lines = p.of("title");
            ASSERT_FALSE(lines.empty());
            double want = k.size;
            Document doc = Parse("version: 1\nblocks: []\n");
            Ctx ctx = NewCtx(doc, o);
            render::Canvas probe(st.Paper, 0, 16, 1);
            probe.Type = ctx.typeHookFor(ctx.tune);
            while (want > k.least && probe.Measure(title, face, want, 0) > inner) want -= 2;
            // The baseline may fall between rows; the width tells neighbouring sizes apart.
            EXPECT_NEAR(lines[0].h(), drawnCap(face, want, o), 1) << k.style << k.mm << " " << n;
            if (lines.size() == 1) {
                const render::FaceSize fs = probe.Typed(face, want, 0);
                EXPECT_NEAR(lines[0].x1 - lines[0].x0, inkWidth(title, fs.Face, fs.Size), 1)
                    << k.style << k.mm << " " << n;
            }
            EXPECT_EQ(lines.size() > 1, probe.Measure(title, face, want, 0) > inner) << k.style << k.mm << " " << n;
            EXPECT_TRUE(p.of("kicker").empty() && p.of("meta").empty());
        }
    }
    // An explicit size under the floor is never shrunk.
    const Painted l = paint("blocks:\n  - {type: header, title: HHHH HHHH HHHH HHHH HHHH HHHH, size: l}\n");
    ASSERT_GT(l.of("title").size(), 1u);
    EXPECT_NEAR(l.of("title")[0].h(), capHeight("sans-black", 32), 1);
}

TEST(HeaderPaint, MetaValues) {
    struct Case {
        const char* meta;
        const char* drawn;  // null: no meta
    };
    const Case cases[] = {
        {"true", "Tue 16 Dec 2025"}, {"false", nullptr}, {"~", nullptr}, {"''", nullptr}, {"null", nullptr},
        {"'true'", "true"},          {"yes", "yes"},     {"Week {date:+1w}", "Week Tue 23 Dec 2025"},
    };
    for (const Case& k : cases) {
        const Painted p = paint(std::string("blocks:\n  - type: header\n    meta: ") + k.meta + "\n", paper(80));
        const std::vector<Drawn> meta = p.of("meta");
        if (k.drawn == nullptr) {
            EXPECT_TRUE(meta.empty()) << k.meta;
            // No top line at all: only the space and the rule.
            EXPECT_EQ(p.y, kPen + 14 + 10 + 5 + 10 + 4) << k.meta;
            continue;
        }
        ASSERT_EQ(meta.size(), 1u) << k.meta;
        EXPECT_EQ(meta[0].text, k.drawn);
        EXPECT_NEAR(meta[0].x1, p.right, 3) << k.meta;  // ends at the right edge
        EXPECT_EQ(p.y, kPen + 14 + 30 + 10 + 5 + 10 + 4) << k.meta;
    }
}

TEST(HeaderPaint, KickerIconAndMetaShare) {
    const Options o = paper(80);
    const Painted plain = paint("blocks:\n  - {type: header, kicker: 'plan straße', meta: '9:00'}\n", o);
    ASSERT_EQ(plain.of("kicker").size(), 1u);
    EXPECT_EQ(plain.of("kicker")[0].text, "PLANSTRASSE");  // always capitals, a letter at a time
    EXPECT_NEAR(plain.of("kicker")[0].x0, plain.left, 2);

    const Painted icon = paint("blocks:\n  - {type: header, icon: list-checks, kicker: plan}\n", o);
    EXPECT_TRUE(icon.warnings.empty());
    EXPECT_NEAR(icon.of("kicker")[0].x0, icon.left + 34, 2);

    // An unknown icon: warned once, and the kicker starts at the margin.
    const Painted none = paint("blocks:\n  - {type: header, icon: nope, kicker: plan, title: T}\n", o);
    EXPECT_EQ(none.warned(),
              std::vector<std::string>{"no icon \"nope\"; leaving it out (run `scrivlet icons` for the list)"});
    EXPECT_NEAR(none.of("kicker")[0].x0, none.left, 2);
    EXPECT_EQ(none.of("title").size(), 1u);

    // A meta that does not fit beside the kicker shrinks a dot at a time to 15, then takes a
    // line of its own at 18, and the pen ends 22 lower.
    const std::string kicker = "kicker: a long kicker for the top line";
    const auto meta = [&](std::string m) {
        return paint("blocks:\n  - {type: header, " + kicker + ", meta: '" + m + "', rule: false}\n", o);
    };
    const Painted fits = meta("12:00");
    const Painted own = meta("Tuesday 16 December 2025 at noon");
    ASSERT_EQ(own.of("meta").size(), 1u);
    EXPECT_GT(own.of("meta")[0].y0, own.of("kicker")[0].y1);
    EXPECT_EQ(own.y - fits.y, 22);
    // At 58 mm the meta's own line adds D(22) = 16.
    const auto narrow = [&](std::string m) {
        return paint("blocks:\n  - {type: header, " + kicker + ", meta: '" + m + "', rule: false}\n", paper(58));
    };
    EXPECT_EQ(narrow("Tuesday 16 December").y - narrow("1").y, 16);
    // Find a meta that fits only shrunk: it is drawn smaller, on the kicker's line.
    bool sawShrunk = false;
    for (std::string m = "12:00"; m.size() < 40 && !sawShrunk; m += "0") {
        const Painted p = meta(m);
        if (p.y != fits.y) break;
        const Drawn d = p.of("meta")[0];
        if (d.text.find(':') != std::string::npos && d.h() < fits.of("meta")[0].h()) {
            sawShrunk = true;
            EXPECT_LT(d.y0, p.of("kicker")[0].y1);
            EXPECT_GE(d.x0, p.of("kicker")[0].x1 + 16 - 2);
        }
    }
    EXPECT_TRUE(sawShrunk);
}

TEST(HeaderPaint, UpperRuleAndNarrowPaper) {
    const Painted up = paint("blocks:\n  - {type: header, title: straße, kicker: k, meta: 'a b', upper: true}\n");
    EXPECT_EQ(up.of("title")[0].text, "STRASSE");
    EXPECT_EQ(up.of("meta")[0].text, "a b");

    struct Case {
        int64_t mm;
        const char* style;
        double rule;  // the whole rule: gap, weight, gap and the space after
    };
    for (const Case& k : {Case{80, "modern", 10 + 5 + 10 + 4}, Case{58, "modern", 7 + 4 + 7 + 3},
                          Case{80, "handwritten", 10 + 4 + 10 + 4}, Case{58, "handwritten", 7 + 3 + 7 + 3}}) {
        const Options o = paper(k.mm, k.style);
        const Painted with = paint("blocks:\n  - {type: header, title: Hi}\n", o);
        const Painted without = paint("blocks:\n  - {type: header, title: Hi, rule: false}\n", o);
        EXPECT_EQ(with.y - without.y, k.rule) << k.style << k.mm;
    }
}

// ---- reviewed pictures ----

// Small documents whose whole page was looked at and kept (expectKept).
TEST(TextGolden, Pages) {
    const std::string doc =
        "version: 1\n"
        "blocks:\n"
        "  - {type: header, icon: list-checks, kicker: Weekend plan, meta: Sat 20 Dec, title: Saturday errands}\n"
        "  - {type: heading, text: Morning}\n"
        "  - {type: text, text: 'Pick up **fresh bread** and *ripe* tomatoes before noon.'}\n"
        "  - {type: heading, text: Afternoon, level: 3}\n"
        "  - {type: fit, text: Back by 5 pm, lines: 1}\n";
    struct Case {
        const char* name;
        int64_t mm;
        const char* style;
        const char* dir;
    };
    const Case cases[] = {{"page-80-modern", 80, "modern", ""},
                          {"page-58-handwritten", 58, "handwritten", ""},
                          {"page-80-modern-rtl", 80, "modern", "rtl"}};
    for (const Case& k : cases) {
        Options o = paper(k.mm, k.style);
        o.Dir = k.dir;
        const Rendered r = Render(Parse(doc), o);
        EXPECT_TRUE(r.Warnings.empty());
        expectKept("paint", k.name, r.Page);
    }
}

}  // namespace
}  // namespace blocks
