// The guard's reading of a byte stream as a printer executes it: one table of every command the
// guard knows, each with the ranges of its parameters and the rule that gives its length from
// its bytes, and one walk that places every byte of the stream in that table. A byte it can't
// place (a command or function it doesn't know, a parameter out of range, a length it can't
// trust) is a finding of its own: from there the walk no longer knows where the printer's next
// command starts, and looks at every later byte as one.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "escpos/escpos.h"

namespace escpos {

namespace {

uint8_t byteAt(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

// How a command's length follows from its bytes, beyond the bytes of its pattern.
enum class Size : uint8_t {
    Fixed,       // the pattern's bytes, no more
    Counted,     // the pattern's count (#2 or #4, little-endian) says how many bytes follow it
    TabList,     // ESC D: rising values ended by a NUL
    Glyphs,      // ESC &: a width and the columns of each character
    BitImage,    // ESC *: columns of one or three bytes
    Downloaded,  // GS * x y: x × y × 8 bytes
    BarCode,     // GS k: data to a NUL, or counted
    Raster,      // GS v 0: a header and its rows
    Graphics,    // GS ( L, GS 8 L 112 and 113: counted, the count agreeing with the picture's size
};

enum class Role : uint8_t {
    Print,    // prints, lays out or asks; gone with the next ESC @
    Ours,     // a Print command the job builder writes
    Setting,  // changes what the printer keeps, or how it behaves after the job
};

// Real-time commands: a printer runs them the moment they arrive, inside another command's
// parameters or data too.
enum class Live : uint8_t {
    No,
    Yes,     // run where they arrive; inside data they change nothing the reading follows
    Clears,  // clears the printer's buffers: inside data, what follows is read as new commands
};

// One row of the table. pattern, one token a byte:
//   XX      the byte (hexadecimal), which names the command
//   VV/MM   a byte whose bits MM are VV, naming the command
//   <...>   a byte among these values ("<00-06,41-4E>"), naming the command
//   ..      a parameter, any value
//   =XX     a parameter that must be XX
//   [...]   a parameter among these values
//   #2, #4  a little-endian count of that many bytes: the bytes that follow it, lo to hi
// A byte that names no command of the table is an unknown command; a parameter outside its
// values is out of range. A setting's name is the one findings carry; the others are named
// after their bytes unless they have a name of their own.
struct Row {
    const char* pattern;
    Role role;
    Size size = Size::Fixed;
    const char* name = nullptr;
    int64_t lo = 0, hi = 0;  // Counted: the counts printers take
    Live live = Live::No;
};

constexpr Role S = Role::Setting, P = Role::Print, O = Role::Ours;
constexpr Size Fixed = Size::Fixed, Counted = Size::Counted;

// Settings first: at every byte the printer may read as a command, they are looked for first.
// Then every command the guard knows, with the ranges printers document for its parameters.
// The first row that a command's bytes name wins.
constexpr Row kRows[] = {
    // The classic settings.
    {"1D 28 4B", S, Fixed, "GS ( K (speed/density)"},
    {"12 23", S, Fixed, "DC2 # (density)"},
    {"1B 37", S, Fixed, "ESC 7 (heat)"},
    {"1D 7C", S, Fixed, "GS | (density)"},
    {"1B 28 41", S, Fixed, "ESC ( A (buzzer)"},
    {"1B 42", S, Fixed, "ESC B (buzzer)"},
    {"07", S, Fixed, "BEL"},
    {"1F 1B 1F", S, Fixed, "US ESC US (NETUM settings)"},
    // What a printer keeps across power cycles: memory switches, saved settings, NV user
    // memory, NV bit images, NV graphics (functions 65 to 68 delete or define them; those
    // that print pass), stored adjustments, logo settings, counters and the paper layout.
    {"1D 28 45", S, Fixed, "GS ( E (memory switches, density, speed, paper width)"},
    {"1D 28 4D", S, Fixed, "GS ( M (save settings)"},
    {"1D 28 43", S, Fixed, "GS ( C (NV user memory)"},
    {"1C 67 31", S, Fixed, "FS g 1 (NV user memory)"},
    {"1C 71", S, Fixed, "FS q (NV bit image)"},
    {"1D 28 4C .. .. .. <41-44>", S, Fixed, "GS ( L (NV graphics)"},
    {"1D 38 4C .. .. .. .. .. <41-44>", S, Fixed, "GS 8 L (NV graphics)"},
    {"1D 28 46", S, Fixed, "GS ( F (stored position adjustment)"},
    {"1C 28 45", S, Fixed, "FS ( E (stored logo settings)"},
    {"1D 67 30", S, Fixed, "GS g 0 (stored counter)"},
    {"1C 28 4C .. .. 21", S, Fixed, "FS ( L 33 (paper layout)"},
    // How the printer behaves until it is switched off, or past the job's ESC @: ignoring
    // everything until ESC = 1, the print speed and quality, real-time commands, status sent
    // unasked, macros (kept through ESC @, and run later); and switching off, and a buzzer that
    // sounds at once. Printers run the last two wherever they arrive, but only with
    // parameters they take: elsewhere the bytes mean nothing.
    {"1B 3D 00/01", S, Fixed, "ESC = 0 (printer off)"},
    {"1D 45", S, Fixed, "GS E (print speed and quality)"},
    {"1D 28 44", S, Fixed, "GS ( D (real-time commands)"},
    {"1D 61", S, Fixed, "GS a (automatic status back)"},
    {"1D 3A", S, Fixed, "GS : (macro definition)"},
    {"1D 5E", S, Fixed, "GS ^ (macro)"},
    {"10 14 02 01 08", S, Fixed, "DLE DC4 2 (power off)", 0, 0, Live::Yes},
    {"10 14 03 <00-07> <01-3F> .. .. ..", S, Fixed, "DLE DC4 3 (buzzer)", 0, 0, Live::Yes},

    // The commands the job builder writes.
    {"1B 40", O},
    {"1B 4A ..", O},
    {"1B 64 ..", O},
    {"1D 56 41 ..", O},
    {"1D 56 42 ..", O},
    {"1D 56 00", O},
    {"1D 56 01", O},
    {"1D 56 30", O},
    {"1D 56 31", O},
    {"1D 76 30 <00-03,30-33> .. .. .. ..", O, Size::Raster, "GS v 0 (raster picture)"},

    // Characters, and the controls that print them.
    {"<20-FF>", P},
    {"09", P},  // HT
    {"0A", P},  // LF
    {"0C", P},  // FF
    {"0D", P},  // CR
    {"18", P},  // CAN

    // ESC: character and line settings, positions, pictures.
    {"1B 0C", P},
    {"1B 20 ..", P},
    {"1B 21 ..", P},
    {"1B 24 .. ..", P},
    {"1B 25 ..", P},
    {"1B 26 =03 [20-7E] [20-7E]", P, Size::Glyphs, "ESC & (user-defined characters)"},
    {"1B 28 59 =02 =00 [00-01,30-31] [00-01,30-31]", P},
    {"1B 2A <00-01,20-21> .. [00-03]", P, Size::BitImage, "ESC * (bit image)"},
    {"1B 2D [00-02,30-32]", P},
    {"1B 32", P},
    {"1B 33 ..", P},
    {"1B 3C", P},
    {"1B 3D 01/01", P},
    {"1B 3F [20-7E]", P},
    {"1B 44", P, Size::TabList, "ESC D (tab positions)"},
    {"1B 45 ..", P},
    {"1B 47 ..", P},
    {"1B 4B ..", P},
    {"1B 4C", P},
    {"1B 4D [00-04,30-34,61-62]", P},
    {"1B 52 [00-11,42-4B,52]", P},
    {"1B 53", P},
    {"1B 54 [00-03,30-33]", P},
    {"1B 55 ..", P},
    {"1B 56 [00-02,30-32]", P},
    {"1B 57 .. .. .. .. .. .. .. ..", P},
    {"1B 5C .. ..", P},
    {"1B 61 [00-02,30-32]", P},
    {"1B 63 33 ..", P},
    {"1B 63 34 ..", P},
    {"1B 63 35 ..", P},
    {"1B 65 ..", P},
    {"1B 69", P},
    {"1B 6D", P},
    {"1B 70 [00-01,30-31] .. ..", P},
    {"1B 72 [00-01,30-31]", P},
    {"1B 74 ..", P},
    {"1B 75 [00,30]", P},
    {"1B 76", P},
    {"1B 7B ..", P},

    // GS: sizes, positions, bar codes, cuts, graphics, two-dimensional codes.
    {"1D 21 [00-07,10-17,20-27,30-37,40-47,50-57,60-67,70-77]", P},
    {"1D 24 .. ..", P},
    {"1D 28 41 =02 =00 [00-02,30-32] [01-03,31-33]", P},                   // test print
    {"1D 28 48 =06 =00 30 =30 [20-7E] [20-7E] [20-7E] [20-7E]", P},       // process id response
    {"1D 28 4C =02 =00 =30 <30,32-34>", P},                                // graphics: sizes, print
    {"1D 28 4C =04 =00 =30 31 [32-33] [32-33]", P},                       // graphics dot density
    {"1D 28 4C =04 =00 =30 <40,50> =4B =43", P},                          // graphics key codes
    {"1D 28 4C =06 =00 =30 <45,55> [20-7E] [20-7E] [01-02] [01-02]", P},  // print stored graphics
    {"1D 28 4C #2 =30 70 =30 [01-02] [01-02] [31-34] .. .. .. ..", P, Size::Graphics, "GS ( L 112 (graphics)"},
    {"1D 28 4C #2 =30 71 =30 [01-02] [01-02] [31-33] .. .. .. ..", P, Size::Graphics, "GS ( L 113 (graphics)"},
    {"1D 38 4C #4 =30 70 =30 [01-02] [01-02] [31-34] .. .. .. ..", P, Size::Graphics, "GS 8 L 112 (graphics)"},
    {"1D 38 4C #4 =30 71 =30 [01-02] [01-02] [31-33] .. .. .. ..", P, Size::Graphics, "GS 8 L 113 (graphics)"},
    {"1D 28 4E =02 =00 <30-31> [30-33]", P},                               // character colours
    {"1D 28 4E =03 =00 32 [00-01,30-31] [30-33]", P},                     // shading
    // PDF417: columns, rows, module width, row height, error correction, options, data, print,
    // size.
    {"1D 28 6B =03 =00 30 41 [00-1E]", P},
    {"1D 28 6B =03 =00 30 42 [00,03-5A]", P},
    {"1D 28 6B =03 =00 30 <43-44> [02-08]", P},
    {"1D 28 6B =04 =00 30 45 [30-31] [01-28,30-38]", P},
    {"1D 28 6B =03 =00 30 46 [00-01]", P},
    {"1D 28 6B #2 30 50 =30", P, Counted, nullptr, 4, 65535},
    {"1D 28 6B =03 =00 30 <51-52> =30", P},
    // QR Code: model, module size, error correction, data, print, size.
    {"1D 28 6B =04 =00 31 41 [31-33] =00", P},
    {"1D 28 6B =03 =00 31 43 [01-10]", P},
    {"1D 28 6B =03 =00 31 45 [30-33]", P},
    {"1D 28 6B #2 31 50 =30", P, Counted, nullptr, 4, 7092},
    {"1D 28 6B =03 =00 31 <51-52> =30", P},
    {"1D 2A [01-FF] [01-30]", P, Size::Downloaded, "GS * (downloaded bit image)"},
    {"1D 2F [00-03,30-33]", P},
    {"1D 42 ..", P},
    {"1D 48 [00-03,30-33]", P},
    {"1D 49 [01-03,31-33,41-45]", P},
    {"1D 4C .. ..", P},
    {"1D 50 .. ..", P},
    {"1D 54 [00-01,30-31]", P},
    {"1D 56 <61-62,67-68> ..", P},
    {"1D 57 .. ..", P},
    {"1D 5C .. ..", P},
    {"1D 62 ..", P},
    {"1D 66 [00-04,30-34,61-62]", P},
    {"1D 67 32 =00 .. ..", P},
    {"1D 68 [01-FF]", P},
    {"1D 6B <00-06,41-4E>", P, Size::BarCode, "GS k (bar code)"},
    {"1D 72 [01-02,31-32]", P},
    {"1D 77 [02-06,44-4C]", P},

    // FS: Kanji modes, NV pictures that print, reading user memory, label paper feeds.
    {"1C 21 ..", P},
    {"1C 26", P},
    {"1C 2D [00-02,30-32]", P},
    {"1C 2E", P},
    {"1C 43 [00-01,30-31]", P},
    {"1C 53 .. ..", P},
    {"1C 57 ..", P},
    {"1C 67 32 =00 .. .. .. .. .. ..", P},
    {"1C 70 [01-FF] [00-03,30-33]", P},
    {"1C 28 4C =02 =00 <41-43> [30-31]", P},

    // DLE: the real-time requests. DLE EOT 7 and 8 take one byte more than 1 to 4.
    {"10 04 <01-04>", P, Fixed, nullptr, 0, 0, Live::Yes},
    {"10 04 07 [01-02]", P, Fixed, nullptr, 0, 0, Live::Yes},
    {"10 04 08 =03", P, Fixed, nullptr, 0, 0, Live::Yes},
    {"10 05 [01-02]", P, Fixed, nullptr, 0, 0, Live::Yes},
    {"10 14 01 [00-01] [01-08]", P, Fixed, nullptr, 0, 0, Live::Yes},
    {"10 14 07 [01-02,04-05]", P, Fixed, nullptr, 0, 0, Live::Yes},
    {"10 14 08 01 03 14 01 06 02 08", P, Fixed, "DLE DC4 8 (clear buffers)", 0, 0, Live::Clears},
};

// A token of a pattern: the values its byte may take, and whether it names the command.
struct Token {
    std::bitset<256> ok;
    bool names = false;
};

// The most bytes ESC & takes, however its bytes are read: 256 characters of 12 columns of 3.
constexpr int64_t kLongestGlyphs = 5 + 256 * (1 + 3 * 12);

// A row as the reading uses it.
struct Command {
    const Row* row = nullptr;
    std::vector<Token> tok;
    size_t countAt = 0, countWidth = 0;  // the count's place and bytes; no count when 0 bytes
    size_t firstParam = 0;               // the first token that names nothing
    size_t name = 0;                     // a setting's place in Table::names
    int64_t reach = 0;                   // the most bytes it can take, however its bytes are read

    size_t countEnd() const { return countAt + countWidth; }
    int64_t count(std::string_view b) const {
        int64_t n = 0;
        for (size_t k = countWidth; k-- > 0;) n = n * 256 + byteAt(b, countAt + k);
        return n;
    }
    // Whether the rest starts with the pattern: every byte there within its values, and every
    // naming byte there. A stream that ends in its parameters still holds the command, which
    // the printer finishes with the next job's first bytes.
    bool at(std::string_view rest) const {
        for (size_t k = 0; k < tok.size(); ++k) {
            if (k >= rest.size()) {
                if (tok[k].names) return false;
                continue;
            }
            if (!tok[k].ok.test(byteAt(rest, k))) return false;
        }
        return true;
    }
};

int hexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }
int hexByte(std::string_view s) { return hexDigit(s[0]) * 16 + hexDigit(s[1]); }

// "00-06,41-4E" as a set of values.
std::bitset<256> valueSet(std::string_view list) {
    std::bitset<256> set;
    for (size_t i = 0; i < list.size();) {
        const size_t end = std::min(list.find(',', i), list.size());
        const std::string_view item = list.substr(i, end - i);
        const int lo = hexByte(item), hi = item.size() == 5 ? hexByte(item.substr(3)) : lo;
        for (int v = lo; v <= hi; ++v) set.set(static_cast<size_t>(v));
        i = end + 1;
    }
    return set;
}

Command compile(const Row& r) {
    Command c;
    c.row = &r;
    const std::string_view p = r.pattern;
    for (size_t i = 0; i < p.size();) {
        const size_t end = std::min(p.find(' ', i), p.size());
        const std::string_view t = p.substr(i, end - i);
        Token k;
        if (t == "..") {
            k.ok.set();
        } else if (t[0] == '#') {
            c.countAt = c.tok.size();
            c.countWidth = static_cast<size_t>(t[1] - '0');
            k.ok.set();
            for (size_t w = 1; w < c.countWidth; ++w) c.tok.push_back(k);
        } else if (t[0] == '=') {
            k.ok.set(static_cast<size_t>(hexByte(t.substr(1))));
        } else if (t[0] == '[') {
            k.ok = valueSet(t.substr(1, t.size() - 2));
        } else if (t[0] == '<') {
            k.ok = valueSet(t.substr(1, t.size() - 2));
            k.names = true;
        } else {
            const int v = hexByte(t), mask = t.size() == 5 ? hexByte(t.substr(3)) : 0xFF;
            for (int b = 0; b < 256; ++b)
                if ((b & mask) == v) k.ok.set(static_cast<size_t>(b));
            k.names = true;
        }
        c.tok.push_back(k);
        i = end + 1;
    }
    const int64_t counted = static_cast<int64_t>(c.countEnd()) + (int64_t(1) << (8 * c.countWidth)) - 1;
    switch (r.size) {
        case Size::Fixed: c.reach = static_cast<int64_t>(c.tok.size()); break;
        case Size::Counted: case Size::Graphics: c.reach = counted; break;
        case Size::TabList: c.reach = 2 + 33; break;
        case Size::Glyphs: c.reach = kLongestGlyphs; break;
        case Size::BitImage: c.reach = 5 + 3 * 65535; break;
        case Size::Downloaded: c.reach = 4 + 255 * 255 * 8; break;
        case Size::BarCode: c.reach = 3 + 257; break;
        case Size::Raster: c.reach = 8 + int64_t(65535) * 65535; break;
    }
    c.firstParam = c.tok.size();
    for (size_t k = 0; k < c.tok.size(); ++k)
        if (!c.tok[k].names) {
            c.firstParam = k;
            break;
        }
    return c;
}

// Commands filed by the bytes they may start with, in table order: by their first byte, and
// by their first two where some command of two bytes or more starts with that byte, so that
// a byte's look tries a few rows.
struct Lists {
    std::array<std::vector<const Command*>, 256> byFirst;
    std::array<int, 256> lead;  // the place in bySecond of a first byte's lists, or -1
    std::vector<std::array<std::vector<const Command*>, 256>> bySecond;

    Lists() { lead.fill(-1); }

    void add(const Command& c) {
        for (size_t a = 0; a < 256; ++a) {
            if (!c.tok[0].ok.test(a)) continue;
            byFirst[a].push_back(&c);
            if (c.tok.size() > 1 && lead[a] < 0) {
                lead[a] = static_cast<int>(bySecond.size());
                bySecond.emplace_back();
                // The commands of one byte filed before it, under every second byte.
                for (const Command* one : byFirst[a])
                    if (one != &c)
                        for (auto& list : bySecond.back()) list.push_back(one);
            }
            if (lead[a] < 0) continue;
            for (size_t b = 0; b < 256; ++b)
                if (c.tok.size() == 1 || c.tok[1].ok.test(b)) bySecond[static_cast<size_t>(lead[a])][b].push_back(&c);
        }
    }

    // The commands that may start the rest.
    const std::vector<const Command*>& at(std::string_view rest) const {
        const uint8_t a = byteAt(rest, 0);
        if (rest.size() < 2 || lead[a] < 0) return byFirst[a];
        return bySecond[static_cast<size_t>(lead[a])][byteAt(rest, 1)];
    }
};

// The table: the settings and the other commands apart, the real-time commands that matter
// inside data, and the settings' names, each once.
struct Table {
    std::vector<Command> all;
    Lists settings, commands;
    Lists far;          // the commands that can take more than `near` bytes
    int64_t near = 0;   // the most bytes the others can take
    size_t pattern = 0; // the longest pattern
    std::vector<const Command*> live;
    std::vector<std::string_view> names;
    std::array<bool, 256> lone{};  // bytes that are commands of their own and start no other
};

const Table& table() {
    static const Table t = [] {
        Table t;
        t.all.reserve(std::size(kRows));
        for (const Row& r : kRows) {
            Command c = compile(r);
            t.pattern = std::max(t.pattern, c.tok.size());
            if (r.role == Role::Setting) {
                const auto at = std::find(t.names.begin(), t.names.end(), std::string_view(r.name));
                c.name = static_cast<size_t>(at - t.names.begin());
                if (at == t.names.end()) t.names.push_back(r.name);
            }
            t.all.push_back(std::move(c));
        }
        constexpr int64_t kFar = int64_t(1) << 24;
        for (const Command& c : t.all) {
            (c.row->role == Role::Setting ? t.settings : t.commands).add(c);
            if (c.row->role != Role::Setting && c.reach >= kFar) t.far.add(c);
            if (c.reach < kFar) t.near = std::max(t.near, c.reach);
            if (c.row->live == Live::Clears || (c.row->live == Live::Yes && c.row->role == Role::Setting))
                t.live.push_back(&c);
        }
        for (size_t b = 0; b < 256; ++b) {
            const auto& list = t.commands.byFirst[b];
            t.lone[b] = t.settings.byFirst[b].empty() && list.size() == 1 && list[0]->tok.size() == 1 &&
                        list[0]->row->live == Live::No;
        }
        return t;
    }();
    return t;
}

// What the bytes at the start of a stream's rest name.
struct Naming {
    const Command* full = nullptr;  // the first command all of whose naming bytes are there
    size_t cut = 0;                 // the commands the rest ends inside of their naming bytes
    const Command* firstCut = nullptr;
    size_t cutNamed = SIZE_MAX;     // the fewest bytes before a parameter of those
    size_t known = 0;               // with neither: the bytes some command names, before one none does
};

Naming name(std::string_view rest, bool settings, const Lists& commands = table().commands) {
    Naming n;
    auto look = [&](const std::vector<const Command*>& list) {
        for (const Command* c : list) {
            size_t k = 0;
            bool cut = false;
            for (; k < c->tok.size(); ++k) {
                if (!c->tok[k].names) continue;
                if (k >= rest.size()) {
                    cut = true;
                    break;
                }
                if (!c->tok[k].ok.test(byteAt(rest, k))) break;
            }
            if (cut) {
                if (n.cut++ == 0) n.firstCut = c;
                n.cutNamed = std::min(n.cutNamed, c->firstParam);
            } else if (k == c->tok.size()) {
                if (n.full == nullptr) n.full = c;
            } else {
                n.known = std::max(n.known, k);
            }
        }
    };
    if (settings) look(table().settings.at(rest));
    look(commands.at(rest));
    // Commands start with the first byte, but none goes on with the second.
    const uint8_t a = byteAt(rest, 0);
    if (!table().commands.byFirst[a].empty() || !table().settings.byFirst[a].empty()) n.known = std::max<size_t>(n.known, 1);
    return n;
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

// How a command measures at the start of the rest of a stream.
struct Measure {
    enum Kind {
        Whole,  // all of it is there: len bytes
        Open,   // the stream ends inside it: it needs len bytes, 0 when the stream can't say
        Bad,    // the byte at len is outside what the command takes
        Wide,   // a picture wider than the paper: a printer may refuse it and run its data
    } kind;
    int64_t len = 0;
};

Measure whole(int64_t len, std::string_view rest) {
    return len <= static_cast<int64_t>(rest.size()) ? Measure{Measure::Whole, len} : Measure{Measure::Open, len};
}

constexpr Measure kOpen{Measure::Open, 0};
Measure bad(size_t at) { return {Measure::Bad, static_cast<int64_t>(at)}; }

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
        if (k == 32 || (!lenient && v <= prev)) return bad(i);
        prev = v;
    }
}

// ESC & y c1 c2, then for each character from c1 to c2 its width x and y × x bytes. Trusted
// only within the ranges every printer documents (3 bytes high, printable codes in order, at
// most the font's width): outside them a printer may refuse the command and run its "data".
// Leniently, any codes, up to 3 bytes high and 12 dots wide, the most any font is.
Measure glyphs(std::string_view b, const PrinterState& st, bool lenient) {
    const int y = byteAt(b, 2), c1 = byteAt(b, 3), c2 = byteAt(b, 4);
    if (y > 3) return bad(2);
    if (!lenient && c1 > c2) return bad(4);
    const int widest = lenient ? 12 : st.fontA ? 12 : 9;
    size_t at = 5;
    for (int c = c1; c <= c2; ++c) {
        if (at >= b.size()) return kOpen;
        const int x = byteAt(b, at);
        if (x > widest) return bad(at);
        at += 1 + static_cast<size_t>(y * x);
    }
    return whole(static_cast<int64_t>(at), b);
}

// ESC * m nL nH: 1 to 1,023 columns of one byte (m 0 and 1) or three (m 32 and 33).
Measure bitImage(std::string_view b, bool lenient) {
    const int64_t cols = byteAt(b, 3) + 256 * int64_t(byteAt(b, 4));
    if (!lenient && cols == 0) return bad(3);
    return whole(5 + cols * (byteAt(b, 2) >= 32 ? 3 : 1), b);
}

// GS * x y: x × y × 8 bytes; printers take x and y of 1 and more, y at most 48 and x × y
// at most 1536.
Measure downloaded(std::string_view b, bool lenient) {
    const int64_t x = byteAt(b, 2), y = byteAt(b, 3);
    if (!lenient && x * y > 1536) return bad(3);
    return whole(4 + x * y * 8, b);
}

// The symbologies of GS k, in the order of its forms 0 to 6 (data to a NUL) and 65 to 78
// (counted): the data lengths printers take, and the bytes each encodes. A printer that meets a
// length or byte it doesn't take stops there and reads on from there as commands.
struct Symbology {
    int lo, hi;
    bool even = false;  // ITF: pairs of digits
    bool sixToEight = false;  // UPC-E: 6 to 8 digits, or 11 or 12
    const char* bytes;  // the bytes it encodes; nullptr: 0 to 127 (CODE93, CODE128)
};

constexpr const char* kDigits = "0123456789";
constexpr const char* kPrintable =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
constexpr Symbology kSymbologies[14] = {
    {11, 12, false, false, kDigits},                                         // UPC-A
    {6, 12, false, true, kDigits},                                           // UPC-E
    {12, 13, false, false, kDigits},                                         // EAN-13
    {7, 8, false, false, kDigits},                                           // EAN-8
    {1, 255, false, false, " $%*+-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},  // CODE39
    {2, 254, true, false, kDigits},                                          // ITF
    {2, 255, false, false, "$+-./0123456789:ABCD"},                          // CODABAR
    {1, 255, false, false, nullptr},                                         // CODE93
    {2, 255, false, false, nullptr},                                         // CODE128
    {2, 255, false, false, kPrintable},                                      // GS1-128
    {13, 13, false, false, kDigits},                                         // GS1 DataBar omnidirectional
    {13, 13, false, false, kDigits},                                         // truncated
    {13, 13, false, false, kDigits},                                         // limited
    {2, 255, false, false, kPrintable},                                      // expanded
};

bool lengthFits(const Symbology& s, int64_t n) {
    if (n < s.lo || n > s.hi) return false;
    if (s.even && n % 2 != 0) return false;
    if (s.sixToEight && n > 8 && n < 11) return false;
    return true;
}

// Whether the byte at index i of a symbology's data is one it encodes: CODE128 opens with its
// code set ("{A" to "{C"); CODABAR's counted form takes its start and stop letters small too.
bool encodes(const Symbology& s, uint8_t m, size_t i, uint8_t c) {
    if (m == 73 && i == 0) return c == '{';
    if (m == 73 && i == 1) return c >= 'A' && c <= 'C';
    if (s.bytes == nullptr) return c <= 0x7F;
    if (m == 71 && c >= 'a' && c <= 'd') return true;
    return c != 0 && std::strchr(s.bytes, c) != nullptr;
}

// GS k m: a bar code. Forms 0 to 6 run to a NUL, 65 to 78 carry a count.
Measure barCode(std::string_view b, bool lenient) {
    const uint8_t m = byteAt(b, 2);
    const Symbology& s = kSymbologies[m <= 6 ? m : m - 65];
    if (m <= 6) {
        for (size_t i = 3; i < 3 + 256; ++i) {
            if (i >= b.size()) return kOpen;
            if (b[i] == '\0') {
                if (!lenient && !lengthFits(s, static_cast<int64_t>(i - 3))) return bad(i);
                return {Measure::Whole, static_cast<int64_t>(i + 1)};
            }
            if (!lenient && !encodes(s, m, i - 3, byteAt(b, i))) return bad(i);
        }
        return bad(3 + 255);
    }
    if (b.size() < 4) return kOpen;
    const int64_t n = byteAt(b, 3);
    if (!lenient && !lengthFits(s, n)) return bad(3);
    const Measure len = whole(4 + n, b);
    if (len.kind != Measure::Whole || lenient) return len;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        if (!encodes(s, m, i, byteAt(b, 4 + i))) return bad(4 + i);
    return len;
}

int64_t rasterBytes(std::string_view b) { return byteAt(b, 4) + 256 * int64_t(byteAt(b, 5)); }
int64_t rasterRows(std::string_view b) { return byteAt(b, 6) + 256 * int64_t(byteAt(b, 7)); }

// The dots a row of a raster header at the start of b prints: its bytes, eight dots each,
// twice as many in the double-width modes (1 and 3).
int64_t rasterDots(std::string_view b) {
    const int64_t dots = 8 * rasterBytes(b);
    return (byteAt(b, 3) & 1) != 0 ? 2 * dots : dots;
}

// GS v 0 m xL xH yL yH and its rows. A picture printers refuse (no rows or bytes, more rows
// than they take) is out of range: they run its data as commands; one wider than the paper
// too, which the front end tells apart.
Measure raster(std::string_view b, int64_t maxDots, bool lenient) {
    if (!lenient) {
        if (rasterBytes(b) == 0) return bad(4);
        if (rasterRows(b) == 0) return bad(6);
        if (rasterRows(b) > kMaxRasterRows) return bad(7);
    }
    const Measure m = whole(8 + rasterBytes(b) * rasterRows(b), b);
    if (lenient || m.kind != Measure::Whole) return m;
    if (maxDots > 0 && rasterDots(b) > maxDots) return {Measure::Wide, 0};
    return m;
}

// GS ( L or GS 8 L, function 112 (a raster picture) or 113 (columns) into the print buffer:
// the count is the picture's bytes and its 10 bytes of parameters. A count that disagrees is
// one printers may read either way.
Measure graphics(const Command& c, std::string_view b, bool lenient) {
    const size_t e = c.countEnd();
    const int64_t x = byteAt(b, e + 6) + 256 * int64_t(byteAt(b, e + 7));
    const int64_t y = byteAt(b, e + 8) + 256 * int64_t(byteAt(b, e + 9));
    if (!lenient) {
        if (x == 0) return bad(e + 6);
        if (y == 0) return bad(e + 8);
        const int64_t k = byteAt(b, e + 1) == 0x70 ? (x + 7) / 8 * y : x * ((y + 7) / 8);
        if (c.count(b) != 10 + k) return bad(c.countAt);
    }
    return whole(static_cast<int64_t>(e) + c.count(b), b);
}

// The command c, whose naming bytes start b, measured as the printer parses it: its
// parameters against their values, then its length by its rule. Leniently, the values and
// ranges a printer may refuse are taken, so that a command some printer would still be
// waiting to finish at the end of the stream shows as open.
Measure measure(const Command& c, std::string_view b, const PrinterState& st, int64_t maxDots, bool lenient) {
    const Row& r = *c.row;
    for (size_t k = 0; k < c.tok.size(); ++k) {
        if (k >= b.size()) {
            if (r.size == Size::Fixed) return {Measure::Open, static_cast<int64_t>(c.tok.size())};
            if (c.countWidth > 0 && k >= c.countEnd()) return {Measure::Open, static_cast<int64_t>(c.countEnd()) + c.count(b)};
            return kOpen;
        }
        if (!lenient && !c.tok[k].ok.test(byteAt(b, k))) return bad(k);
        if (c.countWidth > 0 && k + 1 == c.countEnd() && !lenient) {
            // The count covers at least the parameters the pattern names, and lies within what
            // printers take.
            const int64_t n = c.count(b);
            const int64_t least = static_cast<int64_t>(c.tok.size() - c.countEnd());
            if (n < least || (r.size == Size::Counted && (n < r.lo || n > r.hi))) return bad(c.countAt);
        }
    }
    switch (r.size) {
        case Size::Fixed: return {Measure::Whole, static_cast<int64_t>(c.tok.size())};
        case Size::Counted: return whole(static_cast<int64_t>(c.countEnd()) + c.count(b), b);
        case Size::TabList: return tabList(b, lenient);
        case Size::Glyphs: return glyphs(b, st, lenient);
        case Size::BitImage: return bitImage(b, lenient);
        case Size::Downloaded: return downloaded(b, lenient);
        case Size::BarCode: return barCode(b, lenient);
        case Size::Raster: return raster(b, maxDots, lenient);
        case Size::Graphics: return graphics(c, b, lenient);
    }
    return bad(0);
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

// The first `shown` bytes of b in hexadecimal, as a finding names bytes the reading can't
// place: "1B 63 12". A long run shows its first six bytes and its last.
std::string hexName(std::string_view b, size_t shown) {
    static const char* const kHex = "0123456789ABCDEF";
    shown = std::min(shown, b.size());
    std::string s;
    auto put = [&](size_t i) {
        if (!s.empty()) s += ' ';
        s += kHex[byteAt(b, i) >> 4];
        s += kHex[byteAt(b, i) & 15];
    };
    constexpr size_t kShown = 8, kHead = 6;
    if (shown <= kShown) {
        for (size_t i = 0; i < shown; ++i) put(i);
        return s;
    }
    for (size_t i = 0; i < kHead; ++i) put(i);
    s += " ...";
    put(shown - 1);
    return s;
}

// A command's name: its own, else its naming bytes before its first parameter.
std::string nameOf(const Command& c, std::string_view b) {
    if (c.row->name != nullptr) return c.row->name;
    return bytesName(b, c.firstParam);
}

// The whole reading. Once it meets a command it can't place (one it doesn't know, parameters
// outside their values, a picture the printer may refuse, a command cut off by the end, a
// real-time command that clears the buffers, or a settings command) it no longer knows where
// the printer's next command starts: any later byte may be one, and a picture header may be a
// command's parameters. From there every byte is looked at as a command's start and nothing
// is stepped over, pictures included.
class Reader {
public:
    Reader(std::string_view d, int64_t maxDots) : d_(d), maxDots_(maxDots), t_(table()) {}

    Reading Run() {
        size_t i = 0;
        while (i < d_.size()) i += lost_ ? lostStep(i) : step(i);
        return std::move(out_);
    }

private:
    std::string_view d_;
    int64_t maxDots_;
    const Table& t_;
    bool lost_ = false;
    PrinterState st_;
    Reading out_;
    static constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> place_ = std::vector<size_t>(t_.names.size(), kNone);  // a name's finding

    // Reads the command at offset i, the reading still in step with the printer; returns how
    // far to go on.
    size_t step(size_t i) {
        if (t_.lone[byteAt(d_, i)]) return loneRun(i);
        const std::string_view rest = d_.substr(i);
        const Naming n = name(rest, true);
        if (n.full == nullptr) {
            lost_ = true;
            if (n.cut > 0) {
                cut(i, rest, n);
            } else {
                unreadable(i, hexName(rest, n.known + 1) + " (unknown command)");
            }
            return 1;
        }
        const Command& c = *n.full;
        if (c.row->role == Role::Setting) {
            settings(i, rest);
            lost_ = true;
            return 1;
        }
        const Measure loose = measure(c, rest, st_, maxDots_, true);
        if (loose.kind == Measure::Open) unfinished(i, &c, rest, loose);
        const Measure m = measure(c, rest, st_, maxDots_, false);
        // The widest picture with rows whose data is all there, trusted or not: a printer
        // that takes it prints it too wide.
        if (c.row->size == Size::Raster && loose.kind == Measure::Whole && rasterRows(rest) > 0)
            out_.Widest = std::max(out_.Widest, rasterDots(rest));
        switch (m.kind) {
            case Measure::Whole: break;
            case Measure::Bad:
                unreadable(i, hexName(rest, static_cast<size_t>(m.len) + 1) + " (parameter out of range)");
                lost_ = true;
                return 1;
            case Measure::Open:
            case Measure::Wide:
                lost_ = true;
                return 1;
        }
        if (const size_t at = liveInside(i, static_cast<size_t>(m.len)); at != kNone) {
            lost_ = true;
            return at - i + 1;
        }
        st_.after(rest, m.len);
        return static_cast<size_t>(m.len);
    }

    // Lost, a byte is looked at for the settings that start at it, and for a command the
    // stream ends inside: far from the end, only the commands that can take that much.
    size_t lostStep(size_t i) {
        if (t_.lone[byteAt(d_, i)]) return loneRun(i);
        const std::string_view rest = d_.substr(i);
        if (settings(i, rest) || out_.Open) return 1;
        const int64_t left = static_cast<int64_t>(rest.size());
        const Naming n = name(rest, rest.size() < t_.pattern, left > t_.near ? t_.far : t_.commands);
        if (n.full != nullptr) {
            if (left <= n.full->reach) {
                const Measure loose = measure(*n.full, rest, st_, maxDots_, true);
                if (loose.kind == Measure::Open) unfinished(i, n.full, rest, loose);
            }
        } else if (n.cut > 0) {
            cut(i, rest, n);
        }
        return 1;
    }

    // Characters and the controls that print them, which change nothing a later command's
    // length depends on: stepped over together.
    size_t loneRun(size_t i) {
        size_t j = i + 1;
        while (j < d_.size() && t_.lone[byteAt(d_, j)]) ++j;
        return j - i;
    }

    // Records every settings command that starts at i; whether there was one.
    bool settings(size_t i, std::string_view rest) {
        bool any = false;
        for (const Command* c : t_.settings.at(rest)) {
            if (!c->at(rest)) continue;
            any = true;
            found(*c, i);
        }
        return any;
    }

    void found(const Command& c, size_t i) {
        size_t& at = place_[c.name];
        if (at != kNone) {
            ++out_.Found[at].Count;
        } else {
            at = out_.Found.size();
            out_.Found.push_back({c.row->name, static_cast<int64_t>(i), 1});
        }
    }

    // Bytes the reading can't place: a finding of their own.
    void unreadable(size_t i, std::string name) { out_.Found.push_back({std::move(name), static_cast<int64_t>(i), 1}); }

    // The real-time commands inside the command of len bytes at i, its parameters and data,
    // which a printer runs where they arrive: the settings among them are found; one that
    // clears the buffers leaves the printer reading what follows it as new commands, so the
    // reading is lost there. Returns where, or kNone.
    size_t liveInside(size_t i, size_t len) {
        const char* base = d_.data();
        for (size_t p = i + 1; p < i + len;) {
            const void* hit = std::memchr(base + p, 0x10, i + len - p);
            if (hit == nullptr) break;
            p = static_cast<size_t>(static_cast<const char*>(hit) - base);
            if (p + 1 >= d_.size() || d_[p + 1] != 0x14) {
                ++p;
                continue;
            }
            const std::string_view rest = d_.substr(p);
            for (const Command* c : t_.live) {
                if (!c->at(rest)) continue;
                if (c->row->role == Role::Setting) {
                    found(*c, p);
                } else {
                    unreadable(p, std::string(c->row->name) + " inside a command's data");
                    return p;
                }
            }
            ++p;
        }
        return kNone;
    }

    // A stream that ends inside the naming bytes of commands: named by its first bytes, at most
    // three, since it may be any of them.
    void cut(size_t i, std::string_view rest, const Naming& n) {
        if (out_.Open) return;
        Unfinished u;
        u.Offset = static_cast<int64_t>(i);
        u.Have = static_cast<int64_t>(rest.size());
        const Row& only = *n.firstCut->row;
        if (n.cut == 1 && only.size == Size::Fixed && only.role != Role::Setting) u.Need = static_cast<int64_t>(n.firstCut->tok.size());
        u.Name = bytesName(rest, std::min({rest.size(), size_t(3), n.cutNamed}));
        out_.Open = std::move(u);
    }

    void unfinished(size_t i, const Command* c, std::string_view rest, Measure m) {
        if (out_.Open) return;
        Unfinished u;
        u.Offset = static_cast<int64_t>(i);
        u.Have = static_cast<int64_t>(rest.size());
        u.Need = m.len;
        u.Name = nameOf(*c, rest);
        u.Picture = c->row->size == Size::Raster && rest.size() >= 8;
        out_.Open = std::move(u);
    }
};

}  // namespace

Reading Read(std::string_view data, int64_t maxDots) { return Reader(data, maxDots).Run(); }

std::vector<Finding> Scan(std::string_view data, int64_t maxDots) { return Read(data, maxDots).Found; }

int64_t RasterDots(std::string_view data) { return Read(data).Widest; }

int64_t known(std::string_view b, int64_t maxDots) {
    if (b.empty()) return 0;
    const Naming n = name(b, false);
    if (n.full == nullptr || n.full->row->role != Role::Ours) return 0;
    const Measure m = measure(*n.full, b, PrinterState{}, maxDots, false);
    return m.kind == Measure::Whole ? m.len : 0;
}

}  // namespace escpos
