// The USB connection: a job as bulk OUT transfers one chunk at a time, recovering once per
// chunk from a stall, giving up on a printer that takes nothing, and saying how much of the
// job arrived when it breaks off. Status replies come from the bulk IN pipe.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "sys/error.h"
#include "sys/fd.h"
#include "text/format.h"
#include "transport/usb.h"

namespace transport {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kUSBSentences[] = {
    "input/output error (check the cable and that the printer is on)",
    "the USB request was refused (invalid parameter)",
    "permission denied (on Linux, see the udev rule in the install guide)",
    "no such device (it may have been unplugged)",
    "not found",
    "the printer is busy (another program may have it open)",
    "the printer didn't answer in time",
    "the printer sent more data than expected",
    "the printer stalled the transfer",
    "interrupted",
    "out of memory",
    "not supported on this computer",
    "unknown USB error",
};

// A chunk fails after this many transfers that took nothing.
constexpr int kMaxEmptyAcks = 3;
// The IN packet size when the pipes do not say.
constexpr int kDefaultPacket = 64;
// A status reply is a few bytes; this bounds the buffer whatever the caller asks for.
constexpr int64_t kMaxReadBuffer = int64_t(1) << 20;
// Emptying the IN pipe: how long one read waits for a stale byte, and how many reads at most.
constexpr int kDropWaitMs = 10;
constexpr int kMaxDropReads = 64;

std::string ioDetail(const std::exception_ptr& err) {
    if (!err) return "ok";
    if (const USBError* u = text::As<USBError>(err); u != nullptr && !u->Detail.empty()) return u->Detail;
    return text::Message(err);
}

class usbTransport : public Transport {
public:
    usbTransport(std::unique_ptr<usbPipes> p, int64_t chunk, double delay, const sys::Env& env)
        : p_(std::move(p)), chunk_(chunk == 0 ? 4096 : chunk), delay_(delay) {
        const std::string trace = sys::Getenv("SCRIVLET_USB_TRACE", env);
        trace_ = !trace.empty() && trace != "0";
        tracef("open chunk=%d chunk_delay=%g timeout=%dms", chunk_, delay_, kUSBWriteTimeoutMs);
        const std::string dump = sys::Getenv("SCRIVLET_USB_DUMP", env);
        if (!dump.empty()) {
            dump_ = sys::Fd(::open(dump.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
            if (dump_.get() < 0) tracef("SCRIVLET_USB_DUMP: %v", sys::Error("open", dump, errno));
            else tracef("dumping acknowledged bytes to %s", dump);
        }
    }

    ~usbTransport() override {
        if (!closed_) p_->close();
    }

    void Close() override {
        tracef("close after %d write transfers", xfers_);
        dump_.reset();
        p_->close();
        closed_ = true;
    }

    std::string Read(int64_t n, nanoseconds limit) override {
        if (!p_->hasIn()) return "";
        const int64_t packet = p_->inMaxPacket() > 0 ? p_->inMaxPacket() : kDefaultPacket;
        n = std::clamp<int64_t>(n, 0, kMaxReadBuffer);
        const int64_t size = packet * std::max<int64_t>(1, (n + packet - 1) / packet);
        const Clock::time_point deadline = Clock::now() + limit;
        bool cleared = false;
        for (;;) {
            const nanoseconds left = deadline - Clock::now();
            if (left <= nanoseconds(0)) return "";
            const int64_t ms = std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count(),
                                                   1, INT_MAX);
            std::string buf(static_cast<size_t>(size), '\0');
            const usbXfer r = p_->bulkRead(std::span<char>(buf.data(), buf.size()), static_cast<int>(ms));
            tracef("read len=%d got=%d %s", size, r.n, ioDetail(r.err));
            if (!r.err && r.n > 0) {
                buf.resize(static_cast<size_t>(std::min(r.n, size)));
                return buf;
            }
            if (!r.err) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const USBError* u = text::As<USBError>(r.err);
            if (u != nullptr && u->Code == usbCode::Pipe && !cleared) {
                if (p_->clearHaltIn()) return "";
                cleared = true;
                continue;
            }
            return "";
        }
    }

    // Reads the IN pipe until it has nothing within a moment; a bounded number of reads, in
    // case the printer never stops talking.
    void DropInput() override {
        if (!p_->hasIn()) return;
        const int64_t packet = p_->inMaxPacket() > 0 ? p_->inMaxPacket() : kDefaultPacket;
        std::string buf(static_cast<size_t>(packet), '\0');
        for (int i = 0; i < kMaxDropReads; ++i) {
            const usbXfer r = p_->bulkRead(std::span<char>(buf.data(), buf.size()), kDropWaitMs);
            tracef("drop input len=%d got=%d %s", packet, r.n, ioDetail(r.err));
            if (r.err || r.n <= 0) return;
        }
    }

    void Write(std::string_view job) override {
        const Clock::time_point start = Clock::now();
        int64_t acked = 0;
        std::exception_ptr err;
        try {
            chunkedWrite([&](std::string_view piece) { writePiece(piece, acked, static_cast<int64_t>(job.size())); },
                         job, chunk_, delay_);
        } catch (...) {
            err = std::current_exception();
        }
        tracef("job %d of %d bytes acknowledged in %.3fs", acked, job.size(),
               std::chrono::duration<double>(Clock::now() - start).count());
        if (err) std::rethrow_exception(err);
    }

private:
    // One chunk: transfers until every byte was acknowledged. Acknowledged bytes count as sent
    // before the outcome is judged, so a resend starts at the first byte the printer lacks.
    void writePiece(std::string_view piece, int64_t& acked, int64_t total) {
        size_t off = 0;
        int zeros = 0;
        bool cleared = false;
        while (off < piece.size()) {
            const Clock::time_point t0 = Clock::now();
            const usbXfer r = p_->bulkWrite(piece.substr(off), kUSBWriteTimeoutMs);
            ++xfers_;
            const int64_t rest = static_cast<int64_t>(piece.size() - off);
            const int64_t n = std::clamp<int64_t>(r.n, 0, rest);
            const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
            tracef("write #%d offset=%d len=%d acked=%d %s %.1fms", xfers_, acked, rest, n, ioDetail(r.err),
                   double(us) / 1000);
            if (n > 0) dumpBytes(piece.substr(off, static_cast<size_t>(n)));
            acked += n;
            off += static_cast<size_t>(n);

            if (!r.err) {
                if (n == 0 && ++zeros >= kMaxEmptyAcks)
                    std::rethrow_exception(lost(std::make_exception_ptr(USBError(usbCode::IO, "device accepted no data")), acked, total));
                continue;
            }
            const USBError* u = text::As<USBError>(r.err);
            const usbCode code = u != nullptr ? u->Code : usbCode::Other;
            if (u != nullptr && (code == usbCode::Pipe || code == usbCode::Interrupted) && !cleared) {
                const std::exception_ptr c = p_->clearHaltOut();
                tracef("clear halt OUT after %s: %s; resending %d bytes", u->Detail, ioDetail(c), piece.size() - off);
                if (c) std::rethrow_exception(lost(r.err, acked, total));
                cleared = true;
                continue;
            }
            if (u != nullptr && code == usbCode::Timeout) {
                const std::exception_ptr c = p_->clearHaltOut();
                tracef("clear halt OUT after timeout: %s", ioDetail(c));
            }
            std::rethrow_exception(lost(r.err, acked, total));
        }
    }

    // The error of a job that broke off, with how much of it the printer took.
    static std::exception_ptr lost(const std::exception_ptr& err, int64_t acked, int64_t total) {
        const std::string msg = text::Format(
            "%d of %d bytes written; the printer may be partway through an image, power-cycle it before printing again",
            acked, total);
        if (const USBError* u = text::As<USBError>(err))
            return std::make_exception_ptr(USBError(u->Code, u->Detail.empty() ? msg : u->Detail + ", " + msg));
        return std::make_exception_ptr(Error(text::Message(err) + " (" + msg + ")", err));
    }

    void dumpBytes(std::string_view bytes) {
        if (dump_.get() < 0) return;
        // The dump is for comparing afterwards; it never fails a job.
        while (!bytes.empty()) {
            const ssize_t w = ::write(dump_.get(), bytes.data(), bytes.size());
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(w));
        }
    }

    template <class... Args>
    void tracef(std::string_view fmt, const Args&... args) {
        if (!trace_) return;
        // One write a line, so lines of concurrent jobs never mix; a failed write is ignored.
        try {
            streams().err("usb-trace: " + text::Format(fmt, args...) + "\n");
        } catch (...) {
        }
    }

    std::unique_ptr<usbPipes> p_;
    int64_t chunk_;
    double delay_;
    bool trace_ = false;
    sys::Fd dump_;
    int64_t xfers_ = 0;
    bool closed_ = false;
};

}  // namespace

USBError::USBError(usbCode code, std::string detail)
    : Error(usbSentence(code) + (detail.empty() ? "" : " (" + detail + ")")), Code(code), Detail(std::move(detail)) {}

std::string usbSentence(usbCode code) {
    const int i = static_cast<int>(code);
    if (i < 1 || i > static_cast<int>(std::size(kUSBSentences))) return kUSBSentences[std::size(kUSBSentences) - 1];
    return kUSBSentences[i - 1];
}

std::unique_ptr<Transport> newUSBTransport(std::unique_ptr<usbPipes> p, int64_t chunk, double delay,
                                           const sys::Env& env) {
    return std::make_unique<usbTransport>(std::move(p), chunk, delay, env);
}

}  // namespace transport
