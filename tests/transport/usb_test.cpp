// The USB connection over scripted pipes: what it transfers, clears, traces, dumps and reports.
#include <gtest/gtest.h>

#include <deque>

#include "fixture.h"
#include "sys/env.h"
#include "transport/usb.h"

namespace {

using namespace std::chrono_literals;
using transport::usbCode;
using transport::USBError;
using transporttest::raised;

// The pipes return their errors beside a byte count instead of throwing, so scripted errors are
// held as exception pointers.
std::exception_ptr usbErr(usbCode c, const std::string& detail) { return std::make_exception_ptr(USBError(c, detail)); }

// What the pipes are told to answer, and what they saw. A write without a scripted answer
// takes everything.
struct Script {
    std::deque<transport::usbXfer> writes;
    // Byte counts requested by the write transfers, in order, failed ones included; limits holds
    // the timeout of each.
    std::vector<int64_t> asked;
    std::vector<int> limits;
    std::deque<std::pair<std::string, std::exception_ptr>> reads;
    // Buffer sizes offered by the read transfers, which show how a request was rounded to packets;
    // their number is the number of reads.
    std::vector<size_t> readSizes;
    std::vector<std::exception_ptr> clearOut, clearIn;  // answers of the clears, in turn
    int clearsOut = 0, clearsIn = 0, closes = 0;
    bool hasIn = true;
    int packet = 0;
};

// The transport takes ownership of this object, while the script stays with the test. The script
// must therefore outlive the transport, and it can be refilled or inspected between calls.
class FakePipes : public transport::usbPipes {
public:
    explicit FakePipes(Script* s) : s_(s) {}
    transport::usbXfer bulkRead(std::span<char> buf, int timeoutMs) override {
        s_->readSizes.push_back(buf.size());
        // A script that has run out acts like a silent printer: the read times out with no bytes.
        if (s_->reads.empty()) return {0, usbErr(usbCode::Timeout, "LIBUSB_ERROR_TIMEOUT")};
        // Copied, not bound by reference, because the pop below destroys the front element.
        auto [data, err] = s_->reads.front();
        s_->reads.pop_front();
        // Clipped to the buffer, so a long scripted reply can't write past its end. Count and
        // error go back together, as a transfer can deliver bytes and still fail.
        const size_t n = std::min(data.size(), buf.size());
        std::copy_n(data.data(), n, buf.data());
        return {int64_t(n), err};
    }
    transport::usbXfer bulkWrite(std::string_view buf, int timeoutMs) override {
        // Recorded before the answer is chosen, so failing transfers are counted as well.
        s_->asked.push_back(int64_t(buf.size()));
        s_->limits.push_back(timeoutMs);
        if (s_->writes.empty()) return {int64_t(buf.size()), nullptr};
        // Returned as scripted, even a count below zero or above the request; the clamping row
        // relies on that.
        transport::usbXfer x = s_->writes.front();
        s_->writes.pop_front();
        return x;
    }
    std::exception_ptr clearHaltIn() override { return next(s_->clearIn, s_->clearsIn); }
    std::exception_ptr clearHaltOut() override { return next(s_->clearOut, s_->clearsOut); }
    void close() override { ++s_->closes; }
    bool hasIn() const override { return s_->hasIn; }
    int inMaxPacket() const override { return s_->packet; }

private:
    // Serves both directions. The first clear takes answers[0] and leaves the count at 1; once the
    // answers are used up, a null pointer says that the clear worked.
    static std::exception_ptr next(std::vector<std::exception_ptr>& answers, int& count) {
        const size_t i = size_t(count++);
        return i < answers.size() ? answers[i] : nullptr;
    }
    Script* s_;
};

// Captures the trace lines for one test.
struct Trace {
    // Trace objects can be nested: each restores the streams it found, so the inner one must be
    // destroyed first, as scope order ensures.
    transport::Streams saved = transport::streams();
    std::vector<std::string> lines;
    Trace() {
        transport::streams().err = [this](std::string_view s) { lines.emplace_back(s); };
    }
    ~Trace() { transport::streams() = saved; }
    // The lines with their timings ("1.5ms", "in 0.002s") blanked out.
    std::vector<std::string> steady() const {
        std::vector<std::string> out;
        // Taken by value, since the line is rewritten below while the captured one stays as it
        // was.
        for (std::string l : lines) {
            // "ms" has to be tried first, because a line ending in "ms" ends in "s" as well.
            for (const std::string unit : {"ms\n", "s\n"}) {
                if (!l.ends_with(unit)) continue;
                // Cuts out the last word without its unit. For "ok 1.5ms" that is "1.5", and the
                // line becomes "ok Tms".
                const size_t end = l.size() - unit.size(), at = l.rfind(' ', end) + 1;
                const std::string number = l.substr(at, end - at);
                // One decimal for milliseconds, three for seconds; anything else stays to fail.
                const size_t point = number.find('.');
                const size_t decimals = unit == "ms\n" ? 1 : 3;
                // For "0.002" the count is 5 - 1 - 1 = 3 decimals, so it is blanked.
                // "timeout=10000" has no point, and neither has the "byte" cut from "bytes", so
                // such lines stay as they are and are compared literally.
                if (point != std::string::npos && point > 0 && number.size() - point - 1 == decimals &&
                    number.find_first_not_of("0123456789.") == std::string::npos) {
                    l = l.substr(0, at) + "T" + unit;
                    break;
                }
            }
            out.push_back(l);
        }
        return out;
    }
};

// The second term keeps chunks apart. 4096 * 13 is a multiple of 256, so with the first term alone
// all chunks of 4096 bytes would be equal. With it, byte 0 is 0 and byte 4096 is 4096 / 251 = 16,
// so a swapped or repeated chunk shows in the dump.
std::string job(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 13 + i / 251);
    return s;
}

// Closes the error text of each failed write in the table below.
const std::string kAdvice = "the printer may be partway through an image, power-cycle it before printing again";

// Each row scripts the answers of the OUT pipe and checks the result from several sides: the sizes
// asked for, the clears, the error text, the dump and the trace. A transfer that fails may still
// have delivered bytes, and those must count in all of them.
TEST(USBTransport, WritesRecoverOrReportWhatArrived) {
    const std::string pipe = "LIBUSB_ERROR_PIPE";
    struct Case {
        std::string name;
        // 0 selects 4096 bytes, so a job of 10000 goes out as 4096, 4096 and 1808. A negative
        // value sends the job in one transfer.
        int64_t chunk;
        size_t len;
        std::vector<transport::usbXfer> script;
        // Answers for the clears in turn; an empty list means that they succeed.
        std::vector<std::exception_ptr> clears;
        std::vector<int64_t> asked;
        int clearsOut;
        std::string err;
        // Lines between the creation and dump lines and the end-of-job line; empty to skip.
        std::vector<std::string> trace;
        int64_t acked;  // the dump's length
    };
    // After a stall the job goes on from the first unacknowledged byte: 1000 of 4096 taken leaves
    // 3096 to resend. One clear is allowed per chunk, so a second stall there fails, at 1000 + 96
    // = 1096 bytes, and an interrupted transfer is treated like a stall. The third empty
    // acknowledgement ends the job, even with 40 bytes taken in between. Counts of -5 and 500 for
    // a request of 100 are read as 0 and 100.
    const std::vector<Case> cases = {
        {"default chunk", 0, 10000, {}, {}, {4096, 4096, 1808}, 0, "<nil>",
         {"usb-trace: write #1 offset=0 len=4096 acked=4096 ok Tms\n",
          "usb-trace: write #2 offset=4096 len=4096 acked=4096 ok Tms\n",
          "usb-trace: write #3 offset=8192 len=1808 acked=1808 ok Tms\n"},
         10000},
        {"negative chunk", -1, 10000, {}, {}, {10000}, 0, "<nil>", {}, 10000},
        {"empty job", 0, 0, {}, {}, {}, 0, "<nil>", {}, 0},
        {"three empty acknowledgements", 0, 100, {{0, nullptr}, {0, nullptr}, {0, nullptr}}, {}, {100, 100, 100}, 0,
         "input/output error (check the cable and that the printer is on) (device accepted no data, 0 of 100 bytes "
         "written; " + kAdvice + ")",
         {}, 0},
        {"progress does not reset the empty count", 0, 100,
         {{0, nullptr}, {0, nullptr}, {40, nullptr}, {0, nullptr}}, {}, {100, 100, 100, 60}, 0,
         "input/output error (check the cable and that the printer is on) (device accepted no data, 40 of 100 bytes "
         "written; " + kAdvice + ")",
         {}, 40},
        {"a stall is cleared and the rest resent", 0, 4096, {{1000, usbErr(usbCode::Pipe, pipe)}}, {}, {4096, 3096}, 1,
         "<nil>",
         {"usb-trace: write #1 offset=0 len=4096 acked=1000 LIBUSB_ERROR_PIPE Tms\n",
          "usb-trace: clear halt OUT after LIBUSB_ERROR_PIPE: ok; resending 3096 bytes\n",
          "usb-trace: write #2 offset=1000 len=3096 acked=3096 ok Tms\n"},
         4096},
        {"a second stall in the chunk fails", 0, 4096,
         {{1000, usbErr(usbCode::Pipe, pipe)}, {96, usbErr(usbCode::Pipe, pipe)}}, {}, {4096, 3096}, 1,
         "the printer stalled the transfer (LIBUSB_ERROR_PIPE, 1096 of 4096 bytes written; " + kAdvice + ")", {},
         1096},
        {"a stall in each chunk is cleared each time", 0, 8192,
         {{10, usbErr(usbCode::Pipe, pipe)}, {4086, nullptr}, {0, usbErr(usbCode::Interrupted, "LIBUSB_ERROR_INTERRUPTED")}},
         {}, {4096, 4086, 4096, 4096}, 2, "<nil>", {}, 8192},
        {"a failed clear fails with the stall", 0, 4096, {{5, usbErr(usbCode::Pipe, pipe)}},
         {usbErr(usbCode::NoDevice, "LIBUSB_ERROR_NO_DEVICE")}, {4096}, 1,
         "the printer stalled the transfer (LIBUSB_ERROR_PIPE, 5 of 4096 bytes written; " + kAdvice + ")",
         {"usb-trace: write #1 offset=0 len=4096 acked=5 LIBUSB_ERROR_PIPE Tms\n",
          "usb-trace: clear halt OUT after LIBUSB_ERROR_PIPE: LIBUSB_ERROR_NO_DEVICE; resending 4091 bytes\n"},
         5},
        {"a timeout clears, then fails", 0, 5000, {{4096, nullptr}, {300, usbErr(usbCode::Timeout, "LIBUSB_ERROR_TIMEOUT")}},
         {}, {4096, 904}, 1,
         "the printer didn't answer in time (LIBUSB_ERROR_TIMEOUT, 4396 of 5000 bytes written; " + kAdvice + ")",
         {"usb-trace: write #1 offset=0 len=4096 acked=4096 ok Tms\n",
          "usb-trace: write #2 offset=4096 len=904 acked=300 LIBUSB_ERROR_TIMEOUT Tms\n",
          "usb-trace: clear halt OUT after timeout: ok\n"},
         4396},
        {"unplugged mid-job", 0, 10000, {{4096, nullptr}, {0, usbErr(usbCode::NoDevice, "LIBUSB_ERROR_NO_DEVICE")}}, {},
         {4096, 4096}, 0,
         "no such device (it may have been unplugged) (LIBUSB_ERROR_NO_DEVICE, 4096 of 10000 bytes written; " +
             kAdvice + ")",
         {}, 4096},
        {"an error of another kind keeps its text", 0, 10,
         {{0, std::make_exception_ptr(std::runtime_error("boom"))}}, {}, {10}, 0,
         "boom (0 of 10 bytes written; " + kAdvice + ")", {}, 0},
        {"a USB error without detail", 0, 10, {{0, usbErr(usbCode::Overflow, "")}}, {}, {10}, 0,
         "the printer sent more data than expected (0 of 10 bytes written; " + kAdvice + ")", {}, 0},
        {"counts are clamped", 0, 100, {{-5, nullptr}, {500, nullptr}}, {}, {100, 100}, 0, "<nil>",
         {"usb-trace: write #1 offset=0 len=100 acked=0 ok Tms\n",
          "usb-trace: write #2 offset=0 len=100 acked=100 ok Tms\n"},
         100},
    };
    for (const Case& c : cases) {
        transporttest::TempDir t;
        Trace trace;
        Script s;
        s.writes.assign(c.script.begin(), c.script.end());
        s.clearOut = c.clears;
        sys::MapEnv env({{"SCRIVLET_USB_TRACE", "1"}, {"SCRIVLET_USB_DUMP", t.p("dump.bin")}});
        auto u = transport::newUSBTransport(std::make_unique<FakePipes>(&s), c.chunk, 0, env);
        const std::string data = job(c.len);
        // The failure is caught here so that Close still runs; closing must succeed and close the
        // pipes once, even after a failed write.
        EXPECT_EQ(raised([&] { u->Write(data); }), c.err) << c.name;
        EXPECT_EQ(raised([&] { u->Close(); }), "<nil>") << c.name;
        EXPECT_EQ(s.asked, c.asked) << c.name;
        EXPECT_EQ(s.clearsOut, c.clearsOut) << c.name;
        EXPECT_EQ(s.closes, 1) << c.name;
        // The same limit in milliseconds applies to first attempts and resends, and it is the
        // timeout named in the opening trace line.
        for (int l : s.limits) EXPECT_EQ(l, 10000) << c.name;
        // The dump holds exactly the acknowledged bytes, those of failing transfers too.
        EXPECT_TRUE(t.read("dump.bin") == data.substr(0, size_t(c.acked))) << c.name;

        const std::vector<std::string> lines = trace.steady();
        // Creation, dump, end of job and close give at least four lines. The check has to stop the
        // test here, because the indexes and ranges below count back from the end.
        ASSERT_GE(lines.size(), 4u) << c.name;
        // The trace shows the default as its real size, but a negative setting as it was given.
        const std::string chunk = std::to_string(c.chunk == 0 ? 4096 : c.chunk);
        EXPECT_EQ(lines[0], "usb-trace: open chunk=" + chunk + " chunk_delay=0 timeout=10000ms\n") << c.name;
        EXPECT_EQ(lines[1], "usb-trace: dumping acknowledged bytes to " + t.p("dump.bin") + "\n") << c.name;
        // Written for failed jobs too, with the bytes that arrived before the failure.
        EXPECT_EQ(lines[lines.size() - 2], "usb-trace: job " + std::to_string(c.acked) + " of " +
                                               std::to_string(c.len) + " bytes acknowledged in Ts\n")
            << c.name;
        // Counts transfers, not chunks, so a resend after a stall adds one.
        EXPECT_EQ(lines.back(), "usb-trace: close after " + std::to_string(c.asked.size()) + " write transfers\n")
            << c.name;
        if (!c.trace.empty()) {
            const std::vector<std::string> middle(lines.begin() + 2, lines.end() - 2);
            EXPECT_EQ(middle, c.trace) << c.name;
        }
    }
}

// With chunks of 3, "abcd" takes three transfers: 3 bytes that stall with none taken, the same 3
// again, then 1. The job "e" takes one more, since its only byte was acknowledged along with the
// stall and nothing is left to resend. That makes the 4 in the closing line.
TEST(USBTransport, TransfersCountOverTheConnectionsLife) {
    Trace trace;
    Script s;
    sys::MapEnv env({{"SCRIVLET_USB_TRACE", "yes"}});
    auto u = transport::newUSBTransport(std::make_unique<FakePipes>(&s), 3, 0.02, env);
    // The transport already exists, but the fake looks into the script at each call, so answers
    // can be set just before a job.
    s.writes = {{0, usbErr(usbCode::Pipe, "first")}};
    u->Write("abcd");
    // A new job starts with fresh chunks: its stall is cleared again.
    s.writes = {{1, usbErr(usbCode::Pipe, "second")}};
    u->Write("e");
    u->Close();
    // Judged after counting: the stall that came with the last byte is cleared all the same.
    EXPECT_EQ(s.clearsOut, 2);
    const std::vector<std::string> lines = trace.steady();
    EXPECT_EQ(lines.front(), "usb-trace: open chunk=3 chunk_delay=0.02 timeout=10000ms\n");
    EXPECT_EQ(lines.back(), "usb-trace: close after 4 write transfers\n");
}

// An unset variable, an empty one and exactly "0" leave the trace off. Any other text tried here
// turns it on, "false" and "00" included.
TEST(USBTransport, TraceSwitch) {
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    const std::vector<Case> cases = {{std::nullopt, false}, {"", false}, {"0", false},
                                     {"false", true},       {"1", true}, {"00", true}};
    for (const Case& c : cases) {
        Trace trace;
        Script s;
        sys::MapEnv env;
        // Set only when the row has a value, which keeps unset apart from empty.
        if (c.value) env.Vars["SCRIVLET_USB_TRACE"] = *c.value;
        auto u = transport::newUSBTransport(std::make_unique<FakePipes>(&s), 0, 0, env);
        u->Write("x");
        u->Close();
        // The four lines are creation, one write, end of job and close; there is no dump line, as
        // no dump was asked for.
        EXPECT_EQ(trace.lines.size(), c.on ? 4u : 0u) << c.value.value_or("(unset)");
    }
}

// The dump is an aid for diagnosis, so failing to open it must not stop the job from printing.
TEST(USBTransport, ADumpThatCannotOpenOnlyShowsOnTheTrace) {
    transporttest::TempDir t;
    Trace trace;
    Script s;
    // The temporary directory has no "missing" folder, so opening the file fails.
    sys::MapEnv env({{"SCRIVLET_USB_TRACE", "1"}, {"SCRIVLET_USB_DUMP", t.p("missing/dump.bin")}});
    auto u = transport::newUSBTransport(std::make_unique<FakePipes>(&s), 0, 0, env);
    EXPECT_EQ(raised([&] { u->Write("job"); }), "<nil>");
    u->Close();
    ASSERT_GE(trace.lines.size(), 2u);
    // Stands where the line announcing the dump would be, right after the creation line.
    EXPECT_EQ(trace.lines[1],
              "usb-trace: SCRIVLET_USB_DUMP: open " + t.p("missing/dump.bin") + ": no such file or directory\n");
    // Checked before the script is used again below, where a second job adds to the same list.
    EXPECT_EQ(s.asked, std::vector<int64_t>{3});
    // Without the trace a bad dump is silent.
    Trace quiet;
    sys::MapEnv env2({{"SCRIVLET_USB_DUMP", t.p("missing/dump.bin")}});
    auto v = transport::newUSBTransport(std::make_unique<FakePipes>(&s), 0, 0, env2);
    v->Write("job");
    v->Close();
    EXPECT_TRUE(quiet.lines.empty());
}

TEST(USBTransport, Reads) {
    // One exception object shared by the rows; copying the pointer doesn't copy the exception.
    const auto stall = usbErr(usbCode::Pipe, "LIBUSB_ERROR_PIPE");
    struct Case {
        std::string name;
        bool hasIn;
        int packet;
        int64_t n;
        std::vector<std::pair<std::string, std::exception_ptr>> reads;
        std::vector<std::exception_ptr> clears;
        std::string want;
        std::vector<size_t> sizes;
        int clearsIn;
    };
    // The buffer is the requested count rounded up to whole packets: 513 bytes with packets of 512
    // need two, so 1024. An unknown packet size of 0 counts as 64. Read returns all that a
    // transfer brought, so a request for 1 byte can yield 64. An empty read without an error is
    // tried again, while errors end in an empty result instead of an exception.
    const std::vector<Case> cases = {
        {"no IN pipe", false, 64, 1, {{"x", nullptr}}, {}, "", {}, 0},
        {"packet 0 reads 64 bytes", true, 0, 1, {{std::string(64, 's'), nullptr}}, {}, std::string(64, 's'), {64}, 0},
        {"rounded up to packets", true, 512, 513, {{"ok", nullptr}}, {}, "ok", {1024}, 0},
        {"an empty read waits and tries again", true, 64, 1, {{"", nullptr}, {"\x12", nullptr}}, {}, "\x12", {64, 64}, 0},
        {"one stall is cleared", true, 64, 1, {{"", stall}, {"\x12", nullptr}}, {}, "\x12", {64, 64}, 1},
        {"a second stall gives nothing", true, 64, 1, {{"", stall}, {"", stall}, {"\x12", nullptr}}, {}, "", {64, 64}, 1},
        {"a failed clear gives nothing", true, 64, 1, {{"", stall}, {"\x12", nullptr}},
         {usbErr(usbCode::NoDevice, "gone")}, "", {64}, 1},
        {"other errors give nothing", true, 64, 1, {{"", usbErr(usbCode::IO, "x")}, {"\x12", nullptr}}, {}, "", {64}, 0},
    };
    for (const Case& c : cases) {
        Trace trace;
        Script s;
        s.hasIn = c.hasIn;
        s.packet = c.packet;
        s.reads.assign(c.reads.begin(), c.reads.end());
        s.clearIn = c.clears;
        sys::MapEnv env({{"SCRIVLET_USB_TRACE", "1"}});
        auto u = transport::newUSBTransport(std::make_unique<FakePipes>(&s), 0, 0, env);
        // The limit leaves ample time for the retries, so these results come from the scripted
        // answers and not from the clock.
        EXPECT_EQ(u->Read(c.n, 2s), c.want) << c.name;
        EXPECT_EQ(s.readSizes, c.sizes) << c.name;
        EXPECT_EQ(s.clearsIn, c.clearsIn) << c.name;
        // One trace line per read transfer, after the creation line.
        EXPECT_EQ(trace.lines.size(), 1 + c.sizes.size()) << c.name;
        u->Close();
    }
    // Silence: nothing once the limit has passed.
    Script quiet;
    auto u = transport::newUSBTransport(std::make_unique<FakePipes>(&quiet), 0, 0, sys::MapEnv());
    // Six empty reads, then the timeouts of the exhausted script: no byte ever comes, so the
    // result is empty however many reads fit into 5 ms.
    quiet.reads = {{"", nullptr}, {"", nullptr}, {"", nullptr}, {"", nullptr}, {"", nullptr}, {"", nullptr}};
    EXPECT_EQ(u->Read(1, 5ms), "");
    u->Close();
}

// Emptying the IN pipe reads until a read brings nothing, and stops with a printer that
// never does.
TEST(USBTransport, DropInput) {
    struct Case {
        std::string name;
        bool hasIn;
        size_t queued;  // reads that bring a byte, then silence
        size_t reads;
    };
    // The read that finds silence counts as well, so two waiting replies take 3 reads. With 1000
    // queued the limit of 64 reads ends it, and without an IN pipe no read is tried.
    const std::vector<Case> cases = {
        {"nothing waiting", true, 0, 1},
        {"two stale replies", true, 2, 3},
        {"a printer that never stops", true, 1000, 64},
        {"no IN pipe", false, 5, 0},
    };
    for (const Case& c : cases) {
        Script s;
        s.hasIn = c.hasIn;
        for (size_t i = 0; i < c.queued; ++i) s.reads.push_back({"\x12", nullptr});
        auto u = transport::newUSBTransport(std::make_unique<FakePipes>(&s), 0, 0, sys::MapEnv());
        // Leftover replies have to go before a new question is asked, or they would be taken for
        // its answer.
        u->DropInput();
        EXPECT_EQ(s.readSizes.size(), c.reads) << c.name;
        u->Close();
    }
}

TEST(USBTransport, TheReadTraceLine) {
    Trace trace;
    Script s;
    s.reads = {{"\x12", nullptr}};
    auto u = transport::newUSBTransport(std::make_unique<FakePipes>(&s), 0, 0, sys::MapEnv({{"SCRIVLET_USB_TRACE", "1"}}));
    EXPECT_EQ(u->Read(1, 1s), "\x12");
    ASSERT_EQ(trace.lines.size(), 2u);
    // len is the size of the buffer, 64 for the script's packet size of 0, and got is what
    // arrived. The line carries no timing, so it is compared without steady().
    EXPECT_EQ(trace.lines[1], "usb-trace: read len=64 got=1 ok\n");
}

// The detail follows the sentence in brackets, and an empty one leaves no brackets behind.
TEST(USBError, SentencesAndDetails) {
    EXPECT_STREQ(USBError(usbCode::Access, "").what(),
                 "permission denied (on Linux, see the udev rule in the install guide)");
    EXPECT_STREQ(USBError(usbCode::Busy, "LIBUSB_ERROR_BUSY").what(),
                 "the printer is busy (another program may have it open) (LIBUSB_ERROR_BUSY)");
    // Values cast from numbers that have no sentence of their own get the general text, so an
    // unexpected code still yields a readable message.
    EXPECT_EQ(transport::usbSentence(usbCode(0)), "unknown USB error");
    EXPECT_EQ(transport::usbSentence(usbCode(14)), "unknown USB error");
}

}  // namespace
