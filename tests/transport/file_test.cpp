#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "fixture.h"
#include "sys/error.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using transporttest::raised;

std::unique_ptr<transport::Transport> open(const std::string& path, int64_t size = 0, double delay = 0) {
    py::Dict d = py::NewDict();
    d.Set("type", "file");
    d.Set("path", path);
    d.Set("chunk_size", size);
    d.Set("chunk_delay", delay);
    return transport::Open(d);
}

TEST(File, DashIsStandardOutputLeftOpen) {
    transport::Streams saved = transport::streams();
    std::vector<std::string> pieces;
    transport::streams().out = [&](std::string_view s) { pieces.emplace_back(s); };
    transport::streams().outFd = -1;
    auto t = open("-", 4);
    t->Write("0123456789");
    EXPECT_EQ(t->Read(1, 10ms), "");
    EXPECT_EQ(raised([&] { t->Close(); }), "<nil>");
    EXPECT_EQ(pieces, (std::vector<std::string>{"0123", "4567", "89"}));
    EXPECT_NE(::fcntl(1, F_GETFD), -1) << "standard output stays open";
    // A failing stream is reported in plain words.
    transport::streams().out = [](std::string_view) { throw sys::Error("write", "stdout", ENOSPC); };
    auto f = open("-");
    EXPECT_EQ(raised([&] { f->Write("x"); }), "no space left on device");
    // A reader that went away is a printer that closed, after the pieces it took.
    int calls = 0;
    transport::streams().out = [&](std::string_view) {
        if (++calls > 2) throw sys::Error("write", "stdout", EPIPE);
    };
    auto g = open("-", 4);
    EXPECT_EQ(raised([&] { g->Write("0123456789abc"); }), "the printer took 8 of 13 bytes, then closed the connection");
    transport::streams() = saved;
}

// Every byte value, over and over: a picture's rows hold 0x0A, 0x0D and 0x11 like any other.
std::string everyByte(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 256) & 0xFF);
    return s;
}

// Whether a SIGPIPE waits for this thread or the process, and whether this thread blocks it.
bool pipeSignalPending() {
    sigset_t p;
    sigemptyset(&p);
    return ::sigpending(&p) == 0 && sigismember(&p, SIGPIPE) == 1;
}
bool pipeSignalBlocked() {
    sigset_t m;
    sigemptyset(&m);
    return ::pthread_sigmask(SIG_SETMASK, nullptr, &m) == 0 && sigismember(&m, SIGPIPE) == 1;
}

// A printer's pipe whose reader takes 10,000 bytes and goes away (a named pipe, or standard
// output piped into head -c): the job fails as one to a printer that closed, with what the
// reader took, and the program lives on to say so, its signal mask as it was.
TEST(File, AReaderThatGoesAwayFailsTheJobAsAClosedPrinter) {
    struct sigaction dfl {}, old {};
    dfl.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &dfl, &old), 0);  // as a program starts
    transporttest::TempDir t;
    struct Case {
        const char* name;
        bool dash;
        int64_t chunk;
    };
    const Case cases[] = {
        {"a named pipe", false, 0},
        {"a named pipe, in pieces", false, 4096},
        {"standard output, a pipe", true, 0},
        {"standard output, a pipe, in pieces", true, 4096},
    };
    const std::string job = everyByte(300000);  // more than the pipe holds beside what is read
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const transport::Streams saved = transport::streams();
        sys::Fd readEnd, writeEnd;
        std::string path = "-";
        if (c.dash) {
            int p[2];
            ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
            readEnd = sys::Fd(p[0]);
            writeEnd = sys::Fd(p[1]);
            transport::streams().outFd = p[1];
        } else {
            path = t.p("printer" + std::to_string(n++) + ".fifo");
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            readEnd = sys::Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            ASSERT_GE(readEnd.get(), 0);
        }
        auto reader = std::async(std::launch::async, [fd = std::move(readEnd)]() mutable {
            std::string got;
            while (got.size() < 10000) {
                const std::string more = transport::readWithTimeout(fd.get(), int64_t(10000 - got.size()), 5s);
                if (more.empty()) break;
                got += more;
            }
            fd.reset();  // and gone
            return got;
        });
        auto d = open(path, c.chunk);
        EXPECT_EQ(raised([&] { d->Write(job); }), "the printer took 10000 of 300000 bytes, then closed the connection");
        EXPECT_EQ(raised([&] { d->Close(); }), "<nil>");
        EXPECT_TRUE(reader.get() == job.substr(0, 10000));
        EXPECT_FALSE(pipeSignalPending());
        EXPECT_FALSE(pipeSignalBlocked());
        transport::streams() = saved;
    }
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(File, OrdinaryFiles) {
    transporttest::TempDir t;
    t.put("job.bin", std::string(5000, 'o'));
    auto f = open(t.p("job.bin"), 4096, 0.01);
    f->Write("new job");
    f->Write(std::string(10000, 'n'));
    EXPECT_EQ(f->Read(1, 10ms), "");
    // The old job stays whole until the new one is.
    EXPECT_EQ(t.read("job.bin"), std::string(5000, 'o'));
    EXPECT_EQ(raised([&] { f->Close(); }), "<nil>");
    EXPECT_EQ(t.read("job.bin"), "new job" + std::string(10000, 'n'));

    const mode_t old = ::umask(022);
    open(t.p("new.bin"))->Close();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(t.p("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A reader of the file sees the previous job or the new one, never a part; the file keeps
// its permissions, and a link to it stays a link.
TEST(File, AReaderNeverSeesAPartialJob) {
    transporttest::TempDir t;
    const std::string before(50000, 'a'), after = std::string(20000, 'b') + std::string(30000, 'c');
    t.put("job.bin", before);
    ASSERT_EQ(::chmod(t.p("job.bin").c_str(), 0600), 0);
    std::filesystem::create_symlink(t.p("job.bin"), t.p("printer"));
    std::atomic<bool> done{false};
    std::set<std::string> seen;
    std::thread reader([&] {
        for (bool last = false; !last;) {
            last = done;
            seen.insert(t.read("job.bin"));
        }
    });
    auto f = open(t.p("printer"), 1000, 0.001);
    f->Write(after);
    f->Close();
    done = true;
    reader.join();
    for (const std::string& s : seen) EXPECT_TRUE(s == before || s == after) << s.size() << " bytes";
    EXPECT_TRUE(seen.count(after) == 1);
    EXPECT_TRUE(std::filesystem::is_symlink(t.p("printer")));
    struct stat st {};
    ASSERT_EQ(::stat(t.p("job.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link to a device that isn't there (unplugged) fails as the missing device does, and stays
// a link: once the device is back (a named pipe stands for it), the job goes through the link
// to it. Links to a missing file, relative or in another folder, alike.
TEST(File, ALinkToAMissingDeviceStaysALink) {
    transporttest::TempDir t;
    std::filesystem::create_directories(t.p("out"));
    std::filesystem::create_directories(t.p("devsim"));
    struct Case {
        std::string link, target, want;
    };
    const std::vector<Case> cases = {
        {"out/printer", "../devsim/lp0", "no such device: " + t.p("out/printer") + " is a link to ../devsim/lp0, which isn't "
                                         "there (is the printer plugged in and on?)"},
        {"out/abs", t.p("devsim/lp1"), "no such device: " + t.p("out/abs") + " is a link to " + t.p("devsim/lp1") +
                                          ", which isn't there (is the printer plugged in and on?)"},
        {"out/gone", "/dev/scrivlet-no-such-printer", "no such device: " + t.p("out/gone") + " is a link to "
                                                      "/dev/scrivlet-no-such-printer, which isn't there (is the printer "
                                                      "plugged in and on?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::filesystem::create_symlink(c.target, t.p(c.link));
        EXPECT_EQ(raised([&] { open(t.p(c.link))->Close(); }), c.want);
        EXPECT_TRUE(std::filesystem::is_symlink(t.p(c.link)));
        EXPECT_EQ(std::filesystem::read_symlink(t.p(c.link)).string(), c.target);
        EXPECT_FALSE(std::filesystem::exists(t.p(c.link)));
    }
    // The device is back.
    ASSERT_EQ(::mkfifo(t.p("devsim/lp0").c_str(), 0600), 0);
    sys::Fd reader(::open(t.p("devsim/lp0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    auto f = open(t.p("out/printer"));
    f->Write("a job");
    EXPECT_EQ(raised([&] { f->Close(); }), "<nil>");
    EXPECT_EQ(transport::readWithTimeout(reader.get(), 100, 5s), "a job");
    EXPECT_TRUE(std::filesystem::is_symlink(t.p("out/printer")));
}

// A file the user may write, in a folder they may not, is still written (in place).
TEST(File, AWritableFileInAFolderThatIsNot) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
    transporttest::TempDir t;
    t.put("ro/job.bin", "old job");
    ASSERT_EQ(::chmod(t.p("ro").c_str(), 0555), 0);
    auto f = open(t.p("ro/job.bin"));
    f->Write("new");
    EXPECT_EQ(raised([&] { f->Close(); }), "<nil>");
    EXPECT_EQ(t.read("ro/job.bin"), "new");
    EXPECT_EQ(raised([&] { open(t.p("ro/new.bin")); }), "permission denied");
    ::chmod(t.p("ro").c_str(), 0755);
}

// A run killed while it sends the job, or while it puts it in place, leaves the previous job
// whole (or, once the rename is done, the new one).
TEST(File, AKillMidWriteLeavesThePreviousJobWhole) {
    transporttest::TempDir t;
    const std::string before(50000, 'a'), after(200000, 'b');
    for (const bool atRename : {false, true}) {
        SCOPED_TRACE(atRename ? "killed as the job is put in place" : "killed while the job is sent");
        t.put("job.bin", before);
        // The folder is watched for the temporary file that the job goes to before its rename.
        sys::Fd watch(::inotify_init1(IN_CLOEXEC));
        ASSERT_GE(watch.get(), 0);
        ASSERT_GE(::inotify_add_watch(watch.get(), t.root.c_str(), IN_CREATE), 0);
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        // Ended and waited for on every path, a failed assertion too.
        struct Child {
            pid_t pid = ::fork();
            int status = 0;
            int end() {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    if (::waitpid(pid, &status, 0) != pid) status = 0;
                    pid = -1;
                }
                return status;
            }
            ~Child() { end(); }
        } child;
        const pid_t pid = child.pid;
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            try {
                // 200 pieces, a few milliseconds apart: the kill finds it sending.
                auto f = open(t.p("job.bin"), 1000, atRename ? 0 : 0.005);
                (void)!::write(ready[1], "w", 1);
                f->Write(after);
                f->Close();
            } catch (...) {
            }
            ::pause();  // the parent ends it
            ::_exit(1);
        }
        ::close(ready[1]);
        char b = 0;
        ASSERT_EQ(::read(ready[0], &b, 1), 1);
        ::close(ready[0]);
        if (atRename) {
            // Against a hang only: the temporary file comes.
            for (bool made = false; !made;) {
                pollfd p{watch.get(), POLLIN, 0};
                ASSERT_EQ(::poll(&p, 1, 30000), 1);
                alignas(inotify_event) char buf[4096];
                const ssize_t n = ::read(watch.get(), buf, sizeof buf);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    if (e->len > 0 && std::string(e->name).starts_with(".scrivlet-")) made = true;
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
        }
        const int status = child.end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const std::string now = t.read("job.bin");
        if (atRename) EXPECT_TRUE(now == before || now == after) << now.size() << " bytes";
        else EXPECT_TRUE(now == before) << now.size() << " bytes";
    }
}

TEST(File, OpeningFailures) {
    transporttest::TempDir t;
    t.put("afile", "");
    struct Case {
        std::string path;
        std::string want;
    };
    const std::vector<Case> cases = {
        {t.p("missing/sub/out.bin"), "the folder " + t.p("missing/sub") + " doesn't exist"},
        {t.p("missing//sub/../out.bin"), "the folder " + t.p("missing") + " doesn't exist"},
        {t.p("afile/out.bin"), "a part of the path is not a folder"},
        {t.root, "that is a folder, not a file or device"},
        {"/dev/scrivlet-no-such-printer", "no such device (is the printer plugged in and on?)"},
    };
    for (const Case& c : cases) EXPECT_EQ(raised([&] { open(c.path); }), c.want) << c.path;

    // A bare name is in the working folder, which exists.
    {
        const support::InFolder in(t.root);
        EXPECT_EQ(raised([&] { open("bare.bin")->Close(); }), "<nil>");
    }
    EXPECT_TRUE(t.exists("bare.bin"));
}

TEST(File, DevicesReportTheirErrors) {
    auto full = open("/dev/full");
    EXPECT_EQ(raised([&] { full->Write("job"); }), "no space left on device");
    EXPECT_EQ(raised([&] { full->Close(); }), "<nil>");
    // A readable device at its end answers nothing, at once.
    auto null = open("/dev/null");
    null->Write("job");
    EXPECT_EQ(null->Read(1, 1s), "");
    null->Close();
}

using transporttest::Pty;

TEST(File, ADeviceReadAsksForAPacket) {
    Pty p(true);
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    auto d = open(p.path);
    const std::string reply(100, 'r');
    ASSERT_EQ(::write(p.master.get(), reply.data(), reply.size()), 100);
    EXPECT_EQ(d->Read(1, 1s), std::string(64, 'r'));
    EXPECT_EQ(d->Read(1, 1s), std::string(36, 'r'));
    EXPECT_EQ(d->Read(1, 50ms), "");
    d->Write("to the printer");
    EXPECT_EQ(transport::readWithTimeout(p.master.get(), 100, 1s), "to the printer");
    d->Close();
}

// A terminal behind a file printer (a Bluetooth printer's /dev/rfcomm0, a USB-serial one's
// /dev/ttyUSB0), found in its default mode, gets the job byte for byte: no carriage return
// before a 0x0A of a picture; and its answers arrive unchanged, never sent back to it. It is
// left at its speed. The same through a link to it.
TEST(File, ATerminalGetsTheJobUnchanged) {
    transporttest::TempDir t;
    const std::string job = everyByte(20000);
    ASSERT_NE(job.find('\n'), std::string::npos);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "through a link" : "the device");
        Pty p;  // cooked, as a terminal appears
        if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
        termios before{};
        ASSERT_EQ(::tcgetattr(p.slave.get(), &before), 0);
        ASSERT_NE(before.c_oflag & OPOST, 0u);
        ASSERT_EQ(::cfsetospeed(&before, B9600), 0);
        ASSERT_EQ(::cfsetispeed(&before, B9600), 0);
        ASSERT_EQ(::tcsetattr(p.slave.get(), TCSANOW, &before), 0);
        std::string path = p.path;
        if (link) {
            path = t.p("printer");
            std::filesystem::remove(path);
            std::filesystem::create_symlink(p.path, path);
        }
        auto d = open(path);
        auto wrote = std::async(std::launch::async, [&] { return raised([&] { d->Write(job); }); });
        const std::string got = p.take(job.size(), 10000ms);
        EXPECT_EQ(wrote.get(), "<nil>");
        EXPECT_EQ(p.take(1, 100ms), "") << "more bytes than the job";
        EXPECT_EQ(got.size(), job.size());
        EXPECT_TRUE(got == job);
        // The printer's answers come back as sent, at once, and never echoed to it. (Only a
        // path in /dev is read.)
        ASSERT_EQ(::write(p.master.get(), "\x12\r", 2), 2);
        if (!link) {
            EXPECT_EQ(d->Read(2, 2s), "\x12\r");
        }
        EXPECT_EQ(p.take(1, 100ms), "") << "an echo";
        EXPECT_EQ(raised([&] { d->Close(); }), "<nil>");
        termios after{};
        ASSERT_EQ(::tcgetattr(p.slave.get(), &after), 0);
        EXPECT_EQ(after.c_oflag & OPOST, 0u);
        EXPECT_EQ(::cfgetospeed(&after), speed_t(B9600));
    }
}

TEST(File, ADeviceThatStopsTakingDataFailsTheWrite) {
    transporttest::FastLimits fast(200ms);
    Pty p(true);
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    auto d = open(p.path);
    const auto t0 = Clock::now();
    EXPECT_EQ(raised([&] { d->Write(std::string(4 << 20, 'x')); }),
              "the printer took no data for 10 seconds (check that it is on and has paper)");
    EXPECT_GE(Clock::now() - t0, 200ms);
    EXPECT_LT(Clock::now() - t0, transporttest::kUnderTheDefault) << "the small limit ended it";
    d->Close();
}

// A named pipe blocks like a device: without a reader, or with one that stops reading, the
// stall limit ends the job with the device's words instead of a hang.
TEST(File, APipeWithoutAReaderOrWhoseReaderStopsFailsInTime) {
    transporttest::FastLimits fast(200ms);
    transporttest::TempDir t;
    const std::string fifo = t.p("printer.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string stalled = "the printer took no data for 10 seconds (check that it is on and has paper)";

    auto t0 = Clock::now();
    EXPECT_EQ(raised([&] { (void)open(fifo); }), stalled);
    EXPECT_LT(Clock::now() - t0, transporttest::kUnderTheDefault) << "the small limit ended it";

    // A reader that takes nothing. What the pipe holds can't be taken back: the failure says
    // how much of it may still reach the reader, and that is what the reader then finds.
    sys::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    auto d = open(fifo);
    t0 = Clock::now();
    const std::string err = raised([&] { d->Write(std::string(4 << 20, 'x')); });
    EXPECT_LT(Clock::now() - t0, transporttest::kUnderTheDefault) << "the small limit ended it";
    d->Close();
    std::string got;
    for (std::string more; !(more = transport::readWithTimeout(reader.get(), 1 << 16, 0ms)).empty();) got += more;
    EXPECT_GT(got.size(), 0u);
    EXPECT_EQ(err, stalled + "; up to " + std::to_string(got.size()) + " more bytes already in the pipe may still print");
}

// Jobs stopped from another thread (a studio that is stopping): a file keeps its previous job
// whole rather than take the part written before the stop. In a child process, since a stop
// lasts for the rest of the process.
TEST(File, AStoppedJobLeavesTheFileAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    transporttest::TempDir t;
    t.put("job.bin", "the previous job");
    EXPECT_EXIT(
        {
            auto d = open(t.p("job.bin"), 4, 0);
            transport::StopJobs(SIGTERM);
            const std::string err = raised([&] { d->Write("a new job in pieces"); });
            d->Close();
            std::fprintf(stderr, "%s; the file holds: %s\n", err.c_str(), t.read("job.bin").c_str());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^stopped: the printer took 0 of 19 bytes; the file holds: the previous job\n$");
}

// Two jobs at once on one device or pipe would land inside each other: the second is refused
// as busy while the first holds it, and opens once the first is closed.
TEST(File, OneJobAtATimeOnADeviceOrPipe) {
    transporttest::TempDir t;
    const std::string fifo = t.p("printer.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    sys::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    Pty p(true);
    std::vector<std::string> paths = {fifo};
    if (!p.path.empty()) paths.push_back(p.path);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto first = open(path);
        EXPECT_EQ(raised([&] { (void)open(path); }), "the device is busy (another program may have it open)");
        first->Close();
        auto again = open(path);
        again->Close();
    }
}

// A temporary file that a killed print left beside the target is cleared by the next job
// written there, once it is old enough to be nobody's work in progress; a live writer's
// file stays.
TEST(File, AKilledJobsTemporaryFileIsClearedByTheNext) {
    transporttest::TempDir t;
    // A process id that is gone: a child that has ended and been waited for.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = ".scrivlet-" + std::to_string(gone) + "-123.tmp";
    const std::string live = ".scrivlet-" + std::to_string(::getppid()) + "-456.tmp";
    for (const std::string& n : {stale, live}) {
        t.put(n, std::string(4096, 'x'));
        const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, t.p(n).c_str(), old, 0), 0);
    }
    auto d = open(t.p("job.bin"));
    d->Write("job");
    d->Close();
    EXPECT_EQ(t.read("job.bin"), "job");
    EXPECT_FALSE(t.exists(stale));
    EXPECT_TRUE(t.exists(live));
}

}  // namespace
