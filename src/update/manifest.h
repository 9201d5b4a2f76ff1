#pragma once
// The release note, latest.json: the newest release's version, date, notes address and its
// downloadable files with their lengths and SHA-256 digests.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace update {

struct File {
    std::string SHA256;  // 64 lowercase hexadecimal digits
    int64_t Size = 0;
};

struct Manifest {
    std::string Version;   // as written
    std::string Released;  // 2026-11-03
    std::string NotesURL;  // may be empty
    std::map<std::string, File> Files;  // by file name
};

// Decodes the first JSON value of the note (keys in any letter case, the last one counting)
// and checks it; raises text::Error naming "latest.json" and what is wrong.
std::shared_ptr<const Manifest> ParseManifest(std::string_view bytes);

}  // namespace update
