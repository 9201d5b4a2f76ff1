#pragma once
// Helpers the painters share, internal to the blocks module: text placed by the pixels its
// glyphs really cover (so big titles sit tight without touching, and a paragraph never runs
// into ink above it), the size search of fitted text, the icon check and a stamp's text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/canvas.h"
#include "render/decode.h"
#include "render/rich.h"

namespace rough {
class Pen;
}  // namespace rough

namespace blocks {

class Ctx;
struct Chip;
struct Common;

// How far the glyphs of the text reach above (positive) and below the baseline, in dots.
std::pair<double, double> glyphInk(std::string_view text, std::string_view face, double size);

// The above value of glyphInk for the face and size the canvas really draws black text in.
double drawnAsc(const render::Canvas& c, std::string_view text, std::string_view face, double size);

// The geometry of a title paragraph whose lines are spaced by their ink.
struct titleLines {
    double pitch = 0;  // least distance between two baselines
    double asc = 0;    // pen row to the first baseline, at least
    double desc = 0;   // room below the last baseline, at least
    double x = 0;      // column
    double w = 0;
    std::string align;  // "left", "right"; anything else centres

    // Draws the laid-out lines in black from the pen row down and leaves the pen below them.
    void paint(render::Canvas& c, const std::vector<render::Line>& lines, double size) const;
};

// 0 for "left", all of the free width for "right", half of it for any other word.
double alignOffset(std::string_view align, double free);

// Where a run of width w starts between the edges left and right: at left for "left", ending
// at right for "right", and centred on a whole dot (rounded down) for any other word.
double alignX(std::string_view align, double left, double right, double w);

// Where an image has ink across: the first column holding a pixel darker than 128 and one
// past the last, every row scanned. Not found for an image without such a pixel, or of any
// mode but "L".
struct inkSpan {
    int64_t first = 0;
    int64_t end = 0;
    bool found = false;
};
inkSpan inkColumns(const pil::Image& im);

// A dashed rectangle outline of black boxes (both corners of each included) through the
// canvas's drawing state, so the hand-drawn pen may draw them. Along the top and bottom,
// dashes from the whole part of x0 while before the whole part of x1, every a + g dots:
// (x, y0, min(x + a, x1), y0 + t) and the same at y1, so the bottom dashes lie below y1;
// along the sides the same from y0 to y1 at x0 and ending at x1. Raises pil::Error when
// a + g is under a dot (the dashes would never advance) or a value is not finite.
void dashedBox(render::Canvas& c, double x0, double y0, double x1, double y1, double a, double g, double t);

// The canvas's hand-drawn pen, or none when its drawing state has another hook or none.
rough::Pen* penOf(const render::Canvas& c);

// Fills the box (both corners included) in black with corners of the radius: with the
// hand-drawn pen's hatching, lines of the width about spacing dots apart, when the canvas has
// the pen and the box is at least 10 x 10 dots; else as an exact rounded box, past the pen.
// A box under a dot wide or high draws nothing.
void hatchFill(render::Canvas& c, int width, double radius, double spacing, const pil::Box& box);

// While it lives, the canvas's hand-drawn pen hatches large filled shapes instead of filling
// them solid; its former setting comes back when it goes, also when a failure unwinds. No
// effect on a canvas without the pen.
class hatched {
public:
    explicit hatched(render::Canvas& c);
    ~hatched();
    hatched(const hatched&) = delete;
    hatched& operator=(const hatched&) = delete;

private:
    rough::Pen* pen_ = nullptr;
    bool was_ = false;
};

// The negative of a grey image: every value v becomes 255 - v.
pil::Image invert(const pil::Image& im);

// Wraps the plain text to the canvas's inner width and draws it with titleLines at a pitch
// of lineHeight times the size.
void paraLines(render::Canvas& c, std::string_view text, std::string_view face, double size, double lineHeight,
               std::string_view align);

// The text as it stands when it fits in room at this face, size and tracking; else its longest
// beginning that fits with "…" after it (trailing white space dropped before the "…"), and at
// least its first character and "…". A text of one character is never cut.
std::string shortened(const render::Canvas& c, std::string_view text, std::string_view face, double size,
                      double tracking, double room);

// The label of a pill that must fit avail dots with its padding: the look's Size comes down a
// dot at a time to 0.7 of where it started, and never below least (nor below where it started),
// then the label is cut with "…" (see shortened).
std::string fitPill(const render::Canvas& c, std::string_view label, double avail, render::PillOpts& look,
                    double least = 0);

// The last row at or below from that holds ink on the canvas (text recorded for upright
// replay counted where it will land), or -1 when none does.
int64_t lastInkRow(const render::Canvas& c, int64_t from);

// Moves the pen down (never up) so that at least 3 white rows separate the ink already on
// the canvas from the first line of the paragraph about to be drawn with this text and p.
void clearInk(render::Canvas& c, std::string_view text, const render::Para& p);

// The size search of a fit block: from start down by 2 while above smallest - 1, the first
// size where no word is wider than width and the text takes at most `most` lines. When none
// does, the text laid out at smallest with fits false.
//
// Each size tried costs the text's length from *work, when given; once that would run out
// the search stops with spent set and no lines. 200 fit blocks of a long text, repeated by
// YAML aliases, would otherwise keep a render busy for a minute.
inline constexpr int64_t kMaxFitWork = int64_t(8) << 20;
struct fitResult {
    double size = 0;
    std::vector<render::Line> lines;
    bool fits = false;
    bool spent = false;
};
fitResult fitSize(std::string_view text, std::string_view face, double start, double smallest, double width,
                  int64_t most, int64_t* work = nullptr);

// Whether a table cell, white space trimmed, reads as a number, an amount, a share or a
// weight ("-5", "+1,200.50", "€3", "12 %", "2×", "1.5 kg").
bool numericCell(std::string_view cell);

// An amount with two decimals and thousands grouped: "$1,234.50" for the currencies written
// first ($ £ ¥ A$ C$ US$ ₹, compared byte for byte), "1.234,50 €" for every other one. The
// exact binary value is rounded to the cent, ties to the even digit; a negative value keeps
// its "−" (U+2212) even when it rounds to 0.00, a negative zero has none. An infinite amount
// prints "∞" and a value that is not a number "?" in place of the digits.
std::string money(double value, std::string_view currency);

// The digits with sep between groups of three, counted from the right.
std::string groupThousands(std::string_view digits, std::string_view sep);

// The base look of the chips of one row layout: outlined, in the bold face, at the size.
render::PillOpts chipPill(const Ctx& ctx, double size);

// Lays the chips out in rows from the canvas margin M to right (default W - M), gap D(8)
// between chips and rows, and draws them from the pen row down; the pen ends below the last
// row and the height is returned. No space before the first row or after the last; no chips
// draw nothing. style: "inverted" fills every chip, "first" chip 0, others none; a chip's
// own inverted decides for it. align: "left", "right", else each row centred. size: the text
// size in dots; common: the calling block (its upper capitalises the texts); field(i): the
// probe field of chip i, set before it is drawn. A chip wider than a row is set smaller as
// fitPill does, never below the section titles' size, then cut with "…" and warned about.
double paintChips(Ctx& ctx, render::Canvas& c, const std::vector<Chip>& items, std::string_view style,
                  std::string_view align, double size, const Common& common,
                  const std::function<std::string(size_t)>& field, std::optional<double> right = std::nullopt);

// Whether the built-in icon exists; an unknown name (not an empty one) is warned about.
bool iconCheck(Ctx& ctx, std::string_view name);

// The picture a source names, or the render stops at the block: a built-in "scrivlet:NAME"
// (or the render's stand-in for it), a base64 "data:" URI, or a file ("~/" is the home
// folder; a relative name is looked for as every file field is, in dirs among others).
// Web addresses are refused. Every picture file the painters read is read here, so a rule
// on which files a render may open has one place to live: with the context's folders set, a
// file outside them is refused unless it is not confined (the configuration's own choices:
// a stand-in for a built-in picture, a brand kit's files). With grey set, a colour JPEG comes
// back grey (render::Decode).
// With a planner, the picture's declared size is judged before it is decoded, and a large
// one is read reduced to what the planner needs (render::Decode).
render::Source loadImage(Ctx& ctx, std::string src, const std::vector<std::string>& dirs, bool confined = true,
                         bool grey = false, const render::Planner& plan = {});
// The bytes of the picture a source names, by loadImage's rules.
std::string pictureBytes(Ctx& ctx, std::string src, const std::vector<std::string>& dirs, bool confined);

// The tallest picture or logo printed: 2.5 m of paper at 80 mm. Tested on the sides the
// file declares, before a pixel is converted.
inline constexpr int64_t kMaxPictureDots = 20000;
// The height of a picture of fw × fh drawn width dots wide (in proportion, at least a row);
// the render stops for one taller than kMaxPictureDots.
int64_t pictureHeight(Ctx& ctx, int64_t fw, int64_t fh, int64_t width);

// The picture the bytes hold, or the render stops at the block; a picture without pixels
// is refused. With grey set, a colour JPEG comes back grey (render::Decode). src is where the
// bytes came from as the document says it, for the messages.
render::Source decodeImage(Ctx& ctx, std::string_view bytes, bool grey = false, const render::Planner& plan = {},
                           std::string_view src = {});
// The planner of a logo drawn width dots wide: refuses one that would be too tall, and needs
// the picture at that size.
render::Planner logoPlanner(Ctx& ctx, int64_t width);

// A logo as ink: the picture width dots wide (in proportion, at least a row), 255 where
// its darkness after transparency reaches the cut, 0 elsewhere; never dithered. The render
// stops for a mask taller than a picture may print.
pil::Image logoMask(Ctx& ctx, const render::Source& picture, int64_t width);

}  // namespace blocks
