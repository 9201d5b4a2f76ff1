#include "rtl/rtl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "rtl/internal.h"
#include "text/utf8.h"

namespace {

// Hebrew "shalom" (4 letters) and Arabic "salam" (4 letters).
const std::string kShalom = "\u05E9\u05DC\u05D5\u05DD";
const std::string kShalomRev = "\u05DD\u05D5\u05DC\u05E9";
const std::string kSalam = "\u0633\u0644\u0627\u0645";

TEST(BidiTest, ClassOfAndIsRTL) {
    EXPECT_EQ(rtl::classOf(U'a'), U_LEFT_TO_RIGHT);
    EXPECT_EQ(rtl::classOf(0x05D0), U_RIGHT_TO_LEFT);
    EXPECT_EQ(rtl::classOf(0x0628), U_RIGHT_TO_LEFT_ARABIC);
    EXPECT_EQ(rtl::classOf(0x0660), U_ARABIC_NUMBER);
    EXPECT_EQ(rtl::classOf(U'1'), U_EUROPEAN_NUMBER);
    // Unassigned code points in the Hebrew block default to R.
    EXPECT_EQ(rtl::classOf(0x05FF), U_RIGHT_TO_LEFT);
    EXPECT_TRUE(rtl::isRTL(0x05D0));
    EXPECT_TRUE(rtl::isRTL(0xFB1D));
    EXPECT_TRUE(rtl::isRTL(0xFEFB));
    EXPECT_FALSE(rtl::isRTL(0x0660));
    EXPECT_FALSE(rtl::isRTL(U'a'));
    EXPECT_TRUE(rtl::isRTL(0x200F));  // the right-to-left mark is of class R
}

TEST(BidiTest, Has) {
    struct Case {
        std::string text;
        bool want;
    } cases[] = {
        {"hello, world", false},
        {"", false},
        {"\u0660\u0661\u0662", false},  // Arabic-Indic digits are AN
        {"abc " + kShalom, true},
        {"x\u0628", true},
        {"\uFB1D", true},
        {"caf\u00E9 \u00AB1\u00BB", false},
        {"\xD7\xD7\xFF", false},  // invalid bytes are U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::Has(c.text), c.want) << c.text;
}

TEST(BidiTest, StrongAndBaseRTL) {
    struct Case {
        std::string text;
        bool rtl, found;
    } cases[] = {
        {"12 abc", false, true},
        {"123", false, false},
        {"", false, false},
        {"  " + kShalom, true, true},
        {"abc " + kShalom, false, true},
        {"(1) " + kSalam + " abc", true, true},
        {"\u00E9" + kShalom, false, true},  // é is L without being ASCII
        {"\xFF" + kShalom, true, true},
        {"\u0301\u0661 " + kShalom, true, true},  // marks and Arabic digits are skipped
    };
    for (const Case& c : cases) {
        rtl::Direction d = rtl::Strong(c.text);
        EXPECT_EQ(d.RTL, c.rtl) << c.text;
        EXPECT_EQ(d.Found, c.found) << c.text;
        EXPECT_EQ(rtl::BaseRTL(c.text), c.rtl) << c.text;
    }
}

TEST(BidiTest, Runs) {
    using R = rtl::run;
    struct Case {
        std::string text;
        bool base;
        std::vector<R> want;
    } cases[] = {
        {"abc", false, {{0, 3, false}}},
        {"abc", true, {{0, 3, false}}},
        {"", false, {}},
        {"", true, {}},
        {kShalom, true, {{0, 4, true}}},
        {kShalom, false, {{0, 4, true}}},
        {"abc " + kShalom + " def", false, {{0, 4, false}, {4, 8, true}, {8, 12, false}}},
        // Under a right-to-left base the spaces between opposite letters are right to left.
        {"abc " + kShalom + " def", true, {{0, 3, false}, {3, 9, true}, {9, 12, false}}},
        // Digits after a right-to-left word: the left-to-right digits form a run of their own.
        {kSalam + " 123", false, {{0, 5, true}, {5, 8, false}}},
        {kShalom + " 123", true, {{0, 5, true}, {5, 8, false}}},
        // Trailing white space takes the paragraph level.
        {"abc ", true, {{0, 3, false}, {3, 4, true}}},
        {kShalom + "  ", false, {{0, 4, true}, {4, 6, false}}},
        // A tab is a segment separator: it and the spaces before it take the paragraph level.
        {kShalom + " \t" + kShalom, false, {{0, 4, true}, {4, 6, false}, {6, 10, true}}},
        // Neutrals alone follow the base.
        {"!?", true, {{0, 2, true}}},
        {"!?", false, {{0, 2, false}}},
        // A bracket pair around a right-to-left word in a right-to-left paragraph.
        {"(" + kShalom + ")", true, {{0, 6, true}}},
        // Code points above the BMP count once.
        {"\U0001F600" + kShalom, false, {{0, 1, false}, {1, 5, true}}},
        // What rule X9 removes (a joiner, a zero width space, an embedding control) stays with
        // the code point before it: a joiner is shaped with the letter it joins.
        {"x \u0628\u200D y", false, {{0, 2, false}, {2, 4, true}, {4, 6, false}}},
        {"\u0628\u200D", true, {{0, 2, true}}},
        {"a\u200Bb", true, {{0, 3, false}}},
        {kShalom + "\u200B x", false, {{0, 5, true}, {5, 7, false}}},
        {"\u0628\u202A", false, {{0, 2, true}}},
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::runs(c.text, c.base), c.want) << c.text << " base " << c.base;
}

TEST(BidiTest, Level) {
    EXPECT_EQ(rtl::level({0, 1, true}, true), 1);
    EXPECT_EQ(rtl::level({0, 1, false}, true), 2);
    EXPECT_EQ(rtl::level({0, 1, true}, false), 1);
    EXPECT_EQ(rtl::level({0, 1, false}, false), 0);
}

TEST(BidiTest, Levels) {
    struct Case {
        std::vector<std::string> parts;
        bool base;
        std::vector<int> want;
    } cases[] = {
        {{kSalam, " ", "123"}, false, {1, 1, 0}},
        {{kSalam, " ", "123"}, true, {1, 1, 2}},
        {{"abc", " ", kShalom}, false, {0, 0, 1}},
        {{"abc", " ", kShalom}, true, {2, 1, 1}},
        {{"abc", ""}, false, {0, 0}},  // an empty part at the end lies in no run
        {{"abc", ""}, true, {2, 1}},
        {{}, true, {}},
        {{"", ""}, false, {0, 0}},
        {{"ab", "c d"}, true, {2, 2}},  // only a part's first code point decides
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::Levels(c.parts, c.base), c.want) << c.parts.size();
}

// Rule L2 pass by pass, one pass per level: the plain reading of the rule.
std::vector<int> naiveReorder(const std::vector<int>& levels) {
    std::vector<int> order(levels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    if (levels.empty()) return order;
    int hi = *std::max_element(levels.begin(), levels.end());
    int lowOdd = 1 << 30;
    for (int v : levels)
        if (v % 2 != 0) lowOdd = std::min(lowOdd, v);
    if (lowOdd == 1 << 30) return order;
    for (int v = hi; v >= std::max(lowOdd, 1); --v) {
        for (size_t i = 0; i < order.size();) {
            if (levels[order[i]] < v) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && levels[order[j]] >= v) ++j;
            std::reverse(order.begin() + i, order.begin() + j);
            i = j;
        }
    }
    return order;
}

TEST(BidiTest, Reorder) {
    struct Case {
        std::vector<int> levels;
        std::vector<int> want;
    } cases[] = {
        {{0, 1, 1, 0}, {0, 2, 1, 3}},
        {{1, 2, 2, 1}, {3, 1, 2, 0}},
        {{2, 2, 0}, {0, 1, 2}},
        {{1}, {0}},
        {{}, {}},
        {{1, 1, 2, 1}, {3, 2, 1, 0}},
        {{0, 1, 2, 2, 1, 0}, {0, 4, 2, 3, 1, 5}},
        // Level 2 is absent but still passed: the level-3 stretch is reversed twice, so it
        // ends up as the level-1 pass leaves it.
        {{1, 3, 3, 1}, {3, 2, 1, 0}},
        {{1, 4, 4, 1}, {3, 1, 2, 0}},
        {{3, 3, 0}, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rtl::Reorder(c.levels), c.want);
        EXPECT_EQ(naiveReorder(c.levels), c.want);
    }
}

TEST(BidiTest, ReorderMatchesPassByPass) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<int> levels(rng() % 9);
        for (int& v : levels) v = static_cast<int>(rng() % 7) - 1;
        ASSERT_EQ(rtl::Reorder(levels), naiveReorder(levels)) << round;
    }
}

TEST(BidiTest, ReorderFarApartLevelsStayCheap) {
    // One pass per level would walk two billion passes here: an even number of passes over
    // the middle stretch, then an odd one.
    std::vector<int> levels{1, 2000000001, 2000000001, 1, 0};
    EXPECT_EQ(rtl::Reorder(levels), (std::vector<int>{3, 2, 1, 0, 4}));
    std::vector<int> levels1{1, 2000000000, 2000000000, 1, 0};
    EXPECT_EQ(rtl::Reorder(levels1), (std::vector<int>{3, 1, 2, 0, 4}));
    std::vector<int> levels2{-2000000000, 2000000000, 1};
    EXPECT_EQ(rtl::Reorder(levels2), (std::vector<int>{0, 2, 1}));
}

TEST(BidiTest, Mirror) {
    const char32_t pairs[][2] = {{U'(', U')'},       {U'[', U']'},       {U'{', U'}'},       {U'<', U'>'},
                                 {0x00AB, 0x00BB},  {0x2039, 0x203A}, {0x2045, 0x2046}, {0x2264, 0x2265}};
    for (const auto& p : pairs) {
        EXPECT_EQ(rtl::mirror(p[0]), p[1]);
        EXPECT_EQ(rtl::mirror(p[1]), p[0]);
    }
    // Mirrored in Unicode, but not here.
    for (char32_t c : {U'a', U'/', char32_t{0x2329}, char32_t{0x2208}, char32_t{0x300C}, char32_t{0x05D0}})
        EXPECT_EQ(rtl::mirror(c), c);
}

TEST(BidiTest, Reverse) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"(ab)", "(ba)"},
        {"e\u0301x", "xe\u0301"},
        {"\u0301x", "x\u0301"},  // a leading mark is a cluster of its own
        {"", ""},
        {"a<=\u2264b", "b\u2265=>a"},
        {kShalom, kShalomRev},
        {"\u05D1\u05BC\u05D0", "\u05D0\u05D1\u05BC"},  // dagesh stays after its letter
        {"a\u20DDb", "ba\u20DD"},                        // an enclosing mark too
        {"\xFFz", "z\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::reverse(std::string_view(c.in)), c.want) << c.in;
}

TEST(BidiTest, Split) {
    struct Case {
        std::vector<std::string> pieces;
        bool base;
        std::vector<std::string> parts;
        std::vector<int> levels, owners;
    } cases[] = {
        {{"abc", kShalom}, false, {"abc", kShalom}, {0, 1}, {0, 1}},
        {{"abc " + kShalom}, false, {"abc ", kShalom}, {0, 1}, {0, 0}},
        // The parenthesis ending a right-to-left line is reversed and mirrored here.
        {{kShalom, "("}, true, {kShalom, ")"}, {1, 1}, {0, 1}},
        {{kShalom, "!"}, true, {kShalom, "!"}, {1, 1}, {0, 1}},
        {{kShalom, ""}, true, {kShalom, ""}, {1, 1}, {0, 1}},
        {{"", "abc"}, true, {"", "abc"}, {2, 2}, {0, 1}},
        {{"abc", ""}, false, {"abc", ""}, {0, 0}, {0, 1}},
        {{}, false, {}, {}, {}},
        // Digits in a right-to-left line are left to right (level 2) and kept as they are.
        {{kShalom + " 123"}, true, {kShalom + " ", "123"}, {1, 2}, {0, 0}},
        // A word of two styles: the bold part and the plain part stay apart.
        {{"\u05E9\u05DC", "\u05D5\u05DD abc"}, true, {"\u05E9\u05DC", "\u05D5\u05DD ", "abc"}, {1, 1, 2}, {0, 1, 1}},
        // Punctuation between right-to-left words resolves to right to left: reversed, mirrored.
        {{kShalom, " (", kShalom, ")"}, true, {kShalom, ") ", kShalom, "("}, {1, 1, 1, 1}, {0, 1, 2, 3}},
        // In a left-to-right line, the right-to-left stretch holds the space between two words.
        {{"a " + kShalom + " " + kShalom + " b"}, false, {"a ", kShalom + " " + kShalom, " b"}, {0, 1, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        rtl::SplitLine got = rtl::Split(c.pieces, c.base);
        EXPECT_EQ(got.Parts, c.parts) << c.pieces.size();
        EXPECT_EQ(got.Levels, c.levels) << c.pieces.size();
        EXPECT_EQ(got.Owners, c.owners) << c.pieces.size();
    }
}

// Independent reading: GNU FriBidi's command, on lines without the rules of our own
// (brackets outside our mirror table, marks, digits next to right-to-left letters in a
// left-to-right paragraph).
std::vector<std::string> fribidi(const std::vector<std::string>& lines, bool rtlBase) {
    char path[] = "/tmp/rtlfribidiXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    {
        std::ofstream f(path, std::ios::binary);
        for (const std::string& l : lines) f << l << "\n";
    }
    std::string cmd = std::string("fribidi --nopad --nobreak ") + (rtlBase ? "--rtl " : "--ltr ") + path;
    std::vector<std::string> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::string all;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
        pclose(p);
        std::istringstream in(all);
        // FriBidi keeps the length of a text by putting U+FEFF where a lam-alef ligature
        // swallowed the alef; we drop the alef.
        for (std::string l; std::getline(in, l);) {
            for (size_t at; (at = l.find("\uFEFF")) != std::string::npos;) l.erase(at, 3);
            out.push_back(l);
        }
    }
    std::remove(path);
    close(fd);
    return out;
}

TEST(BidiTest, VisualOrderAgreesWithFriBidi) {
    if (std::system("command -v fribidi >/dev/null 2>&1") != 0) GTEST_SKIP() << "the fribidi command is not installed";
    const std::string kTov = "\u05D8\u05D5\u05D1";
    const std::vector<std::string> both = {
        "plain latin text",
        kShalom,
        kShalom + " " + kTov,
        "abc " + kShalom + " def",
        kShalom + " abc def " + kTov,
        kShalom + ", " + kTov + "!",
        "hello, " + kShalom + " " + kTov + ", bye.",
        kShalom + " - abc.",
        "x " + kShalom + " " + kTov + " y " + kShalom,
        // Arabic: FriBidi shapes too, with the same forms and lam-alef ligatures.
        kSalam,
        "\u0628\u0628\u0628 \u0644\u0627 \u0628\u0644\u0627",
        "abc " + kSalam + " \u0633\u0644\u0627\u0645\u0629 def",
        "\u0627\u0628 \u0621\u0628 \u0628\u0640\u0628",
    };
    // Digits are left alone by our rules only in right-to-left paragraphs.
    const std::vector<std::string> rtlOnly = {
        kShalom + " 123 " + kTov,
        kShalom + " 12.5%",
        kSalam + " 2024 abc",
    };
    for (bool base : {false, true}) {
        std::vector<std::string> lines = both;
        if (base) lines.insert(lines.end(), rtlOnly.begin(), rtlOnly.end());
        std::vector<std::string> want = fribidi(lines, base);
        ASSERT_EQ(want.size(), lines.size()) << "fribidi gave no output";
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(rtl::VisualBase(lines[i], base), want[i]) << lines[i] << " base " << base;
    }
}

TEST(BidiTest, LongTextsKeepWorking) {
    // Nearly a million code points: one pass, no quadratic work.
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "abc " + kShalom + " ";
    std::vector<rtl::run> rs = rtl::runs(s, false);
    ASSERT_EQ(rs.size(), 200001u);
    EXPECT_EQ(rs.back(), (rtl::run{899999, 900000, false}));  // the trailing space
}

}  // namespace
