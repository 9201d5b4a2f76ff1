#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port 0) for tests of code that fetches: one request
// per connection, answered by the test's handler, which writes raw bytes and so can misbehave
// at will (wrong lengths, odd headers, a stall). Every request is logged. Also the usual
// range answers over a file's bytes, and the proxy variables that keep a test off the network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/listener.h"

namespace testsupport {

struct HttpRequest {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of a header, its name in any case; empty when absent.
    std::string header(std::string_view name) const {
        auto low = [](std::string_view s) {
            std::string o(s);
            for (char& c : o) c = char(std::tolower(static_cast<unsigned char>(c)));
            return o;
        };
        for (const auto& [k, v] : headers)
            if (low(k) == low(name)) return v;
        return "";
    }
    bool has(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k.size() == name.size() &&
                std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return true;
        return false;
    }
};

class FakeHttp;

// One connection, handed to the handler.
class HttpConn {
public:
    // Raw bytes; a client that went away is not an error here.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(size_t(n));
        }
    }
    // A whole answer with Content-Length and Connection: close. A reason of "-" sends the
    // status line with no reason phrase at all.
    void reply(int status, std::string_view reason, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        std::string head = "HTTP/1.1 " + std::to_string(status);
        if (reason != "-") head += " " + std::string(reason);
        head += "\r\n";
        bool length = false;
        for (const auto& [k, v] : headers) {
            head += k + ": " + v + "\r\n";
            if (k == "Content-Length") length = true;
        }
        if (!length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        write(head);
        write(body);
    }
    // Waits, sending nothing more, until the server is stopped.
    inline void stall();
    // Sends the bytes one at a time, one each interval, until all are sent, the client has
    // gone or the server is stopped.
    inline void drip(std::string_view bytes, std::chrono::milliseconds every);

private:
    friend class FakeHttp;
    HttpConn(int fd, FakeHttp* srv) : fd_(fd), srv_(srv) {}
    int fd_;
    FakeHttp* srv_;
};

class FakeHttp {
public:
    using Handler = std::function<void(const HttpRequest&, HttpConn&)>;

    explicit FakeHttp(Handler h) : handler_(std::move(h)) {
        if (!listener_.ok()) throw std::runtime_error("bind on 127.0.0.1 failed");
        port_ = listener_.port;
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~FakeHttp() {
        {
            std::lock_guard<std::mutex> l(mu_);
            stopping_ = true;
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        cv_.notify_all();
        ::shutdown(listener_.fd.get(), SHUT_RDWR);
        acceptor_.join();
        for (std::thread& t : workers_) t.join();
    }
    FakeHttp(const FakeHttp&) = delete;
    FakeHttp& operator=(const FakeHttp&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<HttpRequest> requests() const {
        std::lock_guard<std::mutex> l(mu_);
        return log_;
    }
    void clear() {
        std::lock_guard<std::mutex> l(mu_);
        log_.clear();
    }
    // Connections taken so far, in the order they came, whether or not a request followed.
    int connections() const {
        std::lock_guard<std::mutex> l(mu_);
        return connections_;
    }

private:
    friend class HttpConn;

    void acceptLoop() {
        for (;;) {
            int fd = ::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard<std::mutex> l(mu_);
            if (fd < 0 || stopping_) {
                if (fd >= 0) ::close(fd);
                if (stopping_) return;
                continue;
            }
            open_.push_back(fd);
            ++connections_;
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, size_t(n));
        }
        size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
            HttpRequest r;
            std::string_view head(in.data(), end);
            size_t eol = head.find("\r\n");
            std::string_view first = head.substr(0, eol);
            size_t s1 = first.find(' '), s2 = first.rfind(' ');
            if (s1 != std::string_view::npos && s2 > s1) {
                r.method = std::string(first.substr(0, s1));
                r.target = std::string(first.substr(s1 + 1, s2 - s1 - 1));
            }
            while (eol != std::string_view::npos) {
                size_t next = head.find("\r\n", eol + 2);
                std::string_view line = head.substr(eol + 2, next == std::string_view::npos ? std::string_view::npos : next - eol - 2);
                if (size_t c = line.find(':'); c != std::string_view::npos) {
                    std::string_view v = line.substr(c + 1);
                    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                    r.headers.emplace_back(std::string(line.substr(0, c)), std::string(v));
                }
                eol = next;
            }
            {
                std::lock_guard<std::mutex> l(mu_);
                log_.push_back(r);
            }
            HttpConn c(fd, this);
            handler_(r, c);
        }
        std::lock_guard<std::mutex> l(mu_);
        open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    Handler handler_;
    support::Listener listener_{AF_INET, 64};
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
    std::vector<HttpRequest> log_;
    int connections_ = 0;
};

inline void HttpConn::stall() {
    std::unique_lock<std::mutex> l(srv_->mu_);
    srv_->cv_.wait(l, [this] { return srv_->stopping_; });
}

inline void HttpConn::drip(std::string_view bytes, std::chrono::milliseconds every) {
    for (char c : bytes) {
        if (::send(fd_, &c, 1, MSG_NOSIGNAL) != 1) return;
        std::unique_lock<std::mutex> l(srv_->mu_);
        if (srv_->cv_.wait_for(l, every, [this] { return srv_->stopping_; })) return;
    }
}

// The first and last byte a "bytes=A-B" range names; false for anything else.
inline bool parseRange(const std::string& v, long long& first, long long& last) {
    return std::sscanf(v.c_str(), "bytes=%lld-%lld", &first, &last) == 2 && first >= 0 && last >= first;
}

// What a server that honours ranges answers for a file: 206 with the asked bytes and
// Content-Range, 416 past the end, 200 and the whole file without a Range header.
inline void serveRange(const HttpRequest& r, HttpConn& c, std::string_view file) {
    long long first = 0, last = 0;
    if (!r.has("Range")) return c.reply(200, "OK", file);
    if (!parseRange(r.header("Range"), first, last) || first >= (long long)file.size())
        return c.reply(416, "Range Not Satisfiable", "", {{"Content-Range", "bytes */" + std::to_string(file.size())}});
    last = std::min<long long>(last, (long long)file.size() - 1);
    c.reply(206, "Partial Content", file.substr(size_t(first), size_t(last - first + 1)),
            {{"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                   std::to_string(file.size())}});
}

// A port of 127.0.0.1 where nothing listens, for the life of the object. Its socket is bound
// but never listens: a connection is refused, and no other program can take the port
// meanwhile, as it could one that was bound, closed and then named.
class ClosedPort {
public:
    ClosedPort() {
        if (!held_.ok()) throw std::runtime_error("can't bind a port on 127.0.0.1");
        port_ = held_.port;
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT".
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    support::Listener held_{AF_INET, 0, 0, false};
    int port_ = 0;
};

// Points every proxy variable at a closed port on loopback and exempts loopback itself, so
// that a request meant for a test server goes straight to it and nothing else goes anywhere.
// Set once, before the test program starts any thread of its own.
inline void noNetwork() {
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(v, "http://127.0.0.1:9", 1);
    for (const char* v : {"no_proxy", "NO_PROXY"}) ::setenv(v, "127.0.0.1,::1,localhost", 1);
}

}  // namespace testsupport
