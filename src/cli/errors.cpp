/*
 * Wraps a failure caused by bad input in an ExitError with the code Exit::Invalid, whose text
 * names the input and sets the inner message beneath it.
 */
#include "cli/errors.h"

#include <new>

namespace cli {

namespace {

std::string invalidText(const std::string& name, const std::exception_ptr& inner) {
    std::string out = name + ": invalid\n  ";
    // The message "a\nb" under the name "x" becomes "x: invalid\n  a\n  b".
    for (char c : text::Message(inner)) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

}  // namespace

// The base is built before Name, so invalidText reads name before it is moved from.
InvalidError::InvalidError(std::string name, std::exception_ptr inner)
    : text::Error(invalidText(name, inner), inner), Name(std::move(name)) {}

void invalid(const std::exception_ptr& err, const std::string& name) {
    // Memory the system refused is no fault of the document's.
    if (text::Is<ExitError>(err) || text::Is<std::bad_alloc>(err)) std::rethrow_exception(err);
    const auto wrapped = std::make_exception_ptr(InvalidError(name, err));
    throw ExitError(Exit::Invalid, text::Message(wrapped), wrapped);
}


}  // namespace cli
