// Amounts: the exact binary value rounded to the cent with ties to even, compared with Python's
// decimal over many doubles, the currencies written first or after, and the thousands groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../py/python.h"
#include "blocks/paint.h"

namespace blocks {
namespace {

TEST(Money, Table) {
    struct Case {
        double value;
        const char* currency;
        const char* want;
    };
    const Case cases[] = {
        {1234.5, "$", "$1,234.50"},
        {1234.5, "€", "1.234,50 €"},
        {-5, "$", "−$5.00"},
        {-5, "EUR", "−5,00 EUR"},
        {0, "C$", "C$0.00"},
        {-0.0, "$", "$0.00"},
        {-0.004, "$", "−$0.00"},
        {0.125, "$", "$0.12"},
        {0.375, "£", "£0.38"},
        {2.675, "$", "$2.67"},
        {999.995, "$", "$1,000.00"},
        {99.999, "¥", "¥100.00"},
        {12.345, "US$", "US$12.35"},
        {1000000, "₹", "₹1,000,000.00"},
        {1234567.891, "kr", "1.234.567,89 kr"},
        {1234.5, "usd", "1.234,50 usd"},
        // Only the exact currencies go first.
        {12, " $", "12,00  $"},
        {12, "$ ", "12,00 $ "},
        {7, "A$", "A$7.00"},
        {-1234.5, "A$", "−A$1,234.50"},
        {-1234.5, "€", "−1.234,50 €"},
        {0.005, "$", "$0.01"},  // stored just above the half
        {1e21, "$", "$1,000,000,000,000,000,000,000.00"},
        {1e30, "€", "1.000.000.000.000.000.019.884.624.838.656,00 €"},
        {std::numeric_limits<double>::denorm_min(), "$", "$0.00"},
        {-std::numeric_limits<double>::denorm_min(), "$", "−$0.00"},
        // Not numbers a document can give, but never a crash or an exponent.
        {std::numeric_limits<double>::infinity(), "$", "$∞"},
        {-std::numeric_limits<double>::infinity(), "€", "−∞ €"},
        {std::numeric_limits<double>::quiet_NaN(), "$", "$?"},
    };
    for (const Case& k : cases) EXPECT_EQ(money(k.value, k.currency), k.want) << k.value << " " << k.currency;
}

TEST(Money, LargestDoubleIsWrittenOut) {
    const std::string s = money(std::numeric_limits<double>::max(), "$");
    EXPECT_EQ(s.substr(0, 9), "$179,769,");
    EXPECT_EQ(s.substr(s.size() - 3), ".00");
    EXPECT_EQ(s.size(), 1 + 309 + 102 + 3);  // $, the digits, a comma per group, .00
}

TEST(Money, GroupThousands) {
    struct Case {
        const char* digits;
        const char* sep;
        const char* want;
    };
    const Case cases[] = {
        {"", ",", ""},          {"1", ",", "1"},          {"123", ".", "123"},
        {"1234", ",", "1,234"}, {"123456", ".", "123.456"}, {"1234567", ".", "1.234.567"},
        {"1234", " ", "1 234"}, {"12345", "\u202f", "12\u202f345"},
        // Counted by bytes, put only before a character's first byte: "é" is two bytes.
        {"aéb", ",", "a,éb"}, {"éab", ",", "éab"},
    };
    for (const Case& k : cases) EXPECT_EQ(groupThousands(k.digits, k.sep), k.want) << k.digits;
}

// Doubles of every kind money meets: exact halves of a cent, prices written with three
// decimals, negatives and negative zero, tiny values and amounts up to 1e34.
std::vector<double> samples() {
    std::mt19937_64 rng(20251216);
    std::vector<double> v = {0.0, -0.0, 0.005, 0.015, 0.025, 1.005, 2.675, 999.995, 1e15, -1e15, 1e34, 5e-324};
    std::uniform_int_distribution<int64_t> whole(0, int64_t(1) << 40);
    std::uniform_int_distribution<int> odd(0, 3), thousandths(0, 999999), sign(0, 1);
    std::uniform_real_distribution<double> exponent(-300, 34), unit(1, 10);
    for (int i = 0; i < 400; i++) {
        // n + k/8 for odd k lies exactly half a cent from two neighbours.
        const double tie = static_cast<double>(whole(rng) >> odd(rng) * 10) + (2 * odd(rng) + 1) / 8.0;
        const double three = static_cast<double>(thousandths(rng)) / 1000;
        const double any = unit(rng) * std::pow(10.0, exponent(rng));
        for (double x : {tie, three, any}) v.push_back(sign(rng) ? -x : x);
    }
    return v;
}

TEST(Money, MatchesPythonDecimal) {
    const std::vector<double> values = samples();
    std::vector<std::string> exprs;
    for (double x : values) {
        char hex[64];
        std::snprintf(hex, sizeof hex, "%a", x);
        // Decimal holds the float exactly; the precision is raised, as 28 digits refuse 1e34.
        exprs.push_back(
            "(lambda d, v: (lambda q, s: s + '$' + format(q, ',f') + '|' + s + "
            "format(q, ',f').translate(str.maketrans(',.', '.,')) + ' €')"
            "(d.Decimal(v).copy_abs().quantize(d.Decimal('0.01'), rounding=d.ROUND_HALF_EVEN, "
            "context=d.Context(prec=400)), '\\u2212' if v < 0 else ''))"
            "(__import__('decimal'), float.fromhex('" +
            std::string(hex) + "'))");
    }
    const auto want = pytest::Eval(exprs);
    if (!want) GTEST_SKIP() << "no /usr/bin/python3";
    int ties = 0;
    for (size_t i = 0; i < values.size(); i++) {
        const std::string got = money(values[i], "$") + "|" + money(values[i], "€");
        EXPECT_EQ(got, (*want)[i]) << values[i];
        const double cents = std::fabs(values[i]) * 8;
        if (std::fabs(values[i]) < 1e12 && cents == std::floor(cents) && std::fmod(cents, 2) == 1) ties++;
    }
    EXPECT_GT(ties, 300);  // the ties were really tried
}

}  // namespace
}  // namespace blocks
