// The guard against the reference printer (reference.h), on streams drawn from the whole
// class of commands printers read, the commands and functions the guard doesn't know among
// them, and on splices of jobs: it never passes a stream in which any model of the reference
// runs a settings command or is left inside a command, and it passes every stream made only of
// commands it knows, within their ranges. Fixed seeds run in every build;
// SCRIVLET_GUARD_SEEDS=FIRST-LAST and SCRIVLET_GUARD_FILES=N (files a seed) run more.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <random>

#include "reference.h"
#include "testing.h"

namespace {

using escpostest::CutFeedGuard;

// What printer send refuses of a stream for a printer of that many dots: settings commands, a
// command left open, a picture wider than the paper.
bool refused(const escpos::Reading& r, int64_t dots) { return !r.Found.empty() || r.Open || r.Widest > dots; }

// Models of printer on paper of that many dots: every choice of the first five switches, and
// the others laid over them so that each is on and off with each of the five.
std::vector<reference::Model> models(int64_t dots) {
    std::vector<reference::Model> out;
    int i = 0;
    auto odd = [&](int bits) { return (std::popcount(unsigned(i & bits)) & 1) != 0; };
    for (int64_t maxDots : {dots, int64_t(0)})
        for (int64_t maxRows : {int64_t(2303), int64_t(65535)})
            for (bool tabsToNul : {false, true})
                for (bool strict : {true, false})
                    for (int unknown : {1, 2}) {
                        out.push_back({.maxDots = maxDots, .maxRows = maxRows, .tabsToNul = tabsToNul, .strict = strict,
                                       .unknown = unknown, .functions = odd(0b10011), .subFunctions = odd(0b01101),
                                       .ranges = odd(0b11010), .realTime = odd(0b00111), .kanji = odd(0b10101) ? 24 : 16});
                        ++i;
                    }
    return out;
}

// Whether a finding is a command of the table, rather than bytes the guard can't place.
bool placed(const escpos::Finding& f) {
    for (const char* why : {" (unknown command)", " (parameter out of range)", " inside a command's data"})
        if (f.Name.ends_with(why)) return false;
    return true;
}

std::string hex(std::string_view s) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size() && i < 600; ++i) {
        if (i > 0) out += ' ';
        out += kDigits[static_cast<uint8_t>(s[i]) >> 4];
        out += kDigits[static_cast<uint8_t>(s[i]) & 15];
    }
    return s.size() > 600 ? out + " ..." : out;
}

// The commands of fixed length, and the parameters each takes after these bytes.
const std::vector<std::pair<std::string, int>>& fixedCommands() {
    static const std::vector<std::pair<std::string, int>> list = {
        {"\x1B\x40", 0}, {"\x1B\x4A", 1}, {"\x1B\x64", 1}, {"\x1D\x56\x42", 1}, {"\x1D\x56\x41", 1},
        {std::string("\x1D\x56\x00", 3), 0}, {"\x1D\x56\x31", 0}, {"\x1D\x56\x61", 1}, {"\x1D\x56\x67", 1},
        {"\x1B\x0C", 0}, {"\x1B\x32", 0}, {"\x1B\x3C", 0}, {"\x1B\x4C", 0}, {"\x1B\x53", 0}, {"\x1B\x69", 0},
        {"\x1B\x6D", 0}, {"\x1B\x20", 1}, {"\x1B\x21", 1}, {"\x1B\x25", 1}, {"\x1B\x2D", 1}, {"\x1B\x33", 1},
        {"\x1B\x3D", 1}, {"\x1B\x3F", 1}, {"\x1B\x45", 1}, {"\x1B\x47", 1}, {"\x1B\x4B", 1}, {"\x1B\x4D", 1},
        {"\x1B\x52", 1}, {"\x1B\x54", 1}, {"\x1B\x55", 1}, {"\x1B\x56", 1}, {"\x1B\x61", 1}, {"\x1B\x65", 1},
        {"\x1B\x72", 1}, {"\x1B\x74", 1}, {"\x1B\x7B", 1}, {"\x1B\x24", 2}, {"\x1B\x5C", 2}, {"\x1B\x63", 2},
        {"\x1B\x70", 3}, {"\x1B\x57", 8}, {"\x1D\x3A", 0}, {"\x1D\x21", 1}, {"\x1D\x2F", 1}, {"\x1D\x42", 1},
        {"\x1D\x48", 1}, {"\x1D\x49", 1}, {"\x1D\x61", 1}, {"\x1D\x62", 1}, {"\x1D\x66", 1}, {"\x1D\x68", 1},
        {"\x1D\x72", 1}, {"\x1D\x77", 1}, {"\x1D\x24", 2}, {"\x1D\x4C", 2}, {"\x1D\x50", 2}, {"\x1D\x57", 2},
        {"\x1D\x5C", 2}, {"\x1D\x67\x32", 3}, {"\x1C\x26", 0}, {"\x1C\x2E", 0}, {"\x1C\x21", 1},
        {"\x1C\x2D", 1}, {"\x1C\x43", 1}, {"\x1C\x57", 1}, {"\x1C\x3F", 2}, {"\x1C\x53", 2}, {"\x1C\x70", 2},
        {"\x1C\x67\x32", 7}, {"\x10\x04", 1}, {"\x10\x04\x07", 1}, {"\x10\x04\x08", 1}, {"\x10\x05", 1},
        {"\x10\x14\x01", 2}, {"\x10\x14\x07", 1}, {"\x10\x14\x08", 7}, {"\x10\x14", 1},
    };
    return list;
}

// Streams made of what printers read: text, every command of the table with parameters in
// and out of range, settings commands, pictures, bar codes, tab lists and glyphs whose data
// holds settings commands, little jobs of the job builder, and junk; sometimes cut short or
// with a byte changed.
class Draw {
public:
    explicit Draw(uint64_t seed) : rng_(seed) {}

    // A stream, and whether it is made only of commands the guard knows, within their ranges.
    struct Stream {
        std::string data;
        bool clean = false;
    };

    Stream Next() {
        const uint64_t kind = below(10);
        if (kind < 3) return {Clean(), true};
        if (kind < 6) return {Splice(), false};
        return {Hostile(), false};
    }

    // Any command printers read, in range or not, known to the guard or not, cut short or with
    // a byte changed.
    std::string Hostile() {
        std::string s;
        const int parts = 1 + int(below(12));
        for (int i = 0; i < parts; ++i) {
            part(s);
            if (chance(30)) decoy(s);
        }
        if (chance(30) && !s.empty()) s.resize(below(s.size() + 1));
        if (chance(10) && !s.empty()) s[below(s.size())] = static_cast<char>(any());
        return s;
    }

    // Only characters, commands the guard knows with parameters in their ranges, and jobs of
    // the job builder: every such stream passes.
    std::string Clean() {
        std::string s;
        const int parts = 1 + int(below(10));
        for (int i = 0; i < parts; ++i) cleanPart(s);
        return s;
    }

    // Pieces of jobs and of other streams, cut anywhere and joined: what a file put together
    // from other files holds.
    std::string Splice() {
        std::string s;
        const int pieces = 1 + int(below(5));
        for (int i = 0; i < pieces; ++i) {
            std::string from;
            switch (below(3)) {
                case 0: job(from); break;
                case 1: from = Clean(); break;
                default: part(from); break;
            }
            const size_t a = below(from.size() + 1), b = a + below(from.size() - a + 1);
            s += chance(30) ? from : from.substr(a, b - a);
        }
        return s;
    }

    uint64_t below(uint64_t n) { return n == 0 ? 0 : rng_() % n; }
    bool chance(int percent) { return below(100) < uint64_t(percent); }
    int any() { return int(below(256)); }
    template <class T>
    T pick(std::initializer_list<T> list) {
        return *(list.begin() + below(list.size()));
    }

private:
    std::mt19937_64 rng_;

    // A parameter byte: mostly where commands start or ranges end, sometimes any.
    int param() {
        if (chance(40)) return any();
        return pick({0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x0A, 0x10, 0x12, 0x14, 0x1B, 0x1C, 0x1D, 0x1F, 0x20, 0x28,
                     0x30, 0x31, 0x32, 0x37, 0x41, 0x42, 0x43, 0x44, 0x45, 0x4B, 0x4C, 0x7B, 0x7E, 0x7F, 0x80, 0xFF});
    }

    // Data of n bytes, now and then holding a settings command.
    std::string data(size_t n) {
        std::string d;
        while (d.size() < n) {
            if (chance(15)) {
                d += pick<std::string_view>({"\x07", "\x1B\x37", "\x12\x23", "\x1F\x1B\x1F", "\x1D\x28\x4B",
                                             std::string_view("\x1B\x3D\x00", 3), "\x10\x14\x02", "\x1D\x45", "\x1B\x42",
                                             std::string_view("\x1D\x76\x30\x00", 4), "\x1B\x2A", "\x1D\x28"});
            } else {
                d += static_cast<char>(chance(50) ? 0 : param());
            }
        }
        d.resize(n);
        return d;
    }

    void put(std::string& s, std::initializer_list<int> b) {
        for (int c : b) s += static_cast<char>(c);
    }
    void params(std::string& s, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>(param());
    }

    // A command whose last parameter is a settings command: a reading one byte off from the
    // printer's runs it, or steps over one the printer runs.
    void decoy(std::string& s) {
        const auto& [head, n] = fixedCommands()[below(fixedCommands().size())];
        if (n == 0) return;
        s += head;
        params(s, n - 1);
        s += pick<std::string_view>({"\x07", "\x1B\x37", "\x12\x23", "\x1F\x1B\x1F", "\x1D\x45", "\x10\x14\x02"});
    }

    void part(std::string& s) {
        switch (below(25)) {
            case 0: {  // text
                const size_t n = 1 + below(20);
                for (size_t i = 0; i < n; ++i) s += static_cast<char>(0x20 + below(95));
                if (chance(50)) s += '\n';
                return;
            }
            case 1: {  // junk
                const size_t n = 1 + below(6);
                for (size_t i = 0; i < n; ++i) s += static_cast<char>(param());
                return;
            }
            case 2: case 3: {  // a command of fixed length, or with parameters it doesn't expect
                const auto& [head, n] = fixedCommands()[below(fixedCommands().size())];
                s += head;
                params(s, chance(85) ? n : int(below(4)));
                return;
            }
            case 4: {  // a settings command (not often: most streams have none)
                if (!chance(25)) return part(s);
                static const std::vector<std::string> kSettings = {
                    "\x07", "\x12\x23", "\x1B\x37", "\x1D\x7C", "\x1B\x42", "\x1F\x1B\x1F", "\x1D\x28\x4B", "\x1B\x28\x41",
                    "\x1D\x28\x45", "\x1D\x28\x4D", "\x1D\x28\x43", "\x1D\x28\x46", "\x1C\x28\x45", "\x1C\x67\x31",
                    "\x1C\x71", "\x1D\x45", "\x1D\x67\x30", std::string("\x1B\x3D\x00", 3), "\x1B\x3D\x02",
                    "\x10\x14\x02", "\x10\x14\x03",
                };
                s += kSettings[below(kSettings.size())];
                params(s, int(below(6)));
                return;
            }
            case 5: {  // ESC D
                put(s, {0x1B, 0x44});
                int v = 0;
                const int n = int(below(36));
                for (int i = 0; i < n; ++i) {
                    v = chance(90) ? v + 1 + int(below(20)) : int(below(256));
                    if (v > 255) v = 1 + int(below(255));
                    s += static_cast<char>(v);
                }
                if (chance(70)) s += '\0';
                return;
            }
            case 6: {  // ESC & y c1 c2 and the characters
                const int y = chance(80) ? 3 : pick({0, 1, 2, 4, any()});
                const int c1 = chance(80) ? 0x20 + int(below(95)) : param();
                const int c2 = chance(80) ? std::min(0x7E, c1 + int(below(3))) : param();
                put(s, {0x1B, 0x26, y, c1, c2});
                for (int c = c1; c <= c2 && c < c1 + 4; ++c) {
                    const int x = chance(70) ? int(below(14)) : chance(70) ? pick({8, 9, 10, 12, 13}) : param();
                    s += static_cast<char>(x);
                    s += data(size_t(y) * size_t(x));
                }
                return;
            }
            case 7: {  // ESC * m nL nH
                const int m = chance(85) ? pick({0, 1, 32, 33}) : param();
                const int cols = int(below(24));
                put(s, {0x1B, 0x2A, m, cols, chance(95) ? 0 : 1});
                s += data(size_t(cols) * (m >= 32 ? 3 : 1));
                return;
            }
            case 8: {  // GS * x y, sometimes at the edges of the sizes printers take
                int x = chance(70) ? 1 + int(below(4)) : param(), y = chance(70) ? 1 + int(below(4)) : param();
                if (chance(20)) {
                    y = pick({47, 48, 49});
                    x = pick({1, 31, 32, 33});
                }
                put(s, {0x1D, 0x2A, x, y});
                s += data(std::min<size_t>(size_t(x) * size_t(y) * 8, 13000));
                return;
            }
            case 9: {  // GS k
                if (chance(50)) {
                    put(s, {0x1D, 0x6B, int(below(7))});
                    const size_t n = below(14);
                    for (size_t i = 0; i < n; ++i) s += static_cast<char>(chance(90) ? 0x30 + below(10) : param());
                    if (chance(85)) s += '\0';
                } else {
                    const int m = chance(90) ? 65 + int(below(14)) : param();
                    std::string d = chance(50) ? "{" + std::string(1, pick({'A', 'B', 'C', 'D'})) : "";
                    const size_t n = below(12);
                    for (size_t i = 0; i < n; ++i) d += static_cast<char>(chance(80) ? 0x30 + below(10) : param());
                    put(s, {0x1D, 0x6B, m, chance(90) ? int(d.size()) : param()});
                    s += d;
                }
                return;
            }
            case 10: case 11: {  // GS v 0: whole, empty, too tall, too wide, in no mode
                const int m = chance(85) ? pick({0, 1, 2, 3, 48, 49, 50, 51}) : param();
                int64_t x = pick<int64_t>({1, 2, 8, 48, 49, 72, 73, 100});
                int64_t y = pick<int64_t>({1, 2, 3, 10, 2303, 2304, 3000});
                if (chance(5)) x = 0;
                if (chance(5)) y = 0;
                if (x * y > 4000) x = 1;
                put(s, {0x1D, 0x76, 0x30, m, int(x & 0xFF), int(x >> 8), int(y & 0xFF), int(y >> 8)});
                s += data(size_t(x * y));
                return;
            }
            case 12: {  // ESC ( , GS ( , FS ( with a count
                const int lead = pick({0x1B, 0x1D, 0x1C});
                const int fn = pick({0x41, 0x43, 0x44, 0x45, 0x46, 0x48, 0x4B, 0x4C, 0x4D, 0x59, 0x6B, param()});
                std::string d;
                if (fn == 0x4C) d = std::string(1, '\x30') + static_cast<char>(pick({0x30, 0x41, 0x43, 0x45, 0x70, param()}));
                d += data(below(10));
                const size_t count = chance(85) ? d.size() : below(20);
                put(s, {lead, 0x28, fn, int(count & 0xFF), int(count >> 8)});
                s += d;
                return;
            }
            case 13: {  // GS 8 L
                std::string d = std::string(1, '\x30') + static_cast<char>(pick({0x30, 0x41, 0x43, 0x70, param()}));
                d += data(below(10));
                const size_t count = chance(85) ? d.size() : below(20);
                put(s, {0x1D, 0x38, 0x4C, int(count & 0xFF), int(count >> 8), 0, 0});
                s += d;
                return;
            }
            case 14: {  // a command no printer of ours knows
                put(s, {pick({0x1B, 0x1D, 0x1C, 0x10, 0x12, 0x1F}), param()});
                return;
            }
            case 15: {  // DLE with any function
                put(s, {0x10, pick({0x04, 0x05, 0x14}), int(below(10))});
                params(s, int(below(8)));
                return;
            }
            case 17: {  // a counted command of any function, its data hiding settings
                const int lead = pick({0x1B, 0x1D, 0x1C});
                const std::string d = data(below(12));
                put(s, {lead, 0x28, chance(50) ? 0x41 + int(below(58)) : any(), int(d.size()), 0});
                s += d;
                return;
            }
            case 18: {  // a command with a sub-function of any value, then a settings command
                static const std::vector<std::string> kHeads = {"\x1B\x63", "\x1D\x56", "\x10\x04", "\x10\x14",
                                                                "\x1D\x67", "\x1C\x67", "\x1D\x76", "\x1D\x38",
                                                                "\x1D\x43", "\x1D\x51"};
                s += kHeads[below(kHeads.size())];
                s += static_cast<char>(chance(50) ? int(below(0x40)) : any());
                params(s, int(below(3)));
                s += pick<std::string_view>({"\x12\x23\x01", "\x07", "\x1B\x37\x01\x01\x01", "\x1F\x1B\x1F"});
                return;
            }
            case 19: {  // a real-time command inside a command's data
                const std::string_view live = pick<std::string_view>(
                    {"\x10\x14\x02\x01\x08", "\x10\x14\x03\x01\x01\x00\x01\x01",
                     "\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08\x07", "\x10\x04\x01", "\x10\x14\x01\x00\x01"});
                std::string d = data(below(8)) + std::string(live) + data(below(8));
                switch (below(3)) {
                    case 0: {
                        const int x = 1 + int(below(4));
                        d.resize((d.size() + size_t(x) - 1) / size_t(x) * size_t(x), '\0');
                        const int y = int(d.size()) / x;
                        put(s, {0x1D, 0x76, 0x30, 0x00, x, 0, y, 0});
                        break;
                    }
                    case 1: put(s, {0x1B, 0x2A, 0x00, int(d.size()), 0}); break;
                    default: put(s, {0x1D, 0x28, 0x6B, int(d.size() + 3), 0, 0x31, 0x50, 0x30}); break;
                }
                s += d;
                return;
            }
            case 20: {  // ESC * over 1,023 columns: a printer that takes only the documented
                        // columns runs the rest
                const int nH = 4 + int(below(4));
                put(s, {0x1B, 0x2A, pick({0, 1}), int(below(4)), nH});
                s += data(below(30));
                return;
            }
            case 21: {  // what lasts past the job: paper layout, real-time commands, status sent
                        // unasked, macros
                switch (below(5)) {
                    case 0: put(s, {0x1C, 0x28, 0x4C, 0x08, 0x00, 0x21, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30}); break;
                    case 1: put(s, {0x1D, 0x28, 0x44, 0x05, 0x00, 0x14, 0x01, 0x00, 0x02, 0x00}); break;
                    case 2: put(s, {0x1D, 0x61, any()}); break;
                    case 3: put(s, {0x1D, 0x5E, 0x01, 0x00, 0x00}); break;
                    default: put(s, {0x1D, 0x3A, 0x1B, 0x40, 0x1D, 0x3A}); break;
                }
                return;
            }
            case 22: {  // the end of a stream inside a command the guard doesn't know
                switch (below(5)) {
                    case 0: put(s, {0x1C, 0x32, 0x21, 0x21}); s += data(below(40)); break;
                    case 1: put(s, {0x1D, 0x51, 0x30, 0x00, 0x02, 0x00, 0x10, 0x00}); s += data(below(20)); break;
                    case 2: put(s, {0x1D, 0x43, 0x31, 0x01, 0x00}); break;
                    case 3: put(s, {0x1D, 0x43}); break;
                    default: put(s, {0x1D, 0x6B, 0x4F, 0x0C, 0x31, 0x32}); break;
                }
                return;
            }
            case 23: {  // a command whose parameter lies out of its range
                static const std::vector<std::string> kRanged = {
                    "\x1B\x2D", "\x1B\x61", "\x1B\x4D", "\x1B\x52", "\x1B\x54", "\x1B\x56", "\x1B\x72",
                    "\x1B\x75", "\x1B\x3F", "\x1D\x21", "\x1D\x2F", "\x1D\x48", "\x1D\x49", "\x1D\x54",
                    "\x1D\x66", "\x1D\x68", "\x1D\x72", "\x1D\x77", "\x1C\x2D", "\x1C\x43", "\x10\x05",
                };
                s += kRanged[below(kRanged.size())];
                s += pick<std::string_view>({std::string_view("\x00", 1), "\x07", "\x12\x23", "\x1B\x37\x01\x01\x01",
                                             "\x7F", "\x88"});
                return;
            }
            case 24: {  // two-dimensional codes, in range or not
                const int cn = pick({0x30, 0x31, 0x32, param()});
                const int fn = pick({0x41, 0x43, 0x45, 0x50, 0x51, 0x52, param()});
                std::string d = fn == 0x50 ? std::string(1, '\x30') + data(below(10)) : std::string(1, static_cast<char>(param()));
                if (fn == 0x41) d += '\0';
                const size_t count = chance(85) ? d.size() + 2 : below(12);
                put(s, {0x1D, 0x28, 0x6B, int(count & 0xFF), int(count >> 8), cn, fn});
                s += d;
                return;
            }
            default: job(s); return;
        }
    }

    // A little job of the job builder.
    void job(std::string& s) {
        pil::Image page = pil::New("L", 8 * (1 + int64_t(below(48))), 1 + int64_t(below(12)), 255);
        for (int64_t y = 0; y < page.H; ++y)
            for (int64_t x = 0; x < page.W; ++x) page.PutPixel(x, y, static_cast<uint8_t>(chance(50) ? 0 : 255));
        const CutFeedGuard g(int64_t(below(300)));
        s += escpos::Job({page}, chance(50), int64_t(below(4)), 1 + int64_t(below(8)));
    }

    // Data of n bytes with no real-time command in it: no DLE.
    std::string quiet(size_t n) {
        std::string d;
        for (size_t i = 0; i < n; ++i) {
            const int b = chance(40) ? 0 : param();
            d += static_cast<char>(b == 0x10 ? 0x11 : b);
        }
        return d;
    }

    std::string digits(size_t n) {
        std::string d;
        for (size_t i = 0; i < n; ++i) d += static_cast<char>('0' + below(10));
        return d;
    }

    // A command the guard knows, with parameters in their ranges, on 58 mm paper or wider.
    void cleanPart(std::string& s) {
        switch (below(17)) {
            case 0: {  // text
                const size_t n = 1 + below(30);
                for (size_t i = 0; i < n; ++i) s += static_cast<char>(chance(90) ? 0x20 + below(95) : 0x80 + below(128));
                s += pick({'\n', '\r', '\t', '\x0C', '\x18'});
                return;
            }
            case 1: {  // a command whose parameters take any value
                static const std::vector<std::pair<std::string, int>> kAny = {
                    {"\x1B\x40", 0}, {"\x1B\x21", 1}, {"\x1B\x45", 1}, {"\x1B\x47", 1}, {"\x1B\x64", 1},
                    {"\x1B\x4A", 1}, {"\x1B\x33", 1}, {"\x1B\x32", 0}, {"\x1B\x20", 1}, {"\x1B\x24", 2},
                    {"\x1B\x5C", 2}, {"\x1B\x74", 1}, {"\x1B\x7B", 1}, {"\x1B\x55", 1}, {"\x1B\x65", 1},
                    {"\x1B\x63\x33", 1}, {"\x1B\x63\x35", 1}, {"\x1D\x42", 1}, {"\x1D\x62", 1},
                    {"\x1D\x4C", 2}, {"\x1D\x57", 2}, {"\x1D\x50", 2}, {"\x1D\x24", 2}, {"\x1D\x56\x42", 1},
                    {"\x1D\x56\x41", 1}, {"\x1D\x56\x61", 1}, {std::string("\x1D\x56\x00", 3), 0},
                    {"\x1D\x56\x31", 0}, {"\x1C\x21", 1}, {"\x1C\x26", 0}, {"\x1C\x2E", 0}, {"\x1C\x57", 1},
                    {"\x1C\x53", 2}, {"\x1B\x69", 0}, {"\x1B\x6D", 0}, {"\x1B\x0C", 0}, {"\x1B\x4C", 0},
                    {"\x1B\x53", 0}, {"\x1B\x57", 8},
                };
                const auto& [head, n] = kAny[below(kAny.size())];
                s += head;
                s += quiet(size_t(n));
                return;
            }
            case 2: {  // a command whose parameter has a range
                static const std::vector<std::pair<std::string, std::vector<int>>> kRanged = {
                    {"\x1B\x2D", {0, 1, 2, 48, 49, 50}}, {"\x1B\x61", {0, 1, 2, 48, 50}}, {"\x1B\x4D", {0, 1, 48, 49, 97}},
                    {"\x1B\x52", {0, 7, 17, 66, 82}}, {"\x1B\x54", {0, 3, 48, 51}}, {"\x1B\x56", {0, 1, 50}},
                    {"\x1B\x72", {0, 1, 48, 49}}, {"\x1B\x3F", {32, 65, 126}}, {"\x1D\x21", {0x00, 0x11, 0x77, 0x07}},
                    {"\x1D\x2F", {0, 3, 48, 51}}, {"\x1D\x48", {0, 2, 49}}, {"\x1D\x66", {0, 1, 97}},
                    {"\x1D\x68", {1, 80, 255}}, {"\x1D\x77", {2, 3, 6, 68}}, {"\x1D\x54", {0, 49}},
                    {"\x1C\x2D", {0, 2, 49}}, {"\x1C\x43", {0, 1, 48}}, {"\x10\x04", {1, 2, 3, 4}},
                    {"\x10\x05", {1, 2}}, {"\x1D\x72", {1, 2, 49}}, {"\x1D\x49", {1, 2, 3, 65}}, {"\x1B\x75", {0, 48}},
                };
                const auto& [head, values] = kRanged[below(kRanged.size())];
                s += head;
                s += static_cast<char>(values[below(values.size())]);
                return;
            }
            case 3:
                put(s, {0x1B, 0x70, pick({0, 1, 48, 49}), int(below(256)), int(below(256))});
                return;
            case 4:  // DLE EOT 7 and 8, DLE DC4 1 and 7
                switch (below(4)) {
                    case 0: put(s, {0x10, 0x04, 0x07, pick({1, 2})}); break;
                    case 1: put(s, {0x10, 0x04, 0x08, 0x03}); break;
                    case 2: put(s, {0x10, 0x14, 0x01, pick({0, 1}), 1 + int(below(8))}); break;
                    default: put(s, {0x10, 0x14, 0x07, pick({1, 2, 4, 5})}); break;
                }
                return;
            case 5: {  // a QR Code
                const std::string d = quiet(1 + below(30));
                put(s, {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, pick({0x31, 0x32}), 0x00});
                put(s, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 1 + int(below(16))});
                put(s, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x30 + int(below(4))});
                put(s, {0x1D, 0x28, 0x6B, int(d.size() + 3), 0x00, 0x31, 0x50, 0x30});
                s += d;
                put(s, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
                return;
            }
            case 6: {  // a PDF417 symbol
                const std::string d = quiet(1 + below(30));
                put(s, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x41, int(below(31))});
                put(s, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x43, 2 + int(below(7))});
                put(s, {0x1D, 0x28, 0x6B, int(d.size() + 3), 0x00, 0x30, 0x50, 0x30});
                s += d;
                put(s, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x51, 0x30});
                return;
            }
            case 7:  // bar codes
                switch (below(5)) {
                    case 0: put(s, {0x1D, 0x6B, 0x02}); s += digits(12) + '\0'; break;
                    case 1: put(s, {0x1D, 0x6B, 0x45, 5}); s += "AB-12"; break;
                    case 2: {
                        const std::string d = "{B" + digits(1 + below(10));
                        put(s, {0x1D, 0x6B, 0x49, int(d.size())});
                        s += d;
                        break;
                    }
                    case 3: {
                        const std::string d = digits(2 * (1 + below(6)));
                        put(s, {0x1D, 0x6B, 0x46, int(d.size())});
                        s += d;
                        break;
                    }
                    default: put(s, {0x1D, 0x6B, 0x04}); s += "CODE 39" + std::string(1, '\0'); break;
                }
                return;
            case 8: {  // ESC *
                const int m = pick({0, 1, 32, 33});
                const int cols = 1 + int(below(40));
                put(s, {0x1B, 0x2A, m, cols, 0});
                s += quiet(size_t(cols) * (m >= 32 ? 3 : 1));
                return;
            }
            case 9: {  // GS * and GS /
                const int x = 1 + int(below(4)), y = 1 + int(below(4));
                put(s, {0x1D, 0x2A, x, y});
                s += quiet(size_t(x * y * 8));
                put(s, {0x1D, 0x2F, pick({0, 3})});
                return;
            }
            case 10: {  // ESC &, in font A
                const int c1 = 0x20 + int(below(90)), c2 = c1 + int(below(3));
                put(s, {0x1B, 0x4D, 0x00, 0x1B, 0x26, 0x03, c1, c2});
                for (int c = c1; c <= c2; ++c) {
                    const int x = int(below(13));
                    s += static_cast<char>(x);
                    s += quiet(size_t(3 * x));
                }
                return;
            }
            case 11: {  // ESC D
                put(s, {0x1B, 0x44});
                int v = 0;
                const int n = int(below(20));
                for (int i = 0; i < n && v < 240; ++i) {
                    v += 1 + int(below(12));
                    s += static_cast<char>(v);
                }
                s += '\0';
                return;
            }
            case 12: {  // GS v 0, at most 384 dots wide
                const int x = 1 + int(below(48)), y = 1 + int(below(8));
                put(s, {0x1D, 0x76, 0x30, pick({0, 2, 48}), x, 0, y, 0});
                s += quiet(size_t(x * y));
                return;
            }
            case 13: {  // graphics into the print buffer, then printed
                const int x = 1 + int(below(60)), y = 1 + int(below(6));
                const size_t k = size_t((x + 7) / 8 * y);
                put(s, {0x1D, 0x28, 0x4C, int((k + 10) & 0xFF), int((k + 10) >> 8), 0x30, 0x70, 0x30, 1, 1, 0x31,
                        x, 0, y, 0});
                s += quiet(k);
                put(s, {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32});
                return;
            }
            case 14:  // label paper and a drawer
                put(s, {0x1C, 0x28, 0x4C, 0x02, 0x00, pick({0x41, 0x42, 0x43}), pick({0x30, 0x31})});
                return;
            case 15:  // the other commands of the table
                switch (below(10)) {
                    case 0: put(s, {0x1D, 0x28, 0x4E, 0x02, 0x00, pick({0x30, 0x31}), 0x30 + int(below(4))}); break;
                    case 1: put(s, {0x1D, 0x28, 0x41, 0x02, 0x00, pick({0, 2, 48}), pick({1, 3, 51})}); break;
                    case 2: put(s, {0x1B, 0x28, 0x59, 0x02, 0x00, pick({0, 1, 48, 49}), pick({0, 1, 48, 49})}); break;
                    case 3: {
                        const int x = 1 + int(below(30)), y = 1 + int(below(4));
                        const size_t k = size_t(x * ((y + 7) / 8));
                        put(s, {0x1D, 0x38, 0x4C, int(k + 10), 0, 0, 0, 0x30, 0x71, 0x30, 1, 2, 0x31, x, 0, y, 0});
                        s += quiet(k);
                        break;
                    }
                    case 4: put(s, {0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08}); break;
                    case 5: put(s, {0x1C, 0x67, 0x32, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00}); break;
                    case 6: put(s, {0x1D, 0x67, 0x32, 0x00, 0x14, 0x00}); break;
                    case 7: put(s, {0x1B, 0x3D, pick({1, 3, 255}), 0x1B, 0x63, 0x34, int(below(256))}); break;
                    case 8: put(s, {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x30, 0x45, 0x30, 1 + int(below(8))}); break;
                    default: put(s, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, 0x41, 0x42, 1, 2}); break;
                }
                return;
            default: job(s); return;
        }
    }
};

// The seeds to run: SCRIVLET_GUARD_SEEDS=FIRST-LAST, else the fixed ones.
std::pair<uint64_t, uint64_t> seeds() {
    if (const char* v = std::getenv("SCRIVLET_GUARD_SEEDS")) {
        const std::string s = v;
        const size_t dash = s.find('-');
        if (dash == std::string::npos) return {std::stoull(s), std::stoull(s)};
        return {std::stoull(s.substr(0, dash)), std::stoull(s.substr(dash + 1))};
    }
    return {1, 4};
}

uint64_t filesASeed() {
    if (const char* v = std::getenv("SCRIVLET_GUARD_FILES")) return std::stoull(v);
    return 2500;
}

TEST(GuardFuzz, NeverPassesWhatAPrinterRunsAsASetting) {
    const auto [first, last] = seeds();
    const uint64_t files = filesASeed();
    std::vector<std::pair<int64_t, std::vector<reference::Model>>> papers = {{384, models(384)}, {576, models(576)}};
    uint64_t ran = 0, clean = 0, withSettings = 0, open = 0, passed = 0, failures = 0;
    for (uint64_t seed = first; seed <= last; ++seed) {
        Draw draw(seed);
        for (uint64_t f = 0; f < files; ++f) {
            const Draw::Stream st = draw.Next();
            const std::string& s = st.data;
            ++ran;
            clean += st.clean;
            bool anyPass = false, anySettings = false, anyOpen = false;
            for (const auto& [dots, ms] : papers) {
                const escpos::Reading r = escpos::Read(s, dots);
                if (!refused(r, dots)) anyPass = true;
                if (st.clean && refused(r, dots)) {
                    ++failures;
                    ADD_FAILURE() << "seed " << seed << ", file " << f << ", " << dots
                                  << " dots: the guard refuses a stream of commands it knows: "
                                  << (r.Found.empty() ? std::string("open or wide")
                                                      : r.Found[0].Name + " at byte " + std::to_string(r.Found[0].Offset))
                                  << "\n" << hex(s);
                }
                for (const reference::Model& m : ms) {
                    const reference::Ran seen = reference::Run(s, m);
                    anySettings |= !seen.settings.empty();
                    anyOpen |= seen.open;
                    if ((seen.settings.empty() && !seen.open) || refused(r, dots)) continue;
                    ++failures;
                    ADD_FAILURE() << "seed " << seed << ", file " << f << ", " << dots << " dots, printer " << m.Name()
                                  << ": the guard passes what the printer "
                                  << (seen.settings.empty() ? std::string("is left inside at the end")
                                                            : "runs as " + seen.settings[0].first + " at byte " +
                                                                  std::to_string(seen.settings[0].second))
                                  << "\n" << hex(s);
                    break;
                }
                if (failures > 5) return;
            }
            passed += anyPass;
            withSettings += anySettings;
            open += anyOpen;
        }
    }
    // The streams are of both kinds: some the guard passes, many a printer is harmed by.
    EXPECT_GT(clean, ran / 5);
    EXPECT_GT(passed, clean);
    EXPECT_GT(withSettings, ran / 10);
    EXPECT_GT(open, ran / 20);
    std::printf("guard fuzz: %llu streams (seeds %llu-%llu), %llu of them clean; %llu passed, %llu run settings on some "
                "printer, %llu leave one inside a command\n",
                static_cast<unsigned long long>(ran), static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(last), static_cast<unsigned long long>(clean),
                static_cast<unsigned long long>(passed), static_cast<unsigned long long>(withSettings),
                static_cast<unsigned long long>(open));
}

// Every command head a printer may read, two and three bytes, with parameters of BEL
// (or a small count, then BEL): the guard refuses the stream no later than where the
// reference runs its first settings command. When what it finds first is that settings
// command, it finds it where the printer runs it or, not knowing the command, no later than
// its first parameter; a guard that measured the command shorter or longer than the printer
// would find it elsewhere. A command the reference waits in at the end is one the guard
// refuses.
TEST(GuardProbe, EveryCommandIsMeasuredAsThePrinterMeasuresIt) {
    const reference::Model printer{.maxDots = 0};
    int64_t probes = 0;
    for (int lead : {0x07, 0x10, 0x12, 0x1B, 0x1C, 0x1D, 0x1F})
        for (int second = 0; second < 256; ++second)
            for (int third = -1; third < 256; ++third)
                for (std::string_view fill : {std::string_view("\x07"), std::string_view("\x00\x00\x07", 3),
                                              std::string_view("\x01\x00\x07", 3)}) {
                    std::string head{static_cast<char>(lead), static_cast<char>(second)};
                    if (third >= 0) head += static_cast<char>(third);
                    std::string s = head + std::string(fill);
                    s.resize(head.size() + 40, '\x07');
                    ++probes;
                    const reference::Ran ran = reference::Run(s, printer);
                    const escpos::Reading r = escpos::Read(s);
                    const size_t firstParameter = s.find('\x07', 1);
                    const std::string what = hex(head) + " + " + hex(fill);
                    if (!ran.settings.empty()) {
                        const size_t runs = ran.settings[0].second;
                        ASSERT_FALSE(r.Found.empty()) << what << ": the printer runs " << ran.settings[0].first << " at " << runs;
                        const size_t found = size_t(r.Found[0].Offset);
                        ASSERT_LE(found, runs) << what << ": the printer runs " << ran.settings[0].first << " at " << runs
                                               << ", the guard finds " << r.Found[0].Name << " at " << found;
                        if (placed(r.Found[0])) {
                            ASSERT_TRUE(found == runs || found <= firstParameter)
                                << what << ": the printer runs " << ran.settings[0].first << " at " << runs
                                << ", the guard finds " << r.Found[0].Name << " at " << found;
                        }
                    } else if (ran.open) {
                        ASSERT_TRUE(r.Open || !r.Found.empty()) << what << ": the printer waits for more";
                    }
                }
    EXPECT_EQ(probes, 7 * 256 * 257 * 3);
}

// The reference printer runs what the guard must refuse: the streams that passed an earlier
// reading, each harmful on some printer.
TEST(GuardFuzz, TheReferenceRunsTheKnownBypasses) {
    using escpostest::bytes;
    CutFeedGuard g(64);
    const std::string job = escpos::Job({escpostest::white(384, 3)}, true, 0, 256);
    const reference::Model printer{.maxDots = 384};
    const reference::Model patient{.maxDots = 0, .maxRows = 65535, .strict = false};
    const reference::Model functions{.maxDots = 384, .functions = true};
    const reference::Model subFunctions{.maxDots = 384, .subFunctions = true};
    const reference::Model ranges{.maxDots = 384, .ranges = true};
    const reference::Model live{.maxDots = 384, .realTime = true};
    // A picture of one byte a row whose rows hold these bytes.
    auto picture = [](const std::string& rows) {
        return bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, int(rows.size()), 0x00}) + rows;
    };
    struct Case {
        std::string name, data;
        reference::Model model;
        std::vector<std::string> settings;
        bool open;
    };
    const std::vector<Case> cases = {
        // ESC 7 takes three parameters, the BEL among them.
        {"ESC D ended by ESC", bytes({0x1B, 0x44, 0x20, 0x1B, 0x37, 0x05, 0x06, 0x07, 0x00}) + job, printer, {"ESC 7"},
         false},
        {"ESC D ended by a smaller value", bytes({0x1B, 0x44, 0x20, 0x01, 0x07, 0x00}) + job, printer, {"BEL"}, false},
        {"ESC * cut short", job + bytes({0x1B, 0x2A, 0x00, 0x05, 0x00}), printer, {}, true},
        {"ESC = 0", job + bytes({0x1B, 0x3D, 0x00}), printer, {"ESC = 0"}, false},
        {"a picture taller than printers take", bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0xB8, 0x0B, 0x1B, 0x37, 0x07}) +
                                                    std::string(2997, '\0'),
         printer, {"ESC 7"}, false},
        {"the same to a printer that takes it", bytes({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0xB8, 0x0B, 0x1B, 0x37, 0x07}) +
                                                    std::string(2997, '\0'),
         patient, {}, false},
        {"DLE EOT 7", bytes({0x10, 0x04, 0x07, 0x1C, 0x43, 0x07}), printer, {"BEL"}, false},
        {"DLE DC4 2", bytes({0x10, 0x14, 0x02, 0x01, 0x08}), printer, {"DLE DC4 2"}, false},
        {"a job of ours", job, printer, {}, false},
        // Jobs ending inside commands the guard doesn't know: the next job's picture would be
        // their data, and the rest of it commands.
        {"FS 2 without its data", job + bytes({0x1C, 0x32, 0x21, 0x21}) + std::string(20, '\0'), printer, {}, true},
        {"GS Q 0 cut short", job + bytes({0x1D, 0x51, 0x30, 0x00, 0x02, 0x00, 0x10, 0x00, 0xFF}), printer, {}, true},
        {"GS C 1", job + bytes({0x1D, 0x43, 0x31, 0x01, 0x00}), printer, {}, true},
        {"GS C", job + bytes({0x1D, 0x43}), printer, {}, true},
        {"GS k 79 without its data", job + bytes({0x1D, 0x6B, 0x4F, 0x0C, 0x31, 0x32}), printer, {}, true},
        // Counted commands of functions a printer doesn't know run their data.
        {"GS ( X", bytes({0x1D, 0x28, 0x58, 0x03, 0x00, 0x12, 0x23, 0x01}) + job, functions, {"DC2 #"}, false},
        {"ESC ( Z", bytes({0x1B, 0x28, 0x5A, 0x02, 0x00, 0x07, 0x07}) + job, functions, {"BEL", "BEL"}, false},
        {"FS ( Z", bytes({0x1C, 0x28, 0x5A, 0x01, 0x00, 0x07}) + job, functions, {"BEL"}, false},
        // An undefined sub-function: ESC c 18 is no command, and DC2 # follows it.
        {"ESC c 18", bytes({0x1B, 0x63, 0x12, 0x23, 0x01}) + job, subFunctions, {"DC2 #"}, false},
        // Real-time commands run inside a picture's data or a bit image's.
        {"DLE DC4 2 in a picture", picture(bytes({0x00, 0x10, 0x14, 0x02, 0x01, 0x08, 0x00})), live, {"DLE DC4 2"}, false},
        {"DLE DC4 3 in a picture", picture(bytes({0x10, 0x14, 0x03, 0x01, 0x01, 0x00, 0x01, 0x01})), live, {"DLE DC4 3"},
         false},
        {"DLE DC4 8 in a bit image",
         bytes({0x1B, 0x2A, 0x00, 0x0C, 0x00, 0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08, 0x07, 0x00}), live,
         {"BEL"}, false},
        // ESC * over 1,023 columns: a printer that refuses it runs the columns.
        {"ESC * of 1,024 columns", bytes({0x1B, 0x2A, 0x00, 0x00, 0x04, 0x07}) + std::string(1023, '\0'), printer, {"BEL"},
         false},
        // What outlasts the job.
        {"FS ( L 33", bytes({0x1C, 0x28, 0x4C, 0x03, 0x00, 0x21, 0x30, 0x30}) + job, printer, {"FS ( L 33"}, false},
        {"GS ( D", bytes({0x1D, 0x28, 0x44, 0x05, 0x00, 0x14, 0x01, 0x00, 0x02, 0x00}) + job, printer, {"GS ( D"}, false},
        {"GS a", bytes({0x1D, 0x61, 0x0F}) + job, printer, {"GS a"}, false},
        {"GS ^", bytes({0x1D, 0x5E, 0x01, 0x00, 0x00}) + job, printer, {"GS ^"}, false},
        // A parameter out of its range: a printer that checks runs it.
        {"ESC - 7", bytes({0x1B, 0x2D, 0x07}) + job, ranges, {"BEL"}, false},
        {"GS ! 0x88", bytes({0x1D, 0x21, 0x88, 0x12, 0x23, 0x00}), ranges, {"DC2 #"}, false},
    };
    for (const Case& c : cases) {
        const reference::Ran ran = reference::Run(c.data, c.model);
        std::vector<std::string> names;
        for (const auto& s : ran.settings) names.push_back(s.first);
        EXPECT_EQ(names, c.settings) << c.name;
        EXPECT_EQ(ran.open, c.open) << c.name;
        if (!c.settings.empty() || c.open) {
            EXPECT_TRUE(refused(escpos::Read(c.data, 384), 384)) << c.name;
        }
    }
}

}  // namespace
