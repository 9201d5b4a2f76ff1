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
#include <optional>
#include <string>
#include <thread>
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

// How a wait for a command's words ended.
enum class heard { all, late, stopped };

// Reads what waits on a command's output, keeping at most 64 KiB of it (it says a line); false
// once the output has ended.
bool takeSome(int fd, std::string& into) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    if (into.size() < 65536) into.append(buf, static_cast<size_t>(n));
    return true;
}

// Everything on the descriptors until both end, at most 64 KiB from each (lpstat says a line),
// giving up after the limit (a command that doesn't answer must not hold the print) or when a
// signal stops the job.
heard readBoth(int a, int b, std::string& fromA, std::string& fromB, int limitMs) {
    pollfd p[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stopFd(), POLLIN, 0}};
    std::string* into[2] = {&fromA, &fromB};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return heard::late;
        const int r = ::poll(p, 3, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return heard::all;
        if (p[2].revents != 0) {
            if (stopSignal() != 0) return heard::stopped;
            quietStops();  // nothing of a job's: read away
        }
        for (int i = 0; i < 2; ++i)
            if (p[i].fd >= 0 && p[i].revents != 0 && !takeSome(p[i].fd, *into[i])) p[i].fd = -1;
    }
    return heard::all;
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

const char* signalName(int sig) {
    switch (sig) {
        case SIGINT: return "Ctrl-C";
        case SIGHUP: return "SIGHUP";
        default: return "SIGTERM";
    }
}

// One run of lp with the job on its standard input: what it says, how far it read, and a stop
// that comes meanwhile.
class lpRun {
public:
    lpRun(std::string queue, pid_t pid, const sys::Fd& in, int64_t size, sys::Fd out, sys::Fd err)
        : queue_(std::move(queue)), pid_(pid), in_(in), size_(size), out_(std::move(out)), err_(std::move(err)) {}

    // Waits for lp to end; its exit code. A stop meanwhile: the command line's first signal is
    // said and lp is let finish, since it queues all of the job or none; a second (which the
    // caller holds with HoldSecondStop) ends lp. A process that is stopping (a studio) ends lp
    // unless it has the whole job, and then gives it a few seconds. A stop that ended lp
    // raises what became of the job.
    int wait() {
        std::optional<Clock::time_point> giveUntil;
        bool announced = false;
        while (out_.get() >= 0 || err_.get() >= 0) {
            int limitMs = -1;
            if (giveUntil) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*giveUntil - Clock::now()).count();
                if (left <= 0) endAndSay();
                limitMs = static_cast<int>(left);
            }
            pollfd p[3] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}, {giveUntil ? -1 : stopFd(), POLLIN, 0}};
            const int r = ::poll(p, 3, limitMs);
            if (r < 0 && errno != EINTR) break;
            if (r <= 0) continue;
            take(p[0], out_, said_);
            take(p[1], err_, complaint_);
            if (p[2].revents == 0) continue;
            if (JobsStopped() != 0) {
                if (!readWhole()) endAndSay();
                giveUntil = Clock::now() + limits().lpAfterStop;
                continue;
            }
            const int n = stopCount();
            quietStops();
            if (n >= 2) endAndSay();
            if (n == 1 && !announced) {
                announced = true;
                say(text::Format("scrivlet: stopping once lp has handed the job to the print queue %s, which takes all "
                                 "of it or none. %s again ends lp now: then the job prints only if lp has read all of "
                                 "it\n",
                                 queue_, signalName(stopSignal())));
            }
        }
        return reap(pid_);
    }

    // What lp said on its standard output and standard error.
    const std::string& said() const { return said_; }
    const std::string& complaint() const { return complaint_; }
    // The bytes of the job lp has read: it shares the file's offset.
    int64_t read() const {
        const off_t at = ::lseek(in_.get(), 0, SEEK_CUR);
        return at < 0 ? 0 : std::min<int64_t>(at, size_);
    }

private:
    using Clock = std::chrono::steady_clock;

    bool readWhole() const { return read() >= size_; }

    // A read from one of lp's outputs; its end closes it here. At most 64 KiB is kept of each
    // (lp says a line).
    static void take(const pollfd& p, sys::Fd& fd, std::string& into) {
        if (p.fd >= 0 && p.revents != 0 && !takeSome(p.fd, into)) fd.reset();
    }

    // Ends lp and all it started (its process group): SIGTERM, then SIGKILL when it lingers.
    // Then raises what became of the job: lp that had not read all of it queued nothing, since
    // a print queue takes a job only once its end has come.
    [[noreturn]] void endAndSay() {
        (void)::kill(-pid_, SIGTERM);
        const auto by = Clock::now() + limits().lpEnd;
        int status = 0;
        pid_t gone = 0;
        while ((gone = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < by)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (gone == 0) {
            (void)::kill(-pid_, SIGKILL);
            (void)reap(pid_);
        }
        // What it managed to say before it went.
        for (sys::Fd* fd : {&out_, &err_}) {
            if (fd->get() < 0) continue;
            (void)::fcntl(fd->get(), F_SETFL, O_NONBLOCK);
            std::string& into = fd == &out_ ? said_ : complaint_;
            for (int i = 0; i < 16 && fd->get() >= 0; ++i)
                if (!takeSome(fd->get(), into)) fd->reset();
        }
        if (!complaint_.empty()) say(complaint_);
        const std::string id = requestId(said_);
        if (!id.empty())
            throw Error(text::Format("lp was ended after it queued the job on %s as job %s; cancel %s takes it back",
                                     queue_, id, id));
        if (!readWhole())
            throw Error(text::Format("lp was ended before it had read the whole job (%d of %d bytes), so none of "
                                     "it prints on %s",
                                     read(), size_, queue_));
        throw Error(text::Format("lp was ended after it had read the whole job, so the print queue %s may still take "
                                 "it: lpstat -o %s lists it, and cancel takes it back",
                                 queue_, queue_));
    }

    static void say(const std::string& line) {
        try {
            streams().err(line);
        } catch (const std::exception&) {
        }
    }

    std::string queue_;
    pid_t pid_;
    const sys::Fd& in_;
    int64_t size_;
    sys::Fd out_, err_;
    std::string said_, complaint_;
};

// Runs lp with the job on its standard input and waits for it; returns the job's id. lp runs
// in a process group of its own, its words read here and passed on, so that a Ctrl-C at the
// terminal stops this program, which lets lp finish with the whole job, and never lp midway
// unless a second stop asks for it.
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
    const int64_t size = static_cast<int64_t>(job.size());
    lpRun lp(queue, pid, in, size, std::move(fromLp.read), std::move(errLp.read));
    const int code = lp.wait();
    if (!lp.complaint().empty()) {
        try {
            streams().err(lp.complaint());
        } catch (const std::exception&) {
        }
    }
    const int64_t unread = size - lp.read();

    if (code != 0)
        throw Error(text::Format("lp couldn't queue the job on %s (exit %d); lpstat -p lists the queue names", queue,
                                 code));
    const std::string id = requestId(lp.said());
    if (unread > 0 && !id.empty())
        throw Error(text::Format("lp ended without reading the whole job (%d of %d bytes read) but queued it on %s as "
                                 "job %s, so a part of it may print: cancel %s takes it back",
                                 size - unread, size, queue, id, id));
    if (unread > 0)
        throw Error(text::Format("lp ended without reading the whole job (%d of %d bytes read), so it may not be "
                                 "queued on %s; lpstat -p lists the queue names",
                                 size - unread, size, queue));
    return id;
}

class cups : public Transport {
public:
    explicit cups(std::string queue) : queue_(std::move(queue)) {}
    // lp runs on every close, also for an empty job. A stopped queue keeps the job: that is
    // no print, and the user must know how to let it out or take it back.
    void Close() override {
        // A second stop while lp or lpstat runs ends them, not the process under them, so that
        // what became of the job is said.
        const HoldSecondStop hold;
        id_ = runLp(queue_, buf_);
        // A studio on its way out asks the scheduler nothing more: the job's id says where it is.
        if (JobsStopped() != 0 || !QueueStateOf(queue_).Stopped) return;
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
    // lpstat asks the scheduler; one that doesn't answer must not hold the print, nor a stop.
    const heard h = readBoth(out.read.get(), err.read.get(), said, complaint, 10000);
    if (h != heard::all) ::kill(pid, SIGKILL);
    const int code = reap(pid);
    if (h == heard::stopped) {
        st.Problem = "stopped";
        return st;
    }
    if (h == heard::late) {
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
