// printer send: a job file to a printer byte for byte, unless it holds settings commands.
#include "cli/errors.h"
#include "cli/printer.h"
#include "cli/process.h"
#include "cli/report.h"
#include "road/print.h"
#include "sys/ascii.h"

namespace cli {

namespace {

// A job is a few pages of raster bands; a file beyond this is no job of ours.
constexpr std::size_t kMaxJobFile = std::size_t(64) << 20;

std::string findingText(const std::vector<escpos::Finding>& found) {
    std::string s;
    for (const escpos::Finding& f : found) {
        if (!s.empty()) s += ", ";
        s += text::Format("%s at byte %d", f.Name, f.Offset);
        if (f.Count > 1) s += text::Format(" (%d times)", f.Count);
    }
    return s;
}

}  // namespace

bool isSPRT(const scrivcfg::Printer& p) {
    const scrivcfg::USBIds id = p.USBID();
    if (id.Ok && id.Vendor == 0x0483 && id.Product == 0x5720) return true;
    const std::string model = sys::LowerASCII(p.Model());
    for (const char* m : {"sprt", "mht-p80", "mhtp80"})
        if (model.find(m) != std::string::npos) return true;
    return false;
}

json::Value findingList(const std::vector<escpos::Finding>& found) {
    json::Value list = json::Array();
    for (const escpos::Finding& f : found)
        list.Push(json::Object({{"command", f.Name}, {"count", f.Count}, {"offset", f.Offset}}));
    return list;
}

void sendCheck(const Opts& o, const scrivcfg::Printer& p, const std::string& file,
               const std::vector<escpos::Finding>& found) {
    if (found.empty()) return;
    const std::string list = findingText(found);
    const std::string label = road::printerLabel(p);
    if (isSPRT(p))
        throw fail(2,
                   "%s holds commands scrivlet never sends: %s. %s is an SPRT/MHT-P80E, which prints garbage after "
                   "them, so nothing was sent, even with --force",
                   file, list, label);
    if (o.force) {
        if (!o.json) proc().writeErr(text::Format("warning: --force: %s holds %s\n", file, list));
        return;
    }
    throw fail(2,
               "%s holds commands scrivlet never sends: %s. They can change how the printer behaves until it is "
               "power-cycled, so %s. Send only files scrivlet wrote; --force sends it anyway",
               file, list, o.dryRun ? "it would be refused" : "nothing was sent");
}

void printerSend(Opts& o, const std::string& file, const std::string& name) {
    if (!o.output.empty())
        throw fail(1, "printer send only sends a file to a printer, so it takes no -o; use -n to check it without sending");
    std::string data;
    try {
        // Files and pipes only: a device such as /dev/zero would be read for ever.
        data = readInput(file, kMaxJobFile);
    } catch (const std::exception& e) {
        throw fail(4, "%v", e.what());
    }
    if (data.empty()) throw fail(4, "%s is empty", file);
    const scrivcfg::Printer p = road::pickPrinter(o, name);
    const std::vector<escpos::Finding> found = escpos::Scan(data);
    sendCheck(o, p, file, found);

    const std::string label = road::printerLabel(p);
    const int64_t size = static_cast<int64_t>(data.size());
    if (o.dryRun) {
        result(o,
               json::Object({{"bytes", size},
                             {"dry_run", true},
                             {"forbidden", findingList(found)},
                             {"ok", true},
                             {"printer", p.Name}}),
               text::Format("would send %s to %s (%d bytes); nothing sent", file, label, size));
        return;
    }
    road::send(p, data);
    result(o, json::Object({{"bytes", size}, {"ok", true}, {"printer", p.Name}}),
           text::Format("sent %s to %s (%d bytes)", file, label, size));
}

}  // namespace cli
