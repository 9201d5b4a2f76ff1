// A printer behind the CUPS print queue: the job is collected and handed to `lp` as raw bytes
// when the connection closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include "sys/error.h"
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

// Runs lp with the job on its standard input and waits for it. The read end of the pipe
// stays open here too: lp quitting early then costs no SIGPIPE, and what it left in the pipe
// can be counted, so a zero exit that did not take the whole job is not a success.
void runLp(const std::string& queue, std::string_view job) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw cantRun(errno);
    Fd in(fds[0]), out(fds[1]);

    SpawnActions fa;
    ::posix_spawn_file_actions_adddup2(&fa.a, in.get(), 0);
    ::posix_spawn_file_actions_addopen(&fa.a, 1, "/dev/null", O_WRONLY, 0);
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
    pid_t pid = 0;
    if (const int rc = ::posix_spawnp(&pid, "lp", &fa.a, &at.a, argv, environ); rc != 0) {
        if (rc == ENOENT)
            throw Error("the lp command isn't installed; a cups printer needs CUPS (on Linux, install cups-client)");
        throw cantRun(rc);
    }

    ::fcntl(out.get(), F_SETFL, ::fcntl(out.get(), F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    int status = 0;
    bool ended = false;
    while (sent < job.size()) {
        const ssize_t n = ::write(out.get(), job.data() + sent, job.size() - sent);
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
        pollfd p{out.get(), POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    out.reset();  // the end of the job for lp
    while (!ended) {
        const pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid || (r < 0 && errno != EINTR)) ended = true;
    }
    int left = 0;
    if (::ioctl(in.get(), FIONREAD, &left) != 0) left = 0;
    const size_t unread = job.size() - sent + static_cast<size_t>(left);

    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0)
        throw Error(text::Format("lp couldn't queue the job on %s (exit %d); lpstat -p lists the queue names", queue,
                                 code));
    if (unread > 0)
        throw Error(text::Format("lp ended without reading the whole job (%d of %d bytes read), so it may not be "
                                 "queued on %s; lpstat -p lists the queue names",
                                 job.size() - unread, job.size(), queue));
}

class cups : public Transport {
public:
    explicit cups(std::string queue) : queue_(std::move(queue)) {}
    // lp runs on every close, also for an empty job.
    void Close() override { runLp(queue_, buf_); }
    std::string Read(int64_t, nanoseconds) override { return ""; }
    void Write(std::string_view data) override { buf_ += data; }

private:
    std::string queue_;
    std::string buf_;
};

}  // namespace

std::unique_ptr<Transport> newCups(const std::string& queue) { return std::make_unique<cups>(queue); }

}  // namespace transport
