/*
 * Computes sine, cosine, arctangent and hypotenuse from basic double arithmetic, integer work and
 * a few exact helpers such as ldexp, without calling the library's own trigonometric functions.
 * Sin and Cos strip the sign, let reduce split the angle into an octant and a small remainder,
 * then pick a polynomial and a sign from the octant. Atan2 settles its special cases first and
 * passes the plain quotient to Atan, which folds its argument into the range of one rational
 * approximation. Hypot carries rounding errors alongside its sums instead. There is no shared
 * mutable state, but the order of floating-point operations matters throughout.
 */
#include "pil/portable_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pil {
namespace {

constexpr double bits(uint64_t b) { return std::bit_cast<double>(b); }

constexpr double kPi = bits(0x400921fb54442d18);
constexpr double kPi2 = bits(0x3ff921fb54442d18);
constexpr double kPi4 = bits(0x3fe921fb54442d18);
constexpr double k4OverPi = bits(0x3ff45f306dc9c883);
// pi/4 split into three parts for the extended-precision reduction.
constexpr double kPi4A = bits(0x3fe921fb40000000);
constexpr double kPi4B = bits(0x3e64442d00000000);
constexpr double kPi4C = bits(0x3ce8469898cc5170);

constexpr double kSin[6] = {
    bits(0x3de5d8fd1fd19ccd), bits(0xbe5ae5e5a9291f5d), bits(0x3ec71de3567d48a1),
    bits(0xbf2a01a019bfdf03), bits(0x3f8111111110f7d0), bits(0xbfc5555555555548),
};
constexpr double kCos[6] = {
    bits(0xbda8fa49a0861a9b), bits(0x3e21ee9d7b4e3f05), bits(0xbe927e4f7eac4bc6),
    bits(0x3efa01a019c844f5), bits(0xbf56c16c16c14f91), bits(0x3fa555555555554b),
};

// Above this the three-part reduction loses the octant; reduce with 4/pi to 1280 bits.
constexpr double kReduceThreshold = 536870912.0;  // 2^29

// 4/pi = sum of kM4Pi[i] * 2^(-64 i).
constexpr uint64_t kM4Pi[20] = {
    0x0000000000000001, 0x45f306dc9c882a53, 0xf84eafa3ea69bb81, 0xb6c52b3278872083,
    0xfca2c757bd778ac3, 0x6e48dc74849ba5c0, 0x0c925dd413a32439, 0xfc3bd63962534e7d,
    0xd1046bea5d768909, 0xd338e04d68befc82, 0x7323ac7306a673e9, 0x3908bf177bf25076,
    0x3ff12fffbc0b301f, 0xde5e2316b414da3e, 0xda6cfd9e4f96136e, 0x9e8c7ecd3cbfd45a,
    0xea4f758fd7cbe2f6, 0x7a0e73ef14a525d4, 0xd7f6bf623f1aba10, 0xac06608df8f6d757,
};

using u128 = unsigned __int128;

// Shifts that give 0 for a count of 64 or more (a wrapped count included).
constexpr uint64_t shl(uint64_t v, unsigned n) { return n >= 64 ? 0 : v << n; }
constexpr uint64_t shr(uint64_t v, unsigned n) { return n >= 64 ? 0 : v >> n; }

// Payne-Hanek: the octant j (0..7, even) and the remainder z in radians, for x >= 2^29.
void trigReduce(double x, uint64_t& j, double& z) {
    constexpr int kShift = 52, kBias = 1023;
    constexpr uint64_t kMask = 0x7ff;
    uint64_t ix = std::bit_cast<uint64_t>(x);
    int exp = int((ix >> kShift) & kMask) - kBias - kShift;
    // Only the exponent field is cleared, so x must be positive: a sign bit would stay in the
    // integer mantissa. From here x = ix * 2^exp.
    ix &= ~(kMask << kShift);
    ix |= uint64_t(1) << kShift;
    // Three 64-bit digits of 4/pi, aligned so that the product's leading digit has exponent -61.
    unsigned digit = unsigned(exp + 61) / 64, shift = unsigned(exp + 61) % 64;
    auto take = [&](unsigned d) {
        // A shift of 0 is handled apart because shifting a 64-bit value right by 64 is undefined.
        // The largest finite x gives digit 16 and shift 8, so the last read is kM4Pi[19], the end
        // of the table.
        return shift == 0 ? kM4Pi[d] : (kM4Pi[d] << shift) | (kM4Pi[d + 1] >> (64 - shift));
    };
    uint64_t z0 = take(digit), z1 = take(digit + 1), z2 = take(digit + 2);
    uint64_t z2hi = uint64_t((u128(z2) * ix) >> 64);
    u128 p1 = u128(z1) * ix;
    uint64_t z1hi = uint64_t(p1 >> 64), z1lo = uint64_t(p1);
    // The high half of this product is dropped on purpose: it counts multiples of eight octants,
    // which are whole turns.
    uint64_t z0lo = z0 * ix;
    uint64_t lo = z1lo + z2hi;
    // An unsigned sum smaller than one of its terms has wrapped, so a carry goes into hi.
    uint64_t carry = lo < z1lo ? 1 : 0;
    uint64_t hi = z0lo + z1hi + carry;
    // The top three bits are the octant; the bits below are the fraction of an octant, moved up
    // next.
    j = hi >> 61;
    hi = hi << 3 | lo >> 61;
    unsigned lz = unsigned(std::countl_zero(hi));
    uint64_t e = uint64_t(kBias - int(lz + 1));
    // Shifts out the leading 1, which a double leaves implicit, and refills from lo. A fraction of
    // 0.25 has lz = 1, so e is 1021 and the mantissa bits are 0, which reads back as 2^-2.
    hi = shl(hi, lz + 1) | shr(lo, 64 - (lz + 1));
    hi >>= 64 - kShift;
    hi |= e << kShift;
    z = std::bit_cast<double>(hi);
    if (j & 1) {
        // An odd octant moves up to the next even one, with 7 wrapping to 0, and the remainder
        // becomes negative to match.
        j = (j + 1) & 7;
        z -= 1;
    }
    z *= kPi4;
}

// |x| reduced to an octant j (0..7) and a remainder z in [-pi/4, pi/4].
void reduce(double x, uint64_t& j, double& z) {
    if (x >= kReduceThreshold) {
        trigReduce(x, j, z);
        return;
    }
    j = uint64_t(x * k4OverPi);
    double y = double(j);
    if (j & 1) {  // map zeros to the origin
        j++;
        y++;
    }
    // Only j is folded to one turn; y keeps the full octant count, which the subtraction needs.
    j &= 7;
    // Below the threshold y fits in 30 bits and kPi4A and kPi4B end in enough zero bits that their
    // products with y are exact. The parts must be subtracted in this order, largest first. For x
    // = 3, j goes from 3 to 4 and z is 3 - pi, about -0.1416.
    z = ((x - y * kPi4A) - y * kPi4B) - y * kPi4C;
}

double sinPoly(double z, double zz) {
    return z + z * zz * ((((((kSin[0] * zz) + kSin[1]) * zz + kSin[2]) * zz + kSin[3]) * zz +
                          kSin[4]) * zz + kSin[5]);
}

double cosPoly(double zz) {
    return 1.0 - 0.5 * zz +
           zz * zz * ((((((kCos[0] * zz) + kCos[1]) * zz + kCos[2]) * zz + kCos[3]) * zz +
                       kCos[4]) * zz + kCos[5]);
}

// Cephes atan on [0, 0.66].
double xatan(double x) {
    constexpr double P0 = -8.750608600031904122785e-01, P1 = -1.615753718733365076637e+01,
                     P2 = -7.500855792314704667340e+01, P3 = -1.228866684490136173410e+02,
                     P4 = -6.485021904942025371773e+01, Q0 = +2.485846490142306297962e+01,
                     Q1 = +1.650270098316988542046e+02, Q2 = +4.328810604912902668951e+02,
                     Q3 = +4.853903996359136964868e+02, Q4 = +1.945506571482613964425e+02;
    double z = x * x;
    z = z * ((((P0 * z + P1) * z + P2) * z + P3) * z + P4) /
        (((((z + Q0) * z + Q1) * z + Q2) * z + Q3) * z + Q4);
    return x * z + x;
}

// atan of a positive x, reduced to [0, 0.66].
double satan(double x) {
    constexpr double kMorebits = 6.123233995736765886130e-17;  // pi/2 = kPi2 + kMorebits
    constexpr double kTan3Pi8 = 2.41421356237309504880;
    if (x <= 0.66) return xatan(x);
    if (x > kTan3Pi8) return kPi2 - xatan(1 / x) + kMorebits;
    // Here the argument of xatan runs from about -0.205 to 0.414; negative values work because
    // xatan is odd.
    return kPi4 + xatan((x - 1) / (x + 1)) + 0.5 * kMorebits;
}

// Dekker's exact product without fused multiply-add: a*b = hi + lo.
void twoProduct(double a, double b, double& hi, double& lo) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    auto split = [](double v, double& h, double& l) {
        double c = kSplit * v;
        // Must be evaluated as written: simplified algebraically, h would be v and l would be 0,
        // losing the split.
        h = c - (c - v);
        l = v - h;
    };
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    hi = a * b;
    lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

}  // namespace

double Sin(double x) {
    if (x == 0 || std::isnan(x)) return x;
    if (std::isinf(x)) return std::numeric_limits<double>::quiet_NaN();
    bool sign = false;
    if (x < 0) {
        x = -x;
        sign = true;
    }
    uint64_t j;
    double z;
    reduce(x, j, z);
    if (j > 3) {
        sign = !sign;
        j -= 4;
    }
    double zz = z * z;
    // Both reductions leave j even, so it is 0 or 2 here; at 2 the angle is a quarter turn past z
    // and the cosine applies. Sin(3) has j = 4, folded to 0 with the sign flipped, giving about
    // 0.1411.
    double y = (j == 1 || j == 2) ? cosPoly(zz) : sinPoly(z, zz);
    return sign ? -y : y;
}

double Cos(double x) {
    if (std::isnan(x) || std::isinf(x)) return std::numeric_limits<double>::quiet_NaN();
    bool sign = false;
    x = std::fabs(x);
    uint64_t j;
    double z;
    reduce(x, j, z);
    if (j > 3) {
        j -= 4;
        sign = !sign;
    }
    // A quarter turn on, cosine equals minus the sine of z, hence the extra flip for j = 2.
    if (j > 1) sign = !sign;
    double zz = z * z;
    double y = (j == 1 || j == 2) ? sinPoly(z, zz) : cosPoly(zz);
    return sign ? -y : y;
}

double Atan(double x) {
    if (x == 0 || std::isnan(x)) return x;
    return x > 0 ? satan(x) : -satan(-x);
}

double Atan2(double y, double x) {
    if (std::isnan(y) || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    if (y == 0) {
        // Signed zeros count: x = -0 is treated as negative and yields pi with the sign of y.
        if (x >= 0 && !std::signbit(x)) return std::copysign(0.0, y);
        return std::copysign(kPi, y);
    }
    if (x == 0) return std::copysign(kPi2, y);
    if (std::isinf(x)) {
        if (x > 0) return std::isinf(y) ? std::copysign(kPi4, y) : std::copysign(0.0, y);
        return std::isinf(y) ? std::copysign(3 * kPi4, y) : std::copysign(kPi, y);
    }
    if (std::isinf(y)) return std::copysign(kPi2, y);
    double q = Atan(y / x);
    // Atan covers only the right half-plane, so a negative x needs half a turn added. For y = 1, x
    // = -1, q is -pi/4 and the result 3*pi/4.
    if (x < 0) return q <= 0 ? q + kPi : q - kPi;
    return q;
}

double Hypot(double x, double y) {
    x = std::fabs(x);
    y = std::fabs(y);
    // Tested before NaN, so an infinite side wins even when the other is NaN.
    if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
    double p = x > y ? x : y, q = x > y ? y : x;
    if (p == 0) return 0;
    // Scale by a power of two (exact) so that p lies in [1, 2).
    int e = std::ilogb(p);
    p = std::ldexp(p, -e);
    q = std::ldexp(q, -e);
    double pp, ppl, qq, qql;
    twoProduct(p, p, pp, ppl);
    twoProduct(q, q, qq, qql);
    // s = p^2 + q^2 as sh + sl.
    double sh = pp + qq;
    double bv = sh - pp;
    // Recovers what rounding lost in pp + qq; like the split above, it relies on the written
    // order.
    double err = (pp - (sh - bv)) + (qq - bv);
    double sl = err + ppl + qql;
    double t = sh + sl;
    sl = sl - (t - sh);
    sh = t;
    double r = std::sqrt(sh);
    // One Newton step on the exact residual s - r^2.
    double rr, rrl;
    twoProduct(r, r, rr, rrl);
    double res = ((sh - rr) - rrl) + sl;
    // For sides 3 and 4, p = 1, q = 0.75 and r = 1.25 with no residual; scaling back by 2^2 gives
    // 5.
    r = r + res / (2 * r);
    return std::ldexp(r, e);
}

}  // namespace pil
