#pragma once
// A temporary folder tree and a made-up environment for the configuration tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sys/env.h"
#include "text/error.h"

namespace scrivcfg_test {

namespace fs = std::filesystem;

class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "scrivcfg-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = fs::canonical(tmpl).string();
        env.Vars = {{"HOME", root + "/home"}};
        env.Dir = root + "/work";
        fs::create_directories(root + "/home");
        fs::create_directories(root + "/work");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A path under the temporary folder.
    std::string p(const std::string& rel) const { return root + "/" + rel; }

    // Writes the file, making its folders.
    std::string put(const std::string& rel, const std::string& bytes) const {
        fs::path f = p(rel);
        fs::create_directories(f.parent_path());
        std::ofstream(f, std::ios::binary) << bytes;
        return f.string();
    }
    std::string mkdir(const std::string& rel) const {
        fs::create_directories(p(rel));
        return p(rel);
    }

    std::string root;
    sys::MapEnv env;
};

inline std::string msg(const std::exception_ptr& e) { return text::Message(e); }

}  // namespace scrivcfg_test
