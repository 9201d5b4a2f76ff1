// The printer pieces of the print road.
#include "road/print.h"

#include <algorithm>
#include <cmath>

#include "escpos/escpos.h"
#include "render/onebit.h"
#include "road/errors.h"
#include "road/settle.h"

namespace road {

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

scrivcfg::Printer pickPrinter(Run& o, const std::string& name) {
    const scrivcfg::Config& cfg = conf(o);
    const std::string want = name.empty() ? o.printer : name;
    try {
        return cfg.Printer(want);
    } catch (const std::exception& e) {
        if (text::Is<scrivcfg::NoPrinterError>(e)) {
            const std::string stem = o.stem.empty() ? "out" : o.stem;
            throw fail(3,
                       "no printer set up. Plug in a USB receipt printer and run scrivlet printer setup, add one "
                       "under printers: in config.yaml, or write a file with -o %s.png or -o %s.bin",
                       stem, stem);
        }
        throw fail(3, "%v", e.what());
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

std::optional<blocks::Error> paperNote(Run& o, int64_t paper) {
    if (o.paper != 0) return std::nullopt;  // -p chose the width knowingly
    const int64_t mm = paper == 576 ? 80 : paper == 384 ? 58 : paper;
    scrivcfg::Printer p;
    try {
        const scrivcfg::Config& cfg = conf(o);
        // No printer set up at all (the usual case of a preview): nothing to compare.
        if (o.printer.empty() && !cfg.Get("printer") && cfg.PrinterNames().empty()) return std::nullopt;
        p = cfg.Printer(o.printer);
    } catch (const std::exception&) {
        return std::nullopt;  // a page needs no printer; printing says what is wrong with it
    }
    if (p.Paper == 0 || p.Paper == mm) return std::nullopt;
    const std::string which = (o.printer.empty() ? "the default printer" : "the printer") +
                              (p.Name.empty() ? std::string() : " " + p.Name);
    return blocks::Error("", 0,
                         text::Format("%s uses %d mm paper; this is %d mm: add -p %d", which, p.Paper, mm, p.Paper));
}

std::string printerLabel(const scrivcfg::Printer& p) {
    return (p.Name.empty() ? std::string("printer") : p.Name) + " (" + p.Describe() + ")";
}

int64_t threshold(Run& o, const style::Style* st) {
    int64_t start = 150;
    if (st != nullptr) start = static_cast<int64_t>(std::trunc(st->T("threshold")));
    try {
        return conf(o).Int("output.threshold", start);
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
        if (oneBit) check("output.threshold", true);
        if (job) {
            check("output.cut", false);
            for (std::string_view key : {"output.feed_after", "output.band_height", "output.cut_feed"}) check(key, true);
        }
    } catch (const std::exception&) {
        // A configuration that cannot be loaded has nothing to say here.
    }
    return out;
}

std::string metres(int64_t dots) { return text::Format("%.1f m", double(dots) * 0.125 / 1000); }

std::optional<blocks::Error> lengthWarning(int64_t dots) {
    if (dots / 8 > 1000)
        return blocks::Error("", 0,
                             text::Format("this receipt is about %s long; check the preview before printing",
                                          metres(dots)));
    return std::nullopt;
}

void tooLong(int64_t dots, bool force) {
    if (force || dots / 8 <= 3000) return;
    throw fail(1,
               "this receipt is about %s long, so it wasn't printed: scrivlet sends more than %d m only with "
               "--force. Check it with -o FILE.png first",
               metres(dots), 3);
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
        s.feed = cfg.Int("output.feed_after", 0);
        s.band = cfg.Int("output.band_height", 256);
        s.cutFeed = cfg.Int("output.cut_feed", 64);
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

void send(const scrivcfg::Printer& p, std::string_view data) {
    const std::string label = printerLabel(p);
    std::unique_ptr<transport::Transport> c;
    try {
        c = open(p);
    } catch (const std::exception& e) {
        throw fail(3, "can't open %s: %v", label, e.what());
    }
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
    if (writeErr) throw fail(3, "sending to %s failed: %v", label, writeErr);
    if (closeErr) throw fail(3, "closing %s failed: %v", label, closeErr);
}

}  // namespace road
