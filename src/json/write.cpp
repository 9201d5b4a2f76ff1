/*
 * Turns a Value tree into JSON text by walking it depth first and appending to a single string.
 * Write owns that string and hands it to a Writer, whose value method recurses into lists and
 * objects with a growing depth. Strings and object keys share one escaping routine, and floats
 * have their own formatting, which can throw.
 */
#include "json/write.h"

#include <algorithm>
#include <cmath>

#include "text/number.h"
#include "text/utf8.h"

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void writeString(std::string& out, std::string_view s, bool html) {
    out.push_back('"');
    // Plain bytes are not copied singly: start marks where the pending run begins, and each escape
    // first flushes it. For a"b the quote at 1 flushes "a", start moves to 2, and the final append
    // adds "b".
    size_t start = 0;  // the run of bytes that need no escape
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            bool plain = c >= 0x20 && c != '"' && c != '\\' && (!html || (c != '<' && c != '>' && c != '&'));
            if (plain) {
                ++i;
                continue;
            }
            out.append(s, start, i - start);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            }
            start = ++i;
            continue;
        }
        text::Rune r = text::DecodeRune(s.substr(i));
        // A valid character at or above 0x80 takes at least two bytes, so size 1 means a bad byte.
        // Just that byte is replaced, and decoding resumes at the next one.
        if (r.size == 1) {
            out.append(s, start, i - start);
            out += "\\ufffd";
            start = ++i;
            continue;
        }
        // JSON allows these two line separators raw, but older JavaScript rejects them inside
        // string literals.
        if (r.cp == 0x2028 || r.cp == 0x2029) {
            out.append(s, start, i - start);
            out += r.cp == 0x2028 ? "\\u2028" : "\\u2029";
            i += r.size;
            start = i;
            continue;
        }
        i += r.size;
    }
    out.append(s, start, s.size() - start);
    out.push_back('"');
}

void writeFloat(std::string& out, double f) {
    if (!std::isfinite(f)) throw Error("json: unsupported value: " + text::FormatFloat(f, 'g', -1));
    double a = std::fabs(f);
    // Zero is excluded first, as it would otherwise count as below 1e-6 and take the exponent
    // form.
    char form = a != 0 && (a < 1e-6 || a >= 1e21) ? 'e' : 'f';
    std::string s = text::FormatFloat(f, form, -1);
    // e-07 reads better as e-7; e+21 keeps its two digits.
    size_t n = s.size();
    // Matches a two-digit negative exponent with a leading zero: in "1e-07" n is 5, so index 3 is
    // erased. "1e-10" fails the '0' test and stays.
    if (form == 'e' && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    out += s;
}

class Writer {
public:
    Writer(std::string& out, const WriteOptions& o) : out_(out), o_(o) {}

    void value(const Value& v, int depth) {
        switch (v.kind()) {
        case Value::Kind::Null: out_ += "null"; return;
        case Value::Kind::Bool: out_ += v.AsBool() ? "true" : "false"; return;
        case Value::Kind::Int: out_ += std::to_string(v.AsInt()); return;
        case Value::Kind::Float: writeFloat(out_, v.AsFloat()); return;
        case Value::Kind::String: writeString(out_, v.AsString(), o_.escapeHTML); return;
        case Value::Kind::Array: {
            const auto& items = v.Items();
            if (items.empty()) {
                out_ += "[]";
                return;
            }
            out_.push_back('[');
            for (size_t i = 0; i < items.size(); ++i) {
                if (i > 0) out_.push_back(',');
                newline(depth + 1);
                value(items[i], depth + 1);
            }
            newline(depth);
            out_.push_back(']');
            return;
        }
        case Value::Kind::Object: {
            const auto& ms = v.Members();
            if (ms.empty()) {
                out_ += "{}";
                return;
            }
            // Pointers are sorted instead of members because v is const and may be large.
            std::vector<const Member*> order;
            order.reserve(ms.size());
            for (const Member& m : ms) order.push_back(&m);
            if (!v.Ordered()) {
                std::sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
            }
            out_.push_back('{');
            for (size_t i = 0; i < order.size(); ++i) {
                if (i > 0) out_.push_back(',');
                newline(depth + 1);
                writeString(out_, order[i]->key, o_.escapeHTML);
                out_ += o_.indent > 0 ? ": " : ":";
                value(order[i]->value, depth + 1);
            }
            newline(depth);
            out_.push_back('}');
            return;
        }
        }
    }

private:
    // Items pass depth + 1 and the closing bracket passes depth, which lines it up with its
    // opening line. At depth 3 with indent 2 this adds 6 spaces.
    void newline(int depth) {
        if (o_.indent <= 0) return;
        out_.push_back('\n');
        out_.append(static_cast<size_t>(depth) * static_cast<size_t>(o_.indent), ' ');
    }

    // Both members are references, so a Writer must not outlive the string and options it was
    // given.
    std::string& out_;
    const WriteOptions& o_;
};

}  // namespace

std::string Write(const Value& v, const WriteOptions& opts) {
    // The text is built in a local string, so when a float throws midway the partial output is
    // discarded with it.
    std::string out;
    Writer(out, opts).value(v, 0);
    if (opts.newline) out.push_back('\n');
    return out;
}

}  // namespace json
