/*
 * Runs the real program in a throwaway home and talks to it over HTTP, with helpers to compare
 * replies and folders. Home::start() spawns the binary, watches its standard error for the link,
 * and fills a Studio with the process id, port and token. Studio::call() adds the host and token,
 * request() writes out the bytes, exchange() sends them over a new connection, and parseReply()
 * takes the answer apart. A Studio owns its process: it must be stopped, waited for, or ended by
 * the destructor. Its output files lie in the Home's folder, so the Home has to outlive it.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "json/read.h"
#include "json/write.h"
#include "support/listener.h"

namespace studiotest {

namespace {

using Steady = std::chrono::steady_clock;

// A file that can't be opened gives "", the same as an empty one, so callers can poll a file
// before it exists.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Changes ASCII letters only, whatever the locale, which is all that header names need.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Adds a line for this entry and then, for a folder, for what is in it. A file "a.txt" of three
// bytes gives "a.txt 0644 file 3 " and its hash. The base itself has an empty name. Times aren't
// recorded, so writing the same bytes again doesn't show.
void tree(const std::string& base, const std::string& rel, std::string& out) {
    const std::string path = rel.empty() ? base : base + "/" + rel;
    struct stat st;
    // lstat keeps links from being followed, so a link to a parent folder can't cause endless
    // recursion. An entry that is gone by now is passed over.
    if (::lstat(path.c_str(), &st) != 0) return;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    out += rel + " " + mode + " ";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink adds no terminating zero, so the string is built from the length returned; a
        // failure gives an empty target.
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        out += "-> " + std::string(target, n > 0 ? std::size_t(n) : 0) + "\n";
    } else if (S_ISDIR(st.st_mode)) {
        out += "dir\n";
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
            ::closedir(d);
        }
        // readdir promises no order. Without the sort two snapshots of the same folder might
        // differ.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) tree(base, rel.empty() ? n : rel + "/" + n, out);
    } else {
        // std::hash is sure to repeat its values only within one run of the program, so snapshots
        // may be compared with each other but not stored.
        out += "file " + std::to_string(st.st_size) + " " + std::to_string(std::hash<std::string>{}(slurp(path))) + "\n";
    }
}

}  // namespace

// A link counts as existing even if its target doesn't.
bool TempDir::exists(const std::string& rel) const {
    struct stat st;
    return ::lstat(p(rel).c_str(), &st) == 0;
}

// Gives the first match, whatever its case. An absent header and an empty one both give "".
std::string Reply::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return "";
}

// Keeps repeated headers apart and in the order received, where header() would show just the
// first.
std::vector<std::string> Reply::all(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) out.push_back(v);
    return out;
}

// A body that doesn't parse is wrapped instead of thrown, so the failing comparison in a test
// prints what the server really sent.
json::Value Reply::json() const {
    try {
        return json::Read(body);
    } catch (const std::exception& e) {
        return json::Object({{"not json", body}});
    }
}

// Without a complete head the reply comes back with its defaults, so a refused connection or a
// timeout fails the test's check of the status instead of throwing.
Reply parseReply(const std::string& bytes) {
    Reply r;
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos || !bytes.starts_with("HTTP/1.1 ")) return r;
    std::istringstream head(bytes.substr(0, end));
    std::string line;
    std::getline(head, line);
    // "HTTP/1.1 " is 9 characters long, so the status digits start at index 9.
    r.status = std::atoi(line.c_str() + 9);
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The split is at the first colon, so a value may hold colons of its own.
        std::string v = line.substr(colon + 1);
        v.erase(0, v.find_first_not_of(' '));
        r.headers.emplace_back(line.substr(0, colon), v);
    }
    const std::string len = r.header("Content-Length");
    // With a Content-Length the body is cut there, and bytes beyond it are dropped; without one it
    // runs to the end. A body that came up short stays short, so a test can see it.
    r.body = bytes.substr(end + 4, len.empty() ? std::string::npos : std::size_t(std::atoll(len.c_str())));
    r.closed = lower(r.header("Connection")) == "close";
    return r;
}

// The caller owns the descriptor and must close it.
int connectTo(int port) { return support::connectLoopback(port).release(); }

// Tells whether the program at the other end has taken everything that arrived for it, by looking
// up its socket's receive queue in the kernel's table. This needs both ends on this machine and
// over IPv4. A socket that isn't found gives false, so callers can poll it.
bool peerReadAll(int fd) {
    sockaddr_in self{}, peer{};
    socklen_t n = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n) != 0) return false;
    n = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0) return false;
    // The peer's socket is the line whose local address is our peer's and whose remote one
    // is ours: "sl local rem st tx_queue:rx_queue ...", addresses as hex "0100007F:1F90".
    auto hex = [](const sockaddr_in& a) {
        char b[16];
        // The kernel prints the address as a plain integer in memory order, so it isn't
        // byte-swapped here, while the port is: 8080 must read 1F90.
        std::snprintf(b, sizeof b, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
        return std::string(b);
    };
    std::istringstream table(slurp("/proc/net/tcp"));
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string sl, local, rem, st, queues;
        if (!(f >> sl >> local >> rem >> st >> queues)) continue;
        if (local == hex(peer) && rem == hex(self)) return queues.substr(queues.find(':') + 1) == "00000000";
    }
    return false;
}

// True when the connection is open with nothing to read. Data, an end of stream or an error each
// make poll return 1 and this false.
bool waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// Sends the bytes and collects the answer until the server closes, an error comes or the time is
// up, then returns what it has. A server that keeps the connection open costs the full timeout,
// which is why request() asks for "Connection: close".
std::string exchange(int port, const std::string& bytes, int timeoutMs) {
    const int fd = connectTo(port);
    if (fd < 0) return "";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may answer before taking all of a large body
        sent += std::size_t(n);
    }
    std::string in;
    const auto by = Steady::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    for (;;) {
        // The time left is worked out anew in each round, so the limit holds for the whole answer
        // and a slow trickle of bytes can't extend it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(by - Steady::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, std::size_t(n));
    }
    ::close(fd);
    return in;
}

// Starts argv[0], which must be a path since PATH isn't searched, and returns its process id or
// -1. Output goes to files rather than pipes, so a program that writes a lot never blocks on an
// unread pipe.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
                   const std::string& outFile, const std::string& errFile) {
    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    // posix_spawn wants arrays of char* closed by a null pointer. They point into argv and env,
    // which outlive the call.
    std::vector<char*> a, e;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
    ::posix_spawn_file_actions_destroy(&fa);
    return err == 0 ? pid : -1;
}

// Reaps the child and gives its exit code, or 128 plus the signal that ended it: 137 for SIGKILL,
// which is 9. -1 means that it still runs after the timeout or can't be waited for.
int waitFor(pid_t pid, int timeoutMs) {
    const auto by = Steady::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 || Steady::now() >= by) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Studio::Studio(Studio&& o) noexcept { *this = std::move(o); }

// Swapping hands the process this object held to the other one, whose destructor then ends it, so
// no process is lost or killed twice.
Studio& Studio::operator=(Studio&& o) noexcept {
    std::swap(pid, o.pid);
    std::swap(port, o.port);
    std::swap(token, o.token);
    std::swap(link, o.link);
    std::swap(outFile_, o.outFile_);
    std::swap(errFile_, o.errFile_);
    return *this;
}

Studio::~Studio() {
    // The test for a positive id matters: kill() with -1 would signal every process the user may
    // signal. Waiting afterwards reaps the child, so no zombie stays behind.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        waitFor(pid, kHangMs);
    }
}

std::string Studio::err() const { return slurp(errFile_); }
std::string Studio::out() const { return slurp(outFile_); }

// Sends just the headers given, without host or token, so a test can leave them out or get them
// wrong. Content-Length is added only for a body that isn't empty.
Reply Studio::request(const std::string& method, const std::string& target,
                      const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) const {
    std::string req = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "Connection: close\r\n\r\n" + body;
    return raw(req);
}

Reply Studio::call(const std::string& method, const std::string& target, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& extra) const {
    std::vector<std::pair<std::string, std::string>> h = {{"Host", host()}, {"X-Studio-Token", token}};
    // The extra headers are added after these two and don't replace them; a second Host would be
    // sent as a second line.
    h.insert(h.end(), extra.begin(), extra.end());
    return request(method, target, h, body);
}

Reply Studio::raw(const std::string& bytes) const { return parseReply(exchange(port, bytes)); }

int Studio::stop(int sig) {
    if (pid <= 0) return -1;
    ::kill(pid, sig);
    const int code = waitFor(pid, kHangMs);
    // The id is forgotten only once the child is reaped. After a timeout it stays, and the
    // destructor still kills the process.
    if (code >= 0) pid = -1;
    return code;
}

int Studio::wait(int timeoutMs) {
    const int code = waitFor(pid, timeoutMs);
    if (code >= 0) pid = -1;
    return code;
}

// Lays out the folders that env() points the program to. The fake xdg-open is found ahead of a
// real one because env() puts bin first in PATH.
Home::Home() {
    for (const char* d : {"home", "cache", "config", "work", "bin"}) t.mkdir(d);
    // The fake browser opener: one line per argument, then a line "--"; and the sockets it
    // was handed, which should be none.
    t.put("bin/xdg-open",
          "#!/bin/sh\nls -l /proc/$$/fd | grep -c socket: >> '" + t.p("opener-sockets") + "'\n"
          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + t.p("opened") + "'\necho -- >> '" + t.p("opened") + "'\n");
    ::chmod(t.p("bin/xdg-open").c_str(), 0755);
}

// Builds the environment from nothing instead of copying the tester's, so their settings can't
// change a result. That is also why the sanitizer options have to be carried over by name.
std::vector<std::string> Home::env() const {
    std::vector<std::string> e = {"HOME=" + t.p("home"), "XDG_CACHE_HOME=" + t.p("cache"),
                                  "XDG_CONFIG_HOME=" + t.p("config"), "PATH=" + t.p("bin") + ":/usr/bin:/bin",
                                  "LANG=C.UTF-8"};
    if (!defaultPort) e.push_back("SCRIVLET_TEST_STUDIO_PORT=0");
    e.insert(e.end(), extraEnv.begin(), extraEnv.end());
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) e.push_back(std::string(keep) + "=" + v);
    return e;
}

// Returns once the studio has printed its link, or after a failure with the port not set; that is
// why tests check the port before going on.
Studio Home::start(const std::vector<std::string>& args) const {
    static int n = 0;
    Studio s;
    // The counter gives each start its own output files, so two studios in one Home don't mix
    // their messages.
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(n++);
    s.outFile_ = t.p(".out-" + tag);
    s.errFile_ = t.p(".err-" + tag);
    // A wrapper command, if a test set one, comes first and gets the program and its arguments as
    // its own.
    std::vector<std::string> argv = wrap;
    argv.push_back(SCRIVLET_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    s.pid = spawnProgram(argv, env(), t.p(cwd), s.outFile_, s.errFile_);
    EXPECT_GT(s.pid, 0) << "can't start " << SCRIVLET_BINARY;
    const auto by = Steady::now() + support::kHang;
    while (Steady::now() < by) {
        const std::string err = s.err();
        const std::size_t at = err.find("  open http://127.0.0.1:");
        // The closing words are waited for as well, so a link that is only half written isn't cut
        // out and used.
        if (at != std::string::npos && err.find("Ctrl-C stops it.") != std::string::npos) {
            // "  open " is 7 characters, so the link starts at at + 7 and runs to the end of that
            // line.
            s.link = err.substr(at + 7, err.find('\n', at) - at - 7);
            // The scheme, the loopback address and the colon take 17 characters, and atoi stops at
            // the first character that isn't a digit. "token=" takes 6, and the token is the 24
            // characters after it.
            s.port = std::atoi(s.link.c_str() + 17);
            const std::size_t tok = s.link.find("token=");
            s.token = s.link.substr(tok + 6, 24);
            // The note comes right after the link; tests look for it.
            const std::string note = notes() + "/port-" + std::to_string(s.port) + ".json";
            support::eventually([&] { return ::access(note.c_str(), F_OK) == 0; });
            return s;
        }
        int status = 0;
        if (s.pid > 0 && ::waitpid(s.pid, &status, WNOHANG) == s.pid) {
            // waitpid has just reaped the child. Keeping the id would make the destructor signal a
            // number that may by now belong to another process.
            s.pid = -1;
            ADD_FAILURE() << "the studio ended before it served: " << err;
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no link within " << support::kHang.count() << " s: " << s.err();
    return s;
}

// Runs the program to its end, without the wrapper. The output files have fixed names and are
// emptied by each run, so two runs in one Home must not overlap. A program that hangs is killed
// and gives code -1, with what it had printed until then.
Ran Home::run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {SCRIVLET_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawnProgram(argv, env(), t.p(cwd), t.p(".run-out"), t.p(".run-err"));
    Ran r;
    r.code = waitFor(pid, kHangMs);
    if (r.code < 0) {
        ::kill(pid, SIGKILL);
        waitFor(pid, 5000);
    }
    r.out = t.read(".run-out");
    r.err = t.read(".run-err");
    return r;
}

// Each "--" closes a call by opening the next list, so one empty or unfinished list is left at the
// end and removed: "a", "--" gives {{"a"}, {}} and then {{"a"}}.
std::vector<std::vector<std::string>> Home::opened() const {
    std::vector<std::vector<std::string>> calls(1);
    std::istringstream in(t.read("opened"));
    std::string line;
    while (std::getline(in, line)) {
        if (line == "--") calls.emplace_back();
        else calls.back().push_back(line);
    }
    calls.pop_back();
    return calls;
}

std::string Home::tree(const std::string& rel) const {
    std::string out;
    // The namespace must be spelled out, since the member of the same name hides the free function
    // here.
    studiotest::tree(t.p(rel), "", out);
    return out;
}

std::string compact(const json::Value& v) { return json::Write(v, {.indent = 0, .newline = false}); }

std::string quoted(const std::string& s) { return compact(json::Value(s)); }

std::string str(const json::Value& v, std::string_view key) {
    const json::Value* f = v.Find(key);
    return f != nullptr && f->kind() == json::Value::Kind::String ? f->AsString() : "<none>";
}

// Follows links, so it gives the mode of a link's target. A path that can't be looked up gives 0.
unsigned modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

}  // namespace studiotest
