/*
 * Feeds config dicts to transport::Open and checks the exact refusal text, or the values that
 * reach the USB opener. Tables of dicts go through raised(), whose result is compared with the
 * error text, or with "<nil>" when nothing was thrown. The opener and the resolver are shared
 * hooks that Open uses, so a test puts its fakes in place before the first call, and their
 * destructors put the saved hooks back. The last test calls transport::pyInt directly, to pin the
 * integer rules that the USB ids follow.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <cmath>

#include "fixture.h"

namespace {

using transporttest::raised;

// Builds a config entry inside an expression, so a table row can state its dict as a braced list
// of pairs.
py::Dict dict(std::initializer_list<std::pair<std::string, py::Value>> items) {
    py::Dict d = py::NewDict();
    for (const auto& [k, v] : items) d.Set(k, v);
    return d;
}

// What Open handed to the USB opener.
struct USBCall {
    // No row expects -1 in any of these fields, so values left over from a call that never
    // happened can't pass for a real result of zeros.
    int64_t vendor = -1;
    // Tells an explicit vendor 0 from a missing or None vendor; both arrive as vendor 0.
    bool given = false;
    int64_t product = -1, size = -1;
    double delay = -1;
    // Stays 0 in the expected rows and isn't compared there; the test checks the running count
    // instead.
    int calls = 0;
};

// The installed lambda holds this object's address, so the recorder must stay where it was built
// until its destructor has put the saved opener back.
struct RecordUSB {
    // Member initialisers run before the constructor body, so this copies the real opener before
    // the fake replaces it.
    transport::USBOpener saved = transport::usbOpener();
    USBCall call;
    RecordUSB() {
        transport::usbOpener() = [this](int64_t v, bool g, int64_t p, int64_t s, double d) {
            // The right side is evaluated before the assignment, so the old count plus one
            // survives the overwriting of the whole record.
            call = {v, g, p, s, d, call.calls + 1};
            return std::unique_ptr<transport::Transport>();
        };
    }
    ~RecordUSB() { transport::usbOpener() = saved; }
};

// A name lookup that knows no name, so no test ever asks a real resolver.
struct NoNames {
    transport::Resolver saved = transport::resolver();
    NoNames() {
        // The result pointer is left unset, as the error code tells the caller that there is no
        // address list. The row with host true needs this to get its "can't find the host True".
        transport::resolver() = [](const std::string&, const std::string&, addrinfo**) { return EAI_NONAME; };
    }
    ~NoNames() { transport::resolver() = saved; }
};

// Each row must fail with this exact text. The order of Open's checks shows in it too: a bad
// chunk_size is reported although the host is fine, and port 0 proves that host 10 was accepted.
TEST(Open, KeyRulesAndRefusals) {
    RecordUSB usb;
    NoNames names;
    const std::string noHost = "network printer needs `host` (see `scrivlet config doctor`)";
    struct Case {
        py::Dict d;
        std::string want;
    };
    const std::vector<Case> cases = {
        {dict({}), noHost},
        // A false type means network.
        {dict({{"type", ""}}), noHost},
        {dict({{"type", false}}), noHost},
        {dict({{"type", int64_t(0)}}), noHost},
        {dict({{"type", nullptr}}), noHost},
        {dict({{"type", "Network"}}), noHost},
        {dict({{"type", int64_t(5)}}), "TypeError: lower"},
        {dict({{"type", " usb"}}), "unknown printer type \" usb\" (use usb, network, serial, cups, file or windows)"},
        {dict({{"type", "lp\t1"}}), "unknown printer type \"lp\\t1\" (use usb, network, serial, cups, file or windows)"},
        // Chunk settings are read for every type, even one that ignores them.
        {dict({{"host", "10.0.0.1"}, {"chunk_size", "lots"}}), "ValueError: invalid literal for int() with base 10: 'lots'"},
        {dict({{"host", "10.0.0.1"}, {"chunk_delay", "soon"}}), "ValueError: could not convert string to float: 'soon'"},
        {dict({{"host", "10.0.0.1"}, {"chunk_delay", "nan"}}), "chunk_delay must be a number of seconds, not nan"},
        {dict({{"host", "10.0.0.1"}, {"chunk_delay", -INFINITY}}), "chunk_delay must be a number of seconds, not -inf"},
        // Hosts: 0 is no host, 10 is a host (its port is what fails here), true is the name True.
        {dict({{"host", int64_t(0)}}), noHost},
        {dict({{"host", int64_t(10)}, {"port", int64_t(0)}}),
         "port 0 isn't a TCP port (use 1 to 65535; most printers use 9100)"},
        {dict({{"host", true}}), "can't find the host True (check the name, or use the printer's IP address)"},
        {dict({{"host", "10.0.0.1"}, {"port", nullptr}}),
         "TypeError: int() argument must be a string, a bytes-like object or a real number, not 'NoneType'"},
        {dict({{"host", "10.0.0.1"}, {"port", int64_t(65536)}}),
         "port 65536 isn't a TCP port (use 1 to 65535; most printers use 9100)"},
        {dict({{"host", "10.0.0.1"}, {"port", "-1"}}), "port -1 isn't a TCP port (use 1 to 65535; most printers use 9100)"},
        {dict({{"host", std::string("10.0.0.1\0evil", 13)}}), "`host` can't hold a NUL character"},
        // Serial, print queue, file and windows entries.
        {dict({{"type", "serial"}}), "a serial printer needs port: in its config entry (see scrivlet config doctor)"},
        {dict({{"type", "serial"}, {"port", nullptr}}), "no such file or device"},
        {dict({{"type", "serial"}, {"port", "/dev/x"}, {"baudrate", "fast"}}),
         "ValueError: invalid literal for int() with base 10: 'fast'"},
        {dict({{"type", "serial"}, {"port", std::string("/dev/tty\0S0", 11)}}), "`port` can't hold a NUL character"},
        {dict({{"type", "cups"}}), "a cups printer needs queue: in its config entry (see scrivlet config doctor)"},
        {dict({{"type", "file"}}), "a file printer needs path: in its config entry (see scrivlet config doctor)"},
        {dict({{"type", "windows"}}), "a windows printer needs name: in its config entry (see scrivlet config doctor)"},
        {dict({{"type", "windows"}, {"name", "POS-80"}}),
         "the `windows` printer type is not available in this build (use network or cups)"},
        {dict({{"type", "usb"}, {"vendor_id", "0xZZ"}}), "ValueError: invalid literal for int() with base 0: '0xZZ'"},
        {dict({{"type", "usb"}, {"product_id", 1.5}}), "ValueError: invalid literal for int() with base 0: '1.5'"},
    };
    for (const Case& c : cases) EXPECT_EQ(raised([&] { transport::Open(c.d); }), c.want) << py::Repr(py::Value(c.d));
    // The rows with unreadable USB ids fail while the entry is parsed, before the opener could
    // run.
    EXPECT_EQ(usb.call.calls, 0);
}

// Where the conversion rules show in the values: "0x0416" arrives as 1046, "1_046" as the same
// number, and a chunk_size of 1.9 as 1. A negative size passes through as it is, so its meaning is
// left to the transport.
TEST(Open, USBEntriesReachTheUSBOpener) {
    RecordUSB usb;
    struct Case {
        py::Dict d;
        USBCall want;
    };
    const std::vector<Case> cases = {
        {dict({{"type", "USB"}}), {0, false, 0, 0, 0, 0}},
        {dict({{"type", "usb"}, {"vendor_id", "0x0416"}, {"product_id", "0x5011"}}), {1046, true, 0x5011, 0, 0, 0}},
        {dict({{"type", "usb"}, {"vendor_id", true}}), {1, true, 0, 0, 0, 0}},
        {dict({{"type", "usb"}, {"vendor_id", nullptr}, {"product_id", nullptr}}), {0, false, 0, 0, 0, 0}},
        {dict({{"type", "usb"}, {"vendor_id", int64_t(0)}}), {0, true, 0, 0, 0, 0}},
        {dict({{"type", "usb"}, {"vendor_id", "1_046"}}), {1046, true, 0, 0, 0, 0}},
        // Chunks: the empty text is 0, integers truncate, texts are decimal.
        {dict({{"type", "usb"}, {"chunk_size", ""}, {"chunk_delay", ""}}), {0, false, 0, 0, 0, 0}},
        {dict({{"type", "usb"}, {"chunk_size", 1.9}, {"chunk_delay", "0.02"}}), {0, false, 0, 1, 0.02, 0}},
        {dict({{"type", "usb"}, {"chunk_size", "-5"}, {"chunk_delay", int64_t(1)}}), {0, false, 0, -5, 1, 0}},
    };
    for (const Case& c : cases) {
        // One recorder serves all rows, so the count is compared with its value before this row;
        // that catches both a missing call and a second one.
        const int before = usb.call.calls;
        // The recorder hands back a null transport, and Open must pass that on without throwing.
        EXPECT_EQ(raised([&] { transport::Open(c.d); }), "<nil>");
        const USBCall& got = usb.call;
        const std::string what = py::Repr(py::Value(c.d));
        EXPECT_EQ(got.calls, before + 1) << what;
        EXPECT_EQ(got.vendor, c.want.vendor) << what;
        EXPECT_EQ(got.given, c.want.given) << what;
        EXPECT_EQ(got.product, c.want.product) << what;
        EXPECT_EQ(got.size, c.want.size) << what;
        EXPECT_EQ(got.delay, c.want.delay) << what;
    }
}

// None counts as absent, while false is a present 0. Text is read in base 0, where the prefix
// picks the base: "0x0416" is 4*256 + 16 + 6 = 1046, and "0o17" is 8 + 7 = 15.
TEST(PyInt, PresenceAndBases) {
    struct Case {
        py::Value v;
        bool given;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {nullptr, false, 0}, {true, true, 1},         {false, true, 0},       {int64_t(-7), true, -7},
        {"0x0416", true, 1046}, {"0o17", true, 15},   {"0b101", true, 5},     {" 42 ", true, 42},
    };
    for (const Case& c : cases) {
        const std::optional<int64_t> got = transport::pyInt(&c.v);
        EXPECT_EQ(got.has_value(), c.given) << py::Repr(c.v);
        // The default of 0 makes an absent value look like a real 0, which is why presence is
        // checked on its own above.
        EXPECT_EQ(got.value_or(0), c.want) << py::Repr(c.v);
    }
    // A null pointer stands for a key that isn't there; the first row covers a pointer to a value
    // that is None.
    EXPECT_FALSE(transport::pyInt(nullptr).has_value());
    // A leading zero is not an octal number in base 0.
    const py::Value bad = "010";
    EXPECT_EQ(raised([&] { transport::pyInt(&bad); }), "ValueError: invalid literal for int() with base 0: '010'");
}

}  // namespace
