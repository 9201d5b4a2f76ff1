// The wording layer: system error numbers and network failures become sentences a user can
// act on.
#include <cerrno>

#include "sys/error.h"
#include "text/format.h"
#include "transport/internal.h"

namespace transport {

namespace {

// Turns caught failures into Error values whose text can be shown as it is. A constant table pairs
// error numbers with sentences, and the other functions find a number in an exception and look it
// up there, falling back to other text when it has no row. The plain functions build a new Error
// for the caller to throw, while netError takes and returns an exception pointer, so a failure it
// doesn't recognise passes through unchanged.
struct Row {
    int errnum;
    const char* sentence;
};

// Keyed by the error's name, so each platform brings its own numbers.
const Row kSentences[] = {
    {EPERM, "permission denied"},
    {ENOENT, "no such file or device"},
    {EIO, "input/output error (check the cable and that the printer is on)"},
    {ENXIO, "no such device (it may have been unplugged)"},
    {EACCES, "permission denied"},
    {EBUSY, "the device is busy (another program may have it open)"},
    {ENODEV, "no such device (it may have been unplugged)"},
    {ENOTDIR, "a part of the path is not a folder"},
    {EISDIR, "that is a folder, not a file or device"},
    {EPIPE, "the printer closed the connection"},
    {EADDRNOTAVAIL, "that address isn't available on this network"},
    {ENETUNREACH, "the printer's network can't be reached from this computer"},
    {ECONNABORTED, "the connection was dropped"},
    {ECONNRESET, "the printer closed the connection"},
    {ETIMEDOUT, "the printer didn't answer in time (check that it is on and on this network)"},
    {ECONNREFUSED,
     "the printer refused the connection (check that it is on and the port is right; most use 9100)"},
    {EHOSTDOWN, "the printer's address isn't answering (check that it is on)"},
    {EHOSTUNREACH, "the printer's address can't be reached from this computer"},
};

}  // namespace

// The 10 seconds is fixed text matching the default of Limits::stall; changing that limit doesn't
// change the sentence.
const char* const kStalled = "the printer took no data for 10 seconds (check that it is on and has paper)";

// The base is built first, so the message reads host before the move into Host empties it.
LookupError::LookupError(std::string host, const std::string& reason)
    : Error("lookup " + host + ": " + reason), Host(std::move(host)) {}

std::string sentence(int errnum) {
    for (const Row& r : kSentences)
        if (r.errnum == errnum) return r.sentence;
    // Empty means "no row"; plain and plainErrno test for it to choose their fallback.
    return "";
}

Error plainErrno(int errnum) {
    std::string s = sentence(errnum);
    return Error(s.empty() ? sys::ErrnoText(errnum) : s);
}

Error plain(const std::exception& e) {
    if (const sys::Error* se = text::As<sys::Error>(e)) {
        // Only a number with a row replaces the error's own words: ENOSPC has none, so its
        // Reason() is kept.
        if (se->Code() != 0 && !sentence(se->Code()).empty()) return plainErrno(se->Code());
        return Error(se->Reason());
    }
    return Error(e.what());
}

Error plain(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return plain(x);
    } catch (...) {
        // Reached only by a thrown value that isn't a std::exception, which has no what() to read.
        return Error(text::Message(e));
    }
}

Error needs(std::string_view type, std::string_view key) {
    // The format adds the colon after key, so callers pass the bare name.
    return Error(text::Format("a %s printer needs %s: in its config entry (see scrivlet config doctor)", type, key));
}

std::exception_ptr netError(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        if (const LookupError* l = text::As<LookupError>(x))
            return std::make_exception_ptr(Error(text::Format(
                "can't find the host %s (check the name, or use the printer's IP address)", l->Host)));
        if (text::Is<TimeoutError>(x))
            return std::make_exception_ptr(
                Error("the printer didn't answer within 10 seconds (check that it is on and on this network)"));
        // Unlike plain, a nonzero number without a row gets the system's text here, through
        // plainErrno.
        if (const sys::Error* se = text::As<sys::Error>(x); se != nullptr && se->Code() != 0)
            return std::make_exception_ptr(plainErrno(se->Code()));
    } catch (...) {
    }
    // Whatever matched no case above, including a non-standard exception swallowed by the empty
    // handler, goes back as the same pointer.
    return e;
}

}  // namespace transport
