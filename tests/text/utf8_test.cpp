/*
 * Checks the UTF-8 helpers in text against fixed byte strings and then over the whole code point
 * range. One table drives decoding, counting, validation and repair together, so these four must
 * agree on what counts as an invalid byte. Encoding is tested at the length boundaries, and a last
 * loop feeds its output back into the decoder.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    const char* name;
    std::string in;
    std::u32string want;
};

TEST(UTF8Test, DecodeGivesOneReplacementPerInvalidByte) {
    const DecodeCase cases[] = {
        {"empty", "", U""},
        {"ascii", "abc", U"abc"},
        {"two three four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
        {"lone continuation", "a\x80" "b", U"a\uFFFDb"},
        {"truncated three-byte", "\xE2\x82" "A", U"\uFFFD\uFFFDA"},
        {"truncated at end", "\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 and FF", "\xF5\xFF", U"\uFFFD\uFFFD"},
        {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"last before surrogates", "\xED\x9F\xBF", U"\uD7FF"},
        {"real U+FFFD", "\xEF\xBF\xBD", U"\uFFFD"},
        {"NUL inside", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::Decode(c.in), c.want) << c.name;
        // The count includes replacements: E2 82 followed by A counts as 3, one for each stray
        // byte and one for the letter.
        EXPECT_EQ(text::RuneCount(c.in), c.want.size()) << c.name;
        // A replacement in the wanted text marks the input as invalid, except where the input
        // itself spells U+FFFD as EF BF BD, which is well formed.
        bool valid = c.want.find(U'\uFFFD') == std::u32string::npos || c.in == "\xEF\xBF\xBD";
        EXPECT_EQ(text::ValidUTF8(c.in), valid) << c.name;
        EXPECT_EQ(text::ToValidUTF8(c.in), text::Encode(c.want)) << c.name;
    }
}

TEST(UTF8Test, DecodeRuneReportsSize) {
    EXPECT_EQ(text::DecodeRune("").size, 0u);
    text::Rune r = text::DecodeRune("\xE2\x82\xACx");
    EXPECT_EQ(r.cp, U'\u20AC');
    EXPECT_EQ(r.size, 3u);
    // E2 announces three bytes but x can't continue it, so only one byte is consumed and a caller
    // stepping by size still reaches x.
    r = text::DecodeRune("\xE2x");
    EXPECT_EQ(r.cp, text::kReplacement);
    EXPECT_EQ(r.size, 1u);
}

TEST(UTF8Test, EncodeReplacesImpossibleCodePoints) {
    struct {
        char32_t cp;
        std::string want;
    } cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out;
        text::AppendRune(out, c.cp);
        EXPECT_EQ(out, c.want) << std::hex << static_cast<uint32_t>(c.cp);
    }
}

TEST(UTF8Test, EveryCodePointRoundTrips) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates can't round trip: they are encoded as EF BF BD, which decodes to U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string s;
        text::AppendRune(s, cp);
        text::Rune r = text::DecodeRune(s);
        ASSERT_EQ(r.cp, cp);
        ASSERT_EQ(r.size, s.size());
    }
}

}  // namespace
