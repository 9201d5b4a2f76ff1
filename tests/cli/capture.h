#pragma once
// Runs the front end in-process with its standard streams captured and standard input made up.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "cli/process.h"
#include "cli/run.h"
#include "sys/error.h"

namespace clitest {

// The exception f raises, or null.
inline std::exception_ptr capture(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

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

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "cli/flags.h"
#include "sys/env.h"

namespace clitest {

// A temporary folder with a home of its own, and options that read their configuration
// only from there.
struct TempDir {
    std::string root;
    sys::MapEnv env;

    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cli-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = std::filesystem::canonical(tmpl).string();
        std::filesystem::create_directories(root + "/home");
        env.Vars = {{"HOME", root + "/home"}, {"XDG_CONFIG_HOME", root + "/home/.config"}};
        env.Dir = root;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string p(const std::string& rel) const { return root + "/" + rel; }
    std::string put(const std::string& rel, const std::string& bytes) const {
        std::filesystem::path f = p(rel);
        std::filesystem::create_directories(f.parent_path());
        std::ofstream(f, std::ios::binary) << bytes;
        return f.string();
    }
    std::string read(const std::string& rel) const {
        std::ifstream f(p(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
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
