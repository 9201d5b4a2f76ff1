#include "cli/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/error.h"
#include "sys/file.h"

namespace cli {

namespace {

// Whether the descriptor's file is /dev/null, by its device number.
bool nullDevice(const struct stat& st) {
    struct stat null {};
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           null.st_rdev == st.st_rdev;
}

std::string readStdin(std::size_t max) {
    struct stat st {};
    if (::fstat(0, &st) != 0) throw sys::Error("read", "stdin", errno);
    const bool terminal = ::isatty(0) == 1;
    // Input redirected from /dev/null is empty input, as an empty pipe is.
    if (!terminal && nullDevice(st)) return "";
    // Any other device could give bytes for ever, or none and never end.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !terminal) {
        throw sys::Error(S_ISDIR(st.st_mode) ? "it is a folder; redirect a file (< notes.txt) or pipe text in"
                                             : "it is a device; redirect a file (< notes.txt) or pipe text in");
    }
    return sys::ReadAll(0, "stdin", max);
}

bool stdinInteractive() {
    struct stat st {};
    if (::fstat(0, &st) != 0) return false;
    return S_ISCHR(st.st_mode);
}

}  // namespace

Process& proc() {
    static Process p{
        readStdin,
        [](std::string_view s) { sys::WriteAll(1, s, "stdout"); },
        [](std::string_view s) { sys::WriteAll(2, s, "stderr"); },
        stdinInteractive,
        [] { return ::isatty(0) == 1; },
        fdReader(0, "stdin"),
    };
    return p;
}

std::string readInput(const std::string& path, std::size_t max) { return sys::ReadFileOrPipe(path, max); }

}  // namespace cli
