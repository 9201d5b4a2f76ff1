// The layout kinds: columns of blocks and the child lists containers hand out.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "problems.h"
#include "blocks/records.h"

namespace blocks {
namespace {

// Minimal and full blocks of the layout kinds, and each check made while decoding.
TEST(LayoutKinds, Blocks) {
    // Each want is the whole text that problems() returns for the block, compared for equality, so
    // a change to a message's wording, field path or line number has to be made here too.
    const struct {
        const char* block;
        const char* want;
    } cases[] = {
        {"{type: row, cols: [[a]]}", ""},
        {"{type: row, columns: [[a], [b]], ratio: [2, 1], gap: 10, rule: true, valign: middle}", ""},
        {"{type: row}", "blocks[0].cols: required [line 2]"},
        {"{type: row, cols: a}",
         "blocks[0].cols: expected a list of columns (write cols: [[blocks...], [blocks...]]) [line 2]"},
        {"{type: row, cols: [[a], [b]], ratio: [1]}", "blocks[0].ratio: has 1 numbers for 2 columns [line 2]"},
        {"{type: row, cols: [[a]], valign: center}",
         "blocks[0].valign: \"center\" is not allowed (one of top, middle, bottom) [line 2]"},
        {"{type: frame, blocks: [a]}", ""},
        {"{type: frame, blocks: [a], style: tape, pad: 20, bleed: 0}", ""},
        {"{type: frame}", "blocks[0].blocks: required [line 2]"},
        {"{type: frame, blocks: [a], style: box}",
         "blocks[0].style: \"box\" is not allowed (one of door, tape, double, dashed, inverted, none) [line 2]"},
        {"{type: rotate, blocks: [a]}", ""},
        {"{type: rotate, blocks: [a], angle: 90, label: '@flip_it', length: 300}", ""},
        {"{type: rotate}", "blocks[0].blocks: required [line 2]"},
        {"{type: rotate, blocks: [a], angle: 45}",
         "blocks[0].angle: 45 isn't a supported angle (use 90, 180 or 270) [line 2]"},
        {"{type: cut}", ""},
        {"{type: cut, label: '@cut_here'}", ""},
        {"{type: cut, label: [a]}", "blocks[0].label: expected text, got a list [line 2]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + c.block + "\n"), c.want) << c.block;
    }
}

// The examples of the layout kinds decode to what they say.
TEST(LayoutKinds, Examples) {
    // The order of the four blocks fixes the indexes used below: row 0, frame 1, rotate 2, cut 3.
    Document d = Parse(
        "blocks:\n"
        "  - type: row\n    ratio: [2, 1]\n    cols:\n      - [{type: text, text: Left side}]\n"
        "      - [{type: qr, data: hi, size: 120}]\n"
        "  - type: frame\n    style: door\n    blocks:\n      - {type: kicker, text: Back soon}\n"
        "      - {type: fit, text: Out for lunch}\n"
        "  - type: rotate\n    angle: 180\n    label: \"@flip_it\"\n"
        "    blocks: [{type: text, text: The answer, weight: black}]\n"
        "  - type: cut\n    label: \"@cut_here\"\n");
    // Casting to a reference also checks the kind: a block decoded as another type throws
    // std::bad_cast, which fails the test.
    const auto& r = dynamic_cast<Row&>(d.Blocks[0]);
    EXPECT_EQ(r.Ratio, (std::vector<double>{2, 1}));
    // ASSERT rather than EXPECT, since the next lines index both columns and must not run when one
    // is absent.
    ASSERT_EQ(r.Cols.Cols.size(), 2u);
    EXPECT_EQ(dynamic_cast<Text&>(r.Cols.Cols[0][0]).text, "Left side");
    EXPECT_EQ(dynamic_cast<QR&>(r.Cols.Cols[1][0]).Size, 120);
    const auto& f = dynamic_cast<Frame&>(d.Blocks[1]);
    EXPECT_EQ(f.Style, "door");
    ASSERT_EQ(f.Blocks.size(), 2u);
    EXPECT_EQ(dynamic_cast<Kicker&>(f.Blocks[0]).Text, "Back soon");
    // A bleed left out stays unset instead of becoming 0, so a frame can tell "not given" from
    // "bleed: 0".
    EXPECT_FALSE(f.Bleed.has_value());
    const auto& ro = dynamic_cast<Rotate&>(d.Blocks[2]);
    EXPECT_EQ(ro.Angle, 180);
    EXPECT_EQ(ro.Label, "@flip_it");
    EXPECT_EQ(dynamic_cast<Text&>(ro.Blocks[0]).Weight, "black");
    EXPECT_EQ(dynamic_cast<Cut&>(d.Blocks[3]).Label, "@cut_here");
}

// The list is written under columns here, the other spelling of cols, and mixes four ways to give
// a column: a list, a bare string, null and a single block map.
TEST(LayoutKinds, Columns) {
    Document d = Parse("blocks:\n  - type: row\n    columns:\n      - [a, b]\n      - Single\n      - ~\n"
                       "      - {type: divider}\n");
    auto& row = dynamic_cast<Row&>(d.Blocks[0]);
    ASSERT_EQ(row.Cols.Cols.size(), 4u);
    EXPECT_EQ(row.Cols.Cols[0].size(), 2u);
    EXPECT_EQ(row.Cols.Cols[1].size(), 1u);  // a bare string is a one-block column
    EXPECT_EQ(row.Cols.Cols[2].size(), 0u);  // null is an empty column
    EXPECT_EQ(row.Cols.Cols[3][0].common().kind, "divider");
    // Paths say cols even though the document wrote columns. The first index is the column and the
    // second the block in it, so b, second in the first column, is [0][1].
    EXPECT_EQ(row.Cols.Cols[0][1].common().path, "blocks[0].cols[0][1]");
    EXPECT_EQ(row.Cols.Cols[1][0].common().path, "blocks[0].cols[1][0]");
    // A row hands out one stack per column, the empty one included. The pointers lead to the row's
    // own columns, not to copies, so they are good only while d lives.
    std::vector<Blocks*> s = row.stacks();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], &row.Cols.Cols[0]);
}

TEST(LayoutKinds, FrameAndRotate) {
    // The two frames differ in both fields under test: bleed 0 with a list of blocks, then no
    // bleed with a bare string.
    Document d = Parse("blocks:\n  - {type: frame, bleed: 0, blocks: [a]}\n  - {type: frame, blocks: a}\n"
                       "  - {type: rotate, angle: 90, blocks: [a, b]}\n  - {type: rotate, blocks: [a]}\n");
    auto& f0 = dynamic_cast<Frame&>(d.Blocks[0]);
    // Compared as an optional, so an unset bleed would fail here and not pass for 0.
    EXPECT_EQ(f0.Bleed, std::optional<double>(0));
    auto& f1 = dynamic_cast<Frame&>(d.Blocks[1]);
    EXPECT_FALSE(f1.Bleed.has_value());
    // A bare string under blocks becomes a list of one, and its block gets the same path as if the
    // list had been written out.
    EXPECT_EQ(f1.Blocks.size(), 1u);
    EXPECT_EQ(f1.Blocks[0].common().path, "blocks[1].blocks[0]");
    auto& r = dynamic_cast<Rotate&>(d.Blocks[2]);
    EXPECT_EQ(r.Angle, 90);
    // Unlike a row, a rotate has a single stack that holds all its children, here a and b.
    ASSERT_EQ(r.stacks().size(), 1u);
    EXPECT_EQ(r.stacks()[0]->size(), 2u);
    EXPECT_EQ(dynamic_cast<Rotate&>(d.Blocks[3]).Angle, 0);  // left out: the painter's default
}

}  // namespace
}  // namespace blocks
