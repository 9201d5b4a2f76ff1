// A printer that is a file or device (/dev/usb/lp0), or standard output for "-". A regular
// file gets each job whole, through a temporary file and one rename.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "transport/internal.h"

namespace transport {

namespace {

// The most DropInput reads from a device that keeps sending.
constexpr int64_t kMaxDrop = 1 << 20;

class file : public Transport {
public:
    file(sys::Fd fd, bool toStdout, bool device, bool readable, int64_t size, double delay, std::string path,
         bool pipe = false)
        : fd_(std::move(fd)),
          stdout_(toStdout),
          device_(device),
          readable_(readable),
          pipe_(pipe),
          size_(size),
          delay_(delay),
          path_(std::move(path)) {}

    // Standard output: its descriptor when the streams name one (kept open), else their writer.
    static std::unique_ptr<file> toStdout(int64_t size, double delay) {
        const int out = streams().outFd;
        struct stat st {};
        const bool pipe = out >= 0 && ::fstat(out, &st) == 0 && S_ISFIFO(st.st_mode);
        auto f = std::make_unique<file>(sys::Fd(), true, false, false, size, delay, "-", pipe);
        f->out_ = out;
        return f;
    }

    // A regular file: the job is kept until the close, which puts it in place whole.
    static std::unique_ptr<file> whole(std::string target, int64_t size, double delay) {
        auto f = std::make_unique<file>(sys::Fd(), false, false, false, size, delay, std::move(target));
        f->whole_ = true;
        return f;
    }

    // Standard output is the program's, so it stays open. A regular file gets the job as
    // -o writes one: a reader sees the old job or the new one, and a killed run loses nothing.
    void Close() override {
        if (stdout_) return;
        if (whole_) {
            // A job that failed or was stopped partway leaves the file as it was.
            if (failed_) return;
            sys::WriteOptions w;
            w.KeepMode = true;
            w.MakeDirs = false;
            try {
                sys::WriteAtomic(path_, job_, w);
            } catch (const std::exception& e) {
                throw plain(e);
            }
            return;
        }
        // A device or pipe that failed or was stopped mid-job: what it still queues is dropped,
        // so the printer never gets the rest of a job reported as failed.
        if (failed_ && fd_.get() >= 0) (void)::tcflush(fd_.get(), TCOFLUSH);
        if (const int err = fd_.close()) throw plain(sys::Error("close", path_, err));
    }

    bool Stoppable() const override { return !stdout_ && !whole_; }

    // Printers on a device answer in packets, so a read asks for at least 64 bytes.
    std::string Read(int64_t n, nanoseconds limit) override {
        if (!device_ || !readable_) return "";
        return readWithTimeout(fd_.get(), std::max<int64_t>(n, 64), limit);
    }

    // A terminal line drops its input queue at once; another device is read until it has
    // nothing more (a bounded amount, in case it never stops).
    void DropInput() override {
        if (!device_ || !readable_) return;
        if (::tcflush(fd_.get(), TCIFLUSH) == 0) return;
        for (int64_t dropped = 0; dropped < kMaxDrop;) {
            const std::string got = readWithTimeout(fd_.get(), 4096, nanoseconds(0));
            if (got.empty()) return;
            dropped += static_cast<int64_t>(got.size());
        }
    }

    void Write(std::string_view data) override {
        const int64_t before = written_;
        const int64_t total = static_cast<int64_t>(data.size());
        // A pipe whose reader went away fails the write, as a printer that closes does.
        const NoPipeSignal quiet;
        try {
            chunkedWrite([this](std::string_view piece) { writePiece(piece); }, data, size_, delay_);
        } catch (const Interrupted& i) {
            failed_ = true;
            const int64_t sent = std::clamp<int64_t>(written_ - before, 0, total);
            // What a pipe holds is past recall; its reader has taken the rest.
            const int64_t held = std::min(inPipe(), sent);
            throw Interrupted(i.Signal, sent - held, total, held);
        } catch (...) {
            failed_ = true;
            if (!closed_) throw;
            // What the pipe still held when its reader went is lost: the reader took the rest.
            const int64_t sent = std::clamp<int64_t>(written_ - before, 0, total);
            throw Error(text::Format("the printer took %d of %d bytes, then closed the connection",
                                     sent - std::min(inPipe(), sent), total));
        }
    }

private:
    // The descriptor written: standard output's, or the file's own.
    int fd() const { return stdout_ ? out_ : fd_.get(); }

    void writePiece(std::string_view piece) {
        try {
            if (stdout_ && out_ < 0) {
                streams().out(piece);
                written_ += static_cast<int64_t>(piece.size());
            } else if (whole_) {
                job_.append(piece);
            } else {
                writeAll(fd(), piece, "write", path_, ::write, &written_);
            }
        } catch (const Interrupted&) {
            throw;
        } catch (const TimeoutError&) {
            if (const int64_t held = inPipe(); held > 0) throw Error(std::string(kStalled) + "; " + PipeNote(held));
            throw Error(kStalled);
        } catch (const std::exception& e) {
            const sys::Error* se = text::As<sys::Error>(e);
            if (se != nullptr && (se->Code() == EPIPE || se->Code() == ECONNRESET)) closed_ = true;
            throw plain(e);
        }
    }

    // The bytes a pipe holds that its reader has not read yet; 0 for anything else.
    int64_t inPipe() const {
        if (!pipe_) return 0;
        int n = 0;
        return ::ioctl(fd(), FIONREAD, &n) == 0 && n > 0 ? n : 0;
    }


    sys::Fd fd_;
    bool stdout_, device_, readable_;
    bool pipe_;  // a named pipe: what it holds can't be taken back
    bool whole_ = false;
    bool failed_ = false;   // a write failed or was stopped
    bool closed_ = false;   // the reader went away (a pipe or socket)
    int out_ = -1;          // standard output's descriptor; -1: through streams().out
    int64_t written_ = 0;   // bytes the device or pipe took
    std::string job_;  // a regular file's job until the close
    int64_t size_;
    double delay_;
    std::string path_;
};

// A terminal (a Bluetooth printer's /dev/rfcomm0, a USB-serial one's /dev/ttyUSB0) is written
// as a serial printer is, a raw line, at the speed it has: in its default mode it would add a
// carriage return before every 0x0A of a picture and shift the rest of the band.
void rawTerminal(int fd, const std::string& path) {
    if (::isatty(fd) == 1) rawLine(fd, path, std::nullopt);
}

// Raises, as for a device that isn't there, when the path is a symbolic link to nothing.
void refuseDanglingLink(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return;  // no link
    target.resize(static_cast<size_t>(n));
    throw Error(text::Format("no such device: %s is a link to %s, which isn't there (is the printer plugged in and on?)",
                             path, target));
}

}  // namespace

std::unique_ptr<Transport> openFile(const std::string& path, int64_t size, double delay) {
    if (path == "-") return file::toStdout(size, delay);

    if (path.starts_with("/dev/")) {
        // Non-blocking, so a printer that stops taking data fails the write after the stall
        // limit instead of hanging it; never the controlling terminal.
        constexpr int kFlags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        sys::Fd fd(::open(path.c_str(), O_RDWR | kFlags));
        const bool readable = fd.get() >= 0;
        if (!readable) fd = sys::Fd(::open(path.c_str(), O_WRONLY | kFlags));
        if (fd.get() < 0) {
            if (errno == ENOENT) throw Error("no such device (is the printer plugged in and on?)");
            throw plain(sys::Error("open", path, errno));
        }
        lockDevice(fd.get());
        rawTerminal(fd.get(), path);
        return std::make_unique<file>(std::move(fd), false, true, readable, size, delay, path);
    }

    // Opened without creating or emptying it, to learn what it is and that it may be written.
    // Non-blocking, so that a pipe without a reader, or whose reader stops, fails after the
    // stall limit as a device does instead of hanging.
    sys::Fd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0 && errno == ENXIO) {
        // A named pipe that nobody reads yet: its reader may still come.
        const auto deadline = std::chrono::steady_clock::now() + limits().stall;
        while (fd.get() < 0 && errno == ENXIO) {
            if (std::chrono::steady_clock::now() >= deadline) throw Error(kStalled);
            checkStop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fd = sys::Fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        }
    }
    if (fd.get() < 0) {
        const int err = errno;
        // A link to nothing (out/printer -> /dev/usb/lp0, the printer unplugged) is no new file:
        // the job would replace the link, and the next ones would go there, not to the device.
        if (err == ENOENT) refuseDanglingLink(path);
        const std::string dir = sys::Dir(path);
        if (err == ENOENT && !sys::IsDir(dir)) throw Error(text::Format("the folder %s doesn't exist", dir));
        if (err != ENOENT) throw plain(sys::Error("open", path, err));
        // A new file, in a folder that takes it.
        if (::access(dir.c_str(), W_OK | X_OK) != 0) throw plain(sys::Error("open", path, errno));
        return file::whole(path, size, delay);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Through a link the job lands where the link points, and the link stays.
        std::string target = path;
        try {
            target = sys::RealPath(path);
        } catch (const sys::Error&) {
        }
        if (::access(sys::Dir(target).c_str(), W_OK | X_OK) == 0) return file::whole(target, size, delay);
    }
    // A pipe or another special file, and that file, are written where they are, by one job
    // at a time.
    lockDevice(fd.get());
    rawTerminal(fd.get(), path);
    // A file the user may write in a folder they may not: written in place, as it can be.
    if (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0) throw plain(sys::Error("open", path, errno));
    return std::make_unique<file>(std::move(fd), false, false, false, size, delay, path, S_ISFIFO(st.st_mode));
}

}  // namespace transport
