#include "cli/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/error.h"
#include "sys/file.h"

namespace cli {

namespace {

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads to the end, failing as soon as more than max bytes arrive.
std::string readAll(int fd, const std::string& op, const std::string& path, std::size_t max) {
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return out;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw sys::Error(op, path, errno);
        }
        if (out.size() + static_cast<std::size_t>(n) > max)
            throw sys::Error(op, path, EFBIG, "file too large");
        out.append(buf, static_cast<std::size_t>(n));
    }
}

void writeAll(int fd, std::string_view data, const char* name) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw sys::Error("write", name, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string readStdin(std::size_t max) {
    struct stat st {};
    if (::fstat(0, &st) != 0) throw sys::Error("read", "stdin", errno);
    const bool terminal = ::isatty(0) == 1;
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !terminal)
        throw sys::Error("read", "stdin", 0, "not a regular file or pipe");
    return readAll(0, "read", "stdin", max);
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
        [](std::string_view s) { writeAll(1, s, "stdout"); },
        [](std::string_view s) { writeAll(2, s, "stderr"); },
        stdinInteractive,
    };
    return p;
}

std::string readInput(const std::string& path, std::size_t max) {
    // Non-blocking open, so a FIFO without a writer cannot stall the open itself.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw sys::Error("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw sys::Error("stat", path, errno);
    if (S_ISDIR(st.st_mode)) throw sys::Error("read", path, EISDIR);
    if (S_ISREG(st.st_mode)) return sys::ReadFile(path, max);
    if (!S_ISFIFO(st.st_mode)) throw sys::Error("read", path, 0, "not a regular file or pipe");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw sys::Error("read", path, errno);
    return readAll(fd.get(), "read", path, max);
}

}  // namespace cli
