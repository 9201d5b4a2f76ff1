// The printer pieces of the print road.
#include "road/print.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "escpos/escpos.h"
#include "render/onebit.h"
#include "road/errors.h"
#include "road/settle.h"
#include "style/paper.h"
#include "sys/error.h"

namespace road {

namespace {

// What is at the path now, links followed; none when nothing is or it can't be asked.
std::optional<sys::FileInfo> statOf(const std::string& path) {
    try {
        return sys::StatIfExists(path);
    } catch (const sys::Error&) {
        return std::nullopt;
    }
}

}  // namespace

bool IsInput(const sys::FileInfo& f, const std::vector<std::string>& named) {
    if (sys::ReadLog::Saw(f.Dev, f.Ino)) return true;
    for (const std::string& in : named) {
        const std::optional<sys::FileInfo> r = statOf(in);
        if (r && r->Dev == f.Dev && r->Ino == f.Ino) return true;
    }
    return false;
}

void RefuseInputTarget(const scrivcfg::Printer& p, const std::vector<std::string>& named) {
    if (p.Type() != "file" || !p.Node) return;
    const yaml::NodePtr entry = yaml::Follow(p.Node);
    const yaml::NodePtr v = entry ? yaml::Lookup(*entry, "path") : nullptr;
    if (!v || v->Kind != yaml::ScalarNode || v->Value.empty() || v->Value == "-") return;
    const std::optional<sys::FileInfo> here = statOf(v->Value);
    if (here && here->Type == sys::FileType::Regular && IsInput(*here, named))
        throw fail(Exit::IO, "%q is an input of this run, so it is not overwritten; point %s.path at another file", v->Value,
                   p.Name.empty() ? std::string("printer") : "printers." + p.Name);
}

Opener& openTransport() {
    static Opener open = transport::Open;
    return open;
}

std::unique_ptr<transport::Transport> open(const scrivcfg::Printer& p) {
    try {
        std::unique_ptr<transport::Transport> c = openTransport()(p.Settings());
        if (!c) throw text::Error("no connection");
        return c;
    } catch (const py::Exception& e) {
        // Raised by a value's conversion; from here on only its text counts.
        throw text::Error(e.what());
    }
}

scrivcfg::Printer pickPrinter(Run& o, const std::string& name, bool orFile) {
    const scrivcfg::Config& cfg = conf(o);
    const std::string want = name.empty() ? o.printer : name;
    try {
        return cfg.Printer(want);
    } catch (const std::exception& e) {
        // Several entries and none chosen: what is missing is the choice, and the error says how.
        if (text::Is<scrivcfg::NoPrinterError>(e) && cfg.PrinterNames().size() > 1)
            throw fail(Exit::Printer, "%v", e.what());
        if (text::Is<scrivcfg::NoPrinterError>(e) && !orFile)
            throw fail(Exit::Printer,
                       "no printer set up. Plug in a USB receipt printer and run scrivlet printer setup, or add one "
                       "under printers: in config.yaml");
        if (text::Is<scrivcfg::NoPrinterError>(e)) {
            const std::string stem = o.stem.empty() ? "out" : o.stem;
            throw fail(Exit::Printer,
                       "no printer set up. Plug in a USB receipt printer and run scrivlet printer setup, add one "
                       "under printers: in config.yaml, or write a file with -o %s.png or -o %s.bin",
                       stem, stem);
        }
        if (text::Is<scrivcfg::UnknownPrinterError>(e) && name.empty()) {
            // A name from -P, a variable or a settings file: say which.
            const scrivcfg::Setting s = cfg.Get("printer");
            if (s && s.Layer && s.Node->Kind == yaml::ScalarNode && (want.empty() || s.Node->Value == want))
                throw fail(Exit::Printer, "%s: %v", scrivcfg::Config::where(*s.Layer, "printer", *s.Node), e.what());
        }
        throw fail(Exit::Printer, "%v", e.what());
    }
}

std::optional<scrivcfg::Printer> dryRunPrinter(Run& o) {
    const scrivcfg::Config& cfg = conf(o);
    try {
        return cfg.Printer(o.printer);
    } catch (const std::exception& e) {
        if (text::Is<scrivcfg::NoPrinterError>(e)) return std::nullopt;
    }
    return pickPrinter(o, "");
}

std::optional<scrivcfg::Printer> likelyPrinter(Run& o) {
    try {
        const scrivcfg::Config& cfg = conf(o);
        // No printer set up at all (the usual case of a preview): nothing to compare.
        if (o.printer.empty() && !cfg.Get("printer") && cfg.PrinterNames().empty()) return std::nullopt;
        return cfg.Printer(o.printer);
    } catch (const std::exception&) {
        return std::nullopt;  // a page needs no printer; printing says what is wrong with it
    }
}

std::optional<blocks::Error> paperNote(Run& o, int64_t paper) {
    if (o.paper != 0) return std::nullopt;  // -p chose the width knowingly
    return paperNote(o, paper, likelyPrinter(o));
}

std::optional<blocks::Error> paperNote(Run& o, int64_t paper, const std::optional<scrivcfg::Printer>& chosen) {
    if (o.paper != 0) return std::nullopt;
    const int64_t mm = style::MMFromPaper(paper);
    if (!chosen) return std::nullopt;
    const scrivcfg::Printer& p = *chosen;
    if (p.Paper == 0 || p.Paper == mm) return std::nullopt;
    const std::string which = (o.printer.empty() ? "the default printer" : "the printer") +
                              (p.Name.empty() ? std::string() : " " + p.Name);
    return blocks::Error("", 0,
                         text::Format("%s uses %d mm paper; this is %d mm: add -p %d", which, p.Paper, mm, p.Paper));
}

std::optional<std::string> paperFits(const scrivcfg::Printer& p, const std::string& what, int64_t dots, bool force,
                                     bool dryRun, const std::string& advice) {
    if (p.Paper == 0 || dots <= style::DotsForPaper(p.Paper)) return std::nullopt;
    const int64_t mm = p.Paper;
    const std::string page = dots == style::kDots80 ? std::string("laid out for 80 mm paper (576 dots)")
                                                    : text::Format("%d dots wide", dots);
    const std::string label = printerLabel(p);
    if (force)
        return text::Format("--force: %s is %s; %s has %d mm paper (%d dots)", what, page, label, mm,
                           style::DotsForPaper(mm));
    const std::string fix = advice.empty() ? text::Format("Print it with -p %d; --force sends it anyway", mm) : advice;
    throw fail(Exit::Invalid, "%s is %s, but %s has %d mm paper (%d dots), so %s. %s", what, page, label, mm,
               style::DotsForPaper(mm), dryRun ? "it would be refused" : "nothing was sent", fix);
}

std::string queueName(const scrivcfg::Printer& p) {
    try {
        return py::Str(p.Settings().GetOr("queue", nullptr));
    } catch (const std::exception&) {
        return p.Name;
    }
}

std::string printerLabel(const scrivcfg::Printer& p) {
    return (p.Name.empty() ? std::string("printer") : p.Name) + " (" + p.Describe() + ")";
}

int64_t threshold(Run& o, const style::Style* st) {
    int64_t start = 150;
    if (st != nullptr) start = static_cast<int64_t>(std::trunc(st->T("threshold")));
    try {
        return conf(o).Number("output.threshold", start);
    } catch (const std::exception&) {
        return start;
    }
}

std::vector<blocks::Error> outputWarnings(Run& o, bool oneBit, bool job) {
    std::vector<blocks::Error> out;
    try {
        const scrivcfg::Config& cfg = conf(o);
        auto check = [&](std::string_view key, bool number) {
            if (std::string why = cfg.Unread(key, number); !why.empty()) out.emplace_back("", 0, std::move(why));
        };
        // A number is also said when it is brought within what a printer takes.
        auto number = [&](std::string_view key) {
            if (std::string why = cfg.NumberProblem(key); !why.empty()) out.emplace_back("", 0, std::move(why));
        };
        if (oneBit) number("output.threshold");
        if (job) {
            check("output.cut", false);
            for (std::string_view key : {"output.feed_after", "output.band_height", "output.cut_feed"}) number(key);
        }
    } catch (const std::exception&) {
        // A configuration that cannot be loaded has nothing to say here.
    }
    return out;
}

std::string metres(int64_t dots) { return text::Format("%.1f m", style::MMOfDots(dots) / 1000); }

std::optional<blocks::Error> lengthWarning(int64_t dots) {
    if (dots / style::kDotsPerMM > 1000)
        return blocks::Error("", 0,
                             text::Format("this receipt is about %s long; check the preview before printing",
                                          metres(dots)));
    return std::nullopt;
}

bool overSendLimit(int64_t dots) { return dots / style::kDotsPerMM > kSendLimitMM; }

std::string overMetres(int64_t dots) {
    // One decimal says 3.0 m of 3,024 mm, which reads as no more than the limit: more decimals
    // until it reads as over (three are whole millimetres, always over).
    const int64_t mm = dots / style::kDotsPerMM;
    int64_t unit = 100, shown = 0;  // millimetres a last decimal stands for; the rounded length in them
    for (int places = 1;; ++places, unit /= 10) {
        shown = (mm + unit / 2) / unit;
        if (places == 3 || shown * unit > kSendLimitMM) break;
    }
    const int64_t scale = 1000 / unit;
    std::string frac = std::to_string(shown % scale);
    frac.insert(0, std::to_string(scale).size() - 1 - frac.size(), '0');
    return std::to_string(shown / scale) + "." + frac + " m";
}

void tooLong(int64_t dots, bool force) {
    if (force || !overSendLimit(dots)) return;
    throw fail(Exit::Usage,
               "this receipt is about %s long, so it wasn't printed: scrivlet sends more than %d m only with "
               "--force. Check it with -o FILE.png first",
               overMetres(dots), kSendLimitMM / 1000);
}

std::vector<blocks::Error> pageWarnings(const blocks::Document& doc, int64_t lengthDots) {
    std::vector<blocks::Error> out;
    if (auto w = lengthWarning(lengthDots)) out.push_back(std::move(*w));
    if (doc.Blocks.empty()) out.push_back(blocks::Error("blocks", 0, "is empty, so the receipt is a blank strip"));
    return out;
}

JobSettings jobSettings(Run& o) {
    JobSettings s;
    try {
        const scrivcfg::Config& cfg = conf(o);
        s.cut = cfg.Bool("output.cut", true);
        s.feed = cfg.Number("output.feed_after", 0);
        s.band = cfg.Number("output.band_height", 256);
        s.cutFeed = cfg.Number("output.cut_feed", 64);
    } catch (const std::exception&) {
        // A configuration that cannot be loaded leaves the defaults.
    }
    if (o.noCut) s.cut = false;
    if (s.band <= 0) s.band = 256;
    return s;
}

namespace {

// Sets the module-wide cut feed for one build and restores it however the build ends.
struct cutFeedFor {
    int64_t old = escpos::CutFeed;
    explicit cutFeedFor(int64_t n) { escpos::CutFeed = n; }
    ~cutFeedFor() { escpos::CutFeed = old; }
    cutFeedFor(const cutFeedFor&) = delete;
    cutFeedFor& operator=(const cutFeedFor&) = delete;
};

}  // namespace

std::string job(Run& o, std::span<const pil::Image> pages) {
    const JobSettings s = jobSettings(o);
    const cutFeedFor keep(s.cutFeed);
    return escpos::Job(pages, s.cut, s.feed, s.band);
}

const uint8_t* OneBitRow(const std::optional<int64_t>& threshold, const uint8_t* row, std::vector<uint8_t>& buf) {
    if (!threshold) return row;
    render::CutRow(row, buf.data(), buf.size(), *threshold == 0 ? 150 : *threshold);
    return buf.data();
}

JobRows::JobRows(Run& run, std::optional<int64_t> threshold) : set_(jobSettings(run)), threshold_(threshold) {}

void JobRows::Begin(int64_t w) {
    out_ = escpos::JobStart();
    cut_.assign(static_cast<size_t>(std::max<int64_t>(w, 0)), 0);
    rows_.emplace(out_, w, set_.band);
}

void JobRows::Row(const uint8_t* row) { rows_->Row(OneBitRow(threshold_, row, cut_)); }

std::string JobRows::Finish() {
    if (rows_) rows_->Finish();
    rows_.reset();
    const cutFeedFor keep(set_.cutFeed);
    out_ += escpos::JobEnd(set_.cut, set_.feed);
    return std::move(out_);
}

void PNGRows::Begin(int64_t w) {
    cut_.assign(static_cast<size_t>(std::max<int64_t>(w, 0)), 0);
    png_.emplace(w);
}

void PNGRows::Row(const uint8_t* row) { png_->Row(OneBitRow(threshold_, row, cut_)); }

std::string PNGRows::Finish() {
    if (!png_) throw pil::Error("a PNG needs an image with pixels");
    return png_->Finish();
}

std::string job(Run& o, std::initializer_list<pil::Image> pages) {
    return job(o, std::span<const pil::Image>(pages.begin(), pages.size()));
}

namespace {

// What a job stopped by a signal came to, for the user: what the printer took, and whether it
// may be left in the middle of a picture.
std::string stopText(const scrivcfg::Printer& p, const transport::Transport& c, std::string_view data,
                     const std::exception_ptr& writeErr, const std::exception_ptr& closeErr) {
    const int64_t size = static_cast<int64_t>(data.size());
    if (c.Queues()) {
        const std::string q = queueName(p);
        if (writeErr || text::Is<transport::Interrupted>(closeErr))
            return text::Format("stopped before the job went to the print queue %s; nothing was queued", q);
        if (closeErr) return text::Format("stopped: %v", closeErr);
        const std::string id = c.QueuedAs();
        if (id.empty())
            return text::Format("stopped after the whole job went to the print queue %s; lpstat -o %s lists it, and "
                                "cancel takes it back",
                                q, q);
        return text::Format("stopped after the whole job went to the print queue %s as job %s; cancel %s takes it back",
                            q, id, id);
    }
    const auto* i = text::As<transport::Interrupted>(writeErr);
    // Every byte acknowledged before the stop: the job is whole at the printer.
    if ((!writeErr && !closeErr) || (i != nullptr && i->Took >= i->Total && i->Total > 0 && i->Pending == 0))
        return text::Format("stopped after the whole job was delivered: the printer took all %d bytes", size);
    if (i != nullptr && i->Took >= 0) {
        std::string said = text::Format("stopped: the printer took %d of %d bytes", i->Took, i->Total);
        if (i->Pending > 0) said += "; " + transport::PipeNote(i->Pending);
        return said + "; it may be in the middle of a picture: switch it off and on";
    }
    if (!writeErr)
        return text::Format("stopped: the printer took all %d bytes, but closing it failed (%v); it may be in the middle "
                            "of a picture: switch it off and on",
                            size, closeErr);
    return "stopped; the printer may be in the middle of a picture: switch it off and on";
}

void sayStop(const std::string& said) {
    try {
        transport::streams().err("scrivlet: " + said + "\n");
    } catch (const std::exception&) {
    }
}

}  // namespace

void StopJobs(int sig) { transport::StopJobs(sig); }

Sent send(const scrivcfg::Printer& p, std::string_view data) {
    const std::string label = printerLabel(p);
    // Stopped already (a studio on its way out): nothing more goes to a printer.
    if (transport::JobsStopped() != 0) {
        const std::string said = text::Format("stopped: nothing was sent to %s", label);
        sayStop(said);
        throw fail(Exit::Printer, "%s", said);
    }
    std::unique_ptr<transport::Transport> c;
    try {
        c = open(p);
    } catch (const std::exception& e) {
        throw fail(Exit::Printer, "can't open %s: %v", label, e.what());
    }
    // Taken once the connection is open: the USB connection keeps handlers of its own.
    std::optional<transport::JobSignals> signals;
    if (c->Stoppable()) signals.emplace();
    std::exception_ptr writeErr, closeErr;
    try {
        c->Write(data);
    } catch (...) {
        writeErr = std::current_exception();
    }
    try {
        c->Close();
    } catch (...) {
        closeErr = std::current_exception();
    }
    Sent sent{c->Queues(), c->QueuedAs(), ""};
    const int caught = signals ? signals->Caught() : 0;
    if (const int sig = caught != 0 ? caught : transport::JobsStopped()) {
        // A cancelled job: the connection has discarded what it still held, so what the
        // printer took is all it gets; a picture cut short leaves it waiting for image data.
        const std::string said = stopText(p, *c, data, writeErr, closeErr);
        sayStop(said);
        if (caught != 0) transport::JobSignals::Die(sig);
        // Stopped from elsewhere (a studio stopping): the job fails unless it was whole.
        if (writeErr || closeErr) throw fail(Exit::Printer, "%s", said);
        sent.Stopped = said;
    }
    if (writeErr) throw fail(Exit::Printer, "sending to %s failed: %v", label, writeErr);
    if (closeErr) {
        if (text::Is<transport::QueueStopped>(closeErr)) throw fail(Exit::Printer, "%v", closeErr);
        throw fail(Exit::Printer, "closing %s failed: %v", label, closeErr);
    }
    return sent;
}

}  // namespace road
