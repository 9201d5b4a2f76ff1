// Nodes to plain values by their tags, plain values to nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testutil.h"
#include "yaml/yaml.h"

namespace {

using yaml::NodePtr;
using yaml::Value;

// The parsed tree is a temporary that lives only until this statement ends, so the tests keep the
// resulting Value and never a node. Decode receives the root that Parse returns, not the scalar
// inside it.
Value decode(const std::string& text) { return yaml::Decode(*yaml::Parse(text)); }

TEST(Decode, ScalarsByTag) {
    struct Case {
        const char* text;
        Value want;
    };
    // Integers that leave the signed 64-bit range become floats: 9223372036854775808 is INT64_MAX
    // + 1, and eighteen hex F digits are 2^72 - 1, which rounds to 2^72 as a double. A leading
    // zero does not mean octal, so 012 is 12. Exponents out of range give infinity or zero, not an
    // error.
    const Case cases[] = {
        {"~", Value::Null()},
        {"", Value::Null()},
        {"true", Value::Bool(true)},
        {"FALSE", Value::Bool(false)},
        {"yes", Value::String("yes")},
        {"42", Value::Int(42)},
        {"-17", Value::Int(-17)},
        {"+5", Value::Int(5)},
        {"012", Value::Int(12)},
        {"0x1F", Value::Int(31)},
        {"0o17", Value::Int(15)},
        {"9223372036854775807", Value::Int(INT64_MAX)},
        {"-9223372036854775808", Value::Int(INT64_MIN)},
        {"9223372036854775808", Value::Float(9223372036854775808.0)},
        {"0xFFFFFFFFFFFFFFFFFF", Value::Float(std::ldexp(1.0, 72))},
        {"0o7777777777777777777777", Value::Float(std::ldexp(1.0, 66))},
        {"123456789012345678901234567890", Value::Float(123456789012345678901234567890.0)},
        {"1.5", Value::Float(1.5)},
        {"1e3", Value::Float(1000)},
        {".5", Value::Float(0.5)},
        {"-.inf", Value::Float(-HUGE_VAL)},
        {"1e999", Value::Float(HUGE_VAL)},
        {"1e-999", Value::Float(0)},
        {"\"12\"", Value::String("12")},
        {"!!float 3", Value::Float(3)},
        {"!!str true", Value::String("true")},
        {"!join x", Value::String("x")},
        {"'café'", Value::String("café")},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.want) << c.text;
    // NaN is unequal to itself, so it is checked by type and isnan instead of by a row of the
    // table.
    Value nan = decode(".NaN");
    ASSERT_EQ(nan.T, Value::Type::Float);
    EXPECT_TRUE(std::isnan(nan.F));
}

TEST(Decode, CollectionsAndAliases) {
    Value v = decode("b: [1, two]\na: &x {k: null}\nc: *x\n3: 3\nb: again\n");
    ASSERT_EQ(v.T, Value::Type::Map);
    ASSERT_EQ(v.Map.size(), 5u);  // file order, the repeated key kept
    EXPECT_EQ(v.Map[0].first, Value::String("b"));
    EXPECT_EQ(v.Map[0].second, Value::MakeList({Value::Int(1), Value::String("two")}));
    // The anchored map and its alias must decode to equal values, so both entries are compared
    // with this one.
    Value inner = Value::MakeMap({{Value::String("k"), Value::Null()}});
    EXPECT_EQ(v.Map[1].second, inner);
    EXPECT_EQ(v.Map[2].second, inner);
    EXPECT_EQ(v.Map[3].first, Value::Int(3));
    EXPECT_EQ(v.Map[4].second, Value::String("again"));
    // A default-constructed node that never came from the parser decodes to null.
    EXPECT_EQ(yaml::Decode(yaml::Node()), Value::Null());
}

TEST(Decode, TextThatDoesNotFitItsTagRaises) {
    // An explicit tag does not widen what its type accepts: "yes" is no boolean even under !!bool.
    for (const char* text : {"v: !!int abc", "v: !!bool yes", "v: !!float x1"}) {
        try {
            decode(text);
            // Reached only when decode did not throw. The failure is not fatal, so the remaining
            // texts still run.
            ADD_FAILURE() << text;
        } catch (const yaml::Error& e) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test and the rest of the message stays free.
            EXPECT_EQ(e.Msg().rfind("yaml: line 1: cannot decode", 0), 0u) << e.Msg();
        }
    }
}

TEST(Encode, ScalarsAndTheirTexts) {
    struct Case {
        Value v;
        const char* text;
        const char* tag;
    };
    // Whole floats below 1e21 are written as digits and tagged !!int, so Float(80) would be read
    // back as an Int. From 1e21 up, and at 1e-7, an exponent appears, while 1.5e-6 is still
    // written out.
    const Case cases[] = {
        {Value::Null(), "null", "!!null"},
        {Value::Bool(true), "true", "!!bool"},
        {Value::Int(-80), "-80", "!!int"},
        {Value::Float(80), "80", "!!int"},
        {Value::Float(1.5), "1.5", "!!float"},
        {Value::Float(-0.25), "-0.25", "!!float"},
        {Value::Float(1e20), "100000000000000000000", "!!int"},
        {Value::Float(1e21), "1e+21", "!!float"},
        {Value::Float(1.5e-6), "0.0000015", "!!float"},
        {Value::Float(1e-7), "1e-7", "!!float"},
        {Value::Float(0.1 + 0.2), "0.30000000000000004", "!!float"},
        {Value::Float(HUGE_VAL), ".inf", "!!float"},
        {Value::Float(std::numeric_limits<double>::quiet_NaN()), ".nan", "!!float"},
        {Value::String("80"), "80", "!!str"},
        {Value::String("line\nbreak"), "line\nbreak", "!!str"},
    };
    for (const Case& c : cases) {
        NodePtr n = yaml::Encode(c.v);
        EXPECT_EQ(n->Kind, yaml::ScalarNode);
        EXPECT_EQ(n->Value, c.text);
        EXPECT_EQ(n->Tag, c.tag) << c.text;
        // Even the string "80" gets no quoting style here; its !!str tag carries the difference
        // from a number.
        EXPECT_EQ(n->Style, yaml::NoStyle);
    }
}

TEST(Encode, MapsAreSortedAndRoundTrip) {
    Value v = Value::MakeMap({
        {Value::String("zeta"), Value::String("true")},
        {Value::String("alpha"), Value::MakeList({Value::Int(1), Value::Float(2.5), Value::Null()})},
        {Value::String("B"), Value::MakeMap({{Value::String("y"), Value::Bool(false)}, {Value::String("x"), Value::String("")}})},
    });
    NodePtr n = yaml::Encode(v);
    // "B" precedes "alpha" because upper-case letters have smaller byte values. Nested maps are
    // sorted too, but lists keep their order. The empty string and "true" are quoted, since plain
    // they would read as null and a boolean.
    EXPECT_EQ(yaml::Emit(*n, 2),
              "B:\n"
              "  x: \"\"\n"
              "  y: false\n"
              "alpha:\n"
              "  - 1\n"
              "  - 2.5\n"
              "  - null\n"
              "zeta: \"true\"\n");
    Value back = yaml::Decode(*yaml::Parse(yaml::Emit(*n, 4)));
    ASSERT_EQ(back.T, Value::Type::Map);
    EXPECT_EQ(back.Map[0].first, Value::String("B"));
    EXPECT_EQ(back.Map[2].second, Value::String("true"));
    // Index 1 is "alpha" in both the unsorted input and the sorted result. Its 2.5 has a fraction,
    // so it comes back as a Float.
    EXPECT_EQ(back.Map[1].second, v.Map[1].second);
}

}  // namespace
