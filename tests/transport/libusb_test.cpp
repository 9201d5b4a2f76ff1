// The libusb layer: its error table, the choice of endpoints, device names from sysfs, and
// the real library listing whatever this machine has.
#include <gtest/gtest.h>

#include "fixture.h"
#include "transport/usb.h"

namespace {

using transport::usbCode;
using transporttest::raised;

TEST(Libusb, ErrorsMapOneToOne) {
    struct Case {
        int err;
        usbCode code;
        std::string name;
    };
    // The library's codes run from -1 to -12, with OTHER apart at -99. The last row, -13, is a
    // number it doesn't define: it shares the code Other but keeps the library's own text for
    // unknown errors.
    const std::vector<Case> cases = {
        {LIBUSB_ERROR_IO, usbCode::IO, "LIBUSB_ERROR_IO"},
        {LIBUSB_ERROR_INVALID_PARAM, usbCode::InvalidParam, "LIBUSB_ERROR_INVALID_PARAM"},
        {LIBUSB_ERROR_ACCESS, usbCode::Access, "LIBUSB_ERROR_ACCESS"},
        {LIBUSB_ERROR_NO_DEVICE, usbCode::NoDevice, "LIBUSB_ERROR_NO_DEVICE"},
        {LIBUSB_ERROR_NOT_FOUND, usbCode::NotFound, "LIBUSB_ERROR_NOT_FOUND"},
        {LIBUSB_ERROR_BUSY, usbCode::Busy, "LIBUSB_ERROR_BUSY"},
        {LIBUSB_ERROR_TIMEOUT, usbCode::Timeout, "LIBUSB_ERROR_TIMEOUT"},
        {LIBUSB_ERROR_OVERFLOW, usbCode::Overflow, "LIBUSB_ERROR_OVERFLOW"},
        {LIBUSB_ERROR_PIPE, usbCode::Pipe, "LIBUSB_ERROR_PIPE"},
        {LIBUSB_ERROR_INTERRUPTED, usbCode::Interrupted, "LIBUSB_ERROR_INTERRUPTED"},
        {LIBUSB_ERROR_NO_MEM, usbCode::NoMem, "LIBUSB_ERROR_NO_MEM"},
        {LIBUSB_ERROR_NOT_SUPPORTED, usbCode::NotSupported, "LIBUSB_ERROR_NOT_SUPPORTED"},
        {LIBUSB_ERROR_OTHER, usbCode::Other, "LIBUSB_ERROR_OTHER"},
        {-13, usbCode::Other, "**UNKNOWN**"},
    };
    for (const Case& c : cases) {
        const transport::USBError e = transport::libusbError(c.err);
        EXPECT_EQ(e.Code, c.code) << c.name;
        // A code is the library's number with its sign turned, so ACCESS, -3, becomes 3. OTHER
        // can't follow that rule and is 13, as is the unknown -13.
        EXPECT_EQ(int(e.Code), c.err == LIBUSB_ERROR_OTHER || c.err == -13 ? 13 : -c.err) << c.name;
        EXPECT_EQ(e.Detail, c.name);
        EXPECT_EQ(e.what(), transport::usbSentence(c.code) + " (" + c.name + ")");
    }
    EXPECT_STREQ(transport::libusbError(LIBUSB_ERROR_ACCESS).what(),
                 "permission denied (on Linux, see the udev rule in the install guide) (LIBUSB_ERROR_ACCESS)");
}

// Builds a descriptor with the fields not set here left zero. Bit 7 of the address gives the
// direction: 0x82 is IN endpoint 2, 0x02 is OUT endpoint 2.
libusb_endpoint_descriptor endpoint(uint8_t address, uint8_t type, uint16_t packet) {
    libusb_endpoint_descriptor e{};
    e.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    e.bDescriptorType = LIBUSB_DT_ENDPOINT;
    e.bEndpointAddress = address;
    e.bmAttributes = type;
    e.wMaxPacketSize = packet;
    return e;
}

TEST(Libusb, EndpointsByDirectionNeverIsochronous) {
    const uint8_t bulk = LIBUSB_TRANSFER_TYPE_BULK, iso = LIBUSB_TRANSFER_TYPE_ISOCHRONOUS,
                  intr = LIBUSB_TRANSFER_TYPE_INTERRUPT;
    struct Case {
        std::string name;
        std::vector<libusb_endpoint_descriptor> eps;
        uint8_t out, in;
        int packet;
    };
    // The first usable endpoint of each direction wins, in whatever order they are listed, and a
    // missing one is reported as 0. The packet size is that of the IN endpoint, hence 8 where a
    // 64-byte OUT is paired with an interrupt IN. In 0x1400 the size is the low 11 bits, 0x400 or
    // 1024 bytes; bit 12 belongs to the count of extra transactions per microframe.
    const std::vector<Case> cases = {
        {"OUT then IN", {endpoint(0x01, bulk, 64), endpoint(0x82, bulk, 64)}, 0x01, 0x82, 64},
        {"IN listed first", {endpoint(0x81, bulk, 512), endpoint(0x02, bulk, 512)}, 0x02, 0x81, 512},
        {"isochronous IN skipped", {endpoint(0x83, iso, 1023), endpoint(0x01, bulk, 64), endpoint(0x82, bulk, 64)},
         0x01, 0x82, 64},
        {"isochronous OUT skipped", {endpoint(0x03, iso, 1023), endpoint(0x04, bulk, 64)}, 0x04, 0, 0},
        {"second OUT ignored", {endpoint(0x01, bulk, 64), endpoint(0x02, bulk, 64), endpoint(0x83, bulk, 64)}, 0x01,
         0x83, 64},
        {"interrupt IN is taken", {endpoint(0x01, bulk, 64), endpoint(0x82, intr, 8)}, 0x01, 0x82, 8},
        {"high-bandwidth bits dropped", {endpoint(0x01, bulk, 512), endpoint(0x81, intr, 0x1400)}, 0x01, 0x81, 0x400},
        {"no IN", {endpoint(0x01, bulk, 64)}, 0x01, 0, 0},
        {"no endpoints", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        libusb_interface_descriptor d{};
        d.bNumEndpoints = uint8_t(c.eps.size());
        // The descriptor only points into the case's vector, so the case must outlive the call. An
        // empty list is passed as a null pointer with a count of 0.
        d.endpoint = c.eps.empty() ? nullptr : c.eps.data();
        const transport::usbEndpoints ep = transport::chooseEndpoints(d);
        EXPECT_EQ(ep.out, c.out) << c.name;
        EXPECT_EQ(ep.in, c.in) << c.name;
        EXPECT_EQ(ep.inPacket, c.packet) << c.name;
    }
}

// n letters and a line feed, as sysfs ends a name. Out of line: g++ 12 warns falsely about
// texts added together inside a table of cases.
[[gnu::noinline]] std::string letters(size_t n, const char* end) { return std::string(n, 'n') + end; }

TEST(Libusb, NamesFromSysfs) {
    transporttest::TempDir t;
    std::filesystem::create_directories(t.p("1-2.3"));
    struct Case {
        std::string file, content, want;
    };
    // One line feed at the end is removed, and each control character left becomes a space:
    // "two\nlines\r\n" loses its last byte, then gives "two lines " with the carriage return as
    // the final space. The limit counts the line feed: 1023 letters and the feed, 1024 bytes, are
    // kept whole, while one letter more gives an empty name, not a shortened one. The pair C2 9B
    // is a single control character in UTF-8 and becomes one space, but C3 A9 is a letter and
    // stays. The split literals keep the hex escapes from swallowing the characters after them.
    const std::vector<Case> cases = {
        {"product", "POS-80C\n", "POS-80C"},
        {"manufacturer", "Printer Co", "Printer Co"},
        {"long", letters(1023, "\n"), letters(1023, "")},
        {"toolong", letters(1024, "\n"), ""},
        {"escapes", "Evil\x1b[2J\x1b]0;x\x07Name\n", "Evil [2J ]0;x Name"},
        {"lines", "two\nlines\r\n", "two lines "},
        {"c1", "a\xc2\x9b" "31mb\xc3\xa9", "a 31mb\xc3\xa9"},
        {"del", "a\x7f" "b", "a b"},
    };
    for (const Case& c : cases) {
        t.put("1-2.3/" + c.file, c.content);
        EXPECT_EQ(transport::sysfsName(t.root, "1-2.3", c.file), c.want) << c.file;
    }
    // A missing file and a missing device folder both give an empty name; neither raises.
    EXPECT_EQ(transport::sysfsName(t.root, "1-2.3", "missing"), "");
    EXPECT_EQ(transport::sysfsName(t.root, "9-9", "product"), "");
}

TEST(Libusb, TheRealLibraryListsThisMachine) {
    std::vector<transport::USBDevice> found;
    // A machine without printers passes too: the list is then empty and the loop below checks
    // nothing.
    EXPECT_EQ(raised([&] { found = transport::FindPrinters(); }), "<nil>");
    for (const transport::USBDevice& d : found) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would fail the
        // comparison without the cast.
        for (char ch : d.Manufacturer + d.Product) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
    }
    // No device has these ids.
    py::Dict d = py::NewDict();
    // The ids go in as hexadecimal text, not as integers.
    d.Set("type", "usb");
    d.Set("vendor_id", "0xffff");
    d.Set("product_id", "0xfffe");
    // The lookup has to fail inside Open itself, before there is a transport to return, and the
    // message must match word for word, including the command it suggests.
    EXPECT_EQ(raised([&] { transport::Open(d); }), "USB printer not found (run `scrivlet printer list --scan`)");
}

}  // namespace
