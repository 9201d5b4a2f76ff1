#pragma once
// What the transport tests share: a temporary folder, the text of a raised error, and the
// time limits lowered for the length of one test.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "text/error.h"
#include "transport/internal.h"

namespace transporttest {

struct TempDir {
    std::string root;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "transport-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string p(const std::string& rel) const { return root + "/" + rel; }
    void put(const std::string& rel, const std::string& data, bool executable = false) const {
        std::ofstream(p(rel), std::ios::binary) << data;
        if (executable) std::filesystem::permissions(p(rel), std::filesystem::perms::owner_all);
    }
    std::string read(const std::string& rel) const {
        std::ifstream f(p(rel), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(p(rel)); }
};

// The text of what f raises; "<nil>" when it raises nothing.
inline std::string raised(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return text::Message(std::current_exception());
    }
    return "<nil>";
}

// Lowers the time limits for one test and puts them back afterwards.
struct FastLimits {
    transport::Limits saved = transport::limits();
    explicit FastLimits(std::chrono::milliseconds stall = std::chrono::milliseconds(300),
                        std::chrono::milliseconds connect = std::chrono::milliseconds(500),
                        std::chrono::milliseconds linger = std::chrono::milliseconds(50)) {
        transport::limits() = {connect, stall, linger};
    }
    ~FastLimits() { transport::limits() = saved; }
};

}  // namespace transporttest
