// Taking a USB printer for a job and giving it back, against fake devices behind the device
// layer: the choice of device and interface, the driver lent and returned on every path, and
// the return on a stop signal (SIGINT, SIGTERM, SIGHUP) in the middle of a job.
#include <gtest/gtest.h>

#include <signal.h>

#include "fixture.h"
#include "usbfake.h"

namespace {

using transporttest::FakeDevice;
using transporttest::FakeUSB;
using transporttest::raised;
using Calls = std::vector<std::string>;

transport::usbDev dev(int vid, int pid, std::vector<std::pair<int, int>> intfs, std::string driver = "") {
    transport::usbDev d;
    d.vid = vid;
    d.pid = pid;
    for (auto [cls, number] : intfs) d.intfs.push_back({cls, number, {}, driver});
    return d;
}

TEST(USBClaim, ChoosingTheDevice) {
    // A hub, a keyboard of vendor 0x0416, its printer, a printer of another vendor, a device
    // that reports no ids, and a vendor-specific printer of a third vendor after its keyboard.
    const std::vector<transport::usbDev> devs = {
        dev(0x1d6b, 0x0002, {{9, 0}}, "hub"),
        dev(0x0416, 0x1111, {{3, 0}}, "usbhid"),
        dev(0x0416, 0x5011, {{7, 0}}, "usblp"),
        dev(0x04b8, 0x0202, {{255, 0}, {7, 1}}),
        dev(0, 0, {{8, 0}}),
        dev(0x0fe6, 0x0001, {{3, 0}}, "usbhid"),
        dev(0x0fe6, 0x811e, {{255, 0}}),
        dev(0x1a86, 0x7523, {{255, 0}}, "ch341"),
    };
    struct Case {
        std::string name;
        int64_t vendor;
        bool given;
        int64_t product;
        int want;
    };
    const std::vector<Case> cases = {
        {"vendor alone takes its printer, not its keyboard", 0x0416, true, 0, 2},
        {"vendor and product name the keyboard", 0x0416, true, 0x1111, 1},
        {"vendor and product", 0x0416, true, 0x5011, 2},
        {"another vendor", 0x04b8, true, 0, 3},
        {"vendor 0 matches only a device without ids", 0, true, 0, 4},
        {"vendor alone: a device no driver holds, not the keyboard", 0x0fe6, true, 0, 6},
        {"vendor alone: a device that only another driver holds is still the one", 0x1a86, true, 0, 7},
        {"no such product", 0x0416, true, 0x9999, -1},
        {"no such vendor", 0xffff, true, 0xfffe, -1},
        {"no vendor: the first printer", 0, false, 0, 2},
        {"a product alone is ignored", 0, false, 0x0202, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transport::chooseDevice(devs, c.vendor, c.given, c.product), c.want) << c.name;
    EXPECT_EQ(transport::chooseDevice({dev(1, 2, {{3, 0}})}, 0, false, 0), -1) << "no printer at all";
    EXPECT_EQ(transport::chooseDevice({}, 1, true, 0), -1);
}

TEST(USBClaim, ChoosingTheInterface) {
    struct Case {
        std::string name;
        transport::usbDev d;
        int want;
    };
    const std::vector<Case> cases = {
        {"the printer interface", dev(1, 1, {{255, 0}, {7, 1}}), 1},
        {"else interface 0", dev(1, 1, {{255, 2}, {3, 0}}), 1},
        {"neither", dev(1, 1, {{255, 2}}), -1},
        {"no interfaces", dev(1, 1, {}), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(transport::chooseInterface(c.d), c.want) << c.name;
    EXPECT_TRUE(dev(1, 1, {{3, 0}, {7, 1}}).isPrinter());
    EXPECT_FALSE(dev(1, 1, {{3, 0}}).isPrinter());
}

// A receipt printer as the kernel shows it: interface 0 of the printer class, held by usblp.
void asPrinter(FakeDevice& d) {
    d.vid = 0x0416;
    d.pid = 0x5011;
    d.cls = {{0, 7}};
    d.driver = {{0, "usblp"}};
}

std::unique_ptr<transport::Transport> openUSB(int64_t vendor, int64_t product = 0) {
    return transport::openUSB(vendor, true, product, 0, 0);
}

// Captures standard error as the transports write it.
struct Stderr {
    transport::Streams saved = transport::streams();
    std::string text;
    Stderr() {
        transport::streams().err = [this](std::string_view s) { text += s; };
    }
    ~Stderr() { transport::streams() = saved; }
};

// The driver is lent for the job and given back on every path: after the job, after a
// release that fails, and when the claim fails after the driver was detached. A failed
// return is said.
TEST(USBClaim, TheDriverIsGivenBackOnEveryPath) {
    const std::string busy = "the printer is busy (another program may have it open) (LIBUSB_ERROR_BUSY)";
    const std::string lost =
        "the system's usblp driver couldn't take the device back (LIBUSB_ERROR_IO); unplug it and plug it in again";
    struct Case {
        std::string name;
        int failClaim, failRelease, failAttach, attachFails;
        std::string openErr;  // "" when it opens
        Calls calls;          // who holds the device, in order
        std::string driver;   // the interface's driver at the end
        std::string said;     // on standard error
    };
    const Calls job = {"open", "detach 0", "claim 0", "release 0", "attach 0", "close"};
    const Calls again = {"open", "detach 0", "claim 0", "release 0", "attach 0", "close", "reopen", "attach 0", "close"};
    const Calls refused = {"open", "detach 0", "claim 0", "attach 0", "close", "reopen", "attach 0", "close"};
    const std::vector<Case> cases = {
        {"a job", 0, 0, 0, 0, "", job, "usblp", ""},
        {"a failed release", 0, LIBUSB_ERROR_NO_DEVICE, 0, 0, "",
         {"open", "detach 0", "claim 0", "release 0", "close", "reopen", "attach 0", "close"}, "usblp", ""},
        {"a failed claim", LIBUSB_ERROR_BUSY, 0, 0, 0, busy, {"open", "detach 0", "claim 0", "attach 0", "close"},
         "usblp", ""},
        {"a failed claim, the driver taken back at the second try", LIBUSB_ERROR_BUSY, 0, LIBUSB_ERROR_IO, 1, busy,
         refused, "usblp", ""},
        {"a failed claim and a failed return", LIBUSB_ERROR_BUSY, 0, LIBUSB_ERROR_IO, 2,
         "the printer is busy (another program may have it open) (LIBUSB_ERROR_BUSY; " + lost + ")", refused, "", ""},
        {"a return at the second try", 0, 0, LIBUSB_ERROR_IO, 1, "", again, "usblp", ""},
        {"a failed return after the job", 0, 0, LIBUSB_ERROR_IO, 2, "", again, "", "warning: " + lost + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice d;
        asPrinter(d);
        d.failClaim = c.failClaim;
        d.failRelease = c.failRelease;
        d.failAttach = c.failAttach;
        d.attachFails = c.attachFails;
        FakeUSB usb({&d});
        Stderr err;
        std::unique_ptr<transport::Transport> t;
        EXPECT_EQ(raised([&] { t = openUSB(0x0416); }), c.openErr.empty() ? "<nil>" : c.openErr);
        if (t) {
            EXPECT_EQ(raised([&] { t->Write("\x1b@job"); }), "<nil>");
            EXPECT_EQ(raised([&] { t->Close(); }), "<nil>");
            EXPECT_EQ(d.received, "\x1b@job");
        }
        EXPECT_EQ(d.holds(), c.calls);
        EXPECT_EQ(d.driver[0], c.driver);
        EXPECT_TRUE(d.claimed.empty());
        EXPECT_EQ(err.text, c.said);
    }
}

// A vendor id alone never takes a device from a driver other than the printer driver; the
// user who names the device exactly gets it, and its driver back afterwards.
TEST(USBClaim, AVendorAloneNeverDetachesAnotherDriver) {
    struct Case {
        std::string name;
        int64_t product;
        bool withPrinter, withVendorSpecific;
        std::string err;
        Calls keyboard, other;  // who held what, on the keyboard and on the other device
        std::string keyboardDriver;
    };
    const std::vector<Case> cases = {
        {"the vendor's printer is taken", 0, true, false, "<nil>", {},
         {"open", "detach 0", "claim 0", "release 0", "attach 0", "close"}, "usbhid"},
        {"a vendor-specific printer no driver holds is taken", 0, false, true, "<nil>", {},
         {"open", "claim 0", "release 0", "close"}, "usbhid"},
        {"the keyboard alone is left alone", 0, false, false,
         "the USB device 0416:1111 has no printer interface and the system's usbhid driver is using it, so scrivlet "
         "leaves it alone; give product_id too to use it anyway",
         {"open", "close"}, {}, "usbhid"},
        {"the keyboard named exactly is taken, and given back", 0x1111, true, true, "<nil>",
         {"open", "detach 0", "claim 0", "release 0", "attach 0", "close"}, {}, "usbhid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice keyboard;
        keyboard.vid = 0x0416;
        keyboard.pid = 0x1111;
        keyboard.cls = {{0, 3}};
        keyboard.driver = {{0, "usbhid"}};
        FakeDevice other;
        asPrinter(other);
        if (c.withVendorSpecific) {
            other.pid = 0x2222;
            other.cls = {{0, 255}};
            other.driver = {{0, ""}};
        }
        std::vector<FakeDevice*> devs = {&keyboard};
        if (c.withPrinter || c.withVendorSpecific) devs.push_back(&other);
        FakeUSB usb(devs);
        EXPECT_EQ(raised([&] {
                      auto t = openUSB(0x0416, c.product);
                      t->Write("job");
                      t->Close();
                  }),
                  c.err);
        EXPECT_EQ(keyboard.holds(), c.keyboard);
        EXPECT_EQ(other.holds(), c.other);
        EXPECT_EQ(keyboard.driver[0], c.keyboardDriver);
        EXPECT_TRUE(keyboard.claimed.empty());
    }
}

// A stop signal in the middle of a job (SIGHUP too: the terminal closed): the interface is
// released and the printer driver reattached before the process ends as the signal asks.
TEST(USBClaimDeathTest, ASignalMidJobGivesThePrinterBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                FakeDevice d;
                asPrinter(d);
                d.echo = true;
                d.hangAt = 2;  // the second of three chunks
                d.during = [sig] { ::kill(::getpid(), sig); };
                FakeUSB usb({&d});
                auto t = openUSB(0x0416);
                (void)raised([&] { t->Write(std::string(10000, 'x')); });
                t->Close();
                ::_exit(0);  // not reached: the signal ends the process
            },
            ::testing::KilledBySignal(sig),
            "fake usb: open\nfake usb: active 0\nfake usb: detach 0\nfake usb: claim 0\nfake usb: write 4096\n"
            "fake usb: write 4096\nfake usb: release 0\nfake usb: attach 0\nfake usb: close\n$");
    }
}

}  // namespace
