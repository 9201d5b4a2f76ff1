/*
 * Writes values in Python's text forms. Str and Repr first try appendScalar, which handles
 * everything but lists and dictionaries; those go to Repr's loop, which walks nested containers
 * with a stack of frames and appends to one string. Str hands containers to Repr, so texts inside
 * them are quoted even there. StrRepr and FloatRepr supply the quoting and the number layout, and
 * hexN the digits of the escapes.
 */
#include <cmath>
#include <string>
#include <unordered_set>

#include "py/internal.h"
#include "text/number.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace py {

std::string hexN(uint64_t v, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The body runs at least once, so zero still yields a digit. Digits come lowest first and go
    // in front: hexN(10, 2) makes "a", then pads it to "0a".
    do {
        out.insert(out.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    if (int(out.size()) < n) out.insert(0, std::size_t(n) - out.size(), '0');
    return out;
}

std::string StrRepr(std::string_view s) {
    const bool single = s.find('\'') != std::string_view::npos;
    const bool dbl = s.find('"') != std::string_view::npos;
    // Double quotes are used only for a text that has a single quote and no double one; with both
    // present, single quotes are used and the inner ones escaped.
    const char quote = single && !dbl ? '"' : '\'';
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back(quote);
    while (!s.empty()) {
        text::Rune r = text::DecodeRune(s);
        s.remove_prefix(r.size);
        const char32_t c = r.cp;
        if (c == char32_t(quote) || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x" + hexN(c, 2);
        } else if (c < 0x7F) {
            out.push_back(char(c));
        } else if (text::IsLetter(c) || text::IsMark(c) || text::IsNumber(c) || text::IsPunct(c) ||
                   text::IsSymbol(c)) {
            text::AppendRune(out, c);
        } else if (c <= 0xFF) {
            out += "\\x" + hexN(c, 2);
        } else if (c <= 0xFFFF) {
            out += "\\u" + hexN(c, 4);
        } else {
            out += "\\U" + hexN(c, 8);
        }
    }
    out.push_back(quote);
    return out;
}

std::string FloatRepr(double f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    // Both zeros compare equal to 0, so only the sign bit tells them apart.
    if (f == 0) return std::signbit(f) ? "-0.0" : "0.0";
    // The shortest digits that read back as the magnitude, in the form d.ddde±XX.
    const std::string sci = text::FormatFloat(std::fabs(f), 'e', -1);
    const std::size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    // The power of ten of the first digit: 1234.5 has the digits 12345 and e = 3.
    const int e = std::stoi(sci.substr(epos + 1));
    const int n = int(digits.size());
    std::string out = std::signbit(f) ? "-" : "";
    // Exponents from -4 to 15 are written in full, so 0.0001 stays as it is, while 0.00001 becomes
    // 1e-05 and 1e16 becomes 1e+16.
    if (e >= -4 && e <= 15) {
        if (e < 0) {
            out += "0.";
            // 0.00123 has the digits 123 and e = -3, so two zeros follow the point.
            out.append(std::size_t(-e - 1), '0');
            out += digits;
        } else if (n <= e + 1) {
            // 1500 has the digits 15 and e = 3: two zeros fill the whole part, and ".0" keeps it
            // from reading as an integer.
            out += digits;
            out.append(std::size_t(e + 1 - n), '0');
            out += ".0";
        } else {
            // For 1234.5, e + 1 = 4 digits go before the point and the rest after it.
            out += digits.substr(0, std::size_t(e + 1));
            out.push_back('.');
            out += digits.substr(std::size_t(e + 1));
        }
        return out;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(e < 0 ? '-' : '+');
    const int a = e < 0 ? -e : e;
    // The exponent has at least two digits; three, as in 1e+100, are kept.
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
    return out;
}

namespace {

std::string bigText(const BigInt& b) { return b.Neg() ? "-" + b.Digits() : b.Digits(); }

// The text of a value that holds no other values; false for lists and dictionaries.
bool appendScalar(std::string& out, const Value& v, bool repr) {
    switch (v.kind()) {
    case Value::Kind::None: out += "None"; return true;
    case Value::Kind::Bool: out += v.AsBool() ? "True" : "False"; return true;
    case Value::Kind::Int: out += std::to_string(v.AsInt()); return true;
    case Value::Kind::Big: out += bigText(v.AsBig()); return true;
    case Value::Kind::Float: out += FloatRepr(v.AsFloat()); return true;
    // Only texts and dates differ between the two forms.
    case Value::Kind::Str: out += repr ? StrRepr(v.AsStr()) : v.AsStr(); return true;
    case Value::Kind::Date:
        if (repr) out += "datetime.date(" + v.AsDate().Text + ")";
        else out += v.AsDate().Text;
        return true;
    case Value::Kind::List:
    case Value::Kind::Dict: return false;
    }
    return true;
}

// One list or dictionary being written, and how far.
struct Frame {
    // Not owned: it points at Repr's argument or into a container further down the stack.
    const Value* v;
    const void* id;
    // Index of the next item; above zero it also means that a comma is due.
    std::size_t next = 0;
};

// Identifies the shared storage rather than the Value, since copies of one container must count as
// the same. Takes only lists and dictionaries. Missing dictionaries all return one static key
// vector, so they give null instead of its address.
const void* containerId(const Value& v) {
    if (v.kind() == Value::Kind::List) return v.ListId();
    const Dict& d = v.AsDict();
    return d.Missing() ? nullptr : &d.Keys();
}

}  // namespace

std::string Repr(const Value& v) {
    std::string out;
    if (appendScalar(out, v, true)) return out;
    // An explicit stack, so that deeply nested values cannot exhaust the call stack. A
    // container met again inside itself is written "[...]" or "{...}", as Python does.
    std::vector<Frame> stack;
    // Holds the containers now being written, not all those met: a list that appears twice side by
    // side is written in full both times.
    std::unordered_set<const void*> open;
    auto enter = [&](const Value& c) {
        const bool list = c.kind() == Value::Kind::List;
        const void* id = containerId(c);
        if (id != nullptr && open.count(id)) {
            // Nothing is pushed here, which is what stops a cycle.
            out += list ? "[...]" : "{...}";
            return;
        }
        out.push_back(list ? '[' : '{');
        if (id != nullptr) open.insert(id);
        stack.push_back({&c, id});
    };
    enter(v);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const bool list = f.v->kind() == Value::Kind::List;
        const std::size_t len = list ? f.v->AsList().size() : f.v->AsDict().Len();
        if (f.next == len) {
            out.push_back(list ? ']' : '}');
            // Forgotten on closing, so that the same container can be written again later.
            if (f.id != nullptr) open.erase(f.id);
            stack.pop_back();
            continue;
        }
        if (f.next > 0) out += ", ";
        const Value* item;
        if (list) {
            item = &f.v->AsList()[f.next];
        } else {
            const Dict& d = f.v->AsDict();
            const std::string& key = d.Keys()[f.next];
            out += StrRepr(key);
            out += ": ";
            // Not null, because Dict::Set adds each new key to both the key list and the map.
            item = d.Find(key);
        }
        f.next++;
        // f may move when the stack grows; it is not used after this.
        if (!appendScalar(out, *item, true)) enter(*item);
    }
    return out;
}

std::string Str(const Value& v) {
    std::string out;
    if (appendScalar(out, v, false)) return out;
    return Repr(v);
}

}  // namespace py
