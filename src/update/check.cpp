/*
 * Fetches the latest release note and its detached signature over HTTP, and reports how the
 * release it names compares with the running version. The note's bytes are checked against the key
 * before anything parses them, so an unsigned note never reaches the manifest parser. Failures to
 * fetch are raised as NetError, while an oversized, badly signed or unparsable note is a
 * TrustError.
 */
#include "update/check.h"

#include "text/format.h"
#include "update/errors.h"
#include "update/key.h"
#include "update/version.h"

namespace update {

using namespace std::chrono_literals;

std::chrono::milliseconds CheckLimit = 20s;
std::chrono::milliseconds DownloadLimit = 600s;

std::shared_ptr<http::Client> NewClient() {
    http::Settings s;
    s.MaxRedirects = 10;
    s.ConnectTimeout = 30s;
    s.KeepAlive = 30s;
    s.Gzip = true;
    return std::make_shared<http::Client>(s);
}

// Minutes appear whenever hours do, even as zero: 3600000 ms gives "1h0m0s" and 90500 ms gives
// "1m30.5s". Below one second the result stays in whole milliseconds, such as "250ms".
std::string durationText(std::chrono::milliseconds d) {
    long long ms = d.count();
    if (ms == 0) return "0s";
    std::string sign = ms < 0 ? "-" : "";
    if (ms < 0) ms = -ms;
    if (ms < 1000) return text::Format("%s%dms", sign, ms);
    std::string out = sign;
    const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
    if (h > 0) out += text::Format("%dh", h);
    if (h > 0 || m > 0) out += text::Format("%dm", m);
    out += std::to_string(s);
    if (frac > 0) {
        // Padding to three digits keeps the place value: 1050 ms leaves 50, which becomes "050",
        // then "05", giving "1.05s". A nonzero fraction guarantees that the trimming stops.
        std::string f = text::Format("%03d", frac);
        while (f.back() == '0') f.pop_back();
        out += "." + f;
    }
    return out + "s";
}

std::string plainNetErr(const std::exception& e) {
    if (const auto* h = dynamic_cast<const http::Error*>(&e); h && !h->Reason.empty()) return h->Reason;
    return e.what();
}

bool unparsable(const http::Error& e) { return e.Why == http::Error::Address && e.Reason.starts_with("bad address"); }

std::string trimBase(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base);
}

namespace {

// One fetch of the note or its signature: status 200 and at most kMaxNote bytes.
std::string get(const http::Context& ctx, const http::Client& client, const std::string& url) {
    http::Request req;
    req.URL = url;
    req.Fields = {{"Cache-Control", "no-cache"}};
    std::string body;
    int status = 0;  // of the answer whose body began
    auto sink = [&](const http::Response& head, std::string_view piece) {
        status = head.Status;
        if (head.Status != 200) return false;  // judged below; its body is not read
        // Room is kept for one byte past the limit, so a body of kMaxNote + 1 bytes marks an
        // oversized note for the check after the transfer, and memory use stays bounded.
        const size_t room = kMaxNote + 1 - body.size();
        body.append(piece.substr(0, room));
        return piece.size() <= room;
    };
    http::Response r;
    try {
        r = client.Do(ctx, req, sink);
    } catch (const http::Error& e) {
        if (unparsable(e)) throw NetError(std::current_exception());
        // The transfer's own error stays the cause, so a caller can tell a cancel apart.
        const std::string msg =
            e.Why == http::Error::Deadline ? text::Format("%s didn't answer within %s", url, durationText(CheckLimit))
            : status == 200               ? text::Format("reading %s: %s", url, plainNetErr(e))
                                          : text::Format("can't reach %s: %s", url, plainNetErr(e));
        throw NetError(std::make_exception_ptr(text::Error(msg, std::current_exception())));
    }
    if (r.Status != 200) throw NetError(text::Format("%s answered %s", url, r.StatusText()));
    if (body.size() > kMaxNote) throw TrustError(text::Format("%s is too big to be the release note", url));
    return body;
}

}  // namespace

std::shared_ptr<const Result> Check(const http::Context& ctx, const http::Client& client, std::string_view base,
                                    std::string_view key, std::string_view running) {
    // An unusable running version is refused before any request is made.
    try {
        ParseVersion(running);
    } catch (const text::Error& e) {
        throw text::Errorf("this build's version can't be compared: %s", e.what());
    }
    if (key.size() != 32) throw TrustError("this build has no release key, so it can't check a release's signature");
    // Both fetches share this one context, so the limit covers them together, not each.
    const http::Context c = ctx.WithTimeout(CheckLimit);
    const std::string b = trimBase(base);
    std::string note = get(c, client, b + "/latest.json");
    std::string sig = get(c, client, b + "/latest.json.sig");
    try {
        Verify(key, note, sig);
    } catch (const text::Error& e) {
        throw TrustError(text::Format("%s/%s isn't signed with the release key (%s), so it was ignored", b,
                                      "latest.json", e.what()));
    }
    auto r = std::make_shared<Result>();
    try {
        r->Latest = ParseManifest(note);
    } catch (const text::Error&) {
        throw TrustError(std::current_exception());
    }
    r->Current = std::string(running);
    const int cmp = Compare(ParseVersion(r->Latest->Version), ParseVersion(running));
    r->Status = std::string(cmp == 0 ? kUpToDate : cmp > 0 ? kUpdateAvailable : kNewer);
    // Moved only now, after verification and parsing have used it; the result keeps the exact
    // bytes that were signed.
    r->Manifest = std::move(note);
    return r;
}

}  // namespace update
