#include "cli/run.h"

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "transport/transport.h"
#include "update/notice.h"
#include "update/services.h"

namespace cli {

int run(const std::vector<std::string>& words) {
    // The "-" printer and the USB trace write through this process's streams.
    transport::streams() = {[](std::string_view s) { proc().writeOut(s); },
                            [](std::string_view s) { proc().writeErr(s); }};
    // The self-update knows the running version and writes through our streams.
    update::Hooks& h = update::hooks();
    if (h.version.empty()) h.version = buildInfo().first;
    if (!h.writeErr) h.writeErr = [](std::string_view s) { proc().writeErr(s); };
    if (!h.writeOut) h.writeOut = [](std::string_view s) { proc().writeOut(s); };
    if (!h.readStdin) h.readStdin = [](char* buf, std::size_t n) { return proc().readSomeStdin(buf, n); };
    // The detached child that finishes a release check the notice had no time for.
    if (words.size() == 1 && words[0] == "__update-check") return update::noticeCheck();

    Parsed p = parseFlags(words);
    std::exception_ptr err = p.err;
    std::unique_ptr<update::Notice> notice;
    if (!err) {
        update::Invocation inv;
        inv.json = p.opts.json;
        inv.words = p.opts.rest;
        inv.config = p.opts.config;
        inv.projectDir = p.opts.projectDir;
        inv.noProject = p.opts.noProject;
        notice = update::startNotice(inv);
        try {
            dispatch(p.opts);
        } catch (...) {
            err = std::current_exception();
        }
    }
    const int code = exitCode(err);
    if (err) report(p.opts, err, code);
    if (notice) notice->finish(code);
    return code;
}

}  // namespace cli
