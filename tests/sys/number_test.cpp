/*
 * Checks turning text into integers and doubles, and fitting doubles into integer types. Parsing
 * is all or nothing: text with anything left over, even a space, gives no value rather than the
 * part that could be read. ParseFloat's table is run twice, without and with non-finite values
 * allowed, through a helper that also tells -0 from 0. Saturate has no failure result: it drops
 * the fraction, clamps what is out of range to the nearer limit and turns NaN into 0.
 */
#include "sys/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ParseInt, Table) {
    struct Case {
        const char* in;
        std::optional<int64_t> want;
    };
    // Both limits are here with their neighbours one step outside. The lower limit's digits,
    // 9223372036854775808, don't fit a positive int64_t, so reading the digits into one first and
    // negating them afterwards would overflow.
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"+7", 7},
        {"-42", -42},
        {"007", 7},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt},   // overflow
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1\n", std::nullopt},
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"12a", std::nullopt},
        {"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
    };
    for (const auto& c : cases) EXPECT_EQ(sys::ParseInt(c.in), c.want) << '"' << c.in << '"';
}

TEST(ParseInt, StopsAtTheViewsEnd) {
    std::string s = "123456";
    // The view ends at "3" with "4" right behind it in the buffer, so a parser that ran on to the
    // terminator, as strtoll does, would give 123456.
    EXPECT_EQ(sys::ParseInt(std::string_view(s).substr(0, 3)), 123);
}

// The values of a table row: none, a number, or a non-finite value.
struct FloatCase {
    const char* in;
    bool ok;           // accepted without allowNonFinite
    bool okNonFinite;  // accepted with it
    // Not looked at in a pass that refuses the text, hence the plain 0 in rows refused both ways.
    double want;       // NaN stands for NaN
};

// Checks one result against its row. NaN equals nothing, not even itself, so it goes through
// isnan; 0.0 == -0.0 holds, so the sign bit is compared as well, which is what tells "-1e-400"
// from "1e-400".
void expectSame(std::optional<double> got, bool ok, double want, const char* in, bool flag) {
    SCOPED_TRACE(std::string("\"") + in + "\" allowNonFinite=" + (flag ? "true" : "false"));
    // A failure here returns from this helper only, so the table goes on with its next row, and
    // *got below is never read from an empty optional.
    ASSERT_EQ(got.has_value(), ok);
    if (!ok) return;
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(*got));
        return;
    }
    EXPECT_EQ(*got, want);
    EXPECT_EQ(std::signbit(*got), std::signbit(want));
}

TEST(ParseFloat, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double dmax = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The value as a whole decides the range, not the exponent alone: "0.001e312" is 1e309 and too
    // large, "0.0001e312" is 1e308 and fits. At the small end the limit is half the smallest
    // subnormal, about 2.47e-324: "2.5e-324" rounds up to it and "2e-324" down to zero.
    const FloatCase cases[] = {
        {"0", true, true, 0.0},
        {"-0", true, true, -0.0},
        {"-0.0e5", true, true, -0.0},
        {"1", true, true, 1.0},
        {"+1.5", true, true, 1.5},
        {"0.1", true, true, 0.1},
        {"1.", true, true, 1.0},
        {".5", true, true, 0.5},
        {"-.5", true, true, -0.5},
        {"1e3", true, true, 1000.0},
        {"1E-3", true, true, 0.001},
        {"2.5e+2", true, true, 250.0},
        {"007.50", true, true, 7.5},
        {"1.7976931348623157e308", true, true, dmax},
        {"4.9e-324", true, true, tiny},
        {"2.5e-324", true, true, tiny},   // rounds up to the smallest subnormal
        {"0.000001e310", true, true, 1e304},
        // Too small for a double: zero, keeping the sign.
        {"1e-400", true, true, 0.0},
        {"-1e-400", true, true, -0.0},
        {"2e-324", true, true, 0.0},
        {"100000e-400", true, true, 0.0},
        {"0e99999999999999999999", true, true, 0.0},
        // Too large: infinite, refused unless non-finite values are allowed.
        {"1e400", false, true, inf},
        {"-1e400", false, true, -inf},
        {"1.7976931348623159e308", false, true, inf},
        {"1e99999999999999999999", false, true, inf},
        {"0.001e312", false, true, inf},
        {"0.0001e312", true, true, 1e308},
        // The words, only with the flag.
        {"nan", false, true, nan},
        {"NaN", false, true, nan},
        {"-nan", false, true, nan},
        {"inf", false, true, inf},
        {"+Inf", false, true, inf},
        {"-inf", false, true, -inf},
        {"Infinity", false, true, inf},
        {"-INFINITY", false, true, -inf},
        {"infin", false, false, 0},
        {"nan(1)", false, false, 0},
        // Not numbers as a whole.
        {"", false, false, 0},
        {" 1", false, false, 0},
        {"1 ", false, false, 0},
        {"+", false, false, 0},
        {"-", false, false, 0},
        {".", false, false, 0},
        {"-.", false, false, 0},
        {"e3", false, false, 0},
        {".e3", false, false, 0},
        {"1e", false, false, 0},
        {"1e+", false, false, 0},
        {"1e3.5", false, false, 0},
        {"1..2", false, false, 0},
        {"0x10", false, false, 0},
        {"0x1p4", false, false, 0},
        {"1_000", false, false, 0},
        {"1,5", false, false, 0},
        {"++1", false, false, 0},
        {"1f", false, false, 0},
    };
    for (const auto& c : cases) {
        expectSame(sys::ParseFloat(c.in), c.ok, c.want, c.in, false);
        expectSame(sys::ParseFloat(c.in, true), c.okNonFinite, c.want, c.in, true);
    }
}

TEST(ParseFloat, LongDigitStrings) {
    // 400 zeros after the point, then a one: far below the smallest double.
    std::string small = "0." + std::string(400, '0') + "1";
    expectSame(sys::ParseFloat(small), true, 0.0, "0.000...1", false);
    // A one followed by 400 zeros: far above the largest double.
    std::string big = "1" + std::string(400, '0');
    EXPECT_FALSE(sys::ParseFloat(big).has_value());
    EXPECT_EQ(sys::ParseFloat(big, true), std::numeric_limits<double>::infinity());
    // Many digits that round to an ordinary value.
    std::string third = "0." + std::string(500, '3');
    // 500 threes fall short of a third by less than 1e-500, far too little to change the rounding,
    // so the result must equal 1.0 / 3.0 exactly.
    EXPECT_EQ(sys::ParseFloat(third), 1.0 / 3.0);
}

TEST(Saturate, Int64) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int64_t want;
    };
    // The upper limit, 2^63 - 1, has no double of its own and rounds up to 2^63, which is already
    // out of range, so clamping must include that value. Doubles just below 2^63 are 1024 apart,
    // and 2^63 - 1024 must come through unchanged.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {inf, kMax},
        {-inf, kMin},
        {9223372036854775807.0, kMax},  // is 2^63 as a double
        {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
        {-9223372036854775808.0, kMin},
        {1e19, kMax},
        {-1e19, kMin},
        {1e300, kMax},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::Saturate<int64_t>(c.in), c.want) << c.in;
}

TEST(Saturate, NarrowTypes) {
    EXPECT_EQ(sys::Saturate<int32_t>(2147483647.5), 2147483647);
    EXPECT_EQ(sys::Saturate<int32_t>(2147483648.0), 2147483647);
    // The lower limit is spelled -2147483647 - 1 because 2147483648 doesn't fit an int, so
    // -2147483648 would have a wider type.
    EXPECT_EQ(sys::Saturate<int32_t>(-2147483648.9), -2147483647 - 1);
    EXPECT_EQ(sys::Saturate<int32_t>(-2147483649.0), -2147483647 - 1);
    EXPECT_EQ(sys::Saturate<int32_t>(std::nan("")), 0);
    EXPECT_EQ(sys::Saturate<uint8_t>(-1.0), 0);
    // -0.5 truncates to 0 and 255.9 to 255, so both are in range once the fraction is gone.
    EXPECT_EQ(sys::Saturate<uint8_t>(-0.5), 0);
    EXPECT_EQ(sys::Saturate<uint8_t>(255.9), 255);
    EXPECT_EQ(sys::Saturate<uint8_t>(256.0), 255);
    EXPECT_EQ(sys::Saturate<uint64_t>(1e30), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(sys::Saturate<uint64_t>(-1e30), 0u);
}

}  // namespace
