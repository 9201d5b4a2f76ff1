#pragma once
// The program's one HTTP client, on libcurl. A request runs under a context (a deadline and a
// cancel token), follows redirects (http and https only, headers kept) and streams the body
// of the final answer to a sink, which may stop it early. Nothing is decompressed unless the
// client's settings offer gzip: otherwise no Accept-Encoding is sent unless a caller adds
// one, so body lengths are the bytes sent. HTTP/2 is spoken with a TLS server that offers it.
// Proxies come from the usual environment variables (http_proxy, https_proxy, no_proxy).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/error.h"

namespace http {

using Clock = std::chrono::steady_clock;

// Set once, from any thread, to end every request of the contexts that hold it; a transfer
// waiting on the network wakes at once rather than at its next look.
class CancelToken {
public:
    void Cancel() noexcept;
    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

private:
    friend class Client;
    std::atomic<bool> cancelled_{false};
    // The multi handles of the transfers waiting under this token, woken by Cancel.
    mutable std::mutex mu_;
    mutable std::vector<void*> waiting_;
};

// What a request runs under: a deadline and a cancel token. The default context never ends.
struct Context {
    Clock::time_point Deadline = Clock::time_point::max();
    std::shared_ptr<const CancelToken> Token;  // null: cannot be cancelled

    // A context that ends after d from now.
    static Context Timeout(Clock::duration d);
    // This context with its deadline brought forward to d from now (never pushed back).
    Context WithTimeout(Clock::duration d) const;
    bool Expired() const { return Deadline != Clock::time_point::max() && Clock::now() >= Deadline; }
    bool Cancelled() const { return Token && Token->Cancelled(); }
};

// A request that failed before an answer was whole: a bad address, no connection, TLS,
// too many redirects, the deadline or the cancel token. An answer of any status is not an
// error of this kind: callers judge the status themselves.
class Error : public text::Error {
public:
    enum Kind { Address, Transport, Deadline, Cancelled, Redirects, Stalled };
    Error(Kind kind, const std::string& msg, std::string reason = "")
        : text::Error(msg), Why(kind), Reason(std::move(reason)) {}
    Kind Why;
    // The message without the method and address in front ("deadline exceeded").
    std::string Reason;
    bool Timeout() const { return Why == Deadline; }
};

using Header = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string Method = "GET";  // GET or HEAD
    std::string URL;
    Header Fields;  // sent with every request of a redirect chain
};

struct Response {
    int Status = 0;
    std::string Reason;  // as the server sent it; the standard phrase when it sent none (HTTP/2)
    std::string URL;     // where the final answer came from, after redirects
    Header Fields;       // of the final answer, in the order received
    int64_t Received = 0;  // body bytes that arrived, all handed to the sink
    bool Stopped = false;  // the sink ended the body before its end

    // The first value of a header field, its name in any case; empty when absent.
    std::string Get(std::string_view name) const;
    bool Has(std::string_view name) const;
    // "206 Partial Content".
    std::string StatusText() const;
};

// Takes the body in pieces as they arrive, with the answer they belong to (status, reason
// and fields already known); returning false ends the transfer there, which is not an error
// (Response::Stopped says it happened).
using Sink = std::function<bool(const Response& head, std::string_view piece)>;

struct Settings {
    int MaxRedirects = 10;
    // Giving up on a connection (and its TLS handshake); zero leaves libcurl's own limit.
    std::chrono::milliseconds ConnectTimeout{0};
    // TCP keep-alive probes on open connections at this interval; zero sends none.
    std::chrono::seconds KeepAlive{0};
    // A transfer that receives nothing for this long fails (Error::Stalled), whatever time
    // its context leaves; zero waits as long as the context does. So does a connection that
    // takes longer than ConnectTimeout.
    std::chrono::seconds Stall{0};
    // A transfer that receives less than MinRate bytes a second (head and body, as sent),
    // counted over the last RateWindow, fails as a stalled one does: a server that drips
    // holds it no longer than one that sends nothing. Zero in either: no floor.
    int64_t MinRate = 0;
    std::chrono::milliseconds RateWindow{0};
    // Offer gzip and hand the sink the decoded bytes, so that every length and limit a
    // caller counts is of the decoded body.
    bool Gzip = false;
    std::string UserAgent = "scrivlet";
};

// Sends requests; one client may be used from several threads at once, and keeps open
// connections for later requests to the same server.
class Client {
public:
    explicit Client(Settings s = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends the request under the context and hands the final answer's body to the sink.
    // Raises http::Error for a failed transfer, and whatever the sink raises.
    Response Do(const Context& ctx, const Request& req, const Sink& sink) const;
    // The same with the body collected into body, at most limit bytes: a longer body is cut
    // there and the answer marked Stopped.
    Response Do(const Context& ctx, const Request& req, std::string& body, std::size_t limit) const;

    const Settings& settings() const { return settings_; }

private:
    struct Shared;
    Settings settings_;
    std::unique_ptr<Shared> shared_;
};

// The process's default client: the default settings, no overall time limit, but a server
// that goes quiet for 30 s (or takes that long to connect), or sends less than 1 KB/s over
// 30 s, ends the request.
Client& Default();

// Prepares libcurl for the process, opening it; the first client does. Later calls do
// nothing.
void Init();

// The standard reason phrase of a status ("Not Found"), empty for an unknown one.
std::string_view ReasonPhrase(int status);

}  // namespace http
