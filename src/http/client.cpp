// Requests through libcurl's multi interface, so that the deadline and the cancel token are
// looked at while a transfer waits, not only between transfers.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <vector>

#include "http/http.h"
#include "sys/ascii.h"
#include "text/format.h"

namespace http {

namespace {

// How long a waiting transfer goes without looking at its cancel token.
constexpr int kPollMs = 50;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The state of one transfer, which libcurl's callbacks fill.
struct Transfer {
    const Sink* sink = nullptr;
    Response resp;
    std::exception_ptr sinkErr;
    int64_t headBytes = 0;  // of every answer's head, as received
    bool headEnded = false;  // the last answer's head is whole
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->headBytes += int64_t(len);
    std::string_view line = trim(std::string_view(data, len));
    if (line.empty()) t->headEnded = true;
    if (line.starts_with("HTTP/")) {
        t->headEnded = false;
        // A new answer (after a redirect, a 100 Continue or a proxy's): forget the last one.
        t->resp.Fields.clear();
        t->resp.Reason.clear();
        t->resp.Status = 0;
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            std::string_view rest = line.substr(sp + 1);
            int code = 0, digits = 0;
            while (digits < 3 && digits < int(rest.size()) && std::isdigit(static_cast<unsigned char>(rest[digits])))
                code = code * 10 + (rest[digits++] - '0');
            if (digits == 3) {
                t->resp.Status = code;
                t->resp.Reason = std::string(trim(rest.substr(3)));
            }
        }
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        t->resp.Fields.emplace_back(std::string(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
    }
    return len;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    if (t->resp.Stopped) return 0;
    t->resp.Received += int64_t(len);
    try {
        if (t->resp.Reason.empty()) t->resp.Reason = std::string(ReasonPhrase(t->resp.Status));
        if (!(*t->sink)(t->resp, std::string_view(data, len))) {
            t->resp.Stopped = true;
            return 0;  // ends the transfer; not reported as an error
        }
    } catch (...) {
        t->sinkErr = std::current_exception();
        return 0;
    }
    return len;
}

std::once_flag initOnce;

// "1 KB/s", "300 bytes/s".
std::string rateText(int64_t perSecond) {
    if (perSecond % 1024 == 0) return text::Format("%d KB/s", perSecond / 1024);
    return text::Format("%d bytes/s", perSecond);
}

// "30 s", "250 ms".
std::string durationText(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return text::Format("%d s", d.count() / 1000);
    return text::Format("%d ms", d.count());
}

}  // namespace

// What a client's transfers share: the DNS and TLS session caches (libcurl asks for a lock
// per kind of data), and idle multi handles, each keeping the open connections of its last
// transfers. libcurl's shared connection cache is not safe across threads, so connections
// are kept per multi handle instead, and a handle serves one transfer at a time.
struct Client::Shared {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex poolMu;
    std::vector<CURLM*> idle;
    // Handles kept for later transfers; more are made when more run at once.
    static constexpr size_t kIdle = 4;

    Shared() {
        share = curl_share_init();
        if (!share) return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Shared() {
        for (CURLM* m : idle) curl_multi_cleanup(m);
        if (share) curl_share_cleanup(share);
    }
    static void lock(CURL*, curl_lock_data d, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[d].lock();
    }
    static void unlock(CURL*, curl_lock_data d, void* user) { static_cast<Shared*>(user)->locks[d].unlock(); }

    Multi take() {
        std::lock_guard<std::mutex> l(poolMu);
        if (idle.empty()) return Multi(curl_multi_init());
        Multi m(idle.back());
        idle.pop_back();
        return m;
    }
    void give(Multi m) {
        std::lock_guard<std::mutex> l(poolMu);
        if (idle.size() < kIdle) idle.push_back(m.release());
    }
};

void CancelToken::Cancel() noexcept {
    cancelled_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> l(mu_);
    for (void* m : waiting_) curl_multi_wakeup(static_cast<CURLM*>(m));
}

void Init() {
    std::call_once(initOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Context Context::Timeout(Clock::duration d) { return Context().WithTimeout(d); }

Context Context::WithTimeout(Clock::duration d) const {
    Context c = *this;
    Clock::time_point at = Clock::now() + d;
    if (at < c.Deadline) c.Deadline = at;
    return c;
}

std::string Response::Get(std::string_view name) const {
    const std::string want = sys::LowerASCII(name);
    for (const auto& [k, v] : Fields)
        if (sys::LowerASCII(k) == want) return v;
    return "";
}

bool Response::Has(std::string_view name) const {
    const std::string want = sys::LowerASCII(name);
    for (const auto& f : Fields)
        if (sys::LowerASCII(f.first) == want) return true;
    return false;
}

std::string Response::StatusText() const {
    return Reason.empty() ? std::to_string(Status) : std::to_string(Status) + " " + Reason;
}

Client::Client(Settings s) : settings_(std::move(s)) {
    Init();
    shared_ = std::make_unique<Shared>();
}

Client::~Client() = default;

Client& Default() {
    static Client c([] {
        Settings s;
        s.Stall = std::chrono::seconds(30);
        s.ConnectTimeout = s.Stall;
        s.MinRate = 1024;
        s.RateWindow = s.Stall;
        return s;
    }());
    return c;
}

Response Client::Do(const Context& ctx, const Request& req, const Sink& sink) const {
    const std::string& method = req.Method;
    auto fail = [&](Error::Kind kind, std::string_view why) {
        return Error(kind, text::Format("%s %s: %s", method, req.URL, why), std::string(why));
    };
    if (method != "GET" && method != "HEAD") throw fail(Error::Address, "unsupported method");

    // The address is checked before anything is sent, so only http and https go out.
    Url u(curl_url());
    if (!u) throw std::bad_alloc();
    if (CURLUcode uc = curl_url_set(u.get(), CURLUPART_URL, req.URL.c_str(), 0); uc != CURLUE_OK)
        throw fail(Error::Address, text::Format("bad address (%s)", curl_url_strerror(uc)));
    char* scheme = nullptr;
    std::string sch;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        sch = sys::LowerASCII(scheme);
        curl_free(scheme);
    }
    if (sch != "http" && sch != "https")
        throw fail(Error::Address, text::Format("unsupported protocol scheme %q", sch));

    if (ctx.Cancelled()) throw fail(Error::Cancelled, "cancelled");
    if (ctx.Expired()) throw fail(Error::Deadline, "deadline exceeded");

    // Declared before the handles, so that they outlive them.
    Transfer t;
    t.sink = &sink;
    char errbuf[CURL_ERROR_SIZE] = {0};
    List fields;
    for (const auto& [k, v] : req.Fields) {
        // "Name;" sends a field with an empty value; "Name:" would remove it.
        std::string line = v.empty() ? k + ";" : k + ": " + v;
        curl_slist* next = curl_slist_append(fields.get(), line.c_str());
        if (!next) throw std::bad_alloc();
        fields.release();
        fields.reset(next);
    }

    Easy h(curl_easy_init());
    Multi m = shared_->take();
    if (!h || !m) throw std::bad_alloc();
    CURL* e = h.get();
    curl_easy_setopt(e, CURLOPT_URL, req.URL.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(settings_.MaxRedirects));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (method == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    if (fields) curl_easy_setopt(e, CURLOPT_HTTPHEADER, fields.get());
    if (!settings_.UserAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.UserAgent.c_str());
    if (settings_.ConnectTimeout.count() > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.ConnectTimeout.count()));
    if (settings_.KeepAlive.count() > 0) {
        curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, long(settings_.KeepAlive.count()));
        curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, long(settings_.KeepAlive.count()));
    }
    if (settings_.Stall.count() > 0) {
        // Under one byte a second over the whole time: nothing came.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(settings_.Stall.count()));
    }
    if (settings_.Gzip) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    if (shared_->share) curl_easy_setopt(e, CURLOPT_SHARE, shared_->share);

    if (curl_multi_add_handle(m.get(), e) != CURLM_OK) throw std::bad_alloc();
    // The multi handle goes back to the pool with its connections once the transfer is off it.
    struct Detach {
        Multi& m;
        CURL* e;
        Shared& pool;
        ~Detach() {
            curl_multi_remove_handle(m.get(), e);
            pool.give(std::move(m));
        }
    } detach{m, e, *shared_};
    // While the transfer runs, a cancel wakes its wait at once; deregistered (under the
    // token's lock) before the multi handle can go back to the pool.
    struct Waiting {
        const CancelToken* token;
        CURLM* m;
        Waiting(const CancelToken* t, CURLM* multi) : token(t), m(multi) {
            if (!token) return;
            std::lock_guard<std::mutex> l(token->mu_);
            token->waiting_.push_back(m);
        }
        ~Waiting() {
            if (!token) return;
            std::lock_guard<std::mutex> l(token->mu_);
            auto& w = token->waiting_;
            w.erase(std::find(w.begin(), w.end(), static_cast<void*>(m)));
        }
    } waiting{ctx.Token.get(), m.get()};

    // The floor: bytes received by moments of the transfer, the first at most one window old.
    const bool floor = settings_.MinRate > 0 && settings_.RateWindow.count() > 0;
    const Clock::duration window = settings_.RateWindow;
    struct Mark {
        Clock::time_point at;
        int64_t got;
    };
    std::deque<Mark> marks;
    if (floor) marks.push_back({Clock::now(), 0});
    int64_t bodyBytes = 0, lastCount = 0;  // libcurl's count of body bytes starts anew on a redirect
    auto received = [&] {
        curl_off_t n = 0;
        if (curl_easy_getinfo(e, CURLINFO_SIZE_DOWNLOAD_T, &n) == CURLE_OK) {
            bodyBytes += n >= lastCount ? n - lastCount : n;
            lastCount = n;
        }
        return t.headBytes + bodyBytes;
    };
    auto tooSlow = [&] {
        const Clock::time_point now = Clock::now();
        const int64_t got = received();
        if (now - marks.back().at >= window / 32) marks.push_back({now, got});
        while (marks.size() >= 2 && marks[1].at <= now - window) marks.pop_front();
        if (marks.front().at > now - window) return false;
        // Nothing at all is the stall limit's to tell, when it is no longer than the window.
        if (got == marks.front().got && settings_.Stall.count() > 0 && settings_.Stall <= settings_.RateWindow)
            return false;
        const double seconds = std::chrono::duration<double>(window).count();
        return double(got - marks.front().got) < double(settings_.MinRate) * seconds;
    };

    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(m.get(), &running);
        if (mc != CURLM_OK) throw fail(Error::Transport, curl_multi_strerror(mc));
        if (int left = 0; CURLMsg* msg = curl_multi_info_read(m.get(), &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                break;
            }
        }
        if (running == 0) break;
        if (ctx.Cancelled()) throw fail(Error::Cancelled, "cancelled");
        if (floor && tooSlow())
            throw fail(Error::Stalled, "the server sent less than " + rateText(settings_.MinRate) + " for " +
                                           durationText(settings_.RateWindow));
        int wait = kPollMs;
        if (ctx.Deadline != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ctx.Deadline - Clock::now()).count();
            if (left <= 0) throw fail(Error::Deadline, "deadline exceeded");
            wait = int(std::min<long long>(wait, left));
        }
        mc = curl_multi_poll(m.get(), nullptr, 0, wait, nullptr);
        if (mc != CURLM_OK) throw fail(Error::Transport, curl_multi_strerror(mc));
    }

    if (t.sinkErr) std::rethrow_exception(t.sinkErr);
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && t.resp.Stopped)) {
        if (result == CURLE_TOO_MANY_REDIRECTS)
            throw fail(Error::Redirects, text::Format("stopped after %d redirects", settings_.MaxRedirects));
        // libcurl says "Operation too slow" for its low-speed limit, unlike its other time-outs.
        if (result == CURLE_OPERATION_TIMEDOUT && settings_.Stall.count() > 0 &&
            std::string_view(errbuf).starts_with("Operation too slow"))
            throw fail(Error::Stalled, text::Format("the server sent nothing for %d s", settings_.Stall.count()));
        // The deadline is this loop's; libcurl's one other time limit is the connection's.
        if (result == CURLE_OPERATION_TIMEDOUT)
            throw fail(Error::Stalled, errbuf[0] ? errbuf : curl_easy_strerror(result));
        // libcurl takes a header line of over 100 KB for memory it could not get, and
        // refuses a head of over 300 KB as a failed read.
        if ((result == CURLE_OUT_OF_MEMORY && !t.headEnded) ||
            (result == CURLE_RECV_ERROR && std::string_view(errbuf).starts_with("Too large response headers")))
            throw fail(Error::Transport, "the server's header is too long");
        if (result == CURLE_UNSUPPORTED_PROTOCOL)
            throw fail(Error::Address, errbuf[0] ? errbuf : curl_easy_strerror(result));
        throw fail(Error::Transport, errbuf[0] ? errbuf : curl_easy_strerror(result));
    }
    char* where = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &where) == CURLE_OK && where) t.resp.URL = where;
    if (t.resp.Status == 0) {
        long code = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
        t.resp.Status = int(code);
    }
    if (t.resp.Reason.empty()) t.resp.Reason = std::string(ReasonPhrase(t.resp.Status));
    return t.resp;
}

Response Client::Do(const Context& ctx, const Request& req, std::string& body, std::size_t limit) const {
    body.clear();
    return Do(ctx, req, [&](const Response&, std::string_view piece) {
        size_t room = limit - body.size();
        body.append(piece.substr(0, room));
        return piece.size() <= room;
    });
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Request Entity Too Large";
        case 414: return "Request URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Requested Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

}  // namespace http
