/*
 * Turns text into a number only when the whole text is one. Each parser checks the form by hand,
 * then lets std::from_chars work out the value and confirms that it read to the end. ParseFloat
 * also settles what a value outside the range of a double becomes, since from_chars reports too
 * large and too small with the same error.
 */
#include "sys/number.h"

#include <algorithm>
#include <charconv>

#include "sys/ascii.h"

namespace sys {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only a is folded, so b must already be in lower case.
bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (LowerASCII(a[i]) != b[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<int64_t> ParseInt(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    // Empty text and a lone sign both stop here, so s[0] below is there to read.
    if (i == s.size()) return std::nullopt;
    for (std::size_t j = i; j < s.size(); j++)
        if (!isDigit(s[j])) return std::nullopt;
    // from_chars takes "-" but not "+".
    std::size_t from = s[0] == '+' ? 1 : 0;
    int64_t v = 0;
    auto r = std::from_chars(s.data() + from, s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> ParseFloat(std::string_view s, bool allowNonFinite) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    const double inf = std::numeric_limits<double>::infinity();
    if (allowNonFinite) {
        std::string_view w = s.substr(i);
        if (equalFold(w, "inf") || equalFold(w, "infinity")) return neg ? -inf : inf;
        if (equalFold(w, "nan")) return std::numeric_limits<double>::quiet_NaN();
    }
    // Check the form ourselves: from_chars also takes words, "1e" and hexadecimal.
    const std::size_t intStart = i;
    while (i < s.size() && isDigit(s[i])) i++;
    const std::size_t intEnd = i;
    std::size_t fracStart = i, fracEnd = i;
    if (i < s.size() && s[i] == '.') {
        fracStart = ++i;
        while (i < s.size() && isDigit(s[i])) i++;
        fracEnd = i;
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (intEnd == intStart && fracEnd == fracStart) return std::nullopt;
    int64_t exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        if (i == s.size()) return std::nullopt;
        for (; i < s.size(); i++) {
            if (!isDigit(s[i])) return std::nullopt;
            // Capped so that a long run of exponent digits cannot overflow int64_t.
            exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), 100000000);
        }
        if (eneg) exp = -exp;
    }
    if (i != s.size()) return std::nullopt;

    std::size_t from = s[0] == '+' ? 1 : 0;
    double v = 0;
    auto r = std::from_chars(s.data() + from, s.data() + s.size(), v,
                             std::chars_format::general);
    if (r.ptr != s.data() + s.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range either way; the power of ten of the first non-zero digit tells which.
        int64_t k = 0;
        // k becomes the power of ten of the first non-zero digit: 250 gives 2 and 0.004 gives -3.
        // With the exponent added, "1e400" comes to 400 and is too large, while "0.001e-400" comes
        // to -403 and is too small, so it gives zero with its sign.
        bool found = false;
        for (std::size_t j = intStart; j < intEnd && !found; j++)
            if (s[j] != '0') k = int64_t(intEnd - j) - 1, found = true;
        for (std::size_t j = fracStart; j < fracEnd && !found; j++)
            if (s[j] != '0') k = -int64_t(j - fracStart) - 1, found = true;
        if (found && k + exp >= 0) {
            if (!allowNonFinite) return std::nullopt;
            return neg ? -inf : inf;
        }
        return neg ? -0.0 : 0.0;
    }
    if (r.ec != std::errc()) return std::nullopt;
    if (!std::isfinite(v) && !allowNonFinite) return std::nullopt;
    return v;
}

}  // namespace sys
