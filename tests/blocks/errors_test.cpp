// The text of document errors.
#include <gtest/gtest.h>

#include "blocks/document.h"

namespace blocks {
namespace {

// The path, the hint in brackets and the line are each left out when empty, and a line of 0 or
// less counts as none, so the row with line -1 reads "x: bad". what() has to give the same text as
// Text().
TEST(Errors, Text) {
    struct Row {
        Error e;
        const char* want;
    };
    const Row rows[] = {
        {Error("blocks[1].items[1].txt", 4, "unknown field", "did you mean text?"),
         "blocks[1].items[1].txt: unknown field (did you mean text?) [line 4]"},
        {Error("", 0, "the document is empty"), "the document is empty"},
        {Error("paper", 0, "bad", "use 80"), "paper: bad (use 80)"},
        {Error("", 7, "bad"), "bad [line 7]"},
        {Error("x", -1, "bad"), "x: bad"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.e.Text(), r.want);
        EXPECT_STREQ(r.e.what(), r.want);
    }
}

TEST(Errors, ListJoinedByLines) {
    // Newlines go between the errors and not after the last, and an empty list gives an empty
    // text.
    Errors es({Error("a", 1, "one"), Error("", 0, "two", "hint")});
    EXPECT_EQ(es.Text(), "a: one [line 1]\ntwo (hint)");
    EXPECT_STREQ(es.what(), "a: one [line 1]\ntwo (hint)");
    EXPECT_EQ(Errors().Text(), "");
}

TEST(Errors, WhatFollowsChanges) {
    // A caller may move an error under another path (x- blocks do).
    Error e("type", 2, "bad");
    // Reading what() before the change matters: a text built once and then kept would go unnoticed
    // without it.
    EXPECT_STREQ(e.what(), "type: bad [line 2]");
    e.Path = "blocks[0].type";
    EXPECT_STREQ(e.what(), "blocks[0].type: bad [line 2]");
}

}  // namespace
}  // namespace blocks
