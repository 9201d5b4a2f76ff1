#include "cli/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/error.h"
#include "sys/file.h"

namespace cli {

namespace {

std::string readStdin(std::size_t max) {
    struct stat st {};
    if (::fstat(0, &st) != 0) throw sys::Error("read", "stdin", errno);
    const bool terminal = ::isatty(0) == 1;
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !terminal)
        throw sys::Error("read", "stdin", 0, "not a regular file or pipe");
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
