// The print command's road: render a loaded source, then write or print it.
#include "cli/print.h"

#include <cerrno>
#include <cmath>
#include <optional>

#include "blocks/output.h"
#include "cli/errors.h"
#include "cli/process.h"
#include "cli/report.h"
#include "road/print.h"
#include "road/render.h"
#include "road/settle.h"
#include "style/paper.h"
#include "sys/ascii.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/strings.h"

namespace cli {

namespace {

std::string firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// What is at the path now, links followed; none when nothing is.
std::optional<sys::FileInfo> statOf(const std::string& path) {
    try {
        return sys::StatIfExists(path);
    } catch (const sys::Error&) {
        return std::nullopt;
    }
}

// The files named on the command line; besides them every file the run read (pictures, logos,
// brand kits, x- blocks, templates) is an input too.
std::vector<std::string> named(const Opts& o) {
    std::vector<std::string> reads = o.inputs;
    if (!o.mascot.empty()) reads.push_back(o.mascot);
    return reads;
}

}  // namespace

void printerTarget(const Opts& o, const scrivcfg::Printer& p) { road::RefuseInputTarget(p, named(o)); }

std::string outputPath(const Opts& o, const std::string& target) {
    std::string path = target;
    std::optional<sys::FileInfo> here;
    try {
        here = sys::Lstat(target);
    } catch (const sys::Error& e) {
        if (e.Code() != ENOENT) throw fail(Exit::IO, "-o %s: %v", target, e.what());
    }
    if (here && here->Type == sys::FileType::Symlink) {
        // Written through, as the file it names; a link to nothing would make a file elsewhere.
        here = statOf(target);
        if (!here) throw fail(Exit::IO, "-o %s is a link to nothing; name the file itself", target);
        try {
            path = sys::RealPath(target);
        } catch (const sys::Error& e) {
            throw fail(Exit::IO, "-o %s: %v", target, e.what());
        }
    }
    if (!here) return path;
    if (here->Type != sys::FileType::Regular) {
        throw fail(Exit::IO, "-o %s is not a regular file (a pipe, a device or a folder); name a file, or - for stdout",
                   target);
    }
    if (road::IsInput(*here, named(o)))
        throw fail(Exit::IO, "%s is an input of this run, so it is not overwritten; name another file with -o", target);
    return path;
}

std::string safeName(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == '/' || c == '\\' || c == ' ') c = '-';
    return s.empty() ? "scrivlet" : s;
}

std::string sizeText(int64_t w, int64_t h, bool screen, int64_t lengthDots) {
    if (screen)
        return text::Format("%d×%d pixels for screens, %.0f mm long on paper", w, h, style::MMOfDots(lengthDots));
    return text::Format("%d×%d dots, %.0f mm long", w, h, style::MMOfDots(h));
}

std::string outFormat(const Opts& o, const std::string& target) {
    if (target == "-") {
        if (o.json) throw fail(Exit::Usage, "-o - writes the PNG to stdout, so it can't be used with --json");
        return "png";
    }
    const std::string ext = sys::LowerASCII(sys::Ext(target));
    if (ext == ".png") return "png";
    if (ext == ".bin" || ext == ".escpos") return "bin";
    throw fail(Exit::Usage, "-o %s: use a .png (a picture) or .bin (ESC/POS bytes) file, or - for a PNG on stdout",
               target);
}

// Writes the bytes of a page (a PNG or a job) to the target: stdout for "-", else the file.
void writeBytes(Opts& o, const std::string& target, const std::string& bytes) {
    if (target == "-") {
        // Standard output is this run's output file: its failure is an output failure.
        try {
            proc().writeOut(bytes);
        } catch (const sys::Error& e) {
            throw fail(Exit::IO, "%v", e.what());
        }
        return;
    }
    const std::string path = outputPath(o, target);
    // The old file stays whole until the new one is: a full disk or a killed run loses nothing.
    sys::WriteOptions w;
    w.KeepMode = true;
    w.MakeDirs = false;
    w.Check = [&] { outputPath(o, path); };  // the checks again, just before the rename
    try {
        sys::WriteAtomic(path, bytes, w);
    } catch (const sys::Error& e) {
        throw fail(Exit::IO, "writing %s: %v", target, e.what());
    }
}

void write(Opts& o, const std::string& target, const pil::Image& page) {
    const std::string format = outFormat(o, target);
    writeBytes(o, target, format == "png" ? blocks::PNG(page) : road::job(o, {&page, 1}));
}

void renderSource(Opts& o, const std::string& command, Source& s) {
    const sys::ReadLog reads;  // what the render reads, the output must not replace
    blocks::Document& doc = *s.doc;
    const bool printing = !o.dryRun && o.output.empty() && command != "preview";
    // A dry run of a print lays the page out as the print would, on the chosen printer's paper.
    const bool dryPrint = o.dryRun && o.output.empty() && command != "preview" && !o.screen;
    if (!o.output.empty() && !o.dryRun) outFormat(o, o.output);
    if (o.screen && printing)
        throw fail(Exit::Usage, "--screen draws a picture for screens, not a print: add -o FILE.png");

    std::optional<scrivcfg::Printer> printer;
    if (!o.screen && printing) {
        o.stem = safeName(s.stem());
        printer = road::pickPrinter(o, "");
    } else if (dryPrint) {
        printer = road::dryRunPrinter(o);
    }
    blocks::Options opts =
        road::settle(o, road::DocSettings{doc.Style, doc.lang, doc.Paper, &doc.Warnings}, printer ? printer->Paper : 0);
    // The mascot picture counts as read however it was named (flag, variable or setting).
    if (auto m = opts.Art.find("mascot"); m != opts.Art.end()) o.inputs.push_back(m->second);
    if (printer && printing) printerTarget(o, *printer);
    if (command == "preview" && o.output.empty() && !o.dryRun) o.output = safeName(s.stem()) + ".png";
    // An output that can't be written is refused before anything renders.
    if (!printing && !o.dryRun && o.output != "-") outputPath(o, o.output);
    if (o.screen) {
        const std::string target = firstNonEmpty(o.output, "x.png");
        if (outFormat(o, target) != "png") throw fail(Exit::Usage, "--screen writes a PNG; -o %s would be printer bytes", o.output);
        opts.Screen = 3;
    }

    std::optional<style::Style> st;
    const blocks::PageSettings ps = blocks::PageOf(doc, opts);
    try {
        st = style::Get(ps.Style, ps.Paper);
    } catch (const std::exception&) {
    }
    // The page goes row by row into what is made of it (a picture, or a job cut to one bit),
    // so a long receipt is never held whole.
    const bool jobOut = printing || dryPrint || (!o.dryRun && o.output != "-" && outFormat(o, o.output) == "bin");
    std::optional<int64_t> oneBit;
    if (!o.screen) oneBit = road::threshold(o, st ? &*st : nullptr);
    blocks::NoRows none;
    std::optional<road::JobRows> jobRows;
    std::optional<road::PNGRows> pngRows;
    blocks::RowSink* sink = &none;
    if (!o.dryRun && jobOut) {
        sink = &jobRows.emplace(o, oneBit);
    } else if (!o.dryRun) {
        sink = &pngRows.emplace(oneBit);
    }
    road::PageRows page;
    try {
        page = road::renderRows(o, doc, opts, *sink);
    } catch (...) {
        invalid(std::current_exception(), s.name);
    }

    const int64_t scale = std::max<int64_t>(1, opts.Screen);
    const int64_t lengthDots = page.H / scale;
    for (blocks::Error& w : road::pageWarnings(doc, lengthDots)) page.warnings.push_back(std::move(w));
    for (blocks::Error& w : road::outputWarnings(o, !o.screen, jobOut)) page.warnings.push_back(std::move(w));
    if (printer && (printing || dryPrint))
        for (const std::string& n : printer->Notes) page.warnings.emplace_back("", 0, n);
    // A page that is not printed keeps its width, but one the printer can't take is said, once.
    if (!printing && !dryPrint && !o.paperSaid) {
        if (auto note = road::paperNote(o, ps.Paper)) {
            page.warnings.push_back(std::move(*note));
            o.paperSaid = true;
        }
    }
    if (!o.json) {
        std::string lines;
        for (const blocks::Error& w : page.warnings) lines += "warning: " + w.Text() + "\n";
        if (!lines.empty()) proc().writeErr(lines);
    }
    const std::string size = sizeText(page.W, page.H, o.screen, lengthDots);
    const json::Value warnings = errList(page.warnings);

    // What the printer would refuse is refused, or said, the same whether or not it is sent.
    if ((dryPrint || printing) && printer) {
        if (auto w = road::paperFits(*printer, s.name, page.W, o.force, dryPrint); w && !o.json)
            proc().writeErr("warning: " + *w + "\n");
    }
    if (dryPrint || printing) road::tooLong(page.H, o.force);
    if (o.dryRun) {
        result(o,
               json::Object({{"ok", true}, {"source", s.name}, {"width", page.W}, {"height", page.H}, {"warnings", warnings}}),
               text::Format("ok: %s renders (%s)", s.name, size));
        return;
    }
    if (printing) {
        const std::string bytes = jobRows->Finish();
        printerTarget(o, *printer);  // the pictures the render read are inputs too
        const road::Sent sent = road::send(*printer, bytes);
        json::Value v = json::Object({{"ok", true},
                                      {"source", s.name},
                                      {"printer", printer->Name},
                                      {"bytes", static_cast<int64_t>(bytes.size())},
                                      {"width", page.W},
                                      {"height", page.H},
                                      {"warnings", warnings}});
        if (sent.Queued) {
            // A print queue prints later, perhaps not at all: it is not called printed.
            const std::string q = road::queueName(*printer);
            if (sent.Job.empty()) {
                result(o, v, text::Format("sent %s to the print queue %s (%s)", s.name, q, size));
                return;
            }
            v.Set("job", sent.Job);
            result(o, v, text::Format("sent %s to the print queue %s (job %s; %s)", s.name, q, sent.Job, size));
            return;
        }
        result(o, v, text::Format("printed %s on %s (%s)", s.name, road::printerLabel(*printer), size));
        return;
    }
    writeBytes(o, o.output, jobRows ? jobRows->Finish() : pngRows->Finish());
    result(o,
           json::Object({{"ok", true},
                         {"source", s.name},
                         {"output", o.output},
                         {"width", page.W},
                         {"height", page.H},
                         {"warnings", warnings}}),
           text::Format("wrote %s (%s)", o.output == "-" ? std::string("the PNG to stdout") : o.output, size));
}

void render(Opts& o, const std::string& command, const std::string& src, const Words& params) {
    renderMemory();
    const sys::ReadLog reads;  // the source's files (templates, data) count as read too
    Source s = load(o, src, params);
    renderSource(o, command, s);
}

}  // namespace cli
