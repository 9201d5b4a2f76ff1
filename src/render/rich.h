#pragma once
// Rich text and line breaking: **bold**, *italic* and `mono` markup read into styled spans,
// spans set in lines of a given width by a greedy fill that collapses white space and cuts
// words wider than a whole line, lines reordered for right-to-left text, line widths,
// tracking units and the natural alignment of a text.
//
// Right-to-left handling (the Bidi switch and the fonts' layout hook) is switched on once at
// start-up by EnableBidi, before any render; until then lines stay in logical order.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace pil {
class Font;
}

namespace render {

// One run of rich text in one face.
struct Span {
    std::string Text;
    std::string Style;  // a face name, as Font understands it
    bool operator==(const Span&) const = default;
};

// One positioned run on a laid-out line; X is its left end from the line's left end, in
// pixels at the layout size.
struct Piece {
    std::string Text;
    std::string Style;
    double X = 0;
    bool operator==(const Piece&) const = default;
};

// A line in drawing order, left to right.
using Line = std::vector<Piece>;

// The spans of a text with markup; italic spans take the body face when italic is empty.
std::vector<Span> ParseRich(std::string_view text, std::string_view body, std::string_view bold,
                            std::string_view italic);

// More lines than the tallest page has rows (20 m at 8 dots a millimetre, magnified 3 times
// on screen) can never be told apart.
inline constexpr size_t kMaxLines = 20000 * 8 * 3;

// The spans set in lines no wider than width (a word wider than a whole line is cut between
// code points) with the fonts of Font at the size; at least one line, possibly empty.
// A layout that needs more than most lines stops there, one line past most, so that what
// cannot be printed is not laid out. Raises the errors of Font.
std::vector<Line> LayoutSpans(const std::vector<Span>& spans, double size, double width,
                              size_t most = kMaxLines);

// The X of the last piece plus its length; 0 for an empty line.
double LineWidth(const Line& line, double size);

// "right" when right-to-left handling is on and the first strong letter of the text is right
// to left, else "left".
std::string_view StartAlign(std::string_view text);

// Installs rtl::Visual as the fonts' layout hook and turns Bidi on; called once at start-up.
void EnableBidi();

// Right-to-left line layout and tracking units; off until EnableBidi.
extern std::atomic<bool> Bidi;

// ---- Module-private: for the canvas, the painters that fit text, and the tests. ----

// The length of a word in the font when it is at most most, else more than most (perhaps
// infinity): a long word is measured only as far as a line of that width can hold.
double wordLength(pil::Font& font, std::string_view word, double most);

// The text cut around the matches of re: plain, match, plain, ..., plain.
std::vector<std::string> reSplit(const re2::RE2& re, std::string_view text);

// Alternating maximal runs of white space and of other code points.
std::vector<std::string> splitSpace(std::string_view text);

// The units that letter spacing goes between, in drawing order.
std::vector<std::string> trackUnits(std::string_view text);

// Each line cut where the direction changes and put in visual order, when the spans' text
// has right-to-left letters.
void reorderLines(std::vector<Line>& lines, const std::vector<Span>& spans, double size);

}  // namespace render
