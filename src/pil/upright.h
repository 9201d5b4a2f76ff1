#pragma once
// The upright recorder of a block that is painted left to right and then flipped: its text
// (and picture) draws are recorded with their horizontal extent instead of drawn, and
// replayed after the flip at the mirrored place, so they read the right way round.
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "pil/draw.h"
#include "pil/image.h"

namespace pil {

// Draws onto the given state, moved right by the shift in pixels.
using UprightDraw = std::function<void(Draw& d, double shift)>;

struct UprightItem {
    double X0 = 0;  // extent in pixels of the unflipped picture
    double X1 = 0;
    std::vector<UprightDraw> draws;
};

// Belongs to the one thread that paints its block. Callers holding no recorder (a null
// Draw::Up) skip Group and End and use the image itself in place of a draft.
struct Upright {
    bool Mirror = false;  // record text draws instead of drawing them
    bool Skip = false;    // drop text draws altogether; wins over Mirror
    std::vector<UprightItem> Items;

    // Records a draw covering x0..x1, joining the open group when there is one.
    void Defer(double x0, double x1, UprightDraw draw);
    // Opens a group (when mirroring and none is open) so that later records move as one unit.
    void Group();
    // Closes the open group, keeping it only when it recorded something.
    void End();
    // Runs every item's draws on d (a state on the flipped picture), each at its mirrored place.
    void Replay(Draw& d, int64_t width) const;
    // The picture as it will look: im itself when nothing is recorded (or not mirroring),
    // else scratch, made a copy of im with every recorded draw (the open group's too) run
    // unshifted. The recorder is not changed.
    const Image& Draft(const Image& im, Image& scratch) const;

    bool GroupOpen() const { return group_.has_value(); }

private:
    std::optional<UprightItem> group_;
};

}  // namespace pil
