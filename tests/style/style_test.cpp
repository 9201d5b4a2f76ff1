/*
 * Checks the styles that style::Get builds from a name and a paper width, and the screen copies
 * that ForScreen makes of them. Most tests walk a table of literal rows, so a changed size, token
 * or font face shows up as a failure naming its row. Failures go through errorText, which returns
 * the message of a style::Error or an empty string when nothing is raised, so comparing the text
 * also proves that the call failed. The tests share no state: each gets its own styles.
 */
#include "style/style.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/errors.h"

namespace {

using support::errorText;

// Names match in any case, "hand" is short for "handwritten", and an empty name means modern.
// Paper may be given in millimetres or dots, and 0 means the 576-dot width. Name and Paper hold
// the resolved values, so ("Hand", 58) gives "handwritten" and 384.
TEST(Style, GetNamesAndPapers) {
    struct Row {
        std::string name;
        int64_t paper;
        std::string want;
        int64_t dots, margin;
        double scale;
    };
    const Row rows[] = {
        {"", 0, "modern", 576, 28, 1.0},
        {"modern", 80, "modern", 576, 28, 1.0},
        {"MODERN", 576, "modern", 576, 28, 1.0},
        {"Modern", 58, "modern", 384, 24, 0.72},
        {"Hand", 58, "handwritten", 384, 24, 0.72},
        {"hand", 384, "handwritten", 384, 24, 0.72},
        {"HandWritten", 80, "handwritten", 576, 28, 1.0},
    };
    for (const Row& r : rows) {
        style::Style s = style::Get(r.name, r.paper);
        EXPECT_EQ(s.Name, r.want) << r.name << " " << r.paper;
        EXPECT_EQ(s.Paper, r.dots) << r.name << " " << r.paper;
        EXPECT_EQ(s.Margin, r.margin) << r.name << " " << r.paper;
        // The narrow scale is 0.72, not the ratio of the widths (384 / 576 is about 0.667), so it
        // can't be derived from the paper.
        EXPECT_EQ(s.Scale, r.scale) << r.name << " " << r.paper;
        EXPECT_EQ(s.Screen, 0);
        // The margin is taken off both sides: 576 - 2 × 28 = 520, and 384 - 2 × 24 = 336.
        EXPECT_EQ(s.Inner(), r.dots - 2 * r.margin);
        EXPECT_EQ(s.PrintPaper(), r.dots);
    }
}

TEST(Style, GetFailures) {
    // The paper is checked before the name.
    EXPECT_EQ(errorText<style::Error>([] { style::Get("modern", 100); }),
              "paper must be 80 or 58 (mm), or 576 or 384 (dots), not 100");
    // Both arguments are wrong here, so the message shows which check comes first.
    EXPECT_EQ(errorText<style::Error>([] { style::Get("fancy", 100); }),
              "paper must be 80 or 58 (mm), or 576 or 384 (dots), not 100");
    // Only 0 stands for the default width; a negative one is refused and quoted with its sign.
    EXPECT_EQ(errorText<style::Error>([] { style::Get("modern", -58); }),
              "paper must be 80 or 58 (mm), or 576 or 384 (dots), not -58");
    EXPECT_EQ(errorText<style::Error>([] { style::Get("fancy", 80); }),
              "unknown style \"fancy\"; built-in styles: modern, handwritten");
    // The name as passed, not lower-cased.
    EXPECT_EQ(errorText<style::Error>([] { style::Get("Fancy Style", 0); }),
              "unknown style \"Fancy Style\"; built-in styles: modern, handwritten");
    // A near miss is suggested.
    EXPECT_EQ(errorText<style::Error>([] { style::Get(" modern", 0); }),
              "unknown style \" modern\"; built-in styles: modern, handwritten; did you mean modern?");
    // The suggestion may be the short name "hand", though the list of built-in styles leaves it
    // out.
    EXPECT_EQ(errorText<style::Error>([] { style::Get("hnd", 0); }),
              "unknown style \"hnd\"; built-in styles: modern, handwritten; did you mean hand?");
    // The near-miss search ignores case: this is one letter short of "handwritten" and is still
    // matched, while the message quotes it in capitals.
    EXPECT_EQ(errorText<style::Error>([] { style::Get("HANDWRITEN", 0); }),
              "unknown style \"HANDWRITEN\"; built-in styles: modern, handwritten; did you mean handwritten?");
}

TEST(Style, OtherFields) {
    struct Row {
        std::string name;
        double rough, handRough;
    };
    for (const Row& r : {Row{"modern", 0, 1.3}, Row{"handwritten", 1.3, 1.3}}) {
        // Neither roughness value changes with the paper: 1.3 stays 1.3 at 384 dots, where a
        // scaled one would be 0.936.
        for (int64_t paper : {576, 384}) {
            style::Style s = style::Get(r.name, paper);
            EXPECT_EQ(s.Rough, r.rough) << r.name;
            EXPECT_EQ(s.HandRough, r.handRough) << r.name;
        }
    }
    // The margin field at 384 is 24, not the scaled margin token.
    style::Style s = style::Get("modern", 58);
    EXPECT_EQ(s.Margin, 24);
    // 28 × 0.72 = 20.16, rounded to 20. Code that wants the page margin has to read the field,
    // since the two differ on narrow paper.
    EXPECT_EQ(s.T("margin"), 20);
}

// Every token of the table with its value in each style at 576 and 384 dots.
TEST(Style, Tokens) {
    struct Row {
        std::string token;
        double modern, hand;        // at 576
        double modern384, hand384;  // at 384
    };
    // Most values at 384 are the 576 value × 0.72, rounded to whole dots: rule.header is 5 × 0.72
    // = 3.6, so 4, in modern, and 4 × 0.72 = 2.88, so 3, in handwritten. The two tracking tokens
    // and threshold are neither scaled nor rounded.
    const Row rows[] = {
        {"margin", 28, 28, 20, 20},
        {"rule.weight", 2, 2, 1, 1},
        {"rule.header", 5, 4, 4, 3},
        {"radius", 14, 14, 10, 10},
        {"radius.frame", 22, 22, 16, 16},
        {"kicker.size", 19, 19, 14, 14},
        {"kicker.tracking", 2.4, 1.4, 2.4, 1.4},
        {"section.size", 17, 17, 12, 12},
        {"section.tracking", 1.6, 1.0, 1.6, 1.0},
        {"header.title", 50, 50, 36, 36},
        {"header.title.min", 34, 34, 24, 24},
        {"icon", 26, 26, 19, 19},
        {"checkbox", 28, 28, 20, 20},
        {"frame.door", 8, 8, 6, 6},
        {"frame.pad", 26, 26, 19, 19},
        {"frame.bleed", 10, 10, 7, 7},
        {"space.xs", 4, 4, 3, 3},
        {"space.s", 8, 8, 6, 6},
        {"space.m", 14, 14, 10, 10},
        {"space.l", 24, 24, 17, 17},
        {"space.xl", 40, 40, 29, 29},
        {"qr.size", 220, 220, 158, 158},
        {"qr.module.min", 3, 3, 2, 2},
        {"threshold", 150, 150, 150, 150},
    };
    style::Style m576 = style::Get("modern", 80), m384 = style::Get("modern", 58);
    style::Style h576 = style::Get("handwritten", 80), h384 = style::Get("handwritten", 58);
    for (const Row& r : rows) {
        EXPECT_EQ(m576.T(r.token), r.modern) << r.token;
        EXPECT_EQ(h576.T(r.token), r.hand) << r.token;
        EXPECT_EQ(m384.T(r.token), r.modern384) << r.token;
        EXPECT_EQ(h384.T(r.token), r.hand384) << r.token;
    }
    // No token beyond the table.
    EXPECT_EQ(m576.Tokens.size(), std::size(rows));
    // The rows have distinct names and each was found above, so an equal count leaves no room for
    // a token the table lacks. A new token needs a row here.
    EXPECT_EQ(h384.Tokens.size(), std::size(rows));
}

TEST(Style, MissingTokenFails) {
    style::Style s = style::Get("handwritten", 80);
    EXPECT_EQ(errorText<style::Error>([&] { s.T("space.xxl"); }), "style handwritten has no token \"space.xxl\"");
}

TEST(Style, Steps) {
    struct Row {
        std::string step;
        double at576, at384;
    };
    // The narrow sizes are scaled and rounded like tokens: xs is 16 × 0.72 = 11.52, so 12, and xl
    // is 44 × 0.72 = 31.68, so 32.
    const Row rows[] = {
        {"xs", 16, 12}, {"s", 19, 14}, {"m", 23, 17}, {"lead", 26, 19},
        {"l", 32, 23}, {"xl", 44, 32}, {"xxl", 50, 36},
    };
    for (const std::string name : {"modern", "handwritten"}) {
        style::Style big = style::Get(name, 576), small = style::Get(name, 384);
        for (const Row& r : rows) {
            EXPECT_EQ(big.Size(r.step, ""), r.at576) << name << " " << r.step;
            EXPECT_EQ(small.Size(r.step, ""), r.at384) << name << " " << r.step;
            // The empty value takes the fallback.
            EXPECT_EQ(small.Size("", r.step), r.at384) << name << " " << r.step;
        }
        // The names come in order of size, not of the alphabet; the size error messages list them
        // in the same order.
        EXPECT_EQ(big.StepNames(), (std::vector<std::string>{"xs", "s", "m", "lead", "l", "xl", "xxl"}));
    }
}

TEST(Style, NumberSizes) {
    struct Row {
        std::string value;
        double at576, at384;
    };
    // At scale 1 a number keeps its fraction, as 12.5 and 20.8333 do. At 0.72 the product is
    // rounded to whole dots, so a small but valid number such as 0.5 can end as 0.
    const Row rows[] = {
        {"12.5", 12.5, 9},  // 9.0 exactly
        {"576", 576, 415},  // 414.72
        {"1", 1, 1},        // 0.72
        {"0.5", 0.5, 0},    // 0.36
        {"20.8333", 20.8333, 15},
        {"25", 25, 18},  // 18.0
        {"1e2", 100, 72},
    };
    style::Style big = style::Get("modern", 0), small = style::Get("modern", 58);
    for (const Row& r : rows) {
        // The fallback "m" must have no effect when a value is given; it would give 23 and 17.
        EXPECT_EQ(big.Size(r.value, "m"), r.at576) << r.value;
        EXPECT_EQ(small.Size(r.value, "m"), r.at384) << r.value;
    }
    // Halves go away from zero (2.5 gives 3, not the even 2).
    style::Style twice = big.ForScreen(2);
    EXPECT_EQ(twice.D(1.25), 3);
    // -1.25 × 2 = -2.5 goes to -3, which tells rounding away from zero from rounding halves up,
    // which would give -2.
    EXPECT_EQ(twice.D(-1.25), -3);
    EXPECT_EQ(twice.D(0.75), 2);
    EXPECT_EQ(small.D(-12.5), -9);
}

TEST(Style, SizeFailures) {
    style::Style s = style::Get("modern", 0);
    const std::string steps = "xs, s, m, lead, l, xl, xxl";
    struct Row {
        std::string value, fallback, message;
    };
    // The limit is inclusive: 576 passes in NumberSizes and 577 fails here. "inf" counts as a
    // number that is too large, while "NaN", zero and negative numbers get the message for
    // something that is no size at all. Step names are matched exactly, so "M" fails although
    // style names ignore case. The message repeats the text as written, "1e9" and not its digits.
    const Row rows[] = {
        {"577", "m", "size 577 is more dots than 80 mm paper is wide; use at most 576"},
        {"1e9", "m", "size 1e9 is more dots than 80 mm paper is wide; use at most 576"},
        {"inf", "m", "size inf is more dots than 80 mm paper is wide; use at most 576"},
        {"0", "m", "size \"0\" is not a step (" + steps + ") or a number of dots"},
        {"-3", "m", "size \"-3\" is not a step (" + steps + ") or a number of dots"},
        {"big", "m", "size \"big\" is not a step (" + steps + ") or a number of dots"},
        {"NaN", "m", "size \"NaN\" is not a step (" + steps + ") or a number of dots"},
        {"M", "m", "size \"M\" is not a step (" + steps + ") or a number of dots"},
        {" 12", "m", "size \" 12\" is not a step (" + steps + ") or a number of dots"},
        // The fallback is checked like a value.
        {"", "huge", "size \"huge\" is not a step (" + steps + ") or a number of dots"},
        {"", "", "size \"\" is not a step (" + steps + ") or a number of dots"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(errorText<style::Error>([&] { s.Size(r.value, r.fallback); }), r.message) << r.value;
}

TEST(Style, Roles) {
    // Role: modern Fonts, families serif, mono, condensed, hand, and handwritten Fonts;
    // "" where the family has no entry.
    struct Row {
        // The hand column is the family as modern holds it. The last column is what handwritten
        // uses by itself, so the two differ just at mono and mono.bold, which have no hand face.
        std::string role, modern, serif, mono, condensed, hand, handwritten;
    };
    const Row rows[] = {
        {"body", "sans", "serif", "mono", "", "hand", "hand"},
        {"medium", "sans-medium", "serif", "mono", "", "hand", "hand"},
        {"semibold", "sans-semibold", "serif-bold", "mono-bold", "cond-bold", "hand-bold", "hand-bold"},
        {"bold", "sans-bold", "serif-bold", "mono-bold", "cond-bold", "hand-bold", "hand-bold"},
        {"xbold", "sans-xbold", "serif-bold", "mono-bold", "cond-black", "hand-bold", "hand-bold"},
        {"black", "sans-black", "serif-bold", "mono-bold", "cond-black", "hand-bold", "hand-bold"},
        {"italic", "sans-italic", "serif-italic", "mono", "", "script", "script"},
        {"display", "sans-black", "serif-bold", "mono-bold", "cond-black", "script-bold", "script-bold"},
        {"heading", "sans-black", "serif-bold", "mono-bold", "cond-black", "hand-bold", "hand-bold"},
        {"kicker", "sans-bold", "", "", "", "hand-bold", "hand-bold"},
        {"mono", "mono", "", "", "", "", "mono"},
        {"mono.bold", "mono-bold", "", "", "", "", "mono-bold"},
        {"number", "mono-bold", "", "", "", "hand-bold", "hand-bold"},
        {"quote", "serif-italic", "", "", "", "script", "script"},
        {"quote.bold", "serif-sbi", "", "", "", "script-bold", "script-bold"},
        {"quote.mark", "serif-bold", "", "", "", "script-bold", "script-bold"},
        {"signature", "serif-italic", "", "", "", "script", "script"},
        {"serif", "serif", "", "", "", "hand", "hand"},
        {"serif.bold", "serif-bold", "", "", "", "hand-bold", "hand-bold"},
        {"condensed", "cond-black", "", "", "", "hand-bold", "hand-bold"},
    };
    style::Style m = style::Get("modern", 0), h = style::Get("handwritten", 58);
    // Reads a family's own map without the fallback that Font applies, so a missing entry comes
    // back as "" and isn't hidden by the style's face. An unknown family throws from at().
    auto entry = [](const style::Style& s, const std::string& family, const std::string& role) {
        const style::Roles& f = s.Faces.at(family);
        auto it = f.find(role);
        return it == f.end() ? std::string() : it->second;
    };
    // Counts of the filled cells in each column. Compared with the map sizes after the loop, they
    // catch an entry in a family that the table shows as empty.
    size_t inSerif = 0, inMono = 0, inCond = 0, inHand = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(m.Fonts.at(r.role), r.modern) << r.role;
        EXPECT_EQ(h.Fonts.at(r.role), r.handwritten) << r.role;
        // The serif, mono and condensed families are the same in both styles; only the face used
        // when an entry is missing depends on the style.
        for (const style::Style* s : {&m, &h}) {
            EXPECT_EQ(entry(*s, "serif", r.role), r.serif) << s->Name << " " << r.role;
            EXPECT_EQ(entry(*s, "mono", r.role), r.mono) << s->Name << " " << r.role;
            EXPECT_EQ(entry(*s, "condensed", r.role), r.condensed) << s->Name << " " << r.role;
            // Through Font: the family's face, else the style's own.
            std::string own = s == &m ? r.modern : r.handwritten;
            EXPECT_EQ(s->Font("serif", r.role), r.serif.empty() ? own : r.serif) << r.role;
            EXPECT_EQ(s->Font("condensed", r.role), r.condensed.empty() ? own : r.condensed) << r.role;
            EXPECT_EQ(s->Font("", r.role), own) << r.role;
            // An unknown family is no error: it gives the same face as no family.
            EXPECT_EQ(s->Font("nope", r.role), own) << r.role;
        }
        EXPECT_EQ(entry(m, "hand", r.role), r.hand) << r.role;
        // A handwritten block set in "sans" looks modern; "hand" is its own look.
        EXPECT_EQ(h.Font("sans", r.role), r.modern) << r.role;
        EXPECT_EQ(h.Font("hand", r.role), r.handwritten) << r.role;
        EXPECT_EQ(m.Font("sans", r.role), r.modern) << r.role;
        // Modern text set in "hand" keeps its own face where the family has none: "mono" stays
        // mono.
        EXPECT_EQ(m.Font("hand", r.role), r.hand.empty() ? r.modern : r.hand) << r.role;
        inSerif += !r.serif.empty();
        inMono += !r.mono.empty();
        inCond += !r.condensed.empty();
        inHand += !r.hand.empty();
    }
    EXPECT_EQ(m.Fonts.size(), 20u);
    EXPECT_EQ(h.Fonts.size(), 20u);
    EXPECT_EQ(m.Faces.at("serif").size(), inSerif);
    EXPECT_EQ(m.Faces.at("mono").size(), inMono);
    EXPECT_EQ(m.Faces.at("condensed").size(), inCond);
    EXPECT_EQ(m.Faces.at("hand").size(), inHand);
    // The 20 roles less mono and mono.bold.
    EXPECT_EQ(style::HandRoles().size(), 18u);
    EXPECT_EQ(m.Faces.at("hand"), style::HandRoles());
    // A style's own family is present but empty, so at() finds it in both styles and each role
    // falls through to Fonts.
    EXPECT_TRUE(m.Faces.at("sans").empty());
    EXPECT_TRUE(h.Faces.at("hand").empty());
    EXPECT_EQ(h.Faces.at("sans"), m.Fonts);
    EXPECT_EQ(m.Faces.size(), 5u);
    EXPECT_EQ(h.Faces.size(), 5u);
}

// The lookup goes from the family's entry to the style's own face for the role, then to the
// style's body. An unknown role therefore gives a readable face, where an unknown token raises an
// error.
TEST(Style, UnknownRoleTakesBody) {
    EXPECT_EQ(style::Get("modern", 0).Font("", "shout"), "sans");
    // The style's own body, not the family's.
    EXPECT_EQ(style::Get("modern", 0).Font("serif", "shout"), "sans");
    EXPECT_EQ(style::Get("handwritten", 0).Font("mono", "shout"), "hand");
    EXPECT_EQ(style::Get("handwritten", 0).Font("", "shout"), "hand");
    // The serif family has no kicker: the style's own kicker face.
    EXPECT_EQ(style::Get("modern", 0).Font("serif", "kicker"), "sans-bold");
    // Family and role names are exact.
    EXPECT_EQ(style::Get("modern", 0).Font("Serif", "Bold"), "sans");
}

TEST(Style, ForScreen) {
    style::Style print = style::Get("modern", 576);
    style::Style s = print.ForScreen(3);
    EXPECT_EQ(s.Paper, 1728);
    EXPECT_EQ(s.Margin, 84);
    EXPECT_EQ(s.Scale, 3.0);
    EXPECT_EQ(s.Rough, 0);
    // 1.3 × 3 isn't exact in binary, so this and the other scaled fractions are compared with a
    // tolerance.
    EXPECT_DOUBLE_EQ(s.HandRough, 3.9);
    EXPECT_EQ(s.Screen, 3);
    EXPECT_EQ(s.PrintPaper(), 576);
    EXPECT_EQ(s.Px(5), 15);
    EXPECT_EQ(print.Px(5), 5);
    EXPECT_EQ(s.Inner(), 1728 - 168);
    // Three times the print values before rounding.
    EXPECT_EQ(s.T("rule.weight"), 6);
    // Threshold is left out of screen scaling, just as it is out of paper scaling.
    EXPECT_EQ(s.T("threshold"), 150);
    EXPECT_EQ(s.Size("m", ""), 69);

    // The paper and screen factors multiply: 0.72 × 3 = 2.16. Tokens and sizes are worked out from
    // the unscaled values with this product, not from the rounded print ones: rule.weight is 1 in
    // print, and three times that would be 3, not 4.
    style::Style small = style::Get("handwritten", 58).ForScreen(3);
    EXPECT_EQ(small.Paper, 1152);
    EXPECT_EQ(small.Margin, 72);
    EXPECT_DOUBLE_EQ(small.Scale, 2.16);
    EXPECT_DOUBLE_EQ(small.Rough, 3.9);
    EXPECT_EQ(small.PrintPaper(), 384);
    EXPECT_EQ(small.T("rule.weight"), 4);   // 2 × 2.16 = 4.32
    EXPECT_EQ(small.Size("12.5", ""), 27);  // 27.0
    EXPECT_EQ(small.T("kicker.tracking"), 1.4);

    // k <= 1 gives the print style itself.
    for (int64_t k : {1, 0, -2}) {
        // Even a factor of 1 leaves Screen at 0, the mark of a print style.
        style::Style same = print.ForScreen(k);
        EXPECT_EQ(same.Paper, 576);
        EXPECT_EQ(same.Screen, 0);
        EXPECT_EQ(same.Scale, 1.0);
    }
}

TEST(Style, EachGetIsNew) {
    style::Style a = style::Get("modern", 0);
    // Changes the maps of one style to show that the next Get doesn't see it. A table shared
    // between results would give 99 and "mono" below.
    a.Tokens["margin"] = 99;
    a.Fonts["body"] = "mono";
    style::Style b = style::Get("modern", 0);
    EXPECT_EQ(b.T("margin"), 28);
    EXPECT_EQ(b.Font("", "body"), "sans");
}

TEST(Style, HugeScreenDoesNotOverflow) {
    // 576 × 2^60 is far beyond the int64_t range, as is 1000 × 2^60, so both results must stop at
    // the largest value and not wrap round to a wrong or negative width. The 1 is widened before
    // the shift because a 32-bit int can't be shifted by 60.
    style::Style s = style::Get("modern", 0).ForScreen(int64_t(1) << 60);
    EXPECT_EQ(s.Paper, INT64_MAX);
    EXPECT_EQ(s.Px(1000), INT64_MAX);
}

}  // namespace
