#include "pil/pixels.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

constexpr std::size_t kMB = std::size_t(1) << 20;

// The index of the first byte in [from, to) that is not want, or to.
std::size_t firstNot(const pil::Pixels& p, std::size_t from, std::size_t to, uint8_t want) {
    for (std::size_t i = from; i < to; ++i)
        if (p.data()[i] != want) return i;
    return to;
}

// A byte pattern that no fill can pass for.
void scribble(pil::Pixels& p) {
    for (std::size_t i = 0; i < p.size(); ++i) p.data()[i] = static_cast<uint8_t>(i * 31 + 7);
}
bool scribbled(const pil::Pixels& p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p.data()[i] != static_cast<uint8_t>(i * 31 + 7)) return false;
    return true;
}

// Small stores come from malloc, large ones (a page) are mapped: both must behave alike.
TEST(Pixels, MadeWithTheirFill) {
    for (std::size_t n : {std::size_t(1), std::size_t(1000), 3 * kMB + 5, 9 * kMB + 3}) {
        for (int fill : {0, 255, 7}) {
            const pil::Pixels p(n, static_cast<uint8_t>(fill));
            ASSERT_EQ(p.size(), n);
            EXPECT_EQ(firstNot(p, 0, n, static_cast<uint8_t>(fill)), n) << n << " " << fill;
        }
    }
    const pil::Pixels none(0, 255);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.data(), nullptr);
}

TEST(Pixels, ResizeKeepsTheBytesAndFillsTheRest) {
    struct Case {
        std::size_t from, to;
    };
    const Case cases[] = {
        {1000, 1001},         // within malloc
        {1000, 6 * kMB},      // from malloc into a mapping
        {5 * kMB, 5 * kMB + 1},
        {5 * kMB, 40 * kMB},  // a mapping grown past twice its room
        {6 * kMB, 1000},      // shrinking keeps the start
        {40 * kMB, 5 * kMB},  // and gives pages back
    };
    for (const Case& c : cases) {
        pil::Pixels p(c.from, 0);
        scribble(p);
        p.resize(c.to, 255);
        ASSERT_EQ(p.size(), c.to);
        const std::size_t kept = std::min(c.from, c.to);
        EXPECT_TRUE(scribbled(p, kept)) << c.from << " to " << c.to;
        EXPECT_EQ(firstNot(p, kept, c.to, 255), c.to) << c.from << " to " << c.to;
    }
}

// Bytes left behind by shrinking are old pixels: growing again must fill them, not show them.
TEST(Pixels, GrowingAfterShrinkingFillsAgain) {
    for (std::size_t n : {std::size_t(4000), 12 * kMB}) {
        pil::Pixels p(n, 0);
        scribble(p);
        p.resize(n / 4, 0);
        p.resize(n, 200);
        EXPECT_TRUE(scribbled(p, n / 4)) << n;
        EXPECT_EQ(firstNot(p, n / 4, n, 200), n) << n;
        p.resize(0, 0);
        EXPECT_TRUE(p.empty());
        p.resize(100, 9);
        EXPECT_EQ(firstNot(p, 0, 100, 9), 100u);
    }
}

TEST(Pixels, CopiesAreDeepAndMovesTakeTheBytes) {
    for (std::size_t n : {std::size_t(300), 5 * kMB}) {
        pil::Pixels a(n, 0);
        scribble(a);
        pil::Pixels b = a;
        ASSERT_NE(b.data(), a.data());
        b.data()[0] ^= 0xFF;
        EXPECT_TRUE(scribbled(a, n)) << n;
        b = a;
        EXPECT_TRUE(scribbled(b, n)) << n;
        // A copy grows on its own.
        b.resize(2 * n, 1);
        EXPECT_TRUE(scribbled(b, n)) << n;
        EXPECT_EQ(a.size(), n);

        const uint8_t* bytes = a.data();
        pil::Pixels c = std::move(a);
        EXPECT_EQ(c.data(), bytes);
        EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a moved store is empty
        pil::Pixels d(10, 3);
        d = std::move(c);
        EXPECT_EQ(d.data(), bytes);
        EXPECT_TRUE(scribbled(d, n)) << n;
    }
}

}  // namespace
