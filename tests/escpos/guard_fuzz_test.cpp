// The guard against the reference printer (reference.h), on streams drawn from the whole
// class of commands printers read: it never passes a stream in which any model of the
// reference runs a settings command or is left inside a command, and never refuses a job the
// job builder wrote. Fixed seeds run in every build; SCRIVLET_GUARD_SEEDS=FIRST-LAST and
// SCRIVLET_GUARD_FILES=N (files a seed) run more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "reference.h"
#include "testing.h"

namespace {

using escpostest::CutFeedGuard;

// What printer send refuses of a stream for a printer of that many dots: settings commands, a
// command left open, a picture wider than the paper.
bool refused(const escpos::Reading& r, int64_t dots) { return !r.Found.empty() || r.Open || r.Widest > dots; }

// Every model of printer on paper of that many dots: one that refuses wider pictures, and
// one that takes any width.
std::vector<reference::Model> models(int64_t dots) {
    std::vector<reference::Model> out;
    for (int64_t maxDots : {dots, int64_t(0)})
        for (int64_t maxRows : {int64_t(2303), int64_t(65535)})
            for (bool tabsToNul : {false, true})
                for (bool strict : {true, false})
                    for (int unknown : {1, 2}) out.push_back({maxDots, maxRows, tabsToNul, strict, unknown});
    return out;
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

    std::string Stream() {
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
        switch (below(17)) {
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
            default: {  // a little job of the job builder
                pil::Image page = pil::New("L", 8 * (1 + int64_t(below(48))), 1 + int64_t(below(12)), 255);
                for (int64_t y = 0; y < page.H; ++y)
                    for (int64_t x = 0; x < page.W; ++x) page.PutPixel(x, y, static_cast<uint8_t>(chance(50) ? 0 : 255));
                const CutFeedGuard g(int64_t(below(300)));
                s += escpos::Job({page}, chance(50), int64_t(below(4)), 1 + int64_t(below(8)));
                return;
            }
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
    uint64_t ran = 0, withSettings = 0, open = 0, passed = 0, failures = 0;
    for (uint64_t seed = first; seed <= last; ++seed) {
        Draw draw(seed);
        for (uint64_t f = 0; f < files; ++f) {
            const std::string s = draw.Stream();
            ++ran;
            bool anyPass = false, anySettings = false, anyOpen = false;
            for (const auto& [dots, ms] : papers) {
                const escpos::Reading r = escpos::Read(s, dots);
                if (!refused(r, dots)) anyPass = true;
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
    EXPECT_GT(passed, ran / 20);
    EXPECT_GT(withSettings, ran / 10);
    EXPECT_GT(open, ran / 20);
    std::printf("guard fuzz: %llu streams (seeds %llu-%llu), %llu passed\n", static_cast<unsigned long long>(ran),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                static_cast<unsigned long long>(passed));
}

// Every command head a printer may read, two and three bytes, with parameters of BEL
// (or a small count, then BEL): the guard finds the first settings command the reference
// runs where it runs or, not knowing the command, no later than its first parameter; a
// guard that measured the command shorter or longer than the printer would find it
// elsewhere. A command the reference waits in at the end is one the guard refuses.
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
                        ASSERT_TRUE(found == runs || (found < runs && found <= firstParameter))
                            << what << ": the printer runs " << ran.settings[0].first << " at " << runs
                            << ", the guard finds " << r.Found[0].Name << " at " << found;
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
