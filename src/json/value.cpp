/*
 * Implements a JSON value as one variant plus a flag that marks an object as a record. The kind is
 * the variant's index, so the accessors check it before they take the content out, and a mismatch
 * ends in an Error. Objects are plain vectors of members searched from the front, which keeps the
 * order of setting. Object builds through Set, and Record is Object with the flag turned on
 * afterwards. Equality and text output both branch on that flag, and both recurse through nested
 * values.
 */
#include "json/value.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "text/number.h"

namespace json {
namespace {

const char* kindName(Value::Kind k) {
    switch (k) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "a boolean";
    case Value::Kind::Int: return "a whole number";
    case Value::Kind::Float: return "a number";
    case Value::Kind::String: return "a string";
    case Value::Kind::Array: return "a list";
    case Value::Kind::Object: return "an object";
    }
    return "a value";
}

// Marked noreturn because the accessors go straight on to std::get after the check. AsString on a
// list gives "json: want a string, got a list".
[[noreturn]] void wrongKind(Value::Kind want, Value::Kind got) {
    throw Error(std::string("json: want ") + kindName(want) + ", got " + kindName(got));
}

// Compares values through Value::operator==, so nesting recurses. Without order, looking up a's
// keys in b is enough because the sizes already match and keys are unique; a repeated key in a
// could hide an extra one in b.
bool sameMembers(const std::vector<Member>& a, const std::vector<Member>& b, bool order) {
    if (a.size() != b.size()) return false;
    if (order) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].key != b[i].key || !(a[i].value == b[i].value)) return false;
        return true;
    }
    for (const Member& m : a) {
        auto it = std::find_if(b.begin(), b.end(), [&](const Member& n) { return n.key == m.key; });
        if (it == b.end() || !(it->value == m.value)) return false;
    }
    return true;
}

}  // namespace

namespace {

// The double whose shortest digits are those of the float.
double widen(float f) {
    if (!std::isfinite(f)) return f;
    // Goes through text because a plain cast keeps the float's binary error: 0.1f would become
    // 0.10000000149011612, while parsing its shortest digits gives 0.1.
    return std::strtod(text::FormatFloat(f, 'e', -1, 32).c_str(), nullptr);
}

}  // namespace

Value::Value(float f) : v_(widen(f)) {}

// For a big value n is the distance above 2^63, not the value itself. The sum is made in uint64_t
// because it would overflow int64_t: 2^63 arrives as n = 0 and becomes 0 + INT64_MAX + 1 =
// 9223372036854775808.
Value::Value(Whole w)
    : v_(w.big ? Storage(static_cast<double>(static_cast<uint64_t>(w.n) + static_cast<uint64_t>(INT64_MAX) + 1))
               : Storage(w.n)) {}

// Defaulted here, where Member is complete. The header defines Value before Member, and copying or
// destroying the variant's member vector needs the full type.
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

bool Value::AsBool() const {
    if (kind() != Kind::Bool) wrongKind(Kind::Bool, kind());
    return std::get<bool>(v_);
}

int64_t Value::AsInt() const {
    if (kind() != Kind::Int) wrongKind(Kind::Int, kind());
    return std::get<int64_t>(v_);
}

double Value::AsFloat() const {
    // Whole numbers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
    if (kind() == Kind::Int) return static_cast<double>(std::get<int64_t>(v_));
    if (kind() != Kind::Float) wrongKind(Kind::Float, kind());
    return std::get<double>(v_);
}

const std::string& Value::AsString() const {
    if (kind() != Kind::String) wrongKind(Kind::String, kind());
    return std::get<std::string>(v_);
}

const std::vector<Value>& Value::Items() const {
    if (kind() != Kind::Array) wrongKind(Kind::Array, kind());
    return std::get<std::vector<Value>>(v_);
}

std::vector<Value>& Value::Items() {
    if (kind() != Kind::Array) wrongKind(Kind::Array, kind());
    return std::get<std::vector<Value>>(v_);
}

// v is taken by value, so pushing an item of this same list works: the copy exists before the
// vector can reallocate.
Value& Value::Push(Value v) {
    Items().push_back(std::move(v));
    return *this;
}

bool Value::Ordered() const { return kind() == Kind::Object && ordered_; }

const std::vector<Member>& Value::Members() const {
    if (kind() != Kind::Object) wrongKind(Kind::Object, kind());
    return std::get<std::vector<Member>>(v_);
}

std::vector<Member>& Value::Members() {
    if (kind() != Kind::Object) wrongKind(Kind::Object, kind());
    return std::get<std::vector<Member>>(v_);
}

// A null value is not turned into an object; it throws like the other wrong kinds. The scan is
// linear, so building a large object key by key takes quadratic time.
Value& Value::Set(std::string_view key, Value v) {
    if (kind() != Kind::Object) wrongKind(Kind::Object, kind());
    auto& ms = std::get<std::vector<Member>>(v_);
    for (Member& m : ms) {
        if (m.key == key) {
            m.value = std::move(v);
            return *this;
        }
    }
    ms.push_back(Member{std::string(key), std::move(v)});
    return *this;
}

Value& Value::SetOmitEmpty(std::string_view key, Value v) {
    if (IsEmpty(v)) {
        // Set is not reached on this path, so the kind is checked here; otherwise a wrong target
        // would pass unnoticed whenever v is empty. An older value under the key stays as it is.
        if (kind() != Kind::Object) wrongKind(Kind::Object, kind());
        return *this;
    }
    return Set(key, std::move(v));
}

// The pointer leads into the member vector, so adding or removing members can invalidate it.
const Value* Value::Find(std::string_view key) const {
    for (const Member& m : Members())
        if (m.key == key) return &m.value;
    return nullptr;
}

Value* Value::Find(std::string_view key) {
    // Casting const away is allowed because this overload runs on a non-const object.
    return const_cast<Value*>(static_cast<const Value*>(this)->Find(key));
}

const Value& Value::At(std::string_view key) const {
    const Value* v = Find(key);
    if (v == nullptr) throw Error("json: no key \"" + std::string(key) + "\"");
    return *v;
}

const Value& Value::At(size_t i) const {
    const std::vector<Value>& items = Items();
    if (i >= items.size()) throw Error("json: no item " + std::to_string(i) + " of " + std::to_string(items.size()));
    return items[i];
}

bool Value::Remove(std::string_view key) {
    if (kind() != Kind::Object) wrongKind(Kind::Object, kind());
    auto& ms = std::get<std::vector<Member>>(v_);
    auto it = std::find_if(ms.begin(), ms.end(), [&](const Member& m) { return m.key == key; });
    if (it == ms.end()) return false;
    // Erasing shifts the later members down, so a record keeps the order of the rest.
    ms.erase(it);
    return true;
}

size_t Value::Size() const {
    if (kind() == Kind::Array) return std::get<std::vector<Value>>(v_).size();
    if (kind() == Kind::Object) return std::get<std::vector<Member>>(v_).size();
    return 0;
}

bool Value::operator==(const Value& other) const {
    if (kind() != other.kind()) return false;
    if (kind() == Kind::Object) {
        // A record never equals a dictionary, even with the same members.
        if (ordered_ != other.ordered_) return false;
        return sameMembers(std::get<std::vector<Member>>(v_), std::get<std::vector<Member>>(other.v_), ordered_);
    }
    switch (kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return AsBool() == other.AsBool();
    case Kind::Int: return AsInt() == other.AsInt();
    // Compared as doubles, so a NaN differs from itself and 0.0 equals -0.0.
    case Kind::Float: return std::get<double>(v_) == std::get<double>(other.v_);
    case Kind::String: return AsString() == other.AsString();
    case Kind::Array: return Items() == other.Items();
    default: return false;
    }
}

Value Array(std::vector<Value> items) {
    Value v;
    v.v_ = std::move(items);
    return v;
}

Value Object(std::initializer_list<std::pair<std::string_view, Value>> members) {
    Value v;
    // The empty vector makes v an object first, since Set throws on null. With a repeated key the
    // last value wins, in the first one's place.
    v.v_ = std::vector<Member>{};
    for (const auto& [k, m] : members) v.Set(k, m);
    return v;
}

Value Record(std::initializer_list<std::pair<std::string_view, Value>> members) {
    Value v = Object(members);
    v.ordered_ = true;
    return v;
}

bool IsEmpty(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return !v.AsBool();
    case Value::Kind::Int: return v.AsInt() == 0;
    case Value::Kind::Float: return v.AsFloat() == 0;
    case Value::Kind::String: return v.AsString().empty();
    default: return v.Size() == 0;
    }
}

void AppendValue(std::string& out, const Value& v, const text::Placeholder& ph) {
    switch (v.kind()) {
    case Value::Kind::Null:
        text::AppendArg(out, nullptr, ph);
        return;
    case Value::Kind::Bool:
        text::AppendArg(out, v.AsBool(), ph);
        return;
    case Value::Kind::Int:
        text::AppendArg(out, v.AsInt(), ph);
        return;
    case Value::Kind::Float:
        text::AppendArg(out, v.AsFloat(), ph);
        return;
    case Value::Kind::String:
        text::AppendArg(out, v.AsString(), ph);
        return;
    case Value::Kind::Array:
        text::AppendArg(out, v.Items(), ph);
        return;
    case Value::Kind::Object: {
        // Sorting pointers leaves v untouched and copies no members. Keys b, a in a dictionary
        // print as "map[a:.. b:..]"; a record skips the sort and prints no keys.
        std::vector<const Member*> ms;
        for (const Member& m : v.Members()) ms.push_back(&m);
        if (!v.Ordered()) {
            std::sort(ms.begin(), ms.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
        }
        out += v.Ordered() ? "{" : "map[";
        for (size_t i = 0; i < ms.size(); ++i) {
            if (i > 0) out.push_back(' ');
            if (!v.Ordered()) {
                text::AppendArg(out, ms[i]->key, ph);
                out.push_back(':');
            }
            AppendValue(out, ms[i]->value, ph);
        }
        out += v.Ordered() ? "}" : "]";
        return;
    }
    }
}

}  // namespace json
