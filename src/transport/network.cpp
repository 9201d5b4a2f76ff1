// A printer on the network: a raw TCP connection (port 9100 for most printers), made within one
// limit that covers the name lookup and the connect.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sys/error.h"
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

Fd connectOne(const addrinfo* ai, Clock::time_point deadline, const std::string& addr) {
    Fd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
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

class network : public Transport {
public:
    network(Fd fd, std::string addr) : fd_(std::move(fd)), addr_(std::move(addr)) {}

    void Close() override {
        if (fd_.get() >= 0 && ::shutdown(fd_.get(), SHUT_WR) == 0) linger();
        if (const int err = fd_.close()) throw sys::Error("close", addr_, err);
    }

    std::string Read(int64_t n, nanoseconds limit) override { return readWithTimeout(fd_.get(), n, limit); }

    void Write(std::string_view data) override {
        try {
            writeAll(fd_.get(), data, "write tcp", addr_, sendNoSignal);
        } catch (...) {
            std::rethrow_exception(netError(std::current_exception()));
        }
    }

private:
    // Replies still unread at the close would make it a reset, so they are read and dropped
    // until the linger time is over.
    void linger() {
        const Clock::time_point deadline = Clock::now() + limits().linger;
        bool reading = true;
        char scratch[4096];
        for (;;) {
            const nanoseconds left = deadline - Clock::now();
            if (left <= nanoseconds(0)) return;
            if (!reading) {
                std::this_thread::sleep_for(left);
                continue;
            }
            pollfd p{fd_.get(), POLLIN, 0};
            const timespec ts = toTimespec(left);
            if (::ppoll(&p, 1, &ts, nullptr) <= 0) continue;
            const ssize_t got = ::recv(fd_.get(), scratch, sizeof scratch, 0);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) reading = false;
        }
    }

    Fd fd_;
    std::string addr_;
};

}  // namespace

Resolver& resolver() {
    static Resolver r = systemResolve;
    return r;
}

std::unique_ptr<Transport> openNetwork(const std::string& host, int64_t port) {
    if (port < 1 || port > 65535)
        throw Error(text::Format("port %d isn't a TCP port (use 1 to 65535; most printers use 9100)", port));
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
