// libusb, opened on its first use (sys::Library). Only printers on USB need it, yet linked the
// usual way it and libudev are loaded and bound before main on every command. These are
// libusb's own functions; each finds the real one when first called and calls it. A libusb
// function the program calls must be listed here, or the program does not link.
//
// Without the library, starting libusb fails and its error's name is the reason the library
// could not be opened, so a USB printer reports why it can't be reached.
#include <libusb.h>

#include "sys/library.h"

namespace {

sys::Library& library() {
    static sys::Library lib("libusb-1.0.so.0");
    return lib;
}

// What a call gives while the library can't be opened (an int, as the functions return).
constexpr int kNoLibrary = LIBUSB_ERROR_NOT_SUPPORTED;

}  // namespace

#define USB_CALL(ret, name, fail, params, args) SYS_LIBRARY_CALL(library(), ret, name, fail, params, args)
#define USB_CALL_VOID(name, params, args) SYS_LIBRARY_CALL_VOID(library(), name, params, args)

USB_CALL(int, libusb_init, kNoLibrary, (libusb_context * *ctx), (ctx))
USB_CALL(ssize_t, libusb_get_device_list, kNoLibrary, (libusb_context * ctx, libusb_device*** list),
         (ctx, list))
USB_CALL_VOID(libusb_free_device_list, (libusb_device * *list, int unref), (list, unref))
USB_CALL(libusb_device*, libusb_ref_device, nullptr, (libusb_device * dev), (dev))
USB_CALL_VOID(libusb_unref_device, (libusb_device * dev), (dev))
USB_CALL(int, libusb_get_device_descriptor, kNoLibrary,
         (libusb_device * dev, struct libusb_device_descriptor* desc), (dev, desc))
USB_CALL(int, libusb_get_active_config_descriptor, kNoLibrary,
         (libusb_device * dev, struct libusb_config_descriptor** config), (dev, config))
USB_CALL_VOID(libusb_free_config_descriptor, (struct libusb_config_descriptor * config), (config))
USB_CALL(uint8_t, libusb_get_bus_number, 0, (libusb_device * dev), (dev))
USB_CALL(int, libusb_get_port_numbers, kNoLibrary, (libusb_device * dev, uint8_t* ports, int len),
         (dev, ports, len))
USB_CALL(int, libusb_open, kNoLibrary, (libusb_device * dev, libusb_device_handle** handle),
         (dev, handle))
USB_CALL_VOID(libusb_close, (libusb_device_handle * handle), (handle))
USB_CALL(int, libusb_kernel_driver_active, kNoLibrary, (libusb_device_handle * h, int iface),
         (h, iface))
USB_CALL(int, libusb_detach_kernel_driver, kNoLibrary, (libusb_device_handle * h, int iface),
         (h, iface))
USB_CALL(int, libusb_attach_kernel_driver, kNoLibrary, (libusb_device_handle * h, int iface),
         (h, iface))
USB_CALL(int, libusb_claim_interface, kNoLibrary, (libusb_device_handle * h, int iface), (h, iface))
USB_CALL(int, libusb_release_interface, kNoLibrary, (libusb_device_handle * h, int iface),
         (h, iface))
USB_CALL(int, libusb_clear_halt, kNoLibrary, (libusb_device_handle * h, unsigned char endpoint),
         (h, endpoint))
USB_CALL(int, libusb_bulk_transfer, kNoLibrary,
         (libusb_device_handle * h, unsigned char endpoint, unsigned char* data, int length, int* actual,
          unsigned int timeout),
         (h, endpoint, data, length, actual, timeout))

// The name of an error; while the library can't be opened, why.
extern "C" const char* libusb_error_name(int code) {
    static const auto real = sys::Function<decltype(&::libusb_error_name)>(library(), "libusb_error_name");
    return real != nullptr ? real(code) : library().Error().c_str();
}
