// USB printers on Linux through libusb: listing devices with their printer-class interfaces,
// choosing and claiming the configured printer's interface, and bulk transfers on it.
#include <algorithm>
#include <climits>

#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "transport/usb.h"

namespace transport {

namespace {

// The printer class of USB interfaces.
constexpr int kPrinterClass = 7;
// A device name this long or longer reads as none.
constexpr size_t kMaxName = 1024;

// One libusb context for the process, made on first use; a failure to make it is kept and
// given to every later search or open.
struct Context {
    libusb_context* ctx = nullptr;
    int err = 0;
};

const Context& context() {
    static const Context c = [] {
        Context c;
        c.err = libusb_init(&c.ctx);
        if (c.err != 0) c.ctx = nullptr;
        return c;
    }();
    return c;
}

// A device list from libusb, freed (and its devices unreferenced) when dropped.
struct DeviceList {
    libusb_device** list = nullptr;
    ssize_t n = 0;
    DeviceList() = default;
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ~DeviceList() {
        if (list != nullptr) libusb_free_device_list(list, 1);
    }
};

struct ConfigDescriptor {
    libusb_config_descriptor* c = nullptr;
    ~ConfigDescriptor() {
        if (c != nullptr) libusb_free_config_descriptor(c);
    }
};

// The device's folder name in sysfs: "BUS-PORT.PORT...", or "usbBUS" for a root hub.
std::string sysfsDevice(libusb_device* dev) {
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    const int bus = libusb_get_bus_number(dev);
    if (n <= 0) return "usb" + std::to_string(bus);
    std::string s = std::to_string(bus) + "-";
    for (int i = 0; i < n; ++i) s += (i > 0 ? "." : "") + std::to_string(ports[i]);
    return s;
}

// The devices of the list with their ids and interfaces, in libusb's order.
std::vector<usbDev> describe(const DeviceList& dl) {
    std::vector<usbDev> out;
    for (ssize_t i = 0; i < dl.n; ++i) {
        libusb_device* dev = dl.list[i];
        usbDev d;
        d.dev = dev;
        libusb_device_descriptor dd{};
        if (libusb_get_device_descriptor(dev, &dd) == 0) {
            d.vid = dd.idVendor;
            d.pid = dd.idProduct;
        }
        ConfigDescriptor cfg;
        if (libusb_get_active_config_descriptor(dev, &cfg.c) == 0 && cfg.c != nullptr) {
            for (int k = 0; k < cfg.c->bNumInterfaces; ++k) {
                const libusb_interface& intf = cfg.c->interface[k];
                if (intf.num_altsetting < 1) continue;
                const libusb_interface_descriptor& alt = intf.altsetting[0];
                d.intfs.push_back({alt.bInterfaceClass, alt.bInterfaceNumber, chooseEndpoints(alt)});
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

void list(DeviceList& dl) {
    dl.n = libusb_get_device_list(context().ctx, &dl.list);
    if (dl.n < 0) {
        const int err = static_cast<int>(dl.n);
        dl.n = 0;
        dl.list = nullptr;
        throw libusbError(err);
    }
}

class libusbPipes : public usbPipes {
public:
    libusbPipes(libusb_device_handle* h, int intf, usbEndpoints ep) : h_(h), intf_(intf), ep_(ep) {}
    ~libusbPipes() override { close(); }

    usbXfer bulkRead(std::span<char> buf, int timeoutMs) override {
        if (ep_.in == 0) return {0, std::make_exception_ptr(USBError(usbCode::NotFound, "no bulk IN endpoint"))};
        return transfer(ep_.in, buf.data(), buf.size(), timeoutMs);
    }

    usbXfer bulkWrite(std::string_view buf, int timeoutMs) override {
        if (ep_.out == 0) return {0, std::make_exception_ptr(USBError(usbCode::NotFound, "no bulk OUT endpoint"))};
        if (buf.empty()) return {};
        // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
        return transfer(ep_.out, const_cast<char*>(buf.data()), buf.size(), timeoutMs);
    }

    std::exception_ptr clearHaltIn() override { return clear(ep_.in); }
    std::exception_ptr clearHaltOut() override { return clear(ep_.out); }

    void close() override {
        if (h_ == nullptr) return;
        // Releasing gives the interface back to the kernel's printer driver; an unplugged
        // device fails here, which changes nothing.
        (void)libusb_release_interface(h_, intf_);
        libusb_close(h_);
        h_ = nullptr;
    }

    bool hasIn() const override { return ep_.in != 0; }
    int inMaxPacket() const override { return ep_.inPacket; }

private:
    usbXfer transfer(uint8_t ep, char* data, size_t len, int timeoutMs) {
        if (h_ == nullptr) return {0, std::make_exception_ptr(USBError(usbCode::NoDevice, "closed"))};
        // A transfer longer than libusb's int takes a first part; the caller goes on with the rest.
        const int n = static_cast<int>(std::min<size_t>(len, INT_MAX));
        int done = 0;
        const int r = libusb_bulk_transfer(h_, ep, reinterpret_cast<unsigned char*>(data), n, &done, timeoutMs);
        return {done, r == 0 ? nullptr : std::make_exception_ptr(libusbError(r))};
    }

    std::exception_ptr clear(uint8_t ep) {
        if (h_ == nullptr || ep == 0) return std::make_exception_ptr(USBError(usbCode::NotFound, "no such endpoint"));
        const int r = libusb_clear_halt(h_, ep);
        return r == 0 ? nullptr : std::make_exception_ptr(libusbError(r));
    }

    libusb_device_handle* h_;
    int intf_;
    usbEndpoints ep_;
};

// A device handle, closed when dropped unless handed on.
struct Handle {
    libusb_device_handle* h = nullptr;
    ~Handle() {
        if (h != nullptr) libusb_close(h);
    }
};

}  // namespace

usbCode libusbCode(int err) {
    if (err <= LIBUSB_ERROR_IO && err >= LIBUSB_ERROR_NOT_SUPPORTED) return static_cast<usbCode>(-err);
    return usbCode::Other;
}

USBError libusbError(int err) { return USBError(libusbCode(err), libusb_error_name(err)); }

usbEndpoints chooseEndpoints(const libusb_interface_descriptor& d) {
    usbEndpoints ep;
    for (int i = 0; i < d.bNumEndpoints && d.endpoint != nullptr; ++i) {
        const libusb_endpoint_descriptor& e = d.endpoint[i];
        if ((e.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) continue;
        if ((e.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
            if (ep.in == 0) {
                ep.in = e.bEndpointAddress;
                ep.inPacket = e.wMaxPacketSize & 0x7FF;  // the upper bits count extra transactions
            }
        } else if (ep.out == 0) {
            ep.out = e.bEndpointAddress;
        }
    }
    return ep;
}

bool usbDev::isPrinter() const {
    return std::any_of(intfs.begin(), intfs.end(), [](const usbIntf& i) { return i.cls == kPrinterClass; });
}

int chooseDevice(const std::vector<usbDev>& devs, int64_t vendor, bool vendorGiven, int64_t product) {
    for (size_t i = 0; i < devs.size(); ++i) {
        const usbDev& d = devs[i];
        if (vendorGiven ? d.vid == vendor && (product == 0 || d.pid == product) : d.isPrinter())
            return static_cast<int>(i);
    }
    return -1;
}

int chooseInterface(const usbDev& d) {
    for (size_t i = 0; i < d.intfs.size(); ++i)
        if (d.intfs[i].cls == kPrinterClass) return static_cast<int>(i);
    for (size_t i = 0; i < d.intfs.size(); ++i)
        if (d.intfs[i].number == 0) return static_cast<int>(i);
    return -1;
}

std::string sysfsName(const std::string& root, const std::string& dev, const std::string& file) {
    std::string s;
    try {
        // sysfs says every attribute is 4096 bytes long, so the cap is above that.
        s = sys::ReadFileIfExists(sys::Join({root, dev, file}), 8192).value_or("");
    } catch (const std::exception&) {
        return "";
    }
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (s.size() >= kMaxName) return "";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            s[i] = ' ';
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            // A C1 control in UTF-8: two bytes become one space.
            s.replace(i, 2, " ");
        }
    }
    return s;
}

std::vector<USBDevice> FindPrinters() {
    const Context& c = context();
    if (c.err != 0) throw libusbError(c.err);
    DeviceList dl;
    list(dl);
    std::vector<USBDevice> out;
    for (const usbDev& d : describe(dl)) {
        if (!d.isPrinter()) continue;
        const std::string name = sysfsDevice(d.dev);
        out.push_back({d.vid, d.pid, sysfsName(kSysfsUSB, name, "manufacturer"), sysfsName(kSysfsUSB, name, "product")});
    }
    return out;
}

std::unique_ptr<Transport> openUSB(int64_t vendor, bool vendorGiven, int64_t product, int64_t size, double delay) {
    const Context& c = context();
    if (c.err != 0) throw USBError(usbCode::NotSupported, libusb_error_name(c.err));
    DeviceList dl;
    list(dl);
    const std::vector<usbDev> devs = describe(dl);
    const int di = chooseDevice(devs, vendor, vendorGiven, product);
    if (di < 0) throw py::RuntimeError("USB printer not found (run `scrivlet printer list --scan`)");
    const usbDev& d = devs[static_cast<size_t>(di)];
    const int ii = chooseInterface(d);
    if (ii < 0) throw USBError(usbCode::NotFound, "device has no active configuration");
    const usbIntf& intf = d.intfs[static_cast<size_t>(ii)];

    Handle h;
    if (const int r = libusb_open(d.dev, &h.h); r != 0) throw libusbError(r);
    // The kernel's printer driver (usblp) holds the interface: libusb lends it to us for the
    // claim and gives it back when the interface is released.
    (void)libusb_set_auto_detach_kernel_driver(h.h, 1);
    if (const int r = libusb_claim_interface(h.h, intf.number); r != 0) throw libusbError(r);
    auto pipes = std::make_unique<libusbPipes>(h.h, intf.number, intf.ep);
    h.h = nullptr;
    return newUSBTransport(std::move(pipes), size, delay);
}

}  // namespace transport
