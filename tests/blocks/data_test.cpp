// The data and commerce kinds' items: points, chips and line items.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "problems.h"
#include "blocks/records.h"

namespace blocks {
namespace {

// Minimal and full blocks of the data and commerce kinds, and each check made while decoding.
TEST(DataKinds, Blocks) {
    const struct {
        // One flow mapping on a single line, so it can follow the dash without any indenting.
        const char* block;
        // Compared as a whole, so path, wording, hint and line are all fixed by it; empty means
        // the block decodes without a problem.
        const char* want;
    } cases[] = {
        {"{type: chips, items: [a]}", ""},
        {"{type: chips, items: [{text: a, inverted: true, icon: leaf}], style: first, size: s}", ""},
        {"{type: chips}", "blocks[0].items: required [line 2]"},
        {"{type: chips, items: [{icon: leaf}]}", "blocks[0].items[0].text: required [line 2]"},
        {"{type: chips, items: [a], style: filled}",
         "blocks[0].style: \"filled\" is not allowed (one of outline, inverted, first) [line 2]"},
        {"{type: metric, items: [{label: a, value: 1}]}", ""},
        {"{type: metric, items: [{label: a, value: 1, delta: +2%, note: n}], cols: 2, size: l, boxed: false}", ""},
        {"{type: metric}", "blocks[0].items: required [line 2]"},
        {"{type: metric, items: [{label: a}]}", "blocks[0].items[0].value: required [line 2]"},
        {"{type: metric, items: [a]}", "blocks[0].items[0]: expected an object, got \"a\" [line 2]"},
        {"{type: chart, data: [1]}", ""},
        {"{type: chart, kind: columns, data: [{label: a, value: 1, note: n}], height: 100, max: 10, unit: '%', "
         "values: false}",
         ""},
        {"{type: chart}", "blocks[0].data: required [line 2]"},
        {"{type: chart, data: []}", "blocks[0].data: needs at least one value [line 2]"},
        {"{type: chart, kind: sparkline, data: [1]}", "blocks[0].data: a sparkline needs two or more values [line 2]"},
        {"{type: chart, data: [1, n/a]}",
         "blocks[0].data[1]: expected a number, got \"n/a\" (use a number or {label, value}) [line 2]"},
        {"{type: chart, data: [{label: a}]}", "blocks[0].data[0].value: required [line 2]"},
        {"{type: chart, kind: pie, data: [1]}",
         "blocks[0].kind: \"pie\" is not allowed (one of bar, columns, sparkline) [line 2]"},
        {"{type: progress, value: 3}", ""},
        {"{type: progress, value: 3, max: 5, label: L, text: 3 of 5, style: segments, segments: 5}", ""},
        {"{type: progress}", "blocks[0].value: required [line 2]"},
        {"{type: progress, value: 1, style: ring}",
         "blocks[0].style: \"ring\" is not allowed (one of bar, segments) [line 2]"},
        {"{type: lines}", ""},
        {"{type: lines, count: 3, style: solid, gap: 30}", ""},
        {"{type: lines, count: 2.5}", "blocks[0].count: expected a whole number, got \"2.5\" [line 2]"},
        {"{type: line-items, items: [Pen]}", ""},
        {"{type: line-items, items: [{name: Pen, meta: m, variant: v, badge: A, chips: [x], qty: 2, price: 1.5}], "
         "currency: €, header: false, check: false, shipping: 4.5, discount: 1, tax: 0.5, total: 9, totals: false}",
         ""},
        {"{type: line-items}", "blocks[0].items: required [line 2]"},
        {"{type: line-items, items: [{price: 3}]}", "blocks[0].items[0].name: required [line 2]"},
        {"{type: line-items, items: [{name: a, text: b}]}", "blocks[0].items[0].text: set twice [line 2]"},
        {"{type: line-items, items: [{name: a, price: free}]}",
         "blocks[0].items[0].price: expected a number, got \"free\" [line 2]"},
    };
    for (const auto& c : cases) {
        // The block is printed on a failure because many rows share the same wanted text, mostly
        // the empty one.
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + c.block + "\n"), c.want) << c.block;
    }
}

// The examples of the data and commerce kinds decode to what they say.
TEST(DataKinds, Examples) {
    // The checks below reach the six blocks by their position, so a block added here must go at
    // the end or the indices below shift.
    Document d = Parse(
        "blocks:\n"
        "  - type: line-items\n    currency: $\n    shipping: 4.5\n    items:\n"
        "      - {name: Notebook, price: 12, qty: 2}\n      - {name: Pen, meta: Blue · fine, price: 3.25}\n"
        "  - type: chips\n    items: [45 min, Serves 4, Vegetarian]\n"
        "  - type: metric\n    items:\n      - {label: Revenue, value: $48.2k, delta: +12%}\n"
        "      - {label: Churn, value: 2.1%, delta: −0.4}\n"
        "  - type: chart\n    kind: bar\n    data:\n      - {label: Mon, value: 4}\n      - {label: Tue, value: 7}\n"
        "      - {label: Wed, value: 3}\n"
        "  - type: progress\n    label: Savings\n    value: 62\n"
        "  - type: lines\n    count: 3\n");
    // A cast to a reference throws std::bad_cast when the block has another kind, so the test
    // fails here instead of reading wrong fields.
    const auto& li = dynamic_cast<LineItems&>(d.Blocks[0]);
    EXPECT_EQ(li.Currency, "$");
    EXPECT_EQ(li.Shipping, std::optional<double>(4.5));
    // A key left out stays an empty optional, which keeps "no tax" apart from a written tax of 0.
    EXPECT_FALSE(li.Tax.has_value());
    ASSERT_EQ(li.Items.size(), 2u);
    EXPECT_EQ(li.Items[0].Qty, std::optional<int64_t>(2));
    EXPECT_EQ(li.Items[1].Meta, "Blue · fine");
    EXPECT_EQ(li.Items[1].Price, std::optional<double>(3.25));
    EXPECT_FALSE(li.Items[1].Qty.has_value());  // left out: the painter counts it as one
    const auto& ch = dynamic_cast<Chips&>(d.Blocks[1]);
    ASSERT_EQ(ch.Items.size(), 3u);
    EXPECT_EQ(ch.Items[1].Text, "Serves 4");
    // Unset, not false: the Items test below shows that a written false is kept as a value of its
    // own.
    EXPECT_FALSE(ch.Items[1].Inverted.has_value());
    const auto& m = dynamic_cast<Metrics&>(d.Blocks[2]);
    ASSERT_EQ(m.Items.size(), 2u);
    EXPECT_EQ(m.Items[0].Value, "$48.2k");
    // The delta is text and its minus is the typographic sign, not a hyphen, so it must come back
    // character for character.
    EXPECT_EQ(m.Items[1].Delta, "−0.4");
    const auto& c = dynamic_cast<Chart&>(d.Blocks[3]);
    ASSERT_EQ(c.Data.size(), 3u);
    EXPECT_EQ(c.Data[1].Label, "Tue");
    EXPECT_EQ(c.Data[1].Value, 7);
    const auto& p = dynamic_cast<Progress&>(d.Blocks[4]);
    EXPECT_EQ(p.Label, "Savings");
    EXPECT_EQ(p.Value, 62);
    EXPECT_FALSE(p.Max.has_value());
    EXPECT_EQ(dynamic_cast<Lines&>(d.Blocks[5]).Count, 3);
}

// Items written as bare scalars fill their main field; mappings go through the record's keys.
TEST(DataKinds, ItemsFromScalarsAndMappings) {
    // Blocks 0, 3 and 4 give something other than a list where items belong: a scalar, a null and
    // a single mapping.
    Document d = Parse(
        "blocks:\n  - {type: chart, data: 7}\n  - {type: chart, data: [3, 5.5, 1e3, ' 8 ']}\n"
        "  - {type: line-items, items: [42, true]}\n  - {type: chips, items: ~}\n"
        "  - {type: tracker, items: {text: Plank, count: 3}}\n  - {type: timeline, items: [Preheat, 12]}\n");
    const auto& one = dynamic_cast<Chart&>(d.Blocks[0]);
    // A lone scalar in place of the list counts as a list of one, so "data: 7" gives one point
    // with no label.
    ASSERT_EQ(one.Data.size(), 1u);
    EXPECT_EQ(one.Data[0].Value, 7);
    EXPECT_EQ(one.Data[0].Label, "");
    const auto& c = dynamic_cast<Chart&>(d.Blocks[1]);
    ASSERT_EQ(c.Data.size(), 4u);
    EXPECT_EQ(c.Data[1].Value, 5.5);
    // The exponent form is read as a number: 1e3 is 1000.
    EXPECT_EQ(c.Data[2].Value, 1000);
    // The quoted ' 8 ' is text with blanks round it; they are ignored when the number is read.
    EXPECT_EQ(c.Data[3].Value, 8);
    const auto& li = dynamic_cast<LineItems&>(d.Blocks[2]);
    ASSERT_EQ(li.Items.size(), 2u);
    // A name is text, so 42 and true keep their spelling instead of becoming a number and a
    // boolean.
    EXPECT_EQ(li.Items[0].Name, "42");
    EXPECT_EQ(li.Items[1].Name, "true");
    EXPECT_FALSE(li.Items[0].Price.has_value());
    EXPECT_FALSE(li.Items[0].Qty.has_value());
    // A null under items is accepted as an empty list, while chips without the key at all are
    // refused as "required" in the Blocks test.
    EXPECT_TRUE(dynamic_cast<Chips&>(d.Blocks[3]).Items.empty());
    const auto& t = dynamic_cast<Tracker&>(d.Blocks[4]);
    // A single mapping also stands for a list of one, and its keys are read as those of the item.
    ASSERT_EQ(t.Items.size(), 1u);
    EXPECT_EQ(t.Items[0].Text, "Plank");
    EXPECT_EQ(t.Items[0].Count, 3);
    const auto& tl = dynamic_cast<Timeline&>(d.Blocks[5]);
    ASSERT_EQ(tl.Items.size(), 2u);
    // A timeline step's main field is its text; the title stays empty unless its own key is
    // written.
    EXPECT_EQ(tl.Items[0].Text, "Preheat");
    EXPECT_EQ(tl.Items[0].Title, "");
    EXPECT_EQ(tl.Items[1].Text, "12");

    // Here the quoted ' abc ' keeps its blanks in the problem's text, although blanks round a
    // valid number are ignored. A list is no item for these records, since it is neither a scalar
    // for the main field nor a mapping of keys.
    const struct {
        const char* block;
        const char* want;
    } cases[] = {
        {"{type: chart, data: [1, ' abc ']}",
         "blocks[0].data[1]: expected a number, got \" abc \" (use a number or {label, value}) [line 2]"},
        {"{type: chips, items: [{text: a, colour: red}]}", "blocks[0].items[0].colour: unknown field (fields here: icon, inverted, text) [line 2]"},
        {"{type: tracker, items: [[a, b]]}", "blocks[0].items[0]: expected an object, got a list [line 2]"},
        {"{type: line-items, items: [[a]]}", "blocks[0].items[0]: expected an object, got a list [line 2]"},
        {"{type: timeline, items: [{note: n}], start: 1}", ""},  // a step has no required key
        {"{type: chips, items: ['']}", ""},                       // a bare scalar is never checked
    };
    for (const auto& k : cases) {
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + k.block + "\n"), k.want) << k.block;
    }
}

// Bare and mapped items are mixed within one list, so each item has to be decoded by its own shape
// and not by that of the first.
TEST(DataKinds, Items) {
    Document d = Parse(
        "blocks:\n  - type: chart\n    data: [4, ' 7 ', {label: Wed, value: 3.5}]\n"
        "  - type: chips\n    items: [45 min, {text: Vegan, inverted: false}]\n"
        "  - type: line-items\n    items: [Pen, {text: Book, price: 12, qty: 2, chips: one}]\n");
    auto& c = dynamic_cast<Chart&>(d.Blocks[0]);
    ASSERT_EQ(c.Data.size(), 3u);
    EXPECT_EQ(c.Data[0].Value, 4);
    // The quoted ' 7 ' gives the same number as a plain 7 would.
    EXPECT_EQ(c.Data[1].Value, 7);
    EXPECT_EQ(c.Data[2].Label, "Wed");
    EXPECT_EQ(c.Data[2].Value, 3.5);
    auto& ch = dynamic_cast<Chips&>(d.Blocks[1]);
    EXPECT_EQ(ch.Items[0].Text, "45 min");
    // A written false is a set value, unlike the missing key, which leaves the optional empty.
    EXPECT_EQ(ch.Items[1].Inverted, std::optional<bool>(false));
    auto& li = dynamic_cast<LineItems&>(d.Blocks[2]);
    EXPECT_EQ(li.Items[0].Name, "Pen");
    // In a line item "text" is another spelling of "name"; writing both in one item is the "set
    // twice" problem of the Blocks test.
    EXPECT_EQ(li.Items[1].Name, "Book");
    EXPECT_EQ(li.Items[1].Price, std::optional<double>(12));
    EXPECT_EQ(li.Items[1].Qty, std::optional<int64_t>(2));
    // The nested chips list follows the same rule as items: the scalar "one" becomes a list
    // holding one text.
    EXPECT_EQ(li.Items[1].Chips, (std::vector<std::string>{"one"}));
}

}  // namespace
}  // namespace blocks
