#pragma once
// A temporary folder with a home of its own and runs that read their configuration only from
// there; the error a call raises.
#include "road/run.h"
#include "support/errors.h"
#include "support/home.h"

namespace roadtest {

using support::capture;

struct TempDir : support::TempHome {
    TempDir() : support::TempHome("road-test") {}
    // A run whose configuration is the given settings file (none when empty).
    road::Run run(const std::string& config = "") const { return settings<road::Run>(config); }
};

}  // namespace roadtest
