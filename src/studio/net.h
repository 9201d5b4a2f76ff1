#pragma once
// The studio's HTTP/1.1 serving: a listening socket, and a loop that gives every
// connection a thread of its own and reads requests with deadlines, so that slow or silent
// clients hold only their own thread. cpp-httplib parses each request and writes its reply;
// the connection, its timing and the body are ours.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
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

// The studio's answer to one request, after cpp-httplib has parsed its head.
using Handler = std::function<void(const httplib::Request&, httplib::Response&, BodyReader&)>;

// Time and size bounds of a connection.
struct Limits {
    std::chrono::milliseconds header{10'000};  // from the first byte of a request to its blank line
    std::chrono::milliseconds read{60'000};    // from the first byte of a request to its body's end
    std::chrono::milliseconds write{300'000};  // for writing one reply
    std::chrono::milliseconds idle{120'000};   // waiting for the next request on an open connection
    std::size_t headBytes = 64 << 10;          // request line and headers
    std::size_t maxConns = 512;                // connections served at once; more wait to be accepted
    int maxRequests = 1000;                    // on one connection
};

// Serves one handler, a thread per connection.
class HttpServer {
public:
    explicit HttpServer(Handler h, Limits l = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Accepts connections until stop(); raises sys::Error when the listening socket fails.
    void serve(const Listener& l);
    // From any thread: ends serve() and every open connection, and waits for them.
    void stop();

private:
    struct Engine;
    void connection(int fd);

    Handler handler_;
    Limits limits_;
    std::unique_ptr<Engine> engine_;
    int wake_[2] = {-1, -1};
    std::mutex mu_;
    std::condition_variable cv_;
    std::set<int> open_;      // sockets of running connections, for stop()
    std::size_t running_ = 0;  // connection threads not yet done
    bool stopping_ = false;
};

}  // namespace studio
