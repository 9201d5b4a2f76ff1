// Nodes to plain values by their resolved tags, and plain values to nodes.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "yaml/internal.h"

namespace yaml {

// Converts a node tree to Values and back by recursion in both directions. Decode walks the tree
// with a fresh Decoder, follows aliases to their targets and reads scalars by tag through ReadInt
// and ReadFloat. Encode builds new nodes, sorts map pairs by key and lets ResolvePlain choose the
// tag of a formatted float. Both directions stop with an Error past the same depth, and decoding
// also limits the number of nodes visited.
Value Value::Bool(bool b) {
    Value v;
    v.T = Type::Bool;
    v.B = b;
    return v;
}
Value Value::Int(int64_t i) {
    Value v;
    v.T = Type::Int;
    v.I = i;
    return v;
}
Value Value::Float(double f) {
    Value v;
    v.T = Type::Float;
    v.F = f;
    return v;
}
Value Value::String(std::string s) {
    Value v;
    v.T = Type::String;
    v.S = std::move(s);
    return v;
}
Value Value::MakeList(std::vector<Value> items) {
    Value v;
    v.T = Type::List;
    v.List = std::move(items);
    return v;
}
Value Value::MakeMap(std::vector<std::pair<Value, Value>> pairs) {
    Value v;
    v.T = Type::Map;
    v.Map = std::move(pairs);
    return v;
}

// Types must match first, so Int 1 and Float 1.0 differ. Lists and maps compare element by element
// in stored order, so maps with the same pairs in another order are unequal.
bool Value::operator==(const Value& o) const {
    if (T != o.T) return false;
    switch (T) {
    case Type::Null: return true;
    case Type::Bool: return B == o.B;
    case Type::Int: return I == o.I;
    // NaN counts as equal to NaN here, unlike in plain double comparison, so a value holding one
    // still equals its copy.
    case Type::Float: return F == o.F || (std::isnan(F) && std::isnan(o.F));
    case Type::String: return S == o.S;
    case Type::List: return List == o.List;
    case Type::Map: return Map == o.Map;
    }
    return false;
}

namespace {

// Shared by decoding and encoding to bound their recursion.
constexpr int kMaxWalk = 2 * kMaxDepth;

// Never returns, which lets the branches in scalar end with a call to it. The line prefix is left
// out when the node has no positive line number.
[[noreturn]] void cannot(const Node& n, std::string_view tag) {
    std::string where = n.Line > 0 ? "line " + std::to_string(n.Line) + ": " : "";
    throw Error("yaml: " + where + "cannot decode \"" + n.Value + "\" as " + std::string(tag));
}

// One instance serves one Decode call, as count_ adds up over the whole walk and is not reset.
class Decoder {
public:
    Value at(const Node& n, int depth) {
        // Following an alias also adds to the depth, so an alias that leads back to one of its own
        // ancestors ends here instead of recursing without end.
        if (depth > kMaxWalk) throw Error("yaml: node tree nested deeper than " + std::to_string(kMaxWalk));
        // An aliased subtree is decoded again at each use, and each visit counts. This bounds the
        // growth when aliases refer to content full of further aliases, which the depth check
        // alone would not catch.
        if (++count_ > kMaxExpanded) throw Error("yaml: document contains excessive aliasing");
        switch (n.Kind) {
        case DocumentNode:
            // Just the first child of a document is decoded; an empty document gives null.
            return n.Content.empty() || !n.Content[0] ? Value() : at(*n.Content[0], depth + 1);
        case AliasNode:
            return n.Alias ? at(*n.Alias, depth + 1) : Value();
        case SequenceNode: {
            std::vector<Value> items;
            items.reserve(n.Content.size());
            for (const NodePtr& c : n.Content) items.push_back(c ? at(*c, depth + 1) : Value());
            return Value::MakeList(std::move(items));
        }
        case MappingNode: {
            std::vector<std::pair<Value, Value>> pairs;
            pairs.reserve(n.Content.size() / 2 + 1);
            // Content alternates key and value. A last key without a partner gets a null value,
            // and pairs keep their order, with duplicate keys left in.
            for (size_t i = 0; i < n.Content.size(); i += 2) {
                Value k = n.Content[i] ? at(*n.Content[i], depth + 1) : Value();
                Value v = i + 1 < n.Content.size() && n.Content[i + 1] ? at(*n.Content[i + 1], depth + 1) : Value();
                pairs.emplace_back(std::move(k), std::move(v));
            }
            return Value::MakeMap(std::move(pairs));
        }
        case ScalarNode:
            return scalar(n);
        default:
            return Value();
        }
    }

private:
    // The tag decides and the text must fit it, except that !!null ignores the text and a tag not
    // handled here gives the text as a string.
    static Value scalar(const Node& n) {
        std::string tag = n.ShortTag();
        const std::string& s = n.Value;
        if (tag == "!!null") return Value();
        if (tag == "!!bool") {
            if (s == "true" || s == "True" || s == "TRUE") return Value::Bool(true);
            if (s == "false" || s == "False" || s == "FALSE") return Value::Bool(false);
            cannot(n, tag);
        }
        if (tag == "!!int") {
            int64_t i = 0;
            double f = 0;
            bool fits = false;
            if (!internal::ReadInt(s, i, f, fits)) cannot(n, tag);
            // An integer outside the int64_t range becomes a Float instead of failing, so
            // 9223372036854775808 decodes as a Float.
            return fits ? Value::Int(i) : Value::Float(f);
        }
        if (tag == "!!float") {
            double f = 0;
            if (internal::ReadFloat(s, f)) return Value::Float(f);
            // Hexadecimal and octal text fails the float pattern but is still accepted under
            // !!float: "0x10" gives 16.0.
            int64_t i = 0;
            bool fits = false;
            if (internal::ReadInt(s, i, f, fits)) return Value::Float(fits ? double(i) : f);
            cannot(n, tag);
        }
        return Value::String(s);
    }

    int64_t count_ = 0;
};

// Shortest round-trip digits; plain decimals from 1e-6 up to 1e21, exponent form outside.
std::string formatFloat(double d) {
    // Not-a-number and infinity have no exponent part in to_chars output, so they must be handled
    // before the split at 'e'. The spellings are ones IsCoreFloat accepts.
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, size_t(r.ptr - buf));
    std::string out;
    if (sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    std::string_view es = sci.substr(e + 1);
    // from_chars reads a '-' but not a '+', so the plus is dropped to have the exponent parsed.
    if (!es.empty() && es[0] == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    const int n = int(digits.size());
    if (exp >= -6 && exp < 21) {
        // The count of digits before the decimal point. 1234.5 arrives as "1.2345e+03": digits
        // "12345", exp 3, point 4, giving "1234.5". For 1e-6 point is -5, so five zeros follow
        // "0.", and for 100 the single digit "1" is filled up to point 3.
        int point = exp + 1;
        if (point <= 0)
            out += "0." + std::string(size_t(-point), '0') + digits;
        else if (point >= n)
            out += digits + std::string(size_t(point - n), '0');
        else
            out += digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
        return out;
    }
    out += digits[0];
    if (n > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    // Rebuilt from the parsed number, which drops the zero padding of to_chars: "1e-07" becomes
    // "1e-7".
    out += std::to_string(exp < 0 ? -exp : exp);
    return out;
}

// Int and Float share a rank so that numeric keys sort together by value.
int rank(const Value& v) {
    switch (v.T) {
    case Value::Type::Null: return 0;
    case Value::Type::Bool: return 1;
    case Value::Type::Int:
    case Value::Type::Float: return 2;
    case Value::Type::String: return 3;
    case Value::Type::List: return 4;
    case Value::Type::Map: return 5;
    }
    return 6;
}

bool keyLess(const Value& a, const Value& b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    switch (a.T) {
    case Value::Type::Bool: return a.B < b.B;
    case Value::Type::Int:
    case Value::Type::Float:
        // Two integers are compared exactly, since as doubles 2^53 and 2^53 + 1 would look equal.
        if (a.T == Value::Type::Int && b.T == Value::Type::Int) return a.I < b.I;
        return (a.T == Value::Type::Int ? double(a.I) : a.F) < (b.T == Value::Type::Int ? double(b.I) : b.F);
    case Value::Type::String: return a.S < b.S;
    // Nulls, lists and maps have no order among themselves, so the stable sort leaves such keys in
    // the order they came.
    default: return false;
    }
}

NodePtr encodeAt(const Value& v, int depth) {
    if (depth > kMaxWalk) throw Error("yaml: value nested deeper than " + std::to_string(kMaxWalk));
    switch (v.T) {
    case Value::Type::Null: return NewScalar("null", "!!null");
    case Value::Type::Bool: return NewScalar(v.B ? "true" : "false", "!!bool");
    case Value::Type::Int: return NewScalar(std::to_string(v.I), "!!int");
    case Value::Type::Float: {
        std::string s = formatFloat(v.F);
        // The tag follows the text, not the type: 3.0 is written "3" and tagged !!int, while 1e21
        // is written "1e+21" and tagged !!float.
        std::string tag(ResolvePlain(s));
        return NewScalar(std::move(s), std::move(tag));
    }
    // Tagged as a string whatever the text looks like, so "true" does not become a boolean tag
    // here.
    case Value::Type::String: return NewScalar(v.S, "!!str");
    case Value::Type::List: {
        NodePtr n = NewSequence();
        n->Content.reserve(v.List.size());
        for (const Value& it : v.List) n->Content.push_back(encodeAt(it, depth + 1));
        return n;
    }
    case Value::Type::Map: {
        // Sorts pointers because v is const and copying the pairs would copy whole subtrees. They
        // are used only within this call, while v.Map is unchanged.
        std::vector<const std::pair<Value, Value>*> pairs;
        pairs.reserve(v.Map.size());
        for (const auto& p : v.Map) pairs.push_back(&p);
        std::stable_sort(pairs.begin(), pairs.end(), [](auto* a, auto* b) { return keyLess(a->first, b->first); });
        NodePtr n = NewMapping();
        n->Content.reserve(pairs.size() * 2);
        for (auto* p : pairs) {
            n->Content.push_back(encodeAt(p->first, depth + 1));
            n->Content.push_back(encodeAt(p->second, depth + 1));
        }
        return n;
    }
    }
    return NewScalar("null", "!!null");
}

}  // namespace

Value Decode(const Node& n) { return Decoder().at(n, 0); }

NodePtr Encode(const Value& v) { return encodeAt(v, 0); }

}  // namespace yaml
