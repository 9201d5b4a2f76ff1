#pragma once
// A JSON value as the program builds it for output (and reads it back): null, a boolean, a
// whole number, a float, a text, a list, or an object. An object is either a dictionary,
// whose keys are written in byte order, or a record, whose keys are written in the order
// they were set (a fixed record type's declared order).
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "text/error.h"
#include "text/format.h"

namespace json {

// A value of the wrong kind asked for, a value that cannot be written, or text that does not
// parse.
class Error : public text::Error {
public:
    explicit Error(const std::string& msg) : text::Error(msg) {}
};

class Value;

struct Member;

class Value {
public:
    enum class Kind { Null, Bool, Int, Float, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T n) : Value(whole(n)) {}
    Value(double f) : v_(f) {}
    // A float keeps its own shortest digits: 0.1f is written 0.1.
    Value(float f);
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s == nullptr ? "" : s)) {}

    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool IsNull() const { return kind() == Kind::Null; }

    // Reading; the wrong kind throws Error. AsFloat also takes a whole number.
    bool AsBool() const;
    int64_t AsInt() const;
    double AsFloat() const;
    const std::string& AsString() const;

    // Lists.
    const std::vector<Value>& Items() const;
    std::vector<Value>& Items();
    Value& Push(Value v);

    // Objects.
    bool Ordered() const;  // a record rather than a dictionary
    const std::vector<Member>& Members() const;
    // For bulk building and editing; keys must stay unique.
    std::vector<Member>& Members();
    // Replaces the value of an existing key in place, else appends the key.
    Value& Set(std::string_view key, Value v);
    // Set, but only when v is not empty (IsEmpty): a record's optional key left out.
    Value& SetOmitEmpty(std::string_view key, Value v);
    const Value* Find(std::string_view key) const;
    Value* Find(std::string_view key);
    // The member of that key, the item at that place; a missing one throws Error.
    const Value& At(std::string_view key) const;
    const Value& At(size_t i) const;
    bool Remove(std::string_view key);

    // Items of a list or members of an object; 0 for the rest.
    size_t Size() const;

    // Same kind and contents; objects compare as key sets, except that two records also compare
    // their key order. A whole number never equals a float.
    bool operator==(const Value& other) const;

    friend Value Array(std::vector<Value> items);
    friend Value Object(std::initializer_list<std::pair<std::string_view, Value>> members);
    friend Value Record(std::initializer_list<std::pair<std::string_view, Value>> members);

private:
    struct Whole {
        int64_t n;
        bool big;  // beyond int64: n holds the value's bits as uint64
    };
    template <class T>
    static Whole whole(T n) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            if (n > static_cast<T>(INT64_MAX)) return {static_cast<int64_t>(n - static_cast<T>(INT64_MAX) - 1), true};
        }
        return {static_cast<int64_t>(n), false};
    }
    // Counts beyond the int64 range do not occur; they would read back as floats anyway.
    explicit Value(Whole w);

    // The order of the alternatives is the order of Kind.
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, std::vector<Value>, std::vector<Member>>;
    Storage v_;
    bool ordered_ = false;
};

struct Member {
    std::string key;
    Value value;
};

// A list.
Value Array(std::vector<Value> items = {});
// A list of anything a Value can be made of (texts, numbers, values).
template <std::ranges::input_range R>
    requires(!std::same_as<std::remove_cvref_t<R>, std::vector<Value>>)
Value Array(const R& items) {
    Value v = Array();
    for (const auto& item : items) v.Push(Value(item));
    return v;
}
// A dictionary: keys are written in byte order.
Value Object(std::initializer_list<std::pair<std::string_view, Value>> members = {});
// A record: keys are written in the order they were set.
Value Record(std::initializer_list<std::pair<std::string_view, Value>> members = {});

// False, 0, "", null, an empty list or an empty object.
bool IsEmpty(const Value& v);

// %v of a value: null "<nil>", lists "[a b]", dictionaries "map[k:v]" in key order, records
// "{v1 v2}"; numbers and texts as the placeholders print them (so %q quotes texts).
void AppendValue(std::string& out, const Value& v, const text::Placeholder& ph);

}  // namespace json
