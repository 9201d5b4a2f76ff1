/*
 * Turns the exception a run ended with, if any, into its exit status.
 */
#include "road/errors.h"

namespace road {

int exitCode(const std::exception_ptr& err) {
    if (!err) return exitNumber(Exit::Ok);
    if (const ExitError* e = text::As<ExitError>(err)) return e->Code;
    return exitNumber(Exit::Usage);
}

}  // namespace road
