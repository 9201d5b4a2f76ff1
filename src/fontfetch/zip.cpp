// Reading zip archives through a source, and writing small ones in memory.
#include "fontfetch/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "text/error.h"
#include "text/format.h"

namespace fontfetch {

namespace {

// Values as u32 reads them, low byte first: the bytes 'P', 'K', 3, 4 in an archive give
// 0x04034b50.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
// Lengths of the fixed part of each record, signature included. Names, extra fields and comments
// come on top and are added where they are read.
constexpr int64_t kEndLen = 22, kLocator64Len = 20, kEnd64Len = 56, kCentralLen = 46, kLocalLen = 30;
// The end record may be followed by a comment of up to 65535 bytes.
constexpr int64_t kEndSearch = kEndLen + 65535;
// How much is read from the source, and inflated, at a time.
constexpr std::size_t kPiece = 64 << 10;

// The bytes go through unsigned char because a plain char may be signed, and a byte of 0x80 or
// more would then spread its sign over the higher bits. Reading byte by byte also works at any
// alignment and on any host byte order: 34 12 gives 0x1234.
uint16_t u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(b[0] | b[1] << 8);
}
uint32_t u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
uint64_t u64(const char* p) { return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32; }

// Keeps only the low 16 bits of v, so zipWrite checks name lengths and the file count before it
// writes them.
void put16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8 & 0xff));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

text::Error bad(std::string_view why) { return text::Error("zip: " + std::string(why)); }

// Fills the zip64 sizes and offset that the fixed fields leave at their maximum, from the
// entry's zip64 extra field (id 1), in the order the format fixes.
void zip64Fields(zipEntry& e, std::string_view extra) {
    // Decided before anything is overwritten, since the extra field holds only the values whose
    // fixed field is at its maximum. If just Offset is 0xffffffff, the first 8 bytes are the
    // offset, not the size.
    const bool needSize = e.Size == 0xffffffff, needComp = e.CompSize == 0xffffffff,
               needOffset = e.Offset == 0xffffffff;
    while (extra.size() >= 4) {
        const uint16_t id = u16(extra.data()), len = u16(extra.data() + 2);
        if (len > extra.size() - 4) throw bad("bad extra field in the central directory");
        std::string_view field = extra.substr(4, len);
        extra.remove_prefix(4 + std::size_t(len));
        // The field has already been taken off extra, so the loop moves on to the next one. With
        // no field of id 1, the entry keeps its fixed values as they are.
        if (id != 1) continue;
        auto take = [&](uint64_t& v) {
            if (field.size() < 8) throw bad("short zip64 extra field");
            v = u64(field.data());
            field.remove_prefix(8);
        };
        if (needSize) take(e.Size);
        if (needComp) take(e.CompSize);
        if (needOffset) take(e.Offset);
        return;
    }
}

// Negative window bits select raw deflate, without zlib's header and trailer, which is how zip
// stores its data. The destructor ends the stream only if it was started.
struct Inflater {
    z_stream z{};
    bool ok = false;
    Inflater() { ok = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ok) inflateEnd(&z);
    }
};

struct Deflater {
    z_stream z{};
    bool ok = false;
    Deflater() { ok = deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ok) deflateEnd(&z);
    }
};

}  // namespace

// ReadAt may return fewer bytes than asked at the end of the source; here any short read is an
// error, so callers can use the whole buffer.
void zipReader::readFull(char* p, std::size_t n, int64_t off) const {
    if (src_.ReadAt(p, n, off) != n) throw bad("unexpected end of the archive");
}

// Works backwards from the end of the archive: the end record gives the directory's place, and the
// directory gives the entries. No local header or entry data is read until Read.
zipReader::zipReader(source& src, int64_t size) : src_(src), size_(size) {
    if (size < kEndLen) throw bad("not a zip archive (too short)");

    // The end record: the last signature from which the record and its comment fit.
    const int64_t tailLen = std::min(size, kEndSearch);
    const int64_t tailAt = size - tailLen;
    std::string tail(std::size_t(tailLen), '\0');
    readFull(tail.data(), tail.size(), tailAt);
    int64_t end = -1;
    // Starts at the last place where a record fits and goes back. The comment length check passes
    // over signature bytes whose claimed comment would run past the end. In a 100-byte archive
    // without a comment, i starts at 78 and matches at once, as 78 + 22 + 0 = 100.
    for (int64_t i = tailLen - kEndLen; i >= 0; i--) {
        const char* p = tail.data() + i;
        if (u32(p) == kEndSig && i + kEndLen + u16(p + 20) <= tailLen) {
            end = i;
            break;
        }
    }
    if (end < 0) throw bad("not a zip archive (no end of central directory)");
    const char* rec = tail.data() + end;
    const int64_t endAt = tailAt + end;
    uint64_t disk = u16(rec + 4), dirDisk = u16(rec + 6), onDisk = u16(rec + 8), count = u16(rec + 10);
    uint64_t dirSize = u32(rec + 12), dirOffset = u32(rec + 16);
    int64_t dirLimit = endAt;  // the directory ends before the records that describe it

    // A field at its maximum says that the real value is in the zip64 end record, which the
    // locator just before the end record points to. Without a locator the fields are taken
    // literally, so a plain archive of exactly 65535 entries can still be read.
    if (count == 0xffff || dirSize == 0xffffffff || dirOffset == 0xffffffff) {
        if (endAt >= kLocator64Len) {
            char loc[kLocator64Len];
            readFull(loc, sizeof loc, endAt - kLocator64Len);
            if (u32(loc) == kLocator64Sig) {
                if (u32(loc + 4) != 0 || u32(loc + 16) > 1) throw bad("multi-disk archives aren't supported");
                const uint64_t at = u64(loc + 8);
                // The first test keeps the subtraction in the second from wrapping. The zip64
                // record must fit whole before its locator: with endAt 1000 the locator starts at
                // 980, so at may be 924 at most.
                if (at > uint64_t(endAt - kLocator64Len) || uint64_t(endAt - kLocator64Len) - at < uint64_t(kEnd64Len))
                    throw bad("the zip64 end record lies outside the archive");
                char r64[kEnd64Len];
                readFull(r64, sizeof r64, int64_t(at));
                if (u32(r64) != kEnd64Sig) throw bad("bad zip64 end record");
                disk = u32(r64 + 16);
                dirDisk = u32(r64 + 20);
                onDisk = u64(r64 + 24);
                count = u64(r64 + 32);
                dirSize = u64(r64 + 40);
                dirOffset = u64(r64 + 48);
                dirLimit = int64_t(at);
            }
        }
    }
    if (disk != 0 || dirDisk != 0 || onDisk != count) throw bad("multi-disk archives aren't supported");
    // Compared by subtraction because the sum of two 64-bit header values could wrap round and
    // look small. Passing also means that both values fit the int64_t casts below.
    if (dirOffset > uint64_t(dirLimit) || dirSize > uint64_t(dirLimit) - dirOffset)
        throw bad("the central directory lies outside the archive");
    if (dirSize > uint64_t(kMaxDirectory))
        throw bad(text::Format("a central directory of %d bytes is over the limit of 16 MiB", dirSize));
    // An entry takes at least 46 bytes, so 460 bytes of directory can list 10 at most. This bounds
    // the reserve below by the directory's size instead of by a bare count.
    if (count > dirSize / kCentralLen)
        throw bad(text::Format("%d entries can't fit in a central directory of %d bytes", count, dirSize));
    dirOffset_ = int64_t(dirOffset);

    std::string dir(std::size_t(dirSize), '\0');
    readFull(dir.data(), dir.size(), int64_t(dirOffset));
    std::string_view rest = dir;
    entries_.reserve(std::size_t(count));
    for (uint64_t i = 0; i < count; i++) {
        if (rest.size() < std::size_t(kCentralLen) || u32(rest.data()) != kCentralSig)
            throw bad("bad central directory entry");
        const char* h = rest.data();
        zipEntry e;
        e.Flags = u16(h + 8);
        e.Method = u16(h + 10);
        e.CRC = u32(h + 16);
        e.CompSize = u32(h + 20);
        e.Size = u32(h + 24);
        const std::size_t nameLen = u16(h + 28), extraLen = u16(h + 30), commentLen = u16(h + 32);
        e.Offset = u32(h + 42);
        // The subtraction cannot wrap, since the check at the top of the loop found at least a
        // fixed header's length in rest.
        if (rest.size() - kCentralLen < nameLen + extraLen + commentLen) throw bad("bad central directory entry");
        e.Name = std::string(rest.substr(kCentralLen, nameLen));
        zip64Fields(e, rest.substr(kCentralLen + nameLen, extraLen));
        rest.remove_prefix(kCentralLen + nameLen + extraLen + commentLen);
        entries_.push_back(std::move(e));
    }
}

// The pointer leads into entries_, so it must not outlive the reader.
const zipEntry* zipReader::Find(std::string_view name) const {
    for (const zipEntry& e : entries_)
        if (e.Name == name) return &e;
    return nullptr;
}

// Sizes and CRC come from the directory entry; the local header serves only to find where the data
// starts. Both methods end in the same size and CRC checks, unless max cuts the entry first.
std::string zipReader::Read(const zipEntry& e, std::size_t max) const {
    if (e.Flags & 1) throw bad("encrypted entries aren't supported");
    if (e.Method != 0 && e.Method != 8)
        throw bad(text::Format("compression method %d isn't supported", e.Method));

    // Written so that no header value, however large, overflows.
    const uint64_t limit = uint64_t(dirOffset_);
    if (e.Offset > limit || limit - e.Offset < uint64_t(kLocalLen)) throw bad("the entry lies outside the archive");
    char lh[kLocalLen];
    readFull(lh, sizeof lh, int64_t(e.Offset));
    if (u32(lh) != kLocalSig) throw bad("bad local header");
    // The local header's own lengths are used, as its extra field may differ from the directory's.
    // A 9-byte name and no extra field put the data 39 bytes after the entry's offset.
    const uint64_t skip = uint64_t(kLocalLen) + u16(lh + 26) + u16(lh + 28);
    if (limit - e.Offset < skip || limit - e.Offset - skip < e.CompSize)
        throw bad("the entry's data lies outside the archive");
    int64_t at = int64_t(e.Offset + skip);

    std::string out;
    char piece[kPiece];
    if (e.Method == 0) {
        if (e.CompSize != e.Size) throw bad("a stored entry's sizes differ");
        // An entry of exactly max bytes is read whole and still goes through the CRC check.
        const uint64_t want = std::min<uint64_t>(e.Size, max);
        while (out.size() < want) {
            const std::size_t n = std::size_t(std::min<uint64_t>(kPiece, want - out.size()));
            readFull(piece, n, at);
            out.append(piece, n);
            at += int64_t(n);
        }
        if (want < e.Size) return out;  // cut
    } else {
        Inflater inf;
        if (!inf.ok) throw bad("inflate could not start");
        const uint64_t budget = std::min<uint64_t>(e.CompSize, uint64_t(kMaxCompressed));
        uint64_t taken = 0;
        std::string produced(kPiece, '\0');
        for (;;) {
            // New input is read only once zlib has used up the last piece, because next_in points
            // into that buffer. Reaching the budget before the stream's end is an error.
            if (inf.z.avail_in == 0) {
                if (taken == budget) {
                    if (budget < e.CompSize) throw bad("more than 65 MiB of compressed data in one entry");
                    throw bad("unexpected end of compressed data");
                }
                const std::size_t n = std::size_t(std::min<uint64_t>(kPiece, budget - taken));
                readFull(piece, n, at);
                at += int64_t(n);
                taken += n;
                inf.z.next_in = reinterpret_cast<Bytef*>(piece);
                inf.z.avail_in = uInt(n);
            }
            inf.z.next_out = reinterpret_cast<Bytef*>(produced.data());
            inf.z.avail_out = uInt(produced.size());
            const int rc = inflate(&inf.z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw bad(text::Format("damaged deflate data (%s)", inf.z.msg ? inf.z.msg : "error"));
            const std::size_t got = produced.size() - inf.z.avail_out;
            // Z_BUF_ERROR alone only means that zlib needs more input. With input left, a fresh
            // output buffer and nothing produced, another turn would change nothing and the loop
            // would never end.
            if (rc == Z_BUF_ERROR && got == 0 && inf.z.avail_in > 0) throw bad("damaged deflate data");
            // Keep one byte past max, to tell a cut entry from one of exactly max bytes.
            out.append(produced.data(), std::min(got, max + 1 - out.size()));
            // With max 10 and 6 bytes held, a piece of 20 adds 5, which makes 11 and is cut back
            // to 10.
            if (out.size() > max) {
                out.resize(max);
                return out;
            }
            if (rc == Z_STREAM_END) break;
        }
    }
    if (out.size() != e.Size)
        throw bad(text::Format("the entry holds %d bytes where the directory says %d", out.size(), e.Size));
    if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())) != e.CRC)
        throw bad("CRC-32 mismatch");
    return out;
}

// Builds two strings side by side: out takes each local header with its data, and dir takes the
// matching directory record. The directory and the end record are appended last.
std::string zipWrite(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out, dir;
    for (const auto& [name, bytes] : files) {
        Deflater def;
        if (!def.ok) throw text::Error("zip: deflate could not start");
        // deflateBound gives the worst-case size for one call, so a single Z_FINISH has to reach
        // the end of the stream.
        std::string packed(deflateBound(&def.z, uLong(bytes.size())), '\0');
        def.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        def.z.avail_in = uInt(bytes.size());
        def.z.next_out = reinterpret_cast<Bytef*>(packed.data());
        def.z.avail_out = uInt(packed.size());
        if (deflate(&def.z, Z_FINISH) != Z_STREAM_END) throw text::Error("zip: deflate failed");
        packed.resize(def.z.total_out);
        // 0xffffffff itself is refused too, since a reader takes a field at that value as a sign
        // of zip64.
        if (bytes.size() >= 0xffffffff || packed.size() >= 0xffffffff || out.size() >= 0xffffffff ||
            name.size() > 0xffff)
            throw text::Error("zip: an entry is too large for a plain zip");
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
        // Names in UTF-8 say so; a plain ASCII name needs no flag.
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
        // The offset is taken before the local header is appended, so it points at that header;
        // the first file gets 0.
        const uint32_t flags = ascii ? 0 : 0x800, offset = uint32_t(out.size());

        // The run of fields that both headers share, from the version needed to the extra length.
        // The local header has it right after the signature, the directory record after its
        // made-by field.
        auto common = [&](std::string& rec) {
            put16(rec, 20);  // version needed: deflate
            put16(rec, flags);
            put16(rec, 8);  // deflated
            put16(rec, 0);  // time
            put16(rec, 0);  // date
            put32(rec, crc);
            put32(rec, uint32_t(packed.size()));
            put32(rec, uint32_t(bytes.size()));
            put16(rec, uint32_t(name.size()));
            put16(rec, 0);  // extra
        };
        put32(out, kLocalSig);
        common(out);
        out += name;
        out += packed;

        put32(dir, kCentralSig);
        put16(dir, 20);  // made by: MS-DOS attributes, version 2.0
        common(dir);
        put16(dir, 0);  // comment
        put16(dir, 0);  // disk
        put16(dir, 0);  // internal attributes
        put32(dir, 0);  // external attributes
        put32(dir, offset);
        dir += name;
    }
    // As with the sizes, the marker value is refused: 65534 files are the most.
    if (files.size() >= 0xffff || out.size() >= 0xffffffff || dir.size() >= 0xffffffff)
        throw text::Error("zip: the archive is too large for a plain zip");
    const uint32_t dirOffset = uint32_t(out.size());
    out += dir;
    put32(out, kEndSig);
    put16(out, 0);
    put16(out, 0);
    // The count goes in twice, for this disk and for the whole archive; zipReader refuses an
    // archive where the two differ.
    put16(out, uint32_t(files.size()));
    put16(out, uint32_t(files.size()));
    put32(out, uint32_t(dir.size()));
    put32(out, dirOffset);
    put16(out, 0);  // comment
    return out;
}

}  // namespace fontfetch
