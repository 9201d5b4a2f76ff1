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
};

}  // namespace support
