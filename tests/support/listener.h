#pragma once
// A printer faked by a TCP listener on a loopback address (127.0.0.1 or ::1), never any other.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "support/wait.h"
#include "sys/fd.h"

namespace support {

// The loopback address of the family (127.0.0.1, or ::1 for AF_INET6) with the port; its length.
inline socklen_t loopback(int family, int port, sockaddr_storage& ss) {
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(port));
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sizeof(sockaddr_in);
    }
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(uint16_t(port));
    a->sin6_addr = in6addr_loopback;
    return sizeof(sockaddr_in6);
}

// A TCP socket bound to a loopback address on a port of the system's choice, or the one asked for.
struct Listener {
    sys::Fd fd;
    int port = 0;
    std::string host;

    // rcvbuf > 0 makes the accepted connections' receive buffers small (a printer that stops
    // reading soon stops taking data); listen false leaves the port bound but refusing; want
    // names the port (none when it is taken).
    explicit Listener(int family = AF_INET, int backlog = 16, int rcvbuf = 0, bool listen = true, int want = 0) {
        fd = sys::Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) return;
        if (rcvbuf > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_storage ss{};
        socklen_t len = loopback(family, want, ss);
        host = family == AF_INET ? "127.0.0.1" : "::1";
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0 || (listen && ::listen(fd.get(), backlog) != 0)) {
            fd.reset();
            return;
        }
        len = sizeof ss;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len);
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    }
    bool ok() const { return fd.get() >= 0; }
    // The next connection; none (-1) when none came within the bound.
    sys::Fd accept(std::chrono::milliseconds within = kHang) const {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, int(within.count())) != 1) return sys::Fd();
        return sys::Fd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
};

// A connection to a loopback port (127.0.0.1, or ::1 for AF_INET6). With wait false it does not
// wait for the other side to take it. Empty when none could be made.
inline sys::Fd connectLoopback(int port, bool wait = true, int family = AF_INET) {
    sys::Fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0));
    if (fd.get() < 0) return fd;
    sockaddr_storage ss{};
    const socklen_t len = loopback(family, port, ss);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0 && (wait || errno != EINPROGRESS)) fd.reset();
    return fd;
}

// Connections the listener never accepts: with a backlog of 0 they fill its queue, and a
// later connection gets no answer at all.
inline std::vector<sys::Fd> fillBacklog(const Listener& l, int n = 8) {
    std::vector<sys::Fd> queued;
    for (int i = 0; i < n; ++i) queued.push_back(connectLoopback(l.port, false, l.host == "::1" ? AF_INET6 : AF_INET));
    return queued;
}

// Everything a connection (or a pseudo-terminal's master side) still brings until its end
// (orderly or a reset), or until 5 s pass with nothing.
inline std::string drain(int c) {
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) break;
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    return got;
}

// Waits until bytes wait unread on fd (a paused printer's socket, a pipe nobody reads); false
// when none came in 30 s.
inline bool waitUnread(int fd) {
    for (int queued = 0; queued == 0;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) return false;
        if (::ioctl(fd, FIONREAD, &queued) != 0) return false;
    }
    return true;
}

}  // namespace support
