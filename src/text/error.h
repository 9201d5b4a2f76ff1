#pragma once
// Errors that wrap other errors. text::Error carries a message and, optionally, the error it
// was made from (its cause); As and Is look through a chain of causes for an error of a given
// type, so a caller can still recognise, say, a missing file under several layers of context.
// Other modules derive their own wrapping errors from text::Error; std::nested_exception
// chains are followed as well.
#include <exception>
#include <stdexcept>
#include <string>

namespace text {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& msg, std::exception_ptr cause = nullptr)
        : std::runtime_error(msg), cause_(std::move(cause)) {}
    // Empty when the error wraps nothing.
    const std::exception_ptr& Cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

namespace detail {
// The error that e wraps, or null; it lives as long as e does.
const std::exception* Next(const std::exception& e);
const std::exception* Held(const std::exception_ptr& p);
}  // namespace detail

// The first error of type T in the chain that starts at e (e itself included), or null.
template <class T>
const T* As(const std::exception& e) {
    const std::exception* cur = &e;
    // A chain deeper than this is not one the program builds.
    for (int depth = 0; cur != nullptr && depth < 1000; ++depth) {
        if (const T* t = dynamic_cast<const T*>(cur)) return t;
        cur = detail::Next(*cur);
    }
    return nullptr;
}

template <class T>
const T* As(const std::exception_ptr& p) {
    const std::exception* e = detail::Held(p);
    return e == nullptr ? nullptr : As<T>(*e);
}

template <class T>
bool Is(const std::exception& e) {
    return As<T>(e) != nullptr;
}

template <class T>
bool Is(const std::exception_ptr& p) {
    return As<T>(p) != nullptr;
}

// The text of the error that p holds: what(), "<nil>" for none, "unknown error" for a
// thrown value that is not a std::exception.
std::string Message(const std::exception_ptr& p);

}  // namespace text
