#include "cli/run.h"

#include <new>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "transport/transport.h"
#include "update/notice.h"
#include "update/services.h"

namespace cli {

namespace {

// The standard streams for the length of one run: the first failed write to standard output
// is kept (a command may go on, or say nothing of it, but the run then fails), and what goes
// to standard error has its control characters escaped, since messages carry names and text
// from documents and paths that must not drive the terminal.
class RunStreams {
public:
    RunStreams() : out_(proc().writeOut), err_(proc().writeErr) {
        proc().writeOut = [this](std::string_view s) {
            try {
                out_(s);
            } catch (const std::exception& e) {
                if (failed_.empty()) failed_ = e.what();
                throw;
            }
        };
        proc().writeErr = [this](std::string_view s) { err_(text::EscapeControls(s)); };
    }
    ~RunStreams() {
        proc().writeOut = out_;
        proc().writeErr = err_;
    }
    RunStreams(const RunStreams&) = delete;
    RunStreams& operator=(const RunStreams&) = delete;

    // The reason of the first failed write to standard output; empty when none failed.
    const std::string& failed() const { return failed_; }

private:
    std::function<void(std::string_view)> out_, err_;
    std::string failed_;
};

}  // namespace

int run(const std::vector<std::string>& words) {
    // The USB trace and lp's complaints write through this process's streams. The "-" printer
    // writes standard output's descriptor itself, to say what a reader that went away took.
    transport::streams() = {[](std::string_view s) { proc().writeOut(s); },
                            [](std::string_view s) { proc().writeErr(s); }, 1};
    // The self-update knows the running version and writes through our streams.
    update::Hooks& h = update::hooks();
    if (h.version.empty()) h.version = buildInfo().first;
    if (!h.writeErr) h.writeErr = [](std::string_view s) { proc().writeErr(s); };
    if (!h.writeOut) h.writeOut = [](std::string_view s) { proc().writeOut(s); };
    if (!h.readStdin) h.readStdin = [](char* buf, std::size_t n) { return proc().readSomeStdin(buf, n); };
    // The detached child that finishes a release check the notice had no time for.
    if (words.size() == 1 && words[0] == "__update-check") return update::noticeCheck();

    RunStreams streams;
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
    // Output that didn't arrive fails the run as an output error, whatever the command made of
    // the failed write; an error with a code and a message of its own keeps them.
    if (!streams.failed().empty() && (!text::Is<ExitError>(err) || text::Is<Quiet>(err)))
        err = std::make_exception_ptr(fail(Exit::IO, "%s", streams.failed()));
    // A failed allocation is said as such, never by the library's name for it.
    if (text::Is<std::bad_alloc>(err))
        err = std::make_exception_ptr(fail(Exit::Usage, "out of memory: the system gave this run no more (the document or its "
                                              "pictures may need more than this machine has free)"));
    const int code = exitCode(err);
    if (err) report(p.opts, err, code);
    if (notice) notice->finish(code);
    return code;
}

}  // namespace cli
