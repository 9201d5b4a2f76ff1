#pragma once
// Runs the front end in-process with its standard streams captured and standard input made up.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/flags.h"
#include "cli/process.h"
#include "cli/run.h"
#include "support/env.h"
#include "support/errors.h"
#include "support/home.h"
#include "support/temp.h"
#include "sys/env.h"
#include "sys/error.h"

namespace clitest {

using support::capture;

struct Capture {
    cli::Process saved = cli::proc();
    std::string out, err, in;
    bool interactive = false;  // standard input is a character device
    bool terminal = false;     // standard input is a terminal
    std::string answer;        // what a question reads, a piece at a time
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
        p.stdinTerminal = [this] { return terminal; };
        p.readSomeStdin = [this](char* buf, std::size_t n) {
            const std::size_t k = std::min(n, answer.size());
            answer.copy(buf, k);
            answer.erase(0, k);
            return k;
        };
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

// The words run as the front end runs them (flags parsed, then the command), in the given
// environment, so that the home, the configuration and the working folder are the test's
// own; the exit code, with the message of a failure in err. Nothing is reported.
inline int dispatchIn(const sys::Env& env, const std::vector<std::string>& words, std::string& err) {
    err.clear();
    cli::Parsed p = cli::parseFlags(words);
    if (p.err) {
        err = text::Message(p.err);
        return cli::exitCode(p.err);
    }
    p.opts.env = &env;
    try {
        cli::dispatch(p.opts);
    } catch (...) {
        err = text::Message(std::current_exception());
        return cli::exitCode(std::current_exception());
    }
    return 0;
}

// A temporary folder with a home of its own, and options that read their configuration
// only from there.
struct TempDir : support::TempHome {
    TempDir() : support::TempHome("cli-test") {}
    // Options whose configuration is the given settings file (none when empty).
    cli::Opts opts(const std::string& config = "") const { return settings<cli::Opts>(config); }
};

// cli::run reads the process's own environment and working folder: for the life of this
// object HOME and XDG_CONFIG_HOME point into a temporary folder (home/, with the working
// folder below it at home/work unless another is named), the settings variables are unset,
// and all of it is put back after.
struct ProcessHome {
    support::TempDir t;
    std::string work;
    support::SavedEnv vars;
    std::filesystem::path cwd = std::filesystem::current_path();

    explicit ProcessHome(const std::string& stem = "cli-home", std::string workFolder = "home/work")
        : t(stem), work(std::move(workFolder)) {
        t.mkdir("home");
        t.mkdir(work);
        set("HOME", t.p("home"));
        set("XDG_CONFIG_HOME", t.p("home/.config"));
        for (const char* v : {"SCRIVLET_CONFIG", "SCRIVLET_STYLE", "SCRIVLET_LANG", "SCRIVLET_PAPER", "SCRIVLET_PRINTER",
                              "SCRIVLET_MASCOT", "SCRIVLET_OFFLINE", "SCRIVLET_FONTS_MIRROR"})
            set(v, std::nullopt);
        std::filesystem::current_path(t.p(work));
    }
    ~ProcessHome() { std::filesystem::current_path(cwd); }
    ProcessHome(const ProcessHome&) = delete;
    ProcessHome& operator=(const ProcessHome&) = delete;

    void set(const std::string& name, const std::optional<std::string>& v) { vars.set(name, v); }

    // A file of the global layer (home/.config/scrivlet/REL) and of the project layer
    // (the working folder's .scrivlet/REL).
    std::string global(const std::string& rel, const std::string& bytes) const {
        return t.put("home/.config/scrivlet/" + rel, bytes);
    }
    std::string project(const std::string& rel, const std::string& bytes) const {
        return t.put(work + "/.scrivlet/" + rel, bytes);
    }
};

// A test of the front end run in-process in a home and working folder of its own (see
// ProcessHome), its output captured.
class FrontEnd : public ::testing::Test {
protected:
    explicit FrontEnd(const std::string& stem = "cli-home", std::string workFolder = "home/work")
        : home(stem, std::move(workFolder)) {}

    ProcessHome home;
    Capture cap;

    int run(const std::vector<std::string>& words) { return cap.run(words); }
    // The words with --json put first.
    static std::vector<std::string> asJSON(std::vector<std::string> words) {
        words.insert(words.begin(), "--json");
        return words;
    }
};

}  // namespace clitest
