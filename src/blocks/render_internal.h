#pragma once
// The render road's own pieces, for the engine, the painters of containers and scratch
// canvases, and the tests; nothing outside the blocks module includes this.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/document.h"
#include "blocks/render.h"
#include "pil/image.h"
#include "render/canvas.h"

namespace blocks {

// The page of a render whose rows go to a sink: every row above the pen is final once a
// block is placed (top-level blocks only move the pen down), so rows leave as soon as the
// pen passes them and the page is never held. Blocks are placed where render::Canvas would
// put them, with the same bound on the page's length.
class pageRows {
public:
    pageRows(int64_t w, double k, RowSink& sink);
    int64_t W;
    double Y = 0;  // the pen row
    double k() const { return k_; }

    void Ensure(double h);
    void Space(double h);
    // The image's rows at row y (not above the rows already handed on), column x, clipped
    // to the page's width.
    void Put(const pil::Image& im, int64_t x, int64_t y);
    // Hands on the rows down to the pen row plus pad; the page's height.
    int64_t Finish(double pad);
    // With an ink probe: the canvas, holding no rows, that stands for this page in its
    // records, so a probed page is handed on like any other.
    const render::Canvas* ProbeAs = nullptr;

private:
    void whiteTo(int64_t row);
    // Charges the render's budget for rows handed on.
    void chargeRows(int64_t rows) const;
    double k_;
    RowSink& sink_;
    int64_t done_ = 0;  // rows handed on
    std::vector<uint8_t> row_;
};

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
