// Slow and silent clients hold only their own connections; each connection's head must
// arrive within the header limit of 10 s.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "harness.h"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(Load, TricklingAndSilentClients) {
    studiotest::Home h;
    studiotest::Studio s = h.start({"studio", "--no-open"});
    ASSERT_GT(s.port, 0);
    // The link is printed before the studio starts accepting; a reply shows it is serving, so
    // the clock below measures the header limit and not the start-up.
    ASSERT_EQ(s.call("GET", "/api/ping").status, 200);
    const auto opened = Steady::now();
    std::vector<int> silent, trickling;
    // Fewer than one address's share of guests (96): more would close the first of them.
    for (int i = 0; i < 40; ++i) silent.push_back(studiotest::connectTo(s.port));
    for (int i = 0; i < 40; ++i) trickling.push_back(studiotest::connectTo(s.port));
    for (int fd : silent) ASSERT_GE(fd, 0);
    for (int fd : trickling) ASSERT_GE(fd, 0);

    // A request head, a byte at a time to every trickling client, for as long as the test runs.
    const std::string head = "POST /api/render HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Studio-Token: " + s.token +
                             "\r\nContent-Length: 2\r\n\r\n{}";
    std::atomic<bool> done{false};
    std::atomic<std::size_t> sentBytes{0};
    std::thread trickle([&] {
        for (std::size_t at = 0; !done && at < head.size(); ++at) {
            for (int fd : trickling) ::send(fd, head.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            sentBytes = at + 1;
            for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(25ms);
        }
    });
    std::vector<int> all = silent;
    all.insert(all.end(), trickling.begin(), trickling.end());
    auto allWaiting = [&] {
        for (int fd : all)
            if (!studiotest::waiting(fd)) return false;
        return true;
    };

    // Other clients are answered while the slow ones are held: every slow connection is still
    // open, unanswered, when each reply comes (they are held for 10 s).
    for (std::size_t round = 0; round < 3; ++round) {
        ASSERT_TRUE(support::eventually([&] { return sentBytes > round; }));
        EXPECT_EQ(s.call("GET", "/api/ping").status, 200);
        EXPECT_TRUE(allWaiting()) << "round " << round;
        EXPECT_EQ(s.call("POST", "/api/render", R"({"yaml": "version: 1\n"})").status, 200);
        EXPECT_TRUE(allWaiting()) << "round " << round;
    }

    // Both kinds are closed once their head is 10 s late: not before, and by that limit rather
    // than the 60 s read limit or the 120 s idle limit that would hold them otherwise (the bound
    // below lies between them; past 10 s only a busy machine's scheduling of 80 threads). All
    // sockets are watched at once, so a slow close of one doesn't eat into the time of the
    // others.
    std::vector<Steady::duration> closedAt(all.size(), Steady::duration::max());
    {
        std::vector<pollfd> watch;
        for (int fd : all) watch.push_back({fd, POLLIN, 0});
        const auto until = opened + 35s;
        std::size_t open = all.size();
        char buf[256];
        while (open > 0 && Steady::now() < until) {
            if (::poll(watch.data(), watch.size(), 100) < 0 && errno != EINTR) break;
            for (std::size_t i = 0; i < watch.size(); ++i) {
                if (watch[i].fd < 0 || watch[i].revents == 0) continue;
                if (::recv(watch[i].fd, buf, sizeof buf, MSG_DONTWAIT) > 0) continue;  // end, or reset
                closedAt[i] = Steady::now() - opened;
                watch[i].fd = -1;
                --open;
            }
        }
    }
    done = true;
    trickle.join();
    auto ms = [](Steady::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char* kind = i < silent.size() ? "silent" : "trickling";
        EXPECT_GE(closedAt[i], 10s) << kind << " connection " << i << " closed after " << ms(closedAt[i]) << " ms";
        EXPECT_LT(closedAt[i], 35s) << kind << " connection " << i << " closed after " << ms(closedAt[i]) << " ms";
    }
    for (int fd : silent) ::close(fd);
    for (int fd : trickling) ::close(fd);
    EXPECT_EQ(s.call("GET", "/api/ping").status, 200);
}

TEST(Load, ASlowBodyHoldsUpNoOtherRoute) {
    studiotest::Home h;
    studiotest::Studio s = h.start({"studio", "--no-open"});
    // Half a body, then nothing: the route waits for the rest without holding the lock. The
    // studio has read the head and what came of the body before the other requests are made.
    const int slow = studiotest::connectTo(s.port);
    const std::string part = "POST /api/render HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Studio-Token: " + s.token +
                             "\r\nContent-Length: 100\r\n\r\n{\"yaml\": \"";
    ASSERT_EQ(::send(slow, part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
    ASSERT_TRUE(support::eventually([&] { return studiotest::peerReadAll(slow); }));
    struct Case {
        const char* path;
        int status;
    } cases[] = {{"/api/render", 200}, {"/api/files", 200}, {"/api/save", 400}};
    for (const auto& [path, status] : cases) {
        EXPECT_EQ(s.call("POST", path, "{}").status, status) << path;
        // Answered while the slow request still waits for its body.
        EXPECT_TRUE(studiotest::waiting(slow)) << path;
    }
    ::close(slow);
}

}  // namespace
