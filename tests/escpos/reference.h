#pragma once
// A reference printer for the guard's tests, written apart from the guard: it runs a byte
// stream one command at a time with a cursor, as a printer's firmware does, and says which
// settings commands it ran and whether the stream left it inside a command. Printers differ
// where the guard cannot know them, so the model has switches for each difference.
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
    bool strict = true;     // glyphs, downloaded images, bar code data and empty pictures out
                            // of the documented ranges are refused, their data run as commands;
                            // else only glyphs over 3 bytes high or 12 dots wide are
    int unknown = 2;        // the bytes an unknown command takes: its lead byte, or two

    std::string Name() const {
        return "dots " + std::to_string(maxDots) + ", rows " + std::to_string(maxRows) + (tabsToNul ? ", tabs to NUL" : "") +
               (strict ? ", strict" : ", lenient") + ", unknown " + std::to_string(unknown);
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
        while (p_ < d_.size() && !stop_) command();
        return ran_;
    }

private:
    std::string_view d_;
    const Model& m_;
    size_t p_ = 0;
    bool fontB_ = false;
    bool stop_ = false;
    Ran ran_;

    int at(size_t k) const { return static_cast<uint8_t>(d_[p_ + k]); }
    int byte(size_t q) const { return static_cast<uint8_t>(d_[q]); }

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
            case 0x0C: case 0x32: case 0x3C: case 0x4C: case 0x53: case 0x69: case 0x6D: take(2); return;
            case 0x20: case 0x25: case 0x2D: case 0x33: case 0x3F: case 0x45: case 0x47: case 0x4A: case 0x4B:
            case 0x52: case 0x54: case 0x55: case 0x56: case 0x61: case 0x64: case 0x65: case 0x72: case 0x74:
            case 0x7B:
                take(3);
                return;
            case 0x21:
                if (!have(3)) return;
                fontB_ = (at(2) & 1) != 0;
                take(3);
                return;
            case 0x4D:
                if (!have(3)) return;
                fontB_ = !(at(2) == 0 || at(2) == 48);
                take(3);
                return;
            case 0x3D:
                if (!have(3)) return;
                if ((at(2) & 1) == 0) setting("ESC = 0", 3);
                else take(3);
                return;
            case 0x24: case 0x5C: case 0x63: take(4); return;
            case 0x70: take(5); return;
            case 0x57: take(10); return;
            case 0x37: setting("ESC 7", 5); return;
            case 0x42: setting("ESC B", 4); return;
            case 0x28: {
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
            case 0x3A: take(2); return;
            case 0x21: case 0x2F: case 0x42: case 0x48: case 0x49: case 0x61: case 0x62: case 0x66: case 0x68:
            case 0x72: case 0x77:
                take(3);
                return;
            case 0x24: case 0x4C: case 0x50: case 0x57: case 0x5C: take(4); return;
            case 0x45: setting("GS E", 3); return;
            case 0x7C: setting("GS |", 3); return;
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
                    default: unknown(); return;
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
                else unknown();
                return;
            default: unknown(); return;
        }
    }

    void gsParen() {
        if (!have(5)) return;
        const size_t n = 5 + at(3) + 256 * size_t(at(4));
        switch (at(2)) {
            case 'K': setting("GS ( K", n); return;
            case 'E': setting("GS ( E", n); return;
            case 'M': setting("GS ( M", n); return;
            case 'C': setting("GS ( C", n); return;
            case 'F': setting("GS ( F", n); return;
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
        if (m < 65 || m > 78) return unknown();
        if (!have(4)) return;
        const size_t n = at(3);
        if (!have(4 + n)) return;
        if (m_.strict) {
            size_t q = p_ + 4;
            const size_t end = q + n;
            bool controls = m == 72;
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
            case 0x21: case 0x2D: case 0x43: case 0x57: take(3); return;
            case 0x3F: case 0x53: case 0x70: take(4); return;
            case 0x71: setting("FS q", 2); return;
            case 0x67:
                if (!have(3)) return;
                if (at(2) == '1') setting("FS g 1", 3);
                else if (at(2) == '2') take(10);
                else unknown();
                return;
            case 0x28: {
                if (!have(5)) return;
                const size_t n = 5 + at(3) + 256 * size_t(at(4));
                if (at(2) == 'E') setting("FS ( E", n);
                else take(n);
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
                else if (at(2) == 7 || at(2) == 8) take(4);
                else unknown();
                return;
            case 0x05: take(3); return;
            case 0x14:
                if (!have(3)) return;
                switch (at(2)) {
                    case 1: take(5); return;
                    case 2: setting("DLE DC4 2", 5); return;
                    case 3: setting("DLE DC4 3", 8); return;
                    case 7: take(4); return;
                    case 8: take(10); return;
                    default: unknown(); return;
                }
            default: unknown(); return;
        }
    }
};

inline Ran Run(std::string_view d, const Model& m) { return Printer(d, m).Run(); }

}  // namespace reference
