#pragma once
// UTF-8 as the program reads it: a byte that does not start a complete, valid sequence
// (overlong forms, surrogates and values above U+10FFFF included) stands for one U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
    char32_t cp;  // kReplacement for an invalid byte
    size_t size;  // bytes consumed: 1 to 4, 0 only for empty input
};

// The code point at the start of s.
Rune DecodeRune(std::string_view s);

std::u32string Decode(std::string_view s);
size_t RuneCount(std::string_view s);
bool ValidUTF8(std::string_view s);
// s with every invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

// Surrogates and values above U+10FFFF are written as U+FFFD.
void AppendRune(std::string& out, char32_t cp);
std::string Encode(std::u32string_view cps);

}  // namespace text
