#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <map>

#include "rtl/internal.h"
#include "rtl/rtl.h"
#include "text/utf8.h"

namespace {

const std::string kShalom = "\u05E9\u05DC\u05D5\u05DD";
const std::string kShalomRev = "\u05DD\u05D5\u05DC\u05E9";

std::string u8(std::u32string_view s) {
    return text::Encode(s);
}

// The table read back from ICU's character data: every presentation form whose
// compatibility decomposition is one letter of U+0600..U+06FF, tagged isolated, final,
// initial or medial.
TEST(ShapeTest, FormsMatchTheCharacterDatabase) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(err);
    ASSERT_TRUE(U_SUCCESS(err));
    std::map<char32_t, std::array<char32_t, 4>> want;
    auto scan = [&](char32_t lo, char32_t hi) {
        for (char32_t c = lo; c <= hi; ++c) {
            int slot;
            switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE)) {
                case U_DT_ISOLATED: slot = 0; break;
                case U_DT_FINAL: slot = 1; break;
                case U_DT_INITIAL: slot = 2; break;
                case U_DT_MEDIAL: slot = 3; break;
                default: continue;
            }
            icu::UnicodeString d;
            if (!nfkd->getRawDecomposition(static_cast<UChar32>(c), d)) continue;
            if (d.countChar32() != 1) continue;
            char32_t letter = static_cast<char32_t>(d.char32At(0));
            if (letter < 0x600 || letter > 0x6FF) continue;
            auto& f = want[letter];
            EXPECT_EQ(f[slot], 0u) << std::hex << static_cast<uint32_t>(c);
            f[slot] = c;
        }
    };
    scan(0xFB50, 0xFBFF);
    scan(0xFE70, 0xFEFF);
    EXPECT_EQ(want.size(), 76u);
    for (char32_t c = 0x600; c <= 0x6FF; ++c) {
        std::array<char32_t, 4> w{};
        if (auto it = want.find(c); it != want.end()) w = it->second;
        EXPECT_EQ(rtl::forms(c), w) << std::hex << static_cast<uint32_t>(c);
    }
    EXPECT_EQ(rtl::forms(U'a'), (std::array<char32_t, 4>{}));
    EXPECT_EQ(rtl::forms(0xFE8F), (std::array<char32_t, 4>{}));
}

TEST(ShapeTest, Joining) {
    using J = rtl::Joining;
    struct Case {
        char32_t c;
        J want;
    } cases[] = {
        {0x0640, J::Dual},        {0x200D, J::Dual},        {0x0610, J::Transparent}, {0x061A, J::Transparent},
        {0x064B, J::Transparent}, {0x065F, J::Transparent}, {0x0670, J::Transparent}, {0x06D6, J::Transparent},
        {0x06DD, J::Transparent},  // not a mark, but inside the range
        {0x06ED, J::Transparent}, {0x0628, J::Dual},        {0x0649, J::Dual},        {0x0627, J::Right},
        {0x0648, J::Right},       {0x0621, J::None},        {0x0677, J::None},        {0x066E, J::None},  // not in the table
        {0x0301, J::None},        {U'a', J::None},          {0x05D0, J::None},        {0x061B, J::None},
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::joining(c.c), c.want) << std::hex << static_cast<uint32_t>(c.c);
}

TEST(ShapeTest, Shape) {
    struct Case {
        std::u32string in, want;
    } cases[] = {
        {U"abc", U"abc"},
        {U"\u05E9\u05DC\u05D5\u05DD", U"\u05E9\u05DC\u05D5\u05DD"},
        {U"", U""},
        {U"\u0628", U"\uFE8F"},
        {U"\u0628\u0628", U"\uFE91\uFE90"},
        {U"\u0628\u0628\u0628", U"\uFE91\uFE92\uFE90"},
        // Lam-alef, all four alefs, isolated and after a joining letter.
        {U"\u0644\u0627", U"\uFEFB"},
        {U"\u0644\u0622", U"\uFEF5"},
        {U"\u0644\u0623", U"\uFEF7"},
        {U"\u0644\u0625", U"\uFEF9"},
        {U"\u0628\u0644\u0627", U"\uFE91\uFEFC"},
        {U"\u0628\u0644\u0622", U"\uFE91\uFEF6"},
        {U"\u0628\u0644\u0623", U"\uFE91\uFEF8"},
        {U"\u0628\u0644\u0625", U"\uFE91\uFEFA"},
        {U"\u0644\u064E\u0627", U"\uFEFB\u064E"},  // the mark follows the ligature
        {U"\u0627\u0644\u0627", U"\uFE8D\uFEFB"},  // alef before the lam does not join to it
        {U"\u0644\u0628", U"\uFEDF\uFE90"},        // lam before another letter is just a letter
        {U"\u0627\u0628", U"\uFE8D\uFE8F"},
        {U"\u0628\u064E\u0628", U"\uFE91\u064E\uFE90"},
        {U"\u0621", U"\u0621"},
        {U"\u0628\u0621\u0628", U"\uFE8F\u0621\uFE8F"},
        {U"\u0628\u0640", U"\uFE91\u0640"},
        {U"\u0640\u0628", U"\u0640\uFE90"},
        {U"\u0628\u200D", U"\uFE91\u200D"},
        {U"\u0633\u0644\u0627\u0645", U"\uFEB3\uFEFC\uFEE1"},
        // Alef maksura's initial and medial forms sit apart from its other two.
        {U"\u0649\u0628", U"\uFBE8\uFE90"},
        {U"\u0628\u0649\u0628", U"\uFE91\uFBE9\uFE90"},
        {U"\u0628\u0649", U"\uFE91\uFEF0"},
        // Letters with an isolated form alone are non-joining: they stay as they are.
        {U"\u0628\u0677", U"\uFE8F\u0677"},
        // Right-joining letters take their final form after a dual-joining one.
        {U"\u0628\u0627", U"\uFE91\uFE8E"},
        // Letters outside the table neither join nor let others join to them.
        {U"\u0628\u066E\u0628", U"\uFE8F\u066E\uFE8F"},
        // A space breaks the join.
        {U"\u0628 \u0628", U"\uFE8F \uFE8F"},
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::Shape(u8(c.in)), u8(c.want)) << u8(c.in);
    // Texts without an Arabic code point come back byte for byte, invalid bytes included.
    EXPECT_EQ(rtl::Shape("a\xFF" "b"), "a\xFF" "b");
}

TEST(ShapeTest, Visual) {
    const std::string latin = "plain text, 12 (a)";
    struct Case {
        std::string in, want;
    } cases[] = {
        {latin, latin},
        {"", ""},
        {kShalom, kShalomRev},
        {"(" + kShalom + ")", "(" + kShalomRev + ")"},
        {"abc " + kShalom + " def", "abc " + kShalomRev + " def"},
        {u8(U"\u0633\u0644\u0627\u0645"), u8(U"\uFEE1\uFEFC\uFEB3")},
        // A right-to-left paragraph: the Latin word keeps its order and goes to the left end.
        {kShalom + " abc", "abc " + kShalomRev},
        // Digits after an Arabic word in a right-to-left paragraph read left to right.
        {u8(U"\u0628\u0628 123"), u8(U"123 \uFE90\uFE91")},
        // A mark stays after its letter when the word is reversed.
        {"\u05D1\u05BC\u05D0", "\u05D0\u05D1\u05BC"},
        // Brackets inside a right-to-left run change places and are mirrored back.
        {kShalom + " [x] \u00AB" + kShalom + "\u00BB", "\u00AB" + kShalomRev + "\u00BB [x] " + kShalomRev},
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::Visual(c.in), c.want) << c.in;
}

TEST(ShapeTest, VisualBaseOverridesTheText) {
    // The base decides where a left-to-right word stands relative to the right-to-left one.
    EXPECT_EQ(rtl::VisualBase(kShalom + " abc", false), kShalomRev + " abc");
    EXPECT_EQ(rtl::VisualBase(kShalom + " abc", true), "abc " + kShalomRev);
    EXPECT_EQ(rtl::VisualBase("abc", true), "abc");
    EXPECT_EQ(rtl::VisualBase("", true), "");
}

TEST(ShapeTest, Units) {
    struct Case {
        std::u32string in;
        std::vector<std::u32string> want;
    } cases[] = {
        {U"abc", {U"a", U"b", U"c"}},
        {U"", {}},
        {U"e\u0301x", {U"e\u0301", U"x"}},
        {U"\u0301x", {U"\u0301", U"x"}},
        {U"\u064E\u0628", {U"\u064E\u0628"}},
        {U"\u0633\u0644\u0627\u0645", {U"\u0633\u0644\u0627\u0645"}},
        {U"\u0621\u0628", {U"\u0628", U"\u0621"}},
        {U"(\u0628)", {U"(", U"\u0628", U")"}},
        // Invisible characters have no width for spacing to open a gap beside: one stays with
        // the unit before it, or at the start with the one after it. A joiner keeps the letters
        // around it together, a non-joiner lets them part.
        {U"\u0628\u200D", {U"\u0628\u200D"}},
        {U"\u200D\u0628", {U"\u200D\u0628"}},
        {U"\u0628\u200D\u0628", {U"\u0628\u200D\u0628"}},
        {U"\u0628\u200C\u0628", {U"\u0628", U"\u0628\u200C"}},
        {U"\u0621\u200D\u0628", {U"\u0621\u200D\u0628"}},
        {U"a\u200Fb", {U"a\u200F", U"b"}},
        {U"\u0628\u200F\u0628", {U"\u0628\u200F\u0628"}},
        // Hebrew letters do not glue: each is a unit, in drawing order.
        {U"\u05E9\u05DC", {U"\u05DC", U"\u05E9"}},
        // A left-to-right word in a right-to-left text keeps its letters' order.
        {U"\u05E9 ab", {U"a", U"b", U" ", U"\u05E9"}},
        // A left-to-right text with an Arabic word: the word is one unit.
        {U"ab \u0628\u0628 c", {U"a", U"b", U" ", U"\u0628\u0628", U" ", U"c"}},
        // Tatweel glues, a space ends the glue.
        {U"\u0628\u0640\u0628 \u0628", {U"\u0628", U" ", U"\u0628\u0640\u0628"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> want;
        for (const auto& w : c.want) want.push_back(u8(w));
        EXPECT_EQ(rtl::Units(u8(c.in)), want) << u8(c.in);
    }
}

}  // namespace
