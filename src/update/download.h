#pragma once
// Fetching one file that the release note lists, and the names of release files.
#include <string>
#include <string_view>

#include "http/http.h"
#include "update/manifest.h"

namespace update {

// A listed length above this is refused before any request: no release file is that big,
// and the read limit (one byte past the length) must not overflow.
inline constexpr int64_t kMaxDownload = int64_t(1) << 30;

// Fetches base/name into a new file at dest (created exclusively once the server answered
// 200, with mode perm less the umask), hashing it as it streams, and keeps it only when its
// length and SHA-256 are the note's and it is on disk. On any failure after its creation
// the file is removed; an existing file at dest is never opened. Raises NetError,
// VerifyError, or the file system's sys::Error for a dest that can't be created, flushed
// or closed.
void Download(const http::Context& ctx, const http::Client& client, std::string_view base, const std::string& name,
              const std::string& dest, const File& f, unsigned perm);

// The release file of a platform's program: scrivlet-macos-arm64, scrivlet-windows-amd64.exe,
// scrivlet-linux-amd64.
std::string BuildName(std::string_view os, std::string_view arch);
// "macOS on Apple silicon", "Linux on x86-64".
std::string PlatformName(std::string_view os, std::string_view arch);

}  // namespace update
