// Hatched fills: the hand-drawn pen's hatching where the pen is drawing, an exact fill where it
// is not or the box is too small to hatch.
#include "blocks/paint.h"
#include "pil/draw.h"
#include "rough/pen.h"

namespace blocks {

namespace {

// Smaller boxes would hold a stroke or two of hatching: they are filled instead.
constexpr double kLeastHatch = 10;

}  // namespace

rough::Pen* penOf(const render::Canvas& c) { return dynamic_cast<rough::Pen*>(c.D.Hook); }

void hatchFill(render::Canvas& c, int width, double radius, double spacing, const pil::Box& box) {
    render::checkSizes({box.X0, box.Y0, box.X1, box.Y1, radius, spacing});
    const double w = box.X1 - box.X0, h = box.Y1 - box.Y0;
    if (w < 1 || h < 1) return;
    if (rough::Pen* pen = penOf(c); pen != nullptr && w >= kLeastHatch && h >= kLeastHatch) {
        pen->HatchBox(c.D, box, radius, 0, width, spacing);
        return;
    }
    // A state without the hook: the pen never sees this fill, and the canvas keeps its pen.
    c.D.Exact().RoundedRectangle(box, radius, 0, -1, 1);
}

hatched::hatched(render::Canvas& c) : pen_(penOf(c)) {
    if (pen_ == nullptr) return;
    was_ = pen_->Hatch;
    pen_->Hatch = true;
}

hatched::~hatched() {
    if (pen_ != nullptr) pen_->Hatch = was_;
}

}  // namespace blocks
