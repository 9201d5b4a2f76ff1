// The network connection against listeners on the loopback addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <regex>
#include <thread>

#include "fixture.h"
#include "support/listener.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using transporttest::raised;

const char* const kTimeout = "the printer didn't answer within 10 seconds (check that it is on and on this network)";

using support::Listener;

std::unique_ptr<transport::Transport> open(const std::string& host, int port) {
    py::Dict d = py::NewDict();
    d.Set("host", host);
    d.Set("port", int64_t(port));
    return transport::Open(d);
}

std::string job(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 256) & 0xFF);
    return s;
}

// Everything the peer sends until its end, and whether that end was orderly.
struct Received {
    std::string data;
    bool orderly = false;
};

Received readAll(int fd, std::chrono::milliseconds pauseEach = 0ms, size_t each = 1 << 16) {
    Received r;
    std::string buf(each, '\0');
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) {
            r.data.append(buf.data(), size_t(n));
            if (pauseEach > 0ms) std::this_thread::sleep_for(pauseEach);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        r.orderly = n == 0;
        return r;
    }
}

// An IPv6 address may also be written in brackets, as in a URL: "[::1]" is ::1, not a name.
TEST(Network, TheJobArrivesByteForByte) {
    transporttest::FastLimits fast;
    for (const auto& [family, host] :
         {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET6, "::1"}, std::pair{AF_INET6, "[::1]"}}) {
        Listener l(family);
        if (!l.ok()) {
            EXPECT_EQ(family, AF_INET6) << "no IPv4 loopback";
            continue;
        }
        auto peer = std::async(std::launch::async, [&] {
            sys::Fd c = l.accept();
            return readAll(c.get());
        });
        const std::string want = job(300000);
        auto t = open(host, l.port);
        t->Write(want.substr(0, 1000));
        t->Write(want.substr(1000));
        t->Close();
        const Received got = peer.get();
        EXPECT_EQ(got.data.size(), want.size()) << host;
        EXPECT_TRUE(got.data == want) << host;
        EXPECT_TRUE(got.orderly) << host;
    }
}

TEST(Network, NamesAreLookedUpToo) {
    transporttest::FastLimits fast;
    Listener l;
    ASSERT_TRUE(l.ok());
    auto peer = std::async(std::launch::async, [&] {
        sys::Fd c = l.accept();
        return readAll(c.get());
    });
    // localhost comes from the hosts file; when it also names ::1, that refuses and
    // 127.0.0.1 is tried next.
    auto t = open("localhost", l.port);
    t->Write("hello");
    t->Close();
    EXPECT_EQ(peer.get().data, "hello");
}

// A link-local IPv6 address names no interface of its own: without one (fe80::1%eth0) it is
// refused in words that say so, before anything is dialled.
TEST(Network, ALinkLocalAddressNeedsItsInterface) {
    for (const std::string host : {"fe80::1", "[fe80::1]", "FE80::abcd"}) {
        const std::string bare = host.starts_with("[") ? host.substr(1, host.size() - 2) : host;
        EXPECT_EQ(raised([&] { open(host, 9100); }),
                  bare + " is a link-local address, which works only with the name of the network interface the "
                         "printer is on: write it as " + bare + "%eth0 (your interface's name in place of eth0)")
            << host;
    }
}

TEST(Network, ARefusedPortSaysSo) {
    Listener closed(AF_INET, 0, 0, false);
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(raised([&] { open("127.0.0.1", closed.port); }),
              "the printer refused the connection (check that it is on and the port is right; most use 9100)");
}

TEST(Network, AFullBacklogTimesOut) {
    transporttest::FastLimits fast(300ms, 400ms);
    Listener l(AF_INET, 0);
    ASSERT_TRUE(l.ok());
    // Connections nobody accepts fill the queue; later ones get no answer at all.
    const std::vector<sys::Fd> fillers = support::fillBacklog(l);
    std::this_thread::sleep_for(50ms);
    const auto t0 = Clock::now();
    EXPECT_EQ(raised([&] { open("127.0.0.1", l.port); }), kTimeout);
    const auto took = Clock::now() - t0;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, transporttest::kUnderTheDefault) << "the small limit ended it";
}

TEST(Network, TheLookupCountsTowardTheLimit) {
    transporttest::FastLimits fast(300ms, 300ms);
    transport::Resolver saved = transport::resolver();
    auto released = std::make_shared<std::promise<void>>();
    std::shared_future<void> go = released->get_future().share();
    auto done = std::make_shared<std::atomic<bool>>(false);
    transport::resolver() = [go, done](const std::string&, const std::string&, addrinfo**) {
        go.wait();
        *done = true;
        return EAI_AGAIN;
    };
    const auto t0 = Clock::now();
    EXPECT_EQ(raised([&] { open("slow.example", 9100); }),
              "can't find the host slow.example (check the name, or use the printer's IP address)");
    const auto took = Clock::now() - t0;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, transporttest::kUnderTheDefault) << "the small limit ended it";
    transport::resolver() = saved;
    // Let the abandoned lookup end before the test does.
    released->set_value();
    while (!*done) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
}

TEST(Network, ASlowSteadyReaderGetsTheWholeJob) {
    // The limit is on a stall, not on the job: this job takes longer than the limit to go,
    // the reader's pauses alone (at least 32 of 50 ms) being longer. Each pause is far below
    // the limit, so that a busy machine that holds the reader up a while changes nothing.
    transporttest::FastLimits fast(1000ms);
    Listener l(AF_INET, 16, 65536);
    ASSERT_TRUE(l.ok());
    auto peer = std::async(std::launch::async, [&] {
        sys::Fd c = l.accept();
        return readAll(c.get(), 50ms, 1 << 16);
    });
    const std::string want = job(2 << 20);
    auto t = open(l.host, l.port);
    const auto t0 = Clock::now();
    EXPECT_EQ(raised([&] { t->Write(want); }), "<nil>");
    const auto took = Clock::now() - t0;
    t->Close();
    const Received got = peer.get();
    EXPECT_GT(took, 1000ms) << "the job went faster than the limit, so this shows nothing";
    EXPECT_EQ(got.data.size(), want.size());
    EXPECT_TRUE(got.data == want);
}

// The printer's count in "the printer took N of TOTAL bytes, then ...", or -1.
int64_t tookOf(const std::string& msg, size_t total, const std::string& then) {
    std::smatch m;
    const std::regex re("the printer took ([0-9]+) of " + std::to_string(total) + " bytes, then " + then);
    return std::regex_match(msg, m, re) ? std::stoll(m[1]) : -1;
}

// A printer with a small buffer that accepts the job and never reads it: the write fails once
// the printer has taken nothing more for the stall limit, which the test sets small, and says
// how much it took; a job that fits the system's buffers fails like one that does not.
TEST(Network, APeerThatNeverReadsFailsTheWrite) {
    transporttest::FastLimits fast(200ms);
    for (const size_t size : {size_t(51294), size_t(8) << 20}) {
        SCOPED_TRACE(size);
        Listener l(AF_INET, 16, 4096);
        ASSERT_TRUE(l.ok());
        std::promise<void> finished;
        auto peer = std::async(std::launch::async, [&] {
            sys::Fd c = l.accept();
            finished.get_future().wait();
        });
        const std::string want = job(size);
        auto t = open(l.host, l.port);
        const auto t0 = Clock::now();
        const std::string err = raised([&] { t->Write(want); });
        EXPECT_LT(Clock::now() - t0, 60s) << "against a hang only";
        const int64_t took = tookOf(err, size, "stopped taking data \\(check that it is on and has paper\\)");
        EXPECT_GE(took, 0) << err;
        EXPECT_LT(took, int64_t(size)) << err;
        EXPECT_EQ(raised([&] { t->Close(); }), "<nil>");
        finished.set_value();
        peer.get();
    }
}

// How a peer that stands for a printer treats the job.
enum class Peer { ReadsAll, ResetsAfter10000, ClosesAfter10000 };

// A printer with a small buffer that drops the job partway fails the write, which says how
// much of the job the printer took; one that reads it all takes it whole. A job that fits the
// system's buffers fails the same as one that does not.
TEST(Network, APrinterThatDropsTheJobFailsIt) {
    const auto t0 = Clock::now();
    for (const size_t size : {size_t(51294), size_t(8) << 20}) {
        for (const Peer how : {Peer::ReadsAll, Peer::ResetsAfter10000, Peer::ClosesAfter10000}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, peer " << int(how));
            transporttest::FastLimits fast;
            Listener l(AF_INET, 16, 4096);
            ASSERT_TRUE(l.ok());
            auto peer = std::async(std::launch::async, [&] {
                sys::Fd c = l.accept();
                if (how == Peer::ReadsAll) return readAll(c.get()).data;
                std::string got(10000, '\0');
                if (::recv(c.get(), got.data(), got.size(), MSG_WAITALL) != 10000) return std::string("short");
                if (how == Peer::ResetsAfter10000) {
                    const linger reset{1, 0};
                    ::setsockopt(c.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                }
                return got;  // closed with the rest unread
            });
            const std::string want = job(size);
            auto t = open(l.host, l.port);
            const std::string err = raised([&] { t->Write(want); });
            (void)raised([&] { t->Close(); });
            const std::string got = peer.get();
            if (how == Peer::ReadsAll) {
                EXPECT_EQ(err, "<nil>");
                EXPECT_TRUE(got == want);
                continue;
            }
            // What the printer acknowledged: its last acknowledgement may not have gone out
            // before the reset, so it can be below what it read.
            const int64_t took = tookOf(err, size, "closed the connection");
            EXPECT_GE(took, 0) << err;
            EXPECT_LT(took, int64_t(size)) << err;
            EXPECT_EQ(got, want.substr(0, 10000));
        }
    }
    EXPECT_LT(Clock::now() - t0, 120s) << "against a hang only";
}

// With the system's usual buffers the whole job reaches the printer's side at once; a
// printer that then closes with the job unread (a reset) still fails it, at the latest
// when the connection is closed.
TEST(Network, APrinterThatDropsAJobItsBufferHeldFailsIt) {
    // The wait after the half-close is long, but a reset ends it at once.
    transporttest::FastLimits fast(10000ms, 500ms, 10000ms);
    Listener l;
    ASSERT_TRUE(l.ok());
    std::promise<void> closed;
    auto peer = std::async(std::launch::async, [&] {
        sys::Fd c = l.accept();
        std::string got(10000, '\0');
        (void)!::recv(c.get(), got.data(), got.size(), MSG_WAITALL);
        c.reset();
        closed.set_value();
    });
    const std::string want = job(51294);
    auto t = open(l.host, l.port);
    const std::string writeErr = raised([&] { t->Write(want); });
    peer.get();
    const std::string closeErr = raised([&] { t->Close(); });
    const std::string err = writeErr != "<nil>" ? writeErr : closeErr;
    const int64_t took = tookOf(err, 51294, "closed the connection");
    EXPECT_TRUE(err == "the printer took all 51294 bytes, then broke off the connection, so it may not have printed "
                       "them all" ||
                (took >= 0 && took < 51294))
        << err;
}

// A printer that reads the whole job and then closes its side in order has the job: its end
// of stream after every byte was acknowledged is no failure, whatever the job's size.
TEST(Network, APrinterThatReadsTheWholeJobAndClosesHasIt) {
    transporttest::FastLimits fast;
    for (const size_t size : {size_t(51006), size_t(1500000)}) {
        SCOPED_TRACE(size);
        Listener l(AF_INET, 16, 4096);
        ASSERT_TRUE(l.ok());
        auto peer = std::async(std::launch::async, [&] {
            sys::Fd c = l.accept();
            std::string got(size, '\0');
            const ssize_t n = ::recv(c.get(), got.data(), got.size(), MSG_WAITALL);
            got.resize(n > 0 ? size_t(n) : 0);
            return got;  // closed at once, everything read: an orderly end
        });
        const std::string want = job(size);
        auto t = open(l.host, l.port);
        EXPECT_EQ(raised([&] { t->Write(want); }), "<nil>");
        EXPECT_EQ(raised([&] { t->Close(); }), "<nil>");
        EXPECT_TRUE(peer.get() == want);
    }
}

TEST(Network, AStatusReplyLeftUnreadStillEndsInOrder) {
    transporttest::FastLimits fast;
    // A printer with a small buffer that is busy when the job ends: the job's tail is still
    // on this side when the connection closes. A reset (a close with the reply unread) would
    // throw that tail away.
    Listener l(AF_INET, 16, 2048);
    ASSERT_TRUE(l.ok());
    auto peer = std::async(std::launch::async, [&] {
        sys::Fd c = l.accept();
        (void)!::send(c.get(), "\x12", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(250ms);
        return readAll(c.get());
    });
    auto t = open(l.host, l.port);
    const std::string want = job(12000);
    t->Write(want);
    const auto t0 = Clock::now();
    t->Close();
    EXPECT_GE(Clock::now() - t0, 50ms) << "the close waits after the half-close";
    const Received got = peer.get();
    EXPECT_TRUE(got.orderly);
    EXPECT_EQ(got.data.size(), want.size());
    EXPECT_TRUE(got.data == want);
}

TEST(Network, ReadGetsAReplyOrNothing) {
    transporttest::FastLimits fast;
    Listener l;
    ASSERT_TRUE(l.ok());
    std::promise<void> quiet;
    auto peer = std::async(std::launch::async, [&] {
        sys::Fd c = l.accept();
        char query[3];
        (void)!::recv(c.get(), query, sizeof query, MSG_WAITALL);  // the status request
        (void)!::send(c.get(), "\x12", 1, MSG_NOSIGNAL);
        quiet.get_future().wait();
    });
    auto t = open(l.host, l.port);
    t->Write("\x10\x04\x04");
    EXPECT_EQ(t->Read(1, 2s), "\x12");
    const auto t0 = Clock::now();
    EXPECT_EQ(t->Read(1, 80ms), "");
    EXPECT_GE(Clock::now() - t0, 80ms);
    quiet.set_value();
    peer.get();
    t->Close();
}

// A printer that stops reading past the limit and then reads on (a paper change) gets no
// byte more once the job is reported failed: what it holds is what it had taken by then,
// the start of the job and nothing after, whatever the job's size.
TEST(Network, AFailedJobNeverReachesThePrinterLater) {
    transporttest::FastLimits fast(300ms);
    for (const size_t size : {size_t(50430), size_t(1200000)}) {
        SCOPED_TRACE(size);
        Listener l(AF_INET, 16, 4096);
        ASSERT_TRUE(l.ok());
        std::promise<void> resume;
        auto peer = std::async(std::launch::async, [&] {
            sys::Fd c = l.accept();
            resume.get_future().wait();
            return readAll(c.get()).data;
        });
        const std::string want = job(size);
        auto t = open(l.host, l.port);
        const std::string err = raised([&] { t->Write(want); });
        const int64_t took = tookOf(err, size, "stopped taking data \\(check that it is on and has paper\\)");
        ASSERT_GE(took, 0) << err;
        (void)raised([&] { t->Close(); });
        resume.set_value();
        const std::string got = peer.get();
        EXPECT_LE(int64_t(got.size()), took) << "bytes reached the printer after the failure";
        EXPECT_LT(got.size(), size);
        EXPECT_TRUE(got == want.substr(0, got.size()));
    }
}

// A printer that ends its sending side (its FIN) at some point of the job, at once or late, and
// reads on: its end of stream ends nothing, the job arrives whole and the connection ends in
// order. Small and large jobs, a small receive buffer so that the job is still being written.
TEST(Network, AHalfCloseThatReadsOnGetsTheWholeJob) {
    transporttest::FastLimits fast;
    struct Case {
        size_t size, at;  // the job's size; the byte after which the printer ends its side
    };
    const Case cases[] = {{1600000, 0}, {1600000, 1}, {1600000, 10000}, {1600000, 823035},
                          {1600000, 1600000}, {51294, 1}, {51294, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, half-closed after " << c.at);
        Listener l(AF_INET, 16, 4096);
        ASSERT_TRUE(l.ok());
        auto peer = std::async(std::launch::async, [&] {
            sys::Fd conn = l.accept();
            Received r;
            if (c.at > 0) {
                r.data.assign(c.at, '\0');
                const ssize_t n = ::recv(conn.get(), r.data.data(), c.at, MSG_WAITALL);
                r.data.resize(n > 0 ? size_t(n) : 0);
            }
            ::shutdown(conn.get(), SHUT_WR);
            Received rest = readAll(conn.get());
            rest.data.insert(0, r.data);
            return rest;
        });
        const std::string want = job(c.size);
        auto t = open(l.host, l.port);
        EXPECT_EQ(raised([&] { t->Write(want); }), "<nil>");
        EXPECT_EQ(raised([&] { t->Close(); }), "<nil>");
        const Received got = peer.get();
        EXPECT_EQ(got.data.size(), want.size());
        EXPECT_TRUE(got.data == want);
        EXPECT_TRUE(got.orderly);
    }
}

// One that ends its side and stops reading, holding the socket, fails on the stall limit as a
// printer that stops reading does, with what it took; one that ends it and closes fails on
// the reset that the next bytes meet.
TEST(Network, AHalfCloseThenNoMoreReadingFailsTheJob) {
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "then closes" : "then holds the socket");
        transporttest::FastLimits fast(300ms);
        Listener l(AF_INET, 16, 4096);
        ASSERT_TRUE(l.ok());
        std::promise<void> done;
        auto peer = std::async(std::launch::async, [&] {
            sys::Fd c = l.accept();
            std::string got(10000, '\0');
            (void)!::recv(c.get(), got.data(), got.size(), MSG_WAITALL);
            ::shutdown(c.get(), SHUT_WR);
            if (closes) c.reset();
            done.get_future().wait();
        });
        const std::string want = job(1600000);
        auto t = open(l.host, l.port);
        const auto t0 = Clock::now();
        const std::string err = raised([&] { t->Write(want); });
        EXPECT_LT(Clock::now() - t0, transporttest::kUnderTheDefault) << "the small limit or the reset ended it";
        const std::string then =
            closes ? "closed the connection" : "stopped taking data \\(check that it is on and has paper\\)";
        const int64_t took = tookOf(err, 1600000, then);
        EXPECT_GE(took, closes ? 0 : 10000) << err;
        EXPECT_LT(took, 1600000) << err;
        (void)raised([&] { t->Close(); });
        done.set_value();
        peer.get();
    }
}

// A byte the printer sent when the connection opened is no answer to the next question.
TEST(Network, StaleInputIsDroppedBeforeAQuestion) {
    transporttest::FastLimits fast;
    Listener l;
    ASSERT_TRUE(l.ok());
    std::promise<void> staleSent, quiet;
    auto peer = std::async(std::launch::async, [&] {
        sys::Fd c = l.accept();
        (void)!::send(c.get(), "\x72\x13", 2, MSG_NOSIGNAL);
        staleSent.set_value();
        char query[3];
        (void)!::recv(c.get(), query, sizeof query, MSG_WAITALL);
        (void)!::send(c.get(), "\x12", 1, MSG_NOSIGNAL);
        quiet.get_future().wait();
    });
    auto t = open(l.host, l.port);
    staleSent.get_future().wait();
    // On the loopback a byte sent has arrived; a moment more for a busy machine.
    std::this_thread::sleep_for(50ms);
    t->DropInput();
    t->Write("\x10\x04\x04");
    EXPECT_EQ(t->Read(1, 2s), "\x12");
    quiet.set_value();
    peer.get();
    t->Close();
}

}  // namespace
