#pragma once
// Right-to-left text for a renderer that draws one glyph per code point from left to right:
// direction tests, embedding levels of the parts of a line, their visual order, Arabic
// presentation forms and the drawing order of a whole text. Positions and lengths count code
// points; an invalid UTF-8 byte is one U+FFFD. Every operation is pure and may run on any
// thread.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// Whether some code point of s is a right-to-left letter (class R or AL, at or above U+0590).
bool Has(std::string_view s);

// Whether the first strong code point of s is right to left (R or AL); false when it is
// left to right or when s has none.
bool BaseRTL(std::string_view s);

// The direction of the first strong code point of s, and whether there is one.
struct Direction {
    bool RTL = false;
    bool Found = false;
};
Direction Strong(std::string_view s);

// One embedding level (0, 1 or 2) per part: the level at the part's first code point once the
// parts are joined into one text under the base direction (true = right to left).
std::vector<int> Levels(std::span<const std::string> parts, bool baseRTL);

// The visual order of items carrying one level each (rule L2 of UAX #9): entry k is the
// index of the item shown at the k-th place from the left.
std::vector<int> Reorder(std::span<const int> levels);

// The pieces of one laid-out line (logical order, one style each) cut where the level
// changes. Parts of an odd level without right-to-left letters (digits, punctuation) come
// back reversed and mirrored; parts with right-to-left letters stay in logical order for the
// drawing hook. Owners[i] is the index of the piece that Parts[i] came from.
struct SplitLine {
    std::vector<std::string> Parts;
    std::vector<int> Levels;
    std::vector<int> Owners;
};
SplitLine Split(std::span<const std::string> pieces, bool baseRTL);

// s with its Arabic letters in their contextual presentation forms and lam-alef ligatures,
// still in logical order.
std::string Shape(std::string_view s);

// s in drawing order under the base direction: right-to-left runs shaped, reversed and
// mirrored, runs in visual order.
std::string VisualBase(std::string_view s, bool baseRTL);

// The layout hook of the fonts: s in drawing order, the base direction taken from s; a text
// without right-to-left letters comes back unchanged.
std::string Visual(std::string_view s);

// The units that letter spacing never splits (a letter with its marks, a run of joined
// Arabic letters), in drawing order when s has right-to-left letters.
std::vector<std::string> Units(std::string_view s);

}  // namespace rtl
