#pragma once
// The print road's printer pieces, shared by the print command, the printer commands and the
// studio's print route: choosing the printer, the one-bit threshold, the length checks, the
// job and the sending.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"
#include "blocks/output.h"
#include "blocks/render.h"
#include "escpos/escpos.h"
#include "pil/image.h"
#include "py/py.h"
#include "road/run.h"
#include "scrivcfg/printer.h"
#include "style/style.h"
#include "sys/file.h"
#include "transport/transport.h"

namespace road {

// Opens a connection from an entry's settings; replaceable, like the other process
// facilities. It holds transport::Open from the start.
using Opener = std::function<std::unique_ptr<transport::Transport>(const py::Dict& settings)>;
Opener& openTransport();

// The entry's connection, for a caller that writes, reads and closes it itself. Its failures
// are plain errors: a value that does not convert reads "Type: message".
std::unique_ptr<transport::Transport> open(const scrivcfg::Printer& p);

// Whether the file is one this run reads: one of the named files (under any name; a hard link
// has a name of its own, not a file of its own) or any a sys::ReadLog open on this thread saw.
bool IsInput(const sys::FileInfo& f, const std::vector<std::string>& named);
// A file printer never writes over a file the run reads: raises ExitError 4 when the entry's
// path is one (IsInput).
void RefuseInputTarget(const scrivcfg::Printer& p, const std::vector<std::string>& named);

// The entry of that name, else the run's printer, else the configured choice. Raises ExitError 3;
// a chosen name that no entry has is said with where it came from (-P, the variable, the file
// and line). With no printer set up at all the advice offers writing a file with -o instead,
// unless orFile is false (a command that only talks to a printer).
scrivcfg::Printer pickPrinter(Run& run, const std::string& name, bool orFile = true);
// The entry a print would choose, for a dry run of one: none when no printer is set up (or
// several are and none is picked); raises ExitError 3 as pickPrinter does for anything else.
std::optional<scrivcfg::Printer> dryRunPrinter(Run& run);
// The entry a print would choose, when one is set up and can be chosen without a fault; none
// otherwise. Raises nothing: for the checks that only compare a page with the printer.
std::optional<scrivcfg::Printer> likelyPrinter(Run& run);
// When the printer a print would choose sets a paper other than the page's (paper in mm or
// dots), the warning that says so: "the default printer NAME uses 58 mm paper; this is
// 80 mm: add -p 58". Nothing otherwise: for a width that -p chose, or when no printer can be
// chosen.
std::optional<blocks::Error> paperNote(Run& run, int64_t paper);
// The same against the printer already chosen (likelyPrinter's answer).
std::optional<blocks::Error> paperNote(Run& run, int64_t paper, const std::optional<scrivcfg::Printer>& chosen);
// A page (or a job's picture) dots wide on the entry's paper: raises ExitError 2 when it is
// wider than the paper takes (the printer cuts it off, or takes the rows for commands),
// naming both widths and what fits: advice, else "Print it with -p 58; --force sends it
// anyway"; with force it passes, and the warning to show is returned. Nothing for an entry
// that sets no paper. what names the page ("cafe.yaml"); dryRun words the refusal as one
// that would happen.
std::optional<std::string> paperFits(const scrivcfg::Printer& p, const std::string& what, int64_t dots, bool force,
                                     bool dryRun, const std::string& advice = "");
// The print queue of a cups entry, as its connection is given it.
std::string queueName(const scrivcfg::Printer& p);
// The name (or "printer"), " (", the entry's description and ")".
std::string printerLabel(const scrivcfg::Printer& p);
// The grey threshold: output.threshold, else the style's, else 150.
int64_t threshold(Run& run, const style::Style* st);
// Warnings for the output settings that a value of the wrong kind leaves at their default, or
// that are brought within what a printer takes:
// output.threshold when the page goes to one bit, the job's settings when a job is built.
std::vector<blocks::Error> outputWarnings(Run& run, bool oneBit, bool job);
// "%.1f m" of a length in dots.
std::string metres(int64_t dots);
// A warning for a page longer than 1000 mm.
std::optional<blocks::Error> lengthWarning(int64_t dots);
// The longest page print sends without force.
inline constexpr int64_t kSendLimitMM = 3000;
// Whether a page (in dots) is longer than that.
bool overSendLimit(int64_t dots);
// The length of such a page in metres, "3.02 m": with as many decimals as it takes to read as
// more than the limit.
std::string overMetres(int64_t dots);
// Raises ExitError 1 for a page longer than 3000 mm without force.
void tooLong(int64_t dots, bool force);
// The warnings the road adds to those of a rendered page of the document, lengthDots long at
// print scale: the length warning, and a blank strip for a document without blocks. print and
// validate both give them.
std::vector<blocks::Error> pageWarnings(const blocks::Document& doc, int64_t lengthDots);
// The ESC/POS job of the pages with the configured cut, feed and band height.
std::string job(Run& run, std::span<const pil::Image> pages);
std::string job(Run& run, std::initializer_list<pil::Image> pages);
// The settings a job is built with: the configured cut, feed after, band height and cut feed,
// and the run's --no-cut.
struct JobSettings {
    bool cut = true;
    int64_t feed = 0;
    int64_t band = 256;
    int64_t cutFeed = 64;
};
JobSettings jobSettings(Run& run);

// The row cut to one bit as blocks::Print cuts a page at the threshold (0: 150), into buf, which
// holds a row; the row itself without a threshold.
const uint8_t* OneBitRow(const std::optional<int64_t>& threshold, const uint8_t* row, std::vector<uint8_t>& buf);

// A page's rows as they come, cut to one bit as blocks::Print cuts at the threshold (none: a
// grey page), into the bytes that job or blocks::PNG makes of the whole page.
class JobRows : public blocks::RowSink {
public:
    JobRows(Run& run, std::optional<int64_t> threshold);
    void Begin(int64_t w) override;
    void Row(const uint8_t* row) override;
    std::string Finish();

private:
    JobSettings set_;
    std::optional<int64_t> threshold_;
    std::string out_;
    std::vector<uint8_t> cut_;
    std::optional<escpos::RasterRows> rows_;
};

class PNGRows : public blocks::RowSink {
public:
    explicit PNGRows(std::optional<int64_t> threshold) : threshold_(threshold) {}
    void Begin(int64_t w) override;
    void Row(const uint8_t* row) override;
    std::string Finish();

private:
    std::optional<int64_t> threshold_;
    std::vector<uint8_t> cut_;
    std::optional<blocks::PNGRows> png_;
};

// Where a job went: to the printer, or to a print queue that prints it later.
struct Sent {
    bool Queued = false;  // handed to a print queue
    std::string Job;      // the queue's id of the job; empty when it named none
    std::string Stopped;  // jobs were stopped (StopJobs) but this one went whole: what became of it
};
// Opens, writes and always closes. Raises ExitError 3, also for a print queue that is
// stopped. A Ctrl-C, SIGTERM or SIGHUP during the write stops the job: nothing more of it
// reaches the printer (a print queue gets all of it or none), what it took is said, and the
// process ends as the signal asks.
Sent send(const scrivcfg::Printer& p, std::string_view data);
// Stops the jobs being sent, from any thread, as a Ctrl-C stops the command line's: for a
// studio that is stopping. What each printer took is said on standard error, the job fails
// (unless a print queue took it whole meanwhile: Sent::Stopped says so), and no job is sent
// from then on.
void StopJobs(int sig);

}  // namespace road
