#pragma once
// The work budget of one render: one account that every unit of work pays into as it is
// done (the document's values and text once its aliases are followed, characters laid out,
// pixels decoded, resampled, turned and copied, shapes and glyphs drawn, code modules
// placed), checked as it is charged, so that any document is drawn or refused in bounded
// time, whatever it repeats through aliases; and the bytes of pixels held at once, checked
// as they are taken, so that it is drawn or refused in bounded memory.
//
// One budget belongs to one render on one thread and takes no lock. The render makes it the
// thread's current budget (Spending): work deep below the painters (a font laying out a
// line, a picture store made) pays into it without every layer handing it down, and work
// done outside any render counts nothing.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "pil/image.h"

namespace pil {

// What the units are spent on; each has a count of its own for the tests and the report.
enum class Spend {
    Decode,    // picture pixels and JPEG coefficient blocks decoded
    Shapes,    // dots rectangles, ellipses, polygons and lines cover
    Glyphs,    // dots of text masks made and put down, glyphs rasterised
    Pictures,  // dots of pictures resampled, turned and dithered for printing
    Text,      // characters laid out and measured, lines and words made of them
    Codes,     // modules of codes encoded, masked and scored
    Copies,    // pixels made, copied, cut out, turned and pasted
    Read,      // the document's values and bytes of text, aliases followed; picture files read
};
inline constexpr int kSpends = 8;

// A unit is about a nanosecond of work on a current desktop processor: a pixel decoded costs
// a few, a dot of a span filled at once an eighth (the weights stand beside the code that
// spends them). This many take about half a second: room for a picture of the most pixels
// read (a 9400 × 9400 photograph, or a GIF of that size), for 20 m of text or a page of
// drawing, not for repeating them without end.
inline constexpr int64_t kRenderBudget = 600'000'000;

// The most bytes of pixels one render holds at once: its canvases, the blocks kept for their
// containers, the pictures decoded and made. Room for a 6 m block magnified for screens and
// a large picture beside it; with the program itself a render stays under 200 MB.
inline constexpr int64_t kHeldBytes = int64_t(144) << 20;

// What a render that runs out says, and how to mend it.
inline constexpr const char* kOverBudget =
    "the document asks for more work than one render does (pictures decoded, shapes and text drawn); it ran out here";
inline constexpr const char* kOverHeld =
    "the document needs more memory at once than one render has (canvases, pictures and blocks held); it ran out "
    "here";
inline constexpr const char* kOverBudgetHint =
    "use smaller pictures, fewer or smaller shapes and texts, or repeat less through & anchors and * aliases";

// Raised by Budget::Charge and by a picture store that would hold more than the budget lets.
// An imaging error, so that the render names the block (and the shape) that ran out, as it
// does for every failure of the imaging core.
class OverBudget : public Error {
public:
    OverBudget() : Error(kOverBudget) {}
    explicit OverBudget(const std::string& msg) : Error(msg) {}
};

// Bytes of pixels held at once. Picture stores made while a budget is current take from its
// meter and give back when freed, wherever the budget is by then (a page outlives its
// render), so the meter is shared with every store that took from it.
class HeldMeter {
public:
    explicit HeldMeter(int64_t limit) : limit_(limit) {}
    // Takes n bytes; raises OverBudget, taking nothing, when they would pass the limit.
    void Take(int64_t n);
    void Give(int64_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }
    int64_t Held() const { return held_.load(std::memory_order_relaxed); }
    int64_t Peak() const { return peak_.load(std::memory_order_relaxed); }
    int64_t Limit() const { return limit_; }

private:
    int64_t limit_;
    std::atomic<int64_t> held_{0};
    std::atomic<int64_t> peak_{0};
};

class Budget {
public:
    explicit Budget(int64_t limit = kRenderBudget, int64_t heldLimit = kHeldBytes)
        : limit_(limit), held_(std::make_shared<HeldMeter>(heldLimit)) {}

    // Spends n units (negative counts as none) on the kind. When they would take the total
    // past the limit nothing is spent and OverBudget is raised: callers charge before the
    // work they stand for, so a refused step costs nothing.
    void Charge(Spend kind, int64_t n);
    // Whether n more units fit.
    bool Fits(int64_t n) const { return n <= limit_ - spent_; }

    int64_t Limit() const { return limit_; }
    int64_t Spent() const { return spent_; }
    int64_t SpentOn(Spend kind) const { return on_[static_cast<int>(kind)]; }

    // The meter of the bytes of pixels held at once.
    const std::shared_ptr<HeldMeter>& Held() const { return held_; }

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
    std::shared_ptr<HeldMeter> held_;
};

// The budget this thread's render spends, or none outside a render.
Budget* Current();

// Makes a budget the thread's current one for the life of this object, then restores the one
// before it. None makes no budget current.
class Spending {
public:
    explicit Spending(Budget* b);
    ~Spending();
    Spending(const Spending&) = delete;
    Spending& operator=(const Spending&) = delete;

private:
    Budget* before_;
};

// Charges the budget, or the thread's current one when none is given; nothing without either.
inline void Charge(Budget* b, Spend kind, int64_t n) {
    if (b == nullptr) b = Current();
    if (b != nullptr) b->Charge(kind, n);
}
inline void Charge(Spend kind, int64_t n) { Charge(nullptr, kind, n); }

// The product of two non-negative counts, saturated: costs of hostile sizes stay comparable
// with the limit instead of wrapping round.
int64_t Dots(double w, double h);

}  // namespace pil
