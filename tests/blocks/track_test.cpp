// The track kinds' items: bare texts and their aliases.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "problems.h"
#include "blocks/lists.h"

namespace blocks {
namespace {

// Minimal and full blocks of the track kinds, and each check made while decoding.
TEST(TrackKinds, Blocks) {
    // An empty want means the block decodes without a problem. Otherwise want is the whole text
    // problems() gives back, so an extra, unexpected problem fails the case as well.
    const struct {
        const char* block;
        const char* want;
    } cases[] = {
        {"{type: tracker, items: [Squats]}", ""},
        {"{type: tracker, items: [{text: S, detail: d, note: n, sets: 3, reps: 10, time: 1m, weight: 60 kg, "
         "rest: 90s, count: 3, done: 1}], marks: box, count: 2, rules: false, size: 25}",
         ""},
        {"{type: tracker}", "blocks[0].items: required [line 2]"},
        {"{type: tracker, items: [{sets: 3}]}", "blocks[0].items[0].text: required [line 2]"},
        {"{type: tracker, items: [{text: a, name: b}]}", "blocks[0].items[0].name: set twice [line 2]"},
        {"{type: tracker, items: [a], marks: star}",
         "blocks[0].marks: \"star\" is not allowed (one of circle, box) [line 2]"},
        {"{type: tracker, items: [{text: a, count: many}]}",
         "blocks[0].items[0].count: expected a whole number, got \"many\" [line 2]"},
        {"{type: timeline, items: [Preheat]}", ""},
        {"{type: timeline, items: [{title: T, text: x, note: n, time: '7:00'}], marker: time, start: 0, line: false}",
         ""},
        {"{type: timeline}", "blocks[0].items: required [line 2]"},
        {"{type: timeline, items: [a], marker: ring}",
         "blocks[0].marker: \"ring\" is not allowed (one of number, dot, time) [line 2]"},
        {"{type: timeline, items: [{titel: T}]}",
         "blocks[0].items[0].titel: unknown field (did you mean title?) [line 2]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + c.block + "\n"), c.want) << c.block;
    }
}

// The examples of the track kinds decode to what they say.
TEST(TrackKinds, Examples) {
    // Both kinds go through one document, so the order of the two entries fixes which index of
    // d.Blocks is cast to which type below.
    Document d = Parse(
        "blocks:\n"
        "  - type: tracker\n    items:\n      - {text: Squats, sets: 3, reps: 10, weight: 60 kg, rest: 90s}\n"
        "      - {text: Plank, time: 45s, count: 3}\n"
        "  - type: timeline\n    items:\n      - {title: Preheat, text: Oven to 220°C.}\n"
        "      - {title: Bake, text: 25 minutes., note: Until golden.}\n");
    // A cast to a reference throws std::bad_cast when the block is of another kind, so a wrong
    // decode fails the test here and no null pointer is ever read.
    const auto& t = dynamic_cast<Tracker&>(d.Blocks[0]);
    ASSERT_EQ(t.Items.size(), 2u);
    // Sets and Reps are compared as text although the document writes bare numbers, while Count
    // further down is compared as a number.
    EXPECT_EQ(t.Items[0].Sets, "3");
    EXPECT_EQ(t.Items[0].Reps, "10");
    EXPECT_EQ(t.Items[0].Weight, "60 kg");
    EXPECT_EQ(t.Items[0].Rest, "90s");
    // Squats gives no count, and the field then reads 0; Plank, with count: 3, shows the set case.
    EXPECT_EQ(t.Items[0].Count, 0);
    EXPECT_EQ(t.Items[1].Time, "45s");
    EXPECT_EQ(t.Items[1].Count, 3);
    const auto& l = dynamic_cast<Timeline&>(d.Blocks[1]);
    ASSERT_EQ(l.Items.size(), 2u);
    EXPECT_EQ(l.Items[0].Title, "Preheat");
    EXPECT_EQ(l.Items[0].Text, "Oven to 220°C.");
    EXPECT_EQ(l.Items[1].Note, "Until golden.");
}

TEST(TrackKinds, Items) {
    // The second tracker item uses the other spellings: name fills Text and notes fills Note.
    // Since name and text share one field, giving both is the "set twice" problem in the Blocks
    // test.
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
