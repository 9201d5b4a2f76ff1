// printer status against a fake printer on 127.0.0.1, and the test page.
#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <regex>
#include <thread>
#include <tuple>

#include "../blocks/ocr.h"
#include "../blocks/zbar.h"
#include "blocks/lists.h"
#include "blocks/pictures.h"
#include "blocks/text.h"
#include "escpos/escpos.h"
#include "json/read.h"
#include "text/format.h"
#include "render/decode.h"
#include "printers.h"
#include "support/wait.h"
#include "../transport/usbfake.h"

namespace {

using clitest::FakePrinter;
using clitest::PrinterCmd;

const std::string kQuery("\x10\x04\x04", 3);

// The width and height in a PNG's header.
std::pair<int, int> pngSize(const std::string& png) {
    auto be32 = [&](size_t at) {
        return int(uint8_t(png[at])) << 24 | int(uint8_t(png[at + 1])) << 16 | int(uint8_t(png[at + 2])) << 8 |
               int(uint8_t(png[at + 3]));
    };
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    return {be32(16), be32(20)};
}

TEST_F(PrinterCmd, StatusRepliesAsOneTable) {
    struct Case {
        std::string reply;  // empty: the printer says nothing
        int exit;
        std::string text;   // after the label, on standard error
        std::string json;
    };
    const std::vector<Case> cases = {
        {std::string(1, '\0'), 0, ": online, paper ok",
         R"j({"ok": true, "online": true, "paper_near_end": false, "paper_out": false, "printer": "desk", "raw": "00"})j"},
        {"\x0C", 0, ": online, paper near end",
         R"j({"ok": true, "online": true, "paper_near_end": true, "paper_out": false, "printer": "desk", "raw": "0c"})j"},
        {"\x04", 0, ": online, paper near end",
         R"j({"ok": true, "online": true, "paper_near_end": true, "paper_out": false, "printer": "desk", "raw": "04"})j"},
        {"\x60", 3, ": online, paper out",
         R"j({"ok": false, "online": true, "paper_near_end": false, "paper_out": true, "printer": "desk", "raw": "60"})j"},
        {"\x20", 3, ": online, paper out",
         R"j({"ok": false, "online": true, "paper_near_end": false, "paper_out": true, "printer": "desk", "raw": "20"})j"},
        {"\x6C", 3, ": online, paper out",
         R"j({"ok": false, "online": true, "paper_near_end": true, "paper_out": true, "printer": "desk", "raw": "6c"})j"},
        {"", 0, ": sent, no status reply (this transport may be one-way)",
         R"j({"note": "no status reply (the transport may be one-way)", "ok": true, "online": null, "printer": "desk"})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        // A printer that answers is waited for as long as it takes (the wait ends with the
        // answer); one that doesn't only for the fixture's short wait.
        cli::statusWait() = c.reply.empty() ? std::chrono::nanoseconds(std::chrono::milliseconds(300))
                                            : std::chrono::nanoseconds(support::kHang);
        // Asked until two answers agree: twice, or once of a printer that never answers.
        const std::string asked = c.reply.empty() ? kQuery : kQuery + kQuery;
        {
            FakePrinter fake(c.reply);
            settings = "printers:\n  desk: " + fake.entry() + "\n";
            fake.start();
            EXPECT_EQ(run({"printer", "status"}), c.exit);
            EXPECT_EQ(cap.out, "");
            EXPECT_EQ(cap.err, std::string(c.exit == 3 ? "scrivlet: " : "") + "desk (network:127.0.0.1:" +
                                   std::to_string(fake.port) + ")" + c.text + "\n");
            EXPECT_EQ(fake.received(), asked);
        }
        {
            FakePrinter fake(c.reply);
            settings = "printers:\n  desk: " + fake.entry() + "\n";
            fake.start();
            EXPECT_EQ(run({"printer", "status", "--json"}), c.exit);
            // Paper out is the JSON object alone: no error report after it.
            EXPECT_EQ(json::Read(cap.out), json::Read(c.json));
            EXPECT_EQ(cap.err, "");
            EXPECT_EQ(fake.received(), asked);
        }
    }
}

// A printer on a pseudo-terminal, as a serial line and as a device file: a byte that waited
// in the input before the status query (an earlier reply, XOFF) is not taken for the answer;
// only what comes after counts, and of that only a byte that can be a status reply.
TEST_F(PrinterCmd, StatusReadsOnlyTheAnswerToItsQuery) {
    struct Case {
        std::string name;
        char stale;
        std::string answer;  // empty: the printer says nothing
        int exit;
        std::string text;
        std::string raw;  // the raw answer in JSON; empty for none
    };
    const std::vector<Case> cases = {
        {"a stale paper-out byte, then paper ok", '\x6C', std::string(1, '\0'), 0, ": online, paper ok", "00"},
        {"a stale byte, then paper out", '\x12', "\x60", 3, ": online, paper out", "60"},
        {"a stale byte and no answer", '\x12', "", 0, ": sent, no status reply (this transport may be one-way)", ""},
        {"XOFF and no answer", '\x13', "", 0, ": sent, no status reply (this transport may be one-way)", ""},
        // Flow control that arrives just before the answer is no answer.
        {"XOFF, then paper out", '\x12', "\x13\x60", 3, ": online, paper out", "60"},
        {"XON, then paper ok", '\x12', std::string("\x11\x00", 2), 0, ": online, paper ok", "00"},
    };
    if (clitest::Terminal().path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    for (const Case& c : cases) {
        for (const std::string type : {"serial", "file"})
        for (const bool asJSON : {false, true}) {
            SCOPED_TRACE(c.name + ", " + type + (asJSON ? ", json" : ""));
            clitest::Terminal pty;
            ASSERT_FALSE(pty.path.empty());
            termios raw{};
            ASSERT_EQ(::tcgetattr(pty.slave, &raw), 0);
            ::cfmakeraw(&raw);
            ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &raw), 0);
            // The stale byte is in the line's input before the command opens it.
            pty.type(std::string(1, c.stale));
            pollfd waiting{pty.slave, POLLIN, 0};
            ASSERT_EQ(::poll(&waiting, 1, 10000), 1);

            // The printer answers every query, until the command is done.
            std::string query;
            std::atomic<bool> done{false};
            std::thread printer([&] {
                char buf[16];
                size_t answered = 0;
                while (!done) {
                    pollfd p{pty.master, POLLIN, 0};
                    if (::poll(&p, 1, 20) != 1) continue;
                    const ssize_t n = ::read(pty.master, buf, sizeof buf);
                    if (n <= 0) break;
                    query.append(buf, size_t(n));
                    for (; answered < query.size() / 3; ++answered)
                        if (!c.answer.empty()) pty.type(c.answer);
                }
            });
            settings = "printers:\n  line: {type: " + type + ", " + (type == "serial" ? "port: " : "path: ") +
                       pty.path + "}\n";
            std::vector<std::string> words = {"printer", "status"};
            if (asJSON) words.push_back("--json");
            EXPECT_EQ(run(words), c.exit);
            done = true;
            printer.join();
            EXPECT_EQ(query, c.answer.empty() ? kQuery : kQuery + kQuery);
            if (!asJSON) {
                EXPECT_EQ(cap.err,
                          std::string(c.exit == 3 ? "scrivlet: " : "") + "line (" + type + ":" + pty.path + ")" + c.text + "\n");
            } else if (c.raw.empty()) {
                EXPECT_EQ(json::Read(cap.out).At("online"), json::Value(nullptr));
            } else {
                EXPECT_EQ(json::Read(cap.out).At("raw").AsString(), c.raw);
            }
        }
    }
}

// A USB printer: what waited in its IN pipe before the query is no answer to it.
TEST_F(PrinterCmd, StatusEmptiesTheUSBInPipeFirst) {
    struct Case {
        std::string name;
        std::string stale, answer;
        int exit;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a stale paper-out byte, then paper ok", "\x6C", std::string(1, '\0'), 0, ": online, paper ok"},
        {"stale bytes, then paper out", std::string(100, '\x12'), "\x60", 3, ": online, paper out"},
        {"a stale byte and no answer", "\x12", "", 0, ": sent, no status reply (this transport may be one-way)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transporttest::FakeDevice d;
        d.vid = 0x0416;
        d.pid = 0x5011;
        d.cls = {{0, 7}};
        d.driver = {{0, "usblp"}};
        d.in = c.stale;
        d.answer = [&](std::string_view w) { return w == kQuery ? c.answer : ""; };
        transporttest::FakeUSB usb({&d});
        settings = "printers:\n  desk: {type: usb, vendor_id: 0x0416}\n";
        EXPECT_EQ(run({"printer", "status"}), c.exit);
        EXPECT_EQ(cap.err, (c.exit == 3 ? "scrivlet: " : "") + std::string("desk (usb:auto)") + c.text + "\n");
        EXPECT_EQ(d.received, c.answer.empty() ? kQuery : kQuery + kQuery);
        EXPECT_EQ(d.driver[0], "usblp");
    }
}

TEST_F(PrinterCmd, StatusDryRunOpensNothing) {
    FakePrinter fake("\x60");
    settings = "printer: desk\nprinters:\n  desk: " + fake.entry() + "\n  other: {type: file, path: x.bin}\n";
    EXPECT_EQ(run({"printer", "status", "-n"}), 0);
    EXPECT_EQ(cap.err, "would ask desk (network:127.0.0.1:" + std::to_string(fake.port) +
                           ") for its paper status (3 bytes); nothing sent\n");
    EXPECT_EQ(run({"printer", "status", "-n", "--json"}), 0);
    EXPECT_EQ(json::Read(cap.out), json::Read(R"j({"bytes": 3, "dry_run": true, "ok": true, "printer": "desk"})j"));
    EXPECT_TRUE(fake.untouched());
}

TEST_F(PrinterCmd, StatusOfAFilePrinterLeavesTheFileAlone) {
    t.put("job.bin", "a job the user keeps");
    settings = "printers:\n  keep: {type: file, path: " + t.p("job.bin") + "}\n";
    EXPECT_EQ(run({"printer", "status", "--json"}), 0);
    EXPECT_EQ(json::Read(cap.out).At("online"), json::Value(nullptr));
    EXPECT_EQ(t.read("job.bin"), "a job the user keeps");
    EXPECT_FALSE(std::filesystem::exists(t.p("missing.bin")));

    EXPECT_EQ(json::Read(cap.out).At("note").AsString(), "a file has no status");

    // Nor is a file made where there was none; nothing was sent, and it says so.
    settings = "printers:\n  new: {type: file, path: " + t.p("missing.bin") + "}\n";
    EXPECT_EQ(run({"printer", "status"}), 0);
    EXPECT_EQ(cap.err, "new (file:" + t.p("missing.bin") + "): a file has no status; nothing was written to it\n");
    EXPECT_FALSE(std::filesystem::exists(t.p("missing.bin")));
    EXPECT_EQ(run({"printer", "status", "-n"}), 0);
    EXPECT_EQ(cap.err, "new (file:" + t.p("missing.bin") + "): a file has no status; nothing was written to it\n");

    // Standard output holds the JSON and nothing before it.
    settings = "printers:\n  out: {type: file, path: \"-\"}\n";
    EXPECT_EQ(run({"printer", "status", "--json"}), 0);
    EXPECT_EQ(cap.out.find('\x10'), std::string::npos);
    EXPECT_EQ(json::Read(cap.out).At("printer").AsString(), "out");
}

// A printer that sends a byte of its own a moment after the connection opens: that byte is
// no answer to the query that follows; only the reply to the query counts.
TEST_F(PrinterCmd, StatusTakesOnlyTheReplyToItsQuery) {
    // It always greets: the wait for its byte ends with it.
    cli::statusSettle().first = support::kHang;
    cli::statusSettle().most = support::kHang;
    cli::statusWait() = support::kHang;
    struct Case {
        std::string reply;
        int exit;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"\x60", 3, "scrivlet: desk (network:127.0.0.1:PORT): online, paper out\n"},
        {std::string(1, '\0'), 0, "desk (network:127.0.0.1:PORT): online, paper ok\n"},
    };
    for (const Case& c : cases) {
        for (const bool asJSON : {false, true}) {
            SCOPED_TRACE(testing::PrintToString(c.reply) + (asJSON ? " json" : ""));
            FakePrinter fake(c.reply);
            fake.greet("\x12", std::chrono::milliseconds(50));
            settings = "printers:\n  desk: " + fake.entry() + "\n";
            fake.start();
            std::vector<std::string> words = {"printer", "status"};
            if (asJSON) words.push_back("--json");
            EXPECT_EQ(run(words), c.exit);
            if (asJSON) {
                EXPECT_EQ(json::Read(cap.out).At("raw").AsString(), c.reply == "\x60" ? "60" : "00");
            } else {
                EXPECT_EQ(cap.err, std::regex_replace(c.text, std::regex("PORT"), std::to_string(fake.port)));
            }
            EXPECT_EQ(fake.received(), kQuery + kQuery);
        }
    }
}

// A byte the printer sends unasked looks like an answer to the status query, and may come
// after the query, before the answer: at whatever moment it comes, the status reported is
// the answer's, never the unasked byte's (which here says the opposite).
TEST_F(PrinterCmd, StatusNeverTakesAnUnaskedByteForTheAnswer) {
    // The printer answers: each wait ends with a byte.
    cli::statusWait() = support::kHang;
    struct Case {
        std::string unasked, reply;
        int exit;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"\x12", "\x60", 3, "scrivlet: desk (network:127.0.0.1:PORT): online, paper out\n"},
        {"\x60", std::string(1, '\0'), 0, "desk (network:127.0.0.1:PORT): online, paper ok\n"},
    };
    for (const Case& c : cases) {
        for (const int after : {0, 100, 400, 1500}) {
            SCOPED_TRACE(testing::PrintToString(c.unasked) + " after " + std::to_string(after) + " ms");
            FakePrinter fake(c.reply);
            // Sent while the query waits unread: it comes before the answer.
            fake.greet(c.unasked, std::chrono::milliseconds(after));
            settings = "printers:\n  desk: " + fake.entry() + "\n";
            fake.start();
            EXPECT_EQ(run({"printer", "status"}), c.exit);
            EXPECT_EQ(cap.err, std::regex_replace(c.text, std::regex("PORT"), std::to_string(fake.port)));
            // Queries only, asked at least twice.
            const std::string got = fake.received();
            std::string queries;
            while (queries.size() < got.size()) queries += kQuery;
            EXPECT_GE(got.size(), 6u);
            EXPECT_EQ(got, queries);
        }
    }
}

// A printer on 127.0.0.1 that answers every status query after a pause, and sends bytes of
// its own at set moments after the connection opens, whatever it is doing.
class ChattyPrinter {
public:
    ChattyPrinter(std::string answer, std::chrono::milliseconds answerAfter,
                  std::vector<std::pair<std::chrono::milliseconds, char>> unasked)
        : answer_(std::move(answer)), answerAfter_(answerAfter), unasked_(std::move(unasked)) {
        if (!listener_.ok()) throw std::runtime_error("no listener on 127.0.0.1");
        port = listener_.port;
        th_ = std::thread([this] { serve(); });
    }
    ~ChattyPrinter() { th_.join(); }
    std::string entry() const { return "{type: network, host: 127.0.0.1, port: " + std::to_string(port) + "}"; }
    int port = 0;

private:
    void serve() {
        const sys::Fd c = listener_.accept();
        if (c.get() < 0) return;
        const auto opened = std::chrono::steady_clock::now();
        std::atomic<bool> done{false};
        std::thread talker([&] {
            for (const auto& [at, b] : unasked_) {
                std::this_thread::sleep_until(opened + at);
                if (done) return;
                (void)!::send(c.get(), &b, 1, MSG_NOSIGNAL);
            }
        });
        std::string got;
        size_t answered = 0;
        char buf[256];
        for (ssize_t n; (n = ::read(c.get(), buf, sizeof buf)) > 0;) {
            got.append(buf, size_t(n));
            for (; answered < got.size() / 3; ++answered) {
                std::this_thread::sleep_for(answerAfter_);
                (void)!::send(c.get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
            }
        }
        done = true;
        talker.join();
    }

    support::Listener listener_{AF_INET, 4};
    std::string answer_;
    std::chrono::milliseconds answerAfter_;
    std::vector<std::pair<std::chrono::milliseconds, char>> unasked_;
    std::thread th_;
};

// Drawn printers that send up to three bytes of their own (each one unlike the others and
// unlike the answer, each with the bits of an answer) at any moment of the exchange, and
// answer after a pause: the status reported is always the answer's, or no status at all;
// never one an unasked byte gave.
TEST_F(PrinterCmd, StatusOfDrawnChattyPrinters) {
    cli::statusWait() = support::kHang;
    const std::vector<std::pair<char, std::string>> states = {
        {'\x12', "paper ok"}, {'\x1E', "paper near end"}, {'\x72', "paper out"}, {'\x16', "paper near end"}};
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        const size_t a = rng() % states.size();
        std::vector<size_t> others;
        for (size_t i = 0; i < states.size(); ++i)
            if (i != a && states[i].second != states[a].second) others.push_back(i);
        std::shuffle(others.begin(), others.end(), rng);
        std::vector<std::pair<std::chrono::milliseconds, char>> unasked;
        const size_t count = std::min<size_t>(rng() % 4, others.size());
        for (size_t i = 0; i < count; ++i)
            unasked.emplace_back(std::chrono::milliseconds(rng() % 500), states[others[i]].first);
        std::sort(unasked.begin(), unasked.end());
        // A slow answer leaves room for an unasked byte between the question and the answer.
        const std::chrono::milliseconds answerAfter(rng() % 250);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ChattyPrinter printer(std::string(1, states[a].first), answerAfter, unasked);
        settings = "printers:\n  desk: " + printer.entry() + "\n";
        const int code = run({"printer", "status"});
        const std::string label = "desk (network:127.0.0.1:" + std::to_string(printer.port) + ")";
        if (cap.err.find(": no clear status reply") != std::string::npos) {
            EXPECT_EQ(code, 3);
            continue;
        }
        const bool out = states[a].second == "paper out";
        EXPECT_EQ(code, out ? 3 : 0);
        EXPECT_EQ(cap.err, (out ? "scrivlet: " : "") + label + ": online, " + states[a].second + "\n");
    }
}

// A printer whose answers never agree twice in a row, or that answers once and then no more,
// gives no status: the command says so (exit 3) rather than pick an answer.
TEST_F(PrinterCmd, StatusOfAPrinterWhoseAnswersDisagree) {
    cli::statusWait() = support::kHang;
    FakePrinter fake;
    fake.answers({"\x12", "\x60"});
    settings = "printers:\n  desk: " + fake.entry() + "\n";
    fake.start();
    EXPECT_EQ(run({"printer", "status"}), 3);
    EXPECT_EQ(cap.err, "scrivlet: desk (network:127.0.0.1:" + std::to_string(fake.port) +
                           "): no clear status reply (it answered 12, 60, 12, 60, never the same twice in a row), so its "
                           "paper state is unknown; ask again\n");
    EXPECT_EQ(fake.received(), kQuery + kQuery + kQuery + kQuery);

    // Silent after its first answer: the wait for the second ends by its limit, which only
    // grows while the first answer is what ran out of time.
    const auto [code, err, port] = support::withGrowingLimit(
        std::chrono::milliseconds(300),
        [&](std::chrono::milliseconds limit) {
            cli::statusWait() = limit;
            FakePrinter once;
            once.answers({"\x12", ""});
            settings = "printers:\n  desk: " + once.entry() + "\n";
            once.start();
            const int exit = run({"printer", "status"});
            return std::tuple<int, std::string, int>(exit, cap.err, once.port);
        },
        [](const auto& r) { return std::get<1>(r).find("no status reply") != std::string::npos; });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(err, "scrivlet: desk (network:127.0.0.1:" + std::to_string(port) +
                       "): no clear status reply (it answered 12, then nothing), so its paper state is unknown; ask "
                       "again\n");
}

// A print queue has no paper sensor: printer status asks CUPS for the queue's state instead
// and queues nothing. A stopped queue is exit 3, as print says of it.
TEST_F(PrinterCmd, StatusOfAPrintQueue) {
    const std::string bin = t.p("bin");
    std::filesystem::create_directories(bin);
    // lpstat answers as the LPSTAT variable says; lp records that it ran.
    t.put("bin/lpstat", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/lpstat.argv\"\ncase \"$LPSTAT\" in\n"
                        "  idle) echo 'printer Q is idle.  enabled since Mon 01 Jan 2024 00:00:00' ;;\n"
                        "  stopped) printf 'printer Q disabled since Mon 01 Jan 2024 00:00:00 -\\n\\tPaused\\n' ;;\n"
                        "  *) echo 'lpstat: Invalid destination name in list \"Q\".' >&2; exit 1 ;;\nesac\n");
    t.put("bin/lp", "#!/bin/sh\n: > \"$(dirname \"$0\")/lp.ran\"\ncat >/dev/null\n");
    std::filesystem::permissions(t.p("bin/lpstat"), std::filesystem::perms::owner_all);
    std::filesystem::permissions(t.p("bin/lp"), std::filesystem::perms::owner_all);
    setEnv("PATH", bin + ":/usr/bin:/bin");
    settings = "printers:\n  desk: {type: cups, queue: Q}\n";
    const std::string label = "desk (cups:Q)";
    struct Case {
        std::string lpstat;
        std::vector<std::string> flags;
        int exit;
        std::string err, json;
    };
    const std::vector<Case> cases = {
        {"idle", {}, 0, label + ": the print queue Q takes jobs (a print queue has no paper status)\n", ""},
        {"idle", {"--json"}, 0, "",
         R"j({"note": "a print queue has no paper status", "ok": true, "online": null, "printer": "desk", "queue": "Q", "stopped": false})j"},
        {"stopped", {}, 3,
         "scrivlet: " + label + ": the print queue Q is stopped: it keeps its jobs until it is enabled (cupsenable Q)\n", ""},
        {"stopped", {"--json"}, 3, "",
         R"j({"note": "a print queue has no paper status", "ok": false, "online": null, "printer": "desk", "queue": "Q", "stopped": true})j"},
        {"unknown", {}, 3,
         "scrivlet: " + label + ": lpstat can't tell the state of the print queue Q (Invalid destination name in list "
                                "\"Q\".); lpstat -p lists the queue names\n",
         ""},
        {"idle", {"-n"}, 0, "would ask CUPS for the state of the print queue Q; nothing sent\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lpstat + " " + testing::PrintToString(c.flags));
        setEnv("LPSTAT", c.lpstat);
        std::filesystem::remove(t.p("bin/lpstat.argv"));
        std::vector<std::string> words = {"printer", "status"};
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(run(words), c.exit);
        EXPECT_EQ(cap.err, c.err);
        if (!c.json.empty()) {
            EXPECT_EQ(json::Read(cap.out), json::Read(c.json));
        }
        if (c.flags == std::vector<std::string>{"-n"}) {
            EXPECT_FALSE(std::filesystem::exists(t.p("bin/lpstat.argv")));
        } else {
            EXPECT_EQ(t.read("bin/lpstat.argv"), "-p\nQ\n");
        }
        EXPECT_FALSE(std::filesystem::exists(t.p("bin/lp.ran"))) << "a job was queued";
    }
}

TEST_F(PrinterCmd, StatusFailures) {
    struct Case {
        std::string settings;
        std::vector<std::string> words;
        int exit;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"", {"printer", "status"}, 3, "scrivlet: no printer set up. Plug in a USB receipt printer"},
        {"printers:\n  dev: {type: file, path: /dev/scrivlet-no-such-device}\n", {"printer", "status"}, 3,
         "scrivlet: can't open dev (file:/dev/scrivlet-no-such-device): no such device (is the printer plugged in and "
         "on?)\n"},
        {"printers:\n  a: {type: file, path: a.bin}\n", {"printer", "status", "b"}, 3,
         "scrivlet: no printer named \"b\" (printers: a)"},
    };
    for (const Case& c : cases) {
        settings = c.settings;
        EXPECT_EQ(run(c.words), c.exit) << c.settings;
        EXPECT_EQ(cap.err.substr(0, c.err.size()), c.err) << cap.err;
    }
}

TEST_F(PrinterCmd, AnEntryWithoutANameIsCalledPrinter) {
    cli::statusWait() = support::kHang;  // it answers: the wait ends with the answer
    FakePrinter fake(std::string(1, '\0'));
    settings = "printer: " + fake.entry() + "\n";
    fake.start();
    EXPECT_EQ(run({"printer", "status"}), 0);
    EXPECT_EQ(cap.err, "printer (network:127.0.0.1:" + std::to_string(fake.port) + "): online, paper ok\n");
    FakePrinter again(std::string(1, '\0'));
    settings = "printer: " + again.entry() + "\n";
    again.start();
    EXPECT_EQ(run({"printer", "status", "--json"}), 0);
    EXPECT_EQ(json::Read(cap.out).At("printer").AsString(), "");
}

// Quotes, backslashes and a line break in a printer's name or description are text like any
// other: the page is made of nodes, never of a document text with the values pasted in.
TEST(TestPage, NamesPrintAsWritten) {
    const std::string name = "Ann's \"best\" \\ printer\nsecond line: {x}";
    const std::string where = "file:/tmp/a \"b\"\\c";
    const blocks::Document doc = blocks::FromNode(cli::testPage(name, where, 58, 384));
    EXPECT_EQ(doc.version, 1);
    std::vector<std::string> kinds;
    for (const auto& b : doc.Blocks) kinds.push_back(b->common().kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"header", "kv", "divider", "divider", "divider", "divider", "divider",
                                               "qr", "end"}));
    const auto* h = dynamic_cast<const blocks::Header*>(&doc.Blocks[0]);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Title, "Hello, " + name);
    EXPECT_EQ(h->Kicker, "Printer test");
    EXPECT_EQ(h->Icon, "zap");
    const auto* kv = dynamic_cast<const blocks::KV*>(&doc.Blocks[1]);
    ASSERT_NE(kv, nullptr);
    EXPECT_EQ(kv->Rows.Pairs, (std::vector<std::pair<std::string, std::string>>{
                                  {"Printer", where}, {"Paper", "58 mm, 384 dots"}, {"Unicode", "Grüße · Ça va · ✓"}}));
    std::vector<std::string> styles;
    for (size_t i = 2; i < 7; ++i) styles.push_back(dynamic_cast<const blocks::Divider&>(doc.Blocks[i]).Style);
    EXPECT_EQ(styles, (std::vector<std::string>{"solid", "dashed", "dotted", "double", "zigzag"}));
    const auto& qr = dynamic_cast<const blocks::QR&>(doc.Blocks[7]);
    EXPECT_EQ(qr.Data, "scrivlet printer test");
    EXPECT_EQ(qr.Size, 160);
    EXPECT_EQ(dynamic_cast<const blocks::End&>(doc.Blocks[8]).Text, "If this looks crisp, you're all set.");
    // Nothing is set that the settings should decide.
    EXPECT_EQ(doc.Style, "");
    EXPECT_EQ(doc.Paper, 0);
}

TEST_F(PrinterCmd, TestPageToAPictureAtBothWidths) {
    struct Case {
        std::string settings;
        std::vector<std::string> flags;
        int width;
    };
    const std::vector<Case> cases = {
        {"", {}, 576},
        {"", {"-p", "58"}, 384},
        {"printers:\n  narrow: {type: file, path: out.bin, paper: 58}\n", {}, 384},
        {"paper: 58\n", {}, 384},
        // The flag wins over the entry.
        {"printers:\n  narrow: {type: file, path: out.bin, paper: 58}\n", {"-p", "80"}, 576},
    };
    for (const Case& c : cases) {
        settings = c.settings;
        std::vector<std::string> words = {"printer", "test", "-o", t.p("page.png")};
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(run(words), 0) << cap.err;
        EXPECT_EQ(cap.err, "wrote " + t.p("page.png") + "\n");
        const auto [w, h] = pngSize(t.read("page.png"));
        EXPECT_EQ(w, c.width) << c.settings;
        EXPECT_GT(h, 300);
    }
    // The code on the page scans back.
    if (!blocks::haveZbar()) GTEST_SKIP() << "zbarimg is missing (zbar-tools)";
    EXPECT_EQ(blocks::zbar(t.p("page.png")), "QR-Code:scrivlet printer test");
}

// A paper given in dots is the same paper as in millimetres: the page, its "Paper" row
// included, is the same picture.
TEST_F(PrinterCmd, TestPageOfAPaperGivenInDots) {
    for (const auto& [dots, mm] : {std::pair{"384", "58"}, std::pair{"576", "80"}}) {
        settings = std::string("paper: ") + mm + "\n";
        ASSERT_EQ(run({"printer", "test", "-o", t.p("mm.png")}), 0) << cap.err;
        settings = std::string("paper: ") + dots + "\n";
        ASSERT_EQ(run({"printer", "test", "-o", t.p("dots.png")}), 0) << cap.err;
        EXPECT_EQ(t.read("dots.png"), t.read("mm.png")) << "paper: " << dots;
    }
}

// What the page says of a 58 mm printer, as tesseract reads it.
TEST_F(PrinterCmd, TestPageReadsBack) {
    settings = "printers:\n  narrow: {type: file, path: out.bin, paper: 58}\n";
    ASSERT_EQ(run({"printer", "test", "-o", t.p("page.png")}), 0) << cap.err;
    const std::string png = t.read("page.png");
    const pil::Image page = render::Decode(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size())).ToL();
    const std::string text = blocks::ocr(page);
    for (const char* want : {"Hello, narrow", "Printer", "file:", "dots", "you're all set"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;

    // Tesseract misreads the bold figures, so the paper row is compared instead: the entry's
    // 58 mm gives the page that -p 58 gives.
    settings = "printers:\n  narrow: {type: file, path: out.bin}\n";
    ASSERT_EQ(run({"printer", "test", "-p", "58", "-o", t.p("flag.png")}), 0) << cap.err;
    EXPECT_EQ(t.read("flag.png"), png);
    ASSERT_EQ(run({"printer", "test", "-o", t.p("wide.png")}), 0) << cap.err;
    EXPECT_NE(t.read("wide.png"), png);
}

TEST_F(PrinterCmd, TestPageOfAnOddlyNamedPrinterRenders) {
    settings = "printers:\n  \"say \\\"hi\\\" \\\\ there\\nnow\": {type: file, path: out.bin}\n";
    EXPECT_EQ(run({"printer", "test", "-o", t.p("page.png"), "--json"}), 0) << cap.out;
    EXPECT_EQ(json::Read(cap.out), json::Read(R"j({"ok": true, "output": ")j" + t.p("page.png") + R"j("})j"));
}

TEST_F(PrinterCmd, TestPageSentToAPrinter) {
    FakePrinter fake;
    settings = "printers:\n  desk: " + fake.entry() + "\n";
    fake.start();
    ASSERT_EQ(run({"printer", "test", "--json"}), 0) << cap.out;
    const json::Value v = json::Read(cap.out);
    EXPECT_EQ(v.At("printer").AsString(), "desk");
    const std::string got = fake.received();
    EXPECT_EQ(int64_t(got.size()), v.At("bytes").AsInt());
    EXPECT_EQ(got.substr(0, 2), "\x1B\x40");
    EXPECT_TRUE(escpos::Scan(got).empty());
}

// A test page laid out for paper wider than the printer's is refused as print refuses it,
// however the width was asked for; --force sends it with a warning.
TEST_F(PrinterCmd, TestPageWiderThanThePrintersPaper) {
    auto label = [](const FakePrinter& f) { return "narrow (network:127.0.0.1:" + std::to_string(f.port) + ")"; };
    auto refusal = [&](const FakePrinter& f, const char* so) {
        return "scrivlet: the test page is laid out for 80 mm paper (576 dots), but " + label(f) +
               " has 58 mm paper (384 dots), so " + so + ". Print it with -p 58; --force sends it anyway\n";
    };
    for (const std::string how : {"-p", "SCRIVLET_PAPER"}) {
        SCOPED_TRACE(how);
        setEnv("SCRIVLET_PAPER", how == "-p" ? std::nullopt : std::optional<std::string>("80"));
        const std::vector<std::string> asked = how == "-p" ? std::vector<std::string>{"-p", "80"} : std::vector<std::string>{};
        {
            FakePrinter fake;
            settings = "printers:\n  narrow: " + fake.entry().substr(0, fake.entry().size() - 1) + ", paper: 58}\n";
            std::vector<std::string> words = {"printer", "test"};
            words.insert(words.end(), asked.begin(), asked.end());
            EXPECT_EQ(run(words), 2);
            EXPECT_EQ(cap.err, refusal(fake, "nothing was sent"));
            EXPECT_TRUE(fake.untouched());
            words.push_back("-n");
            EXPECT_EQ(run(words), 2);
            EXPECT_EQ(cap.err, refusal(fake, "it would be refused"));
            EXPECT_TRUE(fake.untouched());
        }
        FakePrinter fake;
        settings = "printers:\n  narrow: " + fake.entry().substr(0, fake.entry().size() - 1) + ", paper: 58}\n";
        fake.start();
        std::vector<std::string> words = {"printer", "test", "--force"};
        words.insert(words.end(), asked.begin(), asked.end());
        EXPECT_EQ(run(words), 0);
        EXPECT_TRUE(cap.err.starts_with("warning: --force: the test page is laid out for 80 mm paper (576 dots); " +
                                        label(fake) + " has 58 mm paper (384 dots)\nsent a test page to " + label(fake)))
            << cap.err;
        const std::string got = fake.received();
        EXPECT_EQ(got.substr(2, 6), std::string("\x1D\x76\x30\x00\x48\x00", 6)) << "rows 72 bytes wide";
    }
    // Laid out for its own paper, it is sent as ever.
    setEnv("SCRIVLET_PAPER", std::nullopt);
    FakePrinter fake;
    settings = "printers:\n  narrow: " + fake.entry().substr(0, fake.entry().size() - 1) + ", paper: 58}\n";
    fake.start();
    EXPECT_EQ(run({"printer", "test"}), 0) << cap.err;
    EXPECT_EQ(fake.received().substr(2, 6), std::string("\x1D\x76\x30\x00\x30\x00", 6));
}

TEST_F(PrinterCmd, TestPageWithoutAPrinter) {
    // Dry run: the page is made, nothing is sent, and no printer is named.
    EXPECT_EQ(run({"printer", "test", "-n", "--json"}), 0);
    const json::Value v = json::Read(cap.out);
    EXPECT_EQ(v.Find("printer"), nullptr);
    EXPECT_TRUE(v.At("dry_run").AsBool());
    EXPECT_GT(v.At("bytes").AsInt(), 1000);
    EXPECT_EQ(run({"printer", "test", "-n"}), 0);
    EXPECT_EQ(cap.err.substr(0, 37), "would send a test page to a printer (");
    EXPECT_NE(cap.err.find(" bytes); nothing sent\n"), std::string::npos);

    // -o with -n still writes the file.
    EXPECT_EQ(run({"printer", "test", "-n", "-o", t.p("both.png")}), 0);
    EXPECT_EQ(pngSize(t.read("both.png")).first, 576);

    // Neither: no printer is an error; a bad target is refused before anything else.
    EXPECT_EQ(run({"printer", "test"}), 3);
    EXPECT_EQ(cap.err.substr(0, 30), "scrivlet: no printer set up. P");
    EXPECT_EQ(run({"printer", "test", "-o", t.p("page.txt")}), 1);
    EXPECT_EQ(cap.err, "scrivlet: -o " + t.p("page.txt") +
                           ": use a .png (a picture) or .bin (ESC/POS bytes) file, or - for a PNG on stdout\n");
    EXPECT_FALSE(std::filesystem::exists(t.p("page.txt")));
}

}  // namespace
