// Open: a printer entry's settings, read with Python's rules, to a connection of its type.
#include <cmath>

#include "text/format.h"
#include "text/unicode.h"
#include "transport/internal.h"

namespace transport {

namespace {

// Missing, None and "" all count as not given, so the two readers below turn them into 0. Text of
// spaces is not empty and goes on to the conversion.
bool nullOrEmpty(const py::Value* v) {
    return v == nullptr || v->IsNone() || (v->kind() == py::Value::Kind::Str && v->AsStr().empty());
}

// A text setting as py::Str has it; a NUL would cut the text short in every system call.
std::string textOf(const py::Dict& d, std::string_view key) {
    std::string s = py::Str(d.GetOr(key, nullptr));
    if (s.find('\0') != std::string::npos) throw Error(text::Format("`%s` can't hold a NUL character", key));
    return s;
}

}  // namespace

// An empty result keeps "not given" apart from a real 0, which Open passes on for the vendor id.
// Unlike pyNumInt, "" is not taken as absent here: it reaches the conversion.
std::optional<int64_t> pyInt(const py::Value* v) {
    if (v == nullptr || v->IsNone()) return std::nullopt;
    if (v->kind() == py::Value::Kind::Bool) return v->AsBool() ? 1 : 0;
    if (v->kind() == py::Value::Kind::Int) return v->AsInt();
    // Base 0 lets the prefix choose the base, so the text "0x04b8" gives 1208 and "1208" gives the
    // same.
    return py::IntBase(py::Str(*v), 0);
}

int64_t pyNumInt(const py::Value* v) { return nullOrEmpty(v) ? 0 : py::Int(*v); }

double pyNumFloat(const py::Value* v) { return nullOrEmpty(v) ? 0 : py::Float(*v); }

// Returns a reference to the one stored opener, so assigning through it changes what later Open
// calls use for USB.
USBOpener& usbOpener() {
    static USBOpener open = openUSB;
    return open;
}

std::unique_ptr<Transport> Open(const py::Dict& d) {
    std::string kind = "network";
    // A missing or falsy type keeps "network"; lowering the rest makes "USB" match "usb" below.
    if (const py::Value type = d.Get("type"); py::Truthy(type)) kind = text::Lower(py::MustStr(type, "lower"));

    // Read for every type, so a bad value stops any entry, even one that does not chunk.
    const int64_t size = pyNumInt(d.Find("chunk_size"));
    const double delay = pyNumFloat(d.Find("chunk_delay"));
    // Python's float accepts "nan" and "inf", so the conversion alone lets them through. A
    // negative delay passes this test.
    if (!std::isfinite(delay))
        throw Error(text::Format("chunk_delay must be a number of seconds, not %s", py::Str(delay)));

    if (kind == "usb") {
        const std::optional<int64_t> vendor = pyInt(d.Find("vendor_id"));
        const int64_t product = pyInt(d.Find("product_id")).value_or(0);
        return usbOpener()(vendor.value_or(0), vendor.has_value(), product, size, delay);
    }
    if (kind == "network") {
        if (!py::Truthy(d.Get("host"))) throw py::RuntimeError("network printer needs `host` (see `scrivlet config doctor`)");
        const std::string host = textOf(d, "host");
        // For a network entry port is a number; the serial branch reads the same key as the
        // device's path.
        const int64_t port = d.Has("port") ? py::Int(d.GetOr("port", nullptr)) : 9100;
        return openNetwork(host, port);
    }
    if (kind == "serial") {
        if (!d.Has("port")) throw needs("serial", "port");
        const std::string device = textOf(d, "port");
        const int64_t rate = d.Has("baudrate") ? py::Int(d.GetOr("baudrate", nullptr)) : 115200;
        return openSerial(device, rate);
    }
    if (kind == "cups") {
        if (!d.Has("queue")) throw needs("cups", "queue");
        return newCups(textOf(d, "queue"));
    }
    if (kind == "file") {
        if (!d.Has("path")) throw needs("file", "path");
        return openFile(textOf(d, "path"), size, delay);
    }
    if (kind == "windows") {
        // The name is checked and converted before the refusal, so a bad name is reported first.
        if (!d.Has("name")) throw needs("windows", "name");
        (void)py::Str(d.GetOr("name", nullptr));
        throw py::RuntimeError("the `windows` printer type is not available in this build (use network or cups)");
    }
    // The message shows the lowered type: "LPT" appears as "lpt".
    throw Error(text::Format("unknown printer type %q (use usb, network, serial, cups, file or windows)", kind));
}

}  // namespace transport
