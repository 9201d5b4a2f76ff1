#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qr/internal.h"

namespace {

constexpr int kN = 21;

using Modules = std::vector<int8_t>;

Modules checkerboard() {
    Modules m(kN * kN);
    for (int r = 0; r < kN; r++)
        for (int c = 0; c < kN; c++) m[r * kN + c] = (r + c) % 2 == 0;
    return m;
}

// Row 0 of a checkerboard replaced by the given modules (the rest keeps alternating).
Modules withRow0(const std::string& head) {
    Modules m = checkerboard();
    for (std::size_t c = 0; c < head.size(); c++) m[c] = head[c] == '1';
    return m;
}

Modules transposed(const Modules& m) {
    Modules t(m.size());
    for (int r = 0; r < kN; r++)
        for (int c = 0; c < kN; c++) t[c * kN + r] = m[r * kN + c];
    return t;
}

TEST(LostPoint, ScoresEachRuleOnSmallFixtures) {
    struct Case {
        const char* name;
        std::function<Modules()> make;
        int64_t points;
    };
    const Case cases[] = {
        // A checkerboard breaks every rule: no runs, no blocks, half dark.
        {"checkerboard", checkerboard, 0},
        // 21 runs of 21 each way (19 each), 400 blocks (3 each), no dark at all (10 x 10).
        {"light", [] { return Modules(kN * kN, 0); }, 798 + 1200 + 100},
        {"dark", [] { return Modules(kN * kN, 1); }, 798 + 1200 + 100},
        // A run of 7 adds 5; a run of 4 adds nothing.
        {"run of 7", [] { return withRow0("1111111"); }, 5},
        {"run of 4", [] { return withRow0("00001"); }, 0},
        // One 2 x 2 square of one colour.
        {"block",
         [] {
             Modules m = checkerboard();
             m[1] = m[kN] = 1;
             return m;
         },
         3},
        // 1:1:3:1:1 with four light modules on both sides counts once each way.
        {"finder both sides", [] { return withRow0("0000101110100001"); }, 80},
        {"finder left side", [] { return withRow0("1000010111011"); }, 40},
        // Three light modules on either side are not enough.
        {"finder short sides", [] { return withRow0("100010111010001"); }, 0},
        // The same pattern in a column.
        {"finder column", [] { return transposed(withRow0("0000101110100001")); }, 80},
    };
    for (const Case& c : cases) EXPECT_EQ(qr::lostPoint(c.make(), kN), c.points) << c.name;
}

// The balance rule: 10 points for every whole 5 percent away from half. A 20 x 20 checkerboard
// with one cell per row flipped, flips five columns apart from row to row and four rows apart
// in a column, gets no run of five, no 2 x 2 square and no four light in a row, so only the
// balance counts.
TEST(LostPoint, BalanceStepsByFivePercent) {
    constexpr int n = 20;
    struct Case {
        int flips;
        bool toDark;
        int64_t points;
    };
    const Case cases[] = {
        {0, true, 0},
        {19, true, 0},    // 219 of 400 dark
        {20, true, 10},   // 55 percent
        {19, false, 0},   // 181 of 400
        {20, false, 10},  // 45 percent
    };
    for (const Case& c : cases) {
        Modules m(n * n);
        for (int r = 0; r < n; r++)
            for (int col = 0; col < n; col++) m[r * n + col] = (r + col) % 2 == 0;
        for (int r = 0; r < c.flips; r++) {
            const int col = (5 * r + (c.toDark ? 1 : 0)) % n;
            m[r * n + col] = c.toDark ? 1 : 0;
        }
        EXPECT_EQ(qr::lostPoint(m, n), c.points) << c.flips << (c.toDark ? " to dark" : " to light");
    }
}

}  // namespace
