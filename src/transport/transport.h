#pragma once
// Printer connections: one interface for every way a job reaches a printer (USB, a serial
// line, TCP, the CUPS print queue, a file or device), the opener that makes one from a printer
// entry's settings, and the search for attached USB printers. Every failure reads as a plain
// sentence a user can act on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "py/py.h"
#include "text/error.h"

namespace transport {

// A failure of a printer connection, worded for the user.
class Error : public text::Error {
public:
    using text::Error::Error;
};

// An open printer connection. Its owner calls Close once, also after a failed Write; a
// connection dropped without Close gives back what it holds and reports nothing.
class Transport {
public:
    virtual ~Transport() = default;
    // Ends the connection; the print queue hands the job over here. Raises on failure.
    virtual void Close() = 0;
    // The bytes that arrive within the limit (about n of them), possibly none. Never fails:
    // a timeout, a failure or a connection that cannot answer all give nothing.
    virtual std::string Read(int64_t n, std::chrono::nanoseconds limit) = 0;
    // Sends all of data or raises why not.
    virtual void Write(std::string_view data) = 0;
    // Drops what arrived unasked and waits unread (an earlier reply, a flow-control byte), so
    // that the next Read gets only the answer to what is written next. Never fails; a
    // connection that cannot answer does nothing.
    virtual void DropInput() {}
    // Whether a Write in progress stops when a Ctrl-C, SIGTERM or SIGHUP comes while
    // JobSignals lives (raising Interrupted), so that the owner can say what the printer took.
    virtual bool Stoppable() const { return false; }
    // Whether Close hands the job to a print queue, which prints it later, rather than to
    // the printer itself.
    virtual bool Queues() const { return false; }
    // The print queue's id of the job that Close handed over ("Q-12"); empty for a printer
    // that took the job itself, and when the queue named none.
    virtual std::string QueuedAs() const { return ""; }
};

// A job stopped by a Ctrl-C, SIGTERM or SIGHUP: the signal, and what the printer took of the
// bytes given to the connection (Took is -1 when the connection can't tell). Pending counts
// the bytes after those that the connection can't take back (what a pipe holds): they may
// still reach the printer.
class Interrupted : public Error {
public:
    Interrupted(int sig, int64_t took, int64_t total, int64_t pending = 0);
    const int Signal;
    const int64_t Took, Total, Pending;
};

// "up to N more bytes already in the pipe may still print": what a failed or stopped job to
// a pipe leaves in it, which reaches its reader all the same.
std::string PipeNote(int64_t pending);

// A print queue that took the job but holds it: the queue is stopped.
class QueueStopped : public Error {
public:
    using Error::Error;
};

// While one lives, SIGINT, SIGTERM and SIGHUP stop the job being written instead of ending
// the process at once: the waits of the stoppable connections see the signal and raise
// Interrupted, and the owner, having closed the connection (which then discards what is
// still queued), ends the process with Die. It takes the signals only where this thread
// takes them and their action is the default: a studio takes them on a thread of its own,
// the USB connection keeps its own handlers, and an ignored SIGHUP (nohup) stays ignored. A
// second signal ends the process at once, except while lp is handed a job: that wait ends lp
// first and says what became of the job.
class JobSignals {
public:
    JobSignals();
    ~JobSignals();
    JobSignals(const JobSignals&) = delete;
    JobSignals& operator=(const JobSignals&) = delete;
    // The signal that came while this lived; 0 for none.
    int Caught() const;
    // Ends the process as the signal asks: the signal's default action, else exit 128 + sig.
    [[noreturn]] static void Die(int sig);

private:
    bool active_ = false;
    struct Saved;
    Saved* saved_ = nullptr;
};

// Stops the jobs being written, from any thread, as a signal that JobSignals caught would:
// for a process that takes those signals on a thread of its own (a studio), which then waits
// for its jobs to end. The waits of stoppable connections raise Interrupted from then on; lp
// is ended unless it has read the whole job, in which case it is given a few seconds to queue
// it; and JobsStopped says so, for the rest of the process.
void StopJobs(int sig);
// The signal StopJobs was given; 0 before.
int JobsStopped();

// The state of a CUPS print queue, as lpstat tells it.
struct QueueState {
    bool Known = false;    // lpstat answered for the queue; false: Problem says why not
    bool Stopped = false;  // disabled: it keeps jobs until it is enabled again
    std::string Problem;   // why the state can't be had
};
// Asks lpstat for the queue's state; never raises.
QueueState QueueStateOf(const std::string& queue);

// The connection that the entry's settings ask for (its type, address and chunking). The
// conversions of values raise py::Exception, which the caller reports as "Type: message";
// py::RuntimeError and transport::Error carry the other refusals. Nothing stays open when
// it raises.
std::unique_ptr<Transport> Open(const py::Dict& settings);

// The codes of USB failures, each with one fixed sentence.
enum class usbCode {
    IO = 1,
    InvalidParam,
    Access,
    NoDevice,
    NotFound,
    Busy,
    Timeout,
    Overflow,
    Pipe,
    Interrupted,
    NoMem,
    NotSupported,
    Other,
};

// A USB failure: the sentence of its code, and " (Detail)" when there is a detail.
class USBError : public Error {
public:
    USBError(usbCode code, std::string detail);
    const usbCode Code;
    const std::string Detail;
};

// One attached USB printer; ids are 0 and names empty when the device does not say.
struct USBDevice {
    int VID = 0;
    int PID = 0;
    std::string Manufacturer;
    std::string Product;
    bool operator==(const USBDevice&) const = default;
};

// The attached devices with a printer-class interface, in the order the system lists them.
// Raises when USB cannot be reached at all.
std::vector<USBDevice> FindPrinters();

// Where the "-" file connection writes (standard output) and where the USB trace goes
// (standard error). The front end puts its own stream writers here; a failed write raises.
struct Streams {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
    // The descriptor that out writes to, which the "-" connection then writes itself, so that
    // it can say how much of a job a reader that went away took; -1 when out writes somewhere
    // else (a test's capture), which the connection then goes through.
    int outFd = 1;
};
Streams& streams();

}  // namespace transport
