#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "qr/internal.h"

namespace {

// GF(256) product by shifts, independent of the encoder's tables.
uint8_t mul(uint8_t a, uint8_t b) {
    unsigned r = 0, x = a;
    for (; b; b >>= 1) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x11D;
    }
    return static_cast<uint8_t>(r);
}

uint8_t power(int i) {
    uint8_t r = 1;
    for (int k = 0; k < i; k++) r = mul(r, 2);
    return r;
}

// c(x) at x, coefficients highest degree first.
uint8_t evaluate(const std::vector<uint8_t>& c, uint8_t x) {
    uint8_t r = 0;
    for (uint8_t v : c) r = mul(r, x) ^ v;
    return r;
}

qr::bitBuffer bufferOf(const std::vector<uint8_t>& bytes) {
    qr::bitBuffer b;
    for (uint8_t v : bytes) b.put(v, 8);
    return b;
}

// Total codewords of a version from the module count of its data region.
int totalCodewords(int v) {
    int raw = (16 * v + 128) * v + 64;
    if (v >= 2) {
        int align = v / 7 + 2;
        raw -= (25 * align - 10) * align - 55;
        if (v >= 7) raw -= 36;
    }
    return raw / 8;
}

TEST(Field, TablesAreTheFieldOfTheStandard) {
    for (int i = 0; i < 255; i++) {
        ASSERT_EQ(qr::gexp(i), power(i)) << i;
        ASSERT_EQ(qr::glog(power(i)), i) << i;
    }
    EXPECT_EQ(qr::gexp(8), 0x1D);
    EXPECT_EQ(qr::gexp(255), 1);
    EXPECT_EQ(qr::gexp(-1), qr::gexp(254));
    EXPECT_EQ(qr::gexp(-256), qr::gexp(254));
    EXPECT_EQ(qr::gexp(600), qr::gexp(90));
}

TEST(Poly, NewPolyDropsLeadingZerosAndShifts) {
    const std::vector<uint8_t> a = {0, 0, 5, 0, 7};
    EXPECT_EQ(qr::newPoly(a, 2), (qr::poly{5, 0, 7, 0, 0}));
    const std::vector<uint8_t> zeros = {0, 0, 0};
    EXPECT_EQ(qr::newPoly(zeros, 0), (qr::poly{0}));
    EXPECT_EQ(qr::newPoly(zeros, 3), (qr::poly{0, 0, 0, 0}));
}

TEST(Poly, ProductAndRemainderAgreeWithPlainArithmetic) {
    EXPECT_EQ(qr::polyMul({1, 2}, {1, 3}), (qr::poly{1, 2 ^ 3, mul(2, 3)}));
    std::mt19937 rng(7);
    auto random = [&](std::size_t n) {
        qr::poly p(n);
        for (auto& v : p) v = static_cast<uint8_t>(rng());
        p[0] = static_cast<uint8_t>(1 + rng() % 255);
        return p;
    };
    for (int round = 0; round < 200; round++) {
        const qr::poly q = random(1 + rng() % 20), b = random(2 + rng() % 20);
        qr::poly r = random(b.size() - 1);
        qr::poly prod = qr::polyMul(q, b);
        // The product evaluates as the product of the values.
        for (uint8_t x : {uint8_t(1), uint8_t(2), uint8_t(29), uint8_t(200)})
            ASSERT_EQ(evaluate(prod, x), mul(evaluate(q, x), evaluate(b, x)));
        // (q b + r) mod b = r whenever r is shorter than b.
        for (std::size_t i = 0; i < r.size(); i++) prod[prod.size() - r.size() + i] ^= r[i];
        EXPECT_EQ(qr::polyMod(prod, b), qr::newPoly(r, 0));
    }
}

// Every block's codewords form a codeword of the Reed-Solomon code: zero at a^0 ... a^(e-1).
TEST(CreateBytes, EveryBlockIsAReedSolomonCodeword) {
    std::mt19937 rng(11);
    for (int round = 0; round < 100; round++) {
        const int e = 7 + static_cast<int>(rng() % 24);
        const int d = 1 + static_cast<int>(rng() % 122);
        std::vector<uint8_t> data(static_cast<std::size_t>(d));
        for (auto& v : data) v = static_cast<uint8_t>(rng());
        if (round % 4 == 0) std::fill(data.begin(), data.begin() + d / 2, 0);  // leading zeros
        const qr::rsBlock block{d + e, d};
        const auto cw = qr::createBytes(bufferOf(data), std::span(&block, 1));
        ASSERT_EQ(cw.size(), static_cast<std::size_t>(d + e));
        ASSERT_TRUE(std::equal(data.begin(), data.end(), cw.begin()));
        for (int i = 0; i < e; i++) ASSERT_EQ(evaluate(cw, power(i)), 0) << "e=" << e << " d=" << d << " i=" << i;
    }
}

// A block of zero bytes (text of NUL characters) has no leading coefficient to divide by;
// its check codewords are zero.
TEST(CreateBytes, ZeroBlockGetsZeroCheckCodewords) {
    const std::vector<uint8_t> zeros(15, 0);
    const qr::rsBlock block{33, 15};
    const auto cw = qr::createBytes(bufferOf(zeros), std::span(&block, 1));
    EXPECT_EQ(cw, std::vector<uint8_t>(33, 0));
}

TEST(CreateBytes, InterleavesDataThenCheckCodewords) {
    // Version 5 Q: two blocks of 15 data codewords, then two of 16; 18 check codewords each.
    const auto blocks = qr::rsBlocks(5, qr::kLevelQ);
    ASSERT_EQ(blocks.size(), 4u);
    std::vector<uint8_t> data(62);
    for (std::size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i + 1);
    const auto cw = qr::createBytes(bufferOf(data), blocks);
    ASSERT_EQ(cw.size(), 134u);

    const int starts[4] = {0, 15, 30, 46};
    std::vector<uint8_t> want;
    for (int i = 0; i < 16; i++)
        for (int b = 0; b < 4; b++)
            if (i < blocks[b].data) want.push_back(static_cast<uint8_t>(starts[b] + i + 1));
    EXPECT_EQ(std::vector<uint8_t>(cw.begin(), cw.begin() + 62), want);

    // Gathered back, every block with its own check codewords is a codeword.
    for (int b = 0; b < 4; b++) {
        std::vector<uint8_t> block(data.begin() + starts[b], data.begin() + starts[b] + blocks[b].data);
        for (int i = 0; i < 18; i++) block.push_back(cw[62 + static_cast<std::size_t>(i) * 4 + b]);
        for (int i = 0; i < 18; i++) ASSERT_EQ(evaluate(block, power(i)), 0) << b;
    }
}

TEST(RsBlocks, TableAddsUpForEveryVersionAndLevel) {
    const int64_t lastCapacity[4] = {18672, 23648, 10208, 13328};  // M, L, H, Q at version 40
    for (int v = 1; v <= 40; v++) {
        for (int level = 0; level < 4; level++) {
            const auto blocks = qr::rsBlocks(v, level);
            ASSERT_FALSE(blocks.empty());
            int total = 0, data = 0;
            for (const auto& b : blocks) {
                total += b.total;
                data += b.data;
                // One check-codeword count per symbol; the second group's blocks are one longer.
                EXPECT_EQ(b.total - b.data, blocks[0].total - blocks[0].data) << v << "/" << level;
                EXPECT_TRUE(b.data == blocks[0].data || b.data == blocks[0].data + 1) << v << "/" << level;
            }
            EXPECT_EQ(total, totalCodewords(v)) << v << "/" << level;
            EXPECT_EQ(qr::capacityBits(v, level), 8 * data);
            if (v == 40) {
                EXPECT_EQ(qr::capacityBits(v, level), lastCapacity[level]);
            }
        }
        // More correction, less room: L > M > Q > H.
        EXPECT_GT(qr::capacityBits(v, qr::kLevelL), qr::capacityBits(v, qr::kLevelM));
        EXPECT_GT(qr::capacityBits(v, qr::kLevelM), qr::capacityBits(v, qr::kLevelQ));
        EXPECT_GT(qr::capacityBits(v, qr::kLevelQ), qr::capacityBits(v, qr::kLevelH));
    }
    EXPECT_THROW(qr::rsBlocks(41, 0), qr::Error);
    EXPECT_THROW(qr::rsBlocks(1, 4), qr::Error);
}

}  // namespace
