// A printer behind the CUPS print queue: the job is collected and handed to `lp` as raw bytes
// when the connection closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "sys/error.h"
#include "sys/fd.h"
#include "text/format.h"
#include "transport/internal.h"

extern char** environ;

namespace transport {

namespace {

// posix_spawn's records, released when dropped.
struct SpawnActions {
    posix_spawn_file_actions_t a;
    SpawnActions() { ::posix_spawn_file_actions_init(&a); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&a); }
};
struct SpawnAttrs {
    posix_spawnattr_t a;
    SpawnAttrs() { ::posix_spawnattr_init(&a); }
    ~SpawnAttrs() { ::posix_spawnattr_destroy(&a); }
};

Error cantRun(int errnum) {
    const Error inner = plainErrno(errnum);
    return Error(std::string("can't run lp: ") + inner.what(), std::make_exception_ptr(inner));
}

// Everything on the descriptor until its end, at most 64 KiB (lp and lpstat say a line).
std::string readSmall(int fd) {
    std::string got;
    char buf[4096];
    while (got.size() < 65536) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    return got;
}

// The job id in lp's "request id is Q-12 (1 file(s))"; empty when it says none.
std::string requestId(const std::string& said) {
    const std::string mark = "request id is ";
    const size_t at = said.find(mark);
    if (at == std::string::npos) return "";
    const size_t from = at + mark.size();
    size_t to = from;
    while (to < said.size() && said[to] != ' ' && said[to] != '\n') ++to;
    return said.substr(from, to - from);
}

// The environment of lp and lpstat: this one, in the C locale, so their words can be read.
class cLocaleEnv {
public:
    cLocaleEnv() {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view v(*e);
            if (v.starts_with("LC_ALL=") || v.starts_with("LANG=") || v.starts_with("LANGUAGE=")) continue;
            vars_.emplace_back(v);
        }
        vars_.emplace_back("LC_ALL=C");
        for (std::string& v : vars_) ptrs_.push_back(v.data());
        ptrs_.push_back(nullptr);
    }
    cLocaleEnv(const cLocaleEnv&) = delete;
    cLocaleEnv& operator=(const cLocaleEnv&) = delete;
    // For posix_spawn: valid while this lives.
    char** envp() { return ptrs_.data(); }

private:
    std::vector<std::string> vars_;
    std::vector<char*> ptrs_;
};

// Whether lpstat says the queue is stopped ("printer Q disabled since ..."). Anything it
// can't say (no lpstat, no answer in time) counts as not stopped: the job is queued anyway.
bool queueStopped(const std::string& queue) {
    sys::Pipe out;
    if (sys::OpenPipe(out, O_CLOEXEC) != 0) return false;
    SpawnActions fa;
    ::posix_spawn_file_actions_addopen(&fa.a, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&fa.a, out.write.get(), 1);
    ::posix_spawn_file_actions_addopen(&fa.a, 2, "/dev/null", O_WRONLY, 0);
    SpawnAttrs at;
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&at.a, &none);
    ::posix_spawnattr_setflags(&at.a, POSIX_SPAWN_SETSIGMASK);
    std::string args[] = {"lpstat", "-p", queue};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
    cLocaleEnv env;
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "lpstat", &fa.a, &at.a, argv, env.envp()) != 0) return false;
    out.write.reset();
    std::string said;
    // lpstat asks the scheduler; one that doesn't answer must not hold the print.
    pollfd p{out.read.get(), POLLIN, 0};
    bool timedOut = false;
    for (;;) {
        const int r = ::poll(&p, 1, 10000);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timedOut = true;
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(out.read.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || said.size() > 65536) break;
        said.append(buf, static_cast<size_t>(n));
    }
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    const std::string head = "printer " + queue + " ";
    for (size_t at = 0; at < said.size();) {
        size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        const std::string_view line(said.data() + at, end - at);
        if (line.starts_with(head) && line.find(" disabled since ") != std::string_view::npos) return true;
        at = end + 1;
    }
    return false;
}

// Runs lp with the job on its standard input and waits for it; returns the job's id. The
// read end of the pipe stays open here too: lp quitting early then costs no SIGPIPE, and
// what it left in the pipe can be counted, so a zero exit that did not take the whole job is
// not a success.
std::string runLp(const std::string& queue, std::string_view job) {
    sys::Pipe toLp;
    if (const int e = sys::OpenPipe(toLp, O_CLOEXEC)) throw cantRun(e);
    // What lp says: the job's id.
    sys::Pipe fromLp;
    if (const int e = sys::OpenPipe(fromLp, O_CLOEXEC)) throw cantRun(e);

    SpawnActions fa;
    ::posix_spawn_file_actions_adddup2(&fa.a, toLp.read.get(), 0);
    ::posix_spawn_file_actions_adddup2(&fa.a, fromLp.write.get(), 1);
    SpawnAttrs at;
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::posix_spawnattr_setsigmask(&at.a, &none);
    ::posix_spawnattr_setsigdefault(&at.a, &pipe);
    ::posix_spawnattr_setflags(&at.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // An argument list, no shell: the queue name is one argument whatever it holds.
    std::string args[] = {"lp", "-d", queue, "-o", "raw"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
    cLocaleEnv env;
    pid_t pid = 0;
    if (const int rc = ::posix_spawnp(&pid, "lp", &fa.a, &at.a, argv, env.envp()); rc != 0) {
        if (rc == ENOENT)
            throw Error("the lp command isn't installed; a cups printer needs CUPS (on Linux, install cups-client)");
        throw cantRun(rc);
    }

    fromLp.write.reset();
    ::fcntl(toLp.write.get(), F_SETFL, ::fcntl(toLp.write.get(), F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    int status = 0;
    bool ended = false;
    while (sent < job.size()) {
        const ssize_t n = ::write(toLp.write.get(), job.data() + sent, job.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        // The pipe is full: wait for lp to read, or notice that it ended.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        pollfd p{toLp.write.get(), POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    toLp.write.reset();  // the end of the job for lp
    // lp says its one line once it has the job; its end of the pipe closes when it ends.
    const std::string lpSaid = ended ? std::string() : readSmall(fromLp.read.get());
    while (!ended) {
        const pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid || (r < 0 && errno != EINTR)) ended = true;
    }
    int left = 0;
    if (::ioctl(toLp.read.get(), FIONREAD, &left) != 0) left = 0;
    const size_t unread = job.size() - sent + static_cast<size_t>(left);

    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0)
        throw Error(text::Format("lp couldn't queue the job on %s (exit %d); lpstat -p lists the queue names", queue,
                                 code));
    if (unread > 0)
        throw Error(text::Format("lp ended without reading the whole job (%d of %d bytes read), so it may not be "
                                 "queued on %s; lpstat -p lists the queue names",
                                 job.size() - unread, job.size(), queue));
    return requestId(lpSaid);
}

class cups : public Transport {
public:
    explicit cups(std::string queue) : queue_(std::move(queue)) {}
    // lp runs on every close, also for an empty job. A stopped queue keeps the job: that is
    // no print, and the user must know how to let it out or take it back.
    void Close() override {
        id_ = runLp(queue_, buf_);
        if (!queueStopped(queue_)) return;
        const std::string id = id_.empty() ? std::string("the job") : id_;
        throw QueueStopped(text::Format(
            "queued on %s as job %s, but the queue is stopped: it prints once the queue is enabled (cupsenable %s), or "
            "cancel %s",
            queue_, id, queue_, id));
    }
    std::string Read(int64_t, nanoseconds) override { return ""; }
    void Write(std::string_view data) override { buf_ += data; }
    std::string QueuedAs() const override { return id_; }

private:
    std::string queue_;
    std::string buf_;
    std::string id_;
};

}  // namespace

std::unique_ptr<Transport> newCups(const std::string& queue) { return std::make_unique<cups>(queue); }

}  // namespace transport
