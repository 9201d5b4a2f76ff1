#pragma once
// USB printing inside the transport module: the pipes of a claimed interface, the connection
// that sends a job over them, and the libusb layer that finds and opens printers on Linux.
#include <libusb.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/env.h"
#include "transport/internal.h"

namespace transport {

// The sentence of a code ("unknown USB error" for a number outside the table).
std::string usbSentence(usbCode code);

// The outcome of one transfer: the bytes the device took or gave, valid also beside an error.
struct usbXfer {
    int64_t n = 0;
    std::exception_ptr err;
};

// The pipes of one claimed interface: all the USB connection needs of the system.
class usbPipes {
public:
    virtual ~usbPipes() = default;
    // One bulk IN transfer into buf within the limit; a stalled pipe gives code 9.
    virtual usbXfer bulkRead(std::span<char> buf, int timeoutMs) = 0;
    // One bulk OUT transfer of buf within the limit: code 7 for a timeout, 9 for a stall, 10
    // for an interrupted transfer. An empty buf makes no transfer.
    virtual usbXfer bulkWrite(std::string_view buf, int timeoutMs) = 0;
    virtual std::exception_ptr clearHaltIn() = 0;
    virtual std::exception_ptr clearHaltOut() = 0;
    // Gives the interface up; a second call does nothing.
    virtual void close() = 0;
    virtual bool hasIn() const = 0;
    // The IN pipe's packet size; 0 when the system did not say.
    virtual int inMaxPacket() const = 0;
};

// Every write transfer gets this long.
inline constexpr int kUSBWriteTimeoutMs = 10000;

// The USB connection over opened pipes, which it owns: chunk bytes a piece (4096 for 0),
// delay seconds between pieces. SCRIVLET_USB_TRACE and SCRIVLET_USB_DUMP are read from env.
std::unique_ptr<Transport> newUSBTransport(std::unique_ptr<usbPipes> p, int64_t chunk, double delay,
                                           const sys::Env& env = sys::ProcessEnv());

// ---- The libusb layer ----

// libusb's error numbers onto the codes, one to one in table order; anything else is Other.
usbCode libusbCode(int err);
// The USBError of a libusb error, its name as the detail.
USBError libusbError(int err);

// The bulk endpoints of an interface: the first OUT and the first IN, never isochronous
// ones (the kernel refuses bulk transfers on them); 0 for none.
struct usbEndpoints {
    uint8_t out = 0;
    uint8_t in = 0;
    int inPacket = 0;
};
usbEndpoints chooseEndpoints(const libusb_interface_descriptor& d);

// One listed interface and one listed device.
struct usbIntf {
    int cls = 0;
    int number = 0;
    usbEndpoints ep;
};
struct usbDev {
    int vid = 0;
    int pid = 0;
    std::vector<usbIntf> intfs;
    libusb_device* dev = nullptr;  // held by the device list it came from
    bool isPrinter() const;
};

// The device to open: with a vendor id, the first with that vendor (and product, unless it is
// 0), printer or not; without one, the first printer. -1 for none.
int chooseDevice(const std::vector<usbDev>& devs, int64_t vendor, bool vendorGiven, int64_t product);
// The device's printer-class interface, else its interface 0; -1 for neither.
int chooseInterface(const usbDev& d);

// A device name from sysfs (ROOT/DEV/FILE): empty when missing, unreadable or 1024 bytes and
// longer; control characters become spaces, since the name is the device's to choose.
std::string sysfsName(const std::string& root, const std::string& dev, const std::string& file);

// Where the system shows USB devices' names.
inline constexpr const char* kSysfsUSB = "/sys/bus/usb/devices";

}  // namespace transport
