#pragma once
// The one owner of a file descriptor: closed when dropped, and move-only, so that no
// descriptor is ever closed twice (or a number closed again after another open reused it).
#include <utility>

namespace sys {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up, unclosed, to whatever closes it from now on (a DIR, a library).
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held and holds fd instead. A failed close is not reported and
    // errno is left as it was: for drops and error paths, where an earlier error is the one
    // that counts.
    void reset(int fd = -1);
    // Closes now: 0, or the error number of a failed close, which for a file written through
    // the descriptor can be the write's own failure (NFS, a full disk). An empty owner has
    // nothing to close and gives 0.
    [[nodiscard]] int close();

private:
    int fd_ = -1;
};

// Both ends of a pipe.
struct Pipe {
    Fd read, write;
};

// A new pipe (pipe2 with flags, O_CLOEXEC and the like) into p: 0, or the error number and p
// left as it was.
[[nodiscard]] int OpenPipe(Pipe& p, int flags);

}  // namespace sys
