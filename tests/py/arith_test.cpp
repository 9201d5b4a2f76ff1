/*
 * Checks rounding, floor division and modulo on 64-bit integers against Python's rules, first with
 * tables of edge cases and then with random values that a real Python evaluates. The tables also
 * fix what happens where Python's unbounded integers leave the 64-bit range: results are clamped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "py/py.h"
#include "python.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Ties go to the even neighbour, values out of range saturate and NaN gives 0. 0.49999999999999994
// and 4503599627370497 would come out one too high if rounding were done by adding 0.5 and taking
// the floor, since that sum is itself rounded up.
TEST(Arith, Round) {
    struct Case {
        double in;
        int64_t want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.5, 0},      {1.5, 2},        {2.5, 2},       {3.5, 4},     {-2.5, -2},  {-0.5, 0},
        {-1.5, -2},    {2.4999999999999996, 2},         {2.5000000000000004, 3},   {-0.0, 0},
        {0.49999999999999994, 0},       {4503599627370497.0, 4503599627370497},
        {1e300, kMax}, {-1e300, kMin},  {inf, kMax},    {-inf, kMin}, {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(py::Round(c.in), c.want) << c.in;
}

// The quotient rounds down and the remainder takes the divisor's sign, so a = q * b + r: -7 = -4 *
// 2 + 1.
TEST(Arith, FloorDivAndMod) {
    struct Case {
        int64_t a, b, q, r;
    };
    const Case cases[] = {
        {7, 2, 3, 1},     {-7, 2, -4, 1},   {7, -2, -4, -1},  {-7, -2, 3, -1},
        {6, 3, 2, 0},     {-6, 3, -2, 0},   {0, -5, 0, 0},    {kMin, 1, kMin, 0},
        {kMax, -1, -kMax, 0},
        {kMin, 2, kMin / 2, 0},
        {kMin, -2, kMax / 2 + 1, 0},
        {kMin, kMax, -2, kMax - 1},
        // The one quotient beyond the range is clamped; the remainder is 0.
        {kMin, -1, kMax, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(py::FloorDiv(c.a, c.b), c.q) << c.a << " // " << c.b;
        EXPECT_EQ(py::Mod(c.a, c.b), c.r) << c.a << " % " << c.b;
    }
}

TEST(Arith, AgreesWithPython) {
    std::mt19937_64 rng(99);
    std::vector<double> xs;
    std::vector<std::string> exprs;
    for (int i = 0; i < 3000; i++) {
        double x;
        switch (i % 3) {
        case 0: x = double(int64_t(rng() % 20001) - 10000) / 2; break;  // many halves
        // A signed 52-bit integer scaled by 2^-45 to 2^-6. All three kinds stay below 2^50 in
        // magnitude, so clamping never sets the result apart from Python's.
        case 1: x = std::ldexp(double(int64_t(rng() >> 12)) - double(1LL << 51), int(rng() % 40) - 45); break;
        default: x = double(int64_t(rng() >> 11)) * (rng() % 2 ? 1 : -1) / 8; break;
        }
        xs.push_back(x);
        char buf[64];
        // Hexadecimal notation carries the double exactly into Python.
        std::snprintf(buf, sizeof buf, "%a", x);
        exprs.push_back(std::string("round(float.fromhex('") + buf + "'))");
    }
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (int i = 0; i < 3000; i++) {
        int64_t a = int64_t(rng()), b = int64_t(rng());
        if (i % 2) a %= 1000, b %= 37;
        // Python raises an error for a zero divisor.
        if (b == 0) b = 3;
        if (a == kMin && b == -1) continue;  // Python's answer is beyond the range
        pairs.push_back({a, b});
        exprs.push_back(std::to_string(a) + " // " + std::to_string(b));
        exprs.push_back(std::to_string(a) + " % " + std::to_string(b));
    }
    auto got = pytest::Eval(exprs);
    if (!got) GTEST_SKIP() << "no /usr/bin/python3";
    // Answers come back in the order of exprs: one for each float, then quotient and remainder for
    // each pair. The loops below must keep that order.
    std::size_t k = 0;
    for (double x : xs) {
        EXPECT_EQ(std::to_string(py::Round(x)), (*got)[k]) << exprs[k];
        k++;
    }
    for (auto [a, b] : pairs) {
        EXPECT_EQ(std::to_string(py::FloorDiv(a, b)), (*got)[k]) << exprs[k];
        k++;
        EXPECT_EQ(std::to_string(py::Mod(a, b)), (*got)[k]) << exprs[k];
        k++;
    }
}

}  // namespace
