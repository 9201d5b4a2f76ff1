#pragma once
// The encoder's working parts, shared by the files of this module and its tests only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qr/qr.h"

namespace qr {

// Mode indicators.
inline constexpr int kModeNumber = 1;
inline constexpr int kModeAlnum = 2;
inline constexpr int kModeByte = 4;

inline constexpr int kMaxVersion = 40;

// ---- Data encoding (encode.cpp) ----

struct bitBuffer {
    std::vector<uint8_t> bytes;
    std::size_t count = 0;  // bits written

    void putBit(bool bit);
    // The k low bits of value, most significant first.
    void put(uint32_t value, int k);
};

// One segment of the data.
struct chunk {
    int mode = kModeByte;
    std::string data;

    // Appends the segment's data bits (not its header).
    void write(bitBuffer& buf) const;
    // How many bits write appends.
    std::size_t bits() const;
};

// Position of c in "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:", or -1.
int alnumIndex(uint8_t c);

// What qr::optimalSplit looks for: runs of bytes of one class. With minimum 0 the whole data
// must be one or more of them, optionally followed by one line feed; otherwise every maximal
// run of at least minimum of them matches.
struct pattern {
    bool (*member)(uint8_t);
    std::size_t minimum;
};

// A stretch of the data that the pattern matched, or the stretch between two matches.
struct fragment {
    bool matched;
    std::string data;
};

// The data cut at the leftmost matches in order; with trim, a match keeps its final line feed
// out (it opens the next fragment).
std::vector<fragment> optimalSplit(std::string_view data, const pattern& p, bool trim);
// Numeric, alphanumeric and byte segments of the data, in order.
std::vector<chunk> optimalChunks(std::string_view data, std::size_t minimum);

// Character-count widths of the numeric, alphanumeric and byte modes for a version's class.
struct countWidths {
    int number, alnum, byte;
    int of(int mode) const { return mode == kModeNumber ? number : mode == kModeAlnum ? alnum : byte; }
};
// 0 for versions 1-9, 1 for 10-26, 2 for 27-40.
int sizeClass(int version);
countWidths modeSizes(int version);

// The final codeword sequence of the chunks at a version and level; raises Error when the
// bits exceed the version's capacity.
std::vector<uint8_t> createData(int version, int level, std::span<const chunk> chunks);

// ---- Reed-Solomon coding (rs.cpp) ----

struct rsBlock {
    int total;
    int data;
};

// The blocks of a version (1-40) and level (0-3), groups in table order.
std::vector<rsBlock> rsBlocks(int version, int level);
// 8 x the data codewords of a version and level.
int64_t capacityBits(int version, int level);
// Error-correction codewords per block, interleaved with the data codewords.
std::vector<uint8_t> createBytes(const bitBuffer& buf, std::span<const rsBlock> blocks);

using poly = std::vector<uint8_t>;  // highest degree first
poly newPoly(std::span<const uint8_t> coeffs, std::size_t shift);
poly polyMul(const poly& a, const poly& b);
poly polyMod(poly a, const poly& b);
uint8_t gexp(int64_t n);
int glog(uint8_t n);

// ---- The symbol (symbol.cpp) ----

// Alignment pattern centre coordinates of a version.
std::span<const uint8_t> patternPosition(int version);

using maskCondition = bool (*)(int row, int col);
maskCondition maskFunc(int mask);

int bchDigit(uint32_t v);
uint32_t bchTypeInfo(uint32_t d);
uint32_t bchTypeNumber(uint32_t version);

class code {
public:
    code(int level, std::vector<chunk> chunks);

    int version = 1;
    int level;
    int count = 21;                // modules a side
    std::vector<int8_t> modules;   // count x count, row after row: -1 unset, 0 light, 1 dark
    std::optional<std::vector<uint8_t>> codewords;
    std::vector<chunk> chunks;

    int8_t& at(int row, int col) { return modules[static_cast<std::size_t>(row) * count + col]; }
    int8_t at(int row, int col) const { return modules[static_cast<std::size_t>(row) * count + col]; }

    void bestFit(int start);
    void makeImpl(bool test, int mask);
    void probe(int row, int col);
    void mapData(std::span<const uint8_t> data, int mask);
};

// ---- Mask penalty (penalty.cpp) ----

// The penalty of n x n fully set modules (0 light, 1 dark), row after row.
int64_t lostPoint(std::span<const int8_t> modules, int n);

}  // namespace qr
