#pragma once
// The studio's HTTP/1.1 serving: a listening socket, and a loop that gives every
// connection a thread of its own and reads requests with deadlines, so that slow or silent
// clients hold only their own thread. cpp-httplib parses each request and writes its reply;
// the connection, its timing and the body are ours.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace studio {

// A listening TCP socket (IPv4), closed when dropped.
class Listener {
public:
    Listener() = default;
    explicit Listener(int fd) : fd_(fd) {}
    Listener(Listener&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Listener& operator=(Listener&& o) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();
    int fd() const { return fd_; }
    int port() const;  // the bound port, read back from the socket

private:
    int fd_ = -1;
};

// Listens on the IPv4 host and port (0: a free one) with SO_REUSEADDR only, so that a second
// listener on a busy port fails instead of sharing it. Raises sys::Error "listen tcp
// HOST:PORT: reason".
Listener listenTCP(const std::string& host, int port);

// What a reply needs of the body of its request. The body is read only when asked, and at
// most once; a body that is not read to its end closes the connection after the reply.
struct Body {
    std::string data;
    bool cut = false;  // more than the limit was sent; data holds the first limit bytes
    bool bad = false;  // the framing can't be read (a broken length or chunk, a lost link)
};
class BodyReader {
public:
    virtual ~BodyReader() = default;
    virtual Body readBody(std::size_t limit) = 0;
};

// The studio's answer to one request, after cpp-httplib has parsed its head. The headers
// are the request's own, byte for byte: a head that is not well formed (a NUL, a line that
// is no "name: value", space before the colon) is answered 400 before the handler sees it.
using Handler = std::function<void(const httplib::Request&, httplib::Response&, BodyReader&)>;

// Whether a request came from the user (it carries the token): only such a connection may
// stay open long between requests, and it is closed last when connections run short.
using Trusted = std::function<bool(const httplib::Request&)>;

// Time and size bounds of a connection.
struct Limits {
    std::chrono::milliseconds header{10'000};  // to a request's blank line: from the first byte, or
                                               // from the connection's start for its first request
    std::chrono::milliseconds read{60'000};    // from the first byte of a request to its body's end
    std::chrono::milliseconds write{300'000};  // for writing one reply
    std::chrono::milliseconds idle{120'000};   // waiting for the next request after a trusted one
    std::chrono::milliseconds guestIdle{5'000};  // the same after a request without the token
    std::size_t headBytes = 64 << 10;          // request line and headers
    // Connections served at once. When all are taken, a new one closes the idle connection
    // (one waiting for a request) that has waited longest, those of untrusted requests first;
    // when none is idle, it waits to be accepted.
    std::size_t maxConns = 512;
    // Connections one address holds at once: past this its own idle connection closes, or,
    // with none idle, the new one is turned away. Every local program shares 127.0.0.1.
    std::size_t perPeer = 256;
    // A body left unread is drained after the reply, up to this much, so that a client that
    // sends all of it before reading gets the reply instead of a reset.
    std::size_t drainBytes = std::size_t(64) << 20;
    int maxRequests = 1000;  // on one connection
};

// Serves one handler, a thread per connection.
class HttpServer {
public:
    explicit HttpServer(Handler h, Limits l = {}, Trusted trusted = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Accepts connections until stop(); raises sys::Error when the listening socket fails.
    void serve(const Listener& l);
    // From any thread: ends serve() and every open connection, and waits for them.
    void stop();

private:
    struct Engine;
    // A running connection as the accept loop sees it.
    struct Slot {
        std::string peer;       // the client's address
        bool idle = false;      // waiting for the first byte of a request
        bool trusted = false;   // its last request was trusted
        bool evicted = false;   // closed to make room; holds no slot any more
        uint64_t since = 0;     // when it became idle, as a count of such events
    };
    void connection(int fd, std::chrono::steady_clock::time_point accepted);
    // Waits, as an idle connection, for the next request's first byte until by; false when
    // none came or the connection was closed to make room. A new connection is idle from
    // its start (first).
    bool idleWait(int fd, bool first, bool trusted, std::chrono::steady_clock::time_point by);
    // With mu_ held: closes the idle connection that has waited longest (of the peer, when
    // one is named), untrusted ones first; false when none is idle.
    bool evict(const std::string* peer);
    void release(Slot& s);  // with mu_ held: the slot is free

    Handler handler_;
    Limits limits_;
    Trusted trusted_;
    std::unique_ptr<Engine> engine_;
    int wake_[2] = {-1, -1};
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<int, Slot> open_;  // sockets of running connections, for stop() and eviction
    std::map<std::string, std::size_t> peers_;  // slots held, by address
    std::size_t held_ = 0;      // slots held (connections not evicted)
    std::size_t idle_ = 0;      // of them idle
    uint64_t idleEvents_ = 0;   // the clock of Slot::since
    std::size_t running_ = 0;   // connection threads not yet done
    bool stopping_ = false;
};

}  // namespace studio
