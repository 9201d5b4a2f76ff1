#pragma once
// Loosely typed values read with Python's rules: the printer settings reach the transports as
// a dictionary of these, and every value is formatted, tested and converted, and every mistake
// reported, in the words Python would use.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "text/error.h"
#include "text/format.h"

namespace py {

class Value;

// An integer outside the 64-bit range, kept as its decimal digits.
class BigInt {
public:
    BigInt() = default;
    explicit BigInt(int64_t v);
    // An optional sign and ASCII decimal digits; throws std::invalid_argument otherwise.
    explicit BigInt(std::string_view decimal);
    bool Neg() const { return neg_; }
    // The magnitude: no leading zeros, "0" for zero.
    const std::string& Digits() const { return digits_; }
    bool IsZero() const { return digits_ == "0"; }

private:
    bool neg_ = false;
    std::string digits_ = "0";
};

// A date, as written.
struct Date {
    std::string Text;
};

// An insertion-ordered dictionary from text to value, held by reference: copies share one
// table. A default-made Dict is a missing dictionary and reads as an empty one.
class Dict {
public:
    Dict() = default;
    bool Missing() const { return d_ == nullptr; }
    // A new key goes last; an existing key keeps its place. Setting into a missing dictionary
    // gives this handle a table of its own.
    void Set(std::string_view key, Value v);
    // None when the key is absent.
    Value Get(std::string_view key) const;
    // The stored value when the key is present (even a stored none), else def.
    Value GetOr(std::string_view key, Value def) const;
    bool Has(std::string_view key) const;
    std::size_t Len() const;
    // The keys in the order in which they were first set.
    const std::vector<std::string>& Keys() const;
    // The value of a present key; null when absent.
    const Value* Find(std::string_view key) const;
    // The same table (not merely equal contents).
    bool Same(const Dict& o) const { return d_ == o.d_; }

    // The table itself (py/internal.h).
    struct data;

private:
    friend Dict NewDict();
    friend class Value;
    std::shared_ptr<data> d_;
};

// A new empty dictionary.
Dict NewDict();

using List = std::vector<Value>;

// One value of the model: none, a boolean, a 64-bit integer, a big integer, a float, a text,
// a list, a dictionary or a date. Lists are immutable once made and shared between copies,
// so copying is cheap and never recursive.
class Value {
public:
    enum class Kind { None, Bool, Int, Big, Float, Str, List, Dict, Date };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    Value(T n) : Value(std::conditional_t<std::is_signed_v<T>, Signed, Unsigned>{n}) {}
    Value(double f) : v_(f) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s == nullptr ? "" : s)) {}
    Value(BigInt b) : v_(std::move(b)) {}
    Value(List items);
    Value(Dict d) : v_(std::move(d)) {}
    Value(Date d) : v_(std::move(d)) {}

    // Out of line: g++ 12 warns falsely about variants of texts moved in inlined code.
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    // Releases deep lists and dictionaries without deep recursion.
    ~Value();

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool IsNone() const { return kind() == Kind::None; }

    // Reading; the wrong kind throws std::logic_error.
    bool AsBool() const;
    int64_t AsInt() const;
    const BigInt& AsBig() const;
    double AsFloat() const;
    const std::string& AsStr() const;
    const List& AsList() const;
    const Dict& AsDict() const;
    const Date& AsDate() const;

    // The shared storage of a list, for telling one list from another; null otherwise.
    const void* ListId() const;

private:
    friend class Dict;
    struct Signed {
        int64_t n;
    };
    struct Unsigned {
        uint64_t n;
    };
    explicit Value(Signed n);
    explicit Value(Unsigned n);  // beyond INT64_MAX a big integer
    std::variant<std::monostate, bool, int64_t, BigInt, double, std::string,
                 std::shared_ptr<List>, Dict, Date>
        v_;
};

// ---- Exceptions ----

// A Python exception: "TypeError", "ValueError" or "OverflowError" and its message. what()
// is the Error text.
class Exception : public text::Error {
public:
    Exception(std::string type, std::string msg);
    // Type alone when the message is empty, else "Type: Msg".
    std::string Error() const { return what(); }
    const std::string Type;
    const std::string Msg;
};

// A failure of a printer transport of its own; its text is the message unchanged.
class RuntimeError : public text::Error {
public:
    explicit RuntimeError(std::string msg);
    std::string Error() const { return what(); }
    const std::string Msg;
};

// Throws an Exception of the type whose message is fmt filled as text::Format fills it.
template <class... Args>
[[noreturn]] void Raise(std::string_view type, std::string_view fmt, const Args&... args) {
    throw Exception(std::string(type), text::Format(fmt, args...));
}

// ---- Text forms ----

// "NoneType", "bool", "int", "float", "str", "list", "dict" or "date".
std::string TypeName(const Value& v);
// Python's str().
std::string Str(const Value& v);
// Python's repr(); a list or dictionary met again inside itself is "[...]" or "{...}".
std::string Repr(const Value& v);
// Python's repr() of a text; an invalid byte counts as one U+FFFD.
std::string StrRepr(std::string_view s);
// Python's repr() of a float.
std::string FloatRepr(double f);

// Python's truth value.
bool Truthy(const Value& v);

// ---- White space ----

// The White_Space property or U+001C to U+001F.
bool IsSpace(char32_t cp);
// Python's str.isspace(): false for the empty text.
bool StrIsSpace(std::string_view s);
// s without leading and trailing white space.
std::string_view Strip(std::string_view s);

// ---- Integer arithmetic ----

// x rounded to the nearest whole number, ties to even, as a 64-bit integer (clamped to the
// range; NaN gives 0).
int64_t Round(double x);
// a // b and a % b as Python has them (b != 0). The one quotient outside the range,
// INT64_MIN // -1, is clamped to INT64_MAX.
int64_t FloorDiv(int64_t a, int64_t b);
int64_t Mod(int64_t a, int64_t b);

// ---- Number parsing ----

// Python's float(); raises TypeError or ValueError.
double Float(const Value& v);
// Python's int() of one argument; raises TypeError, ValueError or OverflowError. Texts and big
// integers beyond the 64-bit range give its end; floats beyond it are clamped too.
int64_t Int(const Value& v);
// Python's int(s, base) for base 0 or 2 to 36; raises ValueError, also for a value beyond
// the 64-bit range.
int64_t IntBase(std::string_view s, int64_t base);
// The text of a text value; any other value raises TypeError with msg unchanged.
std::string MustStr(const Value& v, std::string_view msg);

}  // namespace py
