// The print route on the running program: the refusals that send nothing, the entry the
// request names and no other, its paper, the 3 m limit, and the job that arrives at a printer
// listening on this machine or in a file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>
#include <thread>

#include "harness.h"
#include "json/write.h"
#include "support/listener.h"
#include "support/procs.h"
#include "support/run.h"
#include "text/base64.h"

namespace {

using namespace studiotest;

// A printer on 127.0.0.1: every connection's bytes, read to its end.
class FakePrinter {
public:
    FakePrinter() {
        EXPECT_TRUE(listener_.ok());
        port = listener_.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePrinter() {
        done_ = true;
        thread_.join();
    }
    // Every job received so far, one per connection, in the order they connected.
    std::vector<std::string> jobs() {
        std::lock_guard<std::mutex> lock(mu_);
        return jobs_;
    }
    // The jobs once n have arrived (a job is whole when its sender closes the connection,
    // which may come after the studio's reply); fewer only if none comes for a long time.
    std::vector<std::string> jobs(std::size_t n) {
        std::unique_lock<std::mutex> lock(mu_);
        came_.wait_for(lock, support::kHang, [&] { return jobs_.size() >= n; });
        return jobs_;
    }
    int port = 0;

private:
    void serve() {
        while (!done_) {
            pollfd p{listener_.fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string got;
            char buf[65536];
            for (ssize_t r; (r = ::read(c, buf, sizeof buf)) > 0;) got.append(buf, std::size_t(r));
            ::close(c);
            std::lock_guard<std::mutex> lock(mu_);
            jobs_.push_back(std::move(got));
            came_.notify_all();
        }
    }
    support::Listener listener_{AF_INET, 8};
    std::atomic<bool> done_{false};
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable came_;
    std::vector<std::string> jobs_;
};

// Whether the job ends with a cut (GS V B n).
bool endsWithCut(const std::string& job) {
    return job.size() >= 4 && job.compare(job.size() - 4, 3, "\x1D\x56\x42") == 0;
}

// The raster width of a job in dots: the first band's bytes per row, times 8.
int64_t rasterWidth(const std::string& job) {
    const std::size_t at = job.find(std::string("\x1D\x76\x30\x00", 4));
    if (at == std::string::npos || at + 6 > job.size()) return -1;
    return 8 * (static_cast<unsigned char>(job[at + 4]) + 256 * static_cast<unsigned char>(job[at + 5]));
}

class PrintRoute : public ::testing::Test {
protected:
    void SetUp() override {
        h.put("config/scrivlet/config.yaml", "printers:\n  desk: {host: 127.0.0.1, port: " + std::to_string(printer.port) +
                                                 "}\n  narrow: {host: 127.0.0.1, port: " + std::to_string(printer.port) +
                                                 ", paper: 58}\n  file: {type: file, path: " + h.p("job.bin") + "}\n");
        s = h.start({"studio", "--no-open"});
        ASSERT_GT(s.port, 0);
    }
    Reply print(const std::string& yaml, const std::string& printerName, bool confirm = true,
                const std::string& more = "") {
        return s.call("POST", "/api/print",
                      "{\"yaml\": " + quoted(yaml) + ", \"printer\": " + quoted(printerName) +
                          ", \"confirm\": " + (confirm ? "true" : "false") + more + "}");
    }
    // A receipt of exactly that many dots: two spaces and the page's margins.
    static std::string ofDots(int64_t dots) {
        const int64_t rest = dots - 8, half = rest / 2;
        return "version: 1\nblocks:\n  - {type: spacer, size: " + std::to_string(half) + "}\n  - {type: spacer, size: " +
               std::to_string(rest - half) + "}\n";
    }
    FakePrinter printer;
    Home h;
    Studio s;
};

TEST_F(PrintRoute, RefusalsSendNothing) {
    const std::string doc = "version: 1\nblocks: [Hello]\n";
    const std::string tooLong = "this receipt is about 3.001 m long; printing more than 3 m needs force: true";
    struct Case {
        std::string name, yaml, printer;
        bool confirm;
        std::string more;
        int status;
        std::string error;
    } cases[] = {
        {"no confirm", doc, "desk", false, "", 428, "printing needs confirm: true and the printer's name"},
        {"no printer", doc, "", true, "", 428, "printing needs confirm: true and the printer's name"},
        {"neither", "not: [yaml", "", false, "", 428, "printing needs confirm: true and the printer's name"},
        {"unknown printer", doc, "nope", true, "", 400, "no printer named \"nope\""},
        {"another spelling", doc, "Desk", true, "", 400, "no printer named \"Desk\""},
        {"a template", "kind: template\nname: packing_slip\nblocks: []\n", "desk", true, "", 400,
         "this is a template; save it as a template and print it with scrivlet packing_slip"},
        {"a template without a name", "version: 1\nkind: template\nblocks: []\n", "desk", true, "", 400,
         "this is a template; save it as a template and print it with scrivlet NAME"},
        {"not YAML", "a: [b", "desk", true, "", 400, "not valid YAML: line 2: did not find expected ',' or ']'"},
        {"not a document", "version: 1\nblocks:\n  - {type: spacer, size: 24000}\n", "desk", true, "", 400,
         "blocks[0].size: \"24000\" is too large (use at most 20000 dots) [line 3]"},
        {"24,008 dots", ofDots(24008), "desk", true, "", 428, tooLong},
        {"24,008 dots, force false", ofDots(24008), "desk", true, ", \"force\": false", 428, tooLong},
    };
    for (const Case& c : cases) {
        const Reply r = print(c.yaml, c.printer, c.confirm, c.more);
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
        EXPECT_EQ(compact(r.json()), compact(json::Object({{"ok", false}, {"error", c.error}}))) << c.name;
    }
    EXPECT_EQ(s.call("GET", "/api/print").status, 405);
    // Every refusal is answered before anything is sent: the job of a print made after them is
    // the first the printer gets (it takes connections in the order they came, and a refused
    // request would have connected before its answer).
    const Reply after = print(doc, "desk");
    ASSERT_EQ(after.status, 200) << after.body;
    const std::vector<std::string> jobs = printer.jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(int64_t(jobs[0].size()), after.json().At("bytes").AsInt());
    EXPECT_FALSE(h.t.exists("job.bin"));
}

TEST_F(PrintRoute, TheJobThatArrives) {
    // 1000 dots: 125 mm, and the bytes reported are the bytes that arrived.
    const Reply r = print(ofDots(1000), "desk");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Value v = r.json();
    const std::vector<std::string> jobs = printer.jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(compact(v), compact(json::Object({{"ok", true},
                                                 {"printer", "desk"},
                                                 {"where", "network:127.0.0.1:" + std::to_string(printer.port)},
                                                 {"bytes", int64_t(jobs[0].size())},
                                                 {"mm", 125.0}})));
    EXPECT_EQ(rasterWidth(jobs[0]), 576);
    EXPECT_TRUE(jobs[0].starts_with("\x1B\x40"));
    EXPECT_TRUE(endsWithCut(jobs[0]));

    // The file entry: the same job, written where the entry says.
    const Reply f = print(ofDots(1000), "file");
    ASSERT_EQ(f.status, 200) << f.body;
    EXPECT_EQ(f.json().At("where").AsString(), "file:" + h.p("job.bin"));
    EXPECT_EQ(h.t.read("job.bin"), jobs[0]);
    EXPECT_EQ(f.json().At("bytes").AsInt(), int64_t(jobs[0].size()));
}

// The raster rows of a job, each bit set where the head burns a dot.
std::string rasterBits(const std::string& job) {
    std::string bits;
    for (std::size_t at = job.find("\x1D\x76\x30"); at != std::string::npos && at + 8 <= job.size();
         at = job.find("\x1D\x76\x30", at)) {
        const auto byte = [&](std::size_t i) { return std::size_t(static_cast<unsigned char>(job[at + i])); };
        const std::size_t n = (byte(4) + 256 * byte(5)) * (byte(6) + 256 * byte(7));
        bits += job.substr(at + 8, n);
        at += 8 + n;
    }
    return bits;
}

// What the printer gets is the picture the editor shows, dot for dot, read back by Pillow.
TEST_F(PrintRoute, ThePrintedDotsAreTheEditorsPicture) {
    const std::string doc =
        "version: 1\nblocks:\n  - {type: header, kicker: Weekly, title: Week 44}\n"
        "  - {type: checklist, items: [Milk, Eggs]}\n  - {type: qr, data: hello}\n"
        "  - {type: logo, src: \"scrivlet:mascot\", width: 120}\n  - {type: divider, style: dotted}\n";
    const Reply shown = s.call("POST", "/api/render", "{\"yaml\": " + quoted(doc) + "}");
    ASSERT_EQ(shown.status, 200) << shown.body;
    const json::Value v = shown.json();
    ASSERT_TRUE(v.At("ok").AsBool()) << shown.body;
    ASSERT_EQ(print(doc, "desk").status, 200);
    const std::vector<std::string> jobs = printer.jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    h.put("shown.png", text::Base64Decode(v.At("png").AsString()));
    // Pillow's one-bit rows are packed as the job's, with a set bit for white.
    const support::Ran py = support::python(
        "import sys\nfrom PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('1')\n"
        "sys.stdout.write(bytes(255 - b for b in im.tobytes()).hex())\n",
        {h.p("shown.png")});
    ASSERT_EQ(py.status, 0);
    const std::string bits = rasterBits(jobs[0]);
    EXPECT_EQ(int64_t(bits.size()), v.At("h").AsInt() * 576 / 8);
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : bits) hex += {digits[c >> 4], digits[c & 15]};
    EXPECT_TRUE(hex == py.out) << "the job's dots differ from the picture's";
}

TEST_F(PrintRoute, LengthPaperAndCut) {
    // 3000 mm prints; one dot more needs force.
    ASSERT_EQ(print(ofDots(24007), "desk").status, 200);
    const Reply forced = print(ofDots(24008), "desk", true, ", \"force\": true");
    ASSERT_EQ(forced.status, 200) << forced.body;
    EXPECT_EQ(forced.json().At("mm").AsFloat(), 3001.0);

    // A receipt without a paper takes the entry's; one that names its paper keeps it, and
    // is refused on narrower paper, as print refuses it, unless forced. The editor's picture
    // of the same text is 576 dots wide.
    const std::string plain = "version: 1\nblocks: [Hello]\n";
    ASSERT_EQ(print(plain, "narrow").status, 200);
    const std::string wide = "version: 1\npaper: 80\nblocks: [Hello]\n";
    const Reply refused = print(wide, "narrow");
    EXPECT_EQ(refused.status, 400);
    // Said in the editor's own terms: it has no -p, and its print dialog offers no force for
    // a receipt of this length.
    EXPECT_EQ(refused.json().At("error").AsString(),
              "this receipt is laid out for 80 mm paper (576 dots), but narrow (network:127.0.0.1:" +
                  std::to_string(printer.port) +
                  ") has 58 mm paper (384 dots), so nothing was sent. Choose 58 mm under Paper and print again");
    ASSERT_EQ(print(wide, "narrow", true, ", \"force\": true").status, 200);
    const Reply shown = s.call("POST", "/api/render", "{\"yaml\": " + quoted(plain) + "}");
    EXPECT_EQ(shown.json().At("w").AsInt(), 576);

    // No cut for one receipt; the next cuts again.
    ASSERT_EQ(print(plain, "desk", true, ", \"noCut\": true").status, 200);
    ASSERT_EQ(print(plain, "desk").status, 200);
    const std::vector<std::string> jobs = printer.jobs(6);
    ASSERT_EQ(jobs.size(), 6u);
    EXPECT_EQ(rasterWidth(jobs[2]), 384);
    EXPECT_EQ(rasterWidth(jobs[3]), 576);
    EXPECT_FALSE(endsWithCut(jobs[4]));
    ASSERT_TRUE(endsWithCut(jobs[5]));
    // Apart from the cut, which the uncut job's feed stands in for, the two jobs are the same.
    ASSERT_GT(jobs[4].size(), 3u);
    EXPECT_EQ(jobs[4].substr(jobs[4].size() - 3), "\x1B\x4A\x40");
    EXPECT_EQ(jobs[4].substr(0, jobs[4].size() - 3) + jobs[5].substr(jobs[5].size() - 4), jobs[5]);
}

TEST(PrintRouteFailures, APrinterThatCantBeOpened) {
    Home h;
    // A port nothing listens on: bound, then closed.
    const int port = support::Listener(AF_INET, 16, 0, false).port;
    ASSERT_GT(port, 0);
    h.put("config/scrivlet/config.yaml", "printers:\n  gone: {host: 127.0.0.1, port: " + std::to_string(port) + "}\n");
    const Studio s = h.start({"studio", "--no-open"});
    const Reply r = s.call("POST", "/api/print", R"({"yaml": "blocks: [Hi]", "printer": "gone", "confirm": true})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json().At("error").AsString(),
              "can't open gone (network:127.0.0.1:" + std::to_string(port) +
                  "): the printer refused the connection (check that it is on and the port is right; most use 9100)")
        << r.body;
    // The studio goes on.
    EXPECT_EQ(s.call("POST", "/api/render", R"({"yaml": "blocks: [Hi]"})").status, 200);
}


// Stopping the studio while a receipt prints on a printer that has paused: the job is cut off
// at the printer as the command line's is, the log says what the printer took, and nothing
// more of it reaches the printer once the studio has gone.
TEST(PrintRouteStop, StoppingTheStudioCancelsItsPrint) {
    // 20,000 dots of receipt: 1.44 MB of job.
    const std::string doc = "version: 1\nblocks:\n  - {type: spacer, size: 10000}\n  - {type: spacer, size: 9992}\n";
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        support::Listener printer(AF_INET, 4, 4096);  // a small buffer: it soon stops taking data
        ASSERT_GT(printer.port, 0);
        Home h;
        h.put("config/scrivlet/config.yaml", "printers:\n  desk: {host: 127.0.0.1, port: " + std::to_string(printer.port) + "}\n");
        Studio s = h.start({"studio", "--no-open"});
        ASSERT_GT(s.port, 0);
        std::thread call([&] {
            (void)s.call("POST", "/api/print", "{\"yaml\": " + quoted(doc) + ", \"printer\": \"desk\", \"confirm\": true}");
        });
        sys::Fd c = printer.accept();
        ASSERT_GE(c.get(), 0);
        // Paused: the job's start waits unread, the rest in the studio's hands.
        ASSERT_TRUE(support::waitUnread(c.get()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(s.stop(sig), 130);
        call.join();
        // The log's line: "scrivlet: stopped: the printer took N of M bytes; it may be ...".
        const std::string err = s.err();
        const std::size_t at = err.find("scrivlet: stopped: the printer took ");
        ASSERT_NE(at, std::string::npos) << err;
        long long took = -1, total = -1;
        int used = 0;
        ASSERT_EQ(std::sscanf(err.c_str() + at, "scrivlet: stopped: the printer took %lld of %lld bytes%n", &took, &total, &used), 2)
            << err;
        EXPECT_EQ(err.substr(at + std::size_t(used), err.find('\n', at) - at - std::size_t(used) + 1),
                  "; it may be in the middle of a picture: switch it off and on\n");
        // The printer reads on: it finds only what it had taken before the stop.
        const std::string got = support::drain(c.get());
        EXPECT_LE(int64_t(got.size()), took);
        EXPECT_LT(int64_t(got.size()), total);
        EXPECT_TRUE(got.starts_with("\x1B\x40"));
    }
}

// A stand-in lp on the studio's PATH: it notes its pid, then (LP_MODE) either says it started
// and waits for go before it reads the job, or reads the job whole, says so and waits for go
// before it names the job.
const char* const kSlowLp = R"SH(#!/bin/sh
dir=$(dirname "$0")
echo $$ > "$dir/lp.pid"
if [ "$LP_MODE" = late ]; then
  cat > "$dir/lp.input"; : > "$dir/lp.read"
  while [ ! -e "$dir/go" ]; do sleep 0.02; done
else
  : > "$dir/lp.started"
  while [ ! -e "$dir/go" ]; do sleep 0.02; done
  cat > "$dir/lp.input"
fi
echo "request id is Q-9 (1 file(s))"
)SH";

// Stopping the studio while lp has a print: lp that has not read the job is ended, and the
// browser and the log say nothing was queued; lp that has the whole job is given the moment
// it takes to queue it, and the browser and the log say where it went. Either way the reply
// reaches the browser before the studio ends.
TEST(PrintRouteStop, StoppingTheStudioWhileLpHasAPrint) {
    const std::string doc = "version: 1\nblocks:\n  - Hello\n";
    struct Case {
        std::string mode, waitFor;
        int status;
        std::string note;   // of a reply that isn't an error
        bool input;         // lp got the job
    };
    const std::vector<Case> cases = {
        {"", "lp.started", 400, "", false},
        {"late", "lp.read", 200, "stopped after the whole job went to the print queue Q as job Q-9; cancel Q-9 takes it "
                                 "back", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Home h;
        h.put("bin/lp", kSlowLp);
        ::chmod(h.p("bin/lp").c_str(), 0755);
        h.extraEnv = {"LP_MODE=" + c.mode};
        h.put("config/scrivlet/config.yaml", "printers:\n  q: {type: cups, queue: Q}\n");
        Studio s = h.start({"studio", "--no-open"});
        ASSERT_GT(s.port, 0);
        // An idle connection, which a stopping studio closes once it has stopped its jobs.
        const sys::Fd idle(connectTo(s.port));
        ASSERT_GE(idle.get(), 0);
        Reply reply;
        std::thread call([&] {
            reply = s.call("POST", "/api/print", "{\"yaml\": " + quoted(doc) + ", \"printer\": \"q\", \"confirm\": true}");
        });
        ASSERT_TRUE(support::eventually([&] { return h.t.exists("bin/" + c.waitFor); })) << s.err();
        ASSERT_EQ(::kill(s.pid, SIGTERM), 0);
        // The jobs are stopped: lp may go on.
        char b;
        pollfd p{idle.get(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, kHangMs), 1);
        EXPECT_EQ(::recv(idle.get(), &b, 1, 0), 0);
        h.put("bin/go", "");
        EXPECT_EQ(s.wait(kHangMs), 130);
        call.join();
        ASSERT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 400) {
            EXPECT_TRUE(std::regex_match(reply.json().At("error").AsString(),
                                         std::regex("stopped: lp was ended before it had read the whole job \\(0 of "
                                                    "[0-9]+ bytes\\), so none of it prints on Q")))
                << reply.body;
        } else {
            EXPECT_EQ(reply.json().At("note").AsString(), c.note) << reply.body;
            EXPECT_EQ(reply.json().At("printer").AsString(), "q");
        }
        // The log says the same.
        EXPECT_NE(s.err().find("scrivlet: " + reply.json().At(c.status == 400 ? "error" : "note").AsString() + "\n"),
                  std::string::npos)
            << s.err();
        EXPECT_EQ(h.t.exists("bin/lp.input"), c.input);
        EXPECT_TRUE(support::eventually([&] { return !support::groupRuns(support::groupOf(h.p("bin/lp.pid"))); }))
            << "lp's group still runs";
    }
}

}  // namespace

// A file printer never writes over the receipt's own file, nor a picture it shows.
TEST(PrintRouteTarget, TheOpenFileAndItsPicturesAreNeverTheTarget) {
    Home h;
    const std::string doc = "version: 1\nblocks:\n  - Hello\n  - {type: image, src: dot.png}\n";
    h.put("work/doc.yaml", doc);
    ASSERT_EQ(support::python("from PIL import Image\nImage.new('L', (8, 8), 0).save('" + h.p("work/dot.png") + "')\n")
                  .status,
              0);
    const std::string png = h.t.read("work/dot.png");
    h.put("config/scrivlet/config.yaml", "printers:\n  self: {type: file, path: " + h.p("work/doc.yaml") +
                                             "}\n  pic: {type: file, path: " + h.p("work/dot.png") +
                                             "}\n  other: {type: file, path: " + h.p("work/job.bin") + "}\n");
    Studio s = h.start({"studio", "--no-open", "doc.yaml"});
    ASSERT_GT(s.port, 0) << s.err();
    for (const char* name : {"self", "pic"}) {
        const Reply r = s.call("POST", "/api/print",
                               "{\"yaml\": " + quoted(doc) + ", \"printer\": \"" + name + "\", \"confirm\": true}");
        EXPECT_EQ(r.status, 400) << name << " " << r.body;
        EXPECT_NE(r.body.find("is an input of this run, so it is not overwritten; point printers."), std::string::npos)
            << r.body;
    }
    EXPECT_EQ(h.t.read("work/doc.yaml"), doc);
    EXPECT_EQ(h.t.read("work/dot.png"), png);
    // Another file is written as ever.
    const Reply ok = s.call("POST", "/api/print", "{\"yaml\": " + quoted(doc) + ", \"printer\": \"other\", \"confirm\": true}");
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_TRUE(h.t.exists("work/job.bin"));
}

// A printer entry with a key given twice makes its settings file a broken one, which the studio
// refuses as every command does, before anything is served: the open file, named second, stays
// as it was.
TEST(PrintRouteTarget, AKeyGivenTwiceIsRefused) {
    Home h;
    const std::string doc = "version: 1\nblocks:\n  - Hello\n";
    h.put("work/doc.yaml", doc);
    h.put("config/scrivlet/config.yaml",
          "printers:\n  p: {type: file, path: " + h.p("work/job.bin") + ", path: " + h.p("work/doc.yaml") + "}\n");
    const Ran r = h.run({"studio", "--no-open", "doc.yaml"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "scrivlet: " + h.p("config/scrivlet/config.yaml") +
                         ": printers.p.path is given twice on line 2; keep one of them (scrivlet config doctor shows more)\n");
    EXPECT_EQ(h.t.read("work/doc.yaml"), doc);
    EXPECT_FALSE(h.t.exists("work/job.bin"));
}
