#pragma once
// Our zip reader and writer: enough of the format for font pack zips. The reader takes every
// field of the archive as hostile: the directory and the data must lie inside the archive,
// sizes are bounded before anything is read, and no buffer is sized from a header.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fontfetch/internal.h"

namespace fontfetch {

// A central directory bigger than this is not a font pack's (a release zip's is a few KB).
inline constexpr int64_t kMaxDirectory = int64_t(16) << 20;
// Compressed bytes read for one member: a little over the 64 MiB a member may hold, so that
// a stream of empty deflate blocks cannot keep the reader busy.
inline constexpr int64_t kMaxCompressed = int64_t(65) << 20;
// The most a member may hold; more is cut here.
inline constexpr std::size_t kMaxMember = std::size_t(64) << 20;

struct zipEntry {
    std::string Name;  // as stored, byte for byte
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint32_t CRC = 0;
    uint64_t CompSize = 0;
    uint64_t Size = 0;
    uint64_t Offset = 0;  // of the local header
};

class zipReader {
public:
    // Reads the end record and the central directory (zip64 included); raises text::Error
    // "zip: ..." for an archive it cannot read, and passes the source's errors on.
    zipReader(source& src, int64_t size);

    const std::vector<zipEntry>& Entries() const { return entries_; }
    // The first entry with exactly this name; null when none.
    const zipEntry* Find(std::string_view name) const;
    // The entry's bytes, stored or deflated, at most max: a longer entry is cut there
    // (without its CRC check). Raises text::Error "zip: ..." for encryption, another
    // method, data outside the archive, damage or a CRC mismatch.
    std::string Read(const zipEntry& e, std::size_t max) const;

private:
    void readFull(char* p, std::size_t n, int64_t off) const;

    source& src_;
    int64_t size_;
    int64_t dirOffset_ = 0;  // the data of every entry lies before this
    std::vector<zipEntry> entries_;
};

// A zip of the files, in order, each deflated, with no times (DOS time and date 0), modes,
// extra fields or comments.
std::string zipWrite(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace fontfetch
