#pragma once
// The studio's ink probe, as far as the render context, the road and the painters of
// containers use it: the switch that drops all text from a render, the pending lead-ins of
// each canvas, and the texts that child images carry while a container crops, turns and
// pastes them. The records of painted blocks come with the probe itself.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pil {
class Image;
}
namespace render {
class Canvas;
}

namespace blocks {

// The next `runes` letters drawn on a canvas belong to `field`.
struct leadIn {
    std::string field;
    int64_t runes = 0;
};

// One drawn line of text: where its ink lies (box ends excluded), which pixels of the box
// are ink, and how far it has been turned (degrees counter-clockwise: 0, 90, 180, 270).
struct TextInk {
    std::string Text;
    std::string Field;
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    std::vector<bool> Ink;
    int64_t Turn = 0;
};

struct Probe {
    // Set by the probe's maker: every canvas of the render drops its text.
    bool ShapesOnly = false;
    // Canvas (by identity) to its pending lead-in.
    std::map<const render::Canvas*, leadIn> leads;
    // Texts moved onto a canvas from images placed or pasted there, for its owner to collect.
    std::map<const render::Canvas*, std::vector<TextInk>> onCanvas;
    // Texts an image carries (a stacked list of child blocks, or a crop or turn of one). An
    // image is known by the address of its pixels, which moving the image keeps.
    std::map<const void*, std::vector<TextInk>> inImg;

    // Sets the canvas's pending lead-in, replacing any.
    void lead(const render::Canvas& canvas, std::string_view field, std::string_view text);
    // A painter pasted the image at (x, y) into the column left..right of the canvas: the
    // image's texts land there (at the mirrored place when the canvas mirrors its text).
    void put(const render::Canvas& canvas, const pil::Image& im, int64_t x, int64_t y, int64_t left, int64_t right);
    // A painter made `to` from `from` by cutting at (dx, dy) and turning by turn degrees
    // counter-clockwise: the texts follow, clipped to `to`; those left empty are dropped.
    void derived(const pil::Image& from, const pil::Image& to, int64_t dx, int64_t dy, int64_t turn);
    // Copies of the texts, moved by (x, y) and without their ink, wait on the canvas.
    void land(const render::Canvas& canvas, const std::vector<TextInk>& texts, int64_t x, int64_t y);

    // The key of an image in inImg.
    static const void* key(const pil::Image& im);
};

// The characters of the text that are neither white space nor "*" (invalid bytes count one).
int64_t letters(std::string_view text);

}  // namespace blocks
