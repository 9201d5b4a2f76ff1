#pragma once
// The work budget of one render: the pixels it decodes and the dots it paints with shapes,
// glyphs and pictures, counted in one unit where the work is done and checked before each
// large step, so that any document is drawn or refused in bounded time, whatever it repeats
// through aliases. One budget belongs to one render on one thread and takes no lock; the
// drawing state, the font masks and the picture decoders are handed it, and count nothing
// without one.
#include <array>
#include <cstdint>
#include <string>

#include "pil/image.h"

namespace pil {

// What the units are spent on; each has a count of its own for the tests and the report.
enum class Spend {
    Decode,    // picture pixels and JPEG coefficient blocks decoded
    Shapes,    // dots rectangles, ellipses, polygons and lines cover
    Glyphs,    // dots of text masks made and put down, glyphs rasterised
    Pictures,  // dots of pictures resampled, turned and dithered for printing
};
inline constexpr int kSpends = 4;

// A unit is about a nanosecond of work on a current desktop processor: a pixel decoded costs
// a few, a dot of a span filled at once an eighth (the weights stand beside the code that
// spends them). This many take about half a second: room for a picture of the most pixels
// read (a 9400 × 9400 photograph, or a GIF of that size), for 20 m of text or a page of
// drawing, not for repeating them without end.
inline constexpr int64_t kRenderBudget = 600'000'000;

// What a render that runs out says, and how to mend it.
inline constexpr const char* kOverBudget =
    "the document asks for more work than one render does (pictures decoded, shapes and text drawn); it ran out here";
inline constexpr const char* kOverBudgetHint =
    "use smaller pictures, fewer or smaller shapes and texts, or repeat less through & anchors and * aliases";

// Raised by Budget::Charge. An imaging error, so that the render names the block (and the
// shape) that ran out, as it does for every failure of the imaging core.
class OverBudget : public Error {
public:
    OverBudget() : Error(kOverBudget) {}
};

class Budget {
public:
    explicit Budget(int64_t limit = kRenderBudget) : limit_(limit) {}

    // Spends n units (negative counts as none) on the kind. When they would take the total
    // past the limit nothing is spent and OverBudget is raised: callers charge before the
    // work they stand for, so a refused step costs nothing.
    void Charge(Spend kind, int64_t n);
    // Whether n more units fit.
    bool Fits(int64_t n) const { return n <= limit_ - spent_; }

    int64_t Limit() const { return limit_; }
    int64_t Spent() const { return spent_; }
    int64_t SpentOn(Spend kind) const { return on_[static_cast<int>(kind)]; }

    // Pictures decoded and their pixels, as the decoders count them.
    void CountDecode(int64_t pixels) {
        decodes_++;
        decodedPixels_ += pixels;
    }
    int64_t Decodes() const { return decodes_; }
    int64_t DecodedPixels() const { return decodedPixels_; }

private:
    int64_t limit_;
    int64_t spent_ = 0;
    std::array<int64_t, kSpends> on_{};
    int64_t decodes_ = 0;
    int64_t decodedPixels_ = 0;
};

// Charges the budget when there is one.
inline void Charge(Budget* b, Spend kind, int64_t n) {
    if (b != nullptr) b->Charge(kind, n);
}

// The product of two non-negative counts, saturated: costs of hostile sizes stay comparable
// with the limit instead of wrapping round.
int64_t Dots(double w, double h);

}  // namespace pil
