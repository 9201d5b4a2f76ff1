// Open-tab leases, on a clock the test moves.
#include <gtest/gtest.h>

#include "studio/server.h"

namespace {

using namespace std::chrono_literals;

// Polls the studio server's record of open tabs directly, with its clock replaced by a field the
// tests move. A poll through seen names a file, a tab id and whether the tab is hidden, renews
// that tab's lease and returns how many other live tabs have the same file. A tab leaves the
// record through gone, or when its lease runs out.
class Leases : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads t at each call, so a change to t is the server's new time at once.
        s.now = [this] { return t; };
    }
    studio::Clock::time_point t = studio::Clock::time_point(1000s);
    studio::Server s;
};

TEST_F(Leases, TabsOnOneFileSeeEachOther) {
    EXPECT_EQ(s.seen("a.yaml", "tab1", false), 0);
    EXPECT_EQ(s.seen("a.yaml", "tab2", false), 1);
    EXPECT_EQ(s.seen("a.yaml", "tab1", false), 1);
    EXPECT_EQ(s.seen("b.yaml", "tab3", false), 0);  // another file
    s.gone("tab2");
    EXPECT_EQ(s.seen("a.yaml", "tab1", false), 0);
    s.gone("tab2");  // again, and unknown or empty ids: nothing changes
    s.gone("");
    EXPECT_EQ(s.openFiles(), (std::set<std::string>{"a.yaml", "b.yaml"}));
}

TEST_F(Leases, LeasesRunOut) {
    struct Case {
        bool hidden;
        std::chrono::milliseconds after;
        // The asking tab gets 1 while the quiet one still counts. Both limits are inclusive: 6000
        // ms counts and 6001 ms does not.
        int others;
    } cases[] = {
        {false, 5900ms, 1}, {false, 6000ms, 1}, {false, 6001ms, 0},
        {true, 89s, 1},     {true, 90s, 1},     {true, 90001ms, 0},
    };
    for (const Case& c : cases) {
        studio::Server fresh;
        fresh.now = [this] { return t; };
        const auto start = t;
        fresh.seen("a.yaml", "quiet", c.hidden);
        t = start + c.after;
        EXPECT_EQ(fresh.seen("a.yaml", "asking", false), c.others) << c.hidden << " " << c.after.count();
        // Back to the start, so that each case measures from the same instant.
        t = start;
    }
}

TEST_F(Leases, UntitledTabsNeverCount) {
    EXPECT_EQ(s.seen("", "u1", false), 0);
    EXPECT_EQ(s.seen("", "u2", false), 0);
    EXPECT_EQ(s.seen("a.yaml", "f1", false), 0);
    EXPECT_EQ(s.openFiles(), (std::set<std::string>{"a.yaml"}));
}

TEST_F(Leases, EmptyIdCountsWithoutALease) {
    s.seen("a.yaml", "old", false);
    s.seen("a.yaml", "live", true);
    t += 10s;  // "old" has run out, "live" (hidden) has not
    EXPECT_EQ(s.openFiles(), (std::set<std::string>{"a.yaml"}));
    EXPECT_EQ(s.tabs.size(), 2u);  // listing drops nothing
    EXPECT_EQ(s.seen("a.yaml", "", false), 1);
    EXPECT_EQ(s.tabs.size(), 1u);  // the poll dropped the run-out lease and added none
    EXPECT_TRUE(s.tabs.contains("live"));
}

TEST_F(Leases, ATabMovesToItsNewFile) {
    s.seen("a.yaml", "tab1", false);
    s.seen("a.yaml", "tab2", false);
    // A tab has one lease, so polling for b.yaml takes tab1 out of a.yaml.
    EXPECT_EQ(s.seen("b.yaml", "tab1", false), 0);  // saved under a new name
    EXPECT_EQ(s.seen("a.yaml", "tab2", false), 0);
    EXPECT_EQ(s.seen("b.yaml", "tab3", false), 1);
}

TEST_F(Leases, LongIdsAreRefused) {
    EXPECT_EQ(s.seen("a.yaml", std::string(studio::kMaxTabID, 'x'), false), 0);
    try {
        s.seen("a.yaml", std::string(studio::kMaxTabID + 1, 'x'), false);
        FAIL() << "a long id was taken";
    } catch (const studio::HttpErr& e) {
        EXPECT_EQ(e.code, 400);
    }
    // The refused id left no lease behind.
    EXPECT_EQ(s.tabs.size(), 1u);
}

}  // namespace
