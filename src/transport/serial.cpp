// A printer on a serial line: a raw 8-bit line at a standard speed, one job at a time.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <thread>

#include "sys/error.h"
#include "sys/fd.h"
#include "text/format.h"
#include "transport/internal.h"

namespace transport {

namespace {

using Clock = std::chrono::steady_clock;

struct Speed {
    int64_t rate;
    speed_t value;
};

const Speed kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

Error writeFailed(const Error& inner) {
    return Error(std::string("writing to the serial port failed: ") + inner.what(), std::make_exception_ptr(inner));
}

class serialPort : public Transport {
public:
    serialPort(sys::Fd fd, std::string device) : fd_(std::move(fd)), device_(std::move(device)) {}

    // After a failed or stopped write, what the line still holds of the job is discarded
    // first: it would reach the printer as the start of the next job, mid-picture.
    void Close() override {
        if (failed_ && fd_.get() >= 0) (void)::tcflush(fd_.get(), TCOFLUSH);
        if (const int err = fd_.close()) throw sys::Error("close", device_, err);
    }

    std::string Read(int64_t n, nanoseconds limit) override {
        std::string got;
        if (n <= 0) return got;
        const Clock::time_point deadline = Clock::now() + limit;
        while (static_cast<int64_t>(got.size()) < n) {
            const nanoseconds left = deadline - Clock::now();
            if (left <= nanoseconds(0)) break;
            std::string more = readWithTimeout(fd_.get(), n - static_cast<int64_t>(got.size()), left);
            if (more.empty()) break;
            got += more;
        }
        return got;
    }

    void DropInput() override { (void)::tcflush(fd_.get(), TCIFLUSH); }

    bool Stoppable() const override { return true; }

    void Write(std::string_view data) override {
        int64_t written = 0;
        try {
            try {
                writeAll(fd_.get(), data, "write", device_, ::write, &written);
            } catch (const Interrupted&) {
                throw;
            } catch (const TimeoutError&) {
                throw writeFailed(Error(kStalled));
            } catch (const std::exception& e) {
                throw writeFailed(plain(e));
            }
            drain();
        } catch (const Interrupted& i) {
            failed_ = true;
            // What left the line: written, less what the line still holds.
            int queued = 0;
            if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
            const int64_t total = static_cast<int64_t>(data.size());
            throw Interrupted(i.Signal, std::clamp<int64_t>(written - queued, 0, total), total);
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

private:
    // Waits until the output has left. tcdrain alone waits without limit, so the output queue
    // is watched first: a line whose queue stops shrinking fails like a stalled write.
    void drain() {
        int last = -1;
        Clock::time_point deadline = Clock::now() + limits().stall;
        for (;;) {
            int queued = 0;
            if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued <= 0) break;
            if (last < 0 || queued < last) {
                last = queued;
                deadline = Clock::now() + limits().stall;
            }
            const nanoseconds left = deadline - Clock::now();
            if (left <= nanoseconds(0)) throw writeFailed(Error(kStalled));
            checkStop();
            pollfd p{stopFd(), POLLIN, 0};
            const int ms = static_cast<int>(std::min<nanoseconds>(left, std::chrono::milliseconds(5)).count() / 1000000);
            (void)::poll(&p, p.fd >= 0 ? 1 : 0, std::max(ms, 1));
        }
        checkStop();
        int r;
        do {
            r = ::tcdrain(fd_.get());
        } while (r != 0 && errno == EINTR);
        if (r != 0) throw Error(sys::ErrnoText(errno));
    }

    sys::Fd fd_;
    std::string device_;
    bool failed_ = false;  // a write failed or was stopped: the close discards the rest
};

}  // namespace

std::optional<unsigned> serialSpeed(int64_t rate) {
    for (const Speed& s : kSpeeds)
        if (s.rate == rate) return s.value;
    return std::nullopt;
}

void rawLine(int fd, const std::string& device, std::optional<unsigned> speed) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) throw plain(sys::Error("tcgetattr", device, errno));
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (speed && (::cfsetispeed(&t, *speed) != 0 || ::cfsetospeed(&t, *speed) != 0))
        throw plain(sys::Error("cfsetspeed", device, errno));
    if (::tcsetattr(fd, TCSANOW, &t) != 0) throw plain(sys::Error("tcsetattr", device, errno));
}

std::unique_ptr<Transport> openSerial(const std::string& device, int64_t rate) {
    const std::optional<unsigned> speed = serialSpeed(rate);
    if (!speed)
        throw Error(text::Format(
            "baudrate %d isn't a standard serial speed (most printers use 9600, 19200, 38400 or 115200)", rate));

    // Non-blocking, so that neither the open (waiting for a carrier) nor a write to a printer
    // that stopped reading can hang; the write loop waits with a limit instead.
    sys::Fd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw plain(sys::Error("open", device, errno));
    // One job at a time on a line: a second program's bytes would land inside ours.
    lockDevice(fd.get());

    rawLine(fd.get(), device, speed);

    // Some printers listen only while DTR and RTS are up; a line without them is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd.get(), TIOCMBIS, &lines);
    return std::make_unique<serialPort>(std::move(fd), device);
}

}  // namespace transport
