// List edits inside a block: whole entries with their comments, rows of a mapping with
// primes on repeated keys, and flow lists that take a mapping.
#include <gtest/gtest.h>

#include "docs.h"

namespace {

using doctest::check;
using doctest::doc;
using Case = doctest::EditCase;

// Positions count from 0. An add accepts -1 or a position at or past the end and appends; a remove
// or move needs positions that exist, here 0 to 2, and otherwise reports the number asked for and
// the count. An item's comments, above it and beside it, go wherever the item goes.
TEST(ListEdits, Items) {
    // The first item alone carries comments, one above and one beside it, so each result shows
    // whether they stayed with Milk.
    const std::string list =
        doc("  - type: checklist\n    items:\n      # first\n      - Milk # fresh\n      - Eggs\n      - Tea\n");
    // In a move, "to" is the item's position in the finished list: moving 0 to 2 turns Milk, Eggs,
    // Tea into Eggs, Tea, Milk. The index 4294967296 is 2 to the power 32, which would become 0 if
    // cut to 32 bits and pass as a valid item; the error must show it in full. A "value" mapping
    // is written with its keys sorted, done before text, and "yaml" can bring a comment along.
    const Case cases[] = {
        {"add at -1 appends", list, R"([{"op": "list-add", "index": 0, "path": "items", "at": -1, "value": "Jam"}])",
         doc("  - type: checklist\n    items:\n      # first\n      - Milk # fresh\n      - Eggs\n      - Tea\n      - Jam\n")},
        {"add past the end appends", list,
         R"([{"op": "list-add", "index": 0, "path": "items", "at": 9, "value": "Jam"}])",
         doc("  - type: checklist\n    items:\n      # first\n      - Milk # fresh\n      - Eggs\n      - Tea\n      - Jam\n")},
        {"add at 0", list, R"([{"op": "list-add", "index": 0, "path": "items", "at": 0, "yaml": "Jam # sweet"}])",
         doc("  - type: checklist\n    items:\n      - Jam # sweet\n      # first\n      - Milk # fresh\n      - Eggs\n"
             "      - Tea\n")},
        {"add a mapping", list,
         R"([{"op": "list-add", "index": 0, "path": "items", "at": 3, "value": {"text": "Jam", "done": true}}])",
         doc("  - type: checklist\n    items:\n      # first\n      - Milk # fresh\n      - Eggs\n      - Tea\n"
             "      - {done: true, text: Jam}\n")},
        {"remove with its comments", list, R"([{"op": "list-remove", "index": 0, "path": "items", "from": 0}])",
         doc("  - type: checklist\n    items:\n      - Eggs\n      - Tea\n")},
        {"remove reads from, not at", list,
         R"([{"op": "list-remove", "index": 0, "path": "items", "at": 0, "from": 2}])",
         doc("  - type: checklist\n    items:\n      # first\n      - Milk # fresh\n      - Eggs\n")},
        {"remove at the count", list, R"([{"op": "list-remove", "index": 0, "path": "items", "from": 3}])",
         "error: list-remove: no item 3 (there are 3)"},
        {"remove -1", list, R"([{"op": "list-remove", "index": 0, "path": "items", "from": -1}])",
         "error: list-remove: no item -1 (there are 3)"},
        {"move first to last", list, R"([{"op": "list-move", "index": 0, "path": "items", "from": 0, "to": 2}])",
         doc("  - type: checklist\n    items:\n      - Eggs\n      - Tea\n      # first\n      - Milk # fresh\n")},
        {"move last to first", list, R"([{"op": "list-move", "index": 0, "path": "items", "from": 2, "to": 0}])",
         doc("  - type: checklist\n    items:\n      - Tea\n      # first\n      - Milk # fresh\n      - Eggs\n")},
        {"move onto itself", list, R"([{"op": "list-move", "index": 0, "path": "items", "from": 1, "to": 1}])", list},
        {"move to the count", list, R"([{"op": "list-move", "index": 0, "path": "items", "from": 0, "to": 3}])",
         "error: list-move: no item 0 or 3 (there are 3)"},
        {"move past 32 bits", list,
         R"([{"op": "list-move", "index": 0, "path": "items", "from": 4294967296, "to": 0}])",
         "error: list-move: no item 4294967296 or 0 (there are 3)"},
        {"an empty list", doc("  - type: list\n    items: []\n"),
         R"([{"op": "list-remove", "index": 0, "path": "items", "from": 0}])",
         "error: list-remove: no item 0 (there are 0)"},
        {"other list ops do nothing", list, R"([{"op": "list-move", "index": 0, "path": "items", "from": 0, "to": 0}])", list},
    };
    // Every case starts from its own text, so no edit carries over to the next case.
    for (const Case& c : cases) check(c);
}

// Just list-add can create a list: it makes a missing last key or fills a null. Remove and move
// need a list that is there, and a null counts as none. A path that breaks off earlier fails for
// an add as well, as a.b does when the block has no a.
TEST(ListEdits, MadeAndMissing) {
    // For a row written as a two-item list, "value" in a path means the second item: rows[0].value
    // in [a, [x]] is [x], which becomes [x, y]. An edit through an alias changes the anchored
    // list, so an add aimed at block 1 is written in block 0 and both blocks see it; the alias
    // itself stays. Opening an outer list to block form doesn't open the inner one: [[a, b]]
    // becomes a block list holding [a, b, c].
    const Case cases[] = {
        {"add makes the list", doc("  - type: list # groceries\n"),
         R"([{"op": "list-add", "index": 0, "path": "items", "value": "Milk"}])",
         doc("  - type: list # groceries\n    items:\n      - Milk\n")},
        {"add in place of a null", doc("  - type: list\n    items: # none yet\n    size: lg\n"),
         R"([{"op": "list-add", "index": 0, "path": "items", "value": "Milk"}])",
         doc("  - type: list\n    items: # none yet\n      - Milk\n    size: lg\n")},
        {"remove on a missing list", doc("  - type: list\n"),
         R"([{"op": "list-remove", "index": 0, "path": "items", "from": 0}])", "error: no list items"},
        {"move on a null list", doc("  - type: list\n    items:\n"),
         R"([{"op": "list-move", "index": 0, "path": "items", "from": 0, "to": 0}])", "error: no list items"},
        {"add makes only the last key", doc("  - type: x-card\n"),
         R"([{"op": "list-add", "index": 0, "path": "a.b", "value": 1}])", "error: no list a.b"},
        {"a scalar", doc("  - type: text\n    text: Hi\n"),
         R"([{"op": "list-add", "index": 0, "path": "text", "value": 1}])", "error: text isn't a list"},
        {"an index past the items", doc("  - type: table\n    rows: [[a, b]]\n"),
         R"([{"op": "list-add", "index": 0, "path": "rows[1]", "value": 1}])", "error: no list rows[1]"},
        {"an inner list", doc("  - type: table\n    rows: [[a, b]]\n"),
         R"([{"op": "list-add", "at": -1, "index": 0, "path": "rows[0]", "value": "c"}])",
         doc("  - type: table\n    rows:\n      - [a, b, c]\n")},
        {"a list under a row's value", doc("  - type: x-card\n    rows:\n      - [a, [x]]\n      - [b, c]\n"),
         R"([{"op": "list-add", "at": -1, "index": 0, "path": "rows[0].value", "value": "y"}])",
         doc("  - type: x-card\n    rows:\n      - - a\n        - [x, y]\n      - [b, c]\n")},
        {"through an alias", doc("  - type: list\n    items: &l [a]\n  - type: list\n    items: *l\n"),
         R"([{"op": "list-add", "at": -1, "index": 1, "path": "items", "value": "b"}])",
         doc("  - type: list\n    items: &l [a, b]\n  - type: list\n    items: *l\n")},
    };
    for (const Case& c : cases) check(c);
}

// A mapping of rows is edited as a list of pairs. What is added must come down to one key and one
// value: a scalar is a key with an empty value, a two-item list is key and value, and a mapping
// must hold exactly one pair. Keys stay unique because a taken key gets a prime, then another,
// until it is free.
TEST(ListEdits, Rows) {
    // There is one row, so 0 is the one valid index for a remove and 1 is already out of range.
    const std::string kv = doc("  - type: kv\n    rows:\n      Milk: 2 # fresh\n");
    // Operations in one request run in order on the same text: the second add of Milk finds both
    // Milk and Milk' taken and becomes Milk''. Unlike an item of a plain list, a row given as
    // "yaml" loses its comment along with the quotes on its key, so 'Tea': 3 # hot is written as
    // Tea: 3. Moving or removing a row takes the comments above and beside it along.
    const Case cases[] = {
        {"a repeated key gets a prime", kv,
         R"([{"op": "list-add", "at": -1, "index": 0, "path": "rows", "value": {"Milk": ""}}])",
         doc("  - type: kv\n    rows:\n      Milk: 2 # fresh\n      Milk': \"\"\n")},
        {"and two", kv,
         R"([{"op": "list-add", "at": -1, "index": 0, "path": "rows", "value": {"Milk": ""}},
             {"op": "list-add", "at": -1, "index": 0, "path": "rows", "value": {"Milk": ""}}])",
         doc("  - type: kv\n    rows:\n      Milk: 2 # fresh\n      Milk': \"\"\n      Milk'': \"\"\n")},
        {"a scalar is a key", kv, R"([{"op": "list-add", "index": 0, "path": "rows", "at": 0, "value": "Eggs"}])",
         doc("  - type: kv\n    rows:\n      Eggs: \"\"\n      Milk: 2 # fresh\n")},
        {"a two-item list is a row", kv, R"([{"op": "list-add", "at": -1, "index": 0, "path": "rows", "value": ["Tea", 3]}])",
         doc("  - type: kv\n    rows:\n      Milk: 2 # fresh\n      Tea: 3\n")},
        {"the key loses its quoting", kv, R"([{"op": "list-add", "at": -1, "index": 0, "path": "rows", "yaml": "'Tea': 3 # hot"}])",
         doc("  - type: kv\n    rows:\n      Milk: 2 # fresh\n      Tea: 3\n")},
        {"no value is an empty key", kv, R"([{"op": "list-add", "at": -1, "index": 0, "path": "rows"}])",
         doc("  - type: kv\n    rows:\n      Milk: 2 # fresh\n      \"\": \"\"\n")},
        {"three items", kv, R"([{"op": "list-add", "index": 0, "path": "rows", "value": [1, 2, 3]}])",
         "error: list-add: a row is a key and a value"},
        {"two pairs", kv, R"([{"op": "list-add", "index": 0, "path": "rows", "value": {"a": 1, "b": 2}}])",
         "error: list-add: a row is a key and a value"},
        {"a pair moves with its comment",
         doc("  - type: kv\n    rows:\n      # top\n      a: 1 # one\n      b: 2\n      c: 3\n"),
         R"([{"op": "list-move", "index": 0, "path": "rows", "from": 0, "to": 2}])",
         doc("  - type: kv\n    rows:\n      b: 2\n      c: 3\n      # top\n      a: 1 # one\n")},
        {"a pair removed with its comment", doc("  - type: kv\n    rows:\n      # top\n      a: 1 # one\n      b: 2\n"),
         R"([{"op": "list-remove", "index": 0, "path": "rows", "from": 0}])", doc("  - type: kv\n    rows:\n      b: 2\n")},
        {"row count", kv, R"([{"op": "list-remove", "index": 0, "path": "rows", "from": 1}])",
         "error: list-remove: no item 1 (there are 1)"},
    };
    for (const Case& c : cases) check(c);
}

// A flow list stays on one line when a plain item is added and opens to block form when a mapping
// is added; the added mapping itself stays in braces. A list item prints in block form too, so the
// text alone doesn't tell whether the list's flow flag was cleared. That is why FlowFlag reads the
// flag directly.
TEST(ListEdits, FlowLists) {
    const std::string flow = doc("  - type: checklist\n    items: [Milk, Eggs]\n");
    // In the mapping of rows the new value opens as well: {"c": 1} is written on its own line
    // under b, not in braces.
    const Case cases[] = {
        {"a mapping item: block form", flow,
         R"([{"op": "list-add", "at": -1, "index": 0, "path": "items", "value": {"text": "Tea"}}])",
         doc("  - type: checklist\n    items:\n      - Milk\n      - Eggs\n      - {text: Tea}\n")},
        {"a plain item: flow", flow, R"([{"op": "list-add", "at": -1, "index": 0, "path": "items", "value": "Tea"}])",
         doc("  - type: checklist\n    items: [Milk, Eggs, Tea]\n")},
        {"a list item: flow kept, judged by width", flow,
         R"([{"op": "list-add", "at": -1, "index": 0, "path": "items", "value": ["a"]}])",
         doc("  - type: checklist\n    items:\n      - Milk\n      - Eggs\n      - [a]\n")},
        {"a flow mapping of rows holding a mapping", doc("  - type: kv\n    rows: {a: 1}\n"),
         R"([{"op": "list-add", "at": -1, "index": 0, "path": "rows", "value": {"b": {"c": 1}}}])",
         doc("  - type: kv\n    rows:\n      a: 1\n      b:\n        c: 1\n")},
    };
    for (const Case& c : cases) check(c);
}

// Direct calls: the flow flag itself, and a list made before a later step fails.
TEST(ListEdits, FlowFlag) {
    // Parse returns a document node; its first child is the mapping, which takes the place of a
    // block here.
    yaml::NodePtr block = yaml::Parse("items: [a]\n")->Content[0];
    // The first number is the position of the add. The list has one item, so position 1 is its end
    // and gives a, b.
    studio::listEdit(*block, blocks::SplitPath("items"), "list-add", 1, 0, 0, yaml::NewScalar("b"));
    EXPECT_TRUE(yaml::Lookup(*block, "items")->Style & yaml::FlowStyle);
    // Position 1 now lies between a and b, so the final order is a, {x: 1}, b.
    studio::listEdit(*block, blocks::SplitPath("items"), "list-add", 1, 0, 0, yaml::Parse("{x: 1}")->Content[0]);
    // Only the list loses its flow flag. The new item keeps its own, which is why the text below
    // still shows {x: 1} in braces.
    EXPECT_FALSE(yaml::Lookup(*block, "items")->Style & yaml::FlowStyle);
    EXPECT_EQ(yaml::Emit(*block, 2), "items:\n  - a\n  - {x: 1}\n  - b\n");
}

}  // namespace
