/*
 * Checks starting child processes and how failures to start are reported. One test blocks one
 * signal and ignores another in the parent, then has the child print its own status to a file and
 * reads the signal masks from it.
 */
#include "sys/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "support/temp.h"

namespace {

// The signal masks ("SigBlk", "SigIgn") of a /proc/PID/status text.
uint64_t mask(const std::string& status, const std::string& name) {
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << name << " in\n" << status;
    return 0;
}

// Signal n is bit n - 1 of a mask: SIGTERM, 15 on Linux, is 0x4000.
uint64_t bit(int sig) { return uint64_t(1) << (sig - 1); }

TEST(Spawn, TheChildStartsWithNoSignalBlockedOrIgnored) {
    const support::TempDir t("spawn-test");
    const std::string out = t.p("status");
    struct sigaction ignore {}, oldPipe {};
    // Ignored and blocked signals both carry over into a new program unless they are reset at the
    // start.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t term, oldMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &oldMask);
    pid_t pid = 0;
    int err = 0;
    {
        sys::Spawn s;
        ::posix_spawn_file_actions_addopen(&s.fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        err = s.start(pid, "cat", {"cat", "/proc/self/status"}, true);
    }
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    // Checked only after the parent's signal settings are restored, because a failed ASSERT leaves
    // the test at once.
    ASSERT_EQ(err, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string got = t.read("status");
    EXPECT_EQ(mask(got, "SigBlk") & bit(SIGTERM), 0u);
    EXPECT_EQ(mask(got, "SigIgn") & bit(SIGPIPE), 0u);
}

TEST(Spawn, AProgramThatIsNotThereIsAnErrorNumber) {
    sys::Spawn s;
    pid_t pid = 0;
    EXPECT_EQ(s.start(pid, "/nonexistent/program", {"program"}), ENOENT);
    EXPECT_EQ(s.start(pid, "scrivlet-no-such-program", {"x"}, true), ENOENT);
}

}  // namespace
