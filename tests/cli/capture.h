#pragma once
// Runs the front end in-process with its standard streams captured and standard input made up.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/process.h"
#include "cli/run.h"
#include "support/errors.h"
#include "support/temp.h"
#include "sys/env.h"
#include "sys/error.h"

namespace clitest {

using support::capture;

struct Capture {
    cli::Process saved = cli::proc();
    std::string out, err, in;
    bool interactive = false;  // standard input is a terminal
    int reads = 0;

    Capture() {
        cli::Process& p = cli::proc();
        p.writeOut = [this](std::string_view s) { out += s; };
        p.writeErr = [this](std::string_view s) { err += s; };
        p.readStdin = [this](std::size_t max) {
            ++reads;
            if (in.size() > max) throw sys::Error("read", "stdin", 27, "file too large");
            return in;
        };
        p.stdinInteractive = [this] { return interactive; };
    }
    ~Capture() { cli::proc() = saved; }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    int run(const std::vector<std::string>& words) {
        out.clear();
        err.clear();
        return cli::run(words);
    }
};

// A temporary folder with a home of its own, and options that read their configuration
// only from there.
struct TempDir : support::TempDir {
    sys::MapEnv env;

    TempDir() : support::TempDir("cli-test") {
        mkdir("home");
        env.Vars = {{"HOME", root + "/home"}, {"XDG_CONFIG_HOME", root + "/home/.config"}};
        env.Dir = root;
    }
    // Options whose configuration is the given settings file (none when empty).
    cli::Opts opts(const std::string& config = "") const {
        cli::Opts o;
        o.env = &env;
        o.noProject = true;
        if (!config.empty()) o.config = put("config.yaml", config);
        return o;
    }
};

}  // namespace clitest
