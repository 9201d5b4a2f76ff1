#pragma once
// A reference printer for the guard's tests, written apart from the guard: it runs a byte
// stream one command at a time with a cursor, as a printer's firmware does, and says which
// settings commands it ran and whether the stream left it inside a command. It knows commands
// the guard doesn't (FS 2, GS Q 0, GS C, GS c, GS k 79), as printers do. Printers differ where
// the guard cannot know them, so the model has switches for each difference.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reference {

struct Model {
    int64_t maxDots = 0;    // a raster picture wider than this is refused; 0 takes any width
    int64_t maxRows = 2303; // a raster picture taller than this is refused
    bool tabsToNul = false; // ESC D runs to its NUL, rising or not (at most 32 positions)
    bool strict = true;     // glyphs, downloaded images, bit images, bar code data and empty
                            // pictures out of the documented ranges are refused, their data run
                            // as commands; else only glyphs over 3 bytes high or 12 dots wide are
    int unknown = 2;        // the bytes an unknown command takes: its lead byte, or two
    bool functions = false; // a counted command (ESC (, GS (, FS () whose function letter it
                            // doesn't know is an unknown command: its count and data run
    bool subFunctions = false;  // a sub-function it doesn't know (ESC c 18, GS V 7, DLE EOT 9)
                                // is an unknown command; else taken at the command's length
    bool ranges = false;    // a parameter out of its documented range ends the command before
                            // it: the parameter is read as the next command
    bool realTime = false;  // runs real-time commands where they arrive, inside data too
    int kanji = 24;         // FS 2 defines characters of 24 × 24 dots (72 bytes) or 16 × 16 (32)

    std::string Name() const {
        return "dots " + std::to_string(maxDots) + ", rows " + std::to_string(maxRows) + (tabsToNul ? ", tabs to NUL" : "") +
               (strict ? ", strict" : ", lenient") + ", unknown " + std::to_string(unknown) +
               (functions ? ", functions" : "") + (subFunctions ? ", sub-functions" : "") + (ranges ? ", ranges" : "") +
               (realTime ? ", real-time" : "") + ", kanji " + std::to_string(kanji);
    }
};

struct Ran {
    std::vector<std::pair<std::string, size_t>> settings;  // what ran, and where
    bool open = false;                                     // the stream ended inside a command
};

class Printer {
public:
    Printer(std::string_view d, const Model& m) : d_(d), m_(m) {}

    Ran Run() {
        if (m_.realTime) liveCommands();
        while (p_ < d_.size() && !stop_) {
            const size_t start = p_;
            command();
            cleared(start);
        }
        // The real-time ones were run as they arrived: in stream order with the others.
        if (m_.realTime)
            std::stable_sort(ran_.settings.begin(), ran_.settings.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        return ran_;
    }

private:
    std::string_view d_;
    const Model& m_;
    size_t p_ = 0;
    bool fontB_ = false;
    bool stop_ = false;
    Ran ran_;
    std::vector<size_t> clears_;  // where a real-time DLE DC4 8 starts

    int at(size_t k) const { return static_cast<uint8_t>(d_[p_ + k]); }
    int byte(size_t q) const { return static_cast<uint8_t>(d_[q]); }
    bool bytesAt(size_t q, std::string_view b) const { return d_.substr(q, b.size()) == b; }

    // Real-time commands are run as they arrive, wherever they are: the power-off and buzzer
    // commands are settings; clearing the buffers drops the command being received.
    void liveCommands() {
        using namespace std::string_view_literals;
        for (size_t q = 0; q + 1 < d_.size(); ++q) {
            if (byte(q) != 0x10 || byte(q + 1) != 0x14) continue;
            if (bytesAt(q, "\x10\x14\x02\x01\x08"sv)) ran_.settings.push_back({"DLE DC4 2", q});
            // The buzzer's pattern (0 to 7) and count (1 to 63); other values are ignored.
            if (q + 8 <= d_.size() && byte(q + 2) == 3 && byte(q + 3) <= 7 && byte(q + 4) >= 1 && byte(q + 4) <= 63)
                ran_.settings.push_back({"DLE DC4 3", q});
            if (bytesAt(q, "\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08"sv)) clears_.push_back(q);
        }
    }

    // A command that a clear interrupted: the printer reads on after the clear.
    void cleared(size_t start) {
        for (size_t c : clears_) {
            if (c <= start) continue;
            if (c < p_ || (stop_ && ran_.open)) {
                p_ = c + 10;
                stop_ = false;
                ran_.open = false;
            }
            return;
        }
    }

    // Whether k bytes from the cursor have come; when not, the printer is left waiting.
    bool have(size_t k) {
        if (k <= d_.size() - p_) return true;
        waiting();
        return false;
    }
    void waiting() {
        ran_.open = true;
        stop_ = true;
    }
    void take(size_t k) {
        if (have(k)) p_ += k;
    }
    void setting(const char* name, size_t k) {
        ran_.settings.push_back({name, p_});
        take(k);
    }
    void unknown() { take(static_cast<size_t>(m_.unknown)); }

    // A parameter at k that must lie within ranges: out of them, a printer that checks ends
    // the command before it. Whether the command goes on.
    bool param(size_t k, std::initializer_list<std::pair<int, int>> ranges) {
        if (!m_.ranges) return true;
        if (!have(k + 1)) return false;
        for (const auto& [lo, hi] : ranges)
            if (at(k) >= lo && at(k) <= hi) return true;
        p_ += k;
        return false;
    }
    // A command of k bytes whose parameter at j must lie within ranges.
    void ranged(size_t k, size_t j, std::initializer_list<std::pair<int, int>> ranges) {
        if (param(j, ranges)) take(k);
    }
    // A sub-function it doesn't know.
    void otherSub(size_t k) {
        if (m_.subFunctions) unknown();
        else take(k);
    }

    void command() {
        switch (at(0)) {
            case 0x07: setting("BEL", 1); return;
            case 0x1B: if (have(2)) esc(); return;
            case 0x1D: if (have(2)) gs(); return;
            case 0x1C: if (have(2)) fs(); return;
            case 0x10: if (have(2)) dle(); return;
            case 0x12:
                if (!have(2)) return;
                if (at(1) == 0x23) setting("DC2 #", 3);
                else unknown();
                return;
            case 0x1F:
                if (!have(2)) return;
                if (at(1) == 0x1B) {
                    if (!have(3)) return;
                    if (at(2) == 0x1F) {
                        setting("US ESC US", 3);
                        return;
                    }
                }
                unknown();
                return;
            default: ++p_; return;  // a character, or a control it ignores
        }
    }

    void esc() {
        switch (at(1)) {
            case 0x40: fontB_ = false; take(2); return;
            case 0x0C: case 0x32: case 0x3C: case 0x4C: case 0x53: case 0x69: case 0x6D: case 0x76: take(2); return;
            case 0x20: case 0x25: case 0x33: case 0x45: case 0x47: case 0x4A: case 0x4B: case 0x55: case 0x64:
            case 0x65: case 0x74: case 0x7B:
                take(3);
                return;
            case 0x2D: case 0x56: case 0x61: ranged(3, 2, {{0, 2}, {48, 50}}); return;
            case 0x3F: ranged(3, 2, {{32, 126}}); return;
            case 0x52: ranged(3, 2, {{0, 17}, {66, 75}, {82, 82}}); return;
            case 0x54: ranged(3, 2, {{0, 3}, {48, 51}}); return;
            case 0x72: ranged(3, 2, {{0, 1}, {48, 49}}); return;
            case 0x75: ranged(3, 2, {{0, 0}, {48, 48}}); return;
            case 0x21:
                if (!have(3)) return;
                fontB_ = (at(2) & 1) != 0;
                take(3);
                return;
            case 0x4D:
                if (!have(3) || !param(2, {{0, 4}, {48, 52}, {97, 98}})) return;
                fontB_ = !(at(2) == 0 || at(2) == 48);
                take(3);
                return;
            case 0x3D:
                if (!have(3)) return;
                if ((at(2) & 1) == 0) setting("ESC = 0", 3);
                else take(3);
                return;
            case 0x24: case 0x5C: take(4); return;
            case 0x63:
                if (!have(3)) return;
                if (at(2) >= '3' && at(2) <= '5') take(4);
                else otherSub(4);
                return;
            case 0x70: ranged(5, 2, {{0, 1}, {48, 49}}); return;
            case 0x57: take(10); return;
            case 0x37: setting("ESC 7", 5); return;
            case 0x42: setting("ESC B", 4); return;
            case 0x28: {
                if (!have(3)) return;
                if (at(2) != 'A' && at(2) != 'Y' && m_.functions) return unknown();
                if (!have(5)) return;
                const size_t n = 5 + at(3) + 256 * size_t(at(4));
                if (at(2) == 'A') setting("ESC ( A", n);
                else take(n);
                return;
            }
            case 0x44: tabs(); return;
            case 0x26: glyphs(); return;
            case 0x2A: {
                if (!have(5)) return;
                const size_t cols = at(3) + 256 * size_t(at(4));
                if (m_.strict && (cols == 0 || cols > 1023)) {
                    p_ += 5;  // refused: its columns run as commands
                    return;
                }
                if (at(2) == 0 || at(2) == 1) take(5 + cols);
                else if (at(2) == 32 || at(2) == 33) take(5 + 3 * cols);
                else unknown();
                return;
            }
            default: unknown(); return;
        }
    }

    void tabs() {
        int prev = 0, count = 0;
        for (size_t q = p_ + 2;; ++q, ++count) {
            if (q >= d_.size()) return waiting();
            const int v = byte(q);
            if (v == 0) {
                p_ = q + 1;
                return;
            }
            if (count == 32 || (!m_.tabsToNul && v <= prev)) {
                p_ = q;  // the list is over; this byte is the next command's
                return;
            }
            prev = v;
        }
    }

    void glyphs() {
        if (!have(5)) return;
        const int y = at(2), c1 = at(3), c2 = at(4);
        if (y > 3 || (m_.strict && (y != 3 || c1 < 32 || c2 > 126 || c1 > c2))) {
            p_ += 5;
            return;
        }
        size_t q = p_ + 5;
        for (int c = c1; c <= c2; ++c) {
            if (q >= d_.size()) return waiting();
            const int x = byte(q);
            if (x > (m_.strict && fontB_ ? 9 : 12)) {
                p_ = q + 1;
                return;
            }
            q += 1 + size_t(y) * size_t(x);
            if (q > d_.size()) return waiting();
        }
        p_ = q;
    }

    void gs() {
        switch (at(1)) {
            case 0x42: case 0x62: take(3); return;
            case 0x63: take(2); return;  // print the counter
            case 0x21:
                if (!have(3)) return;
                if (m_.ranges && (at(2) & 0x88) != 0) {
                    p_ += 2;
                    return;
                }
                take(3);
                return;
            case 0x2F: case 0x48: ranged(3, 2, {{0, 3}, {48, 51}}); return;
            case 0x49: ranged(3, 2, {{1, 3}, {49, 51}, {65, 69}}); return;
            case 0x54: ranged(3, 2, {{0, 1}, {48, 49}}); return;
            case 0x66: ranged(3, 2, {{0, 4}, {48, 52}, {97, 98}}); return;
            case 0x68: ranged(3, 2, {{1, 255}}); return;
            case 0x72: ranged(3, 2, {{1, 2}, {49, 50}}); return;
            case 0x77: ranged(3, 2, {{2, 6}, {68, 76}}); return;
            case 0x24: case 0x4C: case 0x50: case 0x57: case 0x5C: take(4); return;
            case 0x45: setting("GS E", 3); return;
            case 0x7C: setting("GS |", 3); return;
            case 0x61: setting("GS a", 3); return;
            case 0x5E: setting("GS ^", 5); return;
            case 0x3A: setting("GS :", 2); return;
            case 0x28: gsParen(); return;
            case 0x38:
                if (!have(3)) return;
                if (at(2) == 'L') graphics8();
                else unknown();
                return;
            case 0x2A: {
                if (!have(4)) return;
                const size_t x = at(2), y = at(3);
                if (m_.strict && (x == 0 || y == 0 || y > 48 || x * y > 1536)) {
                    p_ += 4;
                    return;
                }
                take(4 + 8 * x * y);
                return;
            }
            case 0x6B: barCode(); return;
            case 0x56:
                if (!have(3)) return;
                switch (at(2)) {
                    case 0: case 1: case 48: case 49: take(3); return;
                    case 65: case 66: case 97: case 98: case 103: case 104: take(4); return;
                    default: otherSub(3); return;
                }
            case 0x76:
                if (!have(3)) return;
                if (at(2) == '0') raster();
                else unknown();
                return;
            case 0x67:
                if (!have(3)) return;
                if (at(2) == '0') setting("GS g 0", 6);
                else if (at(2) == '2') take(6);
                else otherSub(6);
                return;
            case 0x51:  // GS Q 0 m xL xH yL yH: a bit image of x bytes by y rows
                if (!have(8)) return;
                if (at(2) != '0') return otherSub(3);
                take(8 + (at(4) + 256 * size_t(at(5))) * (at(6) + 256 * size_t(at(7))));
                return;
            case 0x43: counter(); return;
            default: unknown(); return;
        }
    }

    // GS C: the counters of old printers. GS C 0 n m, GS C 1 aL aH bL bH n r, GS C 2 nL nH, and
    // GS C ; with five fields, each ended by ";".
    void counter() {
        if (!have(3)) return;
        switch (at(2)) {
            case '0': take(5); return;
            case '1': take(9); return;
            case '2': take(5); return;
            case ';':
                for (size_t q = p_ + 3, fields = 0;; ++q) {
                    if (q >= d_.size()) return waiting();
                    if (byte(q) == ';' && ++fields == 5) {
                        p_ = q + 1;
                        return;
                    }
                }
            default: otherSub(3); return;
        }
    }

    void gsParen() {
        if (!have(3)) return;
        static constexpr std::string_view kKnown = "ACDEFHKLMNPQkz";
        if (m_.functions && kKnown.find(static_cast<char>(at(2))) == std::string_view::npos) return unknown();
        if (!have(5)) return;
        const size_t n = 5 + at(3) + 256 * size_t(at(4));
        switch (at(2)) {
            case 'K': setting("GS ( K", n); return;
            case 'E': setting("GS ( E", n); return;
            case 'M': setting("GS ( M", n); return;
            case 'C': setting("GS ( C", n); return;
            case 'F': setting("GS ( F", n); return;
            case 'D': setting("GS ( D", n); return;
            case 'L':
                // GS ( L pL pH m fn: fn 65 to 68 store graphics.
                if (n >= 7) {
                    if (!have(7)) return;
                    if (at(6) >= 65 && at(6) <= 68) {
                        setting("GS ( L store", n);
                        return;
                    }
                }
                take(n);
                return;
            default: take(n); return;
        }
    }

    void graphics8() {
        if (!have(7)) return;
        const size_t n = 7 + at(3) + (size_t(at(4)) << 8) + (size_t(at(5)) << 16) + (size_t(at(6)) << 24);
        if (n >= 9) {
            if (!have(9)) return;
            if (at(8) >= 65 && at(8) <= 68) {
                setting("GS 8 L store", n);
                return;
            }
        }
        take(n);
    }

    static bool printable(int v) { return v >= 32 && v <= 126; }

    void barCode() {
        if (!have(3)) return;
        const int m = at(2);
        if (m <= 6) {
            for (size_t q = p_ + 3;; ++q) {
                if (q >= d_.size()) return waiting();
                const int v = byte(q);
                if (v == 0) {
                    p_ = q + 1;
                    return;
                }
                // It stops at a byte it doesn't encode, or after 256, and reads on from there.
                if (q - (p_ + 3) == 256 || (m_.strict && !printable(v))) {
                    p_ = q;
                    return;
                }
            }
        }
        // Forms 65 to 78, and 79 (CODE128 with automatic code sets) on some printers.
        if (m < 65 || m > 79) return unknown();
        if (!have(4)) return;
        const size_t n = at(3);
        if (!have(4 + n)) return;
        if (m_.strict) {
            size_t q = p_ + 4;
            const size_t end = q + n;
            bool controls = m == 72 || m == 79;
            if (m == 73) {
                if (n < 2 || byte(q) != '{' || byte(q + 1) < 'A' || byte(q + 1) > 'C') {
                    p_ = q;
                    return;
                }
                controls = true;
            }
            for (; q < end; ++q) {
                if (controls ? byte(q) > 127 : !printable(byte(q))) {
                    p_ = q;
                    return;
                }
            }
        }
        p_ += 4 + n;
    }

    void raster() {
        if (!have(8)) return;
        const int mode = at(3);
        if (!(mode <= 3 || (mode >= 48 && mode <= 51))) return unknown();
        const size_t x = at(4) + 256 * size_t(at(5)), y = at(6) + 256 * size_t(at(7));
        const int64_t dots = int64_t(x) * 8 * ((mode & 1) != 0 ? 2 : 1);
        if (int64_t(y) > m_.maxRows || (m_.maxDots > 0 && dots > m_.maxDots) || (m_.strict && (x == 0 || y == 0))) {
            p_ += 8;  // refused: what it calls its data runs as commands
            return;
        }
        take(8 + x * y);
    }

    void fs() {
        switch (at(1)) {
            case 0x26: case 0x2E: take(2); return;
            case 0x21: case 0x57: take(3); return;
            case 0x2D: ranged(3, 2, {{0, 2}, {48, 50}}); return;
            case 0x43: ranged(3, 2, {{0, 1}, {48, 49}}); return;
            case 0x3F: case 0x53: take(4); return;
            case 0x70:
                if (param(2, {{1, 255}}) && param(3, {{0, 3}, {48, 51}})) take(4);
                return;
            case 0x71: setting("FS q", 2); return;
            case 0x32: {  // FS 2 c1 c2: a user-defined Kanji character
                const size_t k = m_.kanji == 24 ? 72 : 32;
                take(4 + k);
                return;
            }
            case 0x67:
                if (!have(3)) return;
                if (at(2) == '1') setting("FS g 1", 3);
                else if (at(2) == '2') take(10);
                else otherSub(3);
                return;
            case 0x28: {
                if (!have(3)) return;
                static constexpr std::string_view kKnown = "ACELe";
                if (m_.functions && kKnown.find(static_cast<char>(at(2))) == std::string_view::npos) return unknown();
                if (!have(5)) return;
                const size_t n = 5 + at(3) + 256 * size_t(at(4));
                if (at(2) == 'E') {
                    setting("FS ( E", n);
                    return;
                }
                // FS ( L pL pH fn: fn 33 sets the paper layout, which the printer keeps.
                if (at(2) == 'L' && n >= 6) {
                    if (!have(6)) return;
                    if (at(5) == 33) {
                        setting("FS ( L 33", n);
                        return;
                    }
                }
                take(n);
                return;
            }
            default: unknown(); return;
        }
    }

    void dle() {
        switch (at(1)) {
            case 0x04:
                if (!have(3)) return;
                if (at(2) >= 1 && at(2) <= 4) take(3);
                else if (at(2) == 7) ranged(4, 3, {{1, 2}});
                else if (at(2) == 8) ranged(4, 3, {{3, 3}});
                else otherSub(3);
                return;
            case 0x05: ranged(3, 2, {{1, 2}}); return;
            case 0x14:
                if (!have(3)) return;
                switch (at(2)) {
                    case 1:
                        if (param(3, {{0, 1}}) && param(4, {{1, 8}})) take(5);
                        return;
                    case 2: setting("DLE DC4 2", 5); return;
                    case 3: setting("DLE DC4 3", 8); return;
                    case 7: ranged(4, 3, {{1, 2}, {4, 5}}); return;
                    case 8: take(10); return;
                    default: otherSub(3); return;
                }
            default: unknown(); return;
        }
    }
};

inline Ran Run(std::string_view d, const Model& m) { return Printer(d, m).Run(); }

}  // namespace reference
