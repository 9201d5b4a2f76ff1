#pragma once
// The process facilities of the front end: the standard streams and the terminal test, set
// once at start-up and read through proc(), so that a test (or the studio) can put any of
// them in place as a whole. The render clock is the options record's (road::Run::now),
// the printer opener road::openTransport (road/print.h), which the
// transports' own streams (transport::streams) follow.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "sys/answer.h"

namespace cli {

// Reads at most n bytes into buf and returns how many; 0 at the end of input. Raises
// sys::Error when the read fails.
using Reader = sys::Reader;

struct Process {
    // All of standard input, at most max bytes; /dev/null gives none. Raises sys::Error when
    // it cannot be read, holds more than max bytes or is a device other than a terminal.
    std::function<std::string(std::size_t max)> readStdin;
    // Standard output and error; a failed write raises sys::Error.
    std::function<void(std::string_view)> writeOut;
    std::function<void(std::string_view)> writeErr;
    // Standard input is a character device: nothing is piped or redirected in.
    std::function<bool()> stdinInteractive;
    // Standard input is a terminal (/dev/null is a character device but none): where a
    // question may be asked.
    std::function<bool()> stdinTerminal;
    // Standard input a piece at a time, for an answer to a question.
    Reader readSomeStdin;
};

// The facilities of this process; tests replace fields.
Process& proc();

// A descriptor as a Reader; interrupted reads are tried again.
inline Reader fdReader(int fd, std::string name) { return sys::FdReader(fd, std::move(name)); }

// The cap on anything the program reads as a document, template or parameters.
inline constexpr std::size_t kMaxSource = std::size_t(16) << 20;

// A file or pipe the user named, at most max bytes: regular files and pipes only, so a
// device such as /dev/zero is refused rather than read for ever. Raises sys::Error.
std::string readInput(const std::string& path, std::size_t max = kMaxSource);

}  // namespace cli
