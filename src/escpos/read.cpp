// The guard's reading of a byte stream as a printer executes it: one table of the commands a
// printer knows, each with the rule that gives its length from its bytes, and one walk that
// steps over what it can measure and looks at every byte after anything it can't.
#include <algorithm>
#include <array>
#include <cstdint>

#include "escpos/escpos.h"

namespace escpos {

namespace {

uint8_t byteAt(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

// How a command's length follows from its bytes.
enum class Size : uint8_t {
    Fixed,       // n bytes in all
    Counted,     // n head bytes, then a two-byte little-endian count of the bytes that follow
    Counted4,    // n head bytes, then a four-byte count
    TabList,     // ESC D: rising values ended by a NUL
    Glyphs,      // ESC &: a width and the columns of each character
    BitImage,    // ESC *: columns of one or three bytes
    Downloaded,  // GS * x y: x × y × 8 bytes
    BarCode,     // GS k: data to a NUL, or counted
    Raster,      // GS v 0: a header and its rows
};

enum class Role : uint8_t {
    Print,    // prints, lays out or asks; gone with the next ESC @
    Ours,     // a Print command the job builder writes
    Setting,  // changes what the printer keeps, or how it behaves after the job
};

// One row of the table. pattern: hexadecimal bytes; ".." is any byte and "VV/MM" a byte whose
// bits MM are VV. A setting's name is the one findings carry; the others are named after
// their bytes unless they have a name of their own.
struct Row {
    const char* pattern;
    Role role;
    Size size;
    int n;
    const char* name;
};

constexpr Role S = Role::Setting, P = Role::Print, O = Role::Ours;

// Settings first: a stream is matched against them at every byte the printer may read as a
// command. Then the commands that a printer parses with their parameters and data, so that
// the bytes they take are never read as commands of their own. The first row that matches
// wins; a command byte that no row matches is one the reading can't measure.
constexpr Row kRows[] = {
    // The classic settings.
    {"1D 28 4B", S, Size::Fixed, 0, "GS ( K (speed/density)"},
    {"12 23", S, Size::Fixed, 0, "DC2 # (density)"},
    {"1B 37", S, Size::Fixed, 0, "ESC 7 (heat)"},
    {"1D 7C", S, Size::Fixed, 0, "GS | (density)"},
    {"1B 28 41", S, Size::Fixed, 0, "ESC ( A (buzzer)"},
    {"1B 42", S, Size::Fixed, 0, "ESC B (buzzer)"},
    {"07", S, Size::Fixed, 0, "BEL"},
    {"1F 1B 1F", S, Size::Fixed, 0, "US ESC US (NETUM settings)"},
    // What a printer keeps across power cycles: memory switches, saved settings, NV user
    // memory, NV bit images, NV graphics (functions 65 to 68 delete or define them; those
    // that print pass), stored adjustments, logo settings and counters.
    {"1D 28 45", S, Size::Fixed, 0, "GS ( E (memory switches, density, speed, paper width)"},
    {"1D 28 4D", S, Size::Fixed, 0, "GS ( M (save settings)"},
    {"1D 28 43", S, Size::Fixed, 0, "GS ( C (NV user memory)"},
    {"1C 67 31", S, Size::Fixed, 0, "FS g 1 (NV user memory)"},
    {"1C 71", S, Size::Fixed, 0, "FS q (NV bit image)"},
    {"1D 28 4C .. .. .. 41", S, Size::Fixed, 0, "GS ( L (NV graphics)"},
    {"1D 28 4C .. .. .. 42", S, Size::Fixed, 0, "GS ( L (NV graphics)"},
    {"1D 28 4C .. .. .. 43", S, Size::Fixed, 0, "GS ( L (NV graphics)"},
    {"1D 28 4C .. .. .. 44", S, Size::Fixed, 0, "GS ( L (NV graphics)"},
    {"1D 38 4C .. .. .. .. .. 41", S, Size::Fixed, 0, "GS 8 L (NV graphics)"},
    {"1D 38 4C .. .. .. .. .. 42", S, Size::Fixed, 0, "GS 8 L (NV graphics)"},
    {"1D 38 4C .. .. .. .. .. 43", S, Size::Fixed, 0, "GS 8 L (NV graphics)"},
    {"1D 38 4C .. .. .. .. .. 44", S, Size::Fixed, 0, "GS 8 L (NV graphics)"},
    {"1D 28 46", S, Size::Fixed, 0, "GS ( F (stored position adjustment)"},
    {"1C 28 45", S, Size::Fixed, 0, "FS ( E (stored logo settings)"},
    {"1D 67 30", S, Size::Fixed, 0, "GS g 0 (stored counter)"},
    // How the printer behaves until it is switched off: ignoring everything until ESC = 1,
    // the print speed and quality; and switching off, and a buzzer that sounds at once.
    {"1B 3D 00/01", S, Size::Fixed, 0, "ESC = 0 (printer off)"},
    {"1D 45", S, Size::Fixed, 0, "GS E (print speed and quality)"},
    {"10 14 02", S, Size::Fixed, 0, "DLE DC4 2 (power off)"},
    {"10 14 03", S, Size::Fixed, 0, "DLE DC4 3 (buzzer)"},

    // The commands the job builder writes.
    {"1B 40", O, Size::Fixed, 2, nullptr},
    {"1B 4A", O, Size::Fixed, 3, nullptr},
    {"1B 64", O, Size::Fixed, 3, nullptr},
    {"1D 56 41", O, Size::Fixed, 4, nullptr},
    {"1D 56 42", O, Size::Fixed, 4, nullptr},
    {"1D 56 00", O, Size::Fixed, 3, nullptr},
    {"1D 56 01", O, Size::Fixed, 3, nullptr},
    {"1D 56 30", O, Size::Fixed, 3, nullptr},
    {"1D 56 31", O, Size::Fixed, 3, nullptr},
    {"1D 76 30", O, Size::Raster, 0, "GS v 0 (raster picture)"},

    // ESC: character and line settings, positions, pictures.
    {"1B 0C", P, Size::Fixed, 2, nullptr},
    {"1B 32", P, Size::Fixed, 2, nullptr},
    {"1B 3C", P, Size::Fixed, 2, nullptr},
    {"1B 4C", P, Size::Fixed, 2, nullptr},
    {"1B 53", P, Size::Fixed, 2, nullptr},
    {"1B 69", P, Size::Fixed, 2, nullptr},
    {"1B 6D", P, Size::Fixed, 2, nullptr},
    {"1B 20", P, Size::Fixed, 3, nullptr},
    {"1B 21", P, Size::Fixed, 3, nullptr},
    {"1B 25", P, Size::Fixed, 3, nullptr},
    {"1B 2D", P, Size::Fixed, 3, nullptr},
    {"1B 33", P, Size::Fixed, 3, nullptr},
    {"1B 3D", P, Size::Fixed, 3, nullptr},
    {"1B 3F", P, Size::Fixed, 3, nullptr},
    {"1B 45", P, Size::Fixed, 3, nullptr},
    {"1B 47", P, Size::Fixed, 3, nullptr},
    {"1B 4B", P, Size::Fixed, 3, nullptr},
    {"1B 4D", P, Size::Fixed, 3, nullptr},
    {"1B 52", P, Size::Fixed, 3, nullptr},
    {"1B 54", P, Size::Fixed, 3, nullptr},
    {"1B 55", P, Size::Fixed, 3, nullptr},
    {"1B 56", P, Size::Fixed, 3, nullptr},
    {"1B 61", P, Size::Fixed, 3, nullptr},
    {"1B 65", P, Size::Fixed, 3, nullptr},
    {"1B 72", P, Size::Fixed, 3, nullptr},
    {"1B 74", P, Size::Fixed, 3, nullptr},
    {"1B 7B", P, Size::Fixed, 3, nullptr},
    {"1B 24", P, Size::Fixed, 4, nullptr},
    {"1B 5C", P, Size::Fixed, 4, nullptr},
    {"1B 63", P, Size::Fixed, 4, nullptr},
    {"1B 70", P, Size::Fixed, 5, nullptr},
    {"1B 57", P, Size::Fixed, 10, nullptr},
    {"1B 28", P, Size::Counted, 3, nullptr},
    {"1B 44", P, Size::TabList, 0, "ESC D (tab positions)"},
    {"1B 26", P, Size::Glyphs, 0, "ESC & (user-defined characters)"},
    {"1B 2A", P, Size::BitImage, 0, "ESC * (bit image)"},

    // GS: sizes, positions, bar codes, cuts, graphics and other functions with their data.
    {"1D 3A", P, Size::Fixed, 2, nullptr},
    {"1D 21", P, Size::Fixed, 3, nullptr},
    {"1D 2F", P, Size::Fixed, 3, nullptr},
    {"1D 42", P, Size::Fixed, 3, nullptr},
    {"1D 48", P, Size::Fixed, 3, nullptr},
    {"1D 49", P, Size::Fixed, 3, nullptr},
    {"1D 61", P, Size::Fixed, 3, nullptr},
    {"1D 62", P, Size::Fixed, 3, nullptr},
    {"1D 66", P, Size::Fixed, 3, nullptr},
    {"1D 68", P, Size::Fixed, 3, nullptr},
    {"1D 72", P, Size::Fixed, 3, nullptr},
    {"1D 77", P, Size::Fixed, 3, nullptr},
    {"1D 24", P, Size::Fixed, 4, nullptr},
    {"1D 4C", P, Size::Fixed, 4, nullptr},
    {"1D 50", P, Size::Fixed, 4, nullptr},
    {"1D 57", P, Size::Fixed, 4, nullptr},
    {"1D 5C", P, Size::Fixed, 4, nullptr},
    {"1D 56 61", P, Size::Fixed, 4, nullptr},
    {"1D 56 62", P, Size::Fixed, 4, nullptr},
    {"1D 56 67", P, Size::Fixed, 4, nullptr},
    {"1D 56 68", P, Size::Fixed, 4, nullptr},
    {"1D 67 32", P, Size::Fixed, 6, nullptr},
    {"1D 28", P, Size::Counted, 3, nullptr},
    {"1D 38 4C", P, Size::Counted4, 3, nullptr},
    {"1D 2A", P, Size::Downloaded, 0, "GS * (downloaded bit image)"},
    {"1D 6B", P, Size::BarCode, 0, "GS k (bar code)"},

    // FS: Kanji modes, NV pictures that print, reading user memory.
    {"1C 26", P, Size::Fixed, 2, nullptr},
    {"1C 2E", P, Size::Fixed, 2, nullptr},
    {"1C 21", P, Size::Fixed, 3, nullptr},
    {"1C 2D", P, Size::Fixed, 3, nullptr},
    {"1C 43", P, Size::Fixed, 3, nullptr},
    {"1C 57", P, Size::Fixed, 3, nullptr},
    {"1C 3F", P, Size::Fixed, 4, nullptr},
    {"1C 53", P, Size::Fixed, 4, nullptr},
    {"1C 70", P, Size::Fixed, 4, nullptr},
    {"1C 67 32", P, Size::Fixed, 10, nullptr},
    {"1C 28", P, Size::Counted, 3, nullptr},

    // DLE: the real-time requests. DLE EOT 7 and 8 take one byte more than 1 to 4.
    {"10 04 01", P, Size::Fixed, 3, nullptr},
    {"10 04 02", P, Size::Fixed, 3, nullptr},
    {"10 04 03", P, Size::Fixed, 3, nullptr},
    {"10 04 04", P, Size::Fixed, 3, nullptr},
    {"10 04 07", P, Size::Fixed, 4, nullptr},
    {"10 04 08", P, Size::Fixed, 4, nullptr},
    {"10 05", P, Size::Fixed, 3, nullptr},
    {"10 14 01", P, Size::Fixed, 5, nullptr},
    {"10 14 07", P, Size::Fixed, 4, nullptr},
    {"10 14 08", P, Size::Fixed, 10, nullptr},
};

// A row as the reading uses it: its pattern as bytes and masks.
struct Command {
    const Row* row;
    std::string bytes, mask;
    size_t name = 0;  // a setting's place in Table::names

    // Whether rest matches the pattern as far as both go.
    bool matches(std::string_view rest) const {
        for (size_t i = 0; i < std::min(rest.size(), bytes.size()); ++i)
            if ((rest[i] ^ bytes[i]) & mask[i]) return false;
        return true;
    }
    bool at(std::string_view rest) const { return rest.size() >= bytes.size() && matches(rest); }
    // Whether rest ends inside the pattern: it matches as far as it goes.
    bool cutBy(std::string_view rest) const { return rest.size() < bytes.size() && matches(rest); }
};

int hexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

Command compile(const Row& r) {
    Command c{&r, "", ""};
    const std::string_view p = r.pattern;
    for (size_t i = 0; i < p.size();) {
        const size_t end = std::min(p.find(' ', i), p.size());
        const std::string_view tok = p.substr(i, end - i);
        if (tok == "..") {
            c.bytes += '\0';
            c.mask += '\0';
        } else {
            c.bytes += static_cast<char>(hexDigit(tok[0]) * 16 + hexDigit(tok[1]));
            c.mask += tok.size() == 5 ? static_cast<char>(hexDigit(tok[3]) * 16 + hexDigit(tok[4])) : '\xFF';
        }
        i = end + 1;
    }
    return c;
}

// The table's commands by their first byte, settings and the others apart, in table order;
// the settings' names, each once.
struct Table {
    std::array<std::vector<Command>, 256> settings, commands;
    std::vector<std::string_view> names;
    size_t longest = 0;
};

const Table& table() {
    static const Table t = [] {
        Table t;
        for (const Row& r : kRows) {
            Command c = compile(r);
            t.longest = std::max(t.longest, c.bytes.size());
            if (r.role == Role::Setting) {
                const auto at = std::find(t.names.begin(), t.names.end(), std::string_view(r.name));
                c.name = static_cast<size_t>(at - t.names.begin());
                if (at == t.names.end()) t.names.push_back(r.name);
            }
            auto& list = r.role == Role::Setting ? t.settings : t.commands;
            list[static_cast<uint8_t>(c.bytes[0])].push_back(std::move(c));
        }
        return t;
    }();
    return t;
}

const Command* commandAt(std::string_view rest) {
    for (const Command& c : table().commands[byteAt(rest, 0)])
        if (c.at(rest)) return &c;
    return nullptr;
}

// Whether the stream ends inside the pattern of some command (a settings command's too).
bool endsInsideAPattern(std::string_view rest) {
    if (rest.size() >= table().longest) return false;
    const uint8_t first = byteAt(rest, 0);
    for (const auto* list : {&table().settings[first], &table().commands[first]})
        for (const Command& c : *list)
            if (c.cutBy(rest)) return true;
    return false;
}

// The first byte of a command that takes more bytes after it: ESC, GS, FS, DLE, and DC2 and
// US, which lead commands of their own on some printers.
bool commandStart(uint8_t c) { return c == 0x1B || c == 0x1D || c == 0x1C || c == 0x10 || c == 0x12 || c == 0x1F; }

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

// How a command measures at the start of the rest of a stream.
struct Measure {
    enum Kind {
        Whole,      // all of it is there: Len bytes
        Open,       // the stream ends inside it: it needs Len bytes, 0 when the stream can't say
        Untrusted,  // outside what every printer takes: a printer may refuse it and run its
                    // data; Len bytes (at least the first) every printer takes alike
    } kind;
    int64_t len = 0;
};

Measure whole(int64_t len, std::string_view rest) {
    return len <= static_cast<int64_t>(rest.size()) ? Measure{Measure::Whole, len} : Measure{Measure::Open, len};
}

constexpr Measure kOpen{Measure::Open, 0};
constexpr Measure kUntrusted{Measure::Untrusted, 0};

// A count of width little-endian bytes after head bytes, and the bytes it counts.
Measure counted(std::string_view b, size_t head, int width) {
    if (b.size() < head + width) return kOpen;
    int64_t n = 0;
    for (int k = width - 1; k >= 0; --k) n = n * 256 + byteAt(b, head + k);
    return whole(static_cast<int64_t>(head) + width + n, b);
}

// ESC D n1 ... nk NUL: at most 32 rising positions. A printer ends the list at the NUL, or
// at a value not above the one before, which it doesn't take but runs as what follows; a
// printer may also read on to the NUL. Only a list ended by its NUL is read alike by both;
// leniently, the list runs to its NUL. Either way a 33rd value is no position.
Measure tabList(std::string_view b, bool lenient) {
    int prev = 0;
    for (size_t i = 2, k = 0;; ++i, ++k) {
        if (i >= b.size()) return kOpen;
        const int v = byteAt(b, i);
        if (v == 0) return {Measure::Whole, static_cast<int64_t>(i + 1)};
        if (k == 32 || (!lenient && v <= prev)) return {Measure::Untrusted, static_cast<int64_t>(i)};
        prev = v;
    }
}

// ESC & y c1 c2, then for each character from c1 to c2 its width x and y × x bytes. Trusted
// only within the ranges every printer documents (3 bytes high, printable codes, at most the
// font's width): outside them a printer may refuse the command and run its "data".
// Leniently, any codes, up to 3 bytes high and 12 dots wide, the most any font is.
constexpr int64_t kLongestGlyphs = 5 + 256 * (1 + 3 * 12);

Measure glyphs(std::string_view b, const PrinterState& st, bool lenient) {
    if (b.size() < 5) return kOpen;
    const int y = byteAt(b, 2), c1 = byteAt(b, 3), c2 = byteAt(b, 4);
    if (!lenient && (y != 3 || c1 < 0x20 || c2 > 0x7E || c1 > c2)) return kUntrusted;
    if (y > 3) return kUntrusted;
    const int widest = lenient ? 12 : st.fontA ? 12 : 9;
    size_t at = 5;
    for (int c = c1; c <= c2; ++c) {
        if (at >= b.size()) return kOpen;
        const int x = byteAt(b, at);
        if (x > widest) return kUntrusted;
        at += 1 + static_cast<size_t>(y * x);
    }
    return whole(static_cast<int64_t>(at), b);
}

// ESC * m nL nH: nL + 256 nH columns of one byte (m 0 and 1) or three (m 32 and 33).
Measure bitImage(std::string_view b) {
    if (b.size() < 5) return kOpen;
    const uint8_t m = byteAt(b, 2);
    const int64_t cols = byteAt(b, 3) + 256 * int64_t(byteAt(b, 4));
    if (m == 0 || m == 1) return whole(5 + cols, b);
    if (m == 32 || m == 33) return whole(5 + 3 * cols, b);
    return kUntrusted;
}

// GS * x y: x × y × 8 bytes; printers take x and y of 1 and more, y at most 48 and x × y
// at most 1536.
Measure downloaded(std::string_view b, bool lenient) {
    if (b.size() < 4) return kOpen;
    const int64_t x = byteAt(b, 2), y = byteAt(b, 3);
    if (!lenient && (x == 0 || y == 0 || y > 48 || x * y > 1536)) return kUntrusted;
    return whole(4 + x * y * 8, b);
}

// GS k m: a bar code. Forms 0 to 6 run to a NUL, 65 to 78 carry a count. Its data is taken
// as data only when every byte is one the symbology encodes: a printer stops at a byte it
// doesn't and reads on from there as commands. Only CODE93 and CODE128 (after its code set,
// "{A" to "{C") encode control characters.
Measure barCode(std::string_view b, bool lenient) {
    if (b.size() < 3) return kOpen;
    const uint8_t m = byteAt(b, 2);
    if (m <= 6) {
        for (size_t i = 3; i < 3 + 256; ++i) {
            if (i >= b.size()) return kOpen;
            if (b[i] == '\0') return {Measure::Whole, static_cast<int64_t>(i + 1)};
            if (!lenient && !printable(byteAt(b, i))) return kUntrusted;
        }
        return kUntrusted;
    }
    if (m < 65 || m > 78) return kUntrusted;
    const Measure len = counted(b, 3, 1);
    if (len.kind != Measure::Whole || lenient) return len;
    const std::string_view data = b.substr(4, static_cast<size_t>(len.len - 4));
    bool controls = m == 72;
    if (m == 73) {
        if (data.size() < 2 || data[0] != '{' || data[1] < 'A' || data[1] > 'C') return kUntrusted;
        controls = true;
    }
    for (const char ch : data) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (controls ? c > 0x7F : !printable(c)) return kUntrusted;
    }
    return len;
}

bool rasterMode(uint8_t m) { return m <= 3 || (m >= 0x30 && m <= 0x33); }

int64_t rasterBytes(std::string_view b) { return byteAt(b, 4) + 256 * int64_t(byteAt(b, 5)); }
int64_t rasterRows(std::string_view b) { return byteAt(b, 6) + 256 * int64_t(byteAt(b, 7)); }

// The dots a row of a raster header at the start of b prints: its bytes, eight dots each,
// twice as many in the double-width modes (1 and 3).
int64_t rasterDots(std::string_view b) {
    const int64_t dots = 8 * rasterBytes(b);
    return (byteAt(b, 3) & 1) != 0 ? 2 * dots : dots;
}

// GS v 0 m xL xH yL yH and its rows, in the modes a printer draws (0 to 3, "0" to "3"); any
// other mode is no picture to a printer, which runs what follows as commands. A picture
// printers refuse (no rows or bytes, more rows than they take, wider than the paper) is
// untrusted: they run its data as commands.
Measure raster(std::string_view b, int64_t maxDots, bool lenient) {
    if (b.size() < 8) return kOpen;
    if (!rasterMode(byteAt(b, 3))) return kUntrusted;
    const Measure m = whole(8 + rasterBytes(b) * rasterRows(b), b);
    if (lenient || m.kind != Measure::Whole) return m;
    if (rasterBytes(b) == 0 || rasterRows(b) == 0 || rasterRows(b) > kMaxRasterRows) return kUntrusted;
    if (maxDots > 0 && rasterDots(b) > maxDots) return kUntrusted;
    return m;
}

// The most bytes a command of c's rule can take, where that bounds the work of measuring it:
// beyond that far from the end, it can't be open there.
int64_t longest(const Command& c) {
    switch (c.row->size) {
        case Size::TabList: return 2 + 33;
        case Size::Glyphs: return kLongestGlyphs;
        case Size::BarCode: return 3 + 257;
        default: return INT64_MAX;
    }
}

// The command c at the start of b, measured as the printer parses it. Leniently, the ranges
// a printer may refuse are taken, so that a command some printer would still be waiting to
// finish at the end of the stream shows as open.
Measure measure(const Command& c, std::string_view b, const PrinterState& st, int64_t maxDots, bool lenient) {
    const Row& r = *c.row;
    switch (r.size) {
        case Size::Fixed: return whole(r.n, b);
        case Size::Counted: return counted(b, static_cast<size_t>(r.n), 2);
        case Size::Counted4: return counted(b, static_cast<size_t>(r.n), 4);
        case Size::TabList: return tabList(b, lenient);
        case Size::Glyphs: return glyphs(b, st, lenient);
        case Size::BitImage: return bitImage(b);
        case Size::Downloaded: return downloaded(b, lenient);
        case Size::BarCode: return barCode(b, lenient);
        case Size::Raster: return raster(b, maxDots, lenient);
    }
    return kUntrusted;
}

// The first `shown` bytes of b as a command's name in a message: "GS ( k", "DLE DC4 8". The
// second byte is shown by its name when it is a control character; later ones, and bytes
// that don't print, by their number.
std::string bytesName(std::string_view b, size_t shown) {
    static const char* const kControls[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                              "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                              "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                              "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string s;
    for (size_t i = 0; i < std::min(shown, b.size()); ++i) {
        const uint8_t v = byteAt(b, i);
        if (!s.empty()) s += ' ';
        if (v < 32 && i < 2) s += kControls[v];
        else if (v == 32) s += "SP";
        else if (printable(v)) s += static_cast<char>(v);
        else s += std::to_string(v);
    }
    return s;
}

// A command's name: its own, else its bytes, with a counted command's function byte.
std::string nameOf(const Command& c, std::string_view b) {
    if (c.row->name != nullptr) return c.row->name;
    const bool counts = c.row->size == Size::Counted || c.row->size == Size::Counted4;
    return bytesName(b, counts ? static_cast<size_t>(c.row->n) : c.bytes.size());
}

// The whole reading. Once it meets a command it can't measure (one it doesn't know,
// parameters outside what every printer takes, a picture the printer may refuse, a command
// cut off by the end, or a settings command) it no longer knows where the printer's next
// command starts: any later byte may be one, and a picture header may be a command's
// parameters. From there every byte is looked at as a command's start and nothing is
// stepped over, pictures included.
class Reader {
public:
    Reader(std::string_view d, int64_t maxDots) : d_(d), maxDots_(maxDots) {}

    Reading Run() {
        size_t i = 0;
        while (i < d_.size()) i += step(i);
        return std::move(out_);
    }

private:
    std::string_view d_;
    int64_t maxDots_;
    bool lost_ = false;
    PrinterState st_;
    Reading out_;
    static constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> place_ = std::vector<size_t>(table().names.size(), kNone);  // a name's finding

    // Reads at offset i; returns how far to go on.
    size_t step(size_t i) {
        const std::string_view rest = d_.substr(i);
        if (settings(i, rest)) {
            lost_ = true;
            return 1;
        }
        const Command* c = commandAt(rest);
        if (c == nullptr) {
            if (endsInsideAPattern(rest)) unfinished(i, nullptr, rest, kOpen);
            else if (commandStart(byteAt(rest, 0))) lost_ = true;
            return 1;
        }
        // Lost, a command is looked at only for whether the stream ends inside it; the
        // commands whose measuring walks their data are walked only near the end, so that
        // every byte's look costs the same.
        if (lost_) {
            if (!out_.Open && static_cast<int64_t>(rest.size()) <= longest(*c)) {
                const Measure loose = measure(*c, rest, st_, maxDots_, true);
                if (loose.kind == Measure::Open) unfinished(i, c, rest, loose);
            }
            return 1;
        }
        const Measure loose = measure(*c, rest, st_, maxDots_, true);
        if (loose.kind == Measure::Open) unfinished(i, c, rest, loose);
        const Measure m = measure(*c, rest, st_, maxDots_, false);
        // The widest picture with rows whose data is all there, trusted or not: a printer
        // that takes it prints it too wide.
        if (c->row->size == Size::Raster && loose.kind == Measure::Whole && rasterRows(rest) > 0)
            out_.Widest = std::max(out_.Widest, rasterDots(rest));
        if (m.kind != Measure::Whole) {
            lost_ = true;
            return m.kind == Measure::Untrusted ? static_cast<size_t>(std::max<int64_t>(m.len, 1)) : 1;
        }
        st_.after(rest, m.len);
        return static_cast<size_t>(m.len);
    }

    // Records every settings command that starts at i; whether there was one.
    bool settings(size_t i, std::string_view rest) {
        bool any = false;
        for (const Command& c : table().settings[byteAt(rest, 0)]) {
            if (!c.at(rest)) continue;
            any = true;
            size_t& at = place_[c.name];
            if (at != kNone) {
                ++out_.Found[at].Count;
            } else {
                at = out_.Found.size();
                out_.Found.push_back({c.row->name, static_cast<int64_t>(i), 1});
            }
        }
        return any;
    }

    void unfinished(size_t i, const Command* c, std::string_view rest, Measure m) {
        if (out_.Open) return;
        Unfinished u;
        u.Offset = static_cast<int64_t>(i);
        u.Have = static_cast<int64_t>(rest.size());
        u.Need = m.len;
        u.Name = c != nullptr ? nameOf(*c, rest) : bytesName(rest, rest.size());
        u.Picture = c != nullptr && c->row->size == Size::Raster && rest.size() >= 8;
        out_.Open = std::move(u);
    }
};

}  // namespace

Reading Read(std::string_view data, int64_t maxDots) { return Reader(data, maxDots).Run(); }

std::vector<Finding> Scan(std::string_view data, int64_t maxDots) { return Read(data, maxDots).Found; }

int64_t RasterDots(std::string_view data) { return Read(data).Widest; }

int64_t known(std::string_view b, int64_t maxDots) {
    if (b.empty()) return 0;
    const Command* c = commandAt(b);
    if (c == nullptr || c->row->role != Role::Ours) return 0;
    const Measure m = measure(*c, b, PrinterState{}, maxDots, false);
    return m.kind == Measure::Whole ? m.len : 0;
}

}  // namespace escpos
