#pragma once
// The render road's own pieces, for the engine, the painters of containers and scratch
// canvases, and the tests; nothing outside the blocks module includes this.
#include <cstdint>
#include <string_view>
#include <utility>

#include "blocks/ctx.h"
#include "blocks/document.h"
#include "pil/image.h"
#include "render/canvas.h"

namespace blocks {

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
