// Taking a USB printer's interface for a job and giving it back: the choice of device and
// interface, the kernel driver lent for the job, and its return when the connection closes,
// when the open fails halfway, or when a stop signal (Ctrl-C, SIGTERM, SIGHUP) ends the
// process during a job.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "text/format.h"
#include "transport/usb.h"

namespace transport {

namespace {

// The printer class of USB interfaces.
constexpr int kPrinterClass = 7;
// The kernel's printer driver, which scrivlet may borrow for a job.
constexpr const char* kPrinterDriver = "usblp";
// How long a give-back waits for a transfer in flight on another thread to end. A released
// interface ends it at once; otherwise it ends by its own limit.
constexpr auto kTransferEnd = std::chrono::milliseconds(kUSBWriteTimeoutMs + 5000);

// Whether the driver bound to the interface is one scrivlet may borrow without being told:
// the printer driver (any driver of a printer-class interface is).
bool printerDriver(const usbIntf& i) { return i.cls == kPrinterClass || i.driver == kPrinterDriver; }

class usbClaim;

// The claims of the process, which a stop signal gives back before the process ends.
// The signal handler only writes the signal's number to a pipe; a thread of its own reads
// it, gives every claim back under the lock, and ends the process as the signal asks. The
// handlers are installed on the first claim, only for signals whose action is the default,
// and stay for the life of the process.
class guard {
public:
    static guard& get() {
        static guard* g = new guard;  // never destroyed: its thread may run until the end
        return *g;
    }
    std::mutex mu;  // held while a claim changes, and by the give-back on a signal
    // With mu held.
    void add(usbClaim* c);
    void remove(usbClaim* c) { claims_.erase(std::remove(claims_.begin(), claims_.end(), c), claims_.end()); }

private:
    static void onSignal(int sig);
    void watch();
    void install();

    std::vector<usbClaim*> claims_;
    bool installed_ = false;
    StopActions old_;
    static inline int pipe_[2] = {-1, -1};
};

// A claimed interface of an opened device: the pipes the USB connection transfers on. Every
// pipe operation counts itself as busy, so that a give-back on another thread waits for it
// and closes nothing under it; after the give-back every operation fails at once.
class usbClaim : public usbPipes {
public:
    usbClaim(std::unique_ptr<usbHandle> h, const usbIntf& i)
        : h_(std::move(h)), intf_(i.number), ep_(i.ep), driver_(i.driver) {}
    ~usbClaim() override { close(); }

    // Takes the interface: the kernel driver that holds it is detached first, when that is
    // allowed. Raises, with everything given back, when it can't.
    void take(bool mayDetach, const std::string& refusal) {
        guard& g = guard::get();
        std::lock_guard<std::mutex> l(g.mu);
        g.add(this);
        std::exception_ptr err;
        const int active = h_->driverActive(intf_);
        if (active == 1 && !mayDetach) {
            err = std::make_exception_ptr(Error(refusal));
        } else if (active == 1) {
            const int r = h_->detach(intf_);
            if (r == 0) detached_ = true;
            else if (r != LIBUSB_ERROR_NOT_FOUND) err = std::make_exception_ptr(libusbError(r));
        }
        if (!err) {
            const int r = h_->claim(intf_);
            if (r == 0) claimed_ = true;
            else err = std::make_exception_ptr(libusbError(r));
        }
        if (!err) return;
        g.remove(this);
        const std::string lost = giveBack();
        if (lost.empty()) std::rethrow_exception(err);
        if (const USBError* u = text::As<USBError>(err)) throw USBError(u->Code, u->Detail + "; " + lost);
        throw Error(text::Message(err) + "; " + lost);
    }

    usbXfer bulkRead(std::span<char> buf, int timeoutMs) override {
        if (ep_.in == 0) return {0, std::make_exception_ptr(USBError(usbCode::NotFound, "no bulk IN endpoint"))};
        return transfer(ep_.in, buf.data(), buf.size(), timeoutMs);
    }

    usbXfer bulkWrite(std::string_view buf, int timeoutMs) override {
        if (ep_.out == 0) return {0, std::make_exception_ptr(USBError(usbCode::NotFound, "no bulk OUT endpoint"))};
        if (buf.empty()) return {};
        // An OUT transfer only reads the buffer; libusb takes one pointer for both directions.
        return transfer(ep_.out, const_cast<char*>(buf.data()), buf.size(), timeoutMs);
    }

    std::exception_ptr clearHaltIn() override { return clear(ep_.in); }
    std::exception_ptr clearHaltOut() override { return clear(ep_.out); }

    void close() override {
        guard& g = guard::get();
        std::string lost;
        {
            std::lock_guard<std::mutex> l(g.mu);
            g.remove(this);
            lost = giveBack();
        }
        if (!lost.empty()) say("warning: " + lost + "\n");
    }

    bool hasIn() const override { return ep_.in != 0; }
    int inMaxPacket() const override { return ep_.inPacket; }

    // Releases the interface, reattaches the driver that was detached and closes the device;
    // once only. Returns what went wrong with the driver's return, else "". When the release
    // fails, closing the device ends the claim, and the driver is attached through a new
    // opening of it.
    std::string giveBack() {
        std::unique_lock<std::mutex> l(mu_);
        if (given_) return "";
        given_ = true;
        const int released = claimed_ ? h_->release(intf_) : 0;
        claimed_ = false;
        // Nothing is closed under a transfer in flight.
        const bool idle = cv_.wait_for(l, kTransferEnd, [this] { return busy_ == 0; });
        int attached = 0;
        if (detached_) {
            // Still claimed after a failed release, the interface takes no driver.
            attached = released == 0 ? h_->attach(intf_) : LIBUSB_ERROR_BUSY;
            if (attached != 0 && idle) {
                h_->close();
                attached = h_->reopen();
                if (attached == 0) attached = h_->attach(intf_);
            }
        }
        if (idle) h_->close();
        if (!detached_ || attached == 0) return "";
        return text::Format("the system's %s driver couldn't take the device back (%s); unplug it and plug it in again",
                            driver_.empty() ? std::string("printer") : driver_, libusb_error_name(attached));
    }

    // Writes a line on standard error; for the give-back on a signal, where nothing else will.
    static void say(const std::string& line) {
        try {
            streams().err(line);
        } catch (...) {
        }
    }

private:
    // Counts a pipe operation as busy for its length; false once the interface is given back.
    class op {
    public:
        explicit op(usbClaim& c) : c_(c) {
            std::lock_guard<std::mutex> l(c_.mu_);
            ok_ = !c_.given_;
            if (ok_) ++c_.busy_;
        }
        ~op() {
            if (!ok_) return;
            std::lock_guard<std::mutex> l(c_.mu_);
            if (--c_.busy_ == 0) c_.cv_.notify_all();
        }
        explicit operator bool() const { return ok_; }

    private:
        usbClaim& c_;
        bool ok_ = false;
    };

    static std::exception_ptr givenBack() {
        return std::make_exception_ptr(USBError(usbCode::NoDevice, "the interface was given back"));
    }

    usbXfer transfer(uint8_t ep, char* data, size_t len, int timeoutMs) {
        op busy(*this);
        if (!busy) return {0, givenBack()};
        // A transfer longer than libusb's int takes a first part; the caller goes on with the rest.
        const int n = static_cast<int>(std::min<size_t>(len, INT_MAX));
        int done = 0;
        const int r = h_->bulk(ep, data, n, &done, timeoutMs);
        return {done, r == 0 ? nullptr : std::make_exception_ptr(libusbError(r))};
    }

    std::exception_ptr clear(uint8_t ep) {
        if (ep == 0) return std::make_exception_ptr(USBError(usbCode::NotFound, "no such endpoint"));
        op busy(*this);
        if (!busy) return givenBack();
        const int r = h_->clearHalt(ep);
        return r == 0 ? nullptr : std::make_exception_ptr(libusbError(r));
    }

    std::unique_ptr<usbHandle> h_;
    int intf_;
    usbEndpoints ep_;
    std::string driver_;
    bool detached_ = false, claimed_ = false;

    std::mutex mu_;
    std::condition_variable cv_;
    int busy_ = 0;
    bool given_ = false;
};

void guard::add(usbClaim* c) {
    if (!installed_) install();
    claims_.push_back(c);
}

void guard::onSignal(int sig) {
    const int saved = errno;
    const char b = static_cast<char>(sig);
    (void)!::write(pipe_[1], &b, 1);
    errno = saved;
}

void guard::install() {
    installed_ = true;
    if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
    (void)::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    // The thread takes no signal itself: the handler runs where the process gets it.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        std::thread([this] { watch(); }).detach();
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    takeStopSignals(onSignal, SA_RESTART, old_);
}

void guard::watch() {
    char b = 0;
    for (;;) {
        const ssize_t n = ::read(pipe_[0], &b, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    const int sig = static_cast<unsigned char>(b);
    // Held to the end: no claim changes while the process ends.
    mu.lock();
    for (usbClaim* c : claims_) {
        const std::string lost = c->giveBack();
        if (!lost.empty()) usbClaim::say("scrivlet: " + lost + "\n");
    }
    // The action the signal had before (the default, which ends the process), then the signal.
    putBackStopSignal(sig, old_);
    raiseAgain(sig);
}

}  // namespace

bool usbDev::isPrinter() const {
    return std::any_of(intfs.begin(), intfs.end(), [](const usbIntf& i) { return i.cls == kPrinterClass; });
}

int chooseInterface(const usbDev& d) {
    for (size_t i = 0; i < d.intfs.size(); ++i)
        if (d.intfs[i].cls == kPrinterClass) return static_cast<int>(i);
    for (size_t i = 0; i < d.intfs.size(); ++i)
        if (d.intfs[i].number == 0) return static_cast<int>(i);
    return -1;
}

int chooseDevice(const std::vector<usbDev>& devs, int64_t vendor, bool vendorGiven, int64_t product) {
    auto first = [&](auto&& fits) {
        for (size_t i = 0; i < devs.size(); ++i)
            if (fits(devs[i])) return static_cast<int>(i);
        return -1;
    };
    if (!vendorGiven) return first([](const usbDev& d) { return d.isPrinter(); });
    if (product != 0) return first([&](const usbDev& d) { return d.vid == vendor && d.pid == product; });
    // A maker of printers may make keyboards too: its printer first, then a device of its
    // whose interface no other driver holds (a printer of a vendor-specific class).
    for (int pass = 0; pass < 3; ++pass) {
        const int i = first([&](const usbDev& d) {
            if (d.vid != vendor) return false;
            if (pass == 0) return d.isPrinter();
            if (pass == 2) return true;
            const int k = chooseInterface(d);
            return k >= 0 && (d.intfs[size_t(k)].driver.empty() || printerDriver(d.intfs[size_t(k)]));
        });
        if (i >= 0) return i;
    }
    return -1;
}

std::unique_ptr<Transport> openUSB(int64_t vendor, bool vendorGiven, int64_t product, int64_t size, double delay) {
    std::vector<usbDev> devs;
    try {
        devs = usbDevices()();
    } catch (const usbUnavailable& e) {
        throw USBError(usbCode::NotSupported, e.Detail);
    }
    const int di = chooseDevice(devs, vendor, vendorGiven, product);
    if (di < 0) throw py::RuntimeError("USB printer not found (run `scrivlet printer list --scan`)");
    const usbDev& d = devs[static_cast<size_t>(di)];
    const int ii = chooseInterface(d);
    if (ii < 0) throw USBError(usbCode::NotFound, "device has no active configuration");
    const usbIntf& intf = d.intfs[static_cast<size_t>(ii)];

    // Another driver (a keyboard's, a serial adapter's) is taken only from a device the
    // entry names exactly.
    const bool exact = vendorGiven && product != 0;
    const std::string refusal = text::Format(
        "the USB device %04x:%04x has no printer interface and %s is using it, so scrivlet leaves it alone; give "
        "product_id too to use it anyway",
        d.vid, d.pid, intf.driver.empty() ? std::string("a driver of the system") : "the system's " + intf.driver + " driver");
    auto claim = std::make_unique<usbClaim>(d.open(), intf);
    claim->take(exact || printerDriver(intf), refusal);
    return newUSBTransport(std::move(claim), size, delay);
}

}  // namespace transport
