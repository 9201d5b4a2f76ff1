#pragma once
// The ink probe: where each block and each line of text landed on the page, for the studio
// (outlines of the blocks, a tap on a text to edit its field), with the ink a block spilled
// past its box, lost at an edge or ran past its canvas. The render road calls it at fixed
// points of every block's life (start, finish, placed; cropped for a container's stack), the
// painters of containers as they cut, turn and paste composed images (derived, put), and
// the imaging core for every line of text drawn (the hook start installs). A render without
// a probe runs none of this, and the probe never changes a pixel.
//
// Coordinates are pixels of the canvas or image concerned, x right and y down; boxes exclude
// x1 and y1. A pixel of a canvas or kept image is ink below 128; of a glyph mask, above 127.
#include <cstdint>
#include <map>
#include <optional>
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

class Block;

// The next `runes` letters drawn on a canvas belong to `field`.
struct leadIn {
    std::string field;
    int64_t runes = 0;
};

struct PixelBox {
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool operator==(const PixelBox&) const = default;
};

// One drawn line of text: the field it belongs to (a path relative to the block holding the
// record; may be empty), where its ink lies, which pixels of the box are ink (one byte each,
// 1 for ink and 0 for none, row by row), and how far it has been turned (degrees
// counter-clockwise: 0, 90, 180, 270).
struct TextInk {
    std::string Text;
    std::string Field;
    PixelBox Box;
    std::vector<uint8_t> Ink;
    int64_t Turn = 0;
};

// One painted block.
struct ProbeBlock {
    std::string Path;    // as the decoder assigned it: blocks[2], blocks[2].cols[0][1]
    std::string Kind;
    bool Title = false;  // heading-like
    int64_t W = 0, H = 0;  // the kept image
    int64_t FirstInk = -1, LastInk = -1;  // rows of the kept image; -1 without ink
    int64_t SpillTop = 0;     // ink rows above the head-room line
    int64_t SpillBottom = 0;  // ink rows below the pen where painting ended
    int64_t Lost = 0;         // ink pixels that never reached the page
    int64_t Overrun = 0;      // rows the pen went past the canvas image
    int64_t X = 0, Y = 0;     // the kept image's place on its parent, at its last placement
    std::vector<TextInk> Text;   // drawn on the block's own canvas, in kept-image coordinates
    std::vector<TextInk> Inner;  // of the blocks inside, relative to this block, clipped
};

struct Probe {
    // The records, in the order painting began (a container before its children).
    std::vector<ProbeBlock> Blocks;
    // One group per canvas that received placed blocks (the page, a container's stack), in
    // the order of each canvas's first block; a group lists indices into Blocks in placement
    // order, a block drawn again from the raster cache once per placement.
    std::vector<std::vector<size_t>> Stacks;
    // Set by the probe's maker: every canvas of the render drops its text.
    bool ShapesOnly = false;

    // ---- The road's and painters' side; keyed by identity, made on first use ----
    std::map<const render::Canvas*, size_t> stacks;  // canvas to its group in Stacks
    std::map<const pil::Image*, size_t> byImg;       // kept image (cached, so stable) to its record
    // Canvas (by identity) to its pending lead-in.
    std::map<const render::Canvas*, leadIn> leads;
    // Texts moved onto a canvas from images placed or pasted there, for its owner to collect.
    std::map<const render::Canvas*, std::vector<TextInk>> onCanvas;
    // Texts an image carries (a stacked list of child blocks, or a crop or turn of one). An
    // image is known by the address of its pixels, which moving the image keeps.
    std::map<const void*, std::vector<TextInk>> inImg;

    // Opens the record of b, about to be painted on canvas, and makes the canvas's drawing
    // state report every line of text drawn to it. Returns the record's index in Blocks.
    size_t start(Block& b, render::Canvas& canvas);
    // Completes the record once the road has cut the kept image out of the canvas at (left,
    // top); first and last are its ink rows (-1 without ink), pen the pen row at the end.
    void finish(size_t record, const render::Canvas& canvas, const pil::Image& kept, int64_t first, int64_t last,
                int64_t left, int64_t top, int64_t pen);
    // The road put a kept image on the canvas at (x, y).
    void placed(const render::Canvas& canvas, const pil::Image& kept, int64_t x, int64_t y);
    // The road cut im out of a canvas on which it stacked a container's children, at (left,
    // top): the texts waiting there go with the image.
    void cropped(const render::Canvas& canvas, const pil::Image& im, int64_t left, int64_t top);

    // The road let the kept image go: a later image at its address is another.
    void forget(const pil::Image& kept);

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

private:
    // The text hook of a record's canvas.
    void drawn(const render::Canvas& canvas, size_t record, std::string_view text, const pil::Image& mask,
               int64_t x, int64_t y);
};

// The ink of a glyph mask drawn at (x, y): its box on the canvas and which pixels are ink;
// nothing when the mask holds no ink. Text, field and turn are left empty.
// With a window (in the same coordinates as x and y), only the mask's pixels inside it are
// read: ink off the canvas never prints, and a line of large letters running far past it
// costs no more than the canvas.
std::optional<TextInk> textInk(const pil::Image& mask, int64_t x, int64_t y, const PixelBox* window = nullptr);
// Which pixels of the box, lying inside the image, are ink, row by row.
std::vector<uint8_t> boxInk(const pil::Image& im, const PixelBox& box);
// The number of ink pixels of the image.
int64_t inkCount(const pil::Image& im);

// The characters of the text that are neither white space nor "*" (invalid bytes count one).
int64_t letters(std::string_view text);

}  // namespace blocks
