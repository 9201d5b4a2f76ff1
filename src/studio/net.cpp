#include "studio/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <httplib.h>
#include <system_error>
#include <thread>
#include <utility>

#include "sys/error.h"
#include "text/strings.h"
#include "text/unicode.h"

namespace studio {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Waits until the socket is ready for the events (or has failed or closed), at most until by.
bool readyBy(int fd, short events, Steady::time_point by) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(by - Steady::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, INT_MAX)));
        if (r > 0) return true;  // an error or hang-up shows in the call that follows
        if (r < 0 && errno != EINTR) return false;
    }
}

// Whether a whole request head waits on the new connection already: a client that connected
// behind many others has sent it by the time its turn comes.
bool headWaiting(int fd) {
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && std::string_view(buf, std::size_t(n)).find("\r\n\r\n") != std::string_view::npos;
}

// The client's address.
std::string peerOf(int fd) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return "";
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    if (a.ss_family == AF_INET6) ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

int Listener::port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

Listener listenTCP(const std::string& host, int port) {
    const std::string where = host + ":" + std::to_string(port);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
        throw sys::Error("listen tcp", where, EINVAL);
    Listener l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (l.fd() < 0) throw sys::Error("listen tcp", where, errno);
    // SO_REUSEADDR alone: a socket in TIME_WAIT doesn't block the port, a live listener does.
    const int yes = 1;
    if (::setsockopt(l.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(l.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(l.fd(), SOMAXCONN) != 0)
        throw sys::Error("listen tcp", where, errno);
    return l;
}

namespace {

// One connection: the stream cpp-httplib reads requests from and writes replies to, with
// the deadlines of Limits, and the reader of request bodies.
class Conn final : public httplib::Stream, public BodyReader {
public:
    Conn(int fd, const Limits& l) : fd_(fd), lim_(l) {}

    // The reply says the connection closes after it. cpp-httplib says so itself for a
    // request that asked for it and for the connection's last, and a second such header
    // would be one too many.
    void closeAfter(const httplib::Request& req, httplib::Response& res) const {
        if (last_ || req.get_header_value("Connection") == "close" || res.has_header("Connection")) return;
        res.set_header("Connection", "close");
    }

    // A new request on the connection, its head due within the header limit of start; last
    // when the connection serves no more after it.
    void beginRequest(Steady::time_point start, bool last) {
        last_ = last;
        start_ = start;
        readBy_ = start_ + lim_.header;
        writeBy_ = Steady::now() + lim_.write;
        headLeft_ = lim_.headBytes;
        head_.clear();
        inHead_ = true;
        handled_ = wrote_ = taken_ = badHead_ = trusted_ = false;
        framing_ = Framing::None;
        left_ = 0;
    }

    // The head is read: the body has the rest of the read limit; ranges are not served.
    void headDone(httplib::Request& req) {
        inHead_ = false;
        readBy_ = start_ + readLimit();
        writeBy_ = Steady::now() + lim_.write;
        badHead_ = !ownHeaders(req);
        req.ranges.clear();
        req.headers.erase("Range");
        framing_ = badHead_ ? Framing::Bad : framing(req);
    }

    // The headers as the client sent them. cpp-httplib percent-decodes header values (so a
    // "%00" cut a value short, and a name the page had encoded was decoded twice) and drops
    // empty ones, yet an empty value means something of its own (an empty X-Studio-File
    // names an untitled receipt, a missing one the start file). false for a head that is not
    // well formed: a NUL anywhere, a bare CR or LF, a line without a colon, a name that is
    // not a token (space before the colon included), or more than one Host (two lines, or a
    // value that lists several), which a server must refuse.
    bool ownHeaders(httplib::Request& req) const {
        std::string_view head = head_;
        if (head.find('\0') != std::string_view::npos) return false;
        const std::size_t end = head.find("\r\n\r\n");
        const std::size_t first = head.find("\r\n");  // after the request line
        if (end == std::string_view::npos || first == std::string_view::npos) return false;
        head = head.substr(first + 2, end + 2 - (first + 2));
        httplib::Headers hs;
        int hosts = 0;
        while (!head.empty()) {
            const std::size_t eol = head.find("\r\n");
            const std::string_view line = head.substr(0, eol);
            head.remove_prefix(eol + 2);
            if (line.find_first_of("\r\n") != std::string_view::npos) return false;
            const std::size_t colon = line.find(':');
            if (colon == 0 || colon == std::string_view::npos) return false;
            const std::string_view name = line.substr(0, colon);
            if (!std::all_of(name.begin(), name.end(), tokenChar)) return false;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            // One Host of one value: a second line or a list names more than one server.
            if (text::Lower(name) == "host" &&
                (++hosts > 1 || value.find_first_of(", \t") != std::string_view::npos))
                return false;
            hs.emplace(std::string(name), std::string(value));
        }
        req.headers = std::move(hs);
        return true;
    }

    // Bytes of the next request already read.
    bool buffered() const { return pos_ < len_; }
    // When a body left unread may be drained until: the request's read limit, and at least
    // a second for a request that ran out of it.
    Steady::time_point drainBy() const { return std::max(start_ + readLimit(), Steady::now() + std::chrono::seconds(1)); }

    // A request showed the token: the connection is the user's from now on, and this
    // request's body has the user's read limit.
    void becomeTrusted() {
        member_ = true;
        if (!inHead_) readBy_ = start_ + lim_.read;
    }
    bool member() const { return member_; }

    bool bodyDone() const { return framing_ == Framing::None; }

    bool handled_ = false;  // the studio's handler answered the request
    bool wrote_ = false;    // a reply (or part of one) went out
    bool badHead_ = false;  // the head is not well formed: refused before the handler
    bool trusted_ = false;  // the request carried the token

    // httplib::Stream
    bool is_readable() const override { return pos_ < len_ || waitFor(POLLIN, readBy_); }
    bool is_writable() const override { return waitFor(POLLOUT, writeBy_); }
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == len_) {
            const ssize_t r = fill();
            if (r <= 0) return r;
        }
        std::size_t n = std::min(size, len_ - pos_);
        if (inHead_) {
            // Headers beyond the budget end the request rather than grow without bound.
            if (headLeft_ == 0) return -1;
            n = std::min(n, headLeft_);
            headLeft_ -= n;
        }
        std::memcpy(ptr, buf_ + pos_, n);
        if (inHead_) head_.append(buf_ + pos_, n);
        pos_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!waitFor(POLLOUT, writeBy_)) return -1;
            const ssize_t r = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r >= 0) {
                wrote_ = true;
                return r;
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { name(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { name(::getsockname, ip, port); }
    int socket() const override { return fd_; }

    // BodyReader
    Body readBody(std::size_t limit) override {
        Body b;
        if (taken_) return b;
        taken_ = true;
        switch (framing_) {
            case Framing::None:
                return b;
            case Framing::Bad:
                b.bad = true;
                return b;
            case Framing::Length: {
                const std::size_t want = std::size_t(std::min<uint64_t>(left_, limit));
                if (!readExact(want, b.data)) {
                    b.bad = true;
                    return b;
                }
                left_ -= want;
                if (left_ > 0) b.cut = true;
                else framing_ = Framing::None;
                return b;
            }
            case Framing::Chunked:
                readChunked(limit, b);
                return b;
        }
        return b;
    }

private:
    enum class Framing { None, Length, Chunked, Bad };

    std::chrono::milliseconds readLimit() const { return member_ ? lim_.read : lim_.guestRead; }

    static bool tokenChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    }

    Framing framing(const httplib::Request& req) {
        const std::size_t te = req.get_header_value_count("Transfer-Encoding");
        const std::size_t cl = req.get_header_value_count("Content-Length");
        if (te > 0) {
            if (te == 1 && cl == 0 && text::Lower(text::TrimSpace(req.get_header_value("Transfer-Encoding"))) == "chunked")
                return Framing::Chunked;
            return Framing::Bad;
        }
        if (cl == 0) return Framing::None;
        const std::string v = req.get_header_value("Content-Length");
        for (std::size_t i = 0; i < cl; ++i)
            if (req.get_header_value("Content-Length", i) != v) return Framing::Bad;
        if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Framing::Bad;
        left_ = std::stoull(v);
        return left_ == 0 ? Framing::None : Framing::Length;
    }

    // At most limit bytes of a chunked body; cut when there are more.
    void readChunked(std::size_t limit, Body& b) {
        std::string line;
        for (;;) {
            if (!readLine(line)) break;
            const std::string_view head = text::TrimSpace(std::string_view(line).substr(0, line.find(';')));
            if (head.empty() || head.size() > 15) break;
            uint64_t size = 0;
            bool hex = true;
            for (char c : head) {
                const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (d < 0) hex = false;
                size = size * 16 + uint64_t(std::max(d, 0));
            }
            if (!hex) break;
            if (size == 0) {
                // Trailers, up to the blank line.
                for (int n = 0; n < 64; ++n) {
                    if (!readLine(line)) break;
                    if (line.empty()) {
                        framing_ = Framing::None;
                        return;
                    }
                }
                break;
            }
            if (b.data.size() + size > limit) {
                if (readExact(limit - b.data.size(), b.data)) b.cut = true;
                else b.bad = true;
                return;
            }
            std::string crlf;
            if (!readExact(std::size_t(size), b.data) || !readLine(crlf) || !crlf.empty()) break;
        }
        b.bad = true;
    }

    bool readExact(std::size_t n, std::string& out) {
        while (n > 0) {
            if (pos_ == len_ && fill() <= 0) return false;
            const std::size_t k = std::min(n, len_ - pos_);
            out.append(buf_ + pos_, k);
            pos_ += k;
            n -= k;
        }
        return true;
    }

    // One line without its line break; lines of a chunked body are short.
    bool readLine(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == len_ && fill() <= 0) return false;
            const char c = buf_[pos_++];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
            if (line.size() >= 4096) return false;
            line += c;
        }
    }

    ssize_t fill() {
        for (;;) {
            if (!waitFor(POLLIN, readBy_)) return -1;
            const ssize_t r = ::recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT);
            if (r >= 0) {
                pos_ = 0;
                len_ = std::size_t(r);
                return r;
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        }
    }

    bool waitFor(short events, Steady::time_point by) const { return readyBy(fd_, events, by); }

    void name(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        ip.clear();
        port = -1;
        if (get(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.ss_family != AF_INET) return;
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        char text[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) ip = text;
        port = ntohs(in.sin_port);
    }

    int fd_;
    const Limits& lim_;
    char buf_[16384];
    std::size_t pos_ = 0, len_ = 0;
    Steady::time_point start_, readBy_, writeBy_;
    std::size_t headLeft_ = 0;
    std::string head_;  // the bytes read for the head (bounded by headBytes)
    bool inHead_ = true;
    bool member_ = false;  // a request on the connection carried the token
    bool last_ = false;    // the connection's last request
    bool taken_ = false;
    Framing framing_ = Framing::None;
    uint64_t left_ = 0;
};

thread_local Conn* current = nullptr;

}  // namespace

// cpp-httplib's request parsing and reply writing, driven by our connections.
struct HttpServer::Engine : httplib::Server {
    using httplib::Server::process_request;
};

HttpServer::HttpServer(Handler h, Limits l, Trusted trusted)
    : handler_(std::move(h)), limits_(l), trusted_(std::move(trusted)), engine_(std::make_unique<Engine>()) {
    if (const int e = sys::OpenPipe(wake_, O_CLOEXEC | O_NONBLOCK)) throw sys::Error("pipe", "", e);
    engine_->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count());
    engine_->set_keep_alive_max_count(std::size_t(limits_.maxRequests));
    // Bodies are read by the handler alone; this bounds any read cpp-httplib would make.
    engine_->set_payload_max_length(16 << 20);
    engine_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Conn& c = *current;
        c.handled_ = true;
        if (c.badHead_) {
            res.status = 400;
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_content("400 bad request\n", "text/plain; charset=utf-8");
            c.closeAfter(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        try {
            c.trusted_ = trusted_ && trusted_(req);
            if (c.trusted_ && !c.member()) {
                c.becomeTrusted();
                std::lock_guard lock(mu_);
                promote(c.socket());
            }
            handler_(req, res, c);
        } catch (...) {
            // The handler answers its own failures; this is only a last guard.
            res = httplib::Response();
            res.status = 500;
            res.set_content("internal error\n", "text/plain; charset=utf-8");
        }
        // Unread body bytes would be taken for the next request.
        if (!c.bodyDone()) c.closeAfter(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::serve(const Listener& l) {
    for (;;) {
        pollfd p[2] = {{l.fd(), POLLIN, 0}, {wake_.read.get(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw sys::Error("poll", "", errno);
        }
        if (p[1].revents != 0) return;
        if (p[0].revents & POLLNVAL) throw sys::Error("accept", "", EBADF);
        sys::Fd c(::accept4(l.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!c) {
            switch (errno) {
                case EINTR: case EAGAIN: case ECONNABORTED: case EPROTO: case EPERM:
                    continue;
                case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
                    // Out of descriptors or memory for now: try again shortly.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                default:
                    throw sys::Error("accept", "", errno);
            }
        }
        const int fd = c.get();
        const std::string peer = peerOf(fd);
        const bool express = headWaiting(fd);
        Steady::time_point accepted;
        {
            std::unique_lock lock(mu_);
            if (!admit(lock, peer)) return;
            // The head is due within the header limit of being served, not of the wait.
            accepted = Steady::now();
            open_[fd] = Slot{peer, false, false, express, accepted, ++accepted_, std::move(c)};
            ++peers_[peer];
            ++guests_;
            ++held_;
            ++running_;
            cv_.notify_all();
        }
        try {
            std::thread([this, fd, accepted] { connection(fd, accepted); }).detach();
        } catch (const std::system_error&) {
            sys::Fd gone;
            {
                std::lock_guard lock(mu_);
                gone = forget(fd);
                --running_;
            }
            gone.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

bool HttpServer::admit(std::unique_lock<std::mutex>& lock, const std::string& peer) {
    for (;;) {
        if (stopping_) return false;
        const auto mine = peers_.find(peer);
        const bool share = mine != peers_.end() && mine->second >= limits_.perPeer;
        // The user's connections leave the guests what they don't hold, up to their pool.
        const std::size_t room = std::min(limits_.guests, limits_.maxConns - std::min(limits_.maxConns, held_ - guests_));
        if (!share && guests_ < room) return true;
        // The guest that came first (of the peer at its share, else of all) among those that
        // may be closed now.
        const Steady::time_point now = Steady::now();
        int victim = -1;
        Slot* first = nullptr;
        Steady::time_point soonest = Steady::time_point::max();
        for (auto& [fd, s] : open_) {
            if (s.trusted || s.evicted || (share && s.peer != peer)) continue;
            const Steady::time_point from = s.born + std::max(limits_.guestGrace, s.express ? limits_.readyGrace : 0ms);
            if (from > now) {
                soonest = std::min(soonest, from);
            } else if (first == nullptr || s.order < first->order) {
                first = &s;
                victim = fd;
            }
        }
        if (first != nullptr) {
            evict(victim, *first);
        } else if (soonest != Steady::time_point::max()) {
            cv_.wait_until(lock, soonest);
        } else {
            cv_.wait(lock);  // every slot is the user's: wait for one to end
        }
    }
}

void HttpServer::promote(int fd) {
    Slot& s = open_.at(fd);
    if (s.evicted || s.trusted) return;
    leaveGuests(s);
    s.trusted = true;
    cv_.notify_all();
}

void HttpServer::release(Slot& s) {
    if (s.evicted) return;
    --held_;
    if (!s.trusted) leaveGuests(s);
}

void HttpServer::leaveGuests(const Slot& s) {
    --guests_;
    if (const auto p = peers_.find(s.peer); p != peers_.end() && --p->second == 0) peers_.erase(p);
}

sys::Fd HttpServer::forget(int fd) {
    const auto it = open_.find(fd);
    release(it->second);
    sys::Fd socket = std::move(it->second.socket);
    open_.erase(it);
    return socket;
}

void HttpServer::evict(int fd, Slot& s) {
    release(s);
    s.evicted = true;
    // Its thread wakes from whatever it waits for, fails or sees it was evicted, and ends;
    // the socket is still open (it is closed only after leaving open_), so no other
    // connection's is shut.
    ::shutdown(fd, SHUT_RDWR);
    cv_.notify_all();
}

bool HttpServer::idleWait(int fd, Steady::time_point by) {
    {
        std::lock_guard lock(mu_);
        if (open_.at(fd).evicted) return false;
    }
    const bool ready = readyBy(fd, POLLIN, by);
    std::lock_guard lock(mu_);
    return ready && !open_.at(fd).evicted;
}

void HttpServer::connection(int fd, Steady::time_point accepted) {
    // cpp-httplib writes a reply's head and body apart: without this the body of a reply on a
    // kept-alive connection waits for the client's delayed acknowledgement of the head, some
    // 40 ms on every small request. A socket that refuses it is only slower.
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool linger = false;
    Steady::time_point drainBy;
    {
        Conn c(fd, limits_);
        current = &c;
        const std::function<void(httplib::Request&)> setup = [&c](httplib::Request& req) { c.headDone(req); };
        // The first request's head is due within the header limit of the connection's start.
        Steady::time_point by = accepted + limits_.header;
        for (int n = 0; n < limits_.maxRequests; ++n) {
            if (n > 0 && c.buffered()) {
                // The next request came with the last one: busy at once.
                std::lock_guard lock(mu_);
                if (open_.at(fd).evicted) break;
            } else if (!idleWait(fd, by)) {
                break;
            }
            {
                std::lock_guard lock(mu_);
                if (draining_) break;
                open_.at(fd).busy = true;
            }
            c.beginRequest(n == 0 ? accepted : Steady::now(), n + 1 == limits_.maxRequests);
            bool closed = false;
            const bool ok = engine_->process_request(c, n + 1 == limits_.maxRequests, closed, setup);
            {
                std::lock_guard lock(mu_);
                Slot& s = open_.at(fd);
                s.busy = false;
                // Woken: the acceptor, for an express request answered; a drain, for any.
                if ((n == 0 && s.express) || draining_) {
                    s.express = false;
                    cv_.notify_all();
                }
                if (draining_) break;
            }
            if (!ok || closed || !c.handled_ || !c.bodyDone()) {
                // A reply sent while input is still coming: give the client time to read it,
                // since closing on unread input resets the connection.
                linger = c.wrote_ && (!c.handled_ || !c.bodyDone());
                drainBy = c.drainBy();
                break;
            }
            by = Steady::now() + (c.member() ? limits_.idle : limits_.guestIdle);
        }
        current = nullptr;
    }
    if (linger) {
        // The rest of the request is read and dropped, so that a client still sending its
        // body gets to read the reply.
        ::shutdown(fd, SHUT_WR);
        char sink[16384];
        std::size_t total = 0;
        while (total < limits_.drainBytes && readyBy(fd, POLLIN, drainBy)) {
            const ssize_t r = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
            if (r > 0) total += std::size_t(r);
        }
    }
    sys::Fd gone;
    {
        std::lock_guard lock(mu_);
        gone = forget(fd);
    }
    gone.reset();
    std::lock_guard lock(mu_);
    --running_;
    cv_.notify_all();
}

bool HttpServer::drain(Steady::time_point by) {
    std::unique_lock lock(mu_);
    draining_ = true;
    for (const auto& [fd, s] : open_)
        if (!s.busy) ::shutdown(fd, SHUT_RDWR);
    return cv_.wait_until(lock, by, [&] {
        return std::none_of(open_.begin(), open_.end(), [](const auto& e) { return e.second.busy; });
    });
}

void HttpServer::stop() {
    std::unique_lock lock(mu_);
    if (!stopping_) {
        stopping_ = true;
        const char b = 1;
        [[maybe_unused]] const ssize_t r = ::write(wake_.write.get(), &b, 1);
        for (const auto& [fd, s] : open_) ::shutdown(fd, SHUT_RDWR);
        cv_.notify_all();
    }
    cv_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace studio
