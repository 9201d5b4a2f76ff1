#pragma once
// A temporary folder with a home of its own, and an environment that points there.
#include <string>

#include "support/temp.h"
#include "sys/env.h"

namespace support {

// home/ below the folder; env has HOME and XDG_CONFIG_HOME there and the folder itself as its
// working folder, so that what reads env finds nothing of the machine's own.
struct TempHome : TempDir {
    sys::MapEnv env;

    explicit TempHome(const std::string& stem) : TempDir(stem) {
        mkdir("home");
        env.Vars = {{"HOME", root + "/home"}, {"XDG_CONFIG_HOME", root + "/home/.config"}};
        env.Dir = root;
    }

    // The settings of a run (anything with env, noProject and config, as the front end's
    // options and a print run have) that read their configuration only from here: the given
    // settings file, none when empty.
    template <class Settings>
    Settings settings(const std::string& config = "") const {
        Settings s;
        s.env = &env;
        s.noProject = true;
        if (!config.empty()) s.config = put("config.yaml", config);
        return s;
    }
};

}  // namespace support
