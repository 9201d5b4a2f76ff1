// The print queue against a stand-in `lp` on PATH that records its arguments and input.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "support/listener.h"
#include "support/procs.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using transporttest::raised;

// The stand-in: LP_MODE picks how it behaves.
const char* const kLp = R"SH(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$@" > "$dir/argv"
echo $$ > "$dir/pid"
case "$LP_MODE" in
  unread) exit 0 ;;
  partial) dd bs=1000 count=1 of=/dev/null 2>/dev/null; echo "request id is q-1 (1 file(s))" ;;
  slow) : > "$dir/started"; while [ ! -e "$dir/go" ]; do sleep 0.02; done
        cat > "$dir/input"; echo "request id is q-1 (1 file(s))" ;;
  late) cat > "$dir/input"; : > "$dir/read"; while [ ! -e "$dir/go" ]; do sleep 0.02; done
        echo "request id is q-1 (1 file(s))" ;;
  fds) ls -l /proc/$$/fd > "$dir/fds"; cat > "$dir/input" ;;
  fail) cat > "$dir/input"; echo "lp: The printer or class does not exist." >&2; exit 3 ;;
  killed) cat > "$dir/input"; kill -9 $$ ;;
  *) cat > "$dir/input"; echo "request id is q-1 (1 file(s))" ;;
esac
)SH";

// A folder with the stand-in, first on PATH; the working folder is the temporary one, so
// anything a shell might run lands there, where the test looks.
class Cups : public ::testing::Test {
protected:
    transporttest::TempDir t;
    support::InFolder in{t.root};
    std::string savedPath = getenv("PATH") ? getenv("PATH") : "";

    void SetUp() override {
        std::filesystem::create_directory(t.p("bin"));
        t.put("bin/lp", kLp, true);
        setenv("PATH", (t.p("bin") + ":/usr/bin:/bin").c_str(), 1);
        unsetenv("LP_MODE");
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("LP_MODE");
    }

    std::unique_ptr<transport::Transport> open(const py::Value& queue) {
        py::Dict d = py::NewDict();
        d.Set("type", "cups");
        d.Set("queue", queue);
        return transport::Open(d);
    }
};

TEST_F(Cups, LpGetsTheQueueAndTheRawJob) {
    std::string job;
    for (int i = 0; i < 256; ++i) job += char(i);
    auto c = open("Receipt_80");
    c->Write(job.substr(0, 100));
    c->Write(job.substr(100));
    EXPECT_EQ(c->Read(1, std::chrono::seconds(1)), "");
    EXPECT_FALSE(t.exists("bin/argv")) << "nothing runs before the close";
    EXPECT_EQ(raised([&] { c->Close(); }), "<nil>");
    EXPECT_EQ(t.read("bin/argv"), "-d\nReceipt_80\n-o\nraw\n");
    EXPECT_EQ(t.read("bin/input"), job);
}

TEST_F(Cups, AJobLargerThanThePipe) {
    std::string job(1 << 20, 'x');
    for (size_t i = 0; i < job.size(); i += 4099) job[i] = char(i);
    auto c = open("q");
    c->Write(job);
    EXPECT_EQ(raised([&] { c->Close(); }), "<nil>");
    EXPECT_TRUE(t.read("bin/input") == job);
}

TEST_F(Cups, AnEmptyJobStillRunsLp) {
    auto c = open("q");
    EXPECT_EQ(raised([&] { c->Close(); }), "<nil>");
    EXPECT_EQ(t.read("bin/argv"), "-d\nq\n-o\nraw\n");
    EXPECT_TRUE(t.exists("bin/input"));
    EXPECT_EQ(t.read("bin/input"), "");
}

TEST_F(Cups, TheQueueIsOneArgumentNeverAShellLine) {
    auto c = open("a;touch x");
    c->Write("job");
    EXPECT_EQ(raised([&] { c->Close(); }), "<nil>");
    EXPECT_EQ(t.read("bin/argv"), "-d\na;touch x\n-o\nraw\n");
    EXPECT_FALSE(t.exists("x"));
    // A null queue is the queue named None.
    auto n = open(nullptr);
    EXPECT_EQ(raised([&] { n->Close(); }), "<nil>");
    EXPECT_EQ(t.read("bin/argv"), "-d\nNone\n-o\nraw\n");
}

// The descriptors this process has open, with what each is open on; the listing's own
// descriptor, closed by the time it is looked at, is left out.
std::map<std::string, std::string> openFds() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) names.push_back(e.path().filename());
    std::map<std::string, std::string> out;
    for (const std::string& n : names) {
        std::error_code gone;
        const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/fd/" + n, gone);
        if (!gone) out[n] = target.string();
    }
    return out;
}

TEST_F(Cups, LpInheritsNoConnection) {
    // A pseudo-terminal for the device: no descriptor that this process was handed (a
    // /dev/null, say) is open on the same thing.
    transporttest::Pty pty;
    if (pty.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    const std::map<std::string, std::string> before = openFds();
    // Connections of every kind that holds a descriptor: a device, a file written in place
    // (a pipe; a regular file holds none, its job goes in place whole at the close) and a
    // socket.
    auto device = transport::openFile(pty.path, 0, 0);
    ASSERT_EQ(::mkfifo(t.p("job.fifo").c_str(), 0600), 0);
    sys::Fd reader(::open(t.p("job.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    auto file = transport::openFile(t.p("job.fifo"), 0, 0);
    const support::Listener listener(AF_INET, 1);
    ASSERT_TRUE(listener.ok());
    auto net = transport::openNetwork("127.0.0.1", listener.port);
    // What they are open on: their numbers alone may be the shell's own descriptors in lp.
    std::set<std::string> held;
    for (const auto& [fd, target] : openFds())
        if (!before.count(fd) && fd != std::to_string(listener.fd.get()) && fd != std::to_string(reader.get()))
            held.insert(target);
    ASSERT_GE(held.size(), 3u);

    setenv("LP_MODE", "fds", 1);
    auto c = open("q");
    c->Write("job");
    EXPECT_EQ(raised([&] { c->Close(); }), "<nil>");
    // Lines "lrwx------ 1 user group 64 Jan 1 00:00 3 -> /dev/null": lp's descriptors beyond
    // the standard three must be open on none of the connections.
    std::istringstream child(t.read("bin/fds"));
    std::set<int> seen;
    for (std::string line; std::getline(child, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const size_t space = line.rfind(' ', arrow - 1);
        const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
        const std::string target = line.substr(arrow + 4);
        seen.insert(fd);
        if (fd > 2) {
            EXPECT_FALSE(held.count(target)) << "descriptor " << fd << " (" << target << ") reached lp";
        }
    }
    EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(2));
    net->Close();
    file->Close();
    device->Close();
}

TEST_F(Cups, FailuresOfLp) {
    struct Case {
        std::string mode;
        size_t jobSize;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"fail", 10, "lp couldn't queue the job on q (exit 3); lpstat -p lists the queue names"},
        {"killed", 10, "lp couldn't queue the job on q (exit -1); lpstat -p lists the queue names"},
        // A zero exit that left the job in the pipe, small or larger than the pipe, is no success.
        {"unread", 10,
         "lp ended without reading the whole job (0 of 10 bytes read), so it may not be queued on q; lpstat -p "
         "lists the queue names"},
        {"unread", 1 << 20,
         "lp ended without reading the whole job (0 of 1048576 bytes read), so it may not be queued on q; lpstat "
         "-p lists the queue names"},
        // One that names the job all the same queued a part of it, which can be taken back.
        {"partial", 1 << 20,
         "lp ended without reading the whole job (1000 of 1048576 bytes read) but queued it on q as job q-1, so a "
         "part of it may print: cancel q-1 takes it back"},
    };
    for (const Case& c : cases) {
        setenv("LP_MODE", c.mode.c_str(), 1);
        auto q = open("q");
        q->Write(std::string(c.jobSize, 'j'));
        EXPECT_EQ(raised([&] { q->Close(); }), c.want) << c.mode;
    }
}

TEST_F(Cups, LpMissingOrNotRunnable) {
    std::filesystem::create_directory(t.p("empty"));
    setenv("PATH", t.p("empty").c_str(), 1);
    auto c = open("q");
    EXPECT_EQ(raised([&] { c->Close(); }),
              "the lp command isn't installed; a cups printer needs CUPS (on Linux, install cups-client)");
    // Without any execute bit not even root may run it.
    t.put("empty/lp", kLp);
    std::filesystem::permissions(t.p("empty/lp"), std::filesystem::perms::owner_read);
    auto d = open("q");
    EXPECT_EQ(raised([&] { d->Close(); }), "can't run lp: permission denied");
}

// A text as a regular expression that matches only it.
std::string literal(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (std::string_view(".[]()*+?{}|^$\\").find(ch) != std::string_view::npos) out += '\\';
        out += ch;
    }
    return out;
}

// Jobs stopped from another thread (a studio on its way out) while lp has the job: lp is
// ended before it has read the whole job (nothing is queued); one that has read it all gets
// a few seconds to queue it, and is ended when it takes longer, saying the queue may still
// take it. In a child process each, since a stop lasts for the rest of the process.
TEST_F(Cups, AStopWhileLpRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string mode, waitFor, want;
        bool go;  // lp is let finish once the stop is given
    };
    const std::vector<Case> cases = {
        {"slow", "started", "lp was ended before it had read the whole job (0 of 100000 bytes), so none of it prints on q; "
                            "input: no; lp: gone", false},
        {"late", "read", "<nil>; job q-1; input: 100000 bytes; lp: gone", true},
        {"late", "read", "lp was ended after it had read the whole job, so the print queue q may still take it: lpstat -o q "
                         "lists it, and cancel takes it back; input: 100000 bytes; lp: gone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + (c.go ? " let go" : ""));
        std::filesystem::remove(t.p("bin/go"));
        std::filesystem::remove(t.p("bin/input"));
        std::filesystem::remove(t.p("bin/started"));
        std::filesystem::remove(t.p("bin/read"));
        setenv("LP_MODE", c.mode.c_str(), 1);
        EXPECT_EXIT(
            {
                // A stop that never ends lp would hang the test (lp holds what the parent reads).
                std::thread([&] {
                    std::this_thread::sleep_for(support::kHang);
                    if (const pid_t lp = support::groupOf(t.p("bin/pid")); lp > 0) (void)::kill(-lp, SIGKILL);
                    std::_Exit(3);
                }).detach();
                transporttest::FastLimits fast;
                transport::limits().lpAfterStop = c.go ? std::chrono::nanoseconds(support::kHang) : 100ms;
                auto q = open("q");
                q->Write(std::string(100000, 'j'));
                std::thread stopper([&] {
                    if (!support::eventually([&] { return t.exists("bin/" + c.waitFor); })) std::_Exit(2);
                    transport::StopJobs(SIGTERM);
                    if (c.go) t.put("bin/go", "");
                });
                const std::string err = raised([&] { q->Close(); });
                stopper.join();
                const std::string input = t.exists("bin/input") ? std::to_string(t.read("bin/input").size()) + " bytes" : "no";
                const std::string said = err + (q->QueuedAs().empty() ? "" : "; job " + q->QueuedAs()) +
                                         "; input: " + input + "; lp: " +
                    (support::eventually([&] { return !support::groupRuns(support::groupOf(t.p("bin/pid"))); })
                         ? "gone"
                         : "running");
                std::fprintf(stderr, "%s\n", said.c_str());
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "^" + literal(c.want) + "\n$");
    }
}

}  // namespace
