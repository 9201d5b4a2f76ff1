#pragma once
// The render road: a document becomes one grey page. Each block is painted on a canvas of
// its own, wider than the block by a side pad and taller by a head room, cropped to its box
// and ink, cached, and stacked on the page with a least white gap between neighbours' ink.
// Blocks of a right-to-left document are painted mirrored and flipped, their texts redrawn
// upright.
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

// Renders the document. Raises blocks::Error: the context's refusals (style, tune, dir), a
// painter's failure, or an imaging error at the path of the block being painted; and
// render::PageTooLong when the blocks stack past a page's bound. A failed render gives no
// page and no warnings.
Rendered Render(const Document& doc, const Options& opts);

// Whether the warning is the one about a long solid black fill, which a screen page (its
// pictures in smooth grey) can't judge for the paper.
bool SolidFillWarning(const Error& e);

// The start-up switches: right-to-left shaping and reordering for every text drawn, and
// right-to-left line layout. Idempotent; Render calls it too.
void Start();

}  // namespace blocks
