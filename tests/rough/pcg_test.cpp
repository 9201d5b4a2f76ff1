/*
 * Checks the generator and its seeding against fixed outputs and by running two generators side by
 * side. Where two start from the same seed, equal states at the end show that both made the same
 * number of draws. The Seed tests cover the step before that, where a list of texts becomes one
 * 64-bit number.
 */
#include "rough/pcg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace rough {
namespace {

// The published seeding, step by step, as an independent check of the folded formula.
PCG32 referenceSeeding(uint64_t seed, uint64_t seq) {
    PCG32 r;
    r.state = 0;
    // The shift drops the top bit of seq and the 1 keeps inc odd, so seq = 1 << 63 gives inc = 1,
    // the same as seq = 0.
    r.inc = (seq << 1) | 1;
    r.Uint32();
    r.state += seed;
    r.Uint32();
    return r;
}

TEST(PCG32, PublishedReferenceOutputs) {
    PCG32 r = NewPCG32(42, 54);
    EXPECT_EQ(r.Uint32(), 0xa15c02b7u);
    EXPECT_EQ(r.Uint32(), 0x7b47f409u);
    EXPECT_EQ(r.Uint32(), 0xba1d3330u);
}

TEST(PCG32, SeedingEqualsThePublishedSteps) {
    struct Row {
        uint64_t seed, seq;
    };
    // The rows reach the wrapping cases: an all-ones seed overflows when added to the state, and 1
    // << 63 is shifted out of inc.
    const Row rows[] = {{0, 0}, {42, 54}, {~0ULL, ~0ULL}, {18165193797330752625ULL, 0x5eed},
                        {1, 1ULL << 63}};
    for (const Row& row : rows) {
        PCG32 a = NewPCG32(row.seed, row.seq), b = referenceSeeding(row.seed, row.seq);
        EXPECT_EQ(a.state, b.state) << row.seed << " " << row.seq;
        EXPECT_EQ(a.inc, b.inc);
        EXPECT_EQ(a.inc & 1, 1u);
        for (int i = 0; i < 100; i++) ASSERT_EQ(a.Uint32(), b.Uint32());
    }
}

// Generator b supplies the raw draw for each value taken from a. A second draw inside Float or
// Between would put the two out of step at the next round.
TEST(PCG32, FloatAndBetweenTakeOneDrawEach) {
    PCG32 a = NewPCG32(7, 9), b = NewPCG32(7, 9);
    for (int i = 0; i < 1000; i++) {
        uint32_t u = b.Uint32();
        double f = static_cast<double>(u) * 0x1p-32;
        switch (i % 3) {
        case 0:
            ASSERT_EQ(a.Float(), f);
            break;
        case 1:
            // hi - lo is rounded first: 1.4 - 0.6 is 0.7999999999999999.
            ASSERT_EQ(a.Between(0.6, 1.4), 0.6 + 0.7999999999999999 * f);
            break;
        default:
            ASSERT_EQ(a.Between(-0.8, 0.8), -0.8 + 1.6 * f);
            break;
        }
    }
    EXPECT_EQ(a.state, b.state);
}

TEST(PCG32, FloatStaysBelowOne) {
    // The largest output maps to 1 - 2^-32, never 1.
    PCG32 r;
    for (uint64_t s = 0; s < 200000; s++) {
        r.state = s * 0x9e3779b97f4a7c15ULL;
        r.inc = 1;
        double f = r.Float();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
    EXPECT_EQ(static_cast<double>(0xffffffffu) * 0x1p-32, 1 - 0x1p-32);
}

TEST(Seed, FnvVectors) {
    struct Row {
        std::vector<std::string_view> texts;
        uint64_t want;
    };
    // "ab", "c" and "a", "bc" hold the same letters but hash differently, so the boundaries
    // between texts count. The empty list gives the bare FNV-1a starting value.
    const std::vector<Row> rows = {
        {{}, 14695981039346656037ULL},
        {{"abc"}, 18165193797330752625ULL},
        {{"ab", "c"}, 12475682555102643973ULL},
        {{"a", "bc"}, 4618443601942399609ULL},
        {{"h\xc3\xa9llo", "", "576"}, 9717924260059717870ULL},
    };
    for (const Row& row : rows) EXPECT_EQ(Seed(row.texts), row.want) << row.texts.size();
    EXPECT_EQ(Seed({"abc"}), 18165193797330752625ULL);
    EXPECT_EQ(Seed({}), 14695981039346656037ULL);
}

TEST(Seed, EmptyTextsStillSeparate) {
    EXPECT_NE(Seed({""}), Seed({}));
    EXPECT_NE(Seed({"", ""}), Seed({""}));
}

}  // namespace
}  // namespace rough
