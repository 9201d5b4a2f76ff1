// A printer on the network: a raw TCP connection (port 9100 for most printers), made within one
// limit that covers the name lookup and the connect.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sys/error.h"
#include "sys/fd.h"
#include "text/error.h"
#include "text/format.h"
#include "transport/internal.h"

namespace transport {

namespace {

using Clock = std::chrono::steady_clock;

// An address list from getaddrinfo, freed when dropped.
struct Addrs {
    addrinfo* list = nullptr;
    Addrs() = default;
    Addrs(const Addrs&) = delete;
    Addrs& operator=(const Addrs&) = delete;
    ~Addrs() {
        if (list != nullptr) ::freeaddrinfo(list);
    }
};

int systemResolve(const std::string& host, const std::string& port, addrinfo** out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    return ::getaddrinfo(host.c_str(), port.c_str(), &hints, out);
}

std::string gaiText(int rc) {
    if (rc == EAI_SYSTEM) return sys::ErrnoText(errno);
    std::string s = ::gai_strerror(rc);
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
    return s;
}

// getaddrinfo has no limit of its own, so a name is looked up on a thread of its own that
// is left behind when the deadline passes; it frees its answer when nobody waits for it.
void lookup(const std::string& host, const std::string& port, Clock::time_point deadline, Addrs& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &out.list) == 0) return;
    out.list = nullptr;

    struct Pending {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false, abandoned = false;
        int rc = 0;
        int err = 0;
        addrinfo* list = nullptr;
    };
    auto p = std::make_shared<Pending>();
    std::thread([p, host, port, resolve = resolver()] {
        addrinfo* list = nullptr;
        const int rc = resolve(host, port, &list);
        const int err = errno;
        std::lock_guard<std::mutex> l(p->mu);
        if (p->abandoned) {
            if (rc == 0 && list != nullptr) ::freeaddrinfo(list);
            return;
        }
        p->done = true;
        p->rc = rc;
        p->err = err;
        p->list = rc == 0 ? list : nullptr;
        p->cv.notify_all();
    }).detach();

    std::unique_lock<std::mutex> l(p->mu);
    if (!p->cv.wait_until(l, deadline, [&] { return p->done; })) {
        p->abandoned = true;
        throw LookupError(host, "i/o timeout");
    }
    if (p->rc != 0) {
        errno = p->err;
        throw LookupError(host, gaiText(p->rc));
    }
    if (p->list == nullptr) throw LookupError(host, "no address");
    out.list = p->list;
}

timespec toTimespec(nanoseconds d) {
    if (d < nanoseconds(0)) d = nanoseconds(0);
    return timespec{static_cast<time_t>(d.count() / 1000000000), static_cast<long>(d.count() % 1000000000)};
}

sys::Fd connectOne(const addrinfo* ai, Clock::time_point deadline, const std::string& addr) {
    sys::Fd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (fd.get() < 0) throw sys::Error("dial tcp", addr, errno);
    if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS && errno != EINTR) throw sys::Error("dial tcp", addr, errno);
    pollfd p{fd.get(), POLLOUT, 0};
    for (;;) {
        const nanoseconds left = deadline - Clock::now();
        if (left <= nanoseconds(0)) throw TimeoutError("dial tcp " + addr + ": i/o timeout");
        const timespec ts = toTimespec(left);
        const int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r > 0) break;
        if (r < 0 && errno != EINTR) throw sys::Error("dial tcp", addr, errno);
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) throw sys::Error("dial tcp", addr, err);
    return fd;
}

// The kernel's TCP_CLOSE state: reset, or closed at both ends. Its name lives in a header
// that can't be included beside <linux/tcp.h>.
constexpr uint8_t kTCPClosed = 7;

// What a printer took of the bytes given to the connection, and how the connection stands.
struct Progress {
    int64_t took = 0;  // acknowledged by the printer
    bool ended = false;  // reset, or closed by the printer
};

class network : public Transport {
public:
    network(sys::Fd fd, std::string addr) : fd_(std::move(fd)), addr_(std::move(addr)) {
        // The count of acknowledged bytes starts with the connect's SYN.
        tcp_info ti{};
        if (info(ti)) base_ = ti.tcpi_bytes_acked;
    }

    ~network() override {
        if (fd_.get() >= 0 && failed_) abort();
    }

    // A reset, or a half-close that finds the connection gone, means the printer dropped the
    // connection before it was done with the job: an error, not a printed job. After a failed
    // or stopped write the connection is reset instead, which discards what is still queued:
    // a job reported as failed must not print later, nor its tail run into the next job.
    void Close() override {
        if (fd_.get() >= 0 && failed_) {
            abort();
            return;
        }
        std::exception_ptr err;
        if (fd_.get() >= 0) {
            if (::shutdown(fd_.get(), SHUT_WR) == 0) err = linger();
            else err = failed(std::make_exception_ptr(sys::Error("shutdown", addr_, errno)));
        }
        const int closeErr = fd_.close();
        if (err) std::rethrow_exception(err);
        if (closeErr != 0) throw sys::Error("close", addr_, closeErr);
    }

    std::string Read(int64_t n, nanoseconds limit) override { return readWithTimeout(fd_.get(), n, limit); }

    // What waits unread: a byte a printer sends when the connection opens, an earlier reply.
    void DropInput() override {
        char scratch[4096];
        for (int64_t dropped = 0; dropped < (int64_t(1) << 20);) {
            const ssize_t got = ::recv(fd_.get(), scratch, sizeof scratch, MSG_DONTWAIT);
            if (got <= 0) return;
            dropped += got;
        }
    }

    bool Stoppable() const override { return true; }

    void Write(std::string_view data) override {
        total_ += static_cast<int64_t>(data.size());
        try {
            try {
                writeAll(fd_.get(), data, "write tcp", addr_, sendNoSignal);
            } catch (const Interrupted&) {
                throw;
            } catch (...) {
                std::rethrow_exception(failed(std::current_exception()));
            }
            settle();
        } catch (const Interrupted& i) {
            failed_ = true;
            throw Interrupted(i.Signal, progress().took, total_);
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

private:
    // The printer's side of the connection as the system knows it: how many bytes it
    // acknowledged, and whether it ended the connection. Before the half-close only a reset
    // (or a printer that closed and then refused more data) closes the connection; after it,
    // an orderly end closes it too, so there only a reset counts.
    Progress progress(bool closedCounts = true) {
        Progress p;
        tcp_info ti{};
        if (info(ti)) {
            p.took = std::clamp<int64_t>(static_cast<int64_t>(ti.tcpi_bytes_acked - base_), 0, total_);
            p.ended = closedCounts && ti.tcpi_state == kTCPClosed;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) p.ended = true;
        took_ = std::max(took_, p.took);
        p.took = took_;
        return p;
    }

    // The connection's TCP state; false when the system can't say how much was acknowledged.
    bool info(tcp_info& ti) const {
        socklen_t len = sizeof ti;
        return ::getsockopt(fd_.get(), IPPROTO_TCP, TCP_INFO, &ti, &len) == 0 &&
               len >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof ti.tcpi_bytes_acked;
    }

    // Returns once the printer has acknowledged every byte: a job that only fits the
    // system's send buffer has not reached the printer yet. A printer that resets the
    // connection or takes nothing more for the stall limit fails the write. The printer's end
    // of stream ends nothing: some printers close their sending side at once, or partway,
    // and read the job on; one that has stopped reading fails on the stall limit, one that
    // closes its socket on the reset that the next bytes meet.
    void settle() {
        int last = -1;
        Clock::time_point deadline = Clock::now() + limits().stall;
        for (;;) {
            // A reset: the printer dropped what it held, whatever it had acknowledged.
            if (progress().ended) throw Error(closedText());
            int queued = 0;
            // Unsent and unacknowledged bytes together. Once none are left the job is the
            // printer's, also when a Ctrl-C comes now: nothing is left to stop.
            const bool counted = ::ioctl(fd_.get(), SIOCOUTQ, &queued) == 0;
            if (counted && queued <= 0) return;
            checkStop();
            if (!counted) return;
            if (last < 0 || queued < last) {
                last = queued;
                deadline = Clock::now() + limits().stall;
            }
            const nanoseconds left = deadline - Clock::now();
            if (left <= nanoseconds(0)) throw Error(stoppedText());
            // Woken at once by a reset (an error or hang-up) or a signal, else after a short while.
            pollfd p[2] = {{fd_.get(), 0, 0}, {stopFd(), POLLIN, 0}};
            const timespec ts = toTimespec(std::min<nanoseconds>(left, std::chrono::milliseconds(5)));
            (void)::ppoll(p, p[1].fd >= 0 ? 2 : 1, &ts, nullptr);
        }
    }

    // Closes with a reset: the system discards what it still holds of the job.
    void abort() {
        const struct linger reset{1, 0};
        (void)::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        fd_.reset();
    }

    std::string closedText() {
        const int64_t took = progress().took;
        if (total_ == 0) return sentence(ECONNRESET);
        if (took >= total_)
            return text::Format(
                "the printer took all %d bytes, then broke off the connection, so it may not have printed them all",
                total_);
        return text::Format("the printer took %d of %d bytes, then closed the connection", took, total_);
    }

    std::string stoppedText() {
        return text::Format("the printer took %d of %d bytes, then stopped taking data (check that it is on and has paper)",
                            progress().took, total_);
    }

    // The error to show for a failed write or close, with what the printer took.
    std::exception_ptr failed(const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const TimeoutError&) {
            return std::make_exception_ptr(Error(stoppedText()));
        } catch (const sys::Error& se) {
            if (se.Code() == EPIPE || se.Code() == ECONNRESET || se.Code() == ENOTCONN)
                return std::make_exception_ptr(Error(closedText()));
        } catch (...) {
        }
        const std::exception_ptr worded = netError(e);
        return std::make_exception_ptr(Error(
            text::Format("%s (the printer took %d of %d bytes)", text::Message(worded), progress().took, total_), worded));
    }

    // Replies still unread at the close would make it a reset, so they are read and dropped
    // until the linger time is over. A reset meanwhile is the printer dropping the job.
    std::exception_ptr linger() {
        const Clock::time_point deadline = Clock::now() + limits().linger;
        bool reading = true;
        char scratch[4096];
        for (;;) {
            const nanoseconds left = deadline - Clock::now();
            if (left <= nanoseconds(0)) break;
            if (!reading) {
                std::this_thread::sleep_for(left);
                continue;
            }
            pollfd p{fd_.get(), POLLIN, 0};
            const timespec ts = toTimespec(left);
            if (::ppoll(&p, 1, &ts, nullptr) <= 0) continue;
            const ssize_t got = ::recv(fd_.get(), scratch, sizeof scratch, 0);
            if (got == 0) reading = false;
            else if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return failed(std::make_exception_ptr(sys::Error("read tcp", addr_, errno)));
        }
        if (progress(false).ended) return std::make_exception_ptr(Error(closedText()));
        return nullptr;
    }

    sys::Fd fd_;
    std::string addr_;
    int64_t total_ = 0;  // bytes given to Write on this connection
    uint64_t base_ = 0;  // acknowledged before the first byte: the SYN
    int64_t took_ = 0;   // the most the printer was seen to acknowledge
    bool failed_ = false;  // a write failed or was stopped: the close resets
};

// The host without the brackets of an IPv6 address written as in a URL.
std::string bareHost(const std::string& host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

Resolver& resolver() {
    static Resolver r = systemResolve;
    return r;
}

std::unique_ptr<Transport> openNetwork(const std::string& given, int64_t port) {
    if (port < 1 || port > 65535)
        throw Error(text::Format("port %d isn't a TCP port (use 1 to 65535; most printers use 9100)", port));
    const std::string host = bareHost(given);
    // A link-local address is one on every network interface: which one must be named.
    if (in6_addr a{}; host.find('%') == std::string::npos && ::inet_pton(AF_INET6, host.c_str(), &a) == 1 &&
                      IN6_IS_ADDR_LINKLOCAL(&a))
        throw Error(text::Format("%s is a link-local address, which works only with the name of the network interface "
                                 "the printer is on: write it as %s%%eth0 (your interface's name in place of eth0)",
                                 host, host));
    const std::string service = std::to_string(port);
    const std::string addr = host.find(':') != std::string::npos ? "[" + host + "]:" + service : host + ":" + service;
    const Clock::time_point deadline = Clock::now() + limits().connect;
    try {
        Addrs addrs;
        lookup(host, service, deadline, addrs);
        std::vector<const addrinfo*> list;
        for (const addrinfo* ai = addrs.list; ai != nullptr; ai = ai->ai_next) list.push_back(ai);
        std::exception_ptr first;
        for (size_t i = 0; i < list.size(); ++i) {
            // Each address gets its share of the time left, at least 2 s, so one that never
            // answers leaves time for the next.
            const nanoseconds left = deadline - Clock::now();
            if (left <= nanoseconds(0)) break;
            nanoseconds share = left / static_cast<int64_t>(list.size() - i);
            share = std::max(share, std::min<nanoseconds>(left, std::chrono::seconds(2)));
            try {
                return std::make_unique<network>(connectOne(list[i], Clock::now() + share, addr), addr);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        if (first) std::rethrow_exception(first);
        throw TimeoutError("dial tcp " + addr + ": i/o timeout");
    } catch (...) {
        std::rethrow_exception(netError(std::current_exception()));
    }
}

}  // namespace transport
