// The data and commerce kinds' items: points, chips and line items.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/records.h"

namespace blocks {
namespace {

TEST(DataKinds, Items) {
    Document d = Parse(
        "blocks:\n  - type: chart\n    data: [4, ' 7 ', {label: Wed, value: 3.5}]\n"
        "  - type: chips\n    items: [45 min, {text: Vegan, inverted: false}]\n"
        "  - type: line-items\n    items: [Pen, {text: Book, price: 12, qty: 2, chips: one}]\n");
    auto& c = dynamic_cast<Chart&>(d.Blocks[0]);
    ASSERT_EQ(c.Data.size(), 3u);
    EXPECT_EQ(c.Data[0].Value, 4);
    EXPECT_EQ(c.Data[1].Value, 7);
    EXPECT_EQ(c.Data[2].Label, "Wed");
    EXPECT_EQ(c.Data[2].Value, 3.5);
    auto& ch = dynamic_cast<Chips&>(d.Blocks[1]);
    EXPECT_EQ(ch.Items[0].Text, "45 min");
    EXPECT_EQ(ch.Items[1].Inverted, std::optional<bool>(false));
    auto& li = dynamic_cast<LineItems&>(d.Blocks[2]);
    EXPECT_EQ(li.Items[0].Name, "Pen");
    EXPECT_EQ(li.Items[1].Name, "Book");
    EXPECT_EQ(li.Items[1].Price, std::optional<double>(12));
    EXPECT_EQ(li.Items[1].Qty, 2);
    EXPECT_EQ(li.Items[1].Chips, (std::vector<std::string>{"one"}));
}

}  // namespace
}  // namespace blocks
