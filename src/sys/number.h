#pragma once
// Reading numbers from text that must be a number as a whole, and turning floats into
// integers without the undefined behaviour of a plain cast.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace sys {

// A decimal integer: an optional "+" or "-" and decimal digits, nothing else (no blanks,
// "0x" or "_"). None when the text is not one or the value does not fit in 64 bits.
std::optional<int64_t> ParseInt(std::string_view s);

// A decimal number: an optional sign, digits with an optional point (digits on at least one
// side), an optional exponent ("e" or "E", an optional sign, digits); rounded to nearest.
// A value too small for a double gives 0 with its sign. Infinities and NaN are refused (a
// value too large, "inf", "nan") unless allowNonFinite, which also admits the words "inf",
// "infinity" and "nan" in any case with an optional sign.
std::optional<double> ParseFloat(std::string_view s, bool allowNonFinite = false);

// x truncated toward zero into T, clamped to T's range; NaN gives 0.
template <class T>
T Saturate(double x) {
    static_assert(std::is_integral_v<T>);
    using L = std::numeric_limits<T>;
    if (std::isnan(x)) return 0;
    const double hi = std::ldexp(1.0, L::digits);  // max + 1, exact in a double
    if (x >= hi) return L::max();
    if (x <= double(L::min()) - 1.0) return L::min();
    return static_cast<T>(x);
}

}  // namespace sys
