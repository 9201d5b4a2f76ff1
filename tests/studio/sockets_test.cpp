// The sockets the studio serves, from its HTTP serving loop run in this process with a
// handler of the test's own.
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstring>
#include <string>
#include <thread>

#include "harness.h"
#include "studio/net.h"

namespace {

// The socket of this process whose peer is the given address; -1 when there is none.
int peerOf(const sockaddr_in& addr) {
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int found = -1;
    while (const dirent* e = ::readdir(d)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == ::dirfd(d)) continue;
        sockaddr_in peer{};
        socklen_t n = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || peer.sin_family != AF_INET) continue;
        if (peer.sin_port == addr.sin_port && peer.sin_addr.s_addr == addr.sin_addr.s_addr) found = fd;
    }
    ::closedir(d);
    return found;
}

// A reply goes out as head and body in two writes: the served socket sends small segments at
// once, or the body of every kept-alive reply waits for the client's delayed acknowledgement.
TEST(HttpServer, ServedSocketsSendSmallRepliesAtOnce) {
    studio::HttpServer server([](const httplib::Request&, httplib::Response& res, studio::BodyReader&) {
        res.set_content("ok", "text/plain");
    });
    const studio::Listener l = studio::listenTCP("127.0.0.1", 0);
    std::thread serving([&] { server.serve(l); });
    const int c = studiotest::connectTo(l.port());
    ASSERT_GE(c, 0);
    const std::string req = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(c, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
    // The whole reply, on a connection that stays open.
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\nok") == std::string::npos) {
        const ssize_t r = ::recv(c, buf, sizeof buf, 0);
        ASSERT_GT(r, 0) << got;
        got.append(buf, size_t(r));
    }
    sockaddr_in mine{};
    socklen_t n = sizeof mine;
    ASSERT_EQ(::getsockname(c, reinterpret_cast<sockaddr*>(&mine), &n), 0);
    const int served = peerOf(mine);
    ASSERT_GE(served, 0);
    int nodelay = 0;
    n = sizeof nodelay;
    ASSERT_EQ(::getsockopt(served, IPPROTO_TCP, TCP_NODELAY, &nodelay, &n), 0);
    EXPECT_NE(nodelay, 0);
    ::close(c);
    server.stop();
    serving.join();
}

}  // namespace
