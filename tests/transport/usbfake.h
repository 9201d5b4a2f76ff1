#pragma once
// USB devices behind the device layer, kept as the kernel keeps them: which driver holds each
// interface, which interfaces are claimed, and what a printer sends back. Every call is noted
// in order, and can be echoed on standard error for a test whose process ends.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "transport/usb.h"

namespace transporttest {

struct FakeDevice {
    int vid = 0, pid = 0;
    // Interfaces: number → class, and the driver that holds each ("" for none).
    std::map<int, int> cls;
    std::map<int, std::string> driver;

    // Failures to give: a libusb error for the next claim and release (0: none), and for the
    // next attachFails attaches.
    int failClaim = 0, failRelease = 0, failAttach = 0, attachFails = 1;
    // What the printer has to send (read from the IN pipe), and what it sends on each write.
    std::string in;
    std::function<std::string(std::string_view)> answer;
    // Runs inside the given write transfer (counting from 1); the transfer then waits until
    // the interface is released, as a transfer does that the system ends.
    int hangAt = 0;
    std::function<void()> during;

    // What happened, in order: "detach 0", "claim 0", "write 4096", "read", "release 0",
    // "attach 0", "close", "reopen"; echoed on standard error when echo is set.
    std::vector<std::string> calls;
    bool echo = false;
    std::string received;
    std::set<int> claimed;
    bool open = false;

    std::mutex mu;
    std::condition_variable cv;

    void note(const std::string& what) {
        calls.push_back(what);
        if (echo) {
            const std::string line = "fake usb: " + what + "\n";
            (void)!::write(2, line.data(), line.size());
        }
    }
    // The calls that change who holds the device, without transfers.
    std::vector<std::string> holds() {
        std::lock_guard<std::mutex> l(mu);
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (!c.starts_with("write") && !c.starts_with("read") && !c.starts_with("active")) out.push_back(c);
        return out;
    }
};

class FakeHandle : public transport::usbHandle {
public:
    explicit FakeHandle(FakeDevice& d) : d_(d) {
        std::lock_guard<std::mutex> l(d_.mu);
        d_.open = true;
        d_.note("open");
    }
    ~FakeHandle() override { close(); }

    int driverActive(int i) override {
        std::lock_guard<std::mutex> l(d_.mu);
        d_.note("active " + std::to_string(i));
        return d_.driver[i].empty() ? 0 : 1;
    }
    int detach(int i) override {
        std::lock_guard<std::mutex> l(d_.mu);
        d_.note("detach " + std::to_string(i));
        if (d_.driver[i].empty()) return LIBUSB_ERROR_NOT_FOUND;
        saved_[i] = d_.driver[i];
        d_.driver[i].clear();
        return 0;
    }
    int attach(int i) override {
        std::lock_guard<std::mutex> l(d_.mu);
        d_.note("attach " + std::to_string(i));
        if (!d_.open) return LIBUSB_ERROR_NO_DEVICE;
        if (d_.claimed.count(i) != 0 || !d_.driver[i].empty()) return LIBUSB_ERROR_BUSY;
        if (d_.failAttach != 0 && d_.attachFails > 0) {
            --d_.attachFails;
            return d_.failAttach;
        }
        d_.driver[i] = saved_.count(i) != 0 ? saved_[i] : "usblp";
        return 0;
    }
    int claim(int i) override {
        std::lock_guard<std::mutex> l(d_.mu);
        d_.note("claim " + std::to_string(i));
        if (const int r = std::exchange(d_.failClaim, 0)) return r;
        if (!d_.driver[i].empty()) return LIBUSB_ERROR_BUSY;
        d_.claimed.insert(i);
        return 0;
    }
    int release(int i) override {
        std::lock_guard<std::mutex> l(d_.mu);
        d_.note("release " + std::to_string(i));
        if (const int r = std::exchange(d_.failRelease, 0)) return r;
        if (d_.claimed.erase(i) == 0) return LIBUSB_ERROR_NOT_FOUND;
        d_.cv.notify_all();
        return 0;
    }
    int bulk(uint8_t ep, char* data, int len, int* done, int timeoutMs) override {
        std::unique_lock<std::mutex> l(d_.mu);
        *done = 0;
        if (d_.claimed.empty()) return LIBUSB_ERROR_IO;
        if ((ep & 0x80) != 0) {
            d_.note("read");
            if (d_.in.empty()) return LIBUSB_ERROR_TIMEOUT;
            const size_t n = std::min(d_.in.size(), size_t(len));
            d_.in.copy(data, n);
            d_.in.erase(0, n);
            *done = int(n);
            return 0;
        }
        d_.note("write " + std::to_string(len));
        if (++writes_ == d_.hangAt) {
            if (d_.during) {
                l.unlock();
                d_.during();
                l.lock();
            }
            // Against a hang only: the release ends it.
            d_.cv.wait_for(l, std::chrono::seconds(30), [&] { return d_.claimed.empty(); });
            return LIBUSB_ERROR_NO_DEVICE;
        }
        d_.received.append(data, size_t(len));
        if (d_.answer) d_.in += d_.answer(std::string_view(data, size_t(len)));
        *done = len;
        return 0;
    }
    int clearHalt(uint8_t) override { return 0; }
    void close() override {
        std::lock_guard<std::mutex> l(d_.mu);
        if (!d_.open) return;
        d_.note("close");
        d_.open = false;
        // The system gives back what an opening still had claimed.
        d_.claimed.clear();
        d_.cv.notify_all();
    }
    int reopen() override {
        std::lock_guard<std::mutex> l(d_.mu);
        d_.note("reopen");
        d_.open = true;
        return 0;
    }

private:
    FakeDevice& d_;
    std::map<int, std::string> saved_;
    int writes_ = 0;
};

// Puts the devices in the place of the system's for the length of a test.
struct FakeUSB {
    transport::usbLister saved = transport::usbDevices();
    std::vector<FakeDevice*> devices;
    explicit FakeUSB(std::vector<FakeDevice*> devs) : devices(std::move(devs)) {
        transport::usbDevices() = [this] {
            std::vector<transport::usbDev> out;
            for (FakeDevice* f : devices) {
                transport::usbDev d;
                d.vid = f->vid;
                d.pid = f->pid;
                for (auto [number, cls] : f->cls) {
                    transport::usbIntf i;
                    i.cls = cls;
                    i.number = number;
                    i.ep = {0x01, 0x82, 64};
                    i.driver = f->driver[number];
                    d.intfs.push_back(i);
                }
                d.open = [f] { return std::make_unique<FakeHandle>(*f); };
                out.push_back(std::move(d));
            }
            return out;
        };
    }
    ~FakeUSB() { transport::usbDevices() = saved; }
    FakeUSB(const FakeUSB&) = delete;
    FakeUSB& operator=(const FakeUSB&) = delete;
};

}  // namespace transporttest
