#pragma once
// The render step of the road that the print command and the studio share: the
// configuration's font chain installed, the document rendered, the missing characters added
// to the warnings.
#include <vector>

#include "blocks/document.h"
#include "blocks/options.h"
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

}  // namespace road
