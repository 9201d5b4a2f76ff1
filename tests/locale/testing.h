#pragma once
// Small fixtures shared by the locale tests: a temporary folder tree and a fixed time zone.
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp.h"

namespace locale_testing {

// A folder that removes itself; files are written below it by relative path.
class TempTree {
public:
    std::string Path(const std::string& rel = "") const { return dir_.p(rel); }
    std::string Put(const std::string& rel, const std::string& bytes) const { return dir_.put(rel, bytes); }
    std::string Mkdir(const std::string& rel) const { return dir_.mkdir(rel); }

private:
    support::TempDir dir_{"locale-test"};
};

// Sets TZ for the life of the object and puts the old value back. Tests run on one thread,
// so changing the environment here is safe; the code under test only reads it.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTZ() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    ScopedTZ(const ScopedTZ&) = delete;
    ScopedTZ& operator=(const ScopedTZ&) = delete;

private:
    std::optional<std::string> old_;
};

// Standard output of a shell command, and whether it ran and exited 0.
inline bool RunCapture(const std::string& cmd, std::string* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out->append(buf, n);
    return pclose(p.release()) == 0;
}

}  // namespace locale_testing
