// The track kinds' items: bare texts and their aliases.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/records.h"

namespace blocks {
namespace {

TEST(TrackKinds, Items) {
    Document d = Parse(
        "blocks:\n  - type: tracker\n    items: [Squats, {name: Plank, notes: slow, count: 3}]\n"
        "  - type: timeline\n    items: [Preheat, {title: Bake, time: '10:00'}]\n");
    auto& t = dynamic_cast<Tracker&>(d.Blocks[0]);
    ASSERT_EQ(t.Items.size(), 2u);
    EXPECT_EQ(t.Items[0].Text, "Squats");
    EXPECT_EQ(t.Items[1].Text, "Plank");
    EXPECT_EQ(t.Items[1].Note, "slow");
    EXPECT_EQ(t.Items[1].Count, 3);
    auto& tl = dynamic_cast<Timeline&>(d.Blocks[1]);
    EXPECT_EQ(tl.Items[0].Text, "Preheat");  // a bare step is its text, not its title
    EXPECT_EQ(tl.Items[0].Title, "");
    EXPECT_EQ(tl.Items[1].Time, "10:00");
}

}  // namespace
}  // namespace blocks
