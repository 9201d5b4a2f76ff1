#pragma once
// Messages with printf-style placeholders, type-safe:
//   %v  the value's natural text: a text as it is, a whole number in decimal, a float as %g,
//       true or false, an error's what(), "<nil>" for null; a list "[a b c]" and a map
//       "map[k1:v1 k2:v2]" in key order, each item formatted with the same placeholder
//   %s  as %v (a text, usually)
//   %d  a whole number; also %x %X %o %O %b, %c (the code point), %U ("U+0041")
//   %q  a text in double quotes with backslash escapes (Quote); a char32_t in single quotes
//   %g %e %f  a float (%g: the shortest digits that read back the same, see FormatFloat);
//       a whole number is converted
//   %t  true or false
//   %w  an error, printed as %v; Errorf keeps it as the cause of the error it makes
//   %%  a percent sign
// Flags "-+# 0", a width and a precision (%04x, %-8s, %.1f, %.3s) work as in C; widths and
// precisions of texts count code points. char is a one-byte text, char32_t a code point.
// A placeholder that does not fit its value writes "%!d(value)", one without a value
// "%!d(MISSING)", and values left over "%!(EXTRA a, b)": a message never throws.
//
// Other types take part through a function found by argument-dependent lookup:
//   void AppendValue(std::string& out, const T& v, const text::Placeholder& ph);
// which may call text::AppendArg for the parts of v.
#include <concepts>
#include <cstdint>
#include <exception>
#include <iterator>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/error.h"

namespace text {

// One placeholder: its letter, flags, width and precision (-1 when absent).
struct Placeholder {
    char32_t verb = 'v';
    bool minus = false;
    bool plus = false;
    bool sharp = false;
    bool space = false;
    bool zero = false;
    int width = -1;
    int prec = -1;
};

// s in double quotes: \" and \\, \a \b \f \n \r \t \v, \xNN for other control characters and
// invalid bytes, \uNNNN or \UNNNNNNNN for other code points that are not printable (Unicode
// categories L, M, N, P, S and the ASCII space are). asciiOnly escapes every non-ASCII point.
std::string Quote(std::string_view s, bool asciiOnly = false);
// A code point in single quotes with the same escapes ('x', '\n', '\'').
std::string QuoteRune(char32_t cp, bool asciiOnly = false);
// s with its control characters other than line breaks and tabs (ESC, BEL, CR, DEL, C1) and its
// invalid bytes escaped as Quote escapes them, and nothing else changed: text bound for a
// terminal that must not move the cursor, clear the screen or retitle the window.
std::string EscapeControls(std::string_view s);

namespace detail {

struct Arg {
    enum class Kind { Nil, Bool, Int, Uint, Float, Float32, Str, Rune, Error, ErrorPtr, Custom };
    Kind kind = Kind::Nil;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0;
    std::string_view s;
    const void* p = nullptr;
    const std::exception* err = nullptr;                               // Error
    void (*append)(std::string&, const void*, const Placeholder&) = nullptr;  // Custom
    std::exception_ptr (*capture)(const void*) = nullptr;              // Error
};

void Append(std::string& out, const Arg& a, const Placeholder& ph);
// Fills fmt; *wrapped receives the index of the first %w value, or -1.
std::string Format(std::string_view fmt, std::span<const Arg> args, int* wrapped);
// The current exception when e is that very object, else null.
std::exception_ptr Current(const std::exception& e);

template <class E>
std::exception_ptr CaptureError(const void* p) {
    const E& e = *static_cast<const E*>(p);
    if (std::exception_ptr cur = Current(e)) return cur;
    if constexpr (std::is_copy_constructible_v<E> && !std::is_abstract_v<E>) {
        return std::make_exception_ptr(e);
    } else {
        return std::make_exception_ptr(Error(e.what()));
    }
}

template <class T>
concept HasAppendValue = requires(std::string& out, const T& v, const Placeholder& ph) {
    AppendValue(out, v, ph);
};

template <class T>
concept StringLike = std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept MapLike = std::ranges::input_range<const T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

template <class T>
concept ListLike = std::ranges::input_range<const T> && !StringLike<T> && !MapLike<T>;

template <class T>
Arg MakeArg(const T& v);

template <class T>
void AppendList(std::string& out, const void* p, const Placeholder& ph) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : *static_cast<const T*>(p)) {
        if (!first) out.push_back(' ');
        first = false;
        Append(out, MakeArg(item), ph);
    }
    out.push_back(']');
}

template <class T>
void AppendMap(std::string& out, const void* p, const Placeholder& ph) {
    out += "map[";
    bool first = true;
    for (const auto& [k, val] : *static_cast<const T*>(p)) {
        if (!first) out.push_back(' ');
        first = false;
        Append(out, MakeArg(k), ph);
        out.push_back(':');
        Append(out, MakeArg(val), ph);
    }
    out.push_back(']');
}

template <class T>
void AppendCustom(std::string& out, const void* p, const Placeholder& ph) {
    AppendValue(out, *static_cast<const T*>(p), ph);
}

template <class T>
Arg MakeArg(const T& v) {
    Arg a;
    if constexpr (HasAppendValue<T>) {
        a.kind = Arg::Kind::Custom;
        a.p = &v;
        a.append = &AppendCustom<T>;
    } else if constexpr (std::is_same_v<T, bool>) {
        a.kind = Arg::Kind::Bool;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_same_v<T, char>) {
        a.kind = Arg::Kind::Str;
        a.s = std::string_view(&v, 1);
    } else if constexpr (std::is_same_v<T, char32_t>) {
        a.kind = Arg::Kind::Rune;
        a.u = v;
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        a.kind = Arg::Kind::Int;
        a.i = v;
    } else if constexpr (std::is_integral_v<T>) {
        a.kind = Arg::Kind::Uint;
        a.u = v;
    } else if constexpr (std::is_enum_v<T>) {
        a.kind = Arg::Kind::Int;
        a.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_same_v<T, float>) {
        a.kind = Arg::Kind::Float32;
        a.f = v;
    } else if constexpr (std::is_floating_point_v<T>) {
        a.kind = Arg::Kind::Float;
        a.f = static_cast<double>(v);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        a.kind = Arg::Kind::Nil;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        if (v != nullptr) {
            a.kind = Arg::Kind::Str;
            a.s = std::string_view(v);
        }
    } else if constexpr (StringLike<T>) {
        a.kind = Arg::Kind::Str;
        a.s = std::string_view(v);
    } else if constexpr (std::is_base_of_v<std::exception, T>) {
        a.kind = Arg::Kind::Error;
        a.p = &v;
        a.err = &v;
        a.capture = &CaptureError<T>;
    } else if constexpr (std::is_same_v<T, std::exception_ptr>) {
        if (v) {
            a.kind = Arg::Kind::ErrorPtr;
            a.p = &v;
        }
    } else if constexpr (MapLike<T>) {
        a.kind = Arg::Kind::Custom;
        a.p = &v;
        a.append = &AppendMap<T>;
    } else if constexpr (ListLike<T>) {
        a.kind = Arg::Kind::Custom;
        a.p = &v;
        a.append = &AppendList<T>;
    } else {
        static_assert(sizeof(T) == 0, "text::Format: no placeholder prints this type");
    }
    return a;
}

}  // namespace detail

template <class... Args>
std::string Format(std::string_view fmt, const Args&... args) {
    const detail::Arg list[] = {detail::MakeArg(args)..., detail::Arg{}};
    return detail::Format(fmt, std::span<const detail::Arg>(list, sizeof...(Args)), nullptr);
}

// A text::Error with the filled message; the value of the first %w, when it is an error, becomes
// its cause (the caught exception itself when the value is the one being handled).
template <class... Args>
Error Errorf(std::string_view fmt, const Args&... args) {
    const detail::Arg list[] = {detail::MakeArg(args)..., detail::Arg{}};
    int wrapped = -1;
    std::string msg = detail::Format(fmt, std::span<const detail::Arg>(list, sizeof...(Args)), &wrapped);
    std::exception_ptr cause;
    if (wrapped >= 0) {
        const detail::Arg& a = list[wrapped];
        if (a.kind == detail::Arg::Kind::Error) cause = a.capture(a.p);
        else if (a.kind == detail::Arg::Kind::ErrorPtr) cause = *static_cast<const std::exception_ptr*>(a.p);
    }
    return Error(msg, cause);
}

// Appends v as the placeholder ph would print it; for AppendValue functions of other types.
template <class T>
void AppendArg(std::string& out, const T& v, const Placeholder& ph) {
    detail::Append(out, detail::MakeArg(v), ph);
}

}  // namespace text
