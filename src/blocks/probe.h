#pragma once
// The studio's ink probe, as far as the render context and the road use it: the switch that
// drops all text from a render, and the pending lead-ins of each canvas. The records of
// painted blocks and texts come with the probe itself.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace render {
class Canvas;
}

namespace blocks {

// The next `runes` letters drawn on a canvas belong to `field`.
struct leadIn {
    std::string field;
    int64_t runes = 0;
};

struct Probe {
    // Set by the probe's maker: every canvas of the render drops its text.
    bool ShapesOnly = false;
    // Canvas (by identity) to its pending lead-in.
    std::map<const render::Canvas*, leadIn> leads;

    // Sets the canvas's pending lead-in, replacing any.
    void lead(const render::Canvas& canvas, std::string_view field, std::string_view text);
};

// The characters of the text that are neither white space nor "*" (invalid bytes count one).
int64_t letters(std::string_view text);

}  // namespace blocks
