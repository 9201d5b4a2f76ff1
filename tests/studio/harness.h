#pragma once
// The studio test harness: the real scrivlet binary, run as a user would run it, in a
// temporary folder of its own, and spoken to over raw sockets on 127.0.0.1.
//
//   studiotest::Home h;                  // a temporary folder with home/, cache/, config/,
//                                        // work/ (the working folder, h.cwd) and bin/xdg-open
//   h.put("work/a.yaml", "version: 1\n");    // files, relative to the temporary folder
//   studiotest::Studio s = h.start({"studio", "a.yaml"});
//                                        // starts `scrivlet studio a.yaml` in work/ and
//                                        // waits for the link it prints: s.port, s.token
//   Reply r = s.call("POST", "/api/render", R"({"yaml": "..."})");
//                                        // a request with the token and a Host the guard
//                                        // takes; s.request(...) sends exactly the headers
//                                        // given; s.raw(bytes) sends bytes as they are
//   r.status, r.header("Content-Type"), r.body, r.json()  // the reply, JSON read back
//   int code = s.stop(SIGTERM);          // the exit code (130)
//   Ran r = h.run({"studio", "b.yaml"}); // a command that ends by itself: code, out, err
//   h.opened()                           // what the fake xdg-open was started with, one
//                                        // vector of arguments per start; h.t.read(
//                                        // "opener-sockets"): the sockets it had, a line each
//   h.tree("work")                       // every path, kind, mode and content below, to
//                                        // show that requests changed nothing
//   class Route : public studiotest::StudioTest  // a fixture with h and s, started before
//                                        // each test on work/doc.yaml when it gives the text
//
// The program runs with HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME inside the folder, PATH
// starting with bin/ (so `xdg-open` is the fake, which records its arguments and opens
// nothing), and SCRIVLET_TEST_STUDIO_PORT=0, so every studio listens on a free port instead
// of 7878 (Home::defaultPort = false leaves the variable out). Studios still running when
// their Studio goes away are killed.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "studio/server.h"
#include "support/run.h"
#include "support/temp.h"
#include "support/wait.h"

namespace studiotest {

// The bound of every wait here, in milliseconds: a guard against a hang, never a measure.
inline constexpr int kHangMs = int(std::chrono::milliseconds(support::kHang).count());

// The shared temporary folder, with a test for entries (links included, not followed).
class TempDir : public support::TempDir {
public:
    TempDir() : support::TempDir("scrivlet-studio") {}
    bool exists(const std::string& rel) const;
};

// One HTTP reply as it came over the wire.
struct Reply {
    int status = 0;  // 0 when no reply came
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool closed = false;  // the server closed the connection after the reply
    std::string header(const std::string& name) const;  // the first, any letter case; "" when none
    std::vector<std::string> all(const std::string& name) const;
    json::Value json() const;  // the body read as JSON (an error value when it isn't)
};

// Parses the first reply of the bytes; status 0 when there is none.
Reply parseReply(const std::string& bytes);

// Opens a TCP connection to 127.0.0.1:port; -1 when it can't.
int connectTo(int port);
// Whether the program at the other end of the connection has read every byte sent on it so
// far: its socket's receive queue in /proc/net/tcp is empty. (The kernel takes the bytes in
// at once; they leave that queue only as the program reads them.)
bool peerReadAll(int fd);
// Whether the connection is still open with nothing come back on it: no reply, no end.
bool waiting(int fd);
// Sends bytes on a new connection and reads until the server closes it or timeoutMs pass.
std::string exchange(int port, const std::string& bytes, int timeoutMs = kHangMs);

using Ran = support::ProgramRun;

class Home;

// A running `scrivlet studio`.
class Studio {
public:
    Studio() = default;
    Studio(Studio&& o) noexcept;
    Studio& operator=(Studio&& o) noexcept;
    ~Studio();

    pid_t pid = -1;
    int port = 0;
    std::string token;
    std::string link;  // the "  open" link it printed

    // Standard error and output so far.
    std::string err() const;
    std::string out() const;
    // A request with exactly these headers (Content-Length added for a body, Connection:
    // close always).
    Reply request(const std::string& method, const std::string& target,
                  const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = "") const;
    // A request with the token, a Host the guard takes and the extra headers.
    Reply call(const std::string& method, const std::string& target, const std::string& body = "",
               const std::vector<std::pair<std::string, std::string>>& extra = {}) const;
    Reply raw(const std::string& bytes) const;
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    // Sends the signal and waits for the end: the exit code, or 128 + the signal that ended it.
    int stop(int sig);
    // Waits for the process to end by itself, at most timeoutMs: its code, or -1.
    int wait(int timeoutMs);

private:
    friend class Home;
    std::string outFile_, errFile_;
};

class Home {
public:
    Home();
    TempDir t;
    bool defaultPort = false;  // true: SCRIVLET_TEST_STUDIO_PORT is left out (7878 first)
    std::string cwd = "work";  // where the program runs, relative to the folder
    // A command that start() runs the program under, the program and its arguments after
    // it (unshare with a mount, say); empty: the program itself.
    std::vector<std::string> wrap;
    std::vector<std::string> extraEnv;  // more NAME=VALUE pairs for the program

    void put(const std::string& rel, const std::string& data) const { t.put(rel, data); }
    std::string p(const std::string& rel) const { return t.p(rel); }

    // Starts the program in cwd with the arguments and waits (up to kHang) until it prints
    // its link; a program that ends first fails the test (see Studio::err for why).
    Studio start(const std::vector<std::string>& args) const;
    // Runs the program in cwd to its end (at most kHang).
    Ran run(const std::vector<std::string>& args) const;
    // The arguments of every start of the fake xdg-open, in order.
    std::vector<std::vector<std::string>> opened() const;
    // The note folder of the studios run here.
    std::string notes() const { return t.p("cache/scrivlet/studio"); }
    // Every path below rel with its kind, mode, link target or content.
    std::string tree(const std::string& rel) const;
    // The environment the program runs with.
    std::vector<std::string> env() const;
};

// A document with nothing in it yet.
inline constexpr const char* kEmptyDoc = "version: 1\nblocks: []\n";

// Starts the studio on work/doc.yaml, written with the text first.
inline Studio startOn(const Home& h, const std::string& doc) {
    h.put("work/doc.yaml", doc);
    return h.start({"studio", "doc.yaml", "--no-open"});
}

// A test with a studio of its own, h and s. Given a text, the fixture starts it before each
// test on work/doc.yaml holding that text; else the test calls start() once its files are made.
class StudioTest : public ::testing::Test {
protected:
    explicit StudioTest(std::optional<std::string> doc = std::nullopt) : doc_(std::move(doc)) {}
    void SetUp() override {
        if (!doc_) return;
        s = startOn(h, *doc_);
        ASSERT_GT(s.port, 0);
    }
    // Starts s with the arguments; one that does not start fails the test.
    void start(const std::vector<std::string>& args = {"studio", "--no-open"}) {
        s = h.start(args);
        ASSERT_GT(s.port, 0);
    }
    // A path in the working folder, and a file's bytes there.
    std::string w(const std::string& rel) const { return h.p("work/" + rel); }
    std::string read(const std::string& rel) const { return h.t.read("work/" + rel); }

    Home h;
    Studio s;

private:
    std::optional<std::string> doc_;
};

// The status and message of the refusal f raises ("400 ..."), "error " and the message of any
// other error, or "ok" when it passes.
template <class F>
std::string outcome(F&& f) {
    try {
        f();
        return "ok";
    } catch (const studio::HttpErr& e) {
        return std::to_string(e.code) + " " + e.what();
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
}

// Starts a program with the environment in the folder; its output goes to the two files.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
                   const std::string& outFile, const std::string& errFile);
// Waits for the process at most timeoutMs; its exit code, 128 + a signal, or -1 (still running).
int waitFor(pid_t pid, int timeoutMs);

// A JSON value on one line, and a text as a JSON string, for request bodies and messages.
std::string compact(const json::Value& v);
std::string quoted(const std::string& s);
// A reply's text under the key, or "<none>" when it is missing or not a text.
std::string str(const json::Value& v, std::string_view key);
// A file's permission bits, or 0 when it can't be read.
unsigned modeOf(const std::string& path);

}  // namespace studiotest
