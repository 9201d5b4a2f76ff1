/*
 * Checks trimming, splitting, joining and shortening of UTF-8 text. White space includes the
 * Unicode spaces, and cuts fall between code points, not inside them.
 */
#include "text/strings.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string_view>;

TEST(StringsTest, TrimSpace) {
    struct {
        std::string in, want;
    } cases[] = {
        {"  a b \t\n", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},        // no-break and ideographic spaces
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},    // zero width space is not white space
        {"   ", ""},
        {"", ""},
        {"\xFF" "a\xFF", "\xFF" "a\xFF"},
        {" \x85", "\x85"},                    // a lone byte, not U+0085
        {"x\xC2\x85", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::TrimSpace(c.in), c.want) << c.in;
}

TEST(StringsTest, FieldsAndSplit) {
    // Runs of white space, the two-byte no-break space among them, act as one separator, and those
    // at the ends add no empty words.
    EXPECT_EQ(text::Fields(" a  b\tc\xC2\xA0" "d "), (Words{"a", "b", "c", "d"}));
    EXPECT_EQ(text::Fields(""), Words{});
    EXPECT_EQ(text::Fields(" \n "), Words{});
    EXPECT_EQ(text::Split("a,b,,c", ","), (Words{"a", "b", "", "c"}));
    // Split gives n + 1 pieces for n separators, so an empty text yields one empty piece where
    // Fields yields none.
    EXPECT_EQ(text::Split("", ","), (Words{""}));
    EXPECT_EQ(text::Split("a::b", "::"), (Words{"a", "b"}));
    // An empty separator splits into code points: six bytes give two pieces.
    EXPECT_EQ(text::Split("\xE6\x97\xA5\xE6\x9C\xAC", ""), (Words{"\xE6\x97\xA5", "\xE6\x9C\xAC"}));
    std::vector<std::string> parts{"a", "b", "c"};
    EXPECT_EQ(text::Join(parts, ", "), "a, b, c");
    EXPECT_EQ(text::Join(std::vector<std::string>{}, ", "), "");
}

TEST(StringsTest, ShortenCutsWholeCodePoints) {
    struct {
        std::string in;
        size_t runes;
        std::string want;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc…"},
        {"", 0, ""},
        {"a", 0, "…"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 2, "\xE6\x97\xA5\xE6\x9C\xAC…"},  // never half a character
        {std::string(1 << 20, 'd'), 4, "dddd…"},
    };
    // The limit leaves out the added ellipsis, so a limit of 4 can give five characters. Cutting
    // the input to 20 bytes keeps the megabyte row out of a failure message.
    for (const auto& c : cases) EXPECT_EQ(text::Shorten(c.in, c.runes), c.want) << c.in.substr(0, 20);
}

}  // namespace
