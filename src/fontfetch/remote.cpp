// A zip on an HTTP server, read at random through range requests.
#include <algorithm>
#include <cstring>

#include "fontfetch/internal.h"
#include "text/error.h"
#include "text/format.h"

namespace fontfetch {

namespace {

// A decimal number of at most 18 digits, so that it cannot overflow.
bool number(std::string_view& s, int64_t& out) {
    std::size_t n = 0;
    out = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        if (n == 18) return false;
        out = out * 10 + (s[n] - '0');
        n++;
    }
    s.remove_prefix(n);
    return n > 0;
}

bool expect(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// The range of a Content-Range value, as contentRange takes it; false when it is none.
bool parseRange(std::string_view value, byteRange& r) {
    std::string_view s = value;
    const bool ok = s.starts_with("bytes ") && (s.remove_prefix(6), number(s, r.first)) && expect(s, '-') &&
                    number(s, r.last) && expect(s, '/') && number(s, r.total);
    // The total sizes every chunk, so it must be one a font zip can have.
    return ok && r.first <= r.last && r.last < r.total && r.total >= 1 && r.total <= kMaxTotal;
}

}  // namespace

byteRange contentRange(std::string_view value) {
    byteRange r;
    if (!parseRange(value, r)) throw text::Errorf("bad Content-Range %q", value);
    return r;
}

remote::remote(const http::Context& ctx, const http::Client& c, std::string url, int64_t maxWhole)
    : ctx_(ctx), c_(c), url_(std::move(url)) {
    int64_t whole = 0;  // bytes of a 200 answer, kept chunk by chunk
    int64_t discarded = 0;
    std::string range;  // the Content-Range of a 206 answer whose body began
    bool partial = false;
    http::Response resp;
    try {
        resp = c_.Do(ctx_, {"GET", url_, {{"Range", "bytes=0-0"}}}, [&](const http::Response& head, std::string_view piece) {
            if (head.Status == 200) {
                // Read as it comes, up to the bound and no further: a longer answer is cut
                // there, and the zip reader finds no zip at its end.
                piece = piece.substr(0, std::size_t(std::min<int64_t>(int64_t(piece.size()), maxWhole - whole)));
                while (!piece.empty()) {
                    std::string& chunk = chunks_[whole >> kChunkShift];
                    if (chunk.empty()) chunk.reserve(std::size_t(kChunk));
                    const std::size_t k = std::min(piece.size(), std::size_t(kChunk) - chunk.size());
                    chunk.append(piece.substr(0, k));
                    piece.remove_prefix(k);
                    whole += int64_t(k);
                }
                return whole < maxWhole;
            }
            if (head.Status == 206) {
                partial = true;
                range = head.Get("Content-Range");
                discarded += int64_t(piece.size());
                // The answer should be one byte; a server that sends on is not waited for.
                return discarded <= kChunk;
            }
            return false;
        });
    } catch (const http::Error&) {
        // The one byte of the probe is not needed: a failure after it began counts for nothing.
        if (!partial) throw;
        resp.Status = 206;
        resp.Fields = {{"Content-Range", range}};
    }
    if (resp.Status == 200) {
        size_ = moved_ = whole;
        return;
    }
    if (resp.Status == 206) {
        size_ = contentRange(resp.Get("Content-Range")).total;
        moved_ = discarded;
        return;
    }
    throw text::Errorf("GET %s: %s", url_, resp.StatusText());
}

int64_t remote::Transferred() {
    std::lock_guard<std::mutex> l(mu_);
    return moved_;
}

const std::string& remote::get(int64_t i) {
    const int64_t start = i << kChunkShift;
    const int64_t end = std::min(start + kChunk, size_) - 1;
    std::string body;
    http::Response resp = c_.Do(ctx_, {"GET", url_, {{"Range", text::Format("bytes=%d-%d", start, end)}}},
                                [&](const http::Response& head, std::string_view piece) {
                                    if (head.Status != 206) return false;
                                    // One byte more than a chunk shows an answer that is too long.
                                    const std::size_t room = std::size_t(kChunk + 1) - body.size();
                                    body.append(piece.substr(0, room));
                                    return piece.size() <= room;
                                });
    if (resp.Status != 206) throw text::Errorf("GET %s bytes %d-%d: %s", url_, start, end, resp.StatusText());
    // A server may answer other bytes than those asked for; they must not be taken for them.
    if (resp.Has("Content-Range")) {
        const std::string cr = resp.Get("Content-Range");
        byteRange r;
        if (!parseRange(cr, r) || r.first != start || r.last != end || r.total != size_)
            throw text::Errorf("GET %s bytes %d-%d: bad Content-Range %q", url_, start, end, cr);
    }
    if (int64_t(body.size()) != end - start + 1)
        throw text::Errorf("GET %s bytes %d-%d: got %d bytes", url_, start, end, body.size());
    moved_ += int64_t(body.size());
    return chunks_[i] = std::move(body);
}

std::size_t remote::ReadAt(char* p, std::size_t n, int64_t off) {
    if (off < 0) throw text::Errorf("read %s: negative offset %d", url_, off);
    if (off >= size_) return 0;
    std::lock_guard<std::mutex> l(mu_);
    std::size_t got = 0;
    int64_t pos = off;
    while (got < n) {
        if (pos >= size_) return got;
        const int64_t i = pos >> kChunkShift;
        auto it = chunks_.find(i);
        // A whole answer holds every chunk, so its server is never asked again.
        const std::string& chunk = it != chunks_.end() ? it->second : get(i);
        const std::size_t from = std::size_t(pos - (i << kChunkShift));
        const std::size_t k = std::min(n - got, chunk.size() - from);
        std::memcpy(p + got, chunk.data() + from, k);
        got += k;
        pos += int64_t(k);
    }
    return got;
}

}  // namespace fontfetch
