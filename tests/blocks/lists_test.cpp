// The list kinds' own readings: items, columns and key-value rows.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "problems.h"
#include "blocks/lists.h"

namespace blocks {
namespace {

// Minimal and full blocks of the list kinds, and each check made while decoding.
TEST(ListKinds, Blocks) {
    const struct {
        const char* block;
        const char* want;
    } cases[] = {
        {"{type: list, items: [a]}", ""},
        {"{type: list, items: [{text: a, icon: star, qty: 2, note: n, done: true, priority: true}], marker: q, "
         "trailing: box, size: s, start: 5}",
         ""},
        {"{type: list}", "blocks[0].items: required [line 2]"},
        {"{type: list, items: [{icon: star}]}", "blocks[0].items[0].text: required [line 2]"},
        {"{type: list, items: [a], marker: dash}",
         "blocks[0].marker: \"dash\" is not allowed (one of bullet, number, ring, q, icon, check, none) [line 2]"},
        {"{type: list, items: [a], trailing: tick}", "blocks[0].trailing: \"tick\" is not allowed (one of box, none) [line 2]"},
        {"{type: checklist, items: [a]}", ""},
        {"{type: checklist, sections: [{title: T, items: [a, {text: b, done: true}]}], rules: false, count: false, "
         "size: 30}",
         ""},
        {"{type: checklist}", "blocks[0].items: required (or sections) [line 2]"},
        {"{type: checklist, items: [a], sections: [{items: [b]}]}",
         "blocks[0].sections: use items or sections, not both (move the loose items into a section) [line 2]"},
        {"{type: checklist, sections: [{title: T}]}", "blocks[0].sections[0].items: required [line 2]"},
        {"{type: checklist, sections: [T]}", "blocks[0].sections[0]: expected an object, got \"T\" [line 2]"},
        {"{type: kv, rows: {a: 1}}", ""},
        {"{type: kv, items: [[a, 1]], leader: false, mono: true, size: 21}", ""},
        {"{type: kv}", "blocks[0].rows: required [line 2]"},
        {"{type: kv, rows: {a: 1}, items: {b: 2}}", "blocks[0].items: set twice [line 2]"},
        {"{type: kv, rows: {a: [1]}}", "blocks[0].rows.a: expected a value, got a list [line 2]"},
        {"{type: kv, rows: [a]}", "blocks[0].rows[0]: expected a pair (write [key, value] or key: value) [line 2]"},
        {"{type: table, columns: [A], rows: [[1]]}", ""},
        {"{type: table, columns: [A, {text: B, align: right}], rows: [[1, 2]], total: [T, 3], size: 18, lines: false}",
         ""},
        {"{type: table, rows: [[1]]}", "blocks[0].columns: required [line 2]"},
        {"{type: table, columns: [A]}", "blocks[0].rows: required [line 2]"},
        {"{type: table, columns: [{text: A, align: middle}], rows: [[1]]}",
         "blocks[0].columns[0].align: \"middle\" is not allowed (one of left, center, right) [line 2]"},
        {"{type: table, columns: [A], rows: [[1, 2]]}", "blocks[0].rows[0]: has 2 cells but there are 1 columns [line 2]"},
    };
    for (const auto& c : cases) {
        // The text is compared whole, not searched, so a new marker or a reordered list of allowed
        // values changes the expected string here too. The block goes in as the first list entry,
        // hence the path blocks[0].
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + c.block + "\n"), c.want) << c.block;
    }
}

// The examples of the list kinds decode to what they say.
TEST(ListKinds, Examples) {
    // The checks below pick blocks by position, 0 to 3, so a block added in the middle shifts
    // every index after it.
    Document d = Parse(
        "blocks:\n"
        "  - type: list\n    marker: number\n    items: [Preheat the oven, Mix, Bake 25 min]\n"
        "  - type: checklist\n    items:\n      - Milk\n      - {text: Eggs, qty: 12}\n      - {text: Bread, done: true}\n"
        "  - type: kv\n    rows:\n      Network: Home\n      Password: mossy47\n"
        "  - type: table\n    columns: [Item, Qty, Price]\n    rows:\n      - [Coffee, 2, 7.00]\n"
        "      - [Bagel, 1, 3.50]\n    total: [Total, \"\", 10.50]\n");
    // A cast to a reference throws std::bad_cast when the block is of another kind, so a wrong
    // type fails the test instead of being read as a List.
    const auto& l = dynamic_cast<List&>(d.Blocks[0]);
    EXPECT_EQ(l.Marker, "number");
    // ASSERT leaves the test at once on a wrong size, before the indexing below could run past the
    // end.
    ASSERT_EQ(l.Items.size(), 3u);
    EXPECT_EQ(l.Items[0].Text, "Preheat the oven");
    EXPECT_EQ(l.Items[2].Text, "Bake 25 min");
    const auto& c = dynamic_cast<Checklist&>(d.Blocks[1]);
    ASSERT_EQ(c.Items.size(), 3u);
    EXPECT_EQ(c.Items[0].Text, "Milk");
    // The unquoted 12 in the document is kept as text, not as a number.
    EXPECT_EQ(c.Items[1].Qty, "12");
    // Eggs never mentions done, so this pins the default to false.
    EXPECT_FALSE(c.Items[1].Done);
    EXPECT_TRUE(c.Items[2].Done);
    using P = std::vector<std::pair<std::string, std::string>>;
    // Pairs is compared as a sequence, so the rows must keep the order they were written in. The
    // parentheses around P{...} are needed because the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(dynamic_cast<KV&>(d.Blocks[2]).Rows.Pairs, (P{{"Network", "Home"}, {"Password", "mossy47"}}));
    const auto& t = dynamic_cast<Table&>(d.Blocks[3]);
    ASSERT_EQ(t.Columns.size(), 3u);
    EXPECT_EQ(t.Columns[2].Text, "Price");
    // An omitted align stays empty after parsing, so code that uses it can tell "not set" from an
    // explicit left.
    EXPECT_EQ(t.Columns[2].Align, "");
    // Cells keep the characters as written: 7.00 read as a number would lose its zeros and come
    // back as 7.
    EXPECT_EQ(t.Rows, (std::vector<std::vector<std::string>>{{"Coffee", "2", "7.00"}, {"Bagel", "1", "3.50"}}));
    // The empty middle cell holds its place, so 10.50 stays third, under Price.
    EXPECT_EQ(t.Total, (std::vector<std::string>{"Total", "", "10.50"}));
}

// Rows can come as a mapping under rows or as a list under items, and both end up in the same
// Pairs.
TEST(ListKinds, Rows) {
    Document d = Parse(
        "blocks:\n  - type: kv\n    rows:\n      Network: Home\n      Pin: 0042\n      Empty:\n"
        "  - type: kv\n    items:\n      - [a, 1]\n      - {b: 2}\n      - {key: c, value: 3}\n      - [d, [x]]\n");
    using P = std::vector<std::pair<std::string, std::string>>;
    // Pin keeps its leading zeros, as it would not if read as a number, and a key with no value
    // still makes a row, with empty text.
    EXPECT_EQ(dynamic_cast<KV&>(d.Blocks[0]).Rows.Pairs, (P{{"Network", "Home"}, {"Pin", "0042"}, {"Empty", ""}}));
    // The four entries are the accepted spellings of a pair plus an edge case: in [d, [x]] the
    // nested list gives an empty value and the row stays.
    EXPECT_EQ(dynamic_cast<KV&>(d.Blocks[1]).Rows.Pairs, (P{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", ""}}));
}

TEST(ListKinds, RowProblems) {
    struct Row {
        const char* rows;
        const char* want;
    };
    // The path names a row by its key in a mapping (rows.a) and by its index in a list (rows[0]).
    // A two-key entry counts as a pair only through the names key and value: {a: 1, b: 2} is
    // refused, while {key: a, valu: 1} is recognised and gets a spelling hint.
    const Row cases[] = {
        {"{a: [1]}", "blocks[0].rows.a: expected a value, got a list [line 2]"},
        {"hello", "blocks[0].rows: expected rows, got \"hello\" (write key: value lines) [line 2]"},
        {"[[a, b, c]]", "blocks[0].rows[0]: expected a pair (write [key, value] or key: value) [line 2]"},
        {"[{a: 1, b: 2}]", "blocks[0].rows[0]: expected a pair (write [key, value] or key: value) [line 2]"},
        {"[{key: a, valu: 1}]", "blocks[0].rows[0].valu: unknown field (did you mean value?) [line 2]"},
        {"[{key: a, value: 1}, {value: 2, key: [x]}]", "blocks[0].rows[1].key: expected text, got a list [line 2]"},
    };
    for (const Row& c : cases) {
        // The closing brace of the block is added here, so a case holds only the value of rows.
        EXPECT_EQ(problems(std::string("blocks:\n  - {type: kv, rows: ") + c.rows + "}\n"), c.want) << c.rows;
    }
    // The field named is items, the second of the two, since both names fill the same rows.
    EXPECT_EQ(problems("blocks:\n  - {type: kv, rows: {a: 1}, items: {b: 2}}\n"), "blocks[0].items: set twice [line 2]");
}

// Short and long forms may be mixed in one list: a bare string sets only the text, an object sets
// the other fields as well.
TEST(ListKinds, ItemsAndColumns) {
    Document d = Parse(
        "blocks:\n  - type: checklist\n    items: [Milk, {text: Eggs, qty: 12, done: true}]\n"
        "  - type: table\n    columns: [Item, {text: Qty, align: right}]\n    rows: [[a, 1]]\n");
    auto& c = dynamic_cast<Checklist&>(d.Blocks[0]);
    ASSERT_EQ(c.Items.size(), 2u);
    EXPECT_EQ(c.Items[0].Text, "Milk");
    EXPECT_EQ(c.Items[1].Qty, "12");
    EXPECT_TRUE(c.Items[1].Done);
    auto& t = dynamic_cast<Table&>(d.Blocks[1]);
    ASSERT_EQ(t.Columns.size(), 2u);
    EXPECT_EQ(t.Columns[0].Text, "Item");
    EXPECT_EQ(t.Columns[1].Align, "right");
    // The empty rows list adds nothing to the expected text; only the bad align is named.
    EXPECT_EQ(problems("blocks:\n  - {type: table, columns: [{text: a, align: middle}], rows: []}\n"),
              "blocks[0].columns[0].align: \"middle\" is not allowed (one of left, center, right) [line 2]");
}

}  // namespace
}  // namespace blocks
