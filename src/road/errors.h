#pragma once
// The one error that carries a process exit code, for the front end and the studio alike:
// the code of a failed render, print or output, and the code a run ends with.
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "text/error.h"
#include "text/format.h"

namespace road {

// An error that carries the process exit code; its text is the inner error's.
class ExitError : public text::Error {
public:
    ExitError(int code, const std::string& msg, std::exception_ptr cause = nullptr)
        : text::Error(msg, std::move(cause)), Code(code) {}
    int Code;
};

// Says that the command has already written everything the user should see; it travels
// inside an ExitError, and the front end's report prints nothing for it.
class Quiet : public text::Error {
public:
    Quiet() : text::Error("") {}
};

// ExitError code with a Quiet inside it.
inline ExitError quiet(int code) { return ExitError(code, "", std::make_exception_ptr(Quiet())); }

// An error that ends the process with the code; its text is the filled format.
template <class... Args>
ExitError fail(int code, std::string_view fmt, const Args&... args) {
    text::Error inner = text::Errorf(fmt, args...);
    return ExitError(code, inner.what(), inner.Cause());
}

// The exit code of an error: the outermost ExitError's code, else 1; 0 for none.
int exitCode(const std::exception_ptr& err);

}  // namespace road
