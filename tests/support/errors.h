#pragma once
// The error a call raises, and its text.
#include <exception>
#include <functional>
#include <string>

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

}  // namespace support
