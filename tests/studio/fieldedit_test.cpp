// Field edits below a block's keys: shorthand scalars, rows, new containers, and what the
// comments do.
#include <gtest/gtest.h>

#include "docs.h"

namespace {

using doctest::doc;

// Tables of single set operations, each applied to the first block of a small document and judged
// by the complete text or the error that results. A row passes through check, which has setOp
// build the operation list and hands it to doctest::edited with the row's text. The last test
// leaves the tables and calls studio::setPath on a parsed block, to see what a failure leaves in
// the tree and how paths are spelled in messages.
struct Case {
    const char* name;
    std::string yaml;
    std::string path;
    std::string value;  // the edit's JSON value; empty for none
    std::string want;   // the text written, or "error: " and the message
};

// The path is written as a JSON string, while the value is pasted in as it stands, so a row must
// give valid JSON: a string needs its own quotes, as in R"("Bread")". The index is fixed at 0, so
// the block under test has to come first.
std::string setOp(const Case& c) {
    std::string op = R"([{"op": "set", "index": 0, "path": )" + json::Write(json::Value(c.path), {.indent = 0, .newline = false});
    // An empty value leaves the member out altogether, which is a different request from a written
    // null. The tables try both.
    if (!c.value.empty()) op += R"(, "value": )" + c.value;
    return op + "}]";
}

// The comparison takes in the whole document, so a stray change to a neighbouring line fails too.
// EXPECT rather than ASSERT lets the remaining rows run, and the name tells which one failed.
void check(const Case& c) { EXPECT_EQ(doctest::edited(c.yaml, setOp(c)), c.want) << c.name; }

TEST(FieldEdits, ShorthandScalars) {
    const std::string list = doc("  - type: checklist\n    items:\n      - Milk # fresh\n      - Eggs\n");
    const std::string row = doc("  - type: row\n    cols:\n      - [Hello, World]\n");
    const std::string text = doc("  - type: text\n    text: Hello\n");
    // Setting the field a bare item stands for replaces the scalar where it is; setting another
    // field, or giving it a list, spells the item out as a mapping. So 5 in [3, 5] becomes value:
    // 5 with label: May, while 3 stays bare, and the one-line list is opened up to hold it. The
    // string "12" must come out quoted, or it would read back as a number.
    const Case cases[] = {
        {"a bare item's text in place", list, "items[0].text", R"("Bread")",
         doc("  - type: checklist\n    items:\n      - Bread # fresh\n      - Eggs\n")},
        {"the value's quoting and tag", list, "items[1].text", R"("12")",
         doc("  - type: checklist\n    items:\n      - Milk # fresh\n      - \"12\"\n")},
        {"a field of a bare item", list, "items[0].done", "true",
         doc("  - type: checklist\n    items:\n      - text: Milk # fresh\n        done: true\n      - Eggs\n")},
        {"an empty text", list, "items[0].text", "", "error: set: items[0].text can't be empty"},
        {"null text", list, "items[0].text", "null", "error: set: items[0].text can't be empty"},
        {"a list as the text", list, "items[1].text", R"(["a", "b"])",
         doc("  - type: checklist\n    items:\n      - Milk # fresh\n      - text: [a, b]\n")},
        {"a block in a row", row, "cols[0][0].size", R"("lg")",
         doc("  - type: row\n    cols:\n      - - type: text\n          text: Hello\n          size: lg\n        - World\n")},
        {"no shorthand", text, "text.size", R"("lg")", "error: set: text is a single value, it has no size"},
        {"an alias to the kind", doc("  - type: kpi\n    value: 5\n"), "value.x", "1",
         "error: set: value is a single value, it has no x"},
        {"a chart point", doc("  - type: chart\n    data: [3, 5]\n"), "data[1].label", R"("May")",
         doc("  - type: chart\n    data:\n      - 3\n      - value: 5\n        label: May\n")},
        {"a chart point's value as a list", doc("  - type: chart\n    data: [3]\n"), "data[0].value", "[1]",
         doc("  - type: chart\n    data:\n      - value: [1]\n")},
    };
    for (const Case& c : cases) check(c);
}

TEST(FieldEdits, Lists) {
    const std::string three = doc("  - type: list\n    items: [a, b, c]\n");
    // An index equal to the length appends: with a, b, c, items[3] adds d and items[4] is an
    // error. Null at items[3] has nothing to remove and changes nothing, and items[3].text fails
    // because there is no item to go into. Missing mappings on the way are made, even for a null:
    // style.x leaves style: {}. A comment beside a replaced value stays, but one inside the old
    // value goes with it.
    const Case cases[] = {
        {"index 3 appends", three, "items[3]", R"("d")", doc("  - type: list\n    items: [a, b, c, d]\n")},
        {"index 1 replaced", three, "items[1]", R"({"text": "B"})",
         doc("  - type: list\n    items:\n      - a\n      - {text: B}\n      - c\n")},
        {"index 4", three, "items[4]", R"("d")", "error: set: items has no item 4"},
        {"index 1 null removes", three, "items[1]", "null", doc("  - type: list\n    items: [a, c]\n")},
        {"index 3 null changes nothing", three, "items[3]", "", three},
        {"below index 3", three, "items[3].text", R"("d")", "error: set: items has no item 3"},
        {"an index on a scalar", doc("  - type: text\n    text: Hi\n"), "text[0]", "1", "error: set: text isn't a list"},
        {"a key on a long list", three, "items.key", "1", "error: set: items has no key"},
        {"x.y.z made", doc("  - type: x-card\n"), "x.y.z", "1", doc("  - type: x-card\n    x:\n      y:\n        z: 1\n")},
        {"x.y.z in place of a null", doc("  - type: x-card\n    x: # here\n    w: 2\n"), "x.y.z", "1",
         doc("  - type: x-card\n    x: # here\n      y:\n        z: 1\n    w: 2\n")},
        {"a list made for an index", doc("  - type: chart\n"), "data[0].value", "1",
         "error: set: data has no item 0"},
        {"a missing key to null", doc("  - type: end\n"), "style.x", "null", doc("  - type: end\n    style: {}\n")},
        {"the key keeps its comment", doc("  - type: x-card\n    a:\n      b: 1 # one\n      c: 2\n"), "a.b", "5",
         doc("  - type: x-card\n    a:\n      b: 5 # one\n      c: 2\n")},
        {"the old value's comment goes", doc("  - type: x-card\n    a:\n      b:\n        # inner\n        - 1\n"),
         "a.b", "5", doc("  - type: x-card\n    a:\n      b: 5\n")},
    };
    for (const Case& c : cases) check(c);
}

TEST(FieldEdits, Rows) {
    // The three documents hold the row forms: one mapping whose entries are the rows, a list of
    // one-pair or key and value mappings, and a list of two-item lists. The same rows[i].key and
    // rows[i].value paths address all of them.
    const std::string kv = doc("  - type: kv\n    rows:\n      a: 1 # first\n      b: 2\n");
    const std::string pairs = doc("  - type: kv\n    rows:\n      - Milk: 2\n      - {key: a, value: b}\n");
    const std::string lists = doc("  - type: kv\n    rows:\n      - [a, b]\n");
    // In a mapping, rows[0].key renames the entry in place, so order, value and comment survive. A
    // name another row holds is refused, but a row may keep its own. Null on a value writes "" and
    // keeps the row; null on the row itself removes it along with its comment. A key can't be
    // emptied, and in a mapping it must be a scalar, whereas a two-item list row accepts a mapping
    // as its key.
    const Case cases[] = {
        {"rename to a key there is", kv, "rows[1].key", R"("a")", "error: set: there is already a row \"a\""},
        {"rename to itself", kv, "rows[1].key", R"("b")", kv},
        {"rename", kv, "rows[0].key", R"("Tea")", doc("  - type: kv\n    rows:\n      Tea: 1 # first\n      b: 2\n")},
        {"a number read as text", kv, "rows[0].key", R"("12")",
         doc("  - type: kv\n    rows:\n      \"12\": 1 # first\n      b: 2\n")},
        {"renaming a number key to a word", doc("  - type: kv\n    rows:\n      5: x\n"), "rows[0].key", R"("five")",
         doc("  - type: kv\n    rows:\n      five: x\n")},
        {"a key is a scalar", kv, "rows[0].key", "[1]", "error: set: a key is a single value"},
        {"a key is not empty", kv, "rows[0].key", "", "error: set: a key is a single value"},
        {"a value", kv, "rows[1].value", "3", doc("  - type: kv\n    rows:\n      a: 1 # first\n      b: 3\n")},
        {"a value emptied", kv, "rows[1].value", "null", doc("  - type: kv\n    rows:\n      a: 1 # first\n      b: \"\"\n")},
        {"row 5", kv, "rows[5].value", "3", "error: set: rows has no row 5"},
        {"row 0 removed", kv, "rows[0]", "null", doc("  - type: kv\n    rows:\n      b: 2\n")},
        {"row 0 set whole", kv, "rows[0]", "3", "error: set: write a row's key or value"},
        {"below a row's value", kv, "rows[0].value.x", "3", "error: set: a row has a key and a value"},
        {"a row's index", kv, "rows[0][0]", "3", "error: set: a row has a key and a value"},
        {"another name", kv, "rows[0].text", "3", "error: set: a row has a key and a value"},
        {"one pair: key", pairs, "rows[0].key", R"("Bread")",
         doc("  - type: kv\n    rows:\n      - Bread: 2\n      - {key: a, value: b}\n")},
        {"one pair: value", pairs, "rows[0].value", "3",
         doc("  - type: kv\n    rows:\n      - Milk: 3\n      - {key: a, value: b}\n")},
        {"one pair: below the key", pairs, "rows[0].key.x", "3", "error: set: a key is a single value"},
        {"key and value as keys", pairs, "rows[1].value", R"("c")",
         doc("  - type: kv\n    rows:\n      - Milk: 2\n      - {key: a, value: c}\n")},
        {"a list row's key takes a mapping", lists, "rows[0].key", R"({"x": 1})",
         doc("  - type: kv\n    rows:\n      - - {x: 1}\n        - b\n")},
        {"a list row's value emptied", lists, "rows[0].value", "null", doc("  - type: kv\n    rows:\n      - [a, \"\"]\n")},
        {"a field named key is a field", doc("  - type: x-card\n    pair: {key: 1}\n"), "pair.key", "2",
         doc("  - type: x-card\n    pair: {key: 2}\n")},
    };
    for (const Case& c : cases) check(c);
}

TEST(FieldEdits, SetPathDirectly) {
    // Parse gives a document node; its first child is the mapping that setPath works on.
    yaml::NodePtr block = yaml::Parse("type: chart\n")->Content[0];
    // Returns the message thrown, or an empty string if nothing was, so a call that wrongly
    // succeeds fails the comparison as well.
    const auto fails = [&](const std::vector<blocks::PathStep>& steps, const yaml::NodePtr& v) -> std::string {
        try {
            studio::setPath(*block, "chart", steps, v);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    EXPECT_EQ(fails({}, nullptr), "set: no field");
    // The list is made before the index fails; the caller drops the tree.
    EXPECT_EQ(fails(blocks::SplitPath("data[0].value"), yaml::NewScalar("1")), "set: data has no item 0");
    // The empty list is left behind by the failed call above: setPath doesn't undo its work, so a
    // caller must not go on using the tree after an error.
    EXPECT_EQ(yaml::Emit(*block, 2), "type: chart\ndata: []\n");

    // With no steps there is no path to spell, so a phrase that fits into a message stands in. The
    // others come back exactly as SplitPath read them: a dot goes only between a step and a
    // following key, never before an index or at the start.
    EXPECT_EQ(studio::pathString({}), "the block");
    EXPECT_EQ(studio::pathString(blocks::SplitPath("items[2].text")), "items[2].text");
    EXPECT_EQ(studio::pathString(blocks::SplitPath("cols[1][0]")), "cols[1][0]");
    EXPECT_EQ(studio::pathString(blocks::SplitPath("[3].a.b")), "[3].a.b");
}

}  // namespace
