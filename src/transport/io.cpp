// The loops every descriptor connection shares: whole writes that give up on a printer that
// stops reading, timed reads, and chunked writes with a pause between pieces.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

#include "sys/error.h"
#include "sys/file.h"
#include "transport/internal.h"

// flock's own header is <sys/file.h>, a name that this tree's sys/file.h takes; the lock
// constants come with <fcntl.h>.
extern "C" int flock(int fd, int operation) noexcept;

namespace transport {

namespace {

using Clock = std::chrono::steady_clock;

// The largest read buffer one timed read makes; callers ask for a few bytes of status.
constexpr int64_t kMaxReadChunk = int64_t(1) << 20;

timespec toTimespec(nanoseconds d) {
    if (d < nanoseconds(0)) d = nanoseconds(0);
    return timespec{static_cast<time_t>(d.count() / 1000000000), static_cast<long>(d.count() % 1000000000)};
}

}  // namespace

Limits& limits() {
    static Limits l;
    return l;
}

Streams& streams() {
    static Streams s{
        [](std::string_view d) { sys::WriteAll(1, d, "stdout"); },
        [](std::string_view d) { sys::WriteAll(2, d, "stderr"); },
    };
    return s;
}

ssize_t sendNoSignal(int fd, const void* buf, size_t n) { return ::send(fd, buf, n, MSG_NOSIGNAL); }

namespace {

sigset_t pipeSet() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
}

bool pipePending() {
    sigset_t p;
    sigemptyset(&p);
    return ::sigpending(&p) == 0 && sigismember(&p, SIGPIPE) == 1;
}

}  // namespace

NoPipeSignal::NoPipeSignal() {
    const sigset_t s = pipeSet();
    ::pthread_sigmask(SIG_BLOCK, &s, &old_);
    pending_ = pipePending();
}

NoPipeSignal::~NoPipeSignal() {
    if (!pending_ && pipePending()) {
        const sigset_t s = pipeSet();
        const timespec now{0, 0};
        while (::sigtimedwait(&s, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void lockDevice(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) throw plainErrno(errno == EWOULDBLOCK ? EBUSY : errno);
}

void checkStop() {
    if (const int sig = stopSignal()) throw Interrupted(sig, -1, -1);
}

void writeAll(int fd, std::string_view data, const std::string& op, const std::string& name, SysWrite w,
              int64_t* written) {
    Clock::time_point deadline = Clock::now() + limits().stall;
    while (!data.empty()) {
        checkStop();
        const ssize_t n = w(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            if (written != nullptr) *written += n;
            deadline = Clock::now() + limits().stall;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw sys::Error(op, name, errno);
        const nanoseconds left = deadline - Clock::now();
        if (left <= nanoseconds(0)) throw TimeoutError(op + " " + name + ": i/o timeout");
        if (n == 0) {
            // A write that takes nothing without saying why: try again shortly rather than spin.
            std::this_thread::sleep_for(std::min<nanoseconds>(left, std::chrono::milliseconds(1)));
            continue;
        }
        // The signal's descriptor too: a Ctrl-C must not wait for the stall limit.
        pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd(), POLLIN, 0}};
        const timespec ts = toTimespec(left);
        if (::ppoll(p, p[1].fd >= 0 ? 2 : 1, &ts, nullptr) < 0 && errno != EINTR) throw sys::Error(op, name, errno);
        // Ready, hung up, stopped or timed out: the next round tells which.
    }
}

std::string readWithTimeout(int fd, int64_t n, nanoseconds limit) {
    if (n <= 0) return "";
    // The limit rounded up to whole microseconds, as the wait counts them.
    const nanoseconds whole = std::chrono::ceil<std::chrono::microseconds>(limit);
    const Clock::time_point deadline = Clock::now() + whole;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // poll, not select: a select set overruns for a descriptor of 1024 or more.
        const timespec ts = toTimespec(deadline - Clock::now());
        const int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r > 0) break;
        if (r < 0 && errno == EINTR && Clock::now() < deadline) continue;
        return "";
    }
    std::string buf(static_cast<size_t>(std::min(n, kMaxReadChunk)), '\0');
    ssize_t got;
    do {
        got = ::read(fd, buf.data(), buf.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return "";
    buf.resize(static_cast<size_t>(got));
    return buf;
}

std::vector<std::string_view> iterChunks(std::string_view data, int64_t size) {
    std::vector<std::string_view> out;
    if (data.empty()) return out;
    if (size <= 0) {
        out.push_back(data);
        return out;
    }
    const size_t step = static_cast<size_t>(size);
    for (size_t at = 0; at < data.size(); at += std::min(step, data.size() - at)) out.push_back(data.substr(at, step));
    return out;
}

void pause(double seconds) {
    if (!(seconds > 0)) return;
    // Truncated to whole nanoseconds; a delay beyond the clock's range waits as long as it can.
    const double ns = std::min(seconds * 1e9, 9.2e18);
    std::this_thread::sleep_for(nanoseconds(static_cast<int64_t>(ns)));
}

int64_t chunkedWrite(const std::function<void(std::string_view)>& write, std::string_view data, int64_t size,
                     double delay) {
    int64_t count = 0;
    for (std::string_view piece : iterChunks(data, size)) {
        if (count > 0) pause(delay);
        checkStop();
        write(piece);
        ++count;
    }
    return count;
}

}  // namespace transport
