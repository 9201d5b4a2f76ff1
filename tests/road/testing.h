#pragma once
// A temporary folder with a home of its own and runs that read their configuration only from
// there; the error a call raises.
#include "road/run.h"
#include "support/errors.h"
#include "support/temp.h"
#include "sys/env.h"

namespace roadtest {

using support::capture;

struct TempDir : support::TempDir {
    sys::MapEnv env;

    TempDir() : support::TempDir("road-test") {
        mkdir("home");
        env.Vars = {{"HOME", root + "/home"}, {"XDG_CONFIG_HOME", root + "/home/.config"}};
        env.Dir = root;
    }
    // A run whose configuration is the given settings file (none when empty).
    road::Run run(const std::string& config = "") const {
        road::Run r;
        r.env = &env;
        r.noProject = true;
        if (!config.empty()) r.config = put("config.yaml", config);
        return r;
    }
};

}  // namespace roadtest
