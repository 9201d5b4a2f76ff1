#pragma once
// Runs the front end in-process with its standard streams captured and standard input made up.
#include <string>
#include <vector>

#include "cli/process.h"
#include "cli/run.h"
#include "sys/error.h"

namespace clitest {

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

}  // namespace clitest
