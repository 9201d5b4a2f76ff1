#pragma once
// What the transport tests share: a temporary folder, the text of a raised error, and the
// time limits lowered for the length of one test.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/errors.h"
#include "support/temp.h"
#include "text/error.h"
#include "transport/internal.h"

namespace transporttest {

// A temporary folder of the test's own; put can make the file executable, for stand-ins.
struct TempDir : support::TempDir {
    TempDir() : support::TempDir("transport-test") {}
    std::string put(const std::string& rel, const std::string& data, bool executable = false) const {
        const std::string path = support::TempDir::put(rel, data);
        if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(p(rel)); }
};

// The text of what f raises; "<nil>" when it raises nothing.
inline std::string raised(const std::function<void()>& f) {
    const std::exception_ptr e = support::capture(f);
    return e ? text::Message(e) : "<nil>";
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
