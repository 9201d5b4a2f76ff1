#pragma once
// The coded errors of the front end. road::ExitError is the one error that carries an exit
// code (the road and the studio raise it too); these helpers make it, wrap invalid input in
// it, and read the code of a run.
#include <exception>
#include <string>

#include "road/errors.h"
#include "text/error.h"
#include "text/format.h"

namespace cli {

using road::Exit;
using road::exitCode;
using road::ExitError;
using road::exitNumber;
using road::fail;
using road::Quiet;
using road::quiet;

// Invalid input under the name the user gave it: "NAME: invalid" and the inner error's
// lines, each indented by two spaces.
class InvalidError : public text::Error {
public:
    InvalidError(std::string name, std::exception_ptr inner);
    std::string Name;
};

// Raises err unchanged when it already carries a code, else ExitError 2 around an
// InvalidError naming the input.
[[noreturn]] void invalid(const std::exception_ptr& err, const std::string& name);

}  // namespace cli
