#pragma once
// A temporary folder with a home of its own, runs that read their configuration only from
// there, and the error a call raises.
#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "road/run.h"
#include "sys/env.h"

namespace roadtest {

// The exception f raises, or null.
inline std::exception_ptr capture(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct TempDir {
    std::string root;
    sys::MapEnv env;

    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "road-test-XXXXXX").string();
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

    std::string put(const std::string& rel, const std::string& bytes) const {
        std::filesystem::path f = root + "/" + rel;
        std::filesystem::create_directories(f.parent_path());
        std::ofstream(f, std::ios::binary) << bytes;
        return f.string();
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
