/*
 * Checks how failures become the words a user reads. Error numbers are looked up in a table of
 * sentences, with the system's text as the fallback; two further functions take a caught
 * exception, one reducing it to its plain reason, the other rewording network failures. The
 * expected texts are compared whole, so a changed wording has to be changed here too.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "fixture.h"
#include "sys/error.h"

namespace {

using transport::Error;

TEST(Sentences, EveryErrorNameHasItsSentence) {
    struct Case {
        int errnum;
        // Empty when the number has no sentence of its own.
        std::string want;
    };
    const std::vector<Case> cases = {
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
        // Not in the table: the system's own words.
        {ENOSPC, ""},
        {EINVAL, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transport::sentence(c.errnum), c.want) << c.errnum;
        // Where sentence() gives an empty string, plainErrno() must still say something: ENOSPC
        // gets the text of sys::ErrnoText, not a blank message.
        EXPECT_EQ(transport::plainErrno(c.errnum).what(), c.want.empty() ? sys::ErrnoText(c.errnum) : c.want);
    }
}

TEST(Plain, FileErrorsLoseTheirOperationAndPath) {
    struct Case {
        // Held as exception_ptr because the rows mix unrelated exception types.
        std::exception_ptr err;
        std::string want;
    };
    // An error number decides the words where there is one: ENOENT on /dev/ttyUSB9 loses both
    // "open" and the path. With number 0 the error's own reason is kept, and an exception that is
    // no file error keeps its message.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(sys::Error("open", "/dev/ttyUSB9", ENOENT)), "no such file or device"},
        {std::make_exception_ptr(sys::Error("write", "/dev/full", ENOSPC)), "no space left on device"},
        {std::make_exception_ptr(sys::Error("open", "x", 0, "a reason of its own")), "a reason of its own"},
        {std::make_exception_ptr(sys::Error("just a message")), "just a message"},
        // Wrapped: the file error inside is found.
        {std::make_exception_ptr(text::Error("outer", std::make_exception_ptr(sys::Error("open", "p", EACCES)))),
         "permission denied"},
        {std::make_exception_ptr(std::runtime_error("something else")), "something else"},
    };
    for (const Case& c : cases) {
        const Error e = transport::plain(c.err);
        EXPECT_EQ(e.what(), c.want);
        // The result stands alone: nothing to look inside.
        EXPECT_FALSE(e.Cause());
    }
}

TEST(NetError, RewordsLookupsTimeoutsAndErrorNumbers) {
    struct Case {
        std::exception_ptr err;
        std::string want;
    };
    // The address and "i/o timeout" in this message must not show in the result, which is a fixed
    // sentence.
    const auto timeout = std::make_exception_ptr(transport::TimeoutError("dial tcp 10.0.0.9:9100: i/o timeout"));
    const auto other = std::make_exception_ptr(std::runtime_error("some other failure"));
    // Socket errors share the sentences tested above, so ECONNREFUSED reads the same here; ENOBUFS
    // has none and falls back to the system's text.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(transport::LookupError("printer.lan", "name or service not known")),
         "can't find the host printer.lan (check the name, or use the printer's IP address)"},
        {timeout, "the printer didn't answer within 10 seconds (check that it is on and on this network)"},
        {std::make_exception_ptr(sys::Error("dial tcp", "127.0.0.1:1", ECONNREFUSED)),
         "the printer refused the connection (check that it is on and the port is right; most use 9100)"},
        {std::make_exception_ptr(sys::Error("write tcp", "127.0.0.1:1", EPIPE)), "the printer closed the connection"},
        {std::make_exception_ptr(sys::Error("dial tcp", "[::1]:1", ENOBUFS)), sys::ErrnoText(ENOBUFS)},
        {other, "some other failure"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::Message(transport::netError(c.err)), c.want);
    // What it cannot reword comes back as it was.
    EXPECT_EQ(transport::netError(other), other);
}

TEST(Needs, NamesTypeAndKey) {
    // The type and the key are both put into the sentence; STREQ compares the characters, not the
    // pointers.
    EXPECT_STREQ(transport::needs("serial", "port").what(),
                 "a serial printer needs port: in its config entry (see scrivlet config doctor)");
}

}  // namespace
