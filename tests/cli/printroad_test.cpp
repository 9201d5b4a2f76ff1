// End to end: the built program printing to printers the test stands up on this machine (TCP
// listeners on 127.0.0.1, files, a CUPS scheduler of its own), stopped, refused or cut off
// partway.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "../transport/fixture.h"
#include "escpos/escpos.h"
#include "json/read.h"
#include "support/listener.h"
#include "support/procs.h"
#include "support/program.h"
#include "support/run.h"
#include "support/temp.h"
#include "support/wait.h"
#include "text/format.h"

namespace {

using support::shellQuote;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Ran = support::ProgramRun;

// A job of the program's own shape: ESC @, rows × 72 bytes of white in pictures of at most the
// rows printers take, a cut.
std::string whiteJob(int rows) {
    std::string s = "\x1B\x40";
    for (int left = rows; left > 0;) {
        const int band = std::min<int>(left, int(escpos::kMaxRasterRows));
        s += std::string("\x1D\x76\x30\x00\x48\x00", 6) + char(band & 0xFF) + char(band >> 8);
        s += std::string(size_t(72) * size_t(band), '\0');
        left -= band;
    }
    return s + "\x1D\x56\x42\x40";
}

// The configuration entry that reaches the listener.
std::string entry(const support::Listener& l) { return "{host: 127.0.0.1, port: " + std::to_string(l.port) + "}"; }

// A CUPS scheduler of the test's own: its own folders and a port of its own on 127.0.0.1,
// never the system's. Empty reason when it runs.
struct Scheduler {
    support::TempDir home{"cups-test"};
    std::string dir, server, why;
    pid_t pid = -1;

    Scheduler() : dir(home.root) {
        if (::geteuid() != 0) {
            why = "a CUPS scheduler of the test's own needs root here";
            return;
        }
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/lpstat",
                                 "/usr/sbin/cupsdisable"})
            if (::access(tool, X_OK) != 0) {
                why = std::string(tool) + " is missing (tools/setup-deps installs cups-daemon and cups-client)";
                return;
            }
        const int port = support::Listener().port;  // a free port, given back for the scheduler
        server = "127.0.0.1:" + std::to_string(port);
        namespace fs = std::filesystem;
        for (const char* d : {"conf", "spool", "cache", "state", "log", "tmp", "bin"}) fs::create_directories(dir + "/" + d);
        // The scheduler's jobs run as lp, which must reach its folders.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(dir + "/tmp", fs::perms::all | fs::perms::sticky_bit);
        (void)!::chown((dir + "/spool").c_str(), 7, 7);
        home.put("conf/cupsd.conf",
                 "Listen " + server +
                     "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        home.put("conf/cups-files.conf",
                 "ServerRoot " + dir + "/conf\nRequestRoot " + dir + "/spool\nCacheDir " + dir + "/cache\nStateDir " +
                     dir + "/state\nTempDir " + dir + "/tmp\nServerBin " + dir +
                     "/bin\nDataDir /usr/share/cups\nAccessLog " + dir + "/log/access_log\nErrorLog " + dir +
                     "/log/error_log\nPageLog " + dir +
                     "/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\nSandboxing Relaxed\n");
        const support::Started s = support::startProgram(
            {"/usr/sbin/cupsd", "-f", "-c", dir + "/conf/cupsd.conf", "-s", dir + "/conf/cups-files.conf"}, true);
        ::close(s.out);
        pid = s.pid;
        // Up once it answers on its port.
        const auto until = Clock::now() + 20s;
        while (Clock::now() < until) {
            if (support::connectLoopback(port)) return;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                why = "cupsd did not start (see " + dir + "/log/error_log)";
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        why = "cupsd did not answer on " + server;
    }
    ~Scheduler() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    // A CUPS tool run against this scheduler; its exit code.
    int tool(const std::string& words) const {
        return std::system(("CUPS_SERVER=" + server + " " + words + " >/dev/null 2>&1").c_str());
    }
};

class PrintRoad : public support::ProgramTest {
protected:
    PrintRoad() { first = {"--no-project"}; }
    void SetUp() override { t.put("home/.config/scrivlet/.keep", ""); }

    void printers(const std::string& yaml) { t.put("home/.config/scrivlet/config.yaml", "printers:\n" + yaml); }

    // The printer q: the print queue Q of the test's own scheduler, stopped so that what
    // reaches it stays there to be seen, with the stand-in lp script first on PATH.
    void stoppedQueue(const Scheduler& cups, const std::string& lp) {
        ASSERT_EQ(cups.tool("/usr/sbin/lpadmin -p Q -E -v file:///dev/null"), 0);
        ASSERT_EQ(cups.tool("/usr/sbin/cupsdisable Q"), 0);
        t.put("bin/lp", lp);
        std::filesystem::permissions(t.p("bin/lp"), std::filesystem::perms::owner_all);
        env = "CUPS_SERVER=" + cups.server + " PATH=" + shellQuote(t.p("bin")) + ":/usr/bin:/bin";
        printers("  q: {type: cups, queue: Q}\n");
    }

    // Sends the job with a stand-in lp on PATH that says it started and waits for bin/go: the
    // program gets the signal once lp has started, and again when asked (twice); lp is let go
    // once the program has said what the first signal does, unless it was stopped twice. The
    // program's wait status.
    int stoppedWhileLpWaits(const std::string& job, int sig = SIGTERM, bool twice = false) {
        t.put("big.bin", job);
        for (const char* f : {"bin/lp.started", "bin/go", "bin/lp.input", "bin/lp.ended", "bin/lp.pid", ".err"})
            std::filesystem::remove(t.p(f));
        const support::Started s = support::startProgram(
            {"/bin/sh", "-c", program({"printer", "send", "big.bin"}) + " 2>" + shellQuote(t.p(".err"))});
        ::close(s.out);
        EXPECT_TRUE(support::eventually([&] { return std::filesystem::exists(t.p("bin/lp.started")); }));
        EXPECT_EQ(::kill(s.pid, sig), 0);
        EXPECT_TRUE(support::eventually([&] { return t.read(".err").find(kFirstStop) != std::string::npos; }))
            << t.read(".err");
        if (twice) EXPECT_EQ(::kill(s.pid, sig), 0);
        else t.put("bin/go", "");
        int status = 0;
        EXPECT_EQ(::waitpid(s.pid, &status, 0), s.pid);
        return status;
    }
    // The start of what the first signal while lp has the job says.
    static constexpr const char* kFirstStop = "scrivlet: stopping once lp has handed the job to the print queue ";
};

// Ctrl-C, SIGTERM or SIGHUP (the terminal closed) while a printer has stopped reading: the
// program says what the printer took, ends as the signal asks, and the printer gets nothing of
// the job after the signal.
TEST_F(PrintRoad, ASignalMidJobStopsItAtThePrinter) {
    const std::string job = whiteJob(16000);  // 1.15 MB
    t.put("big.bin", job);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // A small receive buffer: a printer that stops reading soon stops taking data.
        support::Listener l(AF_INET, 4, 4096);
        ASSERT_GT(l.port, 0);
        printers("  desk: " + entry(l) + "\n");
        const support::Started s =
            support::startProgram({"/bin/sh", "-c", program({"printer", "send", "big.bin"}) + " 2>" + shellQuote(t.p(".err"))});
        ::close(s.out);
        sys::Fd c = l.accept();
        ASSERT_GE(c.get(), 0);
        // Paused: the job's start waits unread, the rest in the program's hands.
        ASSERT_TRUE(support::waitUnread(c.get()));
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(::kill(s.pid, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(s.pid, &status, 0), s.pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), sig);
        const std::string err = t.read(".err");
        std::smatch m;
        const std::regex said("scrivlet: stopped: the printer took ([0-9]+) of " + std::to_string(job.size()) +
                              " bytes; it may be in the middle of a picture: switch it off and on\n");
        ASSERT_TRUE(std::regex_match(err, m, said)) << err;
        const int64_t took = std::stoll(m[1]);
        // The printer reads on: it finds only what it had taken before the signal.
        const std::string got = support::drain(c.get());
        c.reset();
        EXPECT_LE(int64_t(got.size()), took);
        EXPECT_LT(got.size(), job.size());
        EXPECT_TRUE(got == job.substr(0, got.size()));
    }
}

// The same on a device (a pseudo-terminal for the printer, which stops reading): what the
// line still holds is dropped, so the printer finds only what it had taken before the signal.
TEST_F(PrintRoad, ASignalMidJobStopsItAtADevice) {
    const std::string job = whiteJob(16000);
    t.put("big.bin", job);
    for (const int sig : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const transporttest::Pty pty(true);
        if (pty.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here";
        printers("  desk: {type: file, path: " + pty.path + "}\n");
        const support::Started s =
            support::startProgram({"/bin/sh", "-c", program({"printer", "send", "big.bin"}) + " 2>" + shellQuote(t.p(".err"))});
        ::close(s.out);
        // Paused: the line fills with the job's start.
        ASSERT_TRUE(support::waitUnread(pty.master.get()));
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(::kill(s.pid, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(s.pid, &status, 0), s.pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << t.read(".err");
        EXPECT_EQ(WTERMSIG(status), sig);
        std::smatch said;
        const std::string err = t.read(".err");
        ASSERT_TRUE(std::regex_match(err, said, std::regex("scrivlet: stopped: the printer took ([0-9]+) of " +
                                                          std::to_string(job.size()) +
                                                          " bytes; it may be in the middle of a picture: switch it off "
                                                          "and on\n")))
            << err;
        // The printer reads on: no more than it had taken, the job's start.
        const std::string got = support::drain(pty.master.get());
        EXPECT_LE(int64_t(got.size()), std::stoll(said[1]));
        EXPECT_LT(got.size(), job.size());
        EXPECT_TRUE(got == job.substr(0, got.size()));
    }
}

// A printer that ends its sending side partway (after the first byte, or 823,035 of them) and
// reads on gets the whole job, which is sent.
TEST_F(PrintRoad, AHalfCloseThatReadsOnPrints) {
    const std::string job = whiteJob(22000);  // 1.58 MB
    t.put("big.bin", job);
    for (const size_t at : {size_t(1), size_t(823035)}) {
        SCOPED_TRACE(at);
        support::Listener l(AF_INET, 4, 4096);  // a small receive buffer: the job is still being written
        ASSERT_GT(l.port, 0);
        printers("  desk: " + entry(l) + "\n");
        auto peer = std::async(std::launch::async, [&] {
            const sys::Fd c = l.accept();
            if (c.get() < 0) return std::string();
            std::string head(at, '\0');
            const ssize_t n = ::recv(c.get(), head.data(), head.size(), MSG_WAITALL);
            head.resize(n > 0 ? size_t(n) : 0);
            ::shutdown(c.get(), SHUT_WR);
            return head + support::drain(c.get());
        });
        const Ran r = run({"printer", "send", "big.bin"});
        const std::string got = peer.get();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "sent big.bin to desk (network:127.0.0.1:" + std::to_string(l.port) + ") (" +
                             std::to_string(job.size()) + " bytes)\n");
        EXPECT_EQ(got.size(), job.size());
        EXPECT_TRUE(got == job);
    }
}

// A job of rows × 72 bytes whose picture holds every byte value, 0x0A and 0x0D among them.
std::string patternJob(int rows) {
    std::string s = whiteJob(rows);
    for (size_t i = 10; i + 4 < s.size(); ++i) s[i] = char((i * 7 + i / 256) & 0xFF);
    return s;
}

// The length of the job in the error "... failed: the printer took N of TOTAL bytes, then
// closed the connection", N as the reader took it; -1 when the error reads otherwise.
int64_t tookOf(const std::string& err, const std::string& label, size_t total) {
    std::smatch m;
    const std::regex said("scrivlet: sending to " + std::regex_replace(label, std::regex("[().*+?\\[\\]^$|\\\\]"), "\\$&") +
                          " failed: the printer took ([0-9]+) of " + std::to_string(total) +
                          " bytes, then closed the connection\n");
    return std::regex_match(err, m, said) ? std::stoll(m[1]) : -1;
}

// The default action of SIGPIPE for the programs a test starts, as a shell gives it, whatever
// the test runner's; put back afterwards.
struct PipeSignalDefault {
    struct sigaction old {};
    PipeSignalDefault() {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, &old);
    }
    ~PipeSignalDefault() { ::sigaction(SIGPIPE, &old, nullptr); }
};

// A file printer whose reader goes away (a named pipe whose reader takes 10,000 bytes, or
// path "-" piped into head -c 1000) fails as a network printer that closes does: exit 3 and
// what the reader took, for printer send and print alike.
TEST_F(PrintRoad, AFileReaderThatGoesAwayExits3) {
    const PipeSignalDefault pipeSignal;
    const std::string job = whiteJob(4000);  // 288 KB: more than a pipe holds
    t.put("big.bin", job);
    // A document whose job is more than a pipe holds, under a metre long.
    std::string doc = "version: 1\nblocks:\n";
    for (int i = 1; i <= 40; ++i) doc += "  - Line " + std::to_string(i) + "\n";
    t.put("long.yaml", doc);
    ASSERT_EQ(run({"print", "long.yaml", "-o", "long.bin"}).code, 0);
    const std::string printed = t.read("long.bin");
    ASSERT_GT(printed.size(), size_t(100000));
    struct Case {
        std::vector<std::string> words;
        std::string job;
    };
    const std::vector<Case> cases = {{{"printer", "send", "big.bin"}, job}, {{"print", "long.yaml"}, printed}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        {
            const std::string fifo = t.p("printer" + std::to_string(n++) + ".fifo");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            printers("  pipe: {type: file, path: " + fifo + "}\n");
            sys::Fd readEnd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            ASSERT_GE(readEnd.get(), 0);
            auto reader = std::async(std::launch::async, [fd = std::move(readEnd)]() mutable {
                std::string got;
                while (got.size() < 10000) {
                    const std::string more = transport::readWithTimeout(fd.get(), int64_t(10000 - got.size()), 30s);
                    if (more.empty()) break;
                    got += more;
                }
                fd.reset();  // and gone
                return got;
            });
            const Ran r = run(c.words);
            EXPECT_EQ(r.code, 3) << r.err;
            EXPECT_EQ(tookOf(r.err, "pipe (file:" + fifo + ")", c.job.size()), 10000) << r.err;
            EXPECT_TRUE(reader.get() == c.job.substr(0, 10000));
        }
        {
            printers("  out: {type: file, path: '-'}\n");
            const std::string cmd = "((" + program(c.words) + "); echo $? >" + shellQuote(t.p(".code")) + ") 2>" +
                                    shellQuote(t.p(".err")) + " | head -c 1000 >" + shellQuote(t.p(".got"));
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            EXPECT_EQ(t.read(".code"), "3\n");
            const std::string err = t.read(".err");
            const int64_t took = tookOf(err, "out (file:-)", c.job.size());
            EXPECT_GE(took, 1000) << err;
            EXPECT_LT(took, int64_t(c.job.size())) << err;
            EXPECT_TRUE(t.read(".got") == c.job.substr(0, 1000));
        }
    }
}

// A file printer on a terminal (a Bluetooth or USB-serial printer's device) in its default
// mode gets every byte as sent: no carriage return before a 0x0A of the picture.
TEST_F(PrintRoad, ATerminalFilePrinterGetsTheJobUnchanged) {
    // The pictures demo's dithered photographs hold many a 0x0A.
    ASSERT_EQ(run({"demo", "pictures", "-o", "pictures.bin"}).code, 0);
    t.put("pattern.bin", patternJob(700));
    struct Case {
        std::vector<std::string> words;
        std::string job;
    };
    const std::vector<Case> cases = {{{"printer", "send", "pattern.bin"}, t.read("pattern.bin")},
                                     {{"demo", "pictures"}, t.read("pictures.bin")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        ASSERT_NE(c.job.find('\n'), std::string::npos);
        const transporttest::Pty pty;  // cooked, as a terminal appears
        if (pty.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here";
        printers("  desk: {type: file, path: " + pty.path + "}\n");
        const support::Started s =
            support::startProgram({"/bin/sh", "-c", program(c.words) + " 2>" + shellQuote(t.p(".err"))});
        ::close(s.out);
        // The job, and then a moment for any byte more.
        std::string got;
        char buf[65536];
        for (;;) {
            pollfd p{pty.master.get(), POLLIN, 0};
            if (::poll(&p, 1, got.size() < c.job.size() ? 10000 : 300) != 1) break;
            const ssize_t k = ::read(pty.master.get(), buf, sizeof buf);
            if (k <= 0) break;
            got.append(buf, size_t(k));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(s.pid, &status, 0), s.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << t.read(".err");
        EXPECT_EQ(got.size(), c.job.size());
        EXPECT_TRUE(got == c.job);
    }
}

// A page laid out for 80 mm is refused on a 58 mm printer (nothing written), sent with
// --force and a warning, and a dry run says it would be refused.
TEST_F(PrintRoad, APageWiderThanThePrintersPaper) {
    printers("  narrow: {type: file, path: " + t.p("out.bin") + ", paper: 58}\n");
    t.put("cafe.yaml", "version: 1\npaper: 80\nblocks:\n  - Coffee\n");
    t.put("plain.yaml", "version: 1\nblocks:\n  - Coffee\n");
    const std::string label = "narrow (file:" + t.p("out.bin") + ")";
    const std::string refusal = "cafe is laid out for 80 mm paper (576 dots), but " + label +
                                " has 58 mm paper (384 dots), so %s. Print it with -p 58; --force sends it anyway";
    auto with = [&](const char* so) { return "scrivlet: " + text::Format(refusal, so) + "\n"; };

    Ran r = run({"print", "cafe.yaml"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, with("nothing was sent"));
    EXPECT_FALSE(std::filesystem::exists(t.p("out.bin")));

    r = run({"print", "plain.yaml", "-p", "80"});
    EXPECT_EQ(r.code, 2);
    EXPECT_FALSE(std::filesystem::exists(t.p("out.bin")));

    r = run({"print", "cafe.yaml", "-n"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, with("it would be refused"));

    // Laid out for the printer's paper, it prints.
    r = run({"print", "cafe.yaml", "-p", "58"});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(t.p("out.bin")));
    EXPECT_EQ(t.read("out.bin").substr(2, 6), std::string("\x1D\x76\x30\x00\x30\x00", 6));

    r = run({"print", "cafe.yaml", "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("warning: --force: cafe is laid out for 80 mm paper (576 dots); " + label +
                                  " has 58 mm paper (384 dots)\nprinted cafe on " + label))
        << r.err;
    EXPECT_EQ(t.read("out.bin").substr(2, 6), std::string("\x1D\x76\x30\x00\x48\x00", 6));
}

// The guard reads a file as the printer parses it.
TEST_F(PrintRoad, TheSendGuardReadsAsAPrinterParses) {
    printers("  desk: {type: file, path: " + t.p("out.bin") + "}\n");
    // ESC ! takes the header's first byte as its parameter: the "picture" runs as commands.
    std::string picture(720, '\0');
    picture[100] = '\x07';
    picture[300] = '\x1B';
    picture[301] = '\x42';
    t.put("bang.bin", std::string("\x1B\x40\x1B\x21\x1D\x76\x30\x00\x48\x00\x0A\x00", 12) + picture);
    // A header claiming 256 rows of 72 bytes over 10 rows.
    t.put("short.bin", std::string("\x1B\x40\x1D\x76\x30\x00\x48\x00\x00\x01", 10) + std::string(720, '\0'));
    struct Case {
        std::string file, err;
    };
    const std::vector<Case> cases = {
        {"bang.bin",
         "scrivlet: bang.bin holds commands scrivlet never sends: 00 (unknown command) at byte 7, BEL at byte 112, ESC B "
         "(buzzer) at byte 312. They can "
         "change how the printer behaves until it is power-cycled, so nothing was sent. Send only files scrivlet wrote; "
         "--force sends it anyway\n"},
        {"short.bin",
         "scrivlet: short.bin ends inside a picture: the picture at byte 2 needs 18432 bytes of image data, but only 720 "
         "follow, so the printer would take the next job as image data and nothing was sent. --force sends it anyway\n"},
    };
    for (const Case& c : cases) {
        Ran r = run({"printer", "send", c.file});
        EXPECT_EQ(r.code, 2) << c.file;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(t.p("out.bin")));
        r = run({"printer", "send", c.file, "--force"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(t.read("out.bin"), t.read(c.file));
        std::filesystem::remove(t.p("out.bin"));
    }
}

// The paper given by -p or SCRIVLET_PAPER counts for the width check as the settings' does.
TEST_F(PrintRoad, TheSendWidthCheckTakesTheGivenPaper) {
    printers("  desk: {type: file, path: " + t.p("out.bin") + "}\n");
    t.put("wide.bin", whiteJob(10));
    EXPECT_EQ(run({"printer", "send", "wide.bin"}).code, 0);
    for (const std::string& how : {std::string("-p"), std::string("SCRIVLET_PAPER")}) {
        SCOPED_TRACE(how);
        env = how == "-p" ? "" : "SCRIVLET_PAPER=58";
        const Ran r = how == "-p" ? run({"printer", "send", "wide.bin", "-p", "58"}) : run({"printer", "send", "wide.bin"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "scrivlet: wide.bin holds a picture 576 dots wide, but desk (file:" + t.p("out.bin") +
                             ") has 58 mm paper (384 dots), so nothing was sent. Make the job for this paper (-p 58 -o "
                             "FILE.bin); --force sends it anyway\n");
    }
}

// A document sent as printer bytes would print its YAML text: it is refused, by name or by
// what it holds, unless forced.
TEST_F(PrintRoad, ADocumentIsNoJobToSend) {
    printers("  desk: {type: file, path: " + t.p("out.bin") + "}\n");
    const std::string doc = "version: 1\nblocks:\n  - Coffee\n";
    t.put("cafe.yaml", doc);
    t.put("cafe.txt", doc);
    t.put("notes.txt", "just some words\n");
    for (const std::string& f : {std::string("cafe.yaml"), std::string("cafe.txt")}) {
        const Ran r = run({"printer", "send", f});
        EXPECT_EQ(r.code, 2) << f;
        EXPECT_EQ(r.err, "scrivlet: " + f + " is a document: print it with scrivlet print " + f + "\n");
        EXPECT_FALSE(std::filesystem::exists(t.p("out.bin")));
    }
    Ran r = run({"printer", "send", "cafe.yaml", "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("out.bin"), doc);
    EXPECT_NE(r.err.find("sent cafe.yaml to desk (file:" + t.p("out.bin") + ") (" + std::to_string(doc.size()) +
                         " bytes)\n"),
              std::string::npos)
        << r.err;
    r = run({"printer", "send", "notes.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
}

// A printer that reads the whole job and then closes its side in order has printed it.
TEST_F(PrintRoad, APrinterThatReadsTheWholeJobAndClosesPrintedIt) {
    t.put("cafe.yaml", "version: 1\nblocks:\n  - Coffee\n  - {type: qr, data: hello}\n");
    ASSERT_EQ(run({"print", "cafe.yaml", "-o", "cafe.bin"}).code, 0);
    const std::string job = t.read("cafe.bin");
    t.put("job.bin", whiteJob(708));  // 50,990 bytes
    struct Case {
        std::vector<std::string> words;
        std::string want, said;
    };
    const std::vector<Case> cases = {
        {{"print", "cafe.yaml"}, job, "printed cafe on desk (network:127.0.0.1:PORT) ("},
        {{"printer", "send", "job.bin"}, t.read("job.bin"), "sent job.bin to desk (network:127.0.0.1:PORT) (50990 bytes)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        support::Listener l(AF_INET, 4, 4096);
        ASSERT_GT(l.port, 0);
        printers("  desk: " + entry(l) + "\n");
        auto peer = std::async(std::launch::async, [&] {
            const sys::Fd conn = l.accept();
            std::string got(c.want.size(), '\0');
            const ssize_t n = ::recv(conn.get(), got.data(), got.size(), MSG_WAITALL);
            got.resize(n > 0 ? size_t(n) : 0);
            return got;  // every byte read, then closed: an orderly end
        });
        const Ran r = run(c.words);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.err.starts_with(std::regex_replace(c.said, std::regex("PORT"), std::to_string(l.port)))) << r.err;
        EXPECT_TRUE(peer.get() == c.want);
    }
}

// Two jobs at once to one device (a pseudo-terminal for the printer): the second is refused
// as busy while the first holds it, and the printer gets the first whole and nothing else.
TEST_F(PrintRoad, TwoPrintsToOneDeviceNeverInterleave) {
    const transporttest::Pty pty(true);
    if (pty.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here";
    const std::string name = pty.path;
    const int master = pty.master.get();
    printers("  desk: {type: file, path: " + name + "}\n");
    const std::string big = whiteJob(4000);  // far more than the line holds
    t.put("big.bin", big);
    t.put("small.bin", whiteJob(10));
    const support::Started first =
        support::startProgram({"/bin/sh", "-c", program({"printer", "send", "big.bin"}) + " 2>" + shellQuote(t.p(".err1"))});
    ::close(first.out);
    // The first has the device once its bytes arrive.
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    const Ran second = run({"printer", "send", "small.bin"});
    EXPECT_EQ(second.code, 3);
    EXPECT_EQ(second.err, std::string("scrivlet: can't open desk (file:") + name +
                              "): the device is busy (another program may have it open)\n");
    // The printer reads on: the first job, whole, and nothing of the second.
    std::string got;
    char buf[65536];
    while (got.size() < big.size() + 100) {
        pollfd q{master, POLLIN, 0};
        if (::poll(&q, 1, 3000) != 1) break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(first.pid, &status, 0), first.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << t.read(".err1");
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
    // Once the first is done, the device takes the next.
    const Ran third = run({"printer", "send", "small.bin"});
    EXPECT_EQ(third.code, 0) << third.err;
}

// A job to a named pipe whose reader stopped: what the pipe holds can't be taken back, so the
// stop says how much of it may still print, and that is all the reader then finds.
TEST_F(PrintRoad, AStoppedJobToAPipeSaysWhatItHolds) {
    const std::string fifo = t.p("printer.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const sys::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    printers("  pipe: {type: file, path: " + fifo + "}\n");
    const std::string job = whiteJob(4000);
    t.put("big.bin", job);
    const support::Started s =
        support::startProgram({"/bin/sh", "-c", program({"printer", "send", "big.bin"}) + " 2>" + shellQuote(t.p(".err"))});
    ::close(s.out);
    ASSERT_TRUE(support::waitUnread(reader.get()));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(::kill(s.pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(s.pid, &status, 0), s.pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const std::string err = t.read(".err");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(err, m, std::regex("scrivlet: stopped: the printer took 0 of " + std::to_string(job.size()) +
                                                    " bytes; up to ([0-9]+) more bytes already in the pipe may still "
                                                    "print; it may be in the middle of a picture: switch it off and on\n")))
        << err;
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::read(reader.get(), buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    EXPECT_EQ(std::to_string(got.size()), m[1].str());
    EXPECT_TRUE(got == job.substr(0, got.size()));
}

// A picture header hidden in the glyph data of ESC & (download characters): the printer takes
// the glyph and runs what the "picture" held. The guard names those commands.
TEST_F(PrintRoad, TheSendGuardIsNotSteeredByADecoyPicture) {
    printers("  desk: {type: file, path: " + t.p("out.bin") + "}\n");
    const std::string decoy = std::string("\x1b\x40\x1b\x26\x03\x20\x20\x0c", 8) + std::string(14, '\0') +
                              std::string("\x1d\x76\x30\x00\x01\x00\x28\x00", 8) + std::string(14, '\0') +
                              std::string("\x1b\x37\x0f\xff\x02\x12\x23\xff\x07", 9) + std::string(17, '\0') +
                              std::string("\x1b\x64\x03", 3);
    t.put("decoy.bin", decoy);
    Ran r = run({"printer", "send", "decoy.bin"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "scrivlet: decoy.bin holds commands scrivlet never sends: ESC 7 (heat) at byte 44, DC2 # (density) "
                     "at byte 49, BEL at byte 52. They can change how the printer behaves until it is power-cycled, so "
                     "nothing was sent. Send only files scrivlet wrote; --force sends it anyway\n");
    EXPECT_FALSE(std::filesystem::exists(t.p("out.bin")));
    r = run({"printer", "send", "decoy.bin", "-n", "--json", "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::Read(r.out).At("forbidden"),
              json::Read(R"j([{"command": "ESC 7 (heat)", "count": 1, "offset": 44},
                              {"command": "DC2 # (density)", "count": 1, "offset": 49},
                              {"command": "BEL", "count": 1, "offset": 52}])j"))
        << r.out;
}

// A stand-in lp on PATH: it says it started, waits until the test lets it go, then reads its
// input to the end and records it, and says the job's id unless told not to.
const char* const kSlowLp = R"SH(#!/bin/sh
dir=$(dirname "$0")
echo $$ > "$dir/lp.pid"
: > "$dir/lp.started"
while [ ! -e "$dir/go" ]; do sleep 0.02; done
cat > "$dir/lp.input"
: > "$dir/lp.ended"
[ -e "$dir/quiet" ] || echo "request id is Q-9 (1 file(s))"
)SH";

// SIGTERM while lp has the job: the print queue gets the whole job or none, never a part; the
// program waits for lp, says where the job went and ends by the signal.
TEST_F(PrintRoad, ASignalWhileLpHasTheJobNeverQueuesAPart) {
    t.put("bin/lp", kSlowLp);
    std::filesystem::permissions(t.p("bin/lp"), std::filesystem::perms::owner_all);
    env = "PATH=" + shellQuote(t.p("bin")) + ":/usr/bin:/bin";
    printers("  q: {type: cups, queue: Q}\n");
    const std::string job = whiteJob(60000);  // 4.3 MB, far more than a pipe holds
    const int status = stoppedWhileLpWaits(job);
    ASSERT_TRUE(support::eventually([&] { return std::filesystem::exists(t.p("bin/lp.ended")); }));
    // lp read the job to its end: all of it.
    EXPECT_EQ(t.read("bin/lp.input").size(), job.size());
    EXPECT_TRUE(t.read("bin/lp.input") == job);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << t.read(".err");
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Said at once: what happens next; and at the end: where the job went.
    EXPECT_EQ(t.read(".err"), std::string(kFirstStop) +
                                  "Q, which takes all of it or none. SIGTERM again ends lp now: then the job prints only "
                                  "if lp has read all of it\n"
                                  "scrivlet: stopped after the whole job went to the print queue Q as job Q-9; cancel Q-9 "
                                  "takes it back\n");
}

// Stopped twice while lp waits (Ctrl-C twice, SIGTERM twice, a closed terminal's SIGHUP
// twice): the first says what happens, the second ends lp before it has read the job, says
// that none of it prints, and ends the program as the signal asks. lp is gone with all it
// started, and the queue gets nothing afterwards.
TEST_F(PrintRoad, TwoStopsWhileLpWaitsEndLpAndQueueNothing) {
    t.put("bin/lp", kSlowLp);
    std::filesystem::permissions(t.p("bin/lp"), std::filesystem::perms::owner_all);
    env = "PATH=" + shellQuote(t.p("bin")) + ":/usr/bin:/bin";
    printers("  q: {type: cups, queue: Q}\n");
    const std::string job = whiteJob(60000);
    struct Case {
        int sig;
        std::string name;
    };
    for (const Case& c : {Case{SIGINT, "Ctrl-C"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        const int status = stoppedWhileLpWaits(job, c.sig, true);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << t.read(".err");
        EXPECT_EQ(WTERMSIG(status), c.sig);
        EXPECT_EQ(t.read(".err"), std::string(kFirstStop) + "Q, which takes all of it or none. " + c.name +
                                      " again ends lp now: then the job prints only if lp has read all of it\n"
                                      "scrivlet: stopped: lp was ended before it had read the whole job (0 of " +
                                      std::to_string(job.size()) + " bytes), so none of it prints on Q\n");
        // Nothing of lp is left to read the job once it could.
        EXPECT_TRUE(support::eventually([&] { return !support::groupRuns(support::groupOf(t.p("bin/lp.pid"))); }))
            << "lp's group still runs";
        t.put("bin/go", "");
        EXPECT_FALSE(std::filesystem::exists(t.p("bin/lp.input")));
    }
}

// A print queue prints later: whether or not lp names the job, it was sent to the queue, not
// printed.
TEST_F(PrintRoad, AJobAPrintQueueTookIsSentNotPrinted) {
    t.put("bin/lp", kSlowLp);
    std::filesystem::permissions(t.p("bin/lp"), std::filesystem::perms::owner_all);
    t.put("bin/go", "");
    env = "PATH=" + shellQuote(t.p("bin")) + ":/usr/bin:/bin";
    printers("  q: {type: cups, queue: Q}\n");
    t.put("cafe.yaml", "version: 1\nblocks:\n  - Coffee\n");
    t.put("job.bin", whiteJob(10));
    struct Case {
        std::vector<std::string> words;
        std::string named, unnamed;  // with "request id is", and without
    };
    const std::vector<Case> cases = {
        {{"print", "cafe.yaml"}, "sent cafe to the print queue Q \\(job Q-9; 576×[0-9]+ dots, [0-9]+ mm long\\)\n",
         "sent cafe to the print queue Q \\(576×[0-9]+ dots, [0-9]+ mm long\\)\n"},
        {{"printer", "send", "job.bin"}, "sent job\\.bin to the print queue Q \\(job Q-9, 734 bytes\\)\n",
         "sent job\\.bin to the print queue Q \\(734 bytes\\)\n"},
        {{"printer", "test"}, "sent a test page to the print queue Q \\(job Q-9, [0-9]+ bytes\\)\n",
         "sent a test page to the print queue Q \\([0-9]+ bytes\\)\n"},
    };
    for (const bool quiet : {false, true}) {
        if (quiet) t.put("bin/quiet", "");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.words[0] + (quiet ? " without an id" : ""));
            const Ran r = run(c.words);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(std::regex_match(r.err, std::regex(quiet ? c.unnamed : c.named))) << r.err;
            std::vector<std::string> words = c.words;
            words.push_back("--json");
            const Ran j = run(words);
            EXPECT_EQ(j.code, 0) << j.err;
            const json::Value v = json::Read(j.out);
            const json::Value* id = v.Find("job");
            EXPECT_EQ(id != nullptr && id->AsString() == "Q-9", !quiet) << j.out;
        }
    }
}

// A print queue prints later: a working queue is "sent to", a stopped one fails with its
// job, and how to let it out or take it back.
TEST_F(PrintRoad, APrintQueueSaysWhereTheJobIs) {
    Scheduler cups;
    if (!cups.why.empty()) GTEST_SKIP() << cups.why;
    ASSERT_EQ(cups.tool("/usr/sbin/lpadmin -p Q -E -v file:///dev/null"), 0);
    printers("  q: {type: cups, queue: Q}\n");
    env = "CUPS_SERVER=" + cups.server;
    t.put("cafe.yaml", "version: 1\nblocks:\n  - Coffee\n");

    Ran r = run({"print", "cafe.yaml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex("sent cafe to the print queue Q \\(job Q-([0-9]+); 576×[0-9]+ "
                                                    "dots, [0-9]+ mm long\\)\n")))
        << r.err;

    t.put("job.bin", whiteJob(10));
    r = run({"printer", "send", "job.bin"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex("sent job\\.bin to the print queue Q \\(job Q-[0-9]+, 734 bytes\\)\n")))
        << r.err;

    ASSERT_EQ(cups.tool("/usr/sbin/cupsdisable Q"), 0);
    r = run({"print", "cafe.yaml"});
    EXPECT_EQ(r.code, 3);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, std::regex("scrivlet: queued on Q as job (Q-[0-9]+), but the queue is stopped: "
                                                      "it prints once the queue is enabled \\(cupsenable Q\\), or cancel "
                                                      "(Q-[0-9]+)\n")))
        << r.err;
    EXPECT_EQ(m[1], m[2]);
    // The job is there, waiting.
    EXPECT_EQ(cups.tool("/usr/bin/lpstat -o Q | grep -q '^" + std::string(m[1]) + " '"), 0);
}

// printer status on a print queue asks the scheduler for the queue's state and queues no
// job: a working queue is said to take jobs, a stopped one is exit 3.
TEST_F(PrintRoad, StatusOfAPrintQueueLeavesNoJob) {
    Scheduler cups;
    if (!cups.why.empty()) GTEST_SKIP() << cups.why;
    ASSERT_EQ(cups.tool("/usr/sbin/lpadmin -p Q -E -v file:///dev/null"), 0);
    ASSERT_EQ(cups.tool("/usr/sbin/cupsdisable Q"), 0);
    ASSERT_EQ(cups.tool("/usr/sbin/cupsenable Q"), 0);
    printers("  q: {type: cups, queue: Q}\n");
    env = "CUPS_SERVER=" + cups.server;
    Ran r = run({"printer", "status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "q (cups:Q): the print queue Q takes jobs (a print queue has no paper status)\n");
    ASSERT_EQ(cups.tool("/usr/sbin/cupsdisable Q"), 0);
    r = run({"printer", "status"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "scrivlet: q (cups:Q): the print queue Q is stopped: it keeps its jobs until it is enabled (cupsenable "
                     "Q)\n");
    // No job was queued, on either.
    EXPECT_NE(cups.tool("/usr/bin/lpstat -o Q | grep -q ."), 0);
}

// SIGTERM while lp is about to read the job, with the test's own scheduler behind it: the
// queue gets the job whole, never the part that had reached lp.
TEST_F(PrintRoad, ASignalWhileLpHasTheJobQueuesItWhole) {
    Scheduler cups;
    if (!cups.why.empty()) GTEST_SKIP() << cups.why;
    stoppedQueue(cups, "#!/bin/sh\ndir=$(dirname \"$0\")\n: > \"$dir/lp.started\"\n"
                       "while [ ! -e \"$dir/go\" ]; do sleep 0.02; done\n/usr/bin/lp \"$@\"\ncode=$?\n"
                       ": > \"$dir/lp.ended\"\nexit $code\n");
    const std::string job = whiteJob(60000);  // 4.3 MB, far more than a pipe holds
    const int status = stoppedWhileLpWaits(job);
    ASSERT_TRUE(WIFSIGNALED(status)) << t.read(".err");
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(std::regex_match(t.read(".err"), std::regex(std::string(kFirstStop) + "Q, .*\nscrivlet: stopped: queued "
                                                            "on Q as job Q-[0-9]+, but the queue is stopped: .*\n")))
        << t.read(".err");
    ASSERT_TRUE(support::eventually([&] { return std::filesystem::exists(t.p("bin/lp.ended")); }));
    // One job, its document the whole job.
    std::vector<std::uintmax_t> documents;
    for (const auto& e : std::filesystem::directory_iterator(cups.dir + "/spool"))
        if (e.path().filename().string().starts_with("d")) documents.push_back(e.file_size());
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0], job.size());
}

// Stopped twice while the real lp streams the job to the test's own scheduler, a part of it
// still unread: lp is ended, and the scheduler holds no document of the job, so none of it
// prints.
TEST_F(PrintRoad, TwoStopsWhileLpStreamsLeaveNoDocument) {
    Scheduler cups;
    if (!cups.why.empty()) GTEST_SKIP() << cups.why;
    // lp gets the job's first 100,000 bytes, and the rest only much later.
    stoppedQueue(cups, "#!/bin/sh\ndir=$(dirname \"$0\")\necho $$ > \"$dir/lp.pid\"\n"
                       "(head -c 100000; : > \"$dir/lp.started\"; sleep 600; cat) | /usr/bin/lp \"$@\"\n");
    const std::string job = whiteJob(60000);
    t.put("big.bin", job);
    const support::Started s =
        support::startProgram({"/bin/sh", "-c", program({"printer", "send", "big.bin"}) + " 2>" + shellQuote(t.p(".err"))});
    ::close(s.out);
    // The scheduler has the job's start: a job waits for the rest of its document.
    ASSERT_TRUE(support::eventually([&] {
        return std::filesystem::exists(t.p("bin/lp.started")) && cups.tool("/usr/bin/lpstat -o Q | grep -q .") == 0;
    }));
    ASSERT_EQ(::kill(s.pid, SIGINT), 0);
    ASSERT_TRUE(support::eventually([&] { return t.read(".err").find(kFirstStop) != std::string::npos; }));
    ASSERT_EQ(::kill(s.pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(s.pid, &status, 0), s.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << t.read(".err");
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(std::regex_match(t.read(".err"), std::regex(std::string(kFirstStop) +
                                                            "Q, .*\nscrivlet: stopped: lp was ended before it had read the "
                                                            "whole job \\(100000 of [0-9]+ bytes\\), so none of it "
                                                            "prints on Q\n")))
        << t.read(".err");
    EXPECT_TRUE(support::eventually([&] { return !support::groupRuns(support::groupOf(t.p("bin/lp.pid"))); }))
        << "lp's group still runs";
    // No document of the job, even once the queue takes jobs again.
    ASSERT_EQ(cups.tool("/usr/sbin/cupsenable Q"), 0);
    for (const auto& e : std::filesystem::directory_iterator(cups.dir + "/spool"))
        EXPECT_FALSE(e.path().filename().string().starts_with("d")) << e.path();
    EXPECT_NE(cups.tool("/usr/bin/lpstat -W completed -o Q | grep -q ."), 0) << "a job printed";
}

}  // namespace
