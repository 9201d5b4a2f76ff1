#pragma once
// The error a call raises, and its text.
#include <exception>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "text/error.h"

namespace support {

// The exception f raises, or null.
inline std::exception_ptr capture(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The text of the error f raises; empty when it raises none.
inline std::string errorText(const std::function<void()>& f) {
    const std::exception_ptr e = capture(f);
    return e ? text::Message(e) : std::string();
}

// The text of the error of type E that f raises; empty when it raises none. An error of
// another type goes on up and fails the test.
template <class E>
std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return {};
}

// The error of type E that f raises, for its fields. A call that raises none fails the test
// and gives `none`, a stand-in; an error of another type goes on up.
template <class E>
E errorOf(const std::function<void()>& f, const E& none) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return none;
}

}  // namespace support
