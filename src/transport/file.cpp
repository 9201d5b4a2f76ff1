// A printer that is a file or device (/dev/usb/lp0), or standard output for "-".
#include <fcntl.h>
#include <termios.h>

#include <algorithm>

#include "sys/error.h"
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
    file(Fd fd, bool toStdout, bool device, bool readable, int64_t size, double delay, std::string path)
        : fd_(std::move(fd)),
          stdout_(toStdout),
          device_(device),
          readable_(readable),
          size_(size),
          delay_(delay),
          path_(std::move(path)) {}

    // Standard output is the program's, so it stays open.
    void Close() override {
        if (stdout_) return;
        if (const int err = fd_.close()) throw plain(sys::Error("close", path_, err));
    }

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
        chunkedWrite([this](std::string_view piece) { writePiece(piece); }, data, size_, delay_);
    }

private:
    void writePiece(std::string_view piece) {
        try {
            if (stdout_) streams().out(piece);
            else writeAll(fd_.get(), piece, "write", path_);
        } catch (const TimeoutError&) {
            throw Error(kStalled);
        } catch (const std::exception& e) {
            throw plain(e);
        }
    }

    Fd fd_;
    bool stdout_, device_, readable_;
    int64_t size_;
    double delay_;
    std::string path_;
};

}  // namespace

std::unique_ptr<Transport> openFile(const std::string& path, int64_t size, double delay) {
    if (path == "-") return std::make_unique<file>(Fd(), true, false, false, size, delay, path);

    if (path.starts_with("/dev/")) {
        // Non-blocking, so a printer that stops taking data fails the write after the stall
        // limit instead of hanging it; never the controlling terminal.
        constexpr int kFlags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        Fd fd(::open(path.c_str(), O_RDWR | kFlags));
        const bool readable = fd.get() >= 0;
        if (!readable) fd = Fd(::open(path.c_str(), O_WRONLY | kFlags));
        if (fd.get() < 0) {
            if (errno == ENOENT) throw Error("no such device (is the printer plugged in and on?)");
            throw plain(sys::Error("open", path, errno));
        }
        return std::make_unique<file>(std::move(fd), false, true, readable, size, delay, path);
    }

    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        const int err = errno;
        const std::string dir = sys::Dir(path);
        if (err == ENOENT && !sys::IsDir(dir)) throw Error(text::Format("the folder %s doesn't exist", dir));
        throw plain(sys::Error("open", path, err));
    }
    return std::make_unique<file>(std::move(fd), false, false, false, size, delay, path);
}

}  // namespace transport
