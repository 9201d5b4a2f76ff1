// The layout kinds: columns of blocks and the child lists containers hand out.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/records.h"

namespace blocks {
namespace {

TEST(LayoutKinds, Columns) {
    Document d = Parse("blocks:\n  - type: row\n    columns:\n      - [a, b]\n      - Single\n      - ~\n"
                       "      - {type: divider}\n");
    auto& row = dynamic_cast<Row&>(d.Blocks[0]);
    ASSERT_EQ(row.Cols.Cols.size(), 4u);
    EXPECT_EQ(row.Cols.Cols[0].size(), 2u);
    EXPECT_EQ(row.Cols.Cols[1].size(), 1u);  // a bare string is a one-block column
    EXPECT_EQ(row.Cols.Cols[2].size(), 0u);  // null is an empty column
    EXPECT_EQ(row.Cols.Cols[3][0].common().kind, "divider");
    EXPECT_EQ(row.Cols.Cols[0][1].common().path, "blocks[0].cols[0][1]");
    EXPECT_EQ(row.Cols.Cols[1][0].common().path, "blocks[0].cols[1][0]");
    std::vector<Blocks*> s = row.stacks();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], &row.Cols.Cols[0]);
}

TEST(LayoutKinds, FrameAndRotate) {
    Document d = Parse("blocks:\n  - {type: frame, bleed: 0, blocks: [a]}\n  - {type: frame, blocks: a}\n"
                       "  - {type: rotate, angle: 90, blocks: [a, b]}\n  - {type: rotate, blocks: [a]}\n");
    auto& f0 = dynamic_cast<Frame&>(d.Blocks[0]);
    EXPECT_EQ(f0.Bleed, std::optional<double>(0));
    auto& f1 = dynamic_cast<Frame&>(d.Blocks[1]);
    EXPECT_FALSE(f1.Bleed.has_value());
    EXPECT_EQ(f1.Blocks.size(), 1u);
    EXPECT_EQ(f1.Blocks[0].common().path, "blocks[1].blocks[0]");
    auto& r = dynamic_cast<Rotate&>(d.Blocks[2]);
    EXPECT_EQ(r.Angle, 90);
    ASSERT_EQ(r.stacks().size(), 1u);
    EXPECT_EQ(r.stacks()[0]->size(), 2u);
    EXPECT_EQ(dynamic_cast<Rotate&>(d.Blocks[3]).Angle, 0);  // left out: the painter's default
}

}  // namespace
}  // namespace blocks
