// Tags of plain scalars by the YAML 1.2 core schema, and reading its numbers. Plain
// character tests: this runs for every scalar read.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "yaml/internal.h"

namespace yaml {

namespace internal {

namespace {

// Decides from the characters alone which core tag a plain scalar gets, and turns number text into
// an int64_t or a double. ResolvePlain branches on the first character, then tries the integer
// pattern before the float pattern. ReadInt and ReadFloat run the matching pattern check first, so
// their parsing can rely on well-formed text, and they leave their outputs untouched when they
// return false. No state is kept between calls.
bool allOf(std::string_view s, bool (*ok)(char)) {
    if (s.empty()) return false;
    for (char c : s)
        if (!ok(c)) return false;
    return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOct(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isInf(std::string_view s) { return s == ".inf" || s == ".Inf" || s == ".INF"; }
bool isNan(std::string_view s) { return s == ".nan" || s == ".NaN" || s == ".NAN"; }

}  // namespace

// [-+]?[0-9]+ | 0o[0-7]+ | 0x[0-9a-fA-F]+
bool IsCoreInt(std::string_view s) {
    // The prefixes are tested before a sign is dropped, so "-0x1F" is no integer: once the '-' is
    // gone, the 'x' fails isDigit.
    if (s.starts_with("0x")) return allOf(s.substr(2), isHex);
    if (s.starts_with("0o")) return allOf(s.substr(2), isOct);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    // Since allOf refuses an empty view, "", "+" and a bare "0x" are not integers. Leading zeros
    // pass and stay decimal, so "010" is ten.
    return allOf(s, isDigit);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)? | [-+]?\.(inf|Inf|INF) | \.(nan|NaN|NAN)
bool IsCoreFloat(std::string_view s) {
    // Must come before the sign is dropped: "-.inf" is a float but "-.nan" is not.
    if (isNan(s)) return true;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    if (isInf(s)) return true;
    size_t i = 0, n = s.size();
    size_t intDigits = 0, fracDigits = 0;
    while (i < n && isDigit(s[i])) ++i, ++intDigits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isDigit(s[i])) ++i, ++fracDigits;
    }
    // Digits on one side of the dot are enough: "1." and ".5" pass, while "." and "e5" stop here.
    if (intDigits == 0 && fracDigits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
        size_t expDigits = 0;
        while (i < n && isDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Leftover text rejects the scalar: "1.2.3" stops at the second dot with i = 3 and n = 5.
    return i == n;
}

// Accepts decimal integers such as "12" as well, because the fraction and the exponent are both
// optional in the pattern.
bool ReadFloat(std::string_view s, double& out) {
    if (!IsCoreFloat(s)) return false;
    if (isNan(s)) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    bool neg = false;
    // from_chars takes no leading '+', so the sign is removed here and applied to the result.
    // Reading s[0] needs no size check, as IsCoreFloat refuses empty text.
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (isInf(s)) {
        out = neg ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero by the exponent's sign.
        size_t e = s.find_first_of("eE");
        bool big = e == std::string_view::npos || s[e + 1] != '-';
        v = big ? HUGE_VAL : 0.0;
    } else if (ec != std::errc() || p != s.data() + s.size()) {
        return false;
    }
    out = neg ? -v : v;
    return true;
}

// On success the number is in i when fits is true and in f when it is false; the other one is not
// written.
bool ReadInt(std::string_view s, int64_t& i, double& f, bool& fits) {
    if (!IsCoreInt(s)) return false;
    int base = 10;
    bool neg = false;
    // from_chars does not accept a base prefix, so it is cut off and only selects the base.
    if (s.starts_with("0x")) {
        base = 16, s.remove_prefix(2);
    } else if (s.starts_with("0o")) {
        base = 8, s.remove_prefix(2);
    } else if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    uint64_t u = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), u, base);
    if (ec == std::errc() && p == s.data() + s.size()) {
        if (!neg && u <= uint64_t(std::numeric_limits<int64_t>::max())) {
            i = int64_t(u), fits = true;
            return true;
        }
        // The negative range reaches one further than the positive one. A magnitude of 2^63 is
        // mapped straight to the minimum, because negating it as an int64_t would overflow.
        if (neg && u <= uint64_t(std::numeric_limits<int64_t>::max()) + 1) {
            i = u == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                       : -int64_t(u);
            fits = true;
            return true;
        }
    }
    // Past 64 bits the number is kept as a float, rounded correctly: decimal and
    // hexadecimal digits go to from_chars as they are, octal ones by way of hexadecimal.
    std::string digits;
    std::chars_format fmt = std::chars_format::hex;
    if (base == 10) {
        digits = s;
        fmt = std::chars_format::general;
    } else if (base == 16) {
        digits = s;
    } else {
        std::string bits;
        for (char c : s) {
            int d = c - '0';
            bits += char('0' + ((d >> 2) & 1));
            bits += char('0' + ((d >> 1) & 1));
            bits += char('0' + (d & 1));
        }
        // Pads on the left to whole groups of four bits, which keeps the value. Octal "17" gives
        // 001111, padded to 00001111, so the hexadecimal digits are "0f". The outer % 4 adds
        // nothing when the length already fits.
        bits.insert(0, (4 - bits.size() % 4) % 4, '0');
        for (size_t k = 0; k < bits.size(); k += 4) {
            int d = (bits[k] - '0') * 8 + (bits[k + 1] - '0') * 4 + (bits[k + 2] - '0') * 2 + (bits[k + 3] - '0');
            digits += "0123456789abcdef"[d];
        }
    }
    double v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, fmt);
    // A whole number cannot be too small for a double, so out of range here means too large.
    if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
    f = neg ? -v : v;
    fits = false;
    return true;
}

}  // namespace internal

// The returned views point at string literals and stay valid after s is gone.
std::string_view ResolvePlain(std::string_view s) {
    if (s.empty()) return "!!null";
    switch (s[0]) {
    case '~':
        return s.size() == 1 ? "!!null" : "!!str";
    case 'n':
    case 'N':
        return (s == "null" || s == "Null" || s == "NULL") ? "!!null" : "!!str";
    case 't':
    case 'T':
    case 'f':
    case 'F':
        return (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE")
                   ? "!!bool"
                   : "!!str";
    case '.':
    case '+':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        // Integers go first because a decimal integer also matches the float pattern. Text such as
        // "-" or "1.2.3" matches neither and is a string.
        if (internal::IsCoreInt(s)) return "!!int";
        if (internal::IsCoreFloat(s)) return "!!float";
        return "!!str";
    default:
        return "!!str";
    }
}

}  // namespace yaml
