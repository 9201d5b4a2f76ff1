#pragma once
// The render road: a document becomes one grey page. Each block is painted on a canvas of
// its own, wider than the block by a side pad and taller by a head room, cropped to its box
// and ink, cached, and stacked on the page with a least white gap between neighbours' ink.
// Blocks of a right-to-left document are painted mirrored and flipped, their texts redrawn
// upright.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/document.h"
#include "blocks/options.h"
#include "pil/image.h"
#include "render/canvas.h"

namespace blocks {

// A rendered page ("L", as wide as the paper) and the warnings: the document's decoding
// warnings first, then the render's.
struct Rendered {
    pil::Image Page;
    std::vector<Error> Warnings;
};

// Renders the document. Raises blocks::Error: the context's refusals (style, tune, dir), a
// painter's failure, or an imaging error at the path of the block being painted. A failed
// render gives no page and no warnings.
Rendered Render(const Document& doc, const Options& opts);

// The start-up switches: right-to-left shaping and reordering for every text drawn, and
// right-to-left line layout. Idempotent; Render calls it too.
void Start();

// ---- Module-private: for the painters of containers and scratch canvases, and the tests ----

// A blank white canvas of that width, 128 rows high, margin 0, pen at row 0.
render::Canvas newCanvas(int64_t width);

// The union of the nominal box (columns left..right, rows top..bottom, ends excluded) and
// the image's ink, cut out of the image, with its ink box.
std::pair<pil::Image, inkBox> keepInk(const pil::Image& im, int64_t top, int64_t bottom, int64_t left,
                                      int64_t right);

// The first and last rows in [from, to) holding ink (grey below 128); -1, -1 when none.
std::pair<int64_t, int64_t> inkRows(const pil::Image& im, int64_t from, int64_t to);
// The leftmost and rightmost columns holding ink; -1, -1 when none.
std::pair<int64_t, int64_t> inkCols(const pil::Image& im);

// Flips a mirrored block's canvas left to right and redraws its recorded texts upright.
void flipUpright(blockCanvas& bc);

// The field a kind's drawn texts belong to unless its painter says otherwise; empty for none.
std::string_view mainField(std::string_view kind);

// Heading-like blocks get the wider gap.
bool isTitled(const Block& b);

}  // namespace blocks
