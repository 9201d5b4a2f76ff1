#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "escpos/escpos.h"
#include "py/py.h"

namespace escpos {

int64_t CutFeed = 0;

namespace {

// Splits a count into commands of at most 255 units each.
std::string repeat(uint8_t a, uint8_t b, int64_t n) {
    std::string out;
    while (n > 0) {
        const int64_t k = std::min<int64_t>(n, 255);
        out += static_cast<char>(a);
        out += static_cast<char>(b);
        out += static_cast<char>(k);
        n -= k;
    }
    return out;
}

std::string FeedDots(int64_t n) { return repeat(0x1B, 0x4A, n); }
std::string Feed(int64_t n) { return repeat(0x1B, 0x64, n); }

std::string Cut() {
    const int64_t n = std::clamp<int64_t>(CutFeed, 0, 255);
    return std::string{'\x1D', '\x56', '\x42', static_cast<char>(n)};
}

// A settings command as the scan matches it: its bytes, with any byte at the places the
// mask clears (a command whose function byte follows its length bytes).
struct Setting {
    std::string Name;
    std::string Bytes;
    std::string Mask;  // as long as Bytes: 0xFF must match, 0x00 matches anything

    bool At(std::string_view rest) const {
        if (rest.size() < Bytes.size()) return false;
        for (size_t i = 0; i < Bytes.size(); ++i)
            if ((rest[i] ^ Bytes[i]) & Mask[i]) return false;
        return true;
    }
};

// "1D 28 4C .. .. .. 43": hexadecimal bytes, ".." for a byte that may be anything.
Setting row(std::string name, std::string_view hex) {
    Setting s{std::move(name), "", ""};
    for (size_t i = 0; i + 1 < hex.size(); i += 3) {
        const std::string_view b = hex.substr(i, 2);
        if (b == "..") {
            s.Bytes += '\0';
            s.Mask += '\0';
        } else {
            s.Bytes += static_cast<char>(std::stoi(std::string(b), nullptr, 16));
            s.Mask += '\xFF';
        }
    }
    return s;
}

// The device-settings commands the program never sends. The first eight are the classic
// ones; the rest write what a printer keeps across power cycles (memory switches, saved
// settings, NV user memory, NV bit images and NV graphics).
const std::vector<Setting>& settingsCommands() {
    static const std::vector<Setting> table = [] {
        std::vector<Setting> t = {
            row("GS ( K (speed/density)", "1D 28 4B"),
            row("DC2 # (density)", "12 23"),
            row("ESC 7 (heat)", "1B 37"),
            row("GS | (density)", "1D 7C"),
            row("ESC ( A (buzzer)", "1B 28 41"),
            row("ESC B (buzzer)", "1B 42"),
            row("BEL", "07"),
            row("US ESC US (NETUM settings)", "1F 1B 1F"),
            row("GS ( E (memory switches, density, speed, paper width)", "1D 28 45"),
            row("GS ( M (save settings)", "1D 28 4D"),
            row("GS ( C (NV user memory)", "1D 28 43"),
            row("FS g 1 (NV user memory)", "1C 67 31"),
            row("FS q (NV bit image)", "1C 71"),
        };
        // Functions 65 to 68 delete or define NV graphics; the graphics that print pass.
        for (const char* fn : {"41", "42", "43", "44"}) {
            t.push_back(row("GS ( L (NV graphics)", std::string("1D 28 4C .. .. .. ") + fn));
            t.push_back(row("GS 8 L (NV graphics)", std::string("1D 38 4C .. .. .. .. .. ") + fn));
        }
        return t;
    }();
    return table;
}

}  // namespace

namespace {

// The bytes Raster writes for the page.
int64_t rasterSize(const pil::Image& page, int64_t band) {
    if (band <= 0 || page.H <= 0) return 0;
    return (page.W + 7) / 8 * page.H + (page.H + band - 1) / band * 8;
}

}  // namespace

// The bit of each pixel, eight pixels a byte, leftmost at 0x80: a grey value below 128 has
// its top bit clear. Eight greys are read as one word; the multiplication gathers the top
// bits of its bytes into its top byte, the first byte's bit highest.
void PackRow(const uint8_t* px, int64_t w, char* o) {
    constexpr uint64_t kTops = 0x8080808080808080ULL;
    constexpr uint64_t kGather = 0x8040201008040201ULL;
    int64_t x = 0;
    for (; x + 8 <= w; x += 8) {
        uint64_t v;
        std::memcpy(&v, px + x, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        const uint64_t ink = (~v & kTops) >> 7;
        *o++ = static_cast<char>((ink * kGather) >> 56);
    }
    if (x < w) {
        uint8_t byte = 0;
        for (int64_t i = 0; x + i < w; ++i)
            if (px[x + i] < 128) byte |= static_cast<uint8_t>(0x80 >> i);
        *o = static_cast<char>(byte);
    }
}

namespace {

// Raster's bands, written at the end of out.
void appendRaster(std::string& out, const pil::Image& page, int64_t band) {
    if (band == 0) py::Raise("ValueError", "range() arg 3 must not be zero");
    // A grey page is read where it lies; other modes are made grey first.
    const pil::Image converted = page.Mode == "L" ? pil::Image() : page.ConvertDither("L", 3);
    const pil::Image& grey = page.Mode == "L" ? page : converted;
    if (band < 0 || grey.H <= 0) return;
    out.reserve(out.size() + static_cast<size_t>(rasterSize(grey, band)));
    RasterRows rows(out, grey.W, band);
    for (int64_t y = 0; y < grey.H; ++y) rows.Row(grey.row(y));
    rows.Finish();
}

}  // namespace

RasterRows::RasterRows(std::string& out, int64_t w, int64_t band)
    : out_(out), w_(std::max<int64_t>(w, 0)), band_(band), xBytes_((w_ + 7) / 8) {
    if (band <= 0) py::Raise("ValueError", "range() arg 3 must not be zero");
}

void RasterRows::Row(const uint8_t* grey) {
    if (rows_ == 0) {
        head_ = out_.size();
        const char head[8] = {'\x1D', '\x76', '\x30', '\x00', static_cast<char>(xBytes_ & 0xFF),
                              static_cast<char>((xBytes_ >> 8) & 0xFF), 0, 0};
        out_.append(head, 8);
    }
    const size_t at = out_.size();
    out_.resize(at + static_cast<size_t>(xBytes_));
    PackRow(grey, w_, out_.data() + at);
    ++total_;
    if (++rows_ == band_) Finish();
}

int64_t RasterRows::Finish() {
    if (rows_ > 0) {
        out_[head_ + 6] = static_cast<char>(rows_ & 0xFF);
        out_[head_ + 7] = static_cast<char>((rows_ >> 8) & 0xFF);
        rows_ = 0;
    }
    return total_;
}

std::string JobStart() { return "\x1B\x40"; }

std::string JobEnd(bool cut, int64_t feed) {
    // A cut feeds the paper past the last band; a page torn off by hand needs that feed too.
    return Feed(feed) + (cut ? Cut() : FeedDots(std::clamp<int64_t>(CutFeed, 0, 255)));
}

std::string Raster(const pil::Image& page, int64_t band) {
    std::string out;
    appendRaster(out, page, band);
    return out;
}

std::string Job(std::span<const pil::Image> pages, bool cut, int64_t feed, int64_t band) {
    // Made in one buffer of its final size: a long receipt's job is megabytes.
    int64_t size = 2 + 8 + 3 * (std::max<int64_t>(feed, 0) / 255 + 1);
    for (const pil::Image& p : pages) size += rasterSize(p, band) + 3 + 4;
    std::string out;
    out.reserve(static_cast<size_t>(size));
    out += JobStart();
    for (size_t i = 0; i < pages.size(); ++i) {
        appendRaster(out, pages[i], band);
        if (i + 1 < pages.size()) {
            out += FeedDots(24);
            if (cut) out += Cut();
        }
    }
    out += JobEnd(cut, feed);
    return out;
}

std::string Job(std::initializer_list<pil::Image> pages, bool cut, int64_t feed, int64_t band) {
    return Job(std::span<const pil::Image>(pages.begin(), pages.size()), cut, feed, band);
}

namespace {

bool rasterMode(uint8_t m) { return m <= 3 || (m >= 0x30 && m <= 0x33); }

// The dots a row of a raster header at the start of b prints: its bytes, eight dots each,
// twice as many in the double-width modes (1 and 3).
int64_t rasterDots(std::string_view b) {
    const auto at = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
    const int64_t dots = 8 * (at(4) + 256 * int64_t(at(5)));
    return (at(3) & 1) != 0 ? 2 * dots : dots;
}

// The image bytes a raster header claims: bytes per row times rows.
int64_t rasterData(std::string_view b) {
    const auto at = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
    return (at(4) + 256 * int64_t(at(5))) * (at(6) + 256 * int64_t(at(7)));
}

bool rasterHeader(std::string_view b) {
    return b.size() >= 8 && b[0] == '\x1D' && b[1] == '\x76' && b[2] == '\x30' && rasterMode(static_cast<uint8_t>(b[3]));
}

}  // namespace

int64_t known(std::string_view b, int64_t maxDots) {
    const size_t n = b.size();
    auto at = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
    // Modes 0 to 3 (or "0" to "3"): any other mode is no image to a printer, which reads
    // what follows as commands. A header whose data runs past the end of the stream, or that
    // is wider than the paper, is no image either: a printer refuses it and reads its "data"
    // as commands, so the scan goes on inside it.
    if (rasterHeader(b)) {
        const int64_t len = 8 + rasterData(b);
        if (len > static_cast<int64_t>(n)) return 0;
        if (maxDots > 0 && rasterDots(b) > maxDots) return 0;
        return len;
    }
    if (n >= 2 && at(0) == 0x1B && at(1) == 0x40) return 2;
    if (n < 3) return 0;
    if (at(0) == 0x1B && (at(1) == 0x64 || at(1) == 0x4A)) return 3;
    if (n >= 4 && at(0) == 0x1D && at(1) == 0x56 && (at(2) == 0x41 || at(2) == 0x42)) return 4;
    if (at(0) == 0x1D && at(1) == 0x56 && (at(2) == 0x00 || at(2) == 0x01 || at(2) == 0x30 || at(2) == 0x31))
        return 3;
    return 0;
}

namespace {

uint8_t byteAt(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

// The length of a command with a length field: head bytes, then a count of the bytes that
// follow in `width` little-endian bytes. 0 when the command doesn't all fit.
int64_t counted(std::string_view b, size_t head, int width, int64_t extra = 0) {
    if (b.size() < head + width) return 0;
    int64_t n = 0;
    for (int k = width - 1; k >= 0; --k) n = n * 256 + byteAt(b, head + k);
    const int64_t len = static_cast<int64_t>(head) + width + n + extra;
    return len <= static_cast<int64_t>(b.size()) ? len : 0;
}

// The length up to and with the first NUL within limit bytes; 0 when there is none.
int64_t toNul(std::string_view b, size_t from, size_t limit) {
    for (size_t i = from; i < b.size() && i < limit; ++i)
        if (b[i] == '\0') return static_cast<int64_t>(i + 1);
    return 0;
}

bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// What earlier commands set that changes how long a later one is: the font, whose width
// bounds a downloaded character.
struct PrinterState {
    bool fontA = true;

    // Follows the command of length k at the start of b.
    void after(std::string_view b, int64_t k) {
        if (k < 2 || byteAt(b, 0) != 0x1B) return;
        const uint8_t c = byteAt(b, 1);
        if (c == 0x40) fontA = true;                                // ESC @
        if (c == 0x21 && k >= 3) fontA = (byteAt(b, 2) & 1) == 0;  // ESC ! n: bit 0 is font B
        if (c == 0x4D && k >= 3) fontA = byteAt(b, 2) == 0 || byteAt(b, 2) == 0x30;  // ESC M n
    }
};

// ESC & y c1 c2, then for each character from c1 to c2 its width x and y × x bytes. Measured
// only within the ranges every printer documents (3 bytes high, printable codes, at most the
// font's width): outside them a printer may refuse the command and run its "data".
int64_t downloadedChars(std::string_view b, const PrinterState& st) {
    if (b.size() < 5) return 0;
    const int y = byteAt(b, 2), c1 = byteAt(b, 3), c2 = byteAt(b, 4);
    if (y != 3 || c1 < 0x20 || c2 > 0x7E || c1 > c2) return 0;
    const int widest = st.fontA ? 12 : 9;
    size_t at = 5;
    for (int c = c1; c <= c2; ++c) {
        if (at >= b.size()) return 0;
        const int x = byteAt(b, at);
        if (x > widest) return 0;
        at += 1 + static_cast<size_t>(y * x);
    }
    return at <= b.size() ? static_cast<int64_t>(at) : 0;
}

// GS k m: a bar code. Forms 0 to 6 run to a NUL, 65 to 78 carry a count. Its data is taken
// as data only when every byte is one the symbology encodes: a printer stops at a byte it
// doesn't and reads on from there as commands. Only CODE93 and CODE128 (after its code set,
// "{A" to "{C") encode control characters.
int64_t barCode(std::string_view b) {
    if (b.size() < 3) return 0;
    const uint8_t m = byteAt(b, 2);
    if (m <= 6) {
        for (size_t i = 3; i < b.size() && i < 3 + 256; ++i) {
            if (b[i] == '\0') return static_cast<int64_t>(i + 1);
            if (!printable(byteAt(b, i))) return 0;
        }
        return 0;
    }
    if (m < 65 || m > 78) return 0;
    const int64_t len = counted(b, 3, 1);
    if (len == 0) return 0;
    const std::string_view data = b.substr(4, static_cast<size_t>(len - 4));
    bool controls = m == 72;
    if (m == 73) {
        if (data.size() < 2 || data[0] != '{' || data[1] < 'A' || data[1] > 'C') return 0;
        controls = true;
    }
    for (const char ch : data) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (controls ? c > 0x7F : !printable(c)) return 0;
    }
    return len;
}

// DLE DC4 fn: the real-time requests, each with its fixed parameters.
int64_t realTime(std::string_view b) {
    if (b.size() < 3) return 0;
    int64_t n = 0;
    switch (byteAt(b, 2)) {
        case 1: case 2: n = 5; break;  // pulse a drawer; power off
        case 3: n = 8; break;          // sound the buzzer
        case 7: n = 4; break;          // send a status
        case 8: n = 10; break;         // clear the buffers
        default: return 0;
    }
    return n <= static_cast<int64_t>(b.size()) ? n : 0;
}

// The length of a printing or layout command that a printer parses with its parameters
// (and, for pictures and bar codes, their data), so that the bytes it takes are never read
// as commands of their own. 0 for a command it doesn't know, whose parameters are outside
// what it can measure, or whose data runs past the end.
int64_t withParams(std::string_view b, const PrinterState& st) {
    if (b.size() < 2) return 0;
    const uint8_t c0 = byteAt(b, 0), c1 = byteAt(b, 1);
    auto fixed = [&](int64_t n) { return n <= static_cast<int64_t>(b.size()) ? n : 0; };
    if (c0 == 0x1B) {  // ESC
        switch (c1) {
            case 0x0C: case 0x32: case 0x3C: case 0x40: case 0x4C: case 0x53: case 0x69: case 0x6D:
                return 2;
            case 0x20: case 0x21: case 0x25: case 0x2D: case 0x33: case 0x3D: case 0x3F: case 0x45: case 0x47:
            case 0x4A: case 0x4B: case 0x4D: case 0x52: case 0x54: case 0x55: case 0x56: case 0x61: case 0x64:
            case 0x65: case 0x72: case 0x74: case 0x7B:
                return fixed(3);
            case 0x24: case 0x5C: case 0x63:
                return fixed(4);
            case 0x70:
                return fixed(5);
            case 0x57:
                return fixed(10);
            case 0x44:
                return toNul(b, 2, 2 + 33);
            case 0x26:
                return downloadedChars(b, st);
            case 0x2A: {  // ESC * m nL nH: a bit image of nL + 256 nH columns, 1 or 3 bytes each
                if (b.size() < 5) return 0;
                const uint8_t m = byteAt(b, 2);
                const int64_t cols = byteAt(b, 3) + 256 * int64_t(byteAt(b, 4));
                if (m == 0 || m == 1) return fixed(5 + cols);
                if (m == 32 || m == 33) return fixed(5 + 3 * cols);
                return 0;
            }
            case 0x28:
                return counted(b, 3, 2);
            default:
                return 0;
        }
    }
    if (c0 == 0x1D) {  // GS
        switch (c1) {
            case 0x21: case 0x2F: case 0x42: case 0x48: case 0x49: case 0x61: case 0x62: case 0x66: case 0x68:
            case 0x72: case 0x77:
                return fixed(3);
            case 0x24: case 0x4C: case 0x50: case 0x57: case 0x5C:
                return fixed(4);
            case 0x3A:
                return 2;
            case 0x28:  // GS ( fn pL pH: pL + 256 pH bytes follow, whatever the function
                return counted(b, 3, 2);
            case 0x38:  // GS 8 L p1 p2 p3 p4: a four-byte count
                return b.size() >= 3 && byteAt(b, 2) == 0x4C ? counted(b, 3, 4) : 0;
            case 0x2A: {  // GS * x y: x × y × 8 bytes
                if (b.size() < 4) return 0;
                return fixed(4 + int64_t(byteAt(b, 2)) * byteAt(b, 3) * 8);
            }
            case 0x6B:
                return barCode(b);
            case 0x56: {  // GS V m, and GS V m n for the forms that feed first
                if (b.size() < 3) return 0;
                const uint8_t m = byteAt(b, 2);
                if (m == 0 || m == 1 || m == 0x30 || m == 0x31) return 3;
                if (m == 0x41 || m == 0x42 || m == 0x61 || m == 0x62 || m == 0x67 || m == 0x68) return fixed(4);
                return 0;
            }
            default:
                return 0;
        }
    }
    if (c0 == 0x1C) {  // FS
        switch (c1) {
            case 0x26: case 0x2E:
                return 2;
            case 0x21: case 0x2D: case 0x43: case 0x57:
                return fixed(3);
            case 0x3F: case 0x53: case 0x70:  // FS ? c1 c2, FS S n1 n2, FS p n m
                return fixed(4);
            case 0x67:  // FS g 2 m a1 a2 a3 a4 nL nH reads user memory (FS g 1 writes it)
                return b.size() >= 3 && byteAt(b, 2) == 0x32 ? fixed(10) : 0;
            case 0x28:
                return counted(b, 3, 2);
            default:
                return 0;
        }
    }
    if (c0 == 0x10) {  // DLE
        if (c1 == 0x04 || c1 == 0x05) return fixed(3);
        if (c1 == 0x14) return realTime(b);
        return 0;
    }
    return 0;
}

// The first byte of a command that takes more bytes after it: ESC, GS, FS, DLE, and DC2 and
// US, which lead commands of their own on some printers.
bool commandStart(uint8_t c) { return c == 0x1B || c == 0x1D || c == 0x1C || c == 0x10 || c == 0x12 || c == 0x1F; }

// Whether a settings command starts b. Most bytes start none: their first byte says so.
bool settingAt(std::string_view b) {
    if (b.empty()) return false;
    switch (byteAt(b, 0)) {
        case 0x07: case 0x12: case 0x1B: case 0x1C: case 0x1D: case 0x1F:
            break;
        default:
            return false;
    }
    for (const Setting& row : settingsCommands())
        if (row.At(b)) return true;
    return false;
}

// One walk through a stream as a printer parses it. found is called for every offset where
// a settings command starts that the printer reads as a command; image for every picture it
// steps over; cutShort for a picture header whose data runs past the end.
//
// Once the walk meets a command it can't measure (one it doesn't know, parameters outside
// what it can measure, a picture the printer may refuse, or a settings command) it no
// longer knows where the printer's next command starts: any later byte may be one, and a
// picture header may be a command's parameters. From there every byte is looked at and
// nothing is stepped over, pictures included.
template <class Found, class Image, class Short>
void walk(std::string_view d, int64_t maxDots, Found found, Image image, Short cutShort) {
    size_t i = 0;
    bool lost = false;
    PrinterState st;
    while (i < d.size()) {
        const std::string_view rest = d.substr(i);
        if (settingAt(rest)) {
            // Found; the bytes after its first are looked at too.
            found(i);
            lost = true;
            ++i;
            continue;
        }
        if (lost) {
            ++i;
            continue;
        }
        if (rasterHeader(rest)) {
            const int64_t k = known(rest, maxDots);
            if (k > 0) {
                image(rest);
                i += static_cast<size_t>(k);
                continue;
            }
            // Wider than the paper, or its data runs past the end: the printer refuses it or
            // waits for more, and its bytes are read as commands.
            if (known(rest) == 0) cutShort(i);
            lost = true;
            ++i;
            continue;
        }
        if (const int64_t k = withParams(rest, st); k > 0) {
            st.after(rest, k);
            i += static_cast<size_t>(k);
            continue;
        }
        if (commandStart(byteAt(d, i))) lost = true;
        ++i;
    }
}

}  // namespace

int64_t RasterDots(std::string_view d) {
    int64_t widest = 0;
    walk(
        d, 0, [](size_t) {},
        [&](std::string_view rest) { widest = std::max(widest, rasterDots(rest)); }, [](size_t) {});
    return widest;
}

std::optional<Truncated> TruncatedPicture(std::string_view d) {
    std::optional<Truncated> first;
    walk(
        d, 0, [](size_t) {}, [](std::string_view) {},
        [&](size_t at) {
            if (first) return;
            const std::string_view h = d.substr(at);
            first = Truncated{static_cast<int64_t>(at), rasterData(h), static_cast<int64_t>(h.size()) - 8};
        });
    return first;
}

std::vector<Finding> Scan(std::string_view d, int64_t maxDots) {
    std::vector<Finding> found;
    std::map<std::string, size_t> place;
    walk(
        d, maxDots,
        [&](size_t i) {
            const std::string_view rest = d.substr(i);
            for (const Setting& row : settingsCommands()) {
                if (!row.At(rest)) continue;
                auto it = place.find(row.Name);
                if (it != place.end()) {
                    ++found[it->second].Count;
                } else {
                    place.emplace(row.Name, found.size());
                    found.push_back({row.Name, static_cast<int64_t>(i), 1});
                }
            }
        },
        [](std::string_view) {}, [](size_t) {});
    return found;
}

}  // namespace escpos
