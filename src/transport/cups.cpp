// A printer behind the CUPS print queue: the job is collected and handed to `lp` as raw bytes,
// whole, when the connection closes; and the queue's state, as lpstat tells it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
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

// Everything on the descriptors until both end, at most 64 KiB from each (lp and lpstat say
// a line), giving up after the limit: a command that doesn't answer must not hold the print.
// Returns false when the limit passed.
bool readBoth(int a, int b, std::string& fromA, std::string& fromB, int limitMs) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    std::string* into[2] = {&fromA, &fromB};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (limitMs >= 0 && left <= 0) return false;
        const int r = ::poll(p, 2, limitMs >= 0 ? static_cast<int>(left) : -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return true;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                p[i].fd = -1;
                continue;
            }
            if (into[i]->size() < 65536) into[i]->append(buf, static_cast<size_t>(n));
        }
    }
    return true;
}

// Waits for the child to end; its exit code, -1 when a signal ended it.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The job in a file of its own that no other program can reach and that is gone once its
// last descriptor closes: lp reads it whole whatever becomes of this process meanwhile, so a
// print stopped or killed while lp reads never queues a part of a job.
sys::Fd privateJob(std::string_view job) {
    sys::Fd fd(::memfd_create("scrivlet-job", MFD_CLOEXEC));
    if (fd.get() < 0) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        fd = sys::Fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    }
    if (fd.get() < 0) throw cantRun(errno);
    try {
        sys::WriteAll(fd.get(), job, "the job");
    } catch (const sys::Error& e) {
        throw cantRun(e.Code());
    }
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) throw cantRun(errno);
    return fd;
}

// Runs lp with the job on its standard input and waits for it; returns the job's id. lp runs
// in a process group of its own, its words read here and passed on, so that a Ctrl-C at the
// terminal stops this program, which lets lp finish with the whole job, and never lp midway.
std::string runLp(const std::string& queue, std::string_view job) {
    if (const int sig = stopSignal()) throw Interrupted(sig, 0, static_cast<int64_t>(job.size()));
    const sys::Fd in = privateJob(job);
    // What lp says: the job's id, and its complaints.
    sys::Pipe fromLp, errLp;
    if (const int e = sys::OpenPipe(fromLp, O_CLOEXEC)) throw cantRun(e);
    if (const int e = sys::OpenPipe(errLp, O_CLOEXEC)) throw cantRun(e);

    SpawnActions fa;
    ::posix_spawn_file_actions_adddup2(&fa.a, in.get(), 0);
    ::posix_spawn_file_actions_adddup2(&fa.a, fromLp.write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&fa.a, errLp.write.get(), 2);
    SpawnAttrs at;
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::posix_spawnattr_setsigmask(&at.a, &none);
    ::posix_spawnattr_setsigdefault(&at.a, &pipe);
    ::posix_spawnattr_setpgroup(&at.a, 0);
    ::posix_spawnattr_setflags(&at.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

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
    errLp.write.reset();
    std::string lpSaid, lpErr;
    (void)readBoth(fromLp.read.get(), errLp.read.get(), lpSaid, lpErr, -1);
    const int code = reap(pid);
    if (!lpErr.empty()) {
        try {
            streams().err(lpErr);
        } catch (const std::exception&) {
        }
    }
    // lp shares the file's offset: what it did not read is past it.
    const off_t read = ::lseek(in.get(), 0, SEEK_CUR);
    const int64_t size = static_cast<int64_t>(job.size());
    const int64_t unread = read < 0 ? 0 : size - std::min<int64_t>(read, size);

    if (code != 0)
        throw Error(text::Format("lp couldn't queue the job on %s (exit %d); lpstat -p lists the queue names", queue,
                                 code));
    if (unread > 0)
        throw Error(text::Format("lp ended without reading the whole job (%d of %d bytes read), so it may not be "
                                 "queued on %s; lpstat -p lists the queue names",
                                 size - unread, size, queue));
    return requestId(lpSaid);
}

class cups : public Transport {
public:
    explicit cups(std::string queue) : queue_(std::move(queue)) {}
    // lp runs on every close, also for an empty job. A stopped queue keeps the job: that is
    // no print, and the user must know how to let it out or take it back.
    void Close() override {
        id_ = runLp(queue_, buf_);
        if (!QueueStateOf(queue_).Stopped) return;
        const std::string id = id_.empty() ? std::string("the job") : id_;
        throw QueueStopped(text::Format(
            "queued on %s as job %s, but the queue is stopped: it prints once the queue is enabled (cupsenable %s), or "
            "cancel %s",
            queue_, id, queue_, id));
    }
    std::string Read(int64_t, nanoseconds) override { return ""; }
    void Write(std::string_view data) override { buf_ += data; }
    // A stop before lp runs queues nothing; once lp has the job it queues all of it.
    bool Stoppable() const override { return true; }
    bool Queues() const override { return true; }
    std::string QueuedAs() const override { return id_; }

private:
    std::string queue_;
    std::string buf_;
    std::string id_;
};

}  // namespace

std::unique_ptr<Transport> newCups(const std::string& queue) { return std::make_unique<cups>(queue); }

QueueState QueueStateOf(const std::string& queue) {
    QueueState st;
    sys::Pipe out, err;
    int e = sys::OpenPipe(out, O_CLOEXEC);
    if (e == 0) e = sys::OpenPipe(err, O_CLOEXEC);
    if (e != 0) {
        st.Problem = "can't run lpstat: " + std::string(plainErrno(e).what());
        return st;
    }
    SpawnActions fa;
    ::posix_spawn_file_actions_addopen(&fa.a, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&fa.a, out.write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&fa.a, err.write.get(), 2);
    SpawnAttrs at;
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&at.a, &none);
    ::posix_spawnattr_setflags(&at.a, POSIX_SPAWN_SETSIGMASK);
    std::string args[] = {"lpstat", "-p", queue};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
    cLocaleEnv env;
    pid_t pid = 0;
    if (const int rc = ::posix_spawnp(&pid, "lpstat", &fa.a, &at.a, argv, env.envp()); rc != 0) {
        st.Problem = rc == ENOENT
                         ? "the lpstat command isn't installed; a cups printer needs CUPS (on Linux, install cups-client)"
                         : "can't run lpstat: " + std::string(plainErrno(rc).what());
        return st;
    }
    out.write.reset();
    err.write.reset();
    std::string said, complaint;
    // lpstat asks the scheduler; one that doesn't answer must not hold the print.
    const bool answered = readBoth(out.read.get(), err.read.get(), said, complaint, 10000);
    if (!answered) ::kill(pid, SIGKILL);
    const int code = reap(pid);
    if (!answered) {
        st.Problem = "lpstat didn't answer within 10 seconds (is the CUPS scheduler running?)";
        return st;
    }
    const std::string head = "printer " + queue + " ";
    for (size_t at = 0; code == 0 && at < said.size();) {
        size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        const std::string_view line(said.data() + at, end - at);
        if (line.starts_with(head)) {
            st.Known = true;
            st.Stopped = line.find(" disabled since ") != std::string_view::npos;
            return st;
        }
        at = end + 1;
    }
    // lpstat's own words ("lpstat: Invalid destination name in list ...") say why.
    std::string why = complaint.substr(0, complaint.find('\n'));
    if (why.starts_with("lpstat: ")) why.erase(0, 8);
    st.Problem = text::Format("lpstat can't tell the state of the print queue %s (%s); lpstat -p lists the queue names",
                              queue, why.empty() ? text::Format("exit %d", code) : why);
    return st;
}

}  // namespace transport
