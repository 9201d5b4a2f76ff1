/*
 * Checks the printing side of road: which printer is picked, how a page becomes job bytes or a
 * PNG, which lengths are refused, and what send reports when opening, writing or closing goes
 * wrong. Failures run through capture, whose result gives both the message and the exit code. The
 * job tests compare exact bytes and watch escpos::CutFeed, a global that building a job must leave
 * alone. Two send tests swap the opener held by road::openTransport() for one that makes a fake
 * connection, and put the saved one back at the end.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "blocks/output.h"
#include "escpos/escpos.h"
#include "road/errors.h"
#include "road/print.h"
#include "testing.h"

namespace {

using roadtest::capture;

TEST(PickPrinter, NoPrinterAdviceNamesTheStem) {
    roadtest::TempDir t;
    road::Run o = t.run();
    // The stem goes into the file names of the advice: "week" gives week.png and week.bin. The
    // second run below leaves it unset and gets "out" instead.
    o.stem = "week";
    auto e = capture([&] { road::pickPrinter(o, ""); });
    EXPECT_EQ(road::exitCode(e), 3);
    EXPECT_EQ(text::Message(e),
              "no printer set up. Plug in a USB receipt printer and run scrivlet printer setup, add one under "
              "printers: in config.yaml, or write a file with -o week.png or -o week.bin");
    road::Run o2 = t.run();
    e = capture([&] { road::pickPrinter(o2, ""); });
    EXPECT_NE(text::Message(e).find("-o out.png or -o out.bin"), std::string::npos);
}

TEST(PickPrinter, ChoosesAndRefuses) {
    roadtest::TempDir t;
    const std::string cfg = "printers:\n  desk: {host: a}\n  kitchen: {host: b, paper: 58}\n";
    road::Run o = t.run(cfg);
    // The name passed as an argument picks the entry without o.printer being set; o.printer counts
    // once that argument is empty.
    EXPECT_EQ(road::pickPrinter(o, "kitchen").Paper, 58);
    o.printer = "desk";
    EXPECT_EQ(road::pickPrinter(o, "").Name, "desk");
    o.printer = "office";
    auto e = capture([&] { road::pickPrinter(o, ""); });
    EXPECT_EQ(road::exitCode(e), 3);
    EXPECT_NE(text::Message(e).find("no printer named \"office\""), std::string::npos) << text::Message(e);
}

// Several printers and none chosen: the printer isn't missing, the choice is; the -P names are said.
TEST(PickPrinter, SeveralPrintersAndNoDefault) {
    roadtest::TempDir t;
    road::Run o = t.run("printers:\n  net: {host: a}\n  dump: {type: file, path: out.bin}\n");
    auto e = capture([&] { road::pickPrinter(o, ""); });
    EXPECT_EQ(road::exitCode(e), 3);
    // The names are listed sorted, dump before net, although the config gives net first.
    EXPECT_EQ(text::Message(e),
              "no printer is set up: pick one with -P NAME (dump, net) or set printer: in config.yaml");
    // A dry run still lays the page out without a printer.
    road::Run dry = t.run("printers:\n  net: {host: a}\n  dump: {type: file, path: out.bin}\n");
    // The same two-printer config that makes pickPrinter throw gives an empty optional here.
    EXPECT_FALSE(road::dryRunPrinter(dry).has_value());
}

// A printer name no entry has is blamed on where it was given.
TEST(PickPrinter, AnUnknownNameSaysWhereItCameFrom) {
    // One row per source of a name. The rows also fix the order of precedence: the name argument,
    // then the flag, then SCRIVLET_PRINTER, then printer: in the config. With "office" as flag and
    // "nosuch" in the environment, only the flag is blamed.
    struct Row {
        std::string settings, flag, envName, name, want;
    };
    const std::string entries = "printers:\n  desk: {host: a}\n";
    const std::vector<Row> rows = {
        {entries, "", "nosuch", "", "SCRIVLET_PRINTER: no printer named \"nosuch\" (printers: desk)"},
        {entries, "office", "", "", "--printer: no printer named \"office\" (printers: desk)"},
        {entries, "office", "nosuch", "", "--printer: no printer named \"office\" (printers: desk)"},
        {"style: modern\nprinter: gone\n" + entries, "", "", "", "FILE:2: no printer named \"gone\" (printers: desk)"},
        // A name the command itself was given is the user's own word there.
        {entries, "", "nosuch", "other", "no printer named \"other\" (printers: desk)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        // A new TempDir for each row keeps SCRIVLET_PRINTER, once set in t.env, from reaching the
        // rows after it.
        roadtest::TempDir t;
        if (!r.envName.empty()) t.env.Vars["SCRIVLET_PRINTER"] = r.envName;
        road::Run o = t.run(r.settings);
        o.printer = r.flag;
        auto e = capture([&] { road::pickPrinter(o, r.name); });
        EXPECT_EQ(road::exitCode(e), 3);
        std::string want = r.want;
        if (want.starts_with("FILE")) want.replace(0, 4, t.p("config.yaml"));
        EXPECT_EQ(text::Message(e), want);
    }
}

TEST(PrinterLabel, NameOrPrinter) {
    scrivcfg::Printer p;
    p.Node = yaml::Parse("{type: file, path: /tmp/x.bin}");
    // Parse returns a document node; the mapping that describes the printer is its first child, so
    // the label is built from that.
    p.Node = p.Node->Content[0];
    const std::string d = p.Describe();
    EXPECT_EQ(road::printerLabel(p), "printer (" + d + ")");
    p.Name = "desk";
    EXPECT_EQ(road::printerLabel(p), "desk (" + d + ")");
}

TEST(Threshold, ConfigWinsOverStyleWinsOverDefault) {
    roadtest::TempDir t;
    road::Run plain = t.run();
    // With neither a config value nor a style, the built-in 150 applies. A null style is allowed,
    // and the config value of 100 below wins with or without one.
    EXPECT_EQ(road::threshold(plain, nullptr), 150);
    const style::Style st = style::Get("modern", 80);
    EXPECT_EQ(road::threshold(plain, &st), static_cast<int64_t>(st.T("threshold")));
    road::Run set = t.run("output:\n  threshold: 100\n");
    EXPECT_EQ(road::threshold(set, &st), 100);
    EXPECT_EQ(road::threshold(set, nullptr), 100);
}

TEST(Length, WarningAndRefusal) {
    EXPECT_FALSE(road::lengthWarning(8000));
    // Lengths come in rows, 8 to the millimetre, and part of a millimetre is dropped: 8007 rows
    // still count as 1000 mm and pass, while 8008 make 1001 mm and bring the warning.
    EXPECT_FALSE(road::lengthWarning(8007));
    auto w = road::lengthWarning(8008);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Text(), "this receipt is about 1.0 m long; check the preview before printing");
    EXPECT_NO_THROW(road::tooLong(24000, false));
    // The second argument is the force flag: the same 24008 rows, 3001 mm, pass with it and are
    // refused without it.
    EXPECT_NO_THROW(road::tooLong(24008, true));
    auto e = capture([] { road::tooLong(24008, false); });
    EXPECT_EQ(road::exitCode(e), 1);
    EXPECT_EQ(text::Message(e),
              "this receipt is about 3.001 m long, so it wasn't printed: scrivlet sends more than 3 m only with "
              "--force. Check it with -o FILE.png first");
    // The length reads as more than the limit, with no more decimals than that takes.
    struct Case {
        int64_t mm;
        std::string shown;
    } cases[] = {{3001, "3.001 m"}, {3004, "3.004 m"}, {3005, "3.01 m"}, {3024, "3.02 m"},
                 {3049, "3.05 m"},  {3050, "3.1 m"},   {3100, "3.1 m"},  {7140, "7.1 m"}, {12345, "12.3 m"}};
    for (const Case& c : cases) {
        EXPECT_TRUE(road::overSendLimit(c.mm * 8)) << c.mm;
        EXPECT_EQ(road::overMetres(c.mm * 8), c.shown) << c.mm;
    }
    // Seven rows past 3000 mm are not yet a whole millimetre, so the limit isn't passed.
    EXPECT_FALSE(road::overSendLimit(3000 * 8 + 7));
}

TEST(Job, SettingsShapeTheJob) {
    roadtest::TempDir t;
    // At 300 rows the page is taller than the default band of 256, so the raster data has to be
    // split even with no settings.
    const pil::Image page = pil::New("L", 8, 300, 255);
    // The cut is GS V B with a feed of 0x40, 64 dots; ESC J feeds the same 64 without cutting.
    // Both hold the default that applies when cut_feed isn't set.
    const std::string cut64 = "\x1D\x56\x42\x40", feed64 = "\x1B\x4A\x40";
    struct Case {
        std::string cfg;
        bool noCut;
        std::string want;
    };
    // Each job is the reset ESC @, the raster bands, an optional ESC d line feed, then the cut or
    // its feed. Feeds are one byte and are held to 0 to 255, so a cut_feed of 300 becomes FF and
    // -4 becomes 00. A band_height of 0 or less falls back to 256. The last cut is given an
    // explicit length of 4, since its final zero byte would otherwise end the string early.
    const std::vector<Case> cases = {
        {"", false, "\x1B\x40" + escpos::Raster(page, 256) + cut64},
        // Without a cut the paper is still fed by the cut's feed, to be torn off.
        {"", true, "\x1B\x40" + escpos::Raster(page, 256) + feed64},
        {"output:\n  cut: false\n", false, "\x1B\x40" + escpos::Raster(page, 256) + feed64},
        {"output:\n  band_height: 0\n", false, "\x1B\x40" + escpos::Raster(page, 256) + cut64},
        {"output:\n  band_height: -5\n", false, "\x1B\x40" + escpos::Raster(page, 256) + cut64},
        {"output:\n  band_height: 100\n  feed_after: 2\n  cut_feed: 300\n", false,
         "\x1B\x40" + escpos::Raster(page, 100) + "\x1B\x64\x02" + "\x1D\x56\x42\xFF"},
        // A feed is what one ESC d takes at most, however large the setting.
        {"output:\n  feed_after: 99999999999\n", false, "\x1B\x40" + escpos::Raster(page, 256) + "\x1B\x64\xFF" + cut64},
        {"output:\n  feed_after: 9223372036854775807\n  cut_feed: -4\n", false,
         "\x1B\x40" + escpos::Raster(page, 256) + "\x1B\x64\xFF" + std::string("\x1D\x56\x42\x00", 4)},
    };
    // A value unlike any expected feed shows two things: the job takes its cut feed from the
    // settings, not from this global, and the global still holds 7 afterwards. It goes back to 0
    // at the end so later tests don't see it.
    escpos::CutFeed = 7;
    for (const Case& c : cases) {
        road::Run o = t.run(c.cfg);
        o.noCut = c.noCut;
        EXPECT_EQ(road::job(o, {page}), c.want) << c.cfg;
        EXPECT_EQ(escpos::CutFeed, 7);
    }
    escpos::CutFeed = 0;
}

TEST(OutputWarnings, WhatIsPassedOverOrBroughtWithinRangeIsSaid) {
    roadtest::TempDir t;
    road::Run o = t.run("output:\n  threshold: 300\n  feed_after: 99999999999\n  cut: maybe\n  band_height: 12\n");
    const std::string at = " (" + t.p("config.yaml");
    auto texts = [](const std::vector<blocks::Error>& list) {
        std::vector<std::string> out;
        for (const blocks::Error& e : list) out.push_back(e.Text());
        return out;
    };
    EXPECT_EQ(texts(road::outputWarnings(o, true, true)),
              (std::vector<std::string>{"output.threshold: 300 is outside 1 to 255, so 255 is used" + at + ":2)",
                                        "output.cut: \"maybe\" isn't true or false, so it is not used" + at + ":4)",
                                        "output.feed_after: 99999999999 is outside 0 to 255, so 255 is used" + at + ":3)"}));
    // A picture has no job; a page for screens is not cut to one bit.
    EXPECT_EQ(texts(road::outputWarnings(o, true, false)).size(), 1u);
    EXPECT_TRUE(road::outputWarnings(o, false, false).empty());
    const style::Style st = style::Get("modern", 80);
    // The value named in the warning is the one used: 300 becomes 255, and it still wins over the
    // style's.
    EXPECT_EQ(road::threshold(o, &st), 255);
}

// Rows handed over one at a time and cut as they come make the bytes of the whole page cut by
// blocks::Print and then made a job or a PNG, for every kind of threshold and no cut at all.
TEST(JobRows, TheBytesOfTheCutPage) {
    roadtest::TempDir t;
    // A width of 577 is 72 full bytes and one pixel over, so each one-bit row ends in a partly
    // filled byte. The 300 rows end partway through a 256-row band and exactly on a 100-row one.
    pil::Image page = pil::New("L", 577, 300, 255);
    // Multiplying x by 3 modulo 256 reaches every grey value along a row, so pixels fall on both
    // sides of, and exactly on, the thresholds from 0 to 255.
    for (int64_t y = 0; y < page.H; ++y)
        for (int64_t x = 0; x < page.W; ++x) page.PutPixel(x, y, static_cast<uint8_t>((x * 3 + y * 7) % 256));
    const std::vector<std::string> cfgs = {"", "output:\n  band_height: 100\n  feed_after: 2\n  cut_feed: 300\n"};
    escpos::CutFeed = 7;
    for (const std::string& cfg : cfgs) {
        // The values 0, 256 and -5 lie outside 1 to 255, and nullopt means the rows stay uncut.
        // The -1000 in the failure messages only stands for nullopt.
        for (const std::optional<int64_t> th : std::vector<std::optional<int64_t>>{0, 1, 150, 255, 256, -5, std::nullopt}) {
            road::Run o = t.run(cfg);
            const pil::Image cut = th ? blocks::Print(page, *th) : page;
            road::JobRows job(o, th);
            road::PNGRows png(th);
            // Begin fixes the width before the first Row, rows go in from top to bottom, and
            // Finish hands back all the bytes.
            job.Begin(page.W);
            png.Begin(page.W);
            for (int64_t y = 0; y < page.H; ++y) {
                job.Row(page.row(y));
                png.Row(page.row(y));
            }
            EXPECT_EQ(job.Finish(), road::job(o, {cut})) << cfg << " threshold " << th.value_or(-1000);
            EXPECT_EQ(png.Finish(), blocks::PNG(cut)) << "threshold " << th.value_or(-1000);
            EXPECT_EQ(escpos::CutFeed, 7);
        }
    }
    escpos::CutFeed = 0;
}

// A connection that records what it was given and fails on request.
struct FakeConn : transport::Transport {
    // These point at the test's own variables, because send owns the connection and the test can't
    // look inside it afterwards.
    std::string* got;
    bool* closed;
    bool failWrite, failClose;
    void Write(std::string_view d) override {
        if (failWrite) throw std::runtime_error("broken pipe");
        *got += d;
    }
    void Close() override {
        *closed = true;
        if (failClose) throw std::runtime_error("close failed");
    }
    std::string Read(int64_t, std::chrono::nanoseconds) override { return ""; }
};

TEST(Send, OpensWritesAndAlwaysCloses) {
    road::Opener saved = road::openTransport();
    scrivcfg::Printer p;
    p.Name = "desk";
    p.Node = yaml::Parse("{host: 10.0.0.5}")->Content[0];
    const std::string label = road::printerLabel(p);
    struct Case {
        bool openFails, writeFails, closeFails;
        std::string msg;
    };
    // When both write and close fail, the write error is reported and the close error is dropped,
    // yet the connection must still have been closed. If opening fails there is nothing to close.
    const std::vector<Case> cases = {
        {false, false, false, ""},
        {true, false, false, "can't open " + label + ": no route"},
        {false, true, true, "sending to " + label + " failed: broken pipe"},
        {false, false, true, "closing " + label + " failed: close failed"},
    };
    for (const Case& c : cases) {
        std::string got;
        bool closed = false;
        road::openTransport() = [&](const py::Dict&) -> std::unique_ptr<transport::Transport> {
            if (c.openFails) throw std::runtime_error("no route");
            auto f = std::make_unique<FakeConn>();
            f->got = &got;
            f->closed = &closed;
            f->failWrite = c.writeFails;
            f->failClose = c.closeFails;
            return f;
        };
        auto e = capture([&] { road::send(p, "JOB"); });
        // "<nil>" is the message when capture caught nothing, that is, when send succeeded.
        EXPECT_EQ(text::Message(e), c.msg.empty() ? "<nil>" : c.msg);
        if (!c.msg.empty()) {
            EXPECT_EQ(road::exitCode(e), 3);
        }
        if (!c.openFails) {
            EXPECT_TRUE(closed);
        }
        if (c.msg.empty()) {
            EXPECT_EQ(got, "JOB");
        }
    }
    // The installed lambda refers to locals of the loop, so leaving it in place would give later
    // tests dangling references.
    road::openTransport() = saved;
}

// A connection that a Ctrl-C reaches at a chosen moment: while the job is written (the
// printer having taken some of it), or while it is closed after the printer took it all. A
// print queue's close hands the job over whole.
struct SignalledConn : transport::Transport {
    enum class When { Writing, Closing } when = When::Writing;
    int64_t took = 0;  // what the printer took when the signal came mid-write
    int64_t pending = 0;
    bool queue = false;
    std::string id;
    // Raising SIGINT under its default action would end the process before anything was said, so
    // these cases work only if send has taken the signal over by now. The exception carries the
    // bytes taken, the size of the job and the bytes still pending. In the Closing cases the write
    // returns as a success.
    void Write(std::string_view d) override {
        if (when != When::Writing) return;
        ::raise(SIGINT);
        throw transport::Interrupted(SIGINT, took, static_cast<int64_t>(d.size()), pending);
    }
    void Close() override {
        if (when == When::Closing) ::raise(SIGINT);
    }
    std::string Read(int64_t, std::chrono::nanoseconds) override { return ""; }
    bool Stoppable() const override { return true; }
    bool Queues() const override { return queue; }
    // An empty id from a queue means the job's number isn't known; the message then points to
    // lpstat instead of naming the job.
    std::string QueuedAs() const override { return queue ? id : ""; }
};

// The process ends by the signal, having said what the printer has: a job acknowledged whole
// before the stop is said to be delivered, with no advice to switch the printer off.
TEST(Send, AStopSaysWhatThePrinterHas) {
    // The threadsafe style runs the test program anew for each EXPECT_EXIT, and the child goes
    // through this test again up to that statement, setting up its own opener on the way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scrivcfg::Printer p;
    p.Name = "desk";
    p.Node = yaml::Parse("{type: cups, queue: Q}")->Content[0];
    struct Case {
        SignalledConn::When when;
        int64_t took, pending;
        bool queue;
        std::string id, said;
    };
    const std::string job(5630, 'j');
    // The count decides the wording, not the moment: a stop during the write with all 5630 bytes
    // taken reads as delivered. With 1200 taken and 4000 pending, both numbers are given, since
    // the pending bytes may still print.
    const std::vector<Case> cases = {
        {SignalledConn::When::Closing, 0, 0, false, "",
         "stopped after the whole job was delivered: the printer took all 5630 bytes"},
        {SignalledConn::When::Writing, 5630, 0, false, "",
         "stopped after the whole job was delivered: the printer took all 5630 bytes"},
        {SignalledConn::When::Writing, 1200, 0, false, "",
         "stopped: the printer took 1200 of 5630 bytes; it may be in the middle of a picture: switch it off and on"},
        {SignalledConn::When::Writing, 1200, 4000, false, "",
         "stopped: the printer took 1200 of 5630 bytes; up to 4000 more bytes already in the pipe may still print; it "
         "may be in the middle of a picture: switch it off and on"},
        {SignalledConn::When::Closing, 0, 0, true, "Q-7",
         "stopped after the whole job went to the print queue Q as job Q-7; cancel Q-7 takes it back"},
        {SignalledConn::When::Closing, 0, 0, true, "",
         "stopped after the whole job went to the print queue Q; lpstat -o Q lists it, and cancel takes it back"},
    };
    road::Opener saved = road::openTransport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        road::openTransport() = [&](const py::Dict&) -> std::unique_ptr<transport::Transport> {
            auto f = std::make_unique<SignalledConn>();
            f->when = c.when;
            f->took = c.took;
            f->pending = c.pending;
            f->queue = c.queue;
            f->id = c.id;
            return f;
        };
        // The words as a regular expression: every character that means something there escaped.
        std::string pattern = "^scrivlet: ";
        for (const char ch : c.said) {
            if (std::string_view("().[]{}*+?^$|\\").find(ch) != std::string_view::npos) pattern += '\\';
            pattern += ch;
        }
        // KilledBySignal demands death by SIGINT itself; an ordinary exit with some code would
        // fail. The anchors at both ends make the message all that may be written to stderr.
        EXPECT_EXIT((void)road::send(p, job), testing::KilledBySignal(SIGINT), pattern + "\n$");
    }
    road::openTransport() = saved;
}

TEST(Send, ValuesThatDoNotConvertAreReportedByTheirText) {
    struct Case {
        std::string entry;
        std::string label, open;
    };
    // The label has to work for entries that can't be opened: the type 5 shows as its text, and a
    // missing target shows as "?". A bad baudrate doesn't touch the label at all.
    const std::vector<Case> cases = {
        {"{type: 5}", "printer (5:?)", "TypeError: lower"},
        {"{type: serial, port: /dev/x, baudrate: fast}", "printer (serial:/dev/x)",
         "ValueError: invalid literal for int() with base 10: 'fast'"},
        {"{type: lpt}", "printer (lpt:?)", "unknown printer type \"lpt\" (use usb, network, serial, cups, file or windows)"},
        {"{type: network}", "printer (network:?)", "network printer needs `host` (see `scrivlet config doctor`)"},
    };
    for (const Case& c : cases) {
        scrivcfg::Printer p;
        p.Node = yaml::Parse(c.entry)->Content[0];
        EXPECT_EQ(road::printerLabel(p), c.label);
        auto e = capture([&] { road::open(p); });
        EXPECT_EQ(text::Message(e), c.open) << c.entry;
        // Conversion errors keep their Python-style text, such as "TypeError: lower", but must not
        // arrive as py::Exception.
        EXPECT_FALSE(text::Is<py::Exception>(e)) << "open gives plain errors";
        e = capture([&] { road::send(p, "JOB"); });
        // send puts the label in front of the very text open gave, and turns it into exit code 3.
        EXPECT_EQ(text::Message(e), "can't open " + c.label + ": " + c.open) << c.entry;
        EXPECT_EQ(road::exitCode(e), 3);
    }
}

}  // namespace
