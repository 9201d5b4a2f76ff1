// Cap-height sizing and the knockout floor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "blocks/ctx.h"
#include "blocks/tune.h"
#include "pil/font.h"

namespace blocks {
namespace {

// A font that draws nothing for H (made by testdata/paint/make_no_h.py).
const std::string& noH() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // SCRIVLET_SOURCE_DIR has to be a string literal, as it is joined to the path by literal
    // concatenation.
    static const std::string path = SCRIVLET_SOURCE_DIR "/tests/blocks/testdata/paint/no-h.ttf";
    return path;
}

TEST(SizeForCap, SmallestSizeThatReachesTheCap) {
    // Three checks pin the result down: it is a whole number, it reaches the cap, and one size
    // less doesn't.
    for (const char* font : {"sans", "sans-black", "cond-black", "hand-bold", "serif"}) {
        for (double cap : {1.0, 7.0, 12.0, 19.5, 20.0, 33.0, 60.0}) {
            const double s = sizeForCap(font, cap);
            EXPECT_EQ(s, std::floor(s)) << font << " " << cap;
            EXPECT_GE(capHeight(font, s), cap) << font << " " << cap;
            // At size 1 the next size down would be 0, which is no size to measure, so the check
            // for a smaller fit is left out.
            if (s > 1) {
                EXPECT_LT(capHeight(font, s - 1), cap) << font << " " << cap;
            }
        }
    }
    EXPECT_EQ(sizeForCap("sans", 0), 0);
}

TEST(SizeForCap, FontWithoutAnHGivesTheCapBack) {
    // The two checks below mean something only if this font really measures 0, so the test stops
    // here if it doesn't.
    ASSERT_EQ(capHeight(noH(), 40), 0);
    EXPECT_EQ(sizeForCap(noH(), 20), 20);
    // The cap comes back as it was, fraction included, unlike the whole sizes found for the other
    // fonts.
    EXPECT_EQ(sizeForCap(noH(), 7.5), 7.5);
}

TEST(SizeForCap, RefusesCapsNoFontReaches) {
    for (double cap : {-1.0, std::nan(""), 1e9, HUGE_VAL}) EXPECT_THROW(sizeForCap("sans", cap), pil::Error) << cap;
}

TEST(SmallKnockout, FloorOffOrHalfADotUnder) {
    Ctx ctx;
    // A floor of 0 turns the check off, so even size 4 is not called small.
    ctx.tune.knockout = 0;
    for (double size = 4; size <= 60; size += 4) EXPECT_FALSE(ctx.smallKnockout("sans-bold", size)) << size;
    ctx.tune.knockout = 20;
    // Indexed by the expected answer. If the sizes 10 to 40 all fell on one side of 19.5, the loop
    // would prove little, so both slots must be set by the end.
    bool sawBoth[2] = {false, false};
    for (double size = 10; size <= 40; size += 1) {
        const bool small = capHeight("sans-bold", size) < 19.5;
        sawBoth[small] = true;
        EXPECT_EQ(ctx.smallKnockout("sans-bold", size), small) << size;
    }
    EXPECT_TRUE(sawBoth[0] && sawBoth[1]);
    // The size sizeForCap picks for the floor passes it.
    EXPECT_FALSE(ctx.smallKnockout("sans-black", sizeForCap("sans-black", 20)));
    // A face with no H measures 0, under any floor.
    EXPECT_TRUE(ctx.smallKnockout(noH(), 80));
}

}  // namespace
}  // namespace blocks
