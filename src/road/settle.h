#pragma once
// The bridge from a run to the configuration and the document engine: loading the
// configuration once per run, and settling the render options of each render out of the
// command line, the environment, the settings files and the document.
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "blocks/options.h"
#include "road/errors.h"
#include "road/run.h"
#include "scrivcfg/scrivcfg.h"

namespace road {

// The settings a document may leave unset and settle fills in, and where settle says what it
// passed over (a paper that is no number), usually the document's warnings; none: not said.
struct DocSettings {
    std::string& style;
    std::string& lang;
    int64_t& paper;
    std::vector<blocks::Error>* warnings = nullptr;
};

// The configuration of this run, loaded on the first call. Raises ExitError 1 when it
// cannot be loaded and 2 when a settings file is there but can't be taken (unreadable, too
// large, broken); then nothing is kept.
const scrivcfg::Config& conf(Run& run);

// The render options of one render; fills in the document's missing style, language and
// paper. printerPaper is the chosen printer entry's paper, 0 when not printing.
blocks::Options settle(Run& run, DocSettings doc, int64_t printerPaper);

// The brand kit finder bound to this configuration: brands/NAME.yaml of the highest layer
// (NAME.yaml before NAME.yml), read on every call. Names holding "/", "\" or ".." are
// refused, so a document cannot reach outside the brands/ folders.
blocks::BrandFinder brands(const scrivcfg::Config& cfg, std::vector<std::string> assets);

// The mascot picture: --mascot, else the mascot setting relative to the file that set it;
// absolute; empty when none.
std::string mascot(const Run& run, const scrivcfg::Config& cfg);

}  // namespace road
