/*
 * Checks FormatFloat in two ways: a table of exact results for the forms f, e and g and their
 * capitals, and a random test that the shortest form of a double reads back to the same bits.
 */
#include "text/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace {

TEST(NumberTest, FormatFloatForms) {
    struct {
        double v;
        char fmt;
        // With -1 the result has the fewest digits that read back to the same value.
        int prec;
        // With 32 the value is treated as a float: 16777217 is 2^24 + 1 and needs 25 bits, one
        // more than a float holds, so 16777216 is printed.
        int bits;
        std::string want;
    } cases[] = {
        {1e20, 'f', -1, 64, "100000000000000000000"},
        {1.5e-6, 'f', -1, 64, "0.0000015"},
        {123.456, 'f', -1, 64, "123.456"},
        {0, 'f', -1, 64, "0"},
        {-0.0, 'f', -1, 64, "-0"},
        {1e21, 'e', -1, 64, "1e+21"},
        {1e-7, 'e', -1, 64, "1e-07"},
        {123.456, 'e', -1, 64, "1.23456e+02"},
        {1e300, 'E', -1, 64, "1E+300"},
        {0, 'e', -1, 64, "0e+00"},
        {1234.5, 'g', 3, 64, "1.23e+03"},
        {1234.5, 'G', 3, 64, "1.23E+03"},
        {0.5, 'g', 0, 64, "0.5"},
        {2.5, 'f', 0, 64, "2"},
        {1.0, 'f', 3, 64, "1.000"},
        {1.0, 'e', 2, 64, "1.00e+00"},
        {0.1, 'g', -1, 32, "0.1"},
        {static_cast<double>(0.1f), 'g', -1, 64, "0.10000000149011612"},
        {16777217.0, 'g', -1, 32, "1.6777216e+07"},
        {std::numeric_limits<double>::infinity(), 'f', 2, 64, "+Inf"},
        {std::numeric_limits<double>::quiet_NaN(), 'e', -1, 64, "NaN"},
        {1e22, 'f', 2, 64, "10000000000000000000000.00"},
        {1e23, 'f', 0, 64, "99999999999999991611392"},  // the exact value of the nearest double
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::FormatFloat(c.v, c.fmt, c.prec, c.bits), c.want) << c.v << " " << c.fmt << c.prec;
}

TEST(NumberTest, ShortestFormsReadBack) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // Random bits, unlike random numbers from a range, reach the whole span of exponents, tiny
        // and huge.
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        for (char f : {'g', 'e', 'f'}) {
            std::string s = text::FormatFloat(v, f, -1);
            double back = std::strtod(s.c_str(), nullptr);
            // Comparing bytes tells -0 from 0, which == would take as equal.
            ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << s;
        }
    }
}

}  // namespace
