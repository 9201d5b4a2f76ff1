#include "road/errors.h"

namespace road {

int exitCode(const std::exception_ptr& err) {
    if (!err) return 0;
    if (const ExitError* e = text::As<ExitError>(err)) return e->Code;
    return 1;
}

}  // namespace road
