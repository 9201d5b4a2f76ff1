// The studio's HTTP serving under load: connections that wait make room for the user,
// a peer holds only its share, heads are taken as sent, and a body sent whole before the
// reply is read still gets the reply. Most tests serve a handler of their own in-process with
// small limits and time-outs far longer than the tests, so that only the rules under test can
// close a connection; the last runs the studio itself.
#include "studio/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "harness.h"
#include "support/listener.h"

namespace {

using namespace std::chrono_literals;
using studiotest::Reply;

// Far longer than any test: a connection closed while a test runs was closed by a rule.
constexpr std::chrono::milliseconds kForever = 600s;
// The outer bound against hangs of every wait for an event.
constexpr int kHangMs = 60000;

// A server of its own on 127.0.0.1 with the given limits. Its handler answers 200 with the
// X-Echo header's value (or "<none>"), "/hold" waits until released, and a request with the
// header "X-Token: yes" is trusted.
class Served {
public:
    explicit Served(studio::Limits lim)
        : listener_(studio::listenTCP("127.0.0.1", 0)),
          server_([this](const httplib::Request& req, httplib::Response& res, studio::BodyReader& body) {
                      answer(req, res, body);
                  },
                  lim, [](const httplib::Request& req) { return req.get_header_value("X-Token") == "yes"; }) {
        port = listener_.port();
        thread_ = std::thread([this] { server_.serve(listener_); });
    }
    ~Served() {
        release();
        server_.stop();
        thread_.join();
    }
    int port = 0;

    // Waits until n requests are held in "/hold".
    bool holding(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return held_ >= n; });
    }
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res, studio::BodyReader& body) {
        if (req.path == "/hold") {
            std::unique_lock lock(mu_);
            ++held_;
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_; });
        }
        if (req.path == "/small-body") {
            const studio::Body b = body.readBody(16);
            res.status = b.cut ? 413 : 200;
            res.set_content("read " + std::to_string(b.data.size()) + "\n", "text/plain");
            return;
        }
        res.status = 200;
        res.set_content(req.has_header("X-Echo") ? "[" + req.get_header_value("X-Echo") + "]" : "<none>", "text/plain");
    }

    studio::Listener listener_;
    studio::HttpServer server_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    int held_ = 0;
    bool released_ = false;
};

studio::Limits small(std::size_t conns, std::size_t perPeer) {
    studio::Limits l;
    l.header = l.read = l.guestRead = l.write = l.idle = l.guestIdle = kForever;
    l.maxConns = l.guests = conns;
    l.perPeer = perPeer;
    l.guestGrace = l.readyGrace = 0ms;
    return l;
}

// A connection to the server from a loopback address of the test's choice: every address of
// 127/8 is this computer, and each is a peer of its own.
int connectFrom(const char* from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on an open connection and its reply, read to the end of its body.
Reply ask(int fd, const std::string& request) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return {};
    std::string in;
    char buf[65536];
    for (;;) {
        const std::size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
            const Reply head = studiotest::parseReply(in);
            const std::string len = head.header("Content-Length");
            if (in.size() >= end + 4 + std::size_t(std::atoll(len.c_str()))) return studiotest::parseReply(in);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kHangMs) <= 0) return {};
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return studiotest::parseReply(in);
        in.append(buf, std::size_t(n));
    }
}

std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

// The server closed the connection (waits for that, at most the hang bound).
bool closedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kHangMs) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Nothing has come from the server: the connection is as the test left it.
bool untouched(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (int fd : fds) ::close(fd);
    }
    int open(const char* from, int port) {
        const int fd = connectFrom(from, port);
        EXPECT_GE(fd, 0) << from;
        fds.push_back(fd);
        return fd;
    }
};

TEST(Connections, SilentOnesMakeRoomOldestFirst) {
    Served s(small(8, 8));
    Sockets c;
    for (int i = 0; i < 20; ++i) c.open("127.0.0.1", s.port);
    // The user's request takes the slot of the connection that has waited longest.
    const int user = c.open("127.0.0.1", s.port);
    EXPECT_EQ(ask(user, get("/")).status, 200);
    for (int i = 0; i < 13; ++i) EXPECT_TRUE(closedByServer(c.fds[i])) << i;
    for (int i = 13; i < 20; ++i) EXPECT_TRUE(untouched(c.fds[i])) << i;
}

TEST(Connections, TrustedConnectionsGoLast) {
    Served s(small(3, 3));
    Sockets c;
    const int user = c.open("127.0.0.1", s.port);
    ASSERT_EQ(ask(user, get("/", "X-Token: yes\r\n")).status, 200);
    // Ten that never send a byte, then a request: each closes the untrusted connection that
    // waited longest, never the user's, which waited longer than any.
    std::vector<int> silent;
    for (int i = 0; i < 10; ++i) silent.push_back(c.open("127.0.0.1", s.port));
    EXPECT_EQ(ask(c.open("127.0.0.1", s.port), get("/")).status, 200);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(closedByServer(silent[i])) << i;
    EXPECT_TRUE(untouched(silent[9]));
    EXPECT_TRUE(untouched(user));
    const Reply r = ask(user, get("/", "X-Token: yes\r\nX-Echo: still here\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "[still here]");
}

TEST(Connections, APeerHoldsItsShareOnly) {
    Served s(small(16, 4));
    Sockets c;
    // Ten from one address: it keeps its last four.
    std::vector<int> other;
    for (int i = 0; i < 10; ++i) other.push_back(c.open("127.0.0.2", s.port));
    const int user = c.open("127.0.0.1", s.port);
    EXPECT_EQ(ask(user, get("/")).status, 200);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(closedByServer(other[i])) << i;
    for (int i = 6; i < 10; ++i) EXPECT_TRUE(untouched(other[i])) << i;  // another peer took none of them

    // With all four busy, a fifth of that address closes the first of them, busy or not;
    // other peers are served.
    const std::string hold = get("/hold");
    for (int i = 6; i < 10; ++i) ASSERT_EQ(::send(other[i], hold.data(), hold.size(), MSG_NOSIGNAL), ssize_t(hold.size()));
    ASSERT_TRUE(s.holding(4));
    const int fifth = c.open("127.0.0.2", s.port);
    EXPECT_TRUE(closedByServer(other[6]));
    EXPECT_EQ(ask(c.open("127.0.0.3", s.port), get("/")).status, 200);
    EXPECT_EQ(ask(user, get("/")).status, 200);
    EXPECT_EQ(ask(fifth, get("/")).status, 200);
    s.release();
    for (int i = 7; i < 10; ++i) {
        const Reply r = ask(other[i], "");
        EXPECT_EQ(r.status, 200) << i;  // each held request still open is answered
    }
}

// Every local program shares the user's address: guests of every kind from it, past its share
// and the pool, close one another and never the user's connection.
TEST(Connections, GuestsNeverCloseTheUsersConnection) {
    Served s(small(6, 3));
    Sockets c;
    const int user = c.open("127.0.0.1", s.port);
    ASSERT_EQ(ask(user, get("/", "X-Token: yes\r\n")).status, 200);
    const std::string kinds[] = {
        "",                                                                   // silent
        "GET / HTTP/1.1\r\nHo",                                              // a head, cut
        get("/hold"),                                                         // busy in a request
        "POST /hold HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nab",  // busy, its body cut
    };
    std::vector<int> guests;
    int holds = 0;
    for (int i = 0; i < 12; ++i) {
        const std::string& bytes = kinds[i % 4];
        guests.push_back(c.open("127.0.0.1", s.port));
        ASSERT_EQ(::send(guests.back(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        // A busy one is in its request before the next comes.
        if (bytes.find("/hold") != std::string::npos) {
            ASSERT_TRUE(s.holding(++holds));
        }
    }
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(closedByServer(guests[i])) << i;
    for (int i = 9; i < 12; ++i) EXPECT_TRUE(untouched(guests[i])) << i;
    EXPECT_TRUE(untouched(user));
    const Reply r = ask(user, get("/", "X-Token: yes\r\nX-Echo: still here\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "[still here]");
    // A new connection of the user's is a guest until its head is read, and is served.
    EXPECT_EQ(ask(c.open("127.0.0.1", s.port), get("/", "X-Token: yes\r\n")).status, 200);
}

// A connection whose head had come by its turn to be accepted (a client behind many others)
// is not closed for newer ones until its request is answered, however full the guests are.
TEST(Connections, AHeadThatCameWithItsConnectionIsAnswered) {
    studio::Limits l = small(4, 4);
    l.guestGrace = 1s;  // the fifth waits to be accepted until the first has had that long
    l.readyGrace = kForever;
    Served s(l);
    Sockets c;
    for (int i = 0; i < 5; ++i) c.open("127.0.0.1", s.port);
    const int ready = c.open("127.0.0.1", s.port);
    const std::string hold = get("/hold");
    ASSERT_EQ(::send(ready, hold.data(), hold.size(), MSG_NOSIGNAL), ssize_t(hold.size()));
    ASSERT_TRUE(s.holding(1));
    // Six more: each closes the first guest it may, passing the one with the head.
    std::vector<int> flood;
    for (int i = 0; i < 6; ++i) flood.push_back(c.open("127.0.0.1", s.port));
    EXPECT_TRUE(closedByServer(flood[0]));
    EXPECT_TRUE(untouched(ready));
    s.release();
    EXPECT_EQ(ask(ready, "").status, 200);
}

// A request, its unread body still coming, is drained until the read limit: a guest's short
// one, or the user's.
TEST(Connections, GuestsHaveAShortReadLimit) {
    studio::Limits l = small(8, 8);
    l.guestRead = 200ms;
    Served s(l);
    Sockets c;
    const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n";
    const int guest = c.open("127.0.0.1", s.port);
    const int user = c.open("127.0.0.1", s.port);
    EXPECT_EQ(ask(user, head + "X-Token: yes\r\n\r\nab").status, 200);
    EXPECT_EQ(ask(guest, head + "\r\nab").status, 200);
    // Both are answered and then drained: the guest's is closed for good once its limit has
    // passed (a byte sent then is refused), while the server still reads the user's.
    EXPECT_TRUE(support::eventually([&] { return ::send(guest, "c", 1, MSG_NOSIGNAL) < 0; }));
    ASSERT_EQ(::send(user, "c", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(support::eventually([&] { return studiotest::peerReadAll(user); }));
}

TEST(Connections, UntrustedConnectionsIdleBriefly) {
    studio::Limits l = small(8, 8);
    l.guestIdle = 100ms;
    Served s(l);
    Sockets c;
    const int user = c.open("127.0.0.1", s.port);
    ASSERT_EQ(ask(user, get("/", "X-Token: yes\r\n")).status, 200);
    const int guest = c.open("127.0.0.1", s.port);
    ASSERT_EQ(ask(guest, get("/studio.css")).status, 200);
    EXPECT_TRUE(closedByServer(guest));
    // Served before the guest, the user's connection outlives it.
    EXPECT_TRUE(untouched(user));
    EXPECT_EQ(ask(user, get("/", "X-Token: yes\r\n")).status, 200);
}

TEST(Connections, ABodySentWholeBeforeReadingGetsTheReply) {
    Served s(small(8, 8));
    Sockets c;
    const int fd = c.open("127.0.0.1", s.port);
    const timeval hang{kHangMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &hang, sizeof hang);
    // 20 MiB, all sent before a byte of the reply is read; the server reads 16 bytes of it.
    const std::string body(20 << 20, 'b');
    const std::string req = "POST /small-body HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < req.size()) {
        const ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "after " << sent << " bytes: " << std::strerror(errno);
        sent += std::size_t(n);
    }
    const Reply r = ask(fd, "");
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "read 16\n");
    EXPECT_TRUE(r.closed);
}

// A reply that ends its connection says so once, whichever reasons it has: the last request
// the connection may carry, the client's asking, a body left unread.
TEST(Connections, AClosingReplySaysSoOnce) {
    studio::Limits l = small(8, 8);
    l.maxRequests = 2;
    Served s(l);
    Sockets c;
    for (const std::string& ask2 : {std::string(""), std::string("Connection: close\r\n")}) {
        const int fd = c.open("127.0.0.1", s.port);
        EXPECT_EQ(ask(fd, get("/")).status, 200);
        const Reply r = ask(fd, "POST / HTTP/1.1\r\nHost: x\r\n" + ask2 + "Content-Length: 1000\r\n\r\nab");
        EXPECT_EQ(r.status, 200) << ask2;
        EXPECT_EQ(r.all("Connection"), std::vector<std::string>{"close"}) << ask2;
    }
}

TEST(Connections, HeadsAreTakenAsSentOrRefused) {
    Served s(small(8, 8));
    struct Case {
        std::string headers;
        int status;
        std::string body;
    } cases[] = {
        // Values as sent: no percent-decoding, empty values kept, white space around trimmed.
        {"X-Echo: a%41%00b%2525\r\n", 200, "[a%41%00b%2525]"},
        {"X-Echo:\r\n", 200, "[]"},
        {"X-Echo: \t spaced out \t\r\n", 200, "[spaced out]"},
        {"x-echo: any case\r\n", 200, "[any case]"},
        // Not well formed: refused before the handler.
        {std::string("X-Echo: a\0b\r\n", 13), 400, "400 bad request\n"},
        {std::string("X-E\0cho: ab\r\n", 13), 400, "400 bad request\n"},
        {"X-Echo : ab\r\n", 400, "400 bad request\n"},
        {"X-Echo\t: ab\r\n", 400, "400 bad request\n"},
        {"X Echo: ab\r\n", 400, "400 bad request\n"},
        {"X-Echo: a\r\n b\r\n", 400, "400 bad request\n"},  // a folded line
        {"X-Echo: a\rb\r\n", 400, "400 bad request\n"},
        {"NoColon\r\n", 400, "400 bad request\n"},
        {": nameless\r\n", 400, "400 bad request\n"},
    };
    for (const Case& k : cases) {
        const Reply r = studiotest::parseReply(
            studiotest::exchange(s.port, "GET / HTTP/1.1\r\nHost: x\r\n" + k.headers + "Connection: close\r\n\r\n"));
        EXPECT_EQ(r.status, k.status) << k.headers;
        EXPECT_EQ(r.body, k.body) << k.headers;
    }
}

// The head of the user's page's poll of doc.yaml's state, without its blank line; a body of 2 bytes follows.
std::string pollHead(const studiotest::Studio& st) {
    return "POST /api/file-state HTTP/1.1\r\nHost: " + st.host() + "\r\nX-Studio-Token: " + st.token +
           "\r\nX-Studio-File: doc.yaml\r\nContent-Length: 2\r\n";
}

// The studio itself: hundreds of idle connections, kept open after a request without the
// token or never used, don't keep the user's page from its poll.
TEST(Connections, TheUserIsServedPastSixHundredIdleConnections) {
    studiotest::Home h;
    studiotest::Studio st = studiotest::startOn(h, studiotest::kEmptyDoc);
    ASSERT_GT(st.port, 0);
    const std::string poll = pollHead(st) + "Connection: close\r\n\r\n{}";
    Sockets c;
    for (int i = 0; i < 600; ++i) {
        const int fd = c.open("127.0.0.1", st.port);
        ask(fd, "GET /studio.css HTTP/1.1\r\nHost: " + st.host() + "\r\n\r\n");  // kept alive
    }
    Reply r = studiotest::parseReply(studiotest::exchange(st.port, poll, kHangMs));
    EXPECT_EQ(r.status, 200) << r.body;
    for (int i = 0; i < 600; ++i) c.open("127.0.0.1", st.port);  // never a byte
    r = studiotest::parseReply(studiotest::exchange(st.port, poll, kHangMs));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().At("file").AsString(), "doc.yaml");
}

}  // namespace

namespace {

// A connection to 127.0.0.1:port that does not wait for the server to accept it; -1 when no
// socket could be made.
int connectLater(int port) { return support::connectLoopback(port, false).release(); }

// Whether the server has ended the connection; what it sent is dropped.
bool ended(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN && errno != EINTR);
    }
}

}  // namespace

// Local programs that hold as many connections as they can, of every kind (silent, trickling
// a head, trickling a body after a head without the token, kept alive by a request after
// another, a new one all the time), each opened again whenever the studio closes it: the
// user's polls are all answered, and the browser's open connection stays open.
TEST(Connections, TheUserIsServedAmidHostileConnectionsOfEveryKind) {
    studiotest::Home h;
    studiotest::Studio st = studiotest::startOn(h, studiotest::kEmptyDoc);
    ASSERT_GT(st.port, 0);
    const std::string head = pollHead(st);
    const std::string poll = head + "Connection: close\r\n\r\n{}";
    Sockets c;
    const int browser = c.open("127.0.0.1", st.port);
    ASSERT_EQ(ask(browser, head + "\r\n{}").status, 200);

    enum Kind { Silent, Head, Body, Renewing, New };
    const std::string trickledHead = "GET /studio.css HTTP/1.1\r\nHost: " + st.host() + "\r\nX-Filler: " +
                                     std::string(4000, 'x') + "\r\n\r\n";
    const std::string bodyHead =
        "POST /api/render HTTP/1.1\r\nHost: " + st.host() + "\r\nContent-Length: 100000\r\n\r\n";
    const std::string ping = "GET /api/ping HTTP/1.1\r\nHost: " + st.host() + "\r\n\r\n";
    struct Hostile {
        Kind kind;
        int fd = -1;
        std::size_t sent = 0;
    };
    std::vector<Hostile> hostile;
    // 400 in all; the slow ones, busy with a request, outnumber what one address could once hold.
    for (const auto& [k, n] : {std::pair{Silent, 40}, {Head, 140}, {Body, 140}, {Renewing, 40}, {New, 40}})
        for (int i = 0; i < n; ++i) hostile.push_back({k});
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread attack([&] {
        // Ten rounds a second: a trickled connection sends 10 bytes a second.
        for (int round = 0; round < 6000 && !done; ++round) {
            for (Hostile& x : hostile) {
                if (x.fd >= 0 && (x.kind == New || ended(x.fd))) {
                    ::close(x.fd);
                    x.fd = -1;
                }
                if (x.fd < 0) {
                    x.fd = connectLater(st.port);
                    x.sent = 0;
                }
                if (x.fd < 0) continue;
                auto send = [&](const std::string& bytes, std::size_t n) {
                    if (x.sent >= bytes.size()) return;
                    const ssize_t k = ::send(x.fd, bytes.data() + x.sent, std::min(n, bytes.size() - x.sent),
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (k > 0) x.sent += std::size_t(k);
                };
                switch (x.kind) {
                    case Silent: break;
                    case Head: send(trickledHead, 1); break;
                    case Body:
                        if (x.sent < bodyHead.size()) send(bodyHead, bodyHead.size());
                        else if (x.sent < bodyHead.size() + 100000) ::send(x.fd, "b", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                        break;
                    case Renewing:
                        x.sent = 0;  // a request each round; the replies are dropped by ended()
                        send(ping, ping.size());
                        break;
                    case New: send(ping, ping.size()); break;
                }
            }
            ++rounds;
            std::this_thread::sleep_for(100ms);
        }
        for (Hostile& x : hostile)
            if (x.fd >= 0) ::close(x.fd);
    });
    // The attack is under way, every kind of connection held, before the user asks.
    ASSERT_TRUE(support::eventually([&] { return rounds >= 5; }));
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        const Reply r = studiotest::parseReply(studiotest::exchange(st.port, poll, kHangMs));
        EXPECT_EQ(r.status, 200) << "poll " << i << ": " << r.body;
        if (r.status == 200 && r.json().At("file").AsString() == "doc.yaml") ++answered;
    }
    EXPECT_EQ(answered, 20);
    const Reply r = ask(browser, head + "\r\n{}");
    EXPECT_EQ(r.status, 200) << "the browser's connection was closed";
    done = true;
    attack.join();
}
