// The text kinds' own readings: stamps and counts.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/records.h"

namespace blocks {
namespace {

TEST(TextKinds, Stamp) {
    struct Row {
        const char* meta;
        bool on;
        const char* text;
    };
    const Row rows[] = {
        {"true", true, ""},           {"TRUE", true, ""},       {"false", false, ""},
        {"\"true\"", true, "true"},    {"Mon 3", true, "Mon 3"}, {"''", false, ""},
        {"~", false, ""},             {"yes", true, "yes"},  // plain yes is text under YAML 1.2
        {"!!bool yes", true, ""},
    };
    for (const Row& r : rows) {
        Document d = Parse(std::string("blocks:\n  - {type: header, meta: ") + r.meta + "}\n");
        const Stamp& s = dynamic_cast<Header&>(d.Blocks[0]).Meta;
        EXPECT_EQ(s.On, r.on) << r.meta;
        EXPECT_EQ(s.Text, r.text) << r.meta;
    }
}

TEST(TextKinds, Count) {
    Document d = Parse(
        "blocks:\n  - {type: section, text: a, count: auto}\n  - {type: section, text: b, count: Auto}\n"
        "  - {type: section, text: c, count: {n: 3}}\n  - {type: section, text: d, count: {label: x, n: 2}}\n");
    const Count& a = dynamic_cast<Section&>(d.Blocks[0]).Count;
    EXPECT_TRUE(a.auto_);
    const Count& b = dynamic_cast<Section&>(d.Blocks[1]).Count;
    EXPECT_FALSE(b.auto_);
    EXPECT_EQ(b.text, "Auto");
    EXPECT_EQ(dynamic_cast<Section&>(d.Blocks[2]).Count.text, "3");
    const Count& x = dynamic_cast<Section&>(d.Blocks[3]).Count;
    EXPECT_EQ(x.text, "x 2");
    EXPECT_EQ(x.label, "x");
    EXPECT_EQ(x.n, 2);
}

TEST(TextKinds, OptionalFieldsRememberBeingSet) {
    Document d = Parse("blocks:\n  - {type: signature, name: A, prefix: ''}\n  - {type: signature, name: B}\n"
                       "  - {type: end, mark: false}\n  - {type: end}\n");
    EXPECT_EQ(dynamic_cast<Signature&>(d.Blocks[0]).Prefix, std::optional<std::string>(""));
    EXPECT_FALSE(dynamic_cast<Signature&>(d.Blocks[1]).Prefix.has_value());
    EXPECT_EQ(dynamic_cast<End&>(d.Blocks[2]).Mark, std::optional<bool>(false));
    EXPECT_FALSE(dynamic_cast<End&>(d.Blocks[3]).Mark.has_value());
}

TEST(TextKinds, DefaultsAreNotStored) {
    Document d = Parse("blocks:\n  - {type: header, title: Hi}\n  - {type: spacer, height: l}\n");
    EXPECT_EQ(dynamic_cast<Header&>(d.Blocks[0]).Size, "");
    EXPECT_EQ(dynamic_cast<Spacer&>(d.Blocks[1]).Size, "l");
}

}  // namespace
}  // namespace blocks
