/*
 * Turns loosely typed values and texts into doubles and 64-bit integers, raising Python-worded
 * exceptions for what cannot be converted. Float and Int switch on the kind, and only texts go on
 * to cleanNumber, which removes outer space and underscores before the number is read. IntBase
 * takes a text directly and handles underscores itself, because one may also follow a base prefix.
 * Int clamps a text out of range, while IntBase refuses it.
 */
#include <cmath>
#include <limits>

#include "py/internal.h"
#include "sys/ascii.h"
#include "sys/number.h"

namespace py {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

using sys::LowerASCII;

// The value of a digit or letter in bases up to 36, or 36 for anything else.
int digitValue(char c) {
    if (isDigit(c)) return c - '0';
    c = LowerASCII(c);
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    // No accepted base exceeds 36, so the test d >= b in IntBase refuses this in every base.
    return 36;
}

[[noreturn]] void badFloat(std::string_view s) {
    Raise("ValueError", "could not convert string to float: %s", StrRepr(s));
}

[[noreturn]] void badInt(std::string_view s) {
    Raise("ValueError", "invalid literal for int() with base 10: %s", StrRepr(s));
}

}  // namespace

std::pair<std::string, bool> cleanNumber(std::string_view s) {
    s = Strip(s);
    if (s.empty()) return {std::string(), true};
    // Refusing an underscore at either end lets the loop read s[i - 1] and s[i + 1] without
    // leaving the text. "1_000" gives "1000"; "_1" and "1__0" are refused.
    if (s.front() == '_' || s.back() == '_' || s.find("__") != std::string_view::npos) return {std::string(), false};
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); i++) {
        if (s[i] != '_') {
            out.push_back(s[i]);
            continue;
        }
        // Not first or last: tested above.
        if (!isDigit(s[i - 1]) || !isDigit(s[i + 1])) return {std::string(), false};
    }
    return {out, true};
}

double Float(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::Big:
    case Value::Kind::Float: return num(v).first;
    case Value::Kind::Str: break;
    default:
        Raise("TypeError", "float() argument must be a string or a real number, not '%s'", TypeName(v));
    }
    const std::string& s = v.AsStr();
    auto [clean, ok] = cleanNumber(s);
    if (!ok) badFloat(s);
    const std::string low = LowerASCII(clean);
    std::string_view word = low;
    bool neg = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        neg = word[0] == '-';
        word.remove_prefix(1);
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Compared in lower case and without the sign, so "-Infinity" gives minus infinity; for "nan"
    // the sign is dropped.
    if (word == "inf" || word == "infinity") return neg ? -inf : inf;
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    // Hexadecimal floats are not taken.
    if (low.find_first_of("xp") != std::string::npos) badFloat(s);
    // Non-finite words are handled above; here the flag only lets a huge number be infinite.
    std::optional<double> f = sys::ParseFloat(clean, true);
    if (!f) badFloat(s);
    return *f;
}

int64_t Int(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Bool: return v.AsBool() ? 1 : 0;
    case Value::Kind::Int: return v.AsInt();
    // The sign alone picks the end of the range; the digits are not looked at.
    case Value::Kind::Big: return v.AsBig().Neg() ? kMin : kMax;
    case Value::Kind::Float: {
        const double f = v.AsFloat();
        if (std::isinf(f)) Raise("OverflowError", "cannot convert float infinity to integer");
        if (std::isnan(f)) Raise("ValueError", "cannot convert float NaN to integer");
        return sys::Saturate<int64_t>(f);
    }
    case Value::Kind::Str: break;
    default:
        Raise("TypeError", "int() argument must be a string, a bytes-like object or a real number, not '%s'",
              TypeName(v));
    }
    const std::string& s = v.AsStr();
    auto [clean, ok] = cleanNumber(s);
    // A blank text comes back empty but accepted, so it is refused here, before t[0] is read.
    if (!ok || clean.empty()) badInt(s);
    std::string_view t = clean;
    const bool neg = t[0] == '-';
    if (t[0] == '+' || t[0] == '-') t.remove_prefix(1);
    if (t.empty()) badInt(s);
    // Every character is checked before any clamping, so a long text with a bad character raises
    // instead of giving the end of the range. A second sign fails here too.
    for (char c : t)
        if (!isDigit(c)) badInt(s);
    // Beyond the range the text gives the end of the range on its side.
    uint64_t m = 0;
    // The negative side reaches one further, so the magnitude 2^63 is read exactly.
    const uint64_t limit = neg ? uint64_t(kMax) + 1 : uint64_t(kMax);
    for (char c : t) {
        // Checked before the multiplication, which would otherwise wrap past 2^64.
        const uint64_t d = uint64_t(c - '0');
        // With the positive limit 9223372036854775807 and m = 922337203685477580, a next digit 7
        // gives the bound 922337203685477580 and passes; 8 gives 922337203685477579 and clamps.
        if (m > (limit - d) / 10) return neg ? kMin : kMax;
        m = m * 10 + d;
    }
    // Negated as unsigned, because 2^63 has no positive int64_t form; the cast then yields
    // INT64_MIN.
    return neg ? int64_t(uint64_t(0) - m) : int64_t(m);
}

int64_t IntBase(std::string_view s, int64_t base) {
    // Does not return; the result type only lets the lines below write "return bad()".
    auto bad = [&]() -> int64_t {
        Raise("ValueError", "invalid literal for int() with base %d: %s", base, StrRepr(s));
    };
    std::string_view t = Strip(s);
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
        if (!t.empty() && (t[0] == '+' || t[0] == '-')) return bad();
    }
    int64_t b = base;
    if (t.size() >= 2 && t[0] == '0') {
        const char p = LowerASCII(t[1]);
        const int64_t pb = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        // A prefix counts only for base 0 or its own base. "0x1f" is 31 in base 0 or 16, but "0b1"
        // in base 16 keeps its b as a digit and gives 177.
        if (pb != 0 && (base == 0 || base == pb)) {
            b = pb;
            t.remove_prefix(2);
            if (!t.empty() && t[0] == '_') t.remove_prefix(1);
        }
    }
    if (b == 0) {
        // Without a prefix, base 0 refuses a leading zero as in "010", yet takes "0" and "0_0".
        if (t.size() >= 2 && t[0] == '0' && t.find_first_not_of("0_") != std::string_view::npos) return bad();
        b = 10;
    }
    // A bare prefix such as "0x" has left t empty and ends here, as does a second underscore after
    // the prefix.
    if (t.empty() || t.front() == '_' || t.back() == '_' || t.find("__") != std::string_view::npos) return bad();
    // Tested once b is settled, since base 0 is valid as an argument; it also keeps the division
    // by b below defined.
    if (b < 2 || b > 36) return bad();
    uint64_t m = 0;
    for (char c : t) {
        if (c == '_') continue;
        const int d = digitValue(c);
        if (d >= b) return bad();
        // The value may not pass the largest signed integer, so -2^63 is refused as well.
        if (m > (uint64_t(kMax) - uint64_t(d)) / uint64_t(b)) return bad();
        m = m * uint64_t(b) + uint64_t(d);
    }
    // m is at most INT64_MAX, so neither the cast nor the negation can overflow.
    return neg ? -int64_t(m) : int64_t(m);
}

std::string MustStr(const Value& v, std::string_view msg) {
    if (v.kind() == Value::Kind::Str) return v.AsStr();
    // Thrown directly, not through Raise, so that msg is not read as a format.
    throw Exception("TypeError", std::string(msg));
}

}  // namespace py
