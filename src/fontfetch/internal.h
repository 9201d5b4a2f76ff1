#pragma once
// Helpers of the font pack module, shared by its files and its tests.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "fontfetch/fontfetch.h"
#include "http/http.h"
#include "sys/fd.h"

namespace fontfetch {

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sum(std::string_view bytes);

// The pack's regular font file: its first file that is neither bold nor a ".txt" file,
// else its first file; null for a pack without files.
const File* regular(const Pack& pack);

// Random access to the bytes of one pack's zip.
class source {
public:
    virtual ~source() = default;
    // Fills p[0..n) from the offset; returns fewer than n only where the zip ends. Raises for
    // a failed read (a negative offset included).
    virtual std::size_t ReadAt(char* p, std::size_t n, int64_t off) = 0;
    // Bytes received from the network so far.
    virtual int64_t Transferred() = 0;
};

// A source and the zip's size; dropping the source is its close action.
struct opened {
    std::unique_ptr<source> src;
    int64_t size = 0;
};

// The source of the pack's zip: the mirror folder that opt.Mirror names, else (unless
// offline, ErrOffline) the remote zip on the mirror server or the release downloads.
opened open(const http::Context& ctx, const Pack& pack, const Options& opt);

// The server the pack's zip comes from under the options ("https://github.com/notofonts"
// for the release downloads); empty for a mirror folder.
std::string serverOf(const Options& opt);
// Notes the options' server as stalled when the error came of a stall of its.
void noteStall(const Options& opt, const std::exception& e);

// The folder a mirror base names: the rest of a "file://" address as written, nothing for
// any other "://" address (a server), else the base itself.
std::string localDir(std::string_view base);

// A zip in a mirror folder, opened only when it is a regular file. Nothing crosses the
// network, so Transferred is always 0.
class localFile : public source {
public:
    // Raises sys::Error when the file cannot be opened or is not a regular file.
    explicit localFile(const std::string& path);
    std::size_t ReadAt(char* p, std::size_t n, int64_t off) override;
    int64_t Transferred() override { return 0; }
    int64_t Size() const { return size_; }

private:
    std::string path_;
    sys::Fd fd_;
    int64_t size_ = 0;
};

// The licence's size is not in the catalogue; an OFL text is under 5 KB.
inline constexpr int64_t kMaxLicence = int64_t(64) << 10;

// The most bytes the file may take out of a zip: its catalogue size, or kMaxLicence for the
// licence. Anything larger cannot be the published file, so it is refused before it is read.
int64_t expectedSize(const File& f);

// The ranged remote reader's chunk: 128 KiB.
inline constexpr int kChunkShift = 17;
inline constexpr int64_t kChunk = int64_t(1) << kChunkShift;
// A server that ignores ranges is read whole up to this much.
inline constexpr int64_t kMaxWhole = int64_t(256) << 20;
// Totals beyond this in a Content-Range are taken as lies (a font zip is a few MB); it also
// keeps the chunk arithmetic far from overflowing.
inline constexpr int64_t kMaxTotal = int64_t(1) << 40;

// A zip on an HTTP server read at random: one probe for the size, then 128 KiB chunks by
// range requests, each fetched once and kept; or the whole answer of a server that ignores
// ranges. One mutex serves the reads one after another.
class remote : public source {
public:
    // Runs the size probe ("bytes=0-0") under ctx; raises http::Error or text::Error. The
    // answer of a server that ignores ranges is kept in chunks as it comes, so that holding
    // it takes no more memory than it is, and cut after maxWhole bytes: the zip is what came.
    remote(const http::Context& ctx, const http::Client& c, std::string url, int64_t maxWhole = kMaxWhole);
    std::size_t ReadAt(char* p, std::size_t n, int64_t off) override;
    int64_t Transferred() override;
    int64_t Size() const { return size_; }

private:
    const std::string& get(int64_t i);  // with mu_ held

    http::Context ctx_;
    const http::Client& c_;
    std::string url_;
    int64_t size_ = 0;
    std::mutex mu_;
    std::map<int64_t, std::string> chunks_;  // all of them after a whole answer
    int64_t moved_ = 0;
};

// A Content-Range value "bytes FIRST-LAST/TOTAL" (text after TOTAL ignored) with
// FIRST <= LAST < TOTAL and 1 <= TOTAL <= kMaxTotal; anything else raises
// "bad Content-Range %q".
struct byteRange {
    int64_t first = 0, last = 0, total = 0;
};
byteRange contentRange(std::string_view value);

class zipReader;

// The file's verified bytes out of the zip: the first entry named exactly f.Member, with the
// SHA-256 of the catalogue. An entry larger than expectedSize(f) is refused at once, and one
// whose directory understates it as soon as it inflates past that.
std::string member(const zipReader& z, const File& f);

// The bytes at path through a new ".fetch-" file (0600) in the same folder, synced and
// renamed over the target; the folder must exist.
void writeAtomic(const std::string& path, std::string_view bytes);

}  // namespace fontfetch
