#include <gtest/gtest.h>

#include <random>

#include "py/py.h"
#include "text/utf8.h"

namespace {

TEST(Space, IsSpace) {
    const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85,
                               0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F,
                               0x205F, 0x3000};
    for (char32_t c : spaces) EXPECT_TRUE(py::IsSpace(c)) << std::hex << uint32_t(c);
    const char32_t others[] = {0x00, 0x08, 0x0E, 0x1B, 0x21, 0x7F, 0x84, 0x180E, 0x200B,
                               0x2060, 0xFEFF, 0xFFFD, 0x110000};
    for (char32_t c : others) EXPECT_FALSE(py::IsSpace(c)) << std::hex << uint32_t(c);
}

TEST(Space, StrIsSpace) {
    struct Case {
        const char* in;
        bool want;
    };
    const Case cases[] = {
        {"", false},
        {"\x1f", true},
        {"\xe2\x80\x8b", false},  // U+200B
        {" \t\n\xc2\xa0\xe3\x80\x80", true},
        {" a ", false},
        {"\xc2", false},  // a cut sequence reads as U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(py::StrIsSpace(c.in), c.want) << c.in;
}

TEST(Space, Strip) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" a b ", "a b"},
        {"\xe3\x80\x80x\xc2\x85", "x"},         // U+3000 and U+0085
        {"\x1c" "1\x1f", "1"},
        {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // U+200B is not white space
        {" \xff ", "\xff"},                     // an invalid byte stays
        {"a\xc2", "a\xc2"},
        {"\xe3\xc2\xa0", "\xe3"},                 // a lone lead byte, then U+00A0
        {"\xe3\x80\x80\x80", "\x80"},  // U+3000 goes, a stray continuation byte stays
        {"\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},
        {"\xf0\x9f\x98\x80\xe2\x80\xa8", "\xf0\x9f\x98\x80"},  // an emoji, then U+2028
    };
    for (const auto& c : cases) EXPECT_EQ(py::Strip(c.in), c.want) << c.in;
}

// Strip must agree with reading the code points from the front, for any bytes.
TEST(Space, StripAgreesWithForwardReading) {
    const char* pieces[] = {" ", "a", "\xc2\xa0", "\xe3\x80\x80", "\x80", "\xe3", "\xc2",
                            "\xf0\x9f\x98\x80", "\x1c", "\xe2\x80\x8b", "\xff"};
    std::mt19937 rng(5);
    for (int n = 0; n < 20000; n++) {
        std::string s;
        for (int k = int(rng() % 6); k > 0; k--) s += pieces[rng() % 11];
        // The reference: decode every code point, keep from the first to the last non-space.
        std::size_t begin = s.size(), end = 0;
        for (std::size_t i = 0; i < s.size();) {
            text::Rune r = text::DecodeRune(std::string_view(s).substr(i));
            if (!py::IsSpace(r.cp)) {
                if (begin == s.size()) begin = i;
                end = i + r.size;
            }
            i += r.size;
        }
        const std::string want = begin == s.size() ? "" : s.substr(begin, end - begin);
        EXPECT_EQ(py::Strip(s), want) << testing::PrintToString(s);
    }
}

}  // namespace
