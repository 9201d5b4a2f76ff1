#pragma once
// Helpers of the rtl module, shared by its files and its tests; not for other modules.
#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace rtl {

// The Unicode bidirectional class of a code point (unassigned ones get their defaults).
UCharDirection classOf(char32_t c);

// A right-to-left letter: at or above U+0590 and of class R or AL.
bool isRTL(char32_t c);

// One maximal stretch of one direction, in code points, end exclusive.
struct run {
    int64_t start = 0;
    int64_t end = 0;
    bool rtl = false;
    bool operator==(const run&) const = default;
};

// The direction runs of a text as one paragraph and one line, in logical order.
std::vector<run> runs(std::u32string_view text, bool baseRTL);
std::vector<run> runs(std::string_view text, bool baseRTL);

// Level of a run: 1 when right to left, else 2 under a right-to-left base and 0 otherwise.
int level(const run& r, bool baseRTL);

// The level of every position 0..n-1 under the runs; positions outside every run take the
// base level (1 or 0).
std::vector<int> positionLevels(const std::vector<run>& rs, size_t n, bool baseRTL);

// Whether a code point of s (ASCII skipped, as it holds neither) satisfies pred.
template <class Pred>
bool anyRune(std::string_view s, Pred pred) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        text::Rune r = text::DecodeRune(s.substr(i));
        i += r.size;
        if (pred(r.cp)) return true;
    }
    return false;
}

// The partner of a paired bracket or sign, else c.
char32_t mirror(char32_t c);

// Reversed clusters (a base with the marks after it), each base mirrored.
std::u32string reverse(std::u32string_view s);
std::string reverse(std::string_view s);

// Mn or Me.
bool isMark(char32_t c);

// The isolated, final, initial and medial forms of a letter of U+0600..U+06FF, 0 where it has
// none; all four 0 for a code point outside the table.
std::array<char32_t, 4> forms(char32_t c);

enum class Joining { None, Right, Dual, Transparent };
Joining joining(char32_t c);

// Shape on code points.
std::u32string shape(std::u32string_view s);

}  // namespace rtl
