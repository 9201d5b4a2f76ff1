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

// The process exit codes; scripts rely on each number.
enum class Exit : int {
    Ok = 0,                  // success
    Usage = 1,               // a wrong command line, or a failure without a code of its own
    Invalid = 2,             // an invalid document, template or configuration
    Printer = 3,             // the printer can't be found, opened or written
    IO = 4,                  // a file or stream can't be read or written
    MissingCharacters = 5,   // characters that no font has, with --strict
    UpdateUnreachable = 6,   // update: the release server can't be reached or answers wrongly
    UpdateUntrusted = 7,     // update: the release note can't be trusted
    UpdateCheckFailed = 8,   // update: a download failed a check; nothing changed
    UpdateNotInstalled = 9,  // update: nothing installed (it needs the user, no build, another failure)
    UpdateAvailable = 10,    // update --check or -n: a newer release is out
};

// The number the process ends with for the code.
constexpr int exitNumber(Exit e) { return static_cast<int>(e); }

// An error that carries the process exit code; its text is the inner error's.
class ExitError : public text::Error {
public:
    ExitError(Exit code, const std::string& msg, std::exception_ptr cause = nullptr)
        : text::Error(msg, std::move(cause)), Code(exitNumber(code)) {}
    int Code;  // the process exit code
};

// Says that the command has already written everything the user should see; it travels
// inside an ExitError, and the front end's report prints nothing for it.
class Quiet : public text::Error {
public:
    Quiet() : text::Error("") {}
};

// ExitError code with a Quiet inside it.
inline ExitError quiet(Exit code) { return ExitError(code, "", std::make_exception_ptr(Quiet())); }

// An error that ends the process with the code; its text is the filled format.
template <class... Args>
ExitError fail(Exit code, std::string_view fmt, const Args&... args) {
    text::Error inner = text::Errorf(fmt, args...);
    return ExitError(code, inner.what(), inner.Cause());
}

// The exit code of an error: the outermost ExitError's code, else 1; 0 for none.
int exitCode(const std::exception_ptr& err);

}  // namespace road
