/*
 * Expands printf-style formats and quotes text. The public quoting functions and the placeholder
 * code share the same escaping helpers, so %q and Quote write the same escapes. Format scans the
 * format text, collects flags, width and precision into a Placeholder, and hands it with the next
 * value to Append. Append picks a formatter by the kind of value, and most formatters build their
 * text first and finish in pad, which applies the width. Lists, maps and types with their own
 * printing function are reached through a stored function pointer and may come back into Append
 * for their parts. Mistakes in a format become "%!" marks in the output.
 */
#include "text/format.h"

#include <cstring>

#include "text/number.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace text {
namespace {

// Widths and precisions above this are mistakes in a format, not requests for megabytes.
constexpr int kMaxWidth = 10000;
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

using Kind = detail::Arg::Kind;

// Callers pass width minus length without checking it, so a text longer than its width gives a
// negative n. The test is needed because such an n cast to size_t would be a huge count.
void padding(std::string& out, int n, bool zero) {
    if (n > 0) out.append(static_cast<size_t>(n), zero ? '0' : ' ');
}

// s filled to the width with spaces (or zeros on the left with the 0 flag).
void pad(std::string& out, std::string_view s, const Placeholder& sp) {
    if (sp.width <= 0) {
        out += s;
        return;
    }
    // The width counts code points, not bytes, so a two-byte letter takes one place.
    int n = sp.width - static_cast<int>(RuneCount(s));
    if (sp.minus) {
        out += s;
        padding(out, n, false);
    } else {
        padding(out, n, sp.zero);
        out += s;
    }
}

// Writes one code point as it stands inside the given quote. The order matters: the quote and the
// backslash are printable, so they must be caught before the printable test lets them through
// unescaped. Only the active quote is escaped: ' stays plain in a double-quoted text.
void appendEscapedRune(std::string& out, char32_t r, char quote, bool asciiOnly) {
    if (r == static_cast<char32_t>(quote) || r == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(r));
        return;
    }
    if (asciiOnly ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
        AppendRune(out, r);
        return;
    }
    switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
    }
    if (r < ' ' || r == 0x7F) {
        out += "\\x";
        out.push_back(kLowerHex[(r >> 4) & 0xF]);
        out.push_back(kLowerHex[r & 0xF]);
        return;
    }
    // Surrogates and values past the last code point have no valid escape of their own, so the
    // replacement character stands in for them.
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacement;
    int digits = r < 0x10000 ? 4 : 8;
    out += digits == 4 ? "\\u" : "\\U";
    // Goes from the highest hex digit to the lowest. U+1F600 needs eight digits, so shift runs
    // from 28 down to 0 and gives \U0001f600.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(r >> shift) & 0xF]);
}

// Walks the text by code points, taking ASCII bytes directly without decoding them.
void appendQuoted(std::string& out, std::string_view s, char quote, bool asciiOnly) {
    out.push_back(quote);
    while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s[0]);
        if (c < 0x80) {
            appendEscapedRune(out, c, quote, asciiOnly);
            s.remove_prefix(1);
            continue;
        }
        Rune r = DecodeRune(s);
        // A byte of 0x80 or more can't be a whole code point by itself, so size 1 here marks an
        // invalid byte. It is written as \xNN, which keeps its value; a replacement character
        // really present in the text decodes with a larger size and goes the other way.
        if (r.size == 1) {
            out += "\\x";
            out.push_back(kLowerHex[c >> 4]);
            out.push_back(kLowerHex[c & 0xF]);
        } else {
            appendEscapedRune(out, r.cp, quote, asciiOnly);
        }
        s.remove_prefix(r.size);
    }
    out.push_back(quote);
}

// The first n code points of s.
std::string_view truncateRunes(std::string_view s, int n) {
    size_t i = 0;
    for (int k = 0; k < n && i < s.size(); ++k) i += DecodeRune(s.substr(i)).size;
    return s.substr(0, i);
}

// Takes the magnitude and the sign apart. Digits, leading zeros, base prefix and sign are pushed
// in that order, lowest digit first, and turned round at the end, so the sign comes out in front
// of the prefix and the prefix in front of the zeros.
void fmtInteger(std::string& out, uint64_t u, bool neg, int base, char32_t verb, const Placeholder& sp) {
    int prec = 0;
    if (sp.prec >= 0) {
        prec = sp.prec;
        // Zero with an explicit precision of 0 has no digits at all, so only the width is filled,
        // with spaces.
        if (prec == 0 && u == 0) {
            padding(out, sp.width, false);
            return;
        }
    } else if (sp.zero && !sp.minus && sp.width > 0) {
        // The 0 flag is turned into a precision, which puts the zeros after the sign. For -42 with
        // %06d, prec is 6 - 1 = 5, the digits become 00042 and the result is -00042.
        prec = sp.width;
        if (neg || sp.plus || sp.space) --prec;
    }
    const char* digits = verb == 'X' ? kUpperHex : kLowerHex;
    std::string buf;  // reversed
    do {
        buf.push_back(digits[u % base]);
        u /= base;
    } while (u != 0);
    while (static_cast<int>(buf.size()) < prec) buf.push_back('0');
    if (sp.sharp) {
        if (base == 2) buf += "b0";
        else if (base == 8 && buf.back() != '0') buf.push_back('0');
        else if (base == 16) buf += verb == 'X' ? "X0" : "x0";
    }
    if (verb == 'O') buf += "o0";
    if (neg) buf.push_back('-');
    else if (sp.plus) buf.push_back('+');
    else if (sp.space) buf.push_back(' ');
    std::string s(buf.rbegin(), buf.rend());
    // Any zeros are already among the digits, so the rest of the width takes spaces: 5 with %08.3d
    // gives five spaces and 005.
    Placeholder plain = sp;
    plain.zero = false;
    pad(out, s, plain);
}

// Works on a text that has its sign at index 0 throughout, so the later tests can look at num[1]
// for the first character of the number. The plus is dropped at the end unless a flag asked for
// it.
void fmtFloat(std::string& out, double v, int bitSize, char32_t verb, const Placeholder& sp) {
    char f = 'g';
    int prec = sp.prec;
    switch (verb) {
    // %v ignores a given precision and passes -1.
    case 'v': prec = -1; break;
    case 'g': case 'G': f = static_cast<char>(verb); break;
    case 'e': case 'E': case 'f': f = static_cast<char>(verb); if (prec < 0) prec = 6; break;
    case 'F': f = 'f'; if (prec < 0) prec = 6; break;
    default: break;
    }
    std::string num = FormatFloat(v, f, prec, bitSize);
    if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
    if (sp.space && num[0] == '+' && !sp.plus) num[0] = ' ';
    // An infinity leaves through this branch with its sign still on, so a positive one prints with
    // a plus even without the + flag.
    if (num[1] == 'I' || num[1] == 'N') {
        // Infinities and NaN are not padded with zeros; NaN shows a sign only when asked.
        if (num[1] == 'N' && !sp.space && !sp.plus) num.erase(0, 1);
        Placeholder plain = sp;
        plain.zero = false;
        pad(out, num, plain);
        return;
    }
    if (sp.plus || num[0] != '+') {
        // The sign goes out before the zeros. -1.5 with %06f-style zero filling to width 6 has
        // four characters, so two zeros follow the minus: -001.5.
        if (sp.zero && !sp.minus && sp.width > static_cast<int>(num.size())) {
            out.push_back(num[0]);
            padding(out, sp.width - static_cast<int>(num.size()), true);
            out.append(num, 1);
            return;
        }
        pad(out, num, sp);
        return;
    }
    pad(out, std::string_view(num).substr(1), sp);
}

void fmtHexBytes(std::string& out, std::string_view s, const Placeholder& sp) {
    const char* digits = sp.verb == 'X' ? kUpperHex : kLowerHex;
    // The precision limits the input bytes, not the hex digits written: %.2x of "abc" gives 6162.
    if (sp.prec >= 0 && static_cast<size_t>(sp.prec) < s.size()) s = s.substr(0, sp.prec);
    std::string buf;
    for (size_t i = 0; i < s.size(); ++i) {
        if (sp.space && i > 0) buf.push_back(' ');
        unsigned char c = static_cast<unsigned char>(s[i]);
        buf.push_back(digits[c >> 4]);
        buf.push_back(digits[c & 0xF]);
    }
    pad(out, buf, sp);
}

// The value is printed with a default Placeholder, whose verb is v. The formatters here accept v,
// so they don't come back to this function for the same value.
void badVerb(std::string& out, const detail::Arg& a, const Placeholder& sp) {
    out += "%!";
    AppendRune(out, sp.verb);
    out.push_back('(');
    detail::Append(out, a, Placeholder{});
    out.push_back(')');
}

// The argument a is needed only for the bad-verb mark; the text to print is s, which for errors is
// their message.
void fmtString(std::string& out, std::string_view s, const Placeholder& sp, const detail::Arg& a) {
    switch (sp.verb) {
    case 'v': case 's': case 'w':
        pad(out, sp.prec >= 0 ? truncateRunes(s, sp.prec) : s, sp);
        return;
    case 'q': {
        std::string q;
        // The cut is made before quoting, so the precision counts code points of the source and
        // can't split an escape. The width then covers the quoted result, quotes included.
        appendQuoted(q, sp.prec >= 0 ? truncateRunes(s, sp.prec) : s, '"', sp.plus);
        pad(out, q, sp);
        return;
    }
    case 'x': case 'X':
        fmtHexBytes(out, s, sp);
        return;
    default:
        badVerb(out, a, sp);
    }
}

void fmtRune(std::string& out, char32_t r, const Placeholder& sp) {
    std::string s;
    AppendRune(s, r);
    pad(out, s, sp);
}

void fmtUnicode(std::string& out, uint64_t u, const Placeholder& sp) {
    std::string s = "U+";
    std::string hex;
    do {
        hex.insert(hex.begin(), kUpperHex[u & 0xF]);
        u >>= 4;
    } while (u != 0);
    // At least four digits are written, and a larger precision asks for more. 0x41 gives the
    // digits 41, two zeros are put in front, and the result is U+0041.
    int prec = sp.prec > 4 ? sp.prec : 4;
    if (static_cast<int>(hex.size()) < prec) s.append(prec - hex.size(), '0');
    s += hex;
    Placeholder plain = sp;
    plain.zero = false;
    pad(out, s, plain);
}

// Whole numbers, signed or not.
void fmtWhole(std::string& out, const detail::Arg& a, const Placeholder& sp) {
    bool neg = a.kind == Kind::Int && a.i < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude doesn't
    // fit in int64_t.
    uint64_t u = a.kind == Kind::Int ? (neg ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i)) : a.u;
    switch (sp.verb) {
    case 'v': case 'd': case 's':
        // A char32_t prints as its character with v and s, and as a decimal number with d.
        if (a.kind == Kind::Rune && sp.verb != 'd') fmtRune(out, static_cast<char32_t>(a.u), sp);
        else fmtInteger(out, u, neg, 10, 'd', sp);
        return;
    case 'x': case 'X': fmtInteger(out, u, neg, 16, sp.verb, sp); return;
    case 'o': case 'O': fmtInteger(out, u, neg, 8, sp.verb, sp); return;
    case 'b': fmtInteger(out, u, neg, 2, 'b', sp); return;
    case 'c':
        fmtRune(out, neg || u > 0x10FFFF ? kReplacement : static_cast<char32_t>(u), sp);
        return;
    case 'q': {
        std::string q = QuoteRune(neg || u > 0x10FFFF ? kReplacement : static_cast<char32_t>(u), sp.plus);
        pad(out, q, sp);
        return;
    }
    case 'U': fmtUnicode(out, u, sp); return;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
        // A signed value is converted from a.i, since u has lost the sign.
        double v = a.kind == Kind::Int ? static_cast<double>(a.i) : static_cast<double>(u);
        fmtFloat(out, v, 64, sp.verb, sp);
        return;
    }
    default: badVerb(out, a, sp);
    }
}

}  // namespace

std::string Quote(std::string_view s, bool asciiOnly) {
    std::string out;
    out.reserve(s.size() + 2);
    appendQuoted(out, s, '"', asciiOnly);
    return out;
}

std::string EscapeControls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s[0]);
        if (c < 0x80) {
            if ((c < ' ' && c != '\n' && c != '\t') || c == 0x7F) {
                // Control characters are neither the quote nor a backslash, so the quote passed
                // here has no effect. Quotes and backslashes themselves are copied unchanged by
                // the other branch.
                appendEscapedRune(out, c, '"', false);
            } else {
                out.push_back(static_cast<char>(c));
            }
            s.remove_prefix(1);
            continue;
        }
        const Rune r = DecodeRune(s);
        if (r.size == 1) {
            out += "\\x";
            out.push_back(kLowerHex[c >> 4]);
            out.push_back(kLowerHex[c & 0xF]);
        } else if (r.cp < 0xA0) {
            appendEscapedRune(out, r.cp, '"', false);
        } else {
            out.append(s.substr(0, r.size));
        }
        s.remove_prefix(r.size);
    }
    return out;
}

std::string QuoteRune(char32_t cp, bool asciiOnly) {
    std::string out = "'";
    appendEscapedRune(out, cp, '\'', asciiOnly);
    out.push_back('\'');
    return out;
}

namespace detail {

std::exception_ptr Current(const std::exception& e) {
    std::exception_ptr cur = std::current_exception();
    if (cur && Held(cur) == &e) return cur;
    return nullptr;
}

void Append(std::string& out, const Arg& a, const Placeholder& sp) {
    switch (a.kind) {
    case Kind::Nil:
        pad(out, "<nil>", sp);
        return;
    case Kind::Bool:
        if (sp.verb == 'v' || sp.verb == 't' || sp.verb == 's') pad(out, a.i ? "true" : "false", sp);
        else badVerb(out, a, sp);
        return;
    case Kind::Int: case Kind::Uint: case Kind::Rune:
        fmtWhole(out, a, sp);
        return;
    case Kind::Float: case Kind::Float32:
        switch (sp.verb) {
        case 'v': case 's': case 'g': case 'G': case 'e': case 'E': case 'f': case 'F':
            fmtFloat(out, a.f, a.kind == Kind::Float32 ? 32 : 64, sp.verb == 's' ? 'v' : sp.verb, sp);
            return;
        default:
            badVerb(out, a, sp);
            return;
        }
    case Kind::Str:
        fmtString(out, a.s, sp, a);
        return;
    case Kind::Error:
        fmtString(out, a.err->what(), sp, a);
        return;
    case Kind::ErrorPtr: {
        std::string msg = Message(*static_cast<const std::exception_ptr*>(a.p));
        Arg text;
        text.kind = Kind::Str;
        text.s = msg;
        fmtString(out, msg, sp, text);
        return;
    }
    case Kind::Custom:
        a.append(out, a.p, sp);
        return;
    }
}

std::string Format(std::string_view fmt, std::span<const Arg> args, int* wrapped) {
    if (wrapped != nullptr) *wrapped = -1;
    std::string out;
    out.reserve(fmt.size() + 16 * args.size());
    size_t next = 0;
    size_t i = 0;
    while (i < fmt.size()) {
        size_t pct = fmt.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, pct - i));
        i = pct + 1;
        Placeholder sp;
        for (; i < fmt.size(); ++i) {
            char c = fmt[i];
            if (c == '#') sp.sharp = true;
            else if (c == '0') sp.zero = !sp.minus;
            else if (c == '+') sp.plus = true;
            else if (c == '-') { sp.minus = true; sp.zero = false; }
            else if (c == ' ') sp.space = true;
            else break;
        }
        bool bad = false;
        auto number = [&](int& target) {
            int n = 0;
            bool any = false;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                n = n * 10 + (fmt[i] - '0');
                if (n > kMaxWidth) bad = true, n = kMaxWidth;
                any = true;
                ++i;
            }
            target = n;
            return any;
        };
        int w = -1;
        if (number(w)) sp.width = w;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            int p = 0;
            number(p);
            sp.prec = p;
        }
        if (i >= fmt.size()) {
            out += "%!(NOVERB)";
            break;
        }
        Rune r = DecodeRune(fmt.substr(i));
        i += r.size;
        sp.verb = r.cp;
        if (sp.verb == '%') {
            out.push_back('%');
            continue;
        }
        if (bad) {
            out += "%!(BADWIDTH)";
            if (next < args.size()) ++next;
            continue;
        }
        if (next >= args.size()) {
            out += "%!";
            AppendRune(out, sp.verb);
            out += "(MISSING)";
            continue;
        }
        if (sp.verb == 'w' && wrapped != nullptr && *wrapped < 0) *wrapped = static_cast<int>(next);
        Append(out, args[next++], sp);
    }
    if (next < args.size()) {
        out += "%!(EXTRA ";
        for (size_t k = next; k < args.size(); ++k) {
            if (k > next) out += ", ";
            Append(out, args[k], Placeholder{});
        }
        out.push_back(')');
    }
    return out;
}

}  // namespace detail
}  // namespace text
