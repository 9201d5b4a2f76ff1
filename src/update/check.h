#pragma once
// The release check: fetch latest.json and its signature from the release base address,
// verify the signature with the release key, read the note and compare its version with the
// running one. Also the self-update's HTTP client.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "http/http.h"
#include "update/manifest.h"

namespace update {

inline constexpr std::string_view kUpToDate = "up_to_date";
inline constexpr std::string_view kUpdateAvailable = "update_available";
inline constexpr std::string_view kNewer = "newer";

struct Result {
    std::string Current;                            // the running version as given
    std::shared_ptr<const update::Manifest> Latest;  // the decoded note
    std::string Status;                             // kUpToDate, kUpdateAvailable or kNewer
    std::string Manifest;                           // the note's bytes as fetched and verified
};

// The note and the signature file are each at most this long.
inline constexpr std::size_t kMaxNote = std::size_t(1) << 20;

// The time limits of one check and one download, from the moment each starts. Tests
// shorten them.
extern std::chrono::milliseconds CheckLimit;     // 20 s
extern std::chrono::milliseconds DownloadLimit;  // 10 min

// The client every request of the self-update goes through: 30 s to connect (TLS
// included), TCP keep-alive every 30 s, gzip offered and decoded (limits count the decoded
// bytes), at most 10 redirects, http and https only, proxies from the environment; no
// overall limit of its own.
std::shared_ptr<http::Client> NewClient();

// Is there a newer release, and can its note be trusted? Raises NetError, TrustError or,
// for a running version that doesn't read, a plain text::Error; nothing goes out before the
// version and the key are known good.
std::shared_ptr<const Result> Check(const http::Context& ctx, const http::Client& client, std::string_view base,
                                    std::string_view key, std::string_view running);

// A duration as people read it in messages: "20s", "10m0s", "300ms", "1.5s".
std::string durationText(std::chrono::milliseconds d);

// The reason of a transfer failure without the method and address in front.
std::string plainNetErr(const std::exception& e);

// An address that doesn't parse: the request was never made. (Another scheme than http or
// https is a place the client can't reach.)
bool unparsable(const http::Error& e);

// The base address without its trailing "/"s.
std::string trimBase(std::string_view base);

}  // namespace update
