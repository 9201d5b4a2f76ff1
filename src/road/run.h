#pragma once
// What the road reads of one run: the settings the command line (or the studio) gives, and
// the configuration once loaded. The front end's options record extends it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scrivcfg/scrivcfg.h"
#include "sys/env.h"

namespace road {

struct Run {
    std::string style, lang, printer;  // empty when not given
    int64_t paper = 0;                 // 0 when not given
    bool offline = false;
    std::string config, projectDir;
    bool noProject = false;
    std::string mascot, dir, seed;
    std::map<std::string, std::string> tune;  // --tune pairs
    bool strict = false;                      // missing characters fail a render
    bool noCut = false;                       // jobs end without a cut
    std::string stem;                         // safe name of the printed source, set by the print road

    // Set by conf: the configuration of this run and the existing assets/ folders of its
    // layers (absolute, highest layer first), which the front end installs as the
    // process-wide asset folders of the document engine.
    std::optional<scrivcfg::Config> cfg;
    std::vector<std::string> assetDirs;
    bool layersOn = false;

    // The environment and the clock; null and empty mean the process's and the system's.
    const sys::Env* env = nullptr;
    std::function<std::chrono::system_clock::time_point()> now;
};

}  // namespace road
