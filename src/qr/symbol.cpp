// The symbol: version fit, function patterns, format and version information, codeword
// placement and the choice of mask.
#include <algorithm>
#include <array>
#include <string>

#include "pil/budget.h"
#include "qr/internal.h"

namespace qr {
namespace {

// Alignment pattern centres by version; version 1 has none.
constexpr uint8_t kPositions[kMaxVersion + 1][7] = {
    {},
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};

// Units of the render's budget a byte of data costs to split and encode, and a module to
// place and score under one mask.
constexpr double kByteUnits = 8;
constexpr double kModuleUnits = 40;

// The generators have 11 and 13 bits, so their remainders fit into the 10 and 12 bits that
// bchTypeInfo and bchTypeNumber leave free by shifting.
constexpr uint32_t kG15 = 0x537;
constexpr uint32_t kG18 = 0x1F25;
constexpr uint32_t kG15Mask = 0x5412;

// Division of bit polynomials. Each XOR lines up the generator's top bit with that of d and clears
// it, so d loses length until it is shorter than the generator.
uint32_t bchRemainder(uint32_t d, uint32_t generator) {
    const int g = bchDigit(generator);
    while (bchDigit(d) >= g) d ^= generator << (bchDigit(d) - g);
    return d;
}

// Capacity in bits of every version at every level; entry 0 is 0.
struct capacities {
    // Indexed by level first, so that one level's capacities over all versions lie side by side
    // for the binary search in bestFit.
    std::array<std::array<int64_t, kMaxVersion + 1>, 4> bits{};
    capacities() {
        for (int level = 0; level < 4; level++)
            for (int v = 1; v <= kMaxVersion; v++) bits[level][v] = capacityBits(v, level);
    }
};

const capacities& capacityTable() {
    // Built on the first call and shared by all later ones; the language makes this initialisation
    // happen once even when threads race for it.
    static const capacities table;
    return table;
}

}  // namespace

// The version is not checked and must lie within the table. Unused places in a row are 0, which
// ends the count, and the bound of 7 stops at a full row. Version 1 yields an empty span, so
// makeImpl draws no alignment patterns. The span views the static table and stays valid.
std::span<const uint8_t> patternPosition(int version) {
    const uint8_t* row = kPositions[version];
    std::size_t n = 0;
    while (n < 7 && row[n] != 0) n++;
    return {row, n};
}

// A condition that holds for a row and column means that mapData inverts the module there.
// Condition 4 at row 2, column 3 computes 1 + 1 = 2, which is even, so that module is inverted.
maskCondition maskFunc(int mask) {
    static constexpr maskCondition kMasks[8] = {
        [](int i, int j) { return (i + j) % 2 == 0; },
        [](int i, int j) { return i % 2 == 0; },
        [](int i, int j) { return j % 3 == 0; },
        [](int i, int j) { return (i + j) % 3 == 0; },
        [](int i, int j) { return (i / 2 + j / 3) % 2 == 0; },
        [](int i, int j) { return (i * j) % 2 + (i * j) % 3 == 0; },
        [](int i, int j) { return ((i * j) % 2 + (i * j) % 3) % 2 == 0; },
        [](int i, int j) { return ((i * j) % 3 + (i + j) % 2) % 2 == 0; },
    };
    return kMasks[mask & 7];
}

// The number of significant bits, 0 for 0: 0x537 has 11.
int bchDigit(uint32_t v) {
    int n = 0;
    while (v != 0) {
        n++;
        v >>= 1;
    }
    return n;
}

// Five bits of level and mask, ten check bits, then the fixed XOR. For level L and mask 0, d is 8:
// 0x2000 leaves the remainder 0x3D6, and 0x23D6 ^ 0x5412 = 0x77C4.
uint32_t bchTypeInfo(uint32_t d) { return ((d << 10) | bchRemainder(d << 10, kG15)) ^ kG15Mask; }

uint32_t bchTypeNumber(uint32_t version) { return (version << 12) | bchRemainder(version << 12, kG18); }

// bestFit indexes the capacity table with level unchecked, so it has to be in range from here on.
code::code(int level_, std::vector<chunk> chunks_) : level(level_), chunks(std::move(chunks_)) {
    if (level < 0 || level > 3) throw Error("unknown QR error correction level " + std::to_string(level));
}

// Finds the smallest version from start upwards. The header size depends on the version class,
// which is only known afterwards, so the bits are first counted with the widths of start. 231
// bytes at level L need 4 + 8 + 1848 = 1860 bits, more than the 1856 of version 9. Version 10 is
// in the next class, and the recount of 1868 bits still fits its 2192.
void code::bestFit(int start) {
    const countWidths widths = modeSizes(start);
    int64_t needed = 0;
    for (const chunk& c : chunks) needed += 4 + widths.of(c.mode) + static_cast<int64_t>(c.bits());
    const auto& caps = capacityTable().bits[level];
    // Needs capacities that rise with the version. Searching from start keeps a repeated call from
    // going back to a smaller version, so the recursion ends after at most two class changes.
    const auto it = std::lower_bound(caps.begin() + start, caps.end(), needed);
    if (it == caps.end())
        throw Error("the data is too long for a QR code: it needs " + std::to_string(needed) +
                    " bits and the largest code holds " + std::to_string(caps[kMaxVersion]) +
                    " at this error correction level");
    version = static_cast<int>(it - caps.begin());
    // Longer count fields in a larger class may need a larger version still.
    if (sizeClass(version) != sizeClass(start)) bestFit(version);
}

// Row and col are the top left corner of the 7 x 7 finder pattern. The loops reach one module
// further on each side to set the light separator, and the part outside the symbol is skipped.
void code::probe(int row, int col) {
    for (int r = -1; r <= 7; r++) {
        if (row + r < 0 || row + r >= count) continue;
        for (int c = -1; c <= 7; c++) {
            if (col + c < 0 || col + c >= count) continue;
            const bool dark = (0 <= r && r <= 6 && (c == 0 || c == 6)) ||
                              (0 <= c && c <= 6 && (r == 0 || r == 6)) ||
                              (2 <= r && r <= 4 && 2 <= c && c <= 4);
            at(row + r, col + c) = dark ? 1 : 0;
        }
    }
}

void code::makeImpl(bool test, int mask) {
    count = 4 * version + 17;
    const int n = count;
    // Everything starts unset on each call, as the later steps treat -1 as free. All function
    // modules must be set before mapData, which fills whatever is still -1.
    modules.assign(static_cast<std::size_t>(n) * n, -1);

    probe(0, 0);
    probe(n - 7, 0);
    probe(0, n - 7);

    const auto pos = patternPosition(version);
    for (uint8_t row : pos) {
        for (uint8_t col : pos) {
            // This test relies on the timing patterns not being drawn yet; otherwise centres on
            // row or column 6 would be skipped too. Version 7 has 3 x 3 centres, of which three
            // fall into finder patterns and six are drawn.
            if (at(row, col) != -1) continue;  // inside a finder pattern
            for (int r = -2; r <= 2; r++)
                for (int c = -2; c <= 2; c++)
                    at(row + r, col + c) = (r == -2 || r == 2 || c == -2 || c == 2 || (r == 0 && c == 0)) ? 1 : 0;
        }
    }

    // Runs between the separators, dark on even positions, and leaves modules of alignment
    // patterns as they are.
    for (int i = 8; i < n - 8; i++) {
        if (at(i, 6) == -1) at(i, 6) = i % 2 == 0 ? 1 : 0;
        if (at(6, i) == -1) at(6, i) = i % 2 == 0 ? 1 : 0;
    }

    // Scoring builds leave format and version information light.
    const uint32_t format = bchTypeInfo(static_cast<uint32_t>(level * 8 + mask));
    // Writes two copies of the 15 bits: one down column 8, one along row 8, both stepping over the
    // timing pattern at index 6. A scoring build writes zeros rather than nothing, so that mapData
    // finds the same free modules in both kinds of build.
    for (int i = 0; i < 15; i++) {
        const int8_t bit = !test && ((format >> i) & 1) ? 1 : 0;
        if (i < 6)
            at(i, 8) = bit;
        else if (i < 8)
            at(i + 1, 8) = bit;
        else
            at(n - 15 + i, 8) = bit;
        if (i < 8)
            at(8, n - 1 - i) = bit;
        else if (i == 8)
            at(8, 7) = bit;
        else
            at(8, 14 - i) = bit;
    }
    at(n - 8, 8) = test ? 0 : 1;

    if (version >= 7) {
        const uint32_t number = bchTypeNumber(static_cast<uint32_t>(version));
        // The 18 bits fill a block of six rows by three columns beside the top right finder
        // pattern, and its transpose above the bottom left one.
        for (int i = 0; i < 18; i++) {
            const int8_t bit = !test && ((number >> i) & 1) ? 1 : 0;
            at(i / 3, i % 3 + n - 11) = bit;
            at(i % 3 + n - 11, i / 3) = bit;
        }
    }

    // The codewords do not depend on the mask, so the first build computes them and the others
    // reuse them. Version, level and chunks must be final by then, since a later change would not
    // be noticed.
    if (!codewords) codewords = createData(version, level, chunks);
    mapData(*codewords, mask);
}

void code::mapData(std::span<const uint8_t> data, int mask) {
    const maskCondition cond = maskFunc(mask);
    const int n = count;
    int inc = -1;
    int row = n - 1;
    int bitIndex = 7;
    std::size_t byteIndex = 0;
    // Walks pairs of columns from the right edge, up and down in turn, the right module of a pair
    // before the left.
    for (int col = n - 1; col > 0; col -= 2) {
        // Left of the vertical timing pattern the pairs shift by one column.
        const int right = col <= 6 ? col - 1 : col;
        for (;;) {
            for (int c = right; c >= right - 1; c--) {
                if (at(row, c) != -1) continue;
                // Modules left over after the last codeword count as light, but the mask is
                // applied to them as well.
                bool dark = byteIndex < data.size() && ((data[byteIndex] >> bitIndex) & 1);
                if (cond(row, c)) dark = !dark;
                at(row, c) = dark ? 1 : 0;
                if (--bitIndex < 0) {
                    byteIndex++;
                    bitIndex = 7;
                }
            }
            row += inc;
            // Past the edge the row steps back inside and the direction flips, so the next pair
            // starts in the row where this one ended.
            if (row < 0 || row >= n) {
                row -= inc;
                inc = -inc;
                break;
            }
        }
    }
}

std::vector<std::vector<bool>> Matrix(std::string_view text, int level) {
    // The data is read and split once, a few units a byte.
    pil::Charge(pil::Spend::Codes, pil::Dots(kByteUnits, static_cast<double>(text.size())));
    code c(level, optimalChunks(text, 20));
    c.bestFit(1);
    // Every module is placed and scored under each of the eight masks, and placed once more:
    // paid to the render's budget before the symbol is built.
    const double n = 4 * c.version + 17;
    pil::Charge(pil::Spend::Codes, pil::Dots(9 * kModuleUnits * n, n));
    int best = 0;
    int64_t bestScore = 0;
    for (int mask = 0; mask < 8; mask++) {
        c.makeImpl(true, mask);
        const int64_t score = lostPoint(c.modules, c.count);
        // The strict comparison keeps the lowest mask number on a tie.
        if (mask == 0 || score < bestScore) {
            best = mask;
            bestScore = score;
        }
    }
    // The modules still hold the scoring build of mask 7, so the chosen mask is built again, now
    // with its format and version bits.
    c.makeImpl(false, best);
    std::vector<std::vector<bool>> grid(static_cast<std::size_t>(c.count));
    for (int r = 0; r < c.count; r++) {
        grid[r].resize(static_cast<std::size_t>(c.count));
        for (int col = 0; col < c.count; col++) grid[r][col] = c.at(r, col) == 1;
    }
    return grid;
}

}  // namespace qr
