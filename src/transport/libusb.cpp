// USB printers on Linux through libusb: listing devices with their interfaces and the kernel
// drivers bound to them, and the opened device that the USB connection claims and transfers on.
#include <algorithm>
#include <climits>

#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "transport/usb.h"

namespace transport {

namespace {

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

// The name of the kernel driver bound to an interface ("usblp"), from sysfs; empty for none.
std::string sysfsDriver(const std::string& dev, int config, int number) {
    const std::string link = sys::Join(
        {kSysfsUSB, dev + ":" + std::to_string(config) + "." + std::to_string(number), "driver"});
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return "";
    return sys::Base(std::string(buf, static_cast<size_t>(n)));
}

// A device opened through libusb. The device stays referenced, so that it can be opened
// again after a close.
class libusbHandle : public usbHandle {
public:
    libusbHandle(std::shared_ptr<libusb_device> dev, libusb_device_handle* h) : dev_(std::move(dev)), h_(h) {}
    ~libusbHandle() override { close(); }

    int driverActive(int intf) override { return h_ ? libusb_kernel_driver_active(h_, intf) : closed(); }
    int detach(int intf) override { return h_ ? libusb_detach_kernel_driver(h_, intf) : closed(); }
    int attach(int intf) override { return h_ ? libusb_attach_kernel_driver(h_, intf) : closed(); }
    int claim(int intf) override { return h_ ? libusb_claim_interface(h_, intf) : closed(); }
    int release(int intf) override { return h_ ? libusb_release_interface(h_, intf) : closed(); }
    int bulk(uint8_t ep, char* data, int len, int* done, int timeoutMs) override {
        *done = 0;
        if (h_ == nullptr) return closed();
        return libusb_bulk_transfer(h_, ep, reinterpret_cast<unsigned char*>(data), len, done, timeoutMs);
    }
    int clearHalt(uint8_t ep) override { return h_ ? libusb_clear_halt(h_, ep) : closed(); }
    void close() override {
        if (h_ != nullptr) libusb_close(h_);
        h_ = nullptr;
    }
    int reopen() override { return h_ ? 0 : libusb_open(dev_.get(), &h_); }

private:
    static int closed() { return LIBUSB_ERROR_NO_DEVICE; }
    std::shared_ptr<libusb_device> dev_;
    libusb_device_handle* h_;
};

// The devices of the list with their ids and interfaces, in libusb's order.
std::vector<usbDev> describe(const DeviceList& dl) {
    std::vector<usbDev> out;
    for (ssize_t i = 0; i < dl.n; ++i) {
        libusb_device* dev = dl.list[i];
        usbDev d;
        d.path = sysfsDevice(dev);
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
                d.intfs.push_back({alt.bInterfaceClass, alt.bInterfaceNumber, chooseEndpoints(alt),
                                   sysfsDriver(d.path, cfg.c->bConfigurationValue, alt.bInterfaceNumber)});
            }
        }
        std::shared_ptr<libusb_device> ref(libusb_ref_device(dev), libusb_unref_device);
        d.open = [ref]() -> std::unique_ptr<usbHandle> {
            libusb_device_handle* h = nullptr;
            if (const int r = libusb_open(ref.get(), &h); r != 0) throw libusbError(r);
            return std::make_unique<libusbHandle>(ref, h);
        };
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<usbDev> listDevices() {
    const Context& c = context();
    if (c.err != 0) throw usbUnavailable(libusbCode(c.err), libusb_error_name(c.err));
    DeviceList dl;
    dl.n = libusb_get_device_list(c.ctx, &dl.list);
    if (dl.n < 0) {
        const int err = static_cast<int>(dl.n);
        dl.n = 0;
        dl.list = nullptr;
        throw libusbError(err);
    }
    return describe(dl);
}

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

usbLister& usbDevices() {
    static usbLister list = listDevices;
    return list;
}

std::vector<USBDevice> FindPrinters() {
    std::vector<USBDevice> out;
    for (const usbDev& d : usbDevices()()) {
        if (!d.isPrinter()) continue;
        out.push_back({d.vid, d.pid, sysfsName(kSysfsUSB, d.path, "manufacturer"), sysfsName(kSysfsUSB, d.path, "product")});
    }
    return out;
}

}  // namespace transport
