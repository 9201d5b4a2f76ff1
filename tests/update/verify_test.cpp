/*
 * Runs small shell scripts in place of a downloaded program and checks how their output, exit
 * status or silence becomes a version or an error text. Two tests call reportedVersion directly;
 * the next goes through verifyBuild, whose refusals are VerifyErrors with wording of their own;
 * the last gives outputLine plain strings without starting a process. The time limit sits in the
 * shared update::hooks(), so a test shortens it through a scoped Wait that puts the old value
 * back. Scripts and marker files live in a temporary folder made by the test that uses them.
 */
#include "update/verify.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/errors.h"
#include "support/temp.h"
#include "support/wait.h"
#include "update/check.h"
#include "update/errors.h"
#include "update/services.h"

namespace {

using namespace std::chrono_literals;
using support::errorText;

// A stand-in program: a shell script with the body.
std::string script(const support::TempDir& d, const std::string& name, const std::string& body) {
    // The shebang is added here, so a body holds only commands; mode 0755 then lets the file be
    // started as a program.
    const std::string p = d.put(name, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
    return p;
}

// Overrides the shared time limit for one scope. The saved value is read before the constructor
// body changes it, and scopes nest: an inner Wait restores the outer one's limit, not the default.
struct Wait {
    std::chrono::milliseconds saved = update::hooks().versionWait;
    explicit Wait(std::chrono::milliseconds d) { update::hooks().versionWait = d; }
    ~Wait() { update::hooks().versionWait = saved; }
};

TEST(ReportedVersion, AnswersAndRefusals) {
    support::TempDir d("update-version");
    struct Row {
        std::string name, body, version, msg;
    };
    const std::string big(1 << 21, 'x');
    // A row expects a version or a message, not both. In "no input", read meets the end of input
    // at once, so "eof" shows that the program gets nothing to read. In "killed", $$ is the
    // script's own process, which ends by a signal instead of an exit status.
    const Row rows[] = {
        {"json", "echo '{\"version\": \"1.2.3\", \"commit\": \"abc\"}'\n", "1.2.3", ""},
        {"any case", "echo '{\"Version\": \"1.2.3\"}'\n", "1.2.3", ""},
        {"its arguments", "[ \"$1 $2\" = 'version --json' ] && echo '{\"version\": \"ok\"}'\n", "ok", ""},
        {"no input", "read x && echo '{\"version\": \"read\"}' || echo '{\"version\": \"eof\"}'\n", "eof", ""},
        {"plain text", "echo 1.2.3\n", "", "its version --json printed \"1.2.3\""},
        {"a number", "echo '{\"version\": 5}'\n", "", "its version --json printed \"{\\\"version\\\": 5}\""},
        {"empty", "echo '{\"version\": \"\"}'\n", "", "its version --json printed \"{\\\"version\\\": \\\"\\\"}\""},
        {"something after", "echo '{\"version\": \"1\"} more'\n", "", "its version --json printed \"{\\\"version\\\": \\\"1\\\"} more\""},
        {"a list", "echo '[1]'\n", "", "its version --json printed \"[1]\""},
        {"fails with words", "echo 'first line' >&2\necho 'second' >&2\nexit 1\n", "", "first line"},
        {"fails silently", "exit 2\n", "", "exit status 2"},
        {"killed", "kill -9 $$\n", "", "signal: killed"},
    };
    for (const Row& r : rows) {
        const std::string p = script(d, "prog", r.body);
        // Declared inside the loop, so that a refused row has to leave it empty and can't pass
        // with the version of the row before.
        std::string got;
        const std::string msg = errorText([&] { got = update::reportedVersion(p); });
        EXPECT_EQ(msg, r.msg) << r.name;
        EXPECT_EQ(got, r.version) << r.name;
    }
    EXPECT_EQ(errorText([&] { update::reportedVersion(d.p("missing")); }), "start " + d.p("missing") + ": no such file or directory");
    // A flood of output is cut, never held whole.
    const std::string flood = script(d, "flood", "head -c 3000000 /dev/zero | tr '\\0' x\n");
    EXPECT_TRUE(errorText([&] { update::reportedVersion(flood); }).starts_with("its version --json printed \"xxx"));
}

TEST(ReportedVersion, TheWaitCoversTheReadsAndEndsTheWholeGroup) {
    support::TempDir d("update-version");
    Wait w(300ms);
    // It never ends (its sleep outlasts the hang guard, so only the wait can end the call).
    const std::string slow = script(d, "slow", "sleep 600\n");
    auto t0 = std::chrono::steady_clock::now();
    // The limit is part of the message, so this text also proves that the value set through the
    // hook was the one used.
    EXPECT_EQ(errorText([&] { update::reportedVersion(slow); }), "it didn't finish within 300ms");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, support::kHang);
    // It answers and ends, but leaves a child holding its output open. The script has to get
    // as far as starting that child before the wait ends it, which on a busy machine may take
    // longer than a short wait: the wait doubles until the script got there.
    const std::string leaves = script(d, "leaves", "sleep 600 &\necho $! > " + d.p("child.tmp") + "\nmv " +
                                                       d.p("child.tmp") + " " + d.p("child") +
                                                       "\necho '{\"version\": \"1.0.0\"}'\n");
    // The pid is written to child.tmp and then renamed, so once the file "child" exists its
    // content is complete. The limits tried are 300ms, 600ms, 1200ms and so on, while below kHang.
    for (auto wait = 300ms; !std::filesystem::exists(d.p("child")) && wait < support::kHang; wait *= 2) {
        Wait longer(wait);
        t0 = std::chrono::steady_clock::now();
        // A valid version was printed and the script itself is gone, yet the call must fail: the
        // sleeping child inherited the output, so its end is not reached.
        EXPECT_EQ(errorText([&] { update::reportedVersion(leaves); }),
                  "it didn't finish within " + update::durationText(wait));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, support::kHang);
    }
    ASSERT_TRUE(std::filesystem::exists(d.p("child")));
    const pid_t child = std::stoi(d.read("child"));
    // The left child was killed with its group (it may linger as a zombie until reaped).
    EXPECT_TRUE(support::eventually([&] {
        // The stat line starts with the pid, the name in brackets and the state letter. Splitting
        // at blanks works because "(sleep)" has none. A file that can't be read means the process
        // is gone.
        std::ifstream f("/proc/" + std::to_string(child) + "/stat");
        std::string pid, comm, state;
        return !(f >> pid >> comm >> state) || state == "Z";
    }));
}

TEST(VerifyBuild, TheVersionMustBeExactlyTheNotes) {
    support::TempDir d("update-verify");
    const std::string p = script(d, "prog", "echo '{\"version\": \"v1.4.1\"}'\n");
    EXPECT_EQ(errorText([&] { update::verifyBuild(p, "v1.4.1"); }), "");
    // The texts must match exactly: the leading v counts here, although Compare treats v1.0.0 and
    // 1.0.0 as equal.
    const std::exception_ptr e = support::capture([&] { update::verifyBuild(p, "1.4.1"); });
    EXPECT_TRUE(text::Is<update::VerifyError>(e));
    EXPECT_EQ(text::Message(e), "the download says it's version v1.4.1, not 1.4.1");
    const std::string broken = script(d, "broken", "echo 'cannot execute binary file' >&2\nexit 126\n");
    const std::exception_ptr b = support::capture([&] { update::verifyBuild(broken, "1.4.1"); });
    EXPECT_TRUE(text::Is<update::VerifyError>(b));
    EXPECT_EQ(text::Message(b), "the download doesn't run (cannot execute binary file)");
}

TEST(VerifyBuild, OutputLines) {
    const std::exception_ptr err = std::make_exception_ptr(text::Error("exit status 1"));
    struct Row {
        std::string out;
        bool withErr;
        std::string line;
    };
    // With an error, blank lines and outer blanks are skipped, and the error's own text stands in
    // when nothing is left. Without one, the first line comes back untouched, so "x\r\ny" gives
    // "x\r".
    const Row rows[] = {
        {"  first\nsecond\n", true, "first"}, {"", true, "exit status 1"},   {"\n \n", true, "exit status 1"},
        {"", false, ""},                      {"x\r\ny", false, "x\r"},      {"only", false, "only"},
    };
    for (const Row& r : rows) EXPECT_EQ(update::outputLine(r.out, r.withErr ? err : nullptr), r.line) << r.out;
}

}  // namespace
