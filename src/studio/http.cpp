#include "studio/http.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "assets/assets.h"
#include "json/read.h"
#include "json/write.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/path.h"
#include "sys/spawn.h"
#include "text/format.h"
#include "text/strings.h"

namespace studio {

namespace {

// How much of a decoder's message a bad request's reply repeats.
constexpr std::size_t kMaxReasonRunes = 200;

// How much of a bundle of the page's script is read.
constexpr std::size_t kMaxBundle = std::size_t(32) << 20;

constexpr const char* kHostRefused = "scrivlet studio only answers on 127.0.0.1 (use --lan for other devices)\n";
constexpr const char* kNeedsToken = "this needs the token from the link scrivlet studio printed";
constexpr const char* kCSP =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Shown to a browser that comes without the token.
constexpr const char* kRefusalPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>Scrivlet Studio</title></head>\n"
    "<body style=\"font:17px/1.5 -apple-system,system-ui,sans-serif;background:#F7F3E7;color:#2B2B2B;padding:24px;"
    "max-width:34em;margin:auto\">\n<h1 style=\"color:#2F5D46\">Scrivlet Studio</h1>\n"
    "<p>Open the link that <code>scrivlet studio</code> printed in the terminal. It has a token that keeps other "
    "people and websites out.</p>\n</body></html>\n";

void plain(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    // Set once: the guard has set it already on every reply after the Host check.
    if (!res.has_header("X-Content-Type-Options")) res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(body, "text/plain; charset=utf-8");
}

// The value of the named cookie, none when the request carries no such cookie.
bool cookie(const httplib::Request& req, std::string_view name, std::string& value) {
    const std::size_t n = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < n; ++i) {
        const std::string line = req.get_header_value("Cookie", i);
        for (std::string_view part : text::Split(line, ";")) {
            part = text::TrimSpace(part);
            const std::size_t eq = part.find('=');
            if (eq == std::string_view::npos || part.substr(0, eq) != name) continue;
            std::string_view v = part.substr(eq + 1);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            value = std::string(v);
            return true;
        }
    }
    return false;
}

bool allowedHost(const httplib::Request& req) {
    if (req.get_header_value_count("Host") != 1) return false;
    const std::string header = req.get_header_value("Host");
    std::string host, port;
    if (!splitHostPort(header, host, port)) host = header;
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// API calls from another site's page are refused: the studio's cookie reaches every port of
// this computer, and other local ports count as the same site.
bool foreignOrigin(const httplib::Request& req) {
    const std::string own = "http://" + req.get_header_value("Host");
    const std::size_t n = req.get_header_value_count("Origin");
    for (std::size_t i = 0; i < n; ++i)
        if (req.get_header_value("Origin", i) != own) return true;
    return false;
}

std::string contentType(std::string_view path) {
    const std::string ext = sys::Ext(path);
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".html") return "text/html; charset=utf-8";
    return "application/octet-stream";
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// studio.js bundled from DIR/js/ by the checkout's own tools/bundle-studio-js, the script the
// build bundles it with. Raises with what the bundler printed when it fails.
std::string bundlePageScript(const std::string& dir) {
    const std::string script = sys::Join({dir, "..", "..", "tools", "bundle-studio-js"});
    sys::Pipe pipe;
    if (const int e = sys::OpenPipe(pipe, O_CLOEXEC)) throw sys::Error("pipe", script, e);
    sys::Spawn sp;
    ::posix_spawn_file_actions_addopen(&sp.fa, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&sp.fa, pipe.write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&sp.fa, pipe.write.get(), 2);
    // Sockets of open connections and the listener stay ours.
    ::posix_spawn_file_actions_addclosefrom_np(&sp.fa, 3);
    pid_t pid = 0;
    const int err = sp.start(pid, "/bin/sh", {"sh", script, sys::Join(dir, "js")});
    pipe.write.reset();
    if (err != 0) throw sys::Error("start", script, err);
    std::string out;
    std::exception_ptr failed;
    try {
        out = sys::ReadAll(pipe.read.get(), script, kMaxBundle);
    } catch (...) {
        failed = std::current_exception();
        ::kill(pid, SIGKILL);
    }
    pipe.read.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (failed) std::rethrow_exception(failed);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(text::Format("%s %s failed:\n%s", script, sys::Join(dir, "js"), out));
    return out;
}

// A file of the studio's page by its path below assets/studio/ (no empty, "." or ".." part):
// the embedded copy; or, with SCRIVLET_STUDIO_ASSETS=DIR set (a checkout's assets/studio, to
// work on the page without a rebuild), the file in DIR and studio.js bundled from DIR/js/ on
// every request. None when there is no such file or it lies outside DIR; raises when DIR lacks
// a file the page has or can't give it.
std::optional<std::string> pageFile(const std::string& rel) {
    const std::string dir = pageFilesDir();
    const std::optional<std::string_view> embedded = assets::Find("studio/" + rel);
    if (dir.empty()) return embedded ? std::optional<std::string>(*embedded) : std::nullopt;
    if (rel == "studio.js") return bundlePageScript(dir);
    const std::string path = sys::Join(dir, rel);
    const std::optional<sys::FileInfo> st = sys::StatIfExists(path);
    if (!st || st->Type != sys::FileType::Regular) {
        if (embedded) throw std::runtime_error(text::Format("%s: %s is not a file", kPageFilesVar, path));
        return std::nullopt;
    }
    // A link inside DIR that leads out of it serves nothing.
    const std::string root = sys::RealPath(dir);
    if (!sys::RealPath(path).starts_with(root + "/")) return std::nullopt;
    return sys::ReadFile(path);
}

// A page file that SCRIVLET_STUDIO_ASSETS's folder could not give: the reason, on standard
// error for the one working on the page and in the reply for the browser.
void pageFileFailed(httplib::Response& res, const std::exception& e) {
    const std::string why = std::string(e.what()) + "\n";
    std::fputs(("scrivlet studio: " + why).c_str(), stderr);
    plain(res, 500, why);
}

void page(Server& s, const httplib::Request& req, httplib::Response& res) {
    std::string candidate = req.get_param_value("token");
    if (candidate.empty()) cookie(req, s.cookieName(), candidate);
    res.set_header("Cache-Control", "no-store");
    if (!sameSecret(candidate, s.token)) {
        res.status = 401;
        res.set_content(kRefusalPage, "text/html; charset=utf-8");
        return;
    }
    res.set_header("Set-Cookie", s.cookieName() + "=" + s.token + "; Path=/; HttpOnly; SameSite=Strict");
    std::optional<std::string> index;
    try {
        index = pageFile("index.html");
    } catch (const std::exception& e) {
        return pageFileFailed(res, e);
    }
    std::string html = index ? std::move(*index) : std::string();
    replaceAll(html, "{{TOKEN}}", s.token);
    replaceAll(html, "{{VERSION}}", s.version);
    res.status = 200;
    res.set_content(html, "text/html; charset=utf-8");
}

void staticFile(const httplib::Request& req, httplib::Response& res) {
    const std::string_view rel = std::string_view(req.path).substr(1);
    bool clean = req.path.starts_with("/") && !rel.empty();
    for (std::string_view part : text::Split(rel, "/"))
        if (part.empty() || part == "." || part == "..") clean = false;
    std::optional<std::string> file;
    try {
        if (clean) file = pageFile(std::string(rel));
    } catch (const std::exception& e) {
        return pageFileFailed(res, e);
    }
    if (!file) {
        plain(res, 404, "404 page not found\n");
        return;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        plain(res, 405, "405 method not allowed\n");
        return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.status = 200;
    res.set_content(std::move(*file), contentType(rel));
}

void ping(Server& s, const httplib::Request& req, httplib::Response& res) {
    if (!authorized(s, req)) {
        httpJSON(res, 401, json::Object({{"ok", false}}));
        return;
    }
    httpJSON(res, 200,
             json::Object({{"ok", true},
                           {"app", "scrivlet studio"},
                           {"version", s.version},
                           {"root", s.root},
                           {"lan", s.lan},
                           {"pid", int64_t(::getpid())}}));
}

void bye(Server& s, const httplib::Request& req, httplib::Response& res, BodyReader& body) {
    std::string c;
    const bool admitted = authorized(s, req) || (cookie(req, s.cookieName(), c) && sameSecret(c, s.token));
    if (req.method != "POST" || !admitted) {
        httpJSON(res, 401, json::Object({{"ok", false}}));
        return;
    }
    const Body b = body.readBody(kMaxByeBody);
    ByeReq r;
    try {
        const std::vector<Field> fs = r.fields();
        decodeRecord(json::ReadStrict(b.data), fs);
    } catch (const std::exception&) {
        r.Tab.clear();  // a beacon that can't be read drops nothing
    }
    s.gone(r.Tab);
    httpJSON(res, 200, json::Object({{"ok", true}}));
}

}  // namespace

json::Value errorReply(const std::exception_ptr& err, int& status) {
    std::string msg;
    const HttpErr* h = nullptr;
    try {
        std::rethrow_exception(err);
    } catch (const std::runtime_error& e) {
        msg = e.what();
        h = text::As<HttpErr>(e);
        if (h != nullptr) {
            status = h->code;
            json::Value reply = json::Object({{"ok", false}, {"error", msg}});
            for (const json::Member& m : h->extra.Members()) reply.Set(m.key, m.value);
            return reply;
        }
    } catch (const std::exception& e) {
        msg = std::string("internal error: ") + e.what();
    } catch (...) {
        msg = "internal error: unknown error";
    }
    status = 400;
    return json::Object({{"ok", false}, {"error", msg}});
}

namespace {

void jsonRoute(Server& s, const Route& r, const httplib::Request& req, httplib::Response& res, BodyReader& body) {
    if (!authorized(s, req)) {
        httpJSON(res, 401, json::Object({{"ok", false}, {"error", kNeedsToken}}));
        return;
    }
    if (req.method != "GET" && req.method != "POST") {
        httpJSON(res, 405, json::Object({{"ok", false}, {"error", "use GET or POST"}}));
        return;
    }
    Call call{req, {}, {}};
    if (r.body > 0 && req.method == "POST") call.body = body.readBody(r.body);
    int status = 200;
    json::Value reply;
    {
        std::unique_lock lock(s.mu);
        try {
            if (r.tabFile) call.doc = s.reqDoc(req);
            reply = r.op(s, call);
        } catch (...) {
            reply = errorReply(std::current_exception(), status);
        }
    }
    httpJSON(res, status, reply);
}

void handle(Server& s, const httplib::Request& req, httplib::Response& res, BodyReader& body) {
    if (!s.lan && !allowedHost(req)) {
        plain(res, 403, kHostRefused);
        return;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", kCSP);

    const std::string& path = req.path;
    if (path.starts_with("/api/") && foreignOrigin(req)) {
        httpJSON(res, 403, json::Object({{"ok", false}, {"error", "the studio only answers its own page"}}));
        return;
    }
    if (path == "/" || path == "/index.html") return page(s, req, res);
    if (path == "/api/ping") return ping(s, req, res);
    if (path == "/api/bye") return bye(s, req, res, body);
    for (const Route& r : jsonRoutes())
        if (r.path == path) return jsonRoute(s, r, req, res, body);
    staticFile(req, res);
}

}  // namespace

std::string pageFilesDir() { return sys::Getenv(kPageFilesVar); }

bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool authorized(const Server& s, const httplib::Request& req) {
    return sameSecret(req.get_header_value("X-Studio-Token"), s.token);
}

bool trusted(const Server& s, const httplib::Request& req) {
    if (!s.lan && !allowedHost(req)) return false;
    std::string c;
    return authorized(s, req) || (cookie(req, s.cookieName(), c) && sameSecret(c, s.token)) ||
           sameSecret(req.get_param_value("token"), s.token);
}

bool splitHostPort(std::string_view hp, std::string& host, std::string& port) {
    const std::size_t i = hp.rfind(':');
    if (i == std::string_view::npos) return false;
    std::size_t j = 0, k = 0;
    if (!hp.empty() && hp[0] == '[') {
        const std::size_t end = hp.find(']');
        if (end == std::string_view::npos || end + 1 != i) return false;
        host = std::string(hp.substr(1, end - 1));
        j = 1;
        k = end + 1;
    } else {
        host = std::string(hp.substr(0, i));
        if (host.find(':') != std::string::npos) return false;
    }
    if (hp.substr(j).find('[') != std::string_view::npos || hp.substr(k).find(']') != std::string_view::npos) return false;
    port = std::string(hp.substr(i + 1));
    return true;
}

void httpJSON(httplib::Response& res, int status, const json::Value& v) {
    std::string body;
    try {
        body = json::Write(v, {.indent = 0, .newline = true, .escapeHTML = false});
    } catch (const std::exception& e) {
        status = 400;
        body = json::Write(json::Object({{"ok", false}, {"error", std::string("internal error: ") + e.what()}}),
                           {.indent = 0, .newline = true});
    }
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json; charset=utf-8");
}

void readJSON(const Call& c, std::span<const Field> fields) {
    if (c.req.method != "POST") throw HttpErr(405, "use POST");
    if (c.body.bad) throw text::Error("bad request: the body can't be read");
    // A cut body can't decode; what the decoder would quote of it is megabytes long.
    if (c.body.cut) throw text::Error(text::Format("bad request: the body is bigger than %d MB", int(kMaxJSONBody >> 20)));
    try {
        // Read as strictly as documents: a key given twice or text after the object could
        // mean one thing to the page (or whatever sits between) and another here.
        decodeRecord(json::ReadStrict(c.body.data), fields);
    } catch (const std::exception& e) {
        std::string why = e.what();
        if (why.starts_with("json: ")) why.erase(0, 6);
        // The decoder quotes what it last read, which may be a whole long value.
        throw text::Error("bad request: " + text::Shorten(why, kMaxReasonRunes));
    }
}

Handler handler(Server& s) {
    return [&s](const httplib::Request& req, httplib::Response& res, BodyReader& body) { handle(s, req, res, body); };
}

}  // namespace studio
