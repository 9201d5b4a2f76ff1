// The serial connection on a pseudo-terminal pair: the test holds the master side, the
// connection opens the slave's path like any serial device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <thread>

#include "fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using transporttest::raised;

using transporttest::Pty;

// Goes through transport::Open with a config entry, so key handling and speed checks are part of
// what these tests cover. The rate isn't checked here, which lets Speeds pass bad ones.
std::unique_ptr<transport::Transport> open(const std::string& path, int64_t rate = 9600) {
    py::Dict d = py::NewDict();
    d.Set("type", "serial");
    d.Set("port", path);
    d.Set("baudrate", rate);
    return transport::Open(d);
}

// Bytes that a terminal left in its usual mode could change or swallow: line feed, carriage
// return, the two flow-control characters, then the 128 values with the high bit set, 132 bytes in
// all. The counter is an int because an 8-bit one could never get past 0xFF.
std::string awkward() {
    std::string s = "\x0a\x0d\x11\x13";
    for (int c = 0x80; c <= 0xFF; ++c) s += char(c);
    return s;
}

TEST(Serial, BytesPassUnchangedBothWays) {
    Pty p;
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    auto t = open(p.path);
    const std::string bytes = awkward();
    t->Write(bytes);
    EXPECT_EQ(p.take(bytes.size()), bytes);
    // Writing to the master side plays the printer's reply.
    ASSERT_EQ(::write(p.master.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_EQ(t->Read(int64_t(bytes.size()), 2s), bytes);
    // Nothing echoed back to the printer.
    EXPECT_EQ(p.take(1, 100ms), "");
    t->Close();
}

// Read gathers across arrivals up to the count, keeps what is beyond it for the next call, and
// returns what it has when the limit passes.
TEST(Serial, ReadCollectsUntilCountOrLimit) {
    Pty p;
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    auto t = open(p.path);
    // The pause splits the data, so Read(4) has to wait for a second arrival: "ab" plus the first
    // two bytes of "cdef" gives "abcd" and leaves "ef".
    std::thread later([&] {
        (void)!::write(p.master.get(), "ab", 2);
        std::this_thread::sleep_for(50ms);
        (void)!::write(p.master.get(), "cdef", 4);
    });
    EXPECT_EQ(t->Read(4, 2s), "abcd");
    // Joined before the next Read, so both writes are finished and the short result there is down
    // to the limit, not to a late writer.
    later.join();
    EXPECT_EQ(t->Read(8, 100ms), "ef");
    // With nothing to read, the call must use up its whole limit instead of returning early.
    const auto t0 = Clock::now();
    EXPECT_EQ(t->Read(1, 80ms), "");
    EXPECT_GE(Clock::now() - t0, 80ms);
    t->Close();
}

TEST(Serial, TheLineIsRawAtTheAskedSpeed) {
    Pty p;
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    // Differs from the helper's default of 9600, so a rate that was ignored would show.
    auto t = open(p.path, 19200);
    transporttest::TempDir d;
    // Run while the connection is open, to see the settings it made. Error output goes to the same
    // file, so a failing stty explains itself in the assertion message.
    const std::string cmd = "stty -F '" + p.path + "' -a > '" + d.p("stty") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << d.read("stty");
    // The leading space and the replaced newlines put a space before each setting. " clocal" then
    // can't match inside "-clocal", which means the opposite.
    std::string s = " " + d.read("stty");
    std::replace(s.begin(), s.end(), '\n', ' ');
    for (const char* want : {"speed 19200 baud", " cs8", " -parenb", " -cstopb", " -crtscts", " clocal", " cread",
                             " -ixon", " -ixoff", " -icrnl", " -opost", " -icanon", " -echo", " -isig", " min = 0",
                             " time = 0"})
        EXPECT_NE(s.find(want), std::string::npos) << want << " in\n" << s;
    t->Close();
}

// The canonical-mode flag serves as the marker: a raw connection clears it, so finding it still
// set after a refusal shows that the line wasn't configured.
TEST(Serial, Speeds) {
    Pty p;
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    termios before{};
    ASSERT_EQ(::tcgetattr(p.slave.get(), &before), 0);
    // Without this flag at the start, the checks after a refusal would prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    const std::string refused = " isn't a standard serial speed (most printers use 9600, 19200, 38400 or 115200)";
    struct Case {
        int64_t rate;
        std::string want;
    };
    const std::vector<Case> cases = {
        {9601, "baudrate 9601" + refused}, {460800, "baudrate 460800" + refused}, {0, "baudrate 0" + refused},
        {-9600, "baudrate -9600" + refused}, {50, "<nil>"}, {9600, "<nil>"}, {230400, "<nil>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raised([&] { open(p.path, c.rate)->Close(); }), c.want) << c.rate;
        if (c.want != "<nil>") {
            // Refused before the device was touched: its settings are as they were.
            termios now{};
            // The fixture's own descriptor refers to the same terminal, so it can read the
            // settings after the connection has closed.
            ASSERT_EQ(::tcgetattr(p.slave.get(), &now), 0);
            EXPECT_TRUE(now.c_lflag & ICANON) << c.rate;
            EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&before)) << c.rate;
        } else {
            termios now{};
            ASSERT_EQ(::tcgetattr(p.slave.get(), &now), 0);
            // serialSpeed gives the termios speed code, which is what cfgetospeed returns, so the
            // two compare directly.
            EXPECT_EQ(cfgetospeed(&now), *transport::serialSpeed(c.rate)) << c.rate;
            // Put the terminal back to cooked, so the next refusal shows it untouched.
            ASSERT_EQ(::tcsetattr(p.slave.get(), TCSANOW, &before), 0);
        }
    }
}

// The first connection object is still alive at the last open, so it is Close, not destruction,
// that frees the line.
TEST(Serial, OneJobAtATimeOnALine) {
    Pty p;
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    auto first = open(p.path);
    EXPECT_EQ(raised([&] { open(p.path); }), "the device is busy (another program may have it open)");
    first->Close();
    EXPECT_EQ(raised([&] { open(p.path)->Close(); }), "<nil>");
}

TEST(Serial, DevicesThatAreNotThere) {
    EXPECT_EQ(raised([&] { open("/dev/scrivlet-no-such-tty"); }), "no such file or device");
    transporttest::TempDir d;
    // A regular file exists and can be opened, but it refuses terminal calls, so the error differs
    // from that of a missing path.
    d.put("plain", "not a terminal");
    EXPECT_EQ(raised([&] { open(d.p("plain")); }), "inappropriate ioctl for device");
}

TEST(Serial, APrinterThatStopsReadingFailsTheWrite) {
    transporttest::FastLimits fast(200ms);
    Pty p;
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    auto t = open(p.path);
    const auto t0 = Clock::now();
    // Nobody reads the master side, and 4 MiB is far more than a pseudo-terminal buffers, so the
    // write has to stall. The message has fixed wording and says 10 seconds under the 200 ms limit
    // too.
    EXPECT_EQ(raised([&] { t->Write(std::string(4 << 20, 'x')); }),
              "writing to the serial port failed: the printer took no data for 10 seconds (check that it is on and "
              "has paper)");
    EXPECT_GE(Clock::now() - t0, 200ms);
    EXPECT_LT(Clock::now() - t0, transporttest::kUnderTheDefault) << "the small limit ended it";
    t->Close();
}

// After a write that stalled and failed, what the line still held of that job is thrown
// away: the next job reaches the printer first and whole, not behind the failed job's tail.
// The printer side may hold what crossed before the failure (the master's line buffer,
// 4 KiB), never the rest of the job.
TEST(Serial, AFailedJobsTailNeverPrecedesTheNextJob) {
    transporttest::FastLimits fast(200ms);
    Pty p(true);
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    std::string failed(1 << 20, '\0');
    // A repeating alphabet makes a gap or a shifted piece visible when the received bytes are
    // compared. It shares no byte with the next job, which has no lower-case letters.
    for (size_t i = 0; i < failed.size(); ++i) failed[i] = char('a' + i % 26);
    const std::string next = "\x1B\x40NEXT JOB\x1D\x56\x42\x40";
    {
        auto t = open(p.path);
        EXPECT_NE(raised([&] { t->Write(failed); }), "<nil>");
        t->Close();
    }
    {
        auto t = open(p.path);
        t->Write(next);
        t->Close();
    }
    // Everything the printer side can read now.
    std::string got;
    // Reads until 300 ms pass with nothing new, which is taken as the end of what the line held.
    for (std::string more; !(more = transport::readWithTimeout(p.master.get(), 1 << 16, 300ms)).empty();) got += more;
    // The next job must be whole and last. It is 14 bytes long, so with a full 4096 bytes from the
    // failed job in front, 4110 would arrive.
    ASSERT_TRUE(got.ends_with(next)) << got.size();
    const std::string before = got.substr(0, got.size() - next.size());
    EXPECT_LE(before.size(), 4096u) << "the failed job's tail reached the printer";
    // Whatever crossed earlier has to be the start of the failed job without a gap, so no later
    // piece of it slipped in.
    EXPECT_EQ(before, failed.substr(0, before.size()));
}

}  // namespace
