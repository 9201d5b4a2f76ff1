#pragma once
// The render road: a document becomes one grey page. Each block is painted on a canvas of
// its own, wider than the block by a side pad and taller by a head room, cropped to its box
// and ink, cached, and stacked on the page with a least white gap between neighbours' ink.
// Blocks of a right-to-left document are painted mirrored and flipped, their texts redrawn
// upright.
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "blocks/options.h"
#include "pil/image.h"

namespace blocks {

// A rendered page ("L", as wide as the paper) and the warnings: the document's decoding
// warnings first, then the render's.
struct Rendered {
    pil::Image Page;
    std::vector<Error> Warnings;
};

// Takes a page row by row, top to bottom: Begin with its width, then rows of that many grey
// bytes; the pointer is good for the call only.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void Begin(int64_t w) = 0;
    virtual void Row(const uint8_t* row) = 0;
};

// A sink that drops every row: for a render wanted for its size and warnings alone.
class NoRows : public RowSink {
public:
    void Begin(int64_t) override {}
    void Row(const uint8_t*) override {}
};

// Render with the page's rows handed to the sink as they are done instead of kept, so a
// long page costs no more memory than its tallest block; the same rows, warnings and
// failures as Render (a failed render may have handed on some rows), and the same records
// of an ink probe. The page's height and the warnings.
struct RenderedRows {
    int64_t W = 0;
    int64_t H = 0;
    std::vector<Error> Warnings;
};
RenderedRows RenderTo(const Document& doc, const Options& opts, RowSink& sink);

// Renders the document. Raises blocks::Error: the context's refusals (style, tune, dir), a
// painter's failure, an imaging error or the render's budget running out at the path of the
// block being painted; and, at no path, the page's bound passed (a document too long to
// render). A failed render gives no page and no warnings.
Rendered Render(const Document& doc, const Options& opts);

// Why a picture of fw × fh pixels, as its file declares them, with its EXIF orientation, can't
// print at any width: even one dot wide it would be taller than a picture may print. Empty
// when it can print at some width. The studio refuses such a picture when it is uploaded, from
// its header, as a render would.
std::string UnprintablePicture(int64_t fw, int64_t fh, int64_t orientation);

// Whether the warning is the one about a long solid black fill, which a screen page (its
// pictures in smooth grey) can't judge for the paper.
bool SolidFillWarning(const Error& e);

// The start-up switches: right-to-left shaping and reordering for every text drawn, and
// right-to-left line layout. Idempotent; Render calls it too.
void Start();

}  // namespace blocks
