// The update command as the front end reaches it: its words and flags, and its errors as
// text or JSON.
#include <gtest/gtest.h>

#include "capture.h"
#include "json/read.h"
#include "update/services.h"

namespace {

class UpdateCommand : public ::testing::Test {
protected:
    clitest::Capture cap;
    clitest::TempDir t;
    update::Hooks saved = update::hooks();

    void SetUp() override {
        update::hooks().env = &t.env;  // no SCRIVLET_UPDATE_URL in it
        update::hooks().writeOut = nullptr;
        update::hooks().writeErr = nullptr;
    }
    void TearDown() override { update::hooks() = saved; }
};

TEST_F(UpdateCommand, UsageErrorsComeFirst) {
    EXPECT_EQ(cap.run({"update", "now"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: scrivlet update takes no arguments (scrivlet update [--check | -n | --rollback])\n");
    EXPECT_EQ(cap.run({"update", "--check", "--rollback"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: --check and --rollback can't go together\n");
}

TEST_F(UpdateCommand, ABuildWithoutAReleaseAddressSaysSo) {
    if (!update::releaseHost().empty()) GTEST_SKIP() << "this build has a release address";
    EXPECT_EQ(cap.run({"update", "--check", "--json"}), 6);
    const json::Value v = json::Read(cap.out);
    EXPECT_FALSE(v.At("ok").AsBool());
    EXPECT_EQ(v.At("exit").AsInt(), 6);
    EXPECT_EQ(v.At("errors").At(0).At("message").AsString(),
              "can't check for updates: " + std::string(update::kNoReleaseAddress));
    // The program in the build tree is a build: never replaced.
    EXPECT_EQ(cap.run({"update"}), 9);
    EXPECT_NE(cap.err.find("is a temporary build, so there's nothing to update"), std::string::npos) << cap.err;
}

}  // namespace
