#pragma once
// USB printing inside the transport module: the pipes of a claimed interface, the connection
// that sends a job over them, and the device layer that finds, claims and gives back printers
// (libusb on Linux).
#include <libusb.h>

#include <cstdint>
#include <exception>
#include <functional>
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

// ---- The device layer: finding, claiming and giving back ----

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

// An opened USB device, as the USB connection uses it: libusb on Linux, a fake in tests.
// Results are libusb's error numbers, 0 for success. While a transfer runs on one thread, a
// signal's clean-up may release the interface and reattach its driver from another.
class usbHandle {
public:
    virtual ~usbHandle() = default;  // closes the device when still open
    // 1 when a kernel driver holds the interface, 0 when none, else an error.
    virtual int driverActive(int intf) = 0;
    virtual int detach(int intf) = 0;
    virtual int attach(int intf) = 0;
    virtual int claim(int intf) = 0;
    virtual int release(int intf) = 0;
    // One bulk transfer on the endpoint; done gets the bytes moved, also beside an error.
    virtual int bulk(uint8_t ep, char* data, int len, int* done, int timeoutMs) = 0;
    virtual int clearHalt(uint8_t ep) = 0;
    // Ends this opening of the device: the system gives back what it still had claimed. A
    // second call does nothing.
    virtual void close() = 0;
    // Opens the device again after close.
    virtual int reopen() = 0;
};

// One listed interface: its class, number, endpoints and the kernel driver bound to it by
// name (empty for none, or when the system doesn't say).
struct usbIntf {
    int cls = 0;
    int number = 0;
    usbEndpoints ep;
    std::string driver;
};

// One listed device, with the way to open it; path is its name among the system's devices.
struct usbDev {
    int vid = 0;
    int pid = 0;
    std::vector<usbIntf> intfs;
    std::string path;
    std::function<std::unique_ptr<usbHandle>()> open;  // raises USBError
    bool isPrinter() const;
};

// The attached devices, in the system's order. Raises USBError when USB can't be reached:
// usbUnavailable when the USB library itself can't start.
using usbLister = std::function<std::vector<usbDev>()>;
usbLister& usbDevices();
class usbUnavailable : public USBError {
public:
    using USBError::USBError;
};

// The device to open. With a vendor and product id, the first that has both. With a vendor
// id alone, a printer of that vendor first, else one whose interface no driver but the
// printer driver holds, else the first of that vendor (which then fails to open). Without a
// vendor id, the first printer. -1 for none.
int chooseDevice(const std::vector<usbDev>& devs, int64_t vendor, bool vendorGiven, int64_t product);
// The device's printer-class interface, else its interface 0; -1 for neither.
int chooseInterface(const usbDev& d);

// A device name from sysfs (ROOT/DEV/FILE): empty when missing, unreadable or 1024 bytes and
// longer; control characters become spaces, since the name is the device's to choose.
std::string sysfsName(const std::string& root, const std::string& dev, const std::string& file);

// Where the system shows USB devices' names.
inline constexpr const char* kSysfsUSB = "/sys/bus/usb/devices";

}  // namespace transport
