/*
 * Turns a double into text in one of two ways. With a precision given, std::to_chars does both the
 * rounding and the layout. Without one, shortest takes the fewest digits that read back apart into
 * a Digits record, and fmtE or fmtF lays them out again. FormatFloat answers NaN and the
 * infinities itself before it picks a path.
 */
#include "text/number.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace text {
namespace {

// A finite number as its decimal digits: value = 0.d1d2d3... × 10^dp.
struct Digits {
    bool neg = false;
    std::string d;  // no trailing zeros except the single "0" of zero
    // Where the point sits relative to the first digit: 1234.5 is "12345" with dp 4, 0.00015 is
    // "15" with dp -3.
    int dp = 0;
};

// The shortest digits that read back as v, taken from the shortest scientific form.
Digits shortest(double v, int bitSize) {
    char buf[64];
    // The cast decides how many digits come out: 0.1f needs only "1" as a float, but the same
    // value needs many more digits to read back as a double.
    std::to_chars_result r = bitSize == 32
        ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
        : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, r.ptr - buf);
    Digits out;
    if (!s.empty() && s[0] == '-') {
        out.neg = true;
        s.remove_prefix(1);
    }
    size_t e = s.find('e');
    for (char c : s.substr(0, e))
        if (c != '.') out.d.push_back(c);
    int exp = 0;
    std::string_view es = s.substr(e + 1);
    // std::from_chars accepts a leading minus but no plus.
    if (!es.empty() && es[0] == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    while (out.d.size() > 1 && out.d.back() == '0') out.d.pop_back();
    // The scientific form has one digit before the point and Digits has none, hence the added 1.
    // Zero gets 1 so that fmtF writes its "0" as the whole part.
    out.dp = out.d == "0" ? 1 : exp + 1;
    return out;
}

void appendExp(std::string& out, char e, int exp) {
    out.push_back(e);
    out.push_back(exp < 0 ? '-' : '+');
    if (exp < 0) exp = -exp;
    if (exp < 10) out.push_back('0');
    out += std::to_string(exp);
}

// Pads with zeros but never rounds, so prec must be at least the number of digits less one for the
// value to survive.
std::string fmtE(const Digits& g, int prec, char e) {
    std::string out;
    if (g.neg) out.push_back('-');
    out.push_back(g.d.empty() ? '0' : g.d[0]);
    if (prec > 0) {
        out.push_back('.');
        for (int i = 1; i <= prec; ++i)
            out.push_back(i < static_cast<int>(g.d.size()) ? g.d[i] : '0');
    }
    appendExp(out, e, g.d == "0" ? 0 : g.dp - 1);
    return out;
}

std::string fmtF(const Digits& g, int prec) {
    std::string out;
    if (g.neg) out.push_back('-');
    int nd = static_cast<int>(g.d.size());
    if (g.dp > 0) {
        for (int i = 0; i < g.dp; ++i) out.push_back(i < nd ? g.d[i] : '0');
    } else {
        out.push_back('0');
    }
    if (prec > 0) {
        out.push_back('.');
        for (int i = 1; i <= prec; ++i) {
            // A negative index is a zero between the point and the first digit: "15" with dp -3
            // and prec 5 runs through -3, -2, -1, 0, 1 and gives 0.00015.
            int j = g.dp + i - 1;
            out.push_back(j >= 0 && j < nd ? g.d[j] : '0');
        }
    }
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

std::string fixedPrec(double v, std::chars_format f, int prec) {
    // A precision this large only pads with zeros; cap the buffer it needs.
    if (prec > 1100) prec = 1100;
    // The largest double has 309 digits before the point; with 1100 after it, a sign and the
    // point, that makes 1411 characters.
    std::string buf(1500, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, f, prec);
    buf.resize(r.ptr - buf.data());
    return buf;
}

}  // namespace

std::string FormatFloat(double v, char fmt, int prec, int bitSize) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    bool big = fmt == 'E' || fmt == 'G';
    char lower = big ? static_cast<char>(fmt + ('a' - 'A')) : fmt;
    if (bitSize == 32) v = static_cast<float>(v);
    if (prec >= 0) {
        switch (lower) {
        case 'e': {
            std::string s = fixedPrec(v, std::chars_format::scientific, prec);
            return big ? upper(s) : s;
        }
        case 'f':
            return fixedPrec(v, std::chars_format::fixed, prec);
        default: {
            std::string s = fixedPrec(v, std::chars_format::general, prec == 0 ? 1 : prec);
            return big ? upper(s) : s;
        }
        }
    }
    Digits g = shortest(v, bitSize);
    int nd = static_cast<int>(g.d.size());
    char e = big ? 'E' : 'e';
    switch (lower) {
    case 'e':
        return fmtE(g, nd - 1, e);
    case 'f':
        // Just enough decimals to reach the last digit: "12345" with dp 4 needs one, "12" with dp
        // 5 (12000) needs none.
        return fmtF(g, nd - g.dp > 0 ? nd - g.dp : 0);
    default: {
        int exp = g.d == "0" ? 0 : g.dp - 1;
        // The upper limit is fixed and ignores the digit count: 1234567 has exponent 6 and becomes
        // 1.234567e+06.
        if (exp < -4 || exp >= 6) return fmtE(g, nd - 1, e);
        return fmtF(g, nd - g.dp > 0 ? nd - g.dp : 0);
    }
    }
}

}  // namespace text
