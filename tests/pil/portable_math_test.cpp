// The portable sine, cosine, arc tangent and hypotenuse: exact bits, so renders match on every
// processor.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "pil/portable_math.h"

namespace pil {
namespace {

uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }
double fromBits(uint64_t b) { return std::bit_cast<double>(b); }

// Distance in representable doubles (same sign assumed).
uint64_t ulpsApart(double a, double b) {
    uint64_t x = bitsOf(a), y = bitsOf(b);
    return x > y ? x - y : y - x;
}

// Bits of the Cephes routines (as in Go's math package, which ports them, with the
// Payne-Hanek reduction from 2^29 up), checked once against that package over 420,000
// arguments and against 2400-bit values: the comments give the distance from the true value.
// The 25 ulp at the largest double is the reduction's own: an odd octant subtracts 1 from a
// fraction already cut to 53 bits.
TEST(PortableMath, SinCosPinnedBits) {
    struct Row {
        double x;
        uint64_t sin, cos;
    };
    const Row table[] = {
        {0x1.0000000000000p-1, 0x3fdeaee8744b05f0, 0x3fec1528065b7d50},  // 0.09, 0.38 ulp
        {-0x1.0000000000000p-1, 0xbfdeaee8744b05f0, 0x3fec1528065b7d50},  // 0.09, 0.38 ulp
        {0x1.0000000000000p+0, 0x3feaed548f090cee, 0x3fe14a280fb5068c},  // 0.02, 0.43 ulp
        {0x1.0000000000000p+1, 0x3fed18f6ead1b445, 0xbfdaa22657537205},  // 0.87, 0.36 ulp
        {0x1.8000000000000p+1, 0x3fc210386db6d55b, 0xbfefae04be85e5d2},  // 0.31, 0.38 ulp
        {0x1.12e0be826d695p-30, 0x3e112e0be826d695, 0x3ff0000000000000},  // 0.00, 0.00 ulp
        {0x1.921fb54442d18p-1, 0x3fe6a09e667f3bcc, 0x3fe6a09e667f3bcd},  // 0.37, 0.24 ulp
        {0x1.2d97c7f3321d2p+1, 0x3fe6a09e667f3bcd, 0xbfe6a09e667f3bcc},  // 0.15, 0.02 ulp
        {0x1.4000000000000p+3, 0xbfe1689ef5f34f53, 0xbfead9ac890c6b1f},  // 0.65, 0.13 ulp
        {0x1.9000000000000p+6, 0xbfe03425b78c4db8, 0x3feb981dbf665fdf},  // 0.03, 0.39 ulp
        {0x1.34a456d5cfaadp+10, 0x3fb3fa00084ee3dd, 0xbfefe7053dc31387},  // 0.20, 0.33 ulp
        {0x1.e848080000000p+19, 0xbfbb7bbd56f648b8, 0x3fefd0a79db83ee7},  // 0.05, 0.78 ulp
        {0x1.d6f3454800000p+26, 0x3feffefcc2ee7d37, 0x3f9019b317c2d95e},  // 0.46, 0.31 ulp
        {0x1.fffffffc00000p+28, 0x3fe19bb0d17ce539, 0xbfeab84aa37a52ea},  // 0.04, 0.67 ulp
        {0x1.0000000000000p+29, 0x3fd4e67c0e2622df, 0xbfee3edd2dfeef90},  // 0.79, 0.04 ulp
        {0x1.0000000800000p+29, 0xbfe3cdf4af50b48c, 0xbfe922a043b37f85},  // 0.27, 0.06 ulp
        {0x1.2a05f20000000p+33, 0xbfdf334c7896a4e4, 0x3febf098901c931a},  // 0.70, 0.49 ulp
        {0x1.c6bf526340000p+49, 0x3feb76f88136ceba, 0xbfe06c154609d33e},  // 0.21, 0.52 ulp
        {0x1.0f0cf064dd592p+73, 0xbfeb453ab76bf398, 0x3fe0be2cef01c8f3},  // 0.94, 0.58 ulp
        {0x1.249ad2594c37dp+332, 0xbfd85c5e5b929359, 0x3fed9757496841f5},  // 0.23, 0.15 ulp
        {0x1.7e43c8800759cp+996, 0xbfea2c16b010e386, 0xbfe2699022adc4c1},  // 0.57, 0.24 ulp
        {0x1.fffffffffffffp+1023, 0x3f7452fc98b34eb0, 0xbfefffe62ecfab75},  // 25.29, 0.23 ulp
        {-0x1.a13b860000000p+31, 0x3fecd02679db8bf0, 0x3fdbd7c4b9a91355},  // 0.57, 1.12 ulp
        {0x1.4d50e4e0efc9cp-1, 0x3fe36441c36ce2f2, 0x3fe97484d1787399},  // 0.35, 0.48 ulp
        {0x1.12c8ddffb6315p+2, 0xbfed3bc3aeff7f95, 0xbfda07f921061acf},  // 0.73, 0.13 ulp
    };
    for (const Row& r : table) {
        EXPECT_EQ(bitsOf(Sin(r.x)), r.sin) << std::hexfloat << r.x;
        EXPECT_EQ(bitsOf(Cos(r.x)), r.cos) << std::hexfloat << r.x;
    }
}

// k * pi / 6 against the true sine and cosine of that double (2400-bit values, rounded): within
// one ulp, and near the zeros within 1e-30, since there the value is the tiny error of pi.
TEST(PortableMath, MultiplesOfPiOverSix) {
    struct Row {
        int k;
        uint64_t sin, cos;
    };
    const Row table[] = {
        {-12, 0x3cb1a62633145c07, 0x3ff0000000000000},
        {-11, 0x3fe0000000000004, 0x3febb67ae8584ca8},
        {-10, 0x3febb67ae8584caa, 0x3fe0000000000001},
        {-9, 0x3ff0000000000000, 0xbcaa79394c9e8a0a},
        {-8, 0x3febb67ae8584ca8, 0xbfe0000000000004},
        {-7, 0x3fdffffffffffffb, 0xbfebb67ae8584cac},
        {-6, 0xbca1a62633145c07, 0xbff0000000000000},
        {-5, 0xbfdfffffffffffff, 0xbfebb67ae8584cab},
        {-4, 0xbfebb67ae8584cab, 0xbfdffffffffffffc},
        {-3, 0xbff0000000000000, 0x3c91a62633145c07},
        {-2, 0xbfebb67ae8584caa, 0x3fe0000000000001},
        {-1, 0xbfdfffffffffffff, 0x3febb67ae8584cab},
        {0, 0x0000000000000000, 0x3ff0000000000000},
        {1, 0x3fdfffffffffffff, 0x3febb67ae8584cab},
        {2, 0x3febb67ae8584caa, 0x3fe0000000000001},
        {3, 0x3ff0000000000000, 0x3c91a62633145c07},
        {4, 0x3febb67ae8584cab, 0xbfdffffffffffffc},
        {5, 0x3fdfffffffffffff, 0xbfebb67ae8584cab},
        {6, 0x3ca1a62633145c07, 0xbff0000000000000},
        {7, 0xbfdffffffffffffb, 0xbfebb67ae8584cac},
        {8, 0xbfebb67ae8584ca8, 0xbfe0000000000004},
        {9, 0xbff0000000000000, 0xbcaa79394c9e8a0a},
        {10, 0xbfebb67ae8584caa, 0x3fe0000000000001},
        {11, 0xbfe0000000000004, 0x3febb67ae8584ca8},
        {12, 0xbcb1a62633145c07, 0x3ff0000000000000},
    };
    for (const Row& r : table) {
        double x = r.k * 3.141592653589793 / 6;
        for (auto [got, want] : {std::pair{Sin(x), fromBits(r.sin)}, std::pair{Cos(x), fromBits(r.cos)}}) {
            if (std::fabs(want) > 1e-3)
                EXPECT_LE(ulpsApart(got, want), 1u) << r.k << ": " << got << " vs " << want;
            else
                EXPECT_NEAR(got, want, 1e-30) << r.k;
        }
    }
    EXPECT_EQ(Sin(3.141592653589793 / 6), 0.49999999999999994);
    EXPECT_EQ(Cos(0.0), 1.0);
    EXPECT_EQ(Sin(3.141592653589793 / 2), 1.0);
    // Cephes' well-known sin(pi), not libm's 1.2246467991473532e-16.
    EXPECT_EQ(Sin(3.141592653589793), 1.2246467991473515e-16);
}

TEST(PortableMath, SinCosSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(Sin(inf)));
    EXPECT_TRUE(std::isnan(Sin(-inf)));
    EXPECT_TRUE(std::isnan(Cos(inf)));
    EXPECT_TRUE(std::isnan(Sin(std::nan(""))));
    EXPECT_TRUE(std::isnan(Cos(std::nan(""))));
    EXPECT_EQ(bitsOf(Sin(-0.0)), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(Sin(0.0)), bitsOf(0.0));
    EXPECT_EQ(Cos(-0.0), 1.0);
    // Odd symmetry holds bit for bit.
    for (double x : {0.3, 7.0, 1e9, 1e200}) {
        EXPECT_EQ(bitsOf(Sin(-x)), bitsOf(-Sin(x)));
        EXPECT_EQ(bitsOf(Cos(-x)), bitsOf(Cos(x)));
    }
}

// Cephes' arc tangent, checked the same way; the comments give the distance from the true value.
TEST(PortableMath, Atan2PinnedBits) {
    struct Row {
        double y, x;
        uint64_t want;
    };
    const Row table[] = {
        {0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x3fe921fb54442d18},  // 0.28 ulp
        {0x1.0000000000000p+0, -0x1.0000000000000p+0, 0x4002d97c7f3321d2},  // 0.21 ulp
        {-0x1.0000000000000p+0, -0x1.0000000000000p+0, 0xc002d97c7f3321d2},  // 0.21 ulp
        {-0x1.0000000000000p+0, 0x1.0000000000000p+0, 0xbfe921fb54442d18},  // 0.28 ulp
        {0x1.8000000000000p+1, 0x1.0000000000000p+2, 0x3fe4978fa3269ee1},  // 0.14 ulp
        {0x1.0000000000000p-1, 0x1.4000000000000p+3, 0x3fa9942597929f27},  // 0.54 ulp
        {0x1.4000000000000p+3, 0x1.0000000000000p-1, 0x3ff8555a2787981f},  // 0.07 ulp
        {0x1.4f8b588e368f1p-17, 0x1.0000000000000p+0, 0x3ee4f8b588e06854},  // 0.27 ulp
        {0x1.c000000000000p+2, -0x1.8000000000000p+1, 0x3fff9c6b238c6434},  // 0.48 ulp
        {-0x1.0000000000000p+1, 0x1.f400000000000p+9, 0xbf60624c6470e59e},  // 0.02 ulp
        {0x1.0000000000000p+0, 0x1.3504f333f9de6p+1, 0x3fd921fb54442d19},  // 0.39 ulp
        {0x1.51eb851eb851fp-1, 0x1.0000000000000p+0, 0x3fe2aafdde4d0c9f},  // 0.07 ulp
        {-0x1.a000000000000p+3, -0x1.d000000000000p+4, 0xc005c2ea4bc842da},  // 0.25 ulp
    };
    for (const Row& r : table)
        EXPECT_EQ(bitsOf(Atan2(r.y, r.x)), r.want) << std::hexfloat << r.y << ", " << r.x;
}

TEST(PortableMath, Atan2Quadrants) {
    const double pi = 3.141592653589793, inf = std::numeric_limits<double>::infinity();
    struct Row {
        double y, x, want;
    };
    const Row table[] = {
        {0.0, 1.0, 0.0},       {-0.0, 1.0, -0.0},        {0.0, -1.0, pi},
        {-0.0, -1.0, -pi},     {0.0, -0.0, pi},          {-0.0, 0.0, -0.0},
        {1.0, 0.0, pi / 2},    {-1.0, 0.0, -pi / 2},     {1.0, inf, 0.0},
        {1.0, -inf, pi},       {-1.0, -inf, -pi},        {inf, inf, pi / 4},
        {-inf, -inf, -3 * pi / 4}, {inf, 5.0, pi / 2},   {-inf, -5.0, -pi / 2},
    };
    for (const Row& r : table)
        EXPECT_EQ(bitsOf(Atan2(r.y, r.x)), bitsOf(r.want)) << r.y << ", " << r.x;
    EXPECT_TRUE(std::isnan(Atan2(std::nan(""), 1.0)));
    EXPECT_TRUE(std::isnan(Atan2(1.0, std::nan(""))));
}

// Correctly rounded: 2400-bit values rounded once. (4183, 6639) and (-3171, -5653) are
// among the pairs where glibc's hypot is one ulp off.
TEST(PortableMath, HypotCorrectlyRounded) {
    struct Row {
        double x, y;
        uint64_t want;
    };
    const Row table[] = {
        {0x1.8000000000000p+1, 0x1.0000000000000p+2, 0x4014000000000000},
        {0x1.4000000000000p+2, 0x1.8000000000000p+3, 0x402a000000000000},
        {0x1.0570000000000p+12, 0x1.9ef0000000000p+12, 0x40bea6e5eac047ba},
        {-0x1.8c60000000000p+11, -0x1.6150000000000p+12, 0x40b951a3b332cda3},
        {0x1.7e43c8800759cp+996, 0x1.7e43c8800759cp+996, 0x7e40e4d50f99b211},
        {0x0.00000000017b8p-1022, 0x0.0000000001fa0p-1022, 0x0000000000002788},
        {0x1.d6f3454000000p+26, 0x1.d6f3458800000p+29, 0x41cda9d857501a8b},
        {-0x1.309b17e400000p+30, -0x1.ed14018000000p+29, 0x41d87e011d03a2b5},
        {0x1.999999999999ap-4, 0x1.999999999999ap-3, 0x3fcc9f25c5bfedda},
        {0x1.0000000000000p+0, 0x1.79ca10c924223p-67, 0x3ff0000000000000},
    };
    for (const Row& r : table) {
        EXPECT_EQ(bitsOf(Hypot(r.x, r.y)), r.want) << std::hexfloat << r.x << ", " << r.y;
        EXPECT_EQ(bitsOf(Hypot(r.y, r.x)), r.want);
    }
}

// Below 2^26 the sum of squares of integers is exact, so the hypotenuse is the rounded square
// root of an exact integer.
TEST(PortableMath, HypotOfSmallIntegersIsTheRoundedRoot) {
    for (int64_t a = -300; a <= 300; a += 7)
        for (int64_t b = -4000; b <= 4000; b += 13)
            ASSERT_EQ(Hypot(double(a), double(b)), std::sqrt(double(a * a + b * b))) << a << "," << b;
}

TEST(PortableMath, HypotSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Hypot(0.0, 0.0), 0.0);
    EXPECT_EQ(Hypot(-0.0, 0.0), 0.0);
    EXPECT_EQ(Hypot(-2.0, 0.0), 2.0);
    EXPECT_EQ(Hypot(inf, std::nan("")), inf);
    EXPECT_EQ(Hypot(std::nan(""), -inf), inf);
    EXPECT_TRUE(std::isnan(Hypot(std::nan(""), 1.0)));
    EXPECT_EQ(Hypot(1e308, 1e308), 1.4142135623730951e308);  // no overflow on the way
    EXPECT_EQ(Hypot(1.7976931348623157e308, 1.7976931348623157e308), inf);
}

}  // namespace
}  // namespace pil
