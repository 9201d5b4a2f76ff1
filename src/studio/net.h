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

#include "sys/fd.h"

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
    int fd() const { return fd_.get(); }
    int port() const;  // the bound port, read back from the socket

private:
    sys::Fd fd_;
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
// is no "name: value", space before the colon, more than one Host) is answered 400 before
// the handler sees it.
using Handler = std::function<void(const httplib::Request&, httplib::Response&, BodyReader&)>;

// Whether a request came from the user (it carries the token). A connection is a guest until
// one of its requests does, and the user's for the rest of its life: guests have a small pool
// of their own and short deadlines, and no guest ever closes a connection of the user's.
using Trusted = std::function<bool(const httplib::Request&)>;

// Time and size bounds of a connection.
struct Limits {
    std::chrono::milliseconds header{10'000};  // to a request's blank line: from the first byte, or
                                               // from the connection's start for its first request
    std::chrono::milliseconds read{60'000};    // from the first byte of a request to its body's end
    std::chrono::milliseconds guestRead{10'000};  // the same for a guest's request
    std::chrono::milliseconds write{300'000};  // for writing one reply
    std::chrono::milliseconds idle{120'000};   // waiting for the next request on the user's connection
    std::chrono::milliseconds guestIdle{5'000};  // the same on a guest's
    std::size_t headBytes = 64 << 10;          // request line and headers
    // Connections served at once, the user's and the guests'.
    std::size_t maxConns = 512;
    // Guests held at once, within maxConns. When they are all taken, a new connection closes
    // the guest that came first, whatever it is doing (every connection is a guest until its
    // request's head is read, and the user's is read at once). With every slot the user's, a
    // new connection waits to be accepted.
    std::size_t guests = 128;
    // Guests one address holds at once: past this, its own first guest closes. Every local
    // program shares 127.0.0.1; this keeps one other computer (with --lan) from taking them all.
    std::size_t perPeer = 96;
    // A guest is not closed to make room before it has had this long to send its head: new
    // connections wait to be accepted meanwhile, so that a flood of them can't cycle the
    // user's new connection out before it is read.
    std::chrono::milliseconds guestGrace{100};
    // One whose first head had come by the time it was accepted (a client that waited behind
    // many others) is kept until that request is answered, up to this long.
    std::chrono::milliseconds readyGrace{1'000};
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
    // From any thread, for a server on its way out: takes no further request, ends the idle
    // connections, and waits until the requests being answered have had their replies written,
    // or until by. False when by came first.
    bool drain(std::chrono::steady_clock::time_point by);

private:
    struct Engine;
    // A running connection as the accept loop sees it.
    struct Slot {
        std::string peer;      // the client's address
        bool trusted = false;  // a request showed the token
        bool evicted = false;  // closed to make room; holds no slot any more
        bool express = false;  // its first request's head came with it, and is not answered yet
        std::chrono::steady_clock::time_point born;  // accepted
        uint64_t order = 0;    // of acceptance
        sys::Fd socket;        // closed once its thread is done and it has left open_
        bool busy = false;     // a request is being read or answered
    };
    void connection(int fd, std::chrono::steady_clock::time_point accepted);
    // Waits, between requests, for the next request's first byte until by; false when none
    // came or the connection was closed to make room.
    bool idleWait(int fd, std::chrono::steady_clock::time_point by);
    // With the lock on mu_: makes room for a new guest from the peer, closing the first guest
    // (of the peer, when it holds its share) or waiting; false when stopping.
    bool admit(std::unique_lock<std::mutex>& lock, const std::string& peer);
    // With mu_ held: the slot is the user's from now on, unless it was closed meanwhile.
    void promote(int fd);
    void evict(int fd, Slot& s);      // with mu_ held: closes the connection to make room
    void release(Slot& s);            // with mu_ held: the slot is free
    void leaveGuests(const Slot& s);  // with mu_ held: a guest's slot counts as one no more
    // With mu_ held: the connection's slot is free and leaves open_; its socket is handed back
    // to be closed after the lock is let go.
    sys::Fd forget(int fd);

    Handler handler_;
    Limits limits_;
    Trusted trusted_;
    std::unique_ptr<Engine> engine_;
    sys::Pipe wake_;  // a byte on it ends serve()
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<int, Slot> open_;  // sockets of running connections, for stop() and eviction
    std::map<std::string, std::size_t> peers_;  // guest slots held, by address
    std::size_t held_ = 0;      // slots held (connections not evicted)
    std::size_t guests_ = 0;    // of them guests
    uint64_t accepted_ = 0;     // the clock of Slot::order
    std::size_t running_ = 0;   // connection threads not yet done
    bool stopping_ = false;
    bool draining_ = false;  // no further request is taken
};

}  // namespace studio
