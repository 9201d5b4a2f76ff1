/*
 * Drives the transport layer's low-level write and read helpers directly, with no printer
 * connection opened. The chunk tests hand chunkedWrite a callback that records what reaches it.
 * The write tests run writeAll over a plain file and over non-blocking socket pairs, each passing
 * in the function that does the sending. The read tests feed pipes to readWithTimeout. Errors are
 * compared as text through raised, and waits are timed on the steady clock, so a change of the
 * system time can't disturb them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <thread>

#include "fixture.h"
#include "sys/error.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using transporttest::raised;

TEST(Chunks, PiecesAndPauses) {
    struct Case {
        size_t len;
        int64_t size;
        double delay;
        std::vector<size_t> pieces;
    };
    // 10000 bytes in pieces of 4096 leave a last piece of 1808. A size of 0 or below means one
    // undivided piece, an empty job makes no call, and a negative delay counts as none.
    const std::vector<Case> cases = {
        {10000, 4096, 0.05, {4096, 4096, 1808}},
        {10000, 0, 0.05, {10000}},
        {10000, -1, 0.05, {10000}},
        {8192, 4096, 0, {4096, 4096}},
        {1, 4096, 0.05, {1}},
        {0, 4096, 0.05, {}},
        {5, 1, -1, {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::string data(c.len, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
        std::vector<size_t> got;
        std::string joined;
        const auto t0 = Clock::now();
        const int64_t n = transport::chunkedWrite(
            [&](std::string_view p) {
                got.push_back(p.size());
                joined += p;
            },
            data, c.size, c.delay);
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_EQ(got, c.pieces) << c.len << "/" << c.size;
        EXPECT_EQ(n, int64_t(c.pieces.size()));
        EXPECT_EQ(joined, data);
        // One pause between pieces, none before the first.
        const double pauses = c.pieces.empty() ? 0 : double(c.pieces.size() - 1) * std::max(c.delay, 0.0);
        // Three pieces at 0.05 s have two pauses, so the write must take about 0.1 s and stay
        // under 1.3 s. The factor 0.99 allows for rounding.
        EXPECT_GE(took, pauses * 0.99) << c.len << "/" << c.size;
        // Only against pauses far longer than asked (seconds for milliseconds): a busy machine
        // may wake a sleeper late.
        EXPECT_LT(took, pauses * 3 + 1.0) << c.len << "/" << c.size;
    }
}

// Ten bytes by threes would be four calls (3, 3, 3, 1). The count of 2 shows that nothing is sent
// after the throw and that the exception arrives unchanged.
TEST(Chunks, TheFirstFailureEndsTheWrite) {
    int calls = 0;
    const std::string e = raised([&] {
        transport::chunkedWrite(
            [&](std::string_view) {
                if (++calls == 2) throw std::runtime_error("second piece failed");
            },
            std::string(10, 'x'), 3, 0);
    });
    EXPECT_EQ(e, "second piece failed");
    EXPECT_EQ(calls, 2);
}

// A writer that takes at most 7 bytes a call, and now and then none ("try again").
ssize_t sevenAtATime(int fd, const void* buf, size_t n) {
    static int call = 0;
    // The counter is static and runs on between calls. Every fifth call gives EAGAIN; on call 55,
    // which both tests match, this one wins because it comes first.
    if (++call % 5 == 0) {
        errno = EAGAIN;
        return -1;
    }
    if (call % 11 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, buf, std::min<size_t>(n, 7));
}

TEST(WriteAll, ShortWritesDeliverEverything) {
    transporttest::TempDir t;
    sys::Fd fd(::open(t.p("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    std::string job;
    for (int i = 0; i < 1000; ++i) job += char(i * 31);
    // At 7 bytes a call, 1000 bytes need at least 143 successful calls, so both kinds of refusal
    // occur many times along the way.
    transport::writeAll(fd.get(), job, "write", "out", sevenAtATime);
    EXPECT_EQ(t.read("out"), job);
}

TEST(WriteAll, APeerThatStopsReadingFailsAfterTheStallLimit) {
    transporttest::FastLimits fast(200ms);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    // b stays open and unread: closing it would turn the stall into a broken pipe. The 8 MiB job
    // is far more than the socket buffers hold.
    sys::Fd a(sv[0]), b(sv[1]);
    const std::string job(8 << 20, 'j');
    const auto t0 = Clock::now();
    const std::string e = raised([&] { transport::writeAll(a.get(), job, "write", "peer", transport::sendNoSignal); });
    const auto took = Clock::now() - t0;
    EXPECT_EQ(e, "write peer: i/o timeout");
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, transporttest::kUnderTheDefault) << "the small limit ended it";
}

TEST(WriteAll, AClosedPeerIsAnErrorNotASignal) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    sys::Fd a(sv[0]);
    ::close(sv[1]);
    // A plain write to a closed peer raises SIGPIPE, whose default action would kill the whole
    // test program.
    const std::string e = raised([&] { transport::writeAll(a.get(), "job", "write", "peer", transport::sendNoSignal); });
    EXPECT_EQ(e, "write peer: broken pipe");
}

TEST(ReadWithTimeout, ReadsOnceOrGivesNothing) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    sys::Fd r(p[0]), w(p[1]);
    // Silence: nothing, after the limit.
    auto t0 = Clock::now();
    EXPECT_EQ(transport::readWithTimeout(r.get(), 4, 60ms), "");
    EXPECT_GE(Clock::now() - t0, 60ms);
    // At most n bytes, once.
    ASSERT_EQ(::write(w.get(), "abcdef", 6), 6);
    // The two bytes beyond the limit stay in the pipe for the next read.
    EXPECT_EQ(transport::readWithTimeout(r.get(), 4, 1s), "abcd");
    EXPECT_EQ(transport::readWithTimeout(r.get(), 4, 1s), "ef");
    // Bytes that arrive while it waits.
    std::thread later([&] {
        std::this_thread::sleep_for(30ms);
        (void)!::write(w.get(), "\x10", 1);
    });
    EXPECT_EQ(transport::readWithTimeout(r.get(), 1, 2s), "\x10");
    // The thread uses w, so it must end before w is reset.
    later.join();
    // The end of the file and a closed descriptor give nothing.
    w.reset();
    EXPECT_EQ(transport::readWithTimeout(r.get(), 1, 1s), "");
    EXPECT_EQ(transport::readWithTimeout(-1, 1, 10ms), "");
}

TEST(ReadWithTimeout, DescriptorsBeyondASelectSet) {
    rlimit lim{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 1400) GTEST_SKIP() << "descriptor limit " << lim.rlim_max;
    const rlimit saved = lim;
    // F_DUPFD_CLOEXEC refuses a minimum at or above the soft limit, so that limit must exceed
    // 1300. A higher one is kept.
    lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, 1400);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    sys::Fd w(p[1]);
    // Gives the lowest free descriptor from 1300 up, past the 1024 that a select set holds on
    // Linux.
    sys::Fd r(::fcntl(p[0], F_DUPFD_CLOEXEC, 1300));
    ::close(p[0]);
    ASSERT_GE(r.get(), 1300);
    EXPECT_EQ(transport::readWithTimeout(r.get(), 8, 30ms), "");
    ASSERT_EQ(::write(w.get(), "status", 6), 6);
    EXPECT_EQ(transport::readWithTimeout(r.get(), 8, 1s), "status");
    r.reset();
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
