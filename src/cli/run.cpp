#include "cli/run.h"

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "transport/transport.h"

namespace cli {

int run(const std::vector<std::string>& words) {
    // The "-" printer and the USB trace write through this process's streams.
    transport::streams() = {[](std::string_view s) { proc().writeOut(s); },
                            [](std::string_view s) { proc().writeErr(s); }};
    // The background release check of the daily notice; the update subsystem is not part of
    // this build, so there is nothing to check.
    if (words.size() == 1 && words[0] == "__update-check") return 0;

    Parsed p = parseFlags(words);
    std::exception_ptr err = p.err;
    if (!err) {
        try {
            dispatch(p.opts);
        } catch (...) {
            err = std::current_exception();
        }
    }
    const int code = exitCode(err);
    if (err) report(p.opts, err, code);
    return code;
}

}  // namespace cli
