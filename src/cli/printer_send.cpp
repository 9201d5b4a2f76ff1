// printer send: a job file to a printer byte for byte, unless it holds settings commands or
// bytes the guard can't place among the commands it knows (both are findings of the reading).
#include <optional>

#include "blocks/document.h"
#include "cli/errors.h"
#include "cli/printer.h"
#include "cli/process.h"
#include "cli/report.h"
#include "cli/source.h"
#include "road/print.h"
#include "road/settle.h"
#include "style/paper.h"
#include "sys/ascii.h"
#include "sys/number.h"
#include "sys/path.h"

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

// The printer's paper in millimetres: its entry's, else the paper given by -p or the
// environment, else the configured paper, else 80.
int64_t paperMM(Opts& o, const scrivcfg::Printer& p) {
    if (p.Paper != 0) return p.Paper;
    const scrivcfg::Config& cfg = road::conf(o);
    std::string given = cfg.Override("paper");
    if (given.empty()) given = cfg.Default("paper", "80");
    const int64_t paper = sys::ParseInt(given).value_or(style::kMM80);
    return style::MMFromPaper(style::DotsForPaper(paper));
}

// A file that is plainly a document rather than printer bytes: named like one, or text that
// reads as one. A job always holds control bytes, so only text is parsed.
bool isDocument(const std::string& file, const std::string& data) {
    const std::string ext = sys::LowerASCII(sys::Ext(file));
    if (ext == ".yaml" || ext == ".yml" || ext == ".json") return true;
    for (unsigned char c : data)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
    try {
        (void)blocks::Parse(data);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A command the file ends inside: the printer would wait for the rest of it and take the next
// job's first bytes for its parameters or image data.
void wholeCommands(const Opts& o, const std::string& file, const std::optional<escpos::Unfinished>& open) {
    if (!open) return;
    const escpos::Unfinished& u = *open;
    std::string what, next;
    if (u.Picture) {
        what = text::Format("%s ends inside a picture: the picture at byte %d needs %d bytes of image data, but only %d "
                            "follow",
                            file, u.Offset, u.Need - 8, u.Have - 8);
        next = "the next job as image data";
    } else {
        what = u.Need > 0 ? text::Format("%s ends inside a command: %s at byte %d needs %d bytes, but only %d follow", file,
                                         u.Name, u.Offset, u.Need, u.Have)
                          : text::Format("%s ends inside a command: %s at byte %d is not finished", file, u.Name, u.Offset);
        next = "the next job's first bytes as part of it";
    }
    if (o.force) {
        if (!o.json) proc().writeErr("warning: --force: " + what + "\n");
        return;
    }
    throw fail(Exit::Invalid, "%s, so the printer would take %s and %s. --force sends it anyway", what, next,
               o.dryRun ? "it would be refused" : "nothing was sent");
}

// Allows a job whose pictures fit the paper; a wider one prints cut off or as garbage, so it
// is refused like a settings command, and --force sends it with a warning.
void widthCheck(const Opts& o, const scrivcfg::Printer& p, const std::string& file, int64_t dots, int64_t mm) {
    if (dots <= style::DotsForPaper(mm)) return;
    const std::string label = road::printerLabel(p);
    if (o.force) {
        if (!o.json)
            proc().writeErr(text::Format("warning: --force: %s holds a picture %d dots wide; %s has %d mm paper (%d dots)\n",
                                         file, dots, label, mm, style::DotsForPaper(mm)));
        return;
    }
    throw fail(Exit::Invalid,
               "%s holds a picture %d dots wide, but %s has %d mm paper (%d dots), so %s. Make the job for this paper "
               "(-p %d -o FILE.bin); --force sends it anyway",
               file, dots, label, mm, style::DotsForPaper(mm), o.dryRun ? "it would be refused" : "nothing was sent",
               mm);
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

void printerNotes(const Opts& o, const scrivcfg::Printer& p) {
    if (o.json) return;
    for (const std::string& n : p.Notes) proc().writeErr("warning: " + n + "\n");
}

void sendCheck(const Opts& o, const scrivcfg::Printer& p, const std::string& file,
               const std::vector<escpos::Finding>& found) {
    if (found.empty()) return;
    const std::string list = findingText(found);
    const std::string label = road::printerLabel(p);
    if (isSPRT(p))
        throw fail(Exit::Invalid,
                   "%s holds commands scrivlet never sends: %s. %s is an SPRT/MHT-P80E, which prints garbage after "
                   "them, so nothing was sent, even with --force",
                   file, list, label);
    if (o.force) {
        if (!o.json) proc().writeErr(text::Format("warning: --force: %s holds %s\n", file, list));
        return;
    }
    throw fail(Exit::Invalid,
               "%s holds commands scrivlet never sends: %s. They can change how the printer behaves until it is "
               "power-cycled, so %s. Send only files scrivlet wrote; --force sends it anyway",
               file, list, o.dryRun ? "it would be refused" : "nothing was sent");
}

void printerSend(Opts& o, const std::string& file, const std::string& name) {
    if (!o.output.empty())
        throw fail(Exit::Usage, "printer send only sends a file to a printer, so it takes no -o; use -n to check it without sending");
    std::string data;
    try {
        // Files and pipes only: a device such as /dev/zero would be read for ever.
        data = readInput(file, kMaxJobFile);
    } catch (const std::exception& e) {
        throw fail(Exit::IO, "%v", e.what());
    }
    if (data.empty()) throw fail(Exit::IO, "%s is empty", file);
    if (pictureBytes(data)) {
        if (!o.force) throw fail(Exit::Invalid, "%s is a picture, not printer bytes: %s", file, pictureAdvice(file));
        if (!o.json)
            proc().writeErr(text::Format("warning: --force: %s is a picture; its bytes go to the printer as they are\n", file));
    }
    if (isDocument(file, data)) {
        if (!o.force) throw fail(Exit::Invalid, "%s is a document: print it with scrivlet print %s", file, file);
        if (!o.json)
            proc().writeErr(text::Format("warning: --force: %s is a document; its text goes to the printer as bytes\n", file));
    }
    const scrivcfg::Printer p = road::pickPrinter(o, name, false);
    // A file printer whose file is the one being sent would be written over by itself.
    road::RefuseInputTarget(p, {file});
    printerNotes(o, p);
    const int64_t mm = paperMM(o, p);
    // A picture wider than the paper is no picture to the printer: its bytes are read as
    // commands.
    const escpos::Reading read = escpos::Read(data, style::DotsForPaper(mm));
    widthCheck(o, p, file, read.Widest, mm);
    sendCheck(o, p, file, read.Found);
    wholeCommands(o, file, read.Open);

    const std::string label = road::printerLabel(p);
    const int64_t size = static_cast<int64_t>(data.size());
    if (o.dryRun) {
        result(o,
               json::Object({{"bytes", size},
                             {"dry_run", true},
                             {"forbidden", findingList(read.Found)},
                             {"ok", true},
                             {"printer", p.Name}}),
               text::Format("would send %s to %s (%d bytes); nothing sent", file, label, size));
        return;
    }
    const road::Sent sent = road::send(p, data);
    json::Value v = json::Object({{"bytes", size}, {"ok", true}, {"printer", p.Name}});
    if (sent.Queued) {
        const std::string q = road::queueName(p);
        if (sent.Job.empty()) {
            result(o, v, text::Format("sent %s to the print queue %s (%d bytes)", file, q, size));
            return;
        }
        v.Set("job", sent.Job);
        result(o, v, text::Format("sent %s to the print queue %s (job %s, %d bytes)", file, q, sent.Job, size));
        return;
    }
    result(o, v, text::Format("sent %s to %s (%d bytes)", file, label, size));
}

}  // namespace cli
