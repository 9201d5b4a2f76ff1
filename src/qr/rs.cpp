// Reed-Solomon error correction over GF(256) and the interleaving of the codeword blocks.
#include <algorithm>
#include <array>
#include <string>

#include "qr/internal.h"

namespace qr {
namespace {

// One row of the standard's error-correction characteristics: up to two groups of
// (block count, total codewords, data codewords).
struct blockRow {
    // A byte is wide enough for each entry, the largest being a total of 153. A row with a single
    // group has n2 = 0, so its zero t2 and d2 add nothing to the block list or the capacity.
    uint8_t n1, t1, d1, n2, t2, d2;
};

// Version 1 L, M, Q, H, version 2 L, M, Q, H, ...
constexpr blockRow kBlocks[kMaxVersion * 4] = {
    {1, 26, 19, 0, 0, 0},     {1, 26, 16, 0, 0, 0},     {1, 26, 13, 0, 0, 0},     {1, 26, 9, 0, 0, 0},
    {1, 44, 34, 0, 0, 0},     {1, 44, 28, 0, 0, 0},     {1, 44, 22, 0, 0, 0},     {1, 44, 16, 0, 0, 0},
    {1, 70, 55, 0, 0, 0},     {1, 70, 44, 0, 0, 0},     {2, 35, 17, 0, 0, 0},     {2, 35, 13, 0, 0, 0},
    {1, 100, 80, 0, 0, 0},    {2, 50, 32, 0, 0, 0},     {2, 50, 24, 0, 0, 0},     {4, 25, 9, 0, 0, 0},
    {1, 134, 108, 0, 0, 0},   {2, 67, 43, 0, 0, 0},     {2, 33, 15, 2, 34, 16},   {2, 33, 11, 2, 34, 12},
    {2, 86, 68, 0, 0, 0},     {4, 43, 27, 0, 0, 0},     {4, 43, 19, 0, 0, 0},     {4, 43, 15, 0, 0, 0},
    {2, 98, 78, 0, 0, 0},     {4, 49, 31, 0, 0, 0},     {2, 32, 14, 4, 33, 15},   {4, 39, 13, 1, 40, 14},
    {2, 121, 97, 0, 0, 0},    {2, 60, 38, 2, 61, 39},   {4, 40, 18, 2, 41, 19},   {4, 40, 14, 2, 41, 15},
    {2, 146, 116, 0, 0, 0},   {3, 58, 36, 2, 59, 37},   {4, 36, 16, 4, 37, 17},   {4, 36, 12, 4, 37, 13},
    {2, 86, 68, 2, 87, 69},   {4, 69, 43, 1, 70, 44},   {6, 43, 19, 2, 44, 20},   {6, 43, 15, 2, 44, 16},
    {4, 101, 81, 0, 0, 0},    {1, 80, 50, 4, 81, 51},   {4, 50, 22, 4, 51, 23},   {3, 36, 12, 8, 37, 13},
    {2, 116, 92, 2, 117, 93}, {6, 58, 36, 2, 59, 37},   {4, 46, 20, 6, 47, 21},   {7, 42, 14, 4, 43, 15},
    {4, 133, 107, 0, 0, 0},   {8, 59, 37, 1, 60, 38},   {8, 44, 20, 4, 45, 21},   {12, 33, 11, 4, 34, 12},
    {3, 145, 115, 1, 146, 116}, {4, 64, 40, 5, 65, 41}, {11, 36, 16, 5, 37, 17},  {11, 36, 12, 5, 37, 13},
    {5, 109, 87, 1, 110, 88}, {5, 65, 41, 5, 66, 42},   {5, 54, 24, 7, 55, 25},   {11, 36, 12, 7, 37, 13},
    {5, 122, 98, 1, 123, 99}, {7, 73, 45, 3, 74, 46},   {15, 43, 19, 2, 44, 20},  {3, 45, 15, 13, 46, 16},
    {1, 135, 107, 5, 136, 108}, {10, 74, 46, 1, 75, 47}, {1, 50, 22, 15, 51, 23}, {2, 42, 14, 17, 43, 15},
    {5, 150, 120, 1, 151, 121}, {9, 69, 43, 4, 70, 44}, {17, 50, 22, 1, 51, 23},  {2, 42, 14, 19, 43, 15},
    {3, 141, 113, 4, 142, 114}, {3, 70, 44, 11, 71, 45}, {17, 47, 21, 4, 48, 22}, {9, 39, 13, 16, 40, 14},
    {3, 135, 107, 5, 136, 108}, {3, 67, 41, 13, 68, 42}, {15, 54, 24, 5, 55, 25}, {15, 43, 15, 10, 44, 16},
    {4, 144, 116, 4, 145, 117}, {17, 68, 42, 0, 0, 0}, {17, 50, 22, 6, 51, 23},  {19, 46, 16, 6, 47, 17},
    {2, 139, 111, 7, 140, 112}, {17, 74, 46, 0, 0, 0}, {7, 54, 24, 16, 55, 25},  {34, 37, 13, 0, 0, 0},
    {4, 151, 121, 5, 152, 122}, {4, 75, 47, 14, 76, 48}, {11, 54, 24, 14, 55, 25}, {16, 45, 15, 14, 46, 16},
    {6, 147, 117, 4, 148, 118}, {6, 73, 45, 14, 74, 46}, {11, 54, 24, 16, 55, 25}, {30, 46, 16, 2, 47, 17},
    {8, 132, 106, 4, 133, 107}, {8, 75, 47, 13, 76, 48}, {7, 54, 24, 22, 55, 25}, {22, 45, 15, 13, 46, 16},
    {10, 142, 114, 2, 143, 115}, {19, 74, 46, 4, 75, 47}, {28, 50, 22, 6, 51, 23}, {33, 46, 16, 4, 47, 17},
    {8, 152, 122, 4, 153, 123}, {22, 73, 45, 3, 74, 46}, {8, 53, 23, 26, 54, 24}, {12, 45, 15, 28, 46, 16},
    {3, 147, 117, 10, 148, 118}, {3, 73, 45, 23, 74, 46}, {4, 54, 24, 31, 55, 25}, {11, 45, 15, 31, 46, 16},
    {7, 146, 116, 7, 147, 117}, {21, 73, 45, 7, 74, 46}, {1, 53, 23, 37, 54, 24}, {19, 45, 15, 26, 46, 16},
    {5, 145, 115, 10, 146, 116}, {19, 75, 47, 10, 76, 48}, {15, 54, 24, 25, 55, 25}, {23, 45, 15, 25, 46, 16},
    {13, 145, 115, 3, 146, 116}, {2, 74, 46, 29, 75, 47}, {42, 54, 24, 1, 55, 25}, {23, 45, 15, 28, 46, 16},
    {17, 145, 115, 0, 0, 0},  {10, 74, 46, 23, 75, 47}, {10, 54, 24, 35, 55, 25}, {19, 45, 15, 35, 46, 16},
    {17, 145, 115, 1, 146, 116}, {14, 74, 46, 21, 75, 47}, {29, 54, 24, 19, 55, 25}, {11, 45, 15, 46, 46, 16},
    {13, 145, 115, 6, 146, 116}, {14, 74, 46, 23, 75, 47}, {44, 54, 24, 7, 55, 25}, {59, 46, 16, 1, 47, 17},
    {12, 151, 121, 7, 152, 122}, {12, 75, 47, 26, 76, 48}, {39, 54, 24, 14, 55, 25}, {22, 45, 15, 41, 46, 16},
    {6, 151, 121, 14, 152, 122}, {6, 75, 47, 34, 76, 48}, {46, 54, 24, 10, 55, 25}, {2, 45, 15, 64, 46, 16},
    {17, 152, 122, 4, 153, 123}, {29, 74, 46, 14, 75, 47}, {49, 54, 24, 10, 55, 25}, {24, 45, 15, 46, 46, 16},
    {4, 152, 122, 18, 153, 123}, {13, 74, 46, 32, 75, 47}, {48, 54, 24, 14, 55, 25}, {42, 45, 15, 32, 46, 16},
    {20, 147, 117, 4, 148, 118}, {40, 75, 47, 7, 76, 48}, {43, 54, 24, 22, 55, 25}, {10, 45, 15, 67, 46, 16},
    {19, 148, 118, 6, 149, 119}, {18, 75, 47, 31, 76, 48}, {34, 54, 24, 34, 55, 25}, {20, 45, 15, 61, 46, 16},
};

// Table rows go L, M, Q, H; the level numbers are M 0, L 1, H 2, Q 3.
constexpr int kRowOfLevel[4] = {1, 0, 3, 2};

// Checks both arguments before indexing, so rsBlocks and capacityBits raise Error instead of
// reading outside the table. Version 5 at level 3 (Q) reads index 4 * 4 + 2 = 18, the row {2, 33,
// 15, 2, 34, 16}.
const blockRow& rowOf(int version, int level) {
    if (version < 1 || version > kMaxVersion || level < 0 || level > 3)
        throw Error("no QR code of version " + std::to_string(version) + " at level " + std::to_string(level));
    return kBlocks[(version - 1) * 4 + kRowOfLevel[level]];
}

// Multiplication in the field becomes addition of logarithms: exp[i] is 2 to the power i, and log
// is its inverse for the values 1 to 255.
struct field {
    std::array<uint8_t, 256> exp{};
    std::array<int, 256> log{};
};

// GF(256) of x^8 + x^4 + x^3 + x^2 + 1 with generator 2.
constexpr field makeField() {
    field f;
    for (int i = 0; i < 8; i++) f.exp[i] = static_cast<uint8_t>(1 << i);
    // Since x^8 = x^4 + x^3 + x^2 + 1, each power is the XOR of those 4, 5, 6 and 8 places back.
    // The first one is exp[8] = 16 ^ 8 ^ 4 ^ 1 = 29.
    for (int i = 8; i < 256; i++) f.exp[i] = f.exp[i - 4] ^ f.exp[i - 5] ^ f.exp[i - 6] ^ f.exp[i - 8];
    // Stops at 254 because exp[255] is 1 again; including it would overwrite log[1] = 0 with 255.
    // log[0] is never set and keeps its initial 0, the same as log[1], which is why glog has to
    // refuse 0.
    for (int i = 0; i < 255; i++) f.log[f.exp[i]] = i;
    return f;
}

constexpr field kField = makeField();

}  // namespace

std::vector<rsBlock> rsBlocks(int version, int level) {
    const blockRow& r = rowOf(version, level);
    std::vector<rsBlock> out;
    out.reserve(r.n1 + r.n2);
    // Blocks of the first group come before those of the second, and createBytes cuts up the data
    // in this order. Version 5 Q gives {33, 15} twice, then {34, 16} twice.
    for (int i = 0; i < r.n1; i++) out.push_back({r.t1, r.d1});
    for (int i = 0; i < r.n2; i++) out.push_back({r.t2, r.d2});
    return out;
}

int64_t capacityBits(int version, int level) {
    const blockRow& r = rowOf(version, level);
    // For version 5 Q this is 8 * (2 * 15 + 2 * 16) = 496 bits.
    return 8 * (int64_t(r.n1) * r.d1 + int64_t(r.n2) * r.d2);
}

uint8_t gexp(int64_t n) {
    // The powers repeat every 255 steps, so any exponent can be reduced. C++ keeps the sign of the
    // dividend, and polyMod passes negative exponents: -3 becomes 252.
    int64_t m = n % 255;
    if (m < 0) m += 255;
    return kField.exp[static_cast<std::size_t>(m)];
}

int glog(uint8_t n) {
    // log 0 does not exist; the arithmetic below never asks for it.
    if (n == 0) throw Error("glog(0)");
    return kField.log[n];
}

// Drops leading zero coefficients and then multiplies by x^shift by appending zeros: {0, 0, 5}
// with shift 2 gives {5, 0, 0}. The last coefficient is kept even when it is zero, so the zero
// polynomial is {0} and not an empty vector.
poly newPoly(std::span<const uint8_t> coeffs, std::size_t shift) {
    std::size_t first = 0;
    while (first + 1 < coeffs.size() && coeffs[first] == 0) first++;
    poly p(coeffs.begin() + static_cast<std::ptrdiff_t>(first), coeffs.end());
    p.resize(p.size() + shift, 0);
    return p;
}

// Both operands need at least one coefficient, or the size computed below is wrong. Coefficients
// are multiplied by adding logarithms and summed with XOR, which is addition in this field.
poly polyMul(const poly& a, const poly& b) {
    poly out(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); i++) {
        if (a[i] == 0) continue;  // a zero coefficient adds nothing
        for (std::size_t j = 0; j < b.size(); j++)
            if (b[j] != 0) out[i + j] ^= gexp(glog(a[i]) + glog(b[j]));
    }
    return newPoly(out, 0);
}

// Long division that keeps only the remainder. b must start with a nonzero coefficient, as glog
// raises Error on 0.
poly polyMod(poly a, const poly& b) {
    while (a.size() >= b.size()) {
        // Only the zero polynomial starts with 0 after newPoly; its remainder is itself.
        if (a[0] == 0) break;
        // b scaled by this power of 2 has the same leading coefficient as a, so the XOR below
        // turns a[0] into 0. newPoly then strips it, and a gets shorter with every round.
        const int ratio = glog(a[0]) - glog(b[0]);
        for (std::size_t k = 0; k < b.size(); k++)
            if (b[k] != 0) a[k] ^= gexp(glog(b[k]) + ratio);
        a = newPoly(a, 0);
    }
    return a;
}

std::vector<uint8_t> createBytes(const bitBuffer& buf, std::span<const rsBlock> blocks) {
    std::vector<std::vector<uint8_t>> dc, ec;
    std::size_t offset = 0, maxDc = 0, maxEc = 0, total = 0;
    for (const rsBlock& b : blocks) {
        const auto d = static_cast<std::size_t>(b.data);
        const auto e = static_cast<std::size_t>(b.total - b.data);
        maxDc = std::max(maxDc, d);
        maxEc = std::max(maxEc, e);
        total += d + e;
        std::vector<uint8_t> data(d, 0);
        // Bytes past the end of the buffer stay 0. The buffer that createData passes has exactly
        // as many bytes as the blocks take.
        for (std::size_t i = 0; i < d && offset + i < buf.bytes.size(); i++) data[i] = buf.bytes[offset + i];
        offset += d;

        poly gen{1};
        // The generator is the product of (x + 2^i) for i from 0 to e - 1. With e = 2 it grows
        // from {1} to {1, 1} and then {1, 3, 2}.
        for (std::size_t i = 0; i < e; i++) gen = polyMul(gen, poly{1, gexp(static_cast<int64_t>(i))});
        // The shift by e makes room for the check codewords, so the remainder is what has to
        // follow the data to make the block divisible by gen.
        const poly rem = polyMod(newPoly(data, e), gen);
        std::vector<uint8_t> check(e, 0);
        // Aligned at the low-order end, because the remainder can have lost leading zeros: with e
        // = 3, {7, 9} must become {0, 7, 9}. An all-zero block leaves e + 1 zeros instead, and the
        // bound on i takes just e of them.
        for (std::size_t i = 0; i < e && i < rem.size(); i++) check[e - 1 - i] = rem[rem.size() - 1 - i];

        dc.push_back(std::move(data));
        ec.push_back(std::move(check));
    }
    std::vector<uint8_t> out;
    out.reserve(total);
    // One codeword from every block in turn. Shorter blocks drop out at the end: for version 5 Q
    // the round i = 15 takes from the last two blocks only.
    for (std::size_t i = 0; i < maxDc; i++)
        for (const auto& d : dc)
            if (i < d.size()) out.push_back(d[i]);
    // The check codewords follow all the data, interleaved in the same way.
    for (std::size_t i = 0; i < maxEc; i++)
        for (const auto& e : ec)
            if (i < e.size()) out.push_back(e[i]);
    return out;
}

}  // namespace qr
