#pragma once
// The run of a Pillow comparison script (beside these tests) over the cases a test wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp.h"

namespace piltest {

// Writes the cases into the folder, has /usr/bin/python3 run the script over them and checks
// Pillow's results against ours. The folder is kept when anything failed, for a look.
template <class Cases>
void runPillow(const std::string& scriptName, Cases& cs, support::TempDir& tmp) {
    const char* src = std::getenv("SCRIVLET_SOURCE_DIR");
    const std::filesystem::path script = std::filesystem::path(src ? src : SCRIVLET_SOURCE_DIR) / "tests/pil" / scriptName;
    ASSERT_TRUE(std::filesystem::exists(script)) << script;
    cs.write();
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + tmp.root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    cs.check();
    tmp.keep = ::testing::Test::HasFailure();
}

}  // namespace piltest
