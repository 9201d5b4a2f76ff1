// The daily update notice as the front end runs it: started once the flags parse, finished
// after the command and its error report, the hidden check child.
#include <unistd.h>

#include <gtest/gtest.h>

#include "capture.h"
#include "support/fake_http.h"
#include "update/notice.h"
#include "update/services.h"

namespace {

using namespace std::chrono_literals;

const update::Time kNow = update::Time(std::chrono::seconds(1772366400));

class FrontEndNotice : public ::testing::Test {
protected:
    clitest::Capture cap;
    clitest::TempDir t;
    testsupport::ClosedPort closed;
    update::Hooks saved = update::hooks();
    int spawned = 0;

    void SetUp() override {
        t.env.Vars["SCRIVLET_UPDATE_URL"] = closed.url();
        update::Hooks& h = update::hooks();
        h.version = "1.0.0";
        h.writeErr = nullptr;  // the front end's standard error
        h.now = [] { return kNow; };
        h.outputTerminal = [] { return true; };
        h.noticePath = [this] { return t.p("cache/update-check.json"); };
        h.spawnCheck = [this] { ++spawned; };
        h.executable = [this] { return t.put("bin/scrivlet", ""); };
        h.env = &t.env;
        // Checked a minute ago: no check now, a newer release known.
        update::NoticeState st;
        st.CheckedAt = kNow - 1min;
        st.Latest = "1.5.0";
        t.put("cache/update-check.json", update::encodeState(st));
    }
    void TearDown() override { update::hooks() = saved; }
};

const std::string kLine = "Scrivlet 1.5.0 is available (you have 1.0.0). Run: scrivlet update\n";

TEST_F(FrontEndNotice, ComesAfterASuccessfulCommandOnly) {
    EXPECT_EQ(cap.run({"version"}), 0);
    EXPECT_TRUE(cap.out.starts_with("scrivlet ")) << cap.out;
    EXPECT_EQ(cap.err, kLine);
    // Shown once a day.
    EXPECT_EQ(cap.run({"version"}), 0);
    EXPECT_EQ(cap.err, "");
    t.put("cache/update-check.json", "{\"checked_at\": \"2026-03-01T11:59:00Z\", \"latest\": \"1.5.0\"}");
    // A failed command: its report, no notice.
    EXPECT_EQ(cap.run({"no-such-command-word"}), 1);
    EXPECT_TRUE(cap.err.starts_with("scrivlet: unknown command")) << cap.err;
    EXPECT_EQ(cap.err.find("available"), std::string::npos) << cap.err;
    // Flags that don't parse: no notice at all.
    EXPECT_EQ(cap.run({"version", "--paper", "abc"}), 1);
    EXPECT_EQ(cap.err.find("available"), std::string::npos) << cap.err;
    // JSON output: none either.
    EXPECT_EQ(cap.run({"version", "--json"}), 0);
    EXPECT_EQ(cap.err, "");
    // And then it still comes.
    EXPECT_EQ(cap.run({"version"}), 0);
    EXPECT_EQ(cap.err, kLine);
    EXPECT_EQ(spawned, 0);
}

TEST_F(FrontEndNotice, TheHiddenCheckRunsAloneAndRecords) {
    // Nothing listens at the release address: the next check is due an hour after this one.
    EXPECT_EQ(cap.run({"__update-check"}), 0);
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(update::readState(t.p("cache/update-check.json")).CheckedAt, kNow - 1min - 23h);
    // With anything more it is an unknown command.
    EXPECT_EQ(cap.run({"__update-check", "x"}), 1);
}

}  // namespace
