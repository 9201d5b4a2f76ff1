/*
 * Checks finished symbols in two ways: against rules written out here, and module by module
 * against the Python qrcode library. Some tests call qr::Matrix for a finished grid; others drive
 * a qr::code, whose version must be set, by hand or by bestFit, before makeImpl builds the
 * modules. The last test encodes seeded texts from Texts, hands the same texts to a script through
 * runReference, and compares the tables, modules and mask scores that come back. It is skipped
 * where Python or its library is not installed.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qr/internal.h"
#include "support/temp.h"

namespace {

namespace fs = std::filesystem;
using Grid = std::vector<std::vector<bool>>;

int side(const Grid& g) { return static_cast<int>(g.size()); }

// The 15 format bits as read from the vertical copy in column 8.
uint32_t formatVertical(const Grid& g) {
    const int n = side(g);
    uint32_t w = 0;
    for (int i = 0; i < 15; i++) {
        // Bits 0 to 5 are in rows 0 to 5, bits 6 and 7 in rows 7 and 8 because row 6 is timing,
        // and bits 8 to 14 in the last seven rows. With n = 21, bit 8 is in row 14.
        const int row = i < 6 ? i : i < 8 ? i + 1 : n - 15 + i;
        if (g[row][8]) w |= 1u << i;
    }
    return w;
}

// Reads the other copy, in row 8. Bits 0 to 7 run leftwards from the last column, bit 8 is in
// column 7, and bits 9 to 14 run from column 5 to 0, stepping over timing column 6.
uint32_t formatHorizontal(const Grid& g) {
    const int n = side(g);
    uint32_t w = 0;
    for (int i = 0; i < 15; i++) {
        const int col = i < 8 ? n - 1 - i : i == 8 ? 7 : 14 - i;
        if (g[8][col]) w |= 1u << i;
    }
    return w;
}

// Remainder of a polynomial over GF(2) (bits as coefficients).
uint32_t mod2(uint32_t value, uint32_t generator) {
    // Long division from the top bit: each set bit at or above the generator's degree is cleared
    // by XOR with the shifted generator. 0b1011 by 0b11 goes to 0111, then 0001, leaving 1. The
    // generator must not be 0.
    for (int bit = 31; bit >= 0; bit--) {
        const int top = std::bit_width(generator) - 1;
        if (bit >= top && (value >> bit) & 1) value ^= generator << (bit - top);
    }
    return value;
}

TEST(Bch, FormatAndVersionWordsAreCodewordsOfTheirCodes) {
    EXPECT_EQ(qr::bchTypeInfo(qr::kLevelL * 8 + 0), 0x77C4u);
    EXPECT_EQ(qr::bchTypeInfo(qr::kLevelM * 8 + 0), 0x5412u);
    EXPECT_EQ(qr::bchTypeNumber(7), 0x07C94u);
    // bchDigit is the bit length: 0 has no bits, and 0x537, of degree 10, has 11.
    EXPECT_EQ(qr::bchDigit(0), 0);
    EXPECT_EQ(qr::bchDigit(0x537), 11);

    std::vector<uint32_t> words;
    for (uint32_t d = 0; d < 32; d++) {
        const uint32_t w = qr::bchTypeInfo(d);
        // XOR with 0x5412 takes off the fixed format mask. The upper five bits are then the data,
        // two for the level and three for the mask pattern, and the lower ten are check bits.
        EXPECT_EQ((w ^ 0x5412) >> 10, d);
        EXPECT_EQ(mod2(w ^ 0x5412, 0x537), 0u) << d;
        words.push_back(w);
    }
    // The (15, 5) code corrects three errors: any two words differ in at least 7 bits.
    for (std::size_t i = 0; i < words.size(); i++)
        for (std::size_t j = i + 1; j < words.size(); j++) EXPECT_GE(std::popcount(words[i] ^ words[j]), 7);
    // Symbols below version 7 carry no version word. Here the version itself stands above twelve
    // check bits, without a mask: 0x07C94 >> 12 is 7.
    for (uint32_t v = 7; v <= 40; v++) {
        const uint32_t w = qr::bchTypeNumber(v);
        EXPECT_EQ(w >> 12, v);
        EXPECT_EQ(mod2(w, 0x1F25), 0u) << v;
    }
}

TEST(Matrix, StandardExampleScoresAndChoosesMaskZero) {
    qr::code c(qr::kLevelM, qr::optimalChunks("01234567", 20));
    c.bestFit(1);
    EXPECT_EQ(c.version, 1);
    // Mask 0 has the lowest penalty, 473, so the format bits read below must name it. These scores
    // come from scoring builds, in which the format area is light.
    const int64_t want[8] = {473, 770, 640, 568, 694, 723, 553, 493};
    for (int mask = 0; mask < 8; mask++) {
        c.makeImpl(true, mask);
        EXPECT_EQ(qr::lostPoint(c.modules, c.count), want[mask]) << mask;
    }
    const Grid g = qr::Matrix("01234567", qr::kLevelM);
    ASSERT_EQ(side(g), 21);
    EXPECT_EQ(formatVertical(g), qr::bchTypeInfo(qr::kLevelM * 8 + 0));
    EXPECT_EQ(formatHorizontal(g), qr::bchTypeInfo(qr::kLevelM * 8 + 0));
}

TEST(Matrix, FitsTheSmallestVersion) {
    struct Case {
        std::string text;
        int level;
        int version;
    };
    // Mostly pairs on either side of a limit. At level L, 17 bytes need 4 + 8 + 136 = 148 of
    // version 1's 152 bits, and 18 need 156. From 230 to 231 bytes the symbol also moves to a
    // class with a wider count field.
    const Case cases[] = {
        {std::string(17, 'a'), qr::kLevelL, 1},   {std::string(18, 'a'), qr::kLevelL, 2},
        {std::string(230, 'a'), qr::kLevelL, 9},  {std::string(231, 'a'), qr::kLevelL, 10},
        {std::string(2953, 'a'), qr::kLevelL, 40}, {std::string(7089, '7'), qr::kLevelL, 40},
        {std::string(14, 'a'), qr::kLevelM, 1},   {std::string(15, 'a'), qr::kLevelM, 2},
        {std::string(7, 'a'), qr::kLevelH, 1},    {std::string(8, 'a'), qr::kLevelH, 2},
        {std::string(1852, 'A'), qr::kLevelH, 40}, {"", qr::kLevelQ, 1},
    };
    for (const Case& c : cases) {
        const Grid g = qr::Matrix(c.text, c.level);
        EXPECT_EQ(side(g), 4 * c.version + 17) << c.text.size() << " at " << c.level;
        for (const auto& row : g) ASSERT_EQ(side(g), static_cast<int>(row.size()));
    }
}

TEST(Matrix, RefusesDataBeyondVersion40) {
    struct Case {
        std::string text;
        int level;
        const char* message;
    };
    // The bit counts include mode and count fields: 2954 bytes need 4 + 16 + 23632 = 23652. The
    // first three cases use the widths of version 40. The last is counted with the 8-bit count of
    // the smallest versions: 33554432 + 12.
    const Case cases[] = {
        {std::string(2954, 'a'), qr::kLevelL,
         "the data is too long for a QR code: it needs 23652 bits and the largest code holds 23648 at this "
         "error correction level"},
        {std::string(7090, '7'), qr::kLevelL,
         "the data is too long for a QR code: it needs 23652 bits and the largest code holds 23648 at this "
         "error correction level"},
        {std::string(1853, 'A'), qr::kLevelH,
         "the data is too long for a QR code: it needs 10209 bits and the largest code holds 10208 at this "
         "error correction level"},
        // Far too long: refused without a symbol being built.
        {std::string(1 << 22, 'x'), qr::kLevelM,
         "the data is too long for a QR code: it needs 33554444 bits and the largest code holds 18672 at this "
         "error correction level"},
    };
    for (const Case& c : cases) {
        try {
            qr::Matrix(c.text, c.level);
            // ADD_FAILURE does not leave the function, so the remaining cases still run.
            ADD_FAILURE() << c.text.size() << " bytes fit";
        } catch (const qr::Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Levels run from 0 to 3; these two lie just outside.
    EXPECT_THROW(qr::Matrix("x", 4), qr::Error);
    EXPECT_THROW(qr::Matrix("x", -1), qr::Error);
}

TEST(Matrix, FunctionPatternsSitWhereTheReaderLooks) {
    // Version 1 has no alignment patterns and 2 is the first with them; 6 is the last without
    // version information and 7 the first with it; 14 adds another alignment position, and 40 is
    // the largest.
    for (int version : {1, 2, 6, 7, 14, 40}) {
        qr::code c(qr::kLevelL, {});
        c.version = version;
        // false asks for the finished build, with version information written. Mask 5 must leave
        // all the modules checked below alone.
        c.makeImpl(false, 5);
        const int n = c.count;
        ASSERT_EQ(n, 4 * version + 17);
        // Finders with light separators at three corners.
        const int corners[3][2] = {{0, 0}, {n - 7, 0}, {0, n - 7}};
        for (const auto& k : corners)
            for (int r = 0; r < 7; r++)
                for (int col = 0; col < 7; col++) {
                    // A finder is a dark ring, a light ring inside it and a dark 3 x 3 core.
                    const bool ring = r == 0 || r == 6 || col == 0 || col == 6;
                    const bool core = r >= 2 && r <= 4 && col >= 2 && col <= 4;
                    ASSERT_EQ(c.at(k[0] + r, k[1] + col), ring || core ? 1 : 0) << version;
                }
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(c.at(7, i), 0);
            EXPECT_EQ(c.at(i, 7), 0);
            EXPECT_EQ(c.at(n - 8, i), 0);
            EXPECT_EQ(c.at(7, n - 1 - i), 0);
        }
        // The timing lines run between the separators, dark at even positions. Alignment patterns
        // that cross them from version 7 on alternate in step along their middle line, so the
        // check holds there too.
        for (int i = 8; i < n - 8; i++) {
            EXPECT_EQ(c.at(6, i), i % 2 == 0 ? 1 : 0) << version << " " << i;
            EXPECT_EQ(c.at(i, 6), i % 2 == 0 ? 1 : 0) << version << " " << i;
        }
        // The module above the lower format bits, which is dark in every finished symbol.
        EXPECT_EQ(c.at(n - 8, 8), 1);
        // Alignment patterns away from the finders.
        const auto pos = qr::patternPosition(version);
        // Positions along one axis: none for version 1, then 2 for version 2, 3 for 7, 4 for 14
        // and 7 for 40.
        EXPECT_EQ(pos.size(), version == 1 ? 0u : static_cast<std::size_t>(version / 7 + 2));
        if (!pos.empty()) {
            const int last = pos.back();
            EXPECT_EQ(last, n - 7);
            // Walks up from the centre of the last pattern: dark centre, light ring, dark ring.
            EXPECT_EQ(c.at(last, last), 1);
            EXPECT_EQ(c.at(last - 1, last), 0);
            EXPECT_EQ(c.at(last - 2, last), 1);
        }
        // Version information in both copies from version 7.
        if (version >= 7) {
            // Bit i is at row i / 3 and column i % 3 of a block beside the top right finder, and
            // with row and column swapped above the bottom left one. Bit 4 is at row 1, column n -
            // 10.
            uint32_t top = 0, left = 0;
            for (int i = 0; i < 18; i++) {
                if (c.at(i / 3, i % 3 + n - 11) == 1) top |= 1u << i;
                if (c.at(i % 3 + n - 11, i / 3) == 1) left |= 1u << i;
            }
            EXPECT_EQ(top, qr::bchTypeNumber(static_cast<uint32_t>(version)));
            EXPECT_EQ(left, top);
        }
    }
}

TEST(Matrix, ScoringBuildLeavesInformationLight) {
    qr::code c(qr::kLevelH, qr::optimalChunks("scoring", 20));
    // Version 7 is the smallest with both format and version information, so one symbol covers
    // both.
    c.version = 7;
    c.makeImpl(true, 3);
    const int n = c.count;
    for (int i = 0; i <= 8; i++) {
        if (i == 6) continue;  // timing
        EXPECT_EQ(c.at(i, 8), 0) << i;
        EXPECT_EQ(c.at(8, i), 0) << i;
    }
    for (int i = 0; i < 8; i++) EXPECT_EQ(c.at(8, n - 1 - i), 0);
    // The last step reaches (n - 8, 8), the module that is dark in a finished symbol; a scoring
    // build leaves it light too.
    for (int i = 0; i < 8; i++) EXPECT_EQ(c.at(n - 1 - i, 8), 0);
    for (int i = 0; i < 18; i++) {
        EXPECT_EQ(c.at(i / 3, i % 3 + n - 11), 0);
        EXPECT_EQ(c.at(i % 3 + n - 11, i / 3), 0);
    }
    // No module may keep a value other than light or dark, as the penalty is computed from this
    // array.
    for (int8_t m : c.modules) ASSERT_TRUE(m == 0 || m == 1);
}

// Every module outside the function patterns takes one bit, so the data region holds the
// codewords and at most seven remainder bits.
TEST(Matrix, PlacementFillsTheDataRegionExactly) {
    for (int version = 1; version <= 40; version++) {
        qr::code c(qr::kLevelM, {});
        c.version = version;
        // Data codewords from the capacity plus the check codewords of all blocks.
        const std::size_t total = static_cast<std::size_t>(qr::capacityBits(version, qr::kLevelM) / 8) +
                                  [&] {
                                      std::size_t e = 0;
                                      for (const auto& b : qr::rsBlocks(version, qr::kLevelM)) e += b.total - b.data;
                                      return e;
                                  }();
        // Filled in by hand, so no text is needed. The two builds share version and mask and
        // differ only in these bytes, so a module changes exactly where it holds a codeword bit;
        // function modules and remainder bits stay equal.
        c.codewords = std::vector<uint8_t>(total, 0x00);
        c.makeImpl(true, 0);
        const auto zeros = c.modules;
        c.codewords = std::vector<uint8_t>(total, 0xFF);
        c.makeImpl(true, 0);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < zeros.size(); i++) changed += zeros[i] != c.modules[i];
        EXPECT_EQ(changed, 8 * total) << version;
    }
}

// ---- Against python-qrcode ----

struct RefCase {
    // Must be a single word, since the lines sent and received are split at blanks.
    std::string id;
    int level;
    // Raw bytes, possibly with NULs or line feeds, which is why they travel as hex.
    std::string data;
    bool scores;  // compare the penalties of all masks as well
};

// The library's own fit and mask search is slow on large symbols; those are built at our
// version and mask, which the smaller ones show to be the library's choice.
constexpr std::size_t kOwnChoiceUpTo = 800;

// Two digits for each byte. Empty text becomes "-", so the field does not vanish from a line that
// is split at blanks.
std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Taken as unsigned, because a negative char would index outside the digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

// Six bits go into each continuation byte and the rest into the lead byte: 0xE9 gives 0xC3 0xA9.
// Surrogates and values above 0x10FFFF are not refused, so callers must not pass them.
void appendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Source of random texts for the reference test. All methods draw from one generator, so adding,
// removing or reordering a call changes every text after it. The lengths from upTo also depend on
// the standard library, which is free in how it computes the distribution.
class Texts {
public:
    explicit Texts(uint32_t seed) : rng_(seed) {}

    std::size_t upTo(std::size_t max) {
        // Log-uniform, so that small and large symbols both come up.
        std::uniform_real_distribution<double> u(0.0, std::log(static_cast<double>(max)));
        // Half of the draws fall below the square root of max, about 84 for 7089. The lower bound
        // of 1 guards against rounding down to 0; max itself must be at least 1.
        return std::max<std::size_t>(1, static_cast<std::size_t>(std::exp(u(rng_))));
    }

    std::string numeric(std::size_t n) { return pick("0123456789", n); }
    std::string alnum(std::size_t n) { return pick("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:", n); }
    std::string bytes(std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; i++) s += static_cast<char>(rng_() & 0xFF);
        return s;
    }
    // Words of several scripts, at most n bytes.
    std::string utf8(std::size_t n) {
        // Both ends are included, hence the + 1 below. No range touches the surrogates.
        static const uint32_t ranges[][2] = {{0x20, 0x7E},      {0xA0, 0xFF},      {0x391, 0x3C9},
                                             {0x410, 0x44F},    {0x5D0, 0x5EA},    {0x627, 0x64A},
                                             {0x4E00, 0x9FFF},  {0x1F600, 0x1F64F}};
        std::string s;
        for (;;) {
            const auto& r = ranges[rng_() % 8];
            std::string c;
            appendUtf8(c, r[0] + rng_() % (r[1] - r[0] + 1));
            // Stops before the character that would not fit, so none is cut in half.
            if (s.size() + c.size() > n) break;
            s += c;
        }
        // With a small n even the first character may be too long. The fallback needs n to be at
        // least 1, which upTo ensures.
        return s.empty() ? "x" : s;
    }
    // Runs of digits, capitals and other bytes, so that long texts split into many segments.
    std::string mixed(std::size_t n) {
        std::string s;
        // Ends because each piece adds at least one byte; utf8 never returns an empty string.
        while (s.size() < n) {
            const std::size_t len = 1 + rng_() % 30;
            switch (rng_() % 4) {
                case 0: s += numeric(len); break;
                case 1: s += alnum(len); break;
                case 2: s += pick("abcdefghijklmnopqrstuvwxyz,;!?\n", len); break;
                default: s += utf8(len);
            }
        }
        // Cuts off the overshoot, perhaps inside a multibyte character; the encoder is given
        // bytes, so that is a valid input.
        s.resize(n);
        return s;
    }

private:
    std::string pick(std::string_view from, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; i++) s += from[rng_() % from.size()];
        return s;
    }
    std::mt19937 rng_;
};

std::vector<RefCase> referenceCases() {
    // Largest texts of each kind at each level (M, L, H, Q) that still fit version 40.
    const std::size_t numericMax[4] = {5596, 7089, 3057, 3993};
    const std::size_t alnumMax[4] = {3391, 4296, 1852, 2420};
    const std::size_t byteMax[4] = {2331, 2953, 1273, 1663};
    Texts t(20240611);
    std::vector<RefCase> cases;
    for (int level = 0; level < 4; level++) {
        for (int kind = 0; kind < 5; kind++) {
            for (int k = 0; k < 5; k++) {
                std::string data;
                switch (kind) {
                    case 0: data = t.numeric(t.upTo(numericMax[level])); break;
                    case 1: data = t.alnum(t.upTo(alnumMax[level])); break;
                    case 2: data = t.bytes(t.upTo(byteMax[level])); break;
                    case 3: data = t.utf8(t.upTo(byteMax[level])); break;
                    default: data = t.mixed(t.upTo(byteMax[level]));
                }
                const std::string id = std::to_string(level) + "." + std::to_string(kind) + "." + std::to_string(k);
                // Worked out before data is moved from. Only the first small text of each kind and
                // level has its masks scored.
                const bool scores = k == 0 && data.size() <= kOwnChoiceUpTo;
                cases.push_back({id, level, std::move(data), scores});
            }
        }
        // The largest texts, and texts at the edges of the count-width classes.
        cases.push_back({"max-bytes." + std::to_string(level), level, t.bytes(byteMax[level]), false});
        cases.push_back({"empty." + std::to_string(level), level, "", true});
        cases.push_back({"lf." + std::to_string(level), level, "12345\n", false});
    }
    // Texts at the edges of segmentation: 20 bytes are one segment or bytes, 21 may split.
    const std::string d19(19, '7'), d20(20, '3'), alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string edges[] = {"HELLO WORLD", "12\n\n", "12A", "\n", d20, d19 + "\n", d20 + "\n",
                                 "ORDER " + d20 + " ok", "ORDER " + d19 + " ok", "abc" + d19 + "def",
                                 alpha + " abc", "ABCDEFGHIJ0123456789", "ABCDEFGHIJ0123456789a",
                                 "x" + d20 + alpha.substr(0, 19)};
    // The level cycles with the index, so the edge texts are spread over all four.
    for (std::size_t i = 0; i < std::size(edges); i++)
        cases.push_back({"split." + std::to_string(i), static_cast<int>(i % 4), edges[i], false});
    cases.push_back({"max-digits", qr::kLevelL, t.numeric(numericMax[qr::kLevelL]), false});
    // The ids name the version. At level L, 230, 1367 and 1465 bytes are the most that versions 9,
    // 26 and 27 hold, and 231 is the first length to need version 10. Count fields widen after 9
    // and after 26.
    cases.push_back({"class.9", qr::kLevelL, std::string(230, 'a'), false});
    cases.push_back({"class.10", qr::kLevelL, std::string(231, 'a'), false});
    cases.push_back({"class.26", qr::kLevelL, std::string(1367, 'b'), false});
    cases.push_back({"class.27", qr::kLevelL, std::string(1465, 'b'), false});
    return cases;
}

struct RefOutput {
    bool ran = false;
    // Set only when ran is false; it becomes the skip message.
    std::string why;
    std::vector<std::string> lines;
};

// Runs the script with input on its standard input and returns its output lines. An absent
// interpreter or library gives ran = false, so the caller skips; other failures fail the test.
RefOutput runReference(const std::string& input) {
    RefOutput out;
    if (!fs::exists("/usr/bin/python3")) {
        out.why = "/usr/bin/python3 is missing";
        return out;
    }
    const fs::path script = fs::path(SCRIVLET_SOURCE_DIR) / "tests/qr/qrcode_ref.py";
    const support::TempDir tmp("qr_ref");
    const fs::path dir = tmp.root;
    const fs::path in = dir / "in.txt", result = dir / "out.txt";
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // script starts.
    std::ofstream(in) << input;
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' < '" + in.string() + "' > '" + result.string() + "'";
    const int status = std::system(cmd.c_str());
    std::ifstream f(result);
    for (std::string line; std::getline(f, line);) out.lines.push_back(line);
    // Exit status 3 is how the script reports that the library is not there. It is tested first,
    // or the check below would turn a skip into a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        out.why = "python3-qrcode is missing (tools/setup-deps installs it)";
        return out;
    }
    EXPECT_EQ(status, 0) << cmd;
    out.ran = true;
    return out;
}

// Splits at runs of white space, so no word is empty and a blank line gives an empty list.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

TEST(MatrixReference, SameSymbolsAsPythonQrcode) {
    const auto cases = referenceCases();
    std::vector<Grid> grids;
    // The input asks for the tables, then has one line for each text: id, level, hex bytes and
    // score flag, followed by version and mask for texts above kOwnChoiceUpTo.
    std::string input = "tables\n";
    for (const auto& c : cases) {
        grids.push_back(qr::Matrix(c.data, c.level));
        input += "case " + c.id + " " + std::to_string(c.level) + " " + hex(c.data) + (c.scores ? " 1" : " 0");
        if (c.data.size() > kOwnChoiceUpTo) {
            const Grid& g = grids.back();
            // The mask pattern is the low three of the five data bits; the level above them is cut
            // off by & 7.
            const uint32_t mask = ((formatVertical(g) ^ 0x5412) >> 10) & 7;
            input += " " + std::to_string((side(g) - 17) / 4) + " " + std::to_string(mask);
        }
        input += "\n";
    }
    const RefOutput ref = runReference(input);
    // Comes after the encoding loop, so even a skipped run has built every symbol.
    if (!ref.ran) GTEST_SKIP() << ref.why;

    std::map<std::string, std::string> symbols, scores;
    int tableLines = 0;
    for (const std::string& line : ref.lines) {
        const auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == "case") {
            symbols[w[1]] = w[3];
        } else if (w[0] == "scores") {
            // "scores " is seven characters, so the search finds the blank after the id and keeps
            // the list of points behind it.
            scores[w[1]] = line.substr(line.find(' ', 7) + 1);
        } else if (w[0] == "blocks") {
            tableLines++;
            std::string ours;
            for (const auto& b : qr::rsBlocks(std::stoi(w[1]), std::stoi(w[2])))
                ours += (ours.empty() ? "" : " ") + std::to_string(b.total) + ":" + std::to_string(b.data);
            EXPECT_EQ(line, "blocks " + w[1] + " " + w[2] + " " + ours);
        } else if (w[0] == "pos") {
            tableLines++;
            std::string ours = "pos " + w[1];
            for (uint8_t p : qr::patternPosition(std::stoi(w[1]))) ours += " " + std::to_string(p);
            EXPECT_EQ(line, ours);
        } else if (w[0] == "typeinfo") {
            tableLines++;
            EXPECT_EQ(qr::bchTypeInfo(static_cast<uint32_t>(std::stoul(w[1]))), std::stoul(w[2])) << line;
        } else if (w[0] == "typenumber") {
            tableLines++;
            EXPECT_EQ(qr::bchTypeNumber(static_cast<uint32_t>(std::stoul(w[1]))), std::stoul(w[2])) << line;
        }
    }
    // 40 versions by 4 levels of blocks, 40 position rows, 32 format words, and version words for
    // 7 to 40. Without this count, output that lacked table lines would pass unnoticed.
    EXPECT_EQ(tableLines, 160 + 40 + 32 + 34);

    std::set<int> versions;
    for (std::size_t i = 0; i < cases.size(); i++) {
        const RefCase& c = cases[i];
        const Grid& g = grids[i];
        SCOPED_TRACE("case " + c.id + ", " + std::to_string(c.data.size()) + " bytes");
        // Must come before symbols[c.id], which would insert an empty entry for an unknown id.
        ASSERT_TRUE(symbols.count(c.id)) << "no reference symbol";
        std::string ours;
        for (const auto& row : g)
            for (bool m : row) ours += m ? '1' : '0';
        EXPECT_EQ(ours.size(), symbols[c.id].size());
        // Compared inside EXPECT_TRUE so that a failure does not print both strings, up to 177 *
        // 177 = 31329 characters each.
        EXPECT_TRUE(ours == symbols[c.id]) << "modules differ";
        versions.insert((side(g) - 17) / 4);
        if (c.scores) {
            qr::code code(c.level, qr::optimalChunks(c.data, 20));
            code.bestFit(1);
            std::string points;
            for (int mask = 0; mask < 8; mask++) {
                code.makeImpl(true, mask);
                points += (mask ? " " : "") + std::to_string(qr::lostPoint(code.modules, code.count));
            }
            // If no scores line came for this id, the lookup gives an empty string and the check
            // fails.
            EXPECT_EQ(points, scores[c.id]);
        }
    }
    // The random texts reach across the versions.
    EXPECT_GE(versions.size(), 25u);
}

}  // namespace
