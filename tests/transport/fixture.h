#pragma once
// What the transport tests share: a temporary folder, the text of a raised error, the time
// limits lowered for the length of one test, and a pseudo-terminal to stand for a device.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/errors.h"
#include "support/temp.h"
#include "sys/fd.h"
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

// Lowers the time limits for one test and puts them back afterwards. The stall limit stays
// wide unless the test is about it: a busy machine can pause a reader for a while.
struct FastLimits {
    transport::Limits saved = transport::limits();
    explicit FastLimits(std::chrono::milliseconds stall = std::chrono::milliseconds(10000),
                        std::chrono::milliseconds connect = std::chrono::milliseconds(500),
                        std::chrono::milliseconds linger = std::chrono::milliseconds(50)) {
        transport::limits() = {connect, stall, linger};
    }
    ~FastLimits() { transport::limits() = saved; }
};

// The outer bound of a wait that a small limit must end: many times that limit, yet below the
// 10 s default, so that a wait the default ended instead still fails the test.
inline constexpr std::chrono::seconds kUnderTheDefault{8};

// A pseudo-terminal pair: the test holds the master side, the code under test opens the
// slave's path like any device. The path is empty when none can be had. raw sets the slave
// to pass bytes unchanged from the start.
struct Pty {
    sys::Fd master, slave;
    std::string path;
    explicit Pty(bool raw = false) {
        int m = -1, s = -1;
        char name[256] = {};
        if (::openpty(&m, &s, name, nullptr, nullptr) != 0) return;
        master = sys::Fd(m);
        slave = sys::Fd(s);
        path = name;
        ::fcntl(m, F_SETFD, FD_CLOEXEC);
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
        if (raw) {
            termios t{};
            ::tcgetattr(s, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(s, TCSANOW, &t);
        }
    }
    // n bytes from the master side, or what came within the limit.
    std::string take(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < n && std::chrono::steady_clock::now() < deadline)
            got += transport::readWithTimeout(master.get(), int64_t(n - got.size()), std::chrono::milliseconds(50));
        return got;
    }
};

}  // namespace transporttest
