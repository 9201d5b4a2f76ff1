#include "render/rich.h"

#include <re2/re2.h>

#include <gtest/gtest.h>

#include <random>

#include "pil/font.h"
#include "render/chain.h"
#include "rtl/rtl.h"
#include "text/format.h"
#include "text/utf8.h"

namespace {

using render::Line;
using render::Piece;
using render::Span;

const std::string kShalom = "\u05E9\u05DC\u05D5\u05DD";  // Hebrew, 4 letters
const std::string kOlam = "\u05E2\u05D5\u05DC\u05DD";    // Hebrew, 4 letters
const std::string kSalam = "\u0633\u0644\u0627\u0645";   // Arabic, 4 letters

// Right-to-left handling is process-wide; each test says which it wants and leaves it off.
class Rich : public ::testing::Test {
protected:
    void SetUp() override { off(); }
    void TearDown() override { off(); }
    static void off() {
        render::Bidi = false;
        pil::LayoutHook = nullptr;
    }
};
class RichBidi : public Rich {
protected:
    void SetUp() override { render::EnableBidi(); }
};

// The monospaced face: every letter one advance wide, so widths read as letter counts.
constexpr double kSize = 25;
double adv() {
    return render::Font("mono", kSize)->GetLength("a");
}

std::vector<Span> body(const std::string& s, const std::string& face = "mono") {
    return {{s, face}};
}

// The texts of a layout, line by line, for compact expectations.
std::vector<std::vector<std::string>> texts(const std::vector<Line>& lines) {
    std::vector<std::vector<std::string>> out;
    for (const Line& l : lines) {
        out.emplace_back();
        for (const Piece& p : l) out.back().push_back(p.Text);
    }
    return out;
}

using Texts = std::vector<std::vector<std::string>>;

TEST_F(Rich, ReSplit) {
    re2::RE2 re("(\\*[^*]+\\*)");
    struct Case {
        std::string in;
        std::vector<std::string> want;
    } cases[] = {
        {"a*b*c", {"a", "*b*", "c"}},
        {"*a*", {"", "*a*", ""}},
        {"*a**b*", {"", "*a*", "", "*b*", ""}},
        {"plain", {"plain"}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(render::reSplit(re, c.in), c.want) << c.in;
    // Any pattern: the whole match counts, groups or not, and empty matches end nowhere.
    EXPECT_EQ(render::reSplit(re2::RE2("b+"), "abbcb"), (std::vector<std::string>{"a", "bb", "c", "b", ""}));
    EXPECT_EQ(render::reSplit(re2::RE2("(x)y"), "axyb"), (std::vector<std::string>{"a", "xy", "b"}));
    EXPECT_EQ(render::reSplit(re2::RE2("x*"), "a\u00E9"),
              (std::vector<std::string>{"", "", "a", "", "\u00E9", "", ""}));
}

TEST_F(Rich, ParseRich) {
    struct Case {
        std::string in;
        std::string italic;
        std::vector<Span> want;
    } cases[] = {
        {"**bold** and *it* and `code`",
         "I",
         {{"bold", "B"}, {" and ", "R"}, {"it", "I"}, {" and ", "R"}, {"code", "mono"}}},
        {"", "I", {}},
        {"plain text", "I", {{"plain text", "R"}}},
        // Markers that form no match stay in the text.
        {"**a*", "I", {{"*", "R"}, {"a", "I"}}},
        {"2*3*4", "I", {{"2", "R"}, {"3", "I"}, {"4", "R"}}},
        {"**", "I", {{"**", "R"}}},
        {"*", "I", {{"*", "R"}}},
        {"a * b", "I", {{"a * b", "R"}}},
        {"`unclosed", "I", {{"`unclosed", "R"}}},
        {"``", "I", {{"``", "R"}}},
        // Runs of markers alone are read as markup by their ends.
        {"***", "I", {{"*", "I"}}},
        {"****", "I", {{"**", "I"}}},
        {"*****", "I", {{"*", "B"}}},
        {"******", "I", {{"**", "B"}}},
        {"```", "I", {{"`", "mono"}}},
        // Markup may span lines; touching spans stay apart.
        {"**a\nb**", "I", {{"a\nb", "B"}}},
        {"**a**,", "I", {{"a", "B"}, {",", "R"}}},
        {"a**b**c", "I", {{"a", "R"}, {"b", "B"}, {"c", "R"}}},
        {"**a** **b**", "I", {{"a", "B"}, {" ", "R"}, {"b", "B"}}},
        // Backquotes keep asterisks literal; asterisks keep backquotes.
        {"`*x*`", "I", {{"*x*", "mono"}}},
        {"*`x`*", "I", {{"`x`", "I"}}},
        // No italic face: the body face.
        {"*it* **b**", "", {{"it", "R"}, {" ", "R"}, {"b", "B"}}},
        // Non-ASCII inside, and an invalid byte read as U+FFFD.
        {"*\u00E9\u05D0*", "I", {{"\u00E9\u05D0", "I"}}},
        {"**\xFF**", "I", {{"\uFFFD", "B"}}},
        {"a\xFF", "I", {{"a\uFFFD", "R"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(render::ParseRich(c.in, "R", "B", c.italic), c.want) << c.in;
}

TEST_F(Rich, SplitSpace) {
    struct Case {
        std::string in;
        std::vector<std::string> want;
    } cases[] = {
        {"a  b\tc", {"a", "  ", "b", "\t", "c"}},
        {"", {}},
        {" ", {" "}},
        {"\x1F" "a\x1C", {"\x1F", "a", "\x1C"}},
        {"x\u00A0\u3000y\u200Bz", {"x", "\u00A0\u3000", "y\u200Bz"}},
    };
    for (const Case& c : cases) EXPECT_EQ(render::splitSpace(c.in), c.want) << c.in;
}

TEST_F(Rich, LayoutLineBreaksAndWhiteSpace) {
    const double a = adv();
    struct Case {
        std::string in;
        Texts want;
    } cases[] = {
        {"", {{}}},
        {"   \t ", {{}}},
        {"a\n", {{"a"}, {}}},
        {"\n\n", {{}, {}, {}}},
        {"a\n\nb", {{"a"}, {}, {"b"}}},
        {"a   b", {{"a", " ", "b"}}},
        {"a\tb", {{"a", " ", "b"}}},
        {" a", {{"a"}}},
        {"a ", {{"a"}}},
        {"a \n b", {{"a"}, {"b"}}},
        {"a\r\nb", {{"a"}, {"b"}}},
        {"a \n\n b", {{"a"}, {}, {"b"}}},
    };
    for (const Case& c : cases) {
        std::vector<Line> got = render::LayoutSpans(body(c.in), kSize, 100 * a);
        EXPECT_EQ(texts(got), c.want) << text::Quote(c.in);
    }
    // The run of white space is one space wide, wherever it came from.
    std::vector<Line> got = render::LayoutSpans(body("a \t  b"), kSize, 100 * a);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 3u);
    EXPECT_EQ(got[0][0], (Piece{"a", "mono", 0}));
    EXPECT_EQ(got[0][1], (Piece{" ", "mono", a}));
    EXPECT_EQ(got[0][2], (Piece{"b", "mono", 2 * a}));
}

TEST_F(Rich, LayoutBreaksAtEveryKindOfSpace) {
    const double a = adv();
    // Every White_Space code point but the line feed, and U+001C to U+001F.
    for (char32_t c : {0x09, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001,
                       0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029,
                       0x202F, 0x205F, 0x3000}) {
        std::string sp;
        text::AppendRune(sp, c);
        std::vector<Line> one = render::LayoutSpans(body("ab" + sp + "cd"), kSize, 100 * a);
        EXPECT_EQ(texts(one), (Texts{{"ab", " ", "cd"}})) << std::hex << static_cast<uint32_t>(c);
        // Too narrow for both words: the space is where the line breaks, and it goes.
        std::vector<Line> two = render::LayoutSpans(body("ab" + sp + "cd"), kSize, 4 * a);
        EXPECT_EQ(texts(two), (Texts{{"ab"}, {"cd"}})) << std::hex << static_cast<uint32_t>(c);
    }
    // Not white space: no break there.
    for (char32_t c : {0x200B, 0x2060, 0xFEFF, 0x180E}) {
        std::string s = "ab";
        text::AppendRune(s, c);
        s += "cd";
        std::vector<Line> got = render::LayoutSpans(body(s), kSize, 100 * a);
        EXPECT_EQ(texts(got), (Texts{{s}})) << std::hex << static_cast<uint32_t>(c);
    }
}

TEST_F(Rich, LayoutFillsGreedily) {
    const double a = adv();
    struct Case {
        std::string in;
        double width;  // in letters
        Texts want;
    } cases[] = {
        {"aa bb cc", 5.5, {{"aa", " ", "bb"}, {"cc"}}},
        {"aa bb cc", 5, {{"aa", " ", "bb"}, {"cc"}}},  // exactly full still fits
        {"aa bb cc", 4.9, {{"aa"}, {"bb"}, {"cc"}}},
        // Ten letters in 100 pixels of letters 15 wide: six, then four; a following word
        // continues after the four when it fits.
        {"abcdefghij", 100.0 / 15, {{"abcdef"}, {"ghij"}}},
        {"abcdefghij k", 100.0 / 15, {{"abcdef"}, {"ghij", " ", "k"}}},
        {"abcdefghij kl", 100.0 / 15, {{"abcdef"}, {"ghij"}, {"kl"}}},
        // An overlong word after others starts on a line of its own.
        {"ab cdefghijkl", 100.0 / 15, {{"ab"}, {"cdefgh"}, {"ijkl"}}},
        // A single code point wider than the width still gets a line.
        {"ab", 0.5, {{"a"}, {"b"}}},
        {"a", 0.5, {{"a"}}},
        {"ab c", 0, {{"a"}, {"b"}, {"c"}}},
    };
    for (const Case& c : cases) {
        std::vector<Line> got = render::LayoutSpans(body(c.in), kSize, c.width * a);
        EXPECT_EQ(texts(got), c.want) << c.in << " in " << c.width;
    }
    // The overlong word's last line goes on from where its piece ends.
    std::vector<Line> got = render::LayoutSpans(body("abcdefghij k"), kSize, 100.0 / 15 * a);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1][1].X, 4 * a);
    EXPECT_EQ(got[1][2].X, 5 * a);
}

TEST_F(Rich, LayoutOfSpansInSeveralFaces) {
    const double a = adv();
    std::vector<Span> spans = render::ParseRich("**abc**, d", "mono", "mono-bold", "");
    std::vector<Line> wide = render::LayoutSpans(spans, kSize, 100 * a);
    ASSERT_EQ(texts(wide), (Texts{{"abc", ",", " ", "d"}}));
    EXPECT_EQ(wide[0][0].Style, "mono-bold");
    EXPECT_EQ(wide[0][1].Style, "mono");
    const double boldLen = render::Font("mono-bold", kSize)->GetLength("abc");
    EXPECT_EQ(wide[0][1].X, boldLen);
    // Touching spans wider together than the whole line are cut like an overlong word.
    std::vector<Line> narrow = render::LayoutSpans(spans, kSize, boldLen + 0.5 * a);
    EXPECT_EQ(texts(narrow), (Texts{{"abc"}, {",", " ", "d"}}));
    // The space piece takes the face of the white space it stands for.
    std::vector<Line> mixed = render::LayoutSpans({{"a ", "mono-bold"}, {"b", "sans"}}, kSize, 100 * a);
    ASSERT_EQ(mixed[0].size(), 3u);
    EXPECT_EQ(mixed[0][1].Style, "mono-bold");
    EXPECT_EQ(mixed[0][2].X, a + render::Font("mono-bold", kSize)->GetLength(" "));
}

TEST_F(Rich, TouchingSpansBreakAsOneWord) {
    // The faces are all monospaced at one advance, so widths read as letter counts.
    const double a = adv();
    ASSERT_EQ(render::Font("mono-bold", kSize)->GetLength("a"), a);
    struct Case {
        std::string in;
        double width;  // in letters
        Texts want;
    } cases[] = {
        // "x abc" fits in 5.5 but "x abc," does not: the bold word takes its comma along.
        {"x **abc**, d", 5.5, {{"x"}, {"abc", ","}, {"d"}}},
        {"so go *early*.", 8.5, {{"so", " ", "go"}, {"early", "."}}},
        {"so go *early*.", 12, {{"so", " ", "go", " ", "early", "."}}},
        // Three spans in a row move together.
        {"ab c**d**`e`f", 5.5, {{"ab"}, {"c", "d", "e", "f"}}},
        // Wider together than the line: cut where each span no longer fits, as before.
        {"x **abc**, d", 3.5, {{"x"}, {"abc"}, {",", " ", "d"}}},
        // A line break between spans still breaks.
        {"**ab**\n.", 10, {{"ab"}, {"."}}},
    };
    for (const Case& c : cases) {
        std::vector<Span> spans = render::ParseRich(c.in, "mono", "mono-bold", "mono");
        EXPECT_EQ(texts(render::LayoutSpans(spans, kSize, c.width * a)), c.want) << c.in << " in " << c.width;
    }
    // Pieces of a moved group keep their own faces and follow each other.
    std::vector<Line> got = render::LayoutSpans(render::ParseRich("x **abc**, d", "mono", "mono-bold", ""), kSize, 5.5 * a);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1][0].Style, "mono-bold");
    EXPECT_EQ(got[1][0].X, 0);
    EXPECT_EQ(got[1][1].Style, "mono");
    EXPECT_EQ(got[1][1].X, 3 * a);
}

TEST_F(Rich, LayoutSurvivesOddNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double w : {std::nan(""), -inf, inf, -5.0, 0.0}) {
        std::vector<Line> got = render::LayoutSpans(body("ab cd"), kSize, w);
        std::string joined;
        for (const Line& l : got)
            for (const Piece& p : l) joined += p.Text;
        EXPECT_TRUE(joined == "ab cd" || joined == "abcd") << w << ": " << joined;
    }
}

// The line breaker's cut, measuring every prefix again: what the shortcut must reproduce.
std::vector<std::string> cutByPrefixes(pil::Font& f, const std::u32string& word, double width) {
    std::vector<std::string> out;
    std::string buf;
    for (char32_t c : word) {
        std::string grown = buf;
        text::AppendRune(grown, c);
        if (f.GetLength(grown) > width && !buf.empty()) {
            out.push_back(buf);
            buf.clear();
            text::AppendRune(buf, c);
        } else {
            buf = grown;
        }
    }
    out.push_back(buf);
    return out;
}

TEST_F(Rich, OverlongWordsCutLikeMeasuringEveryPrefix) {
    const std::u32string alphabet = U"aiWm.,\u00E9\u0301 \u4E2D\U0001F600\u200B1-";
    std::mt19937 rng(3);
    pil::FontPtr sans = render::Font("sans", kSize);
    for (int round = 0; round < 60; ++round) {
        std::u32string word;
        for (int i = 0, n = 5 + static_cast<int>(rng() % 60); i < n; ++i) {
            char32_t c = alphabet[rng() % alphabet.size()];
            word.push_back(c == U' ' ? U'x' : c);  // no white space inside a word
        }
        const double width = 1 + static_cast<double>(rng() % 200);
        std::vector<std::string> want = cutByPrefixes(*sans, word, width);
        std::vector<Line> got = render::LayoutSpans({{text::Encode(word), "sans"}}, kSize, width);
        std::vector<std::string> gotTexts;
        for (const Line& l : got) {
            ASSERT_EQ(l.size(), 1u);
            gotTexts.push_back(l[0].Text);
            EXPECT_EQ(l[0].X, 0);
        }
        // A word that fits stays whole, which the cut gives too.
        EXPECT_EQ(gotTexts, want) << text::Encode(word) << " in " << width;
    }
}

TEST_F(Rich, LayoutStopsOneLinePastItsBound) {
    const double a = adv();
    struct Row {
        const char* name;
        std::string text;
        size_t most;
        std::vector<std::string> first;  // the first line's pieces
    };
    const Row rows[] = {
        {"one long word", std::string(100000, 'x'), 5, {std::string(10, 'x')}},
        {"many words", [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "abcd ";
             return s;
         }(), 3, {"abcd", " ", "abcd"}},
        {"many line breaks", std::string(100000, '\n'), 7, {}},
    };
    for (const Row& r : rows) {
        std::vector<Line> got = render::LayoutSpans(body(r.text), kSize, 10.5 * a, r.most);
        EXPECT_EQ(got.size(), r.most + 1) << r.name;
        EXPECT_EQ(texts(got)[0], r.first) << r.name;
        // Within the bound the lines are those of the whole layout.
        std::vector<Line> all = render::LayoutSpans(body(r.text.substr(0, 2000)), kSize, 10.5 * a);
        for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], all[i]) << r.name << " line " << i;
    }
    // A bound of 0 is taken as 1; a text that fits is all there.
    EXPECT_EQ(render::LayoutSpans(body("a b c"), kSize, 1.5 * a, 0).size(), 2u);
    EXPECT_EQ(texts(render::LayoutSpans(body("a b"), kSize, 10 * a, 1)), (Texts{{"a", " ", "b"}}));
}

TEST_F(Rich, TokensOfBadBytesKeepTheirSpanUntilLaidOut) {
    // Two spans that touch make one word; the first is not valid UTF-8.
    const std::vector<Span> spans{{"a\xff", "mono"}, {"b\n\n c", "sans"}};
    EXPECT_EQ(texts(render::LayoutSpans(spans, kSize, 100 * adv())), (Texts{{"a\uFFFD", "b"}, {}, {"c"}}));
}

TEST_F(Rich, WordsAreMeasuredOnlyAsFarAsTheLineHolds) {
    pil::FontPtr sans = render::Font("sans", kSize);
    // Short words, and long ones that fit, measure exactly.
    for (const std::string& w : {std::string("word"), std::string(2000, 'i') + "\u00E9W", std::string(300, 'x')})
        EXPECT_EQ(render::wordLength(*sans, w, 1e9), sans->GetLength(w)) << w.size();
    // Past the line a long word is only known to be longer, however long it is.
    const std::string huge(3'000'000, 'x');
    EXPECT_GT(render::wordLength(*sans, huge, 500), 500);
    std::string hebrew;
    for (int i = 0; i < 2000; ++i) hebrew += "\u05D0";
    EXPECT_GT(render::wordLength(*sans, hebrew, 500), 500);
    EXPECT_EQ(render::wordLength(*sans, hebrew, 1e9), sans->GetLength(hebrew));
    // A word longer than any text a font measures is cut like any other.
    std::vector<Line> got = render::LayoutSpans(body(huge + " tail", "sans"), kSize, 500, 3);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_GT(text::RuneCount(got[0][0].Text), 10u);
}

TEST_F(Rich, LineWidth) {
    const double a = adv();
    EXPECT_EQ(render::LineWidth({}, kSize), 0);
    std::vector<Line> got = render::LayoutSpans(body("ab  cde"), kSize, 100 * a);
    EXPECT_EQ(render::LineWidth(got[0], kSize), 6 * a);
    Line odd{{"x", "sans", 7.25}};
    EXPECT_EQ(render::LineWidth(odd, kSize), 7.25 + render::Font("sans", kSize)->GetLength("x"));
}

TEST_F(Rich, BidiOffLeavesRightToLeftInLogicalOrder) {
    std::vector<Line> got = render::LayoutSpans(body(kShalom + " " + kOlam, "sans"), kSize, 1000);
    EXPECT_EQ(texts(got), (Texts{{kShalom, " ", kOlam}}));
    EXPECT_EQ(render::trackUnits(kShalom),
              (std::vector<std::string>{"\u05E9", "\u05DC", "\u05D5", "\u05DD"}));
    EXPECT_EQ(render::trackUnits("e\u0301\xFF"), (std::vector<std::string>{"e", "\u0301", "\uFFFD"}));
    EXPECT_EQ(render::trackUnits(""), std::vector<std::string>{});
    EXPECT_EQ(render::StartAlign(kShalom), "left");
    EXPECT_EQ(render::StartAlign("abc"), "left");
    EXPECT_FALSE(pil::LayoutHook);
}

TEST_F(RichBidi, EnableBidiInstallsTheHook) {
    ASSERT_TRUE(pil::LayoutHook);
    EXPECT_TRUE(render::Bidi);
    EXPECT_EQ(pil::LayoutHook(kShalom), rtl::Visual(kShalom));
    EXPECT_EQ(pil::LayoutHook(kSalam), "\uFEE1\uFEFC\uFEB3");
    EXPECT_EQ(pil::LayoutHook("abc"), "abc");
}

TEST_F(RichBidi, StartAlign) {
    EXPECT_EQ(render::StartAlign(kShalom + " abc"), "right");
    EXPECT_EQ(render::StartAlign("123 " + kSalam), "right");
    EXPECT_EQ(render::StartAlign("abc " + kShalom), "left");
    EXPECT_EQ(render::StartAlign("123"), "left");
    EXPECT_EQ(render::StartAlign(""), "left");
}

TEST_F(RichBidi, TrackUnits) {
    EXPECT_EQ(render::trackUnits("abc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(render::trackUnits(kSalam), (std::vector<std::string>{kSalam}));
    EXPECT_EQ(render::trackUnits("(\u0628)"), (std::vector<std::string>{"(", "\u0628", ")"}));
    EXPECT_EQ(render::trackUnits(kShalom),
              (std::vector<std::string>{"\u05DD", "\u05D5", "\u05DC", "\u05E9"}));
    // Without right-to-left letters marks are units of their own, as with Bidi off.
    EXPECT_EQ(render::trackUnits("e\u0301"), (std::vector<std::string>{"e", "\u0301"}));
}

TEST_F(RichBidi, ReorderedLines) {
    struct Case {
        std::string in;
        Texts want;
    } cases[] = {
        // A right-to-left paragraph: pieces in reverse order, words still logical (the hook
        // reverses them when they are drawn).
        {kShalom + " " + kOlam, {{kOlam, " ", kShalom}}},
        {kSalam + " \u0639\u0644\u064A\u0643\u0645", {{"\u0639\u0644\u064A\u0643\u0645", " ", kSalam}}},
        // A Latin word in a right-to-left paragraph goes to the left end.
        {kShalom + " abc", {{"abc", " ", kShalom}}},
        // Digits in a right-to-left paragraph stay left to right, left of the word.
        {kShalom + " 123", {{"123", " ", kShalom}}},
        // A bracketed Latin word: the brackets resolve to right to left and come back mirrored.
        {kShalom + " (abc)", {{"(", "abc", ")", " ", kShalom}}},
        // A left-to-right paragraph keeps its order around the right-to-left word.
        {"abc " + kShalom + " def", {{"abc", " ", kShalom, " ", "def"}}},
        // Digits after an Arabic word in a left-to-right paragraph: a level-0 run after the
        // word, so they stay on its right.
        {"abc " + kSalam + " 123", {{"abc", " ", " ", kSalam, "123"}}},
    };
    for (const Case& c : cases) {
        std::vector<Line> got = render::LayoutSpans(body(c.in, "sans"), kSize, 10000);
        EXPECT_EQ(texts(got), c.want) << c.in;
    }
}

TEST_F(RichBidi, ReorderedPiecesAreMeasuredAgain) {
    std::vector<Span> spans = render::ParseRich("**" + kShalom + "** " + kOlam + " abc", "sans", "sans-bold", "");
    std::vector<Line> got = render::LayoutSpans(spans, kSize, 10000);
    ASSERT_EQ(got.size(), 1u);
    const Line& l = got[0];
    ASSERT_EQ(texts(got), (Texts{{"abc", " ", kOlam, " ", kShalom}}));
    const char* faces[] = {"sans", "sans", "sans", "sans", "sans-bold"};
    double x = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i].Style, faces[i]) << i;
        EXPECT_EQ(l[i].X, x) << i;
        x += render::Font(l[i].Style, kSize)->GetLength(l[i].Text);
    }
    EXPECT_EQ(render::LineWidth(l, kSize), x);
}

TEST_F(RichBidi, LatinParagraphsAreNotTouched) {
    std::vector<Span> spans = render::ParseRich("one **two** (three) 4 five", "sans", "sans-bold", "");
    std::vector<Line> on = render::LayoutSpans(spans, kSize, 120);
    Rich::off();
    std::vector<Line> off = render::LayoutSpans(spans, kSize, 120);
    EXPECT_EQ(on, off);
    EXPECT_GT(on.size(), 1u);
}

TEST_F(RichBidi, EveryLineOfAParagraphTakesItsBaseDirection) {
    // The paragraph starts with a Hebrew letter: its Latin second line is right to left too.
    std::vector<Line> got = render::LayoutSpans(body(kShalom + "\nabc def", "sans"), kSize, 10000);
    EXPECT_EQ(texts(got), (Texts{{kShalom}, {"abc", " ", "def"}}));
    // abc def at level 2 in a right-to-left paragraph: one run, so its order stays.
    std::vector<Line> mixed = render::LayoutSpans(body(kShalom + "\nabc " + kOlam, "sans"), kSize, 10000);
    EXPECT_EQ(texts(mixed), (Texts{{kShalom}, {kOlam, " ", "abc"}}));
}

TEST_F(RichBidi, OverlongRightToLeftWords) {
    // Hebrew letters the face lacks are drawn as one box each, all of one width.
    pil::FontPtr sans = render::Font("sans", kSize);
    const double box = sans->GetLength("\u05D0");
    std::string word;
    for (int i = 0; i < 10; ++i) word += "\u05D0\u05D1";
    std::vector<Line> got = render::LayoutSpans(body(word, "sans"), kSize, 8.5 * box);
    ASSERT_EQ(got.size(), 3u);
    std::string joined;
    for (const Line& l : got) {
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(rtl::Has(l[0].Text), true);
        joined += l[0].Text;
    }
    EXPECT_EQ(text::RuneCount(got[0][0].Text), 8u);
    EXPECT_EQ(text::RuneCount(got[2][0].Text), 4u);
    EXPECT_EQ(joined, word);
}

TEST_F(RichBidi, LongRightToLeftWordCutNearItsEndStaysCheap) {
    // Measuring every prefix of this word again would take minutes.
    std::string word;
    for (int i = 0; i < 20000; ++i) word += "\u05D0";
    pil::FontPtr sans = render::Font("sans", kSize);
    const double box = sans->GetLength("\u05D0");
    std::vector<Line> got = render::LayoutSpans(body(word, "sans"), kSize, 19990.5 * box);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(text::RuneCount(got[0][0].Text), 19990u);
    EXPECT_EQ(text::RuneCount(got[1][0].Text), 10u);
}

}  // namespace
