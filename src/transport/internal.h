#pragma once
// The pieces of the transport module that its connections share and its tests reach: the
// wording of system and network errors, the reading of settings values, the write and read
// loops over descriptors, and the openers behind Open.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/signals.h"
#include "transport/transport.h"

struct addrinfo;

namespace transport {

using std::chrono::nanoseconds;

// The time limits of the connections, in one place so that tests can lower them.
struct Limits {
    // A network connection: the name lookup and the connect together.
    nanoseconds connect = std::chrono::seconds(10);
    // A write to a socket, serial line or device that moves no byte for this long fails, so a
    // printer that stops reading can't hang the program, while a long job that keeps moving
    // is never cut short.
    nanoseconds stall = std::chrono::seconds(10);
    // After a network half-close: replies are read and dropped meanwhile, so that the close
    // sends an orderly end rather than a reset that may cost the printer the job's tail.
    nanoseconds linger = std::chrono::milliseconds(200);
    // A process that is stopping (a studio) gives lp this long to queue a job it has read
    // whole; then lp is ended.
    nanoseconds lpAfterStop = std::chrono::seconds(5);
    // lp, ended, gets this long to go after SIGTERM before SIGKILL.
    nanoseconds lpEnd = std::chrono::seconds(1);
};
Limits& limits();

// ---- Wording ----

// A host name that could not be resolved; its text is "lookup HOST: reason".
class LookupError : public Error {
public:
    LookupError(std::string host, const std::string& reason);
    const std::string Host;
};

// A network operation that ran out of time; its text is "OP ADDR: i/o timeout".
class TimeoutError : public Error {
public:
    using Error::Error;
};

// The sentence for a system error number, empty when the table has none.
std::string sentence(int errnum);

// The error's sentence: a file operation's inner error, worded by the sentence table when it
// carries a known error number, else its own text. The result wraps nothing.
Error plain(const std::exception& e);
Error plain(const std::exception_ptr& e);
// The same for a bare error number (the system's own text when the table lacks it).
Error plainErrno(int errnum);

// "a %s printer needs %s: in its config entry (see scrivlet config doctor)".
Error needs(std::string_view type, std::string_view key);

// The error to show for a failed network operation: an unknown host, a timeout, a system
// error's sentence, or the error itself.
std::exception_ptr netError(const std::exception_ptr& e);

// The sentence of a socket, serial line or device that took nothing for the stall limit.
extern const char* const kStalled;

// ---- Settings values ----

// An integer setting: absent or null give none; booleans 1 and 0; integers as they are;
// anything else read as text in base 0 (0x0416 is 1046). Raises py::Exception.
std::optional<int64_t> pyInt(const py::Value* v);
// The chunk settings: null or the empty text give 0, anything else py::Int / py::Float.
int64_t pyNumInt(const py::Value* v);
double pyNumFloat(const py::Value* v);

// ---- Descriptors ----

// The write call of a descriptor; ::write for files and devices, a send without SIGPIPE for
// sockets. Tests put a short writer here to check the loops.
using SysWrite = ssize_t (*)(int fd, const void* buf, size_t n);
ssize_t sendNoSignal(int fd, const void* buf, size_t n);

// While one lives, a write on this thread to a pipe or socket whose reader has gone fails
// with EPIPE instead of ending the process by SIGPIPE: a printer that closes is a failed job
// to report, not a silent death. The signal such a write raised is taken back.
class NoPipeSignal {
public:
    NoPipeSignal();
    ~NoPipeSignal();
    NoPipeSignal(const NoPipeSignal&) = delete;
    NoPipeSignal& operator=(const NoPipeSignal&) = delete;

private:
    sigset_t old_;
    bool pending_ = false;  // a SIGPIPE was pending already: not ours to take
};

// Takes the device for this connection alone (an advisory lock, as other printing programs
// take one): a second job on it would land inside this one. Raises "the device is busy" when
// another has it.
void lockDevice(int fd);

// Writes all of data to a non-blocking descriptor: short writes go on with the rest, a full
// descriptor is waited for with poll. Raises sys::Error ("OP NAME: reason") for a failed
// write, TimeoutError when no byte moved for limits().stall and Interrupted (counts unknown)
// when a signal stops the job. written, when given, counts the bytes the calls took.
void writeAll(int fd, std::string_view data, const std::string& op, const std::string& name,
              SysWrite w = ::write, int64_t* written = nullptr);

// The signal that stopped the job (while JobSignals lives, or given to StopJobs), else 0;
// and the descriptor that becomes readable when one comes (-1 when none can be had), for
// waits to watch.
int stopSignal();
int stopFd();
// How many signals came while JobSignals lives (0 without one, and for StopJobs).
int stopCount();
// Reads away what the signals that came wrote to stopFd, so that a wait that has seen them
// (counted with stopCount) sleeps again until the next; a stop given to StopJobs stays seen.
void quietStops();
// While one lives, a second signal no longer ends the process at once: the wait that holds it
// (lp's, which ends lp first and says what became of the job) sees it through stopCount.
class HoldSecondStop {
public:
    HoldSecondStop();
    ~HoldSecondStop();
    HoldSecondStop(const HoldSecondStop&) = delete;
    HoldSecondStop& operator=(const HoldSecondStop&) = delete;
};

// The actions of the stop signals (sys::kStopSignals, in that order) before a take, to put back.
struct StopActions {
    static constexpr size_t kN = std::size(sys::kStopSignals);
    struct sigaction old[kN] = {};
    bool taken[kN] = {};
};
// Installs the handler for each stop signal whose action is the default (a signal a studio
// takes on a thread of its own, or one ignored under nohup, stays as it is). The handler runs
// with every stop signal blocked; flags are the sigaction flags.
void takeStopSignals(void (*handler)(int), int flags, StopActions& saved);
// Puts back the actions a take replaced: one signal's, or all of them.
void putBackStopSignal(int sig, const StopActions& saved);
void putBackStopSignals(const StopActions& saved);
// Raises Interrupted (counts unknown) once a signal stopped the job.
void checkStop();
// Ends the process by the signal, whose action the caller has put back, as if never caught:
// unblocked and raised again; exit 128 + sig should it be ignored after all.
[[noreturn]] void raiseAgain(int sig);

// At most n bytes read once from the descriptor after it became readable within the limit;
// none on a timeout, a failure or the end of the file. Works with any descriptor number.
std::string readWithTimeout(int fd, int64_t n, nanoseconds limit);

// The pieces of data: size bytes each (the last one shorter), or one piece when size is 0 or
// less; none for empty data.
std::vector<std::string_view> iterChunks(std::string_view data, int64_t size);
// Writes the pieces in order with a pause of delay seconds before every piece but the first
// (no pause for a delay of 0 or less); returns the number of pieces. The first failing write
// ends it, its exception passed on.
int64_t chunkedWrite(const std::function<void(std::string_view)>& write, std::string_view data,
                     int64_t size, double delay);

// Sleeps the given seconds; non-finite or negative values sleep nothing, huge ones are capped.
void pause(double seconds);

// ---- Openers ----

std::unique_ptr<Transport> openSerial(const std::string& device, int64_t rate);
// The host may be an IPv6 address in brackets ("[::1]"), as in a URL.
std::unique_ptr<Transport> openNetwork(const std::string& host, int64_t port);
std::unique_ptr<Transport> openFile(const std::string& path, int64_t size, double delay);
std::unique_ptr<Transport> newCups(const std::string& queue);
// The USB printer by its ids (the choice is chooseDevice's), its interface claimed. The
// kernel's printer driver is lent for the job and given back when the connection closes,
// when the open fails after it was detached, and when a stop signal ends the process
// meanwhile. Another driver is detached only when product_id names the device exactly.
std::unique_ptr<Transport> openUSB(int64_t vendor, bool vendorGiven, int64_t product, int64_t size,
                                   double delay);

// The USB opener that Open calls; tests put a recorder here to see what Open passes on.
using USBOpener = std::function<std::unique_ptr<Transport>(int64_t vendor, bool vendorGiven,
                                                           int64_t product, int64_t size, double delay)>;
USBOpener& usbOpener();

// The host lookup that openNetwork bounds in time: getaddrinfo's answer for host and port,
// or its EAI_ error code. Tests put a slow one here.
using Resolver = std::function<int(const std::string& host, const std::string& port, addrinfo** out)>;
Resolver& resolver();

// Makes the terminal on fd a raw 8-bit line: every byte passes unchanged both ways (no line
// ends added, no flow-control or signal characters, no echo), modem lines ignored, at the
// speed given, else at the one it has. Raises the plain error of a failure.
void rawLine(int fd, const std::string& device, std::optional<unsigned> speed);

// The speed value of a standard serial rate; none for any other rate.
std::optional<unsigned> serialSpeed(int64_t rate);

}  // namespace transport
