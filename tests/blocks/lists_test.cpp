// The list kinds' own readings: items, columns and key-value rows.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/records.h"

namespace blocks {
namespace {

std::string problems(const std::string& doc) {
    try {
        Parse(doc);
    } catch (const Errors& e) {
        return e.Text();
    }
    return "";
}

TEST(ListKinds, Rows) {
    Document d = Parse(
        "blocks:\n  - type: kv\n    rows:\n      Network: Home\n      Pin: 0042\n      Empty:\n"
        "  - type: kv\n    items:\n      - [a, 1]\n      - {b: 2}\n      - {key: c, value: 3}\n      - [d, [x]]\n");
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(dynamic_cast<KV&>(d.Blocks[0]).Rows.Pairs, (P{{"Network", "Home"}, {"Pin", "0042"}, {"Empty", ""}}));
    EXPECT_EQ(dynamic_cast<KV&>(d.Blocks[1]).Rows.Pairs, (P{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", ""}}));
}

TEST(ListKinds, RowProblems) {
    struct Row {
        const char* rows;
        const char* want;
    };
    const Row cases[] = {
        {"{a: [1]}", "blocks[0].rows.a: expected a value, got a list [line 2]"},
        {"hello", "blocks[0].rows: expected rows, got \"hello\" (write key: value lines) [line 2]"},
        {"[[a, b, c]]", "blocks[0].rows[0]: expected a pair (write [key, value] or key: value) [line 2]"},
        {"[{a: 1, b: 2}]", "blocks[0].rows[0]: expected a pair (write [key, value] or key: value) [line 2]"},
        {"[{key: a, valu: 1}]", "blocks[0].rows[0].valu: unknown field (did you mean value?) [line 2]"},
        {"[{key: a, value: 1}, {value: 2, key: [x]}]", "blocks[0].rows[1].key: expected text, got a list [line 2]"},
    };
    for (const Row& c : cases) {
        EXPECT_EQ(problems(std::string("blocks:\n  - {type: kv, rows: ") + c.rows + "}\n"), c.want) << c.rows;
    }
    EXPECT_EQ(problems("blocks:\n  - {type: kv, rows: {a: 1}, items: {b: 2}}\n"), "blocks[0].items: set twice [line 2]");
}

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
    EXPECT_EQ(problems("blocks:\n  - {type: table, columns: [{text: a, align: middle}], rows: []}\n"),
              "blocks[0].columns[0].align: \"middle\" is not allowed (one of left, center, right) [line 2]");
}

}  // namespace
}  // namespace blocks
