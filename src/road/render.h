#pragma once
// The render step of the road that the print command and the studio share: the
// configuration's font chain installed, the document rendered, the missing characters added
// to the warnings.
#include <cstdint>
#include <vector>

#include "blocks/document.h"
#include "blocks/options.h"
#include "blocks/render.h"
#include "pil/image.h"
#include "road/run.h"

namespace road {

// A rendered grey page and its warnings.
struct Page {
    pil::Image image;
    std::vector<blocks::Error> warnings;
};

// Installs the font chain of the configuration when it loads, renders, and adds one warning
// per missing-character advice. With the run's strict set, missing characters raise ExitError
// 5 ("--strict: ..."). A render error is raised as blocks::Error.
Page renderDoc(Run& run, const blocks::Document& doc, const blocks::Options& opts);

// The same with the page's rows handed to the sink as they are done; the page's size and the
// warnings. Rows may have gone to the sink before a failure.
struct PageRows {
    int64_t W = 0;
    int64_t H = 0;
    std::vector<blocks::Error> warnings;
};
PageRows renderRows(Run& run, const blocks::Document& doc, const blocks::Options& opts, blocks::RowSink& sink);

}  // namespace road
