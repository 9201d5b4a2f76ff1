#pragma once
// A temporary folder tree and a made-up environment for the configuration tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp.h"
#include "sys/env.h"
#include "text/error.h"

namespace scrivcfg_test {

namespace fs = std::filesystem;

class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        env.Vars = {{"HOME", root + "/home"}};
        env.Dir = root + "/work";
        fs::create_directories(root + "/home");
        fs::create_directories(root + "/work");
    }

    // A path under the temporary folder.
    std::string p(const std::string& rel) const { return dir_.p(rel); }
    // Writes the file, making its folders.
    std::string put(const std::string& rel, const std::string& bytes) const { return dir_.put(rel, bytes); }
    std::string mkdir(const std::string& rel) const { return dir_.mkdir(rel); }

    support::TempDir dir_{"scrivcfg-test"};
    std::string root = dir_.root;
    sys::MapEnv env;
};

inline std::string msg(const std::exception_ptr& e) { return text::Message(e); }

}  // namespace scrivcfg_test
