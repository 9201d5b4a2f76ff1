// End to end: the built program printing to printers the test stands up on this machine (TCP
// listeners on 127.0.0.1, files, a CUPS scheduler of its own), stopped, refused or cut off
// partway.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "support/listener.h"
#include "support/program.h"
#include "support/run.h"
#include "support/temp.h"
#include "text/format.h"

namespace {

using support::shellQuote;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Ran = support::ProgramRun;

// A job of the program's own shape: ESC @, one picture of rows × 72 bytes of white, a cut.
std::string whiteJob(int rows) {
    std::string s = "\x1B\x40";
    s += std::string("\x1D\x76\x30\x00\x48\x00", 6) + char(rows & 0xFF) + char(rows >> 8);
    s += std::string(size_t(72) * size_t(rows), '\0');
    return s + "\x1D\x56\x42\x40";
}

// The configuration entry that reaches the listener.
std::string entry(const support::Listener& l) { return "{host: 127.0.0.1, port: " + std::to_string(l.port) + "}"; }

// Everything the connection still brings until its end (orderly or a reset), bounded.
std::string drain(int c) {
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

class PrintRoad : public support::ProgramTest {
protected:
    PrintRoad() { first = {"--no-project"}; }
    void SetUp() override { t.put("home/.config/scrivlet/.keep", ""); }

    void printers(const std::string& yaml) { t.put("home/.config/scrivlet/config.yaml", "printers:\n" + yaml); }
};

// Ctrl-C or SIGTERM while a printer has stopped reading: the program says what the printer
// took, ends as the signal asks, and the printer gets nothing of the job after the signal.
TEST_F(PrintRoad, ASignalMidJobStopsItAtThePrinter) {
    const std::string job = whiteJob(16000);  // 1.15 MB
    t.put("big.bin", job);
    for (const int sig : {SIGTERM, SIGINT}) {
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
        for (int queued = 0; queued == 0;) {
            pollfd p{c.get(), POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 30000), 1);
            ::ioctl(c.get(), FIONREAD, &queued);
        }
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
        const std::string got = drain(c.get());
        c.reset();
        EXPECT_LE(int64_t(got.size()), took);
        EXPECT_LT(got.size(), job.size());
        EXPECT_TRUE(got == job.substr(0, got.size()));
    }
}

// A printer that ends its side after 10,000 bytes and holds the socket did not print the job.
TEST_F(PrintRoad, AHalfCloseMidJobExits3) {
    t.put("job.bin", whiteJob(700));  // 50,414 bytes
    support::Listener l(AF_INET, 4, 4096);  // a small receive buffer, as above
    ASSERT_GT(l.port, 0);
    printers("  desk: " + entry(l) + "\n");
    std::promise<void> done;
    auto peer = std::async(std::launch::async, [&] {
        const sys::Fd c = l.accept();
        if (c.get() < 0) return;
        std::string got(10000, '\0');
        (void)!::recv(c.get(), got.data(), got.size(), MSG_WAITALL);
        ::shutdown(c.get(), SHUT_WR);
        done.get_future().wait();
    });
    const Ran r = run({"printer", "send", "job.bin"});
    done.set_value();
    peer.get();
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("scrivlet: sending to desk \\(network:127.0.0.1\\) failed: the "
                                                   "printer took [0-9]+ of 50414 bytes, then closed the connection\n")))
        << r.err;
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
         "scrivlet: bang.bin holds commands scrivlet never sends: BEL at byte 112, ESC B (buzzer) at byte 312. They can "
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

}  // namespace
