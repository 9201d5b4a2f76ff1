/*
 * Tests json::Value, the type that holds any JSON value, without reading or writing JSON text. The
 * cases cover which kind each constructor gives, the errors for using a value as the wrong kind,
 * and lookup and change of object members. They also fix the difference between the two sorts of
 * object: Object compares without regard to order, while Record is ordered and its order counts.
 * The last test covers how values appear in text::Format.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "text/format.h"

namespace {

using Kind = json::Value::Kind;

TEST(ValueTest, KindsFromConstructors) {
    // Integer types of any width become Int when the value fits int64_t. The largest uint64_t does
    // not, so it becomes a Float.
    struct {
        json::Value v;
        Kind want;
    } cases[] = {
        {json::Value(), Kind::Null},
        {json::Value(nullptr), Kind::Null},
        {json::Value(true), Kind::Bool},
        {json::Value(3), Kind::Int},
        {json::Value(3u), Kind::Int},
        {json::Value(size_t{7}), Kind::Int},
        {json::Value(std::numeric_limits<int64_t>::min()), Kind::Int},
        {json::Value(std::numeric_limits<uint64_t>::max()), Kind::Float},
        {json::Value(1.5), Kind::Float},
        {json::Value(1.5f), Kind::Float},
        {json::Value("s"), Kind::String},
        {json::Value(std::string("s")), Kind::String},
        {json::Value(std::string_view("s")), Kind::String},
        {json::Array(), Kind::Array},
        {json::Object(), Kind::Object},
        {json::Record(), Kind::Object},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].v.kind(), cases[i].want) << "row " << i;
    // A null C string becomes an empty string, not a null value; AsString would throw otherwise.
    EXPECT_EQ(json::Value(static_cast<const char*>(nullptr)).AsString(), "");
    // Plain widening of 0.1f gives about 0.10000000149, which is not equal to 0.1. The float
    // constructor has to keep the short decimal value for this to hold.
    EXPECT_EQ(json::Value(0.1f).AsFloat(), 0.1);
    // An integer may be read as a float, but not the other way round: AsInt on 1.5 throws in the
    // next test.
    EXPECT_EQ(json::Value(7).AsFloat(), 7.0);
}

TEST(ValueTest, WrongKindThrows) {
    try {
        json::Value(1).AsString();
        FAIL() << "no error";
    } catch (const json::Error& e) {
        EXPECT_STREQ(e.what(), "json: want a string, got a whole number");
    }
    EXPECT_THROW(json::Value(1.5).AsInt(), json::Error);
    EXPECT_THROW(json::Value("x").Push(1), json::Error);
    EXPECT_THROW(json::Array().Set("k", 1), json::Error);
    EXPECT_THROW(json::Value().Find("k"), json::Error);
    // Size does not throw on a value without members or items; it gives 0, even for a string with
    // text in it.
    EXPECT_EQ(json::Value("x").Size(), 0u);
}

TEST(ValueTest, AtFindsOrThrows) {
    const json::Value o = json::Object({{"a", json::Array({json::Value(1), json::Value("two")})}});
    EXPECT_EQ(o.At("a").At(1).AsString(), "two");
    EXPECT_EQ(o.At("a").At(0).AsInt(), 1);
    try {
        o.At("b");
        FAIL() << "no error";
    } catch (const json::Error& e) {
        EXPECT_STREQ(e.what(), "json: no key \"b\"");
    }
    try {
        o.At("a").At(2);
        FAIL() << "no error";
    } catch (const json::Error& e) {
        EXPECT_STREQ(e.what(), "json: no item 2 of 2");
    }
    // A number asks for an array item, so it is refused on an object even though the object has a
    // member.
    EXPECT_THROW(o.At(0), json::Error);
}

TEST(ValueTest, ObjectsReplaceInPlace) {
    json::Value r = json::Record({{"b", 1}, {"a", 2}});
    // Set returns the object, so calls can be chained. Setting "b" again changes its value at
    // index 0 and adds nothing, which leaves three members in the order b, a, c.
    r.Set("c", 3).Set("b", 10);
    ASSERT_EQ(r.Size(), 3u);
    EXPECT_EQ(r.Members()[0].key, "b");
    EXPECT_EQ(r.Members()[0].value, json::Value(10));
    EXPECT_EQ(r.Members()[2].key, "c");
    ASSERT_NE(r.Find("a"), nullptr);
    EXPECT_EQ(*r.Find("a"), json::Value(2));
    EXPECT_EQ(r.Find("zz"), nullptr);
    // Remove reports whether the key was there, so the second call returns false.
    EXPECT_TRUE(r.Remove("a"));
    EXPECT_FALSE(r.Remove("a"));
    EXPECT_EQ(r.Size(), 2u);
    EXPECT_TRUE(r.Ordered());
    EXPECT_FALSE(json::Object().Ordered());
    // A repeated key in a literal keeps the last value.
    EXPECT_EQ(json::Object({{"k", 1}, {"k", 2}}), json::Object({{"k", 2}}));
}

TEST(ValueTest, OptionalKeysAndListsOfPlainValues) {
    json::Value r = json::Record();
    // Empty text, zero, null, false and an empty array are all left out, so of these eight calls
    // only "message" and "count" add a member.
    r.SetOmitEmpty("message", "m").SetOmitEmpty("path", "").SetOmitEmpty("line", 0).SetOmitEmpty("hint", nullptr);
    r.SetOmitEmpty("list", json::Array()).SetOmitEmpty("flag", false).SetOmitEmpty("count", 2);
    EXPECT_EQ(r, json::Record({{"message", "m"}, {"count", 2}}));
    // The kind is checked even when the value would be left out: 0 adds nothing to an object, yet
    // on an array the call still throws.
    EXPECT_THROW(json::Array().SetOmitEmpty("k", 0), json::Error);
    std::vector<std::string> names{"b", "a"};
    EXPECT_EQ(json::Array(names), json::Array({"b", "a"}));
    EXPECT_EQ(json::Array(std::vector<int>{1, 2}), json::Array({1, 2}));
    EXPECT_EQ(json::Array(std::vector<std::string>{}).Size(), 0u);
}

TEST(ValueTest, Equality) {
    // Order is ignored for Object and counts for Record, and the two never match here even with
    // the same members. Likewise the integer 1 and the float 1.0 differ.
    EXPECT_EQ(json::Object({{"a", 1}, {"b", 2}}), json::Object({{"b", 2}, {"a", 1}}));
    EXPECT_NE(json::Record({{"a", 1}, {"b", 2}}), json::Record({{"b", 2}, {"a", 1}}));
    EXPECT_NE(json::Object({{"a", 1}}), json::Record({{"a", 1}}));
    EXPECT_NE(json::Value(1), json::Value(1.0));
    EXPECT_EQ(json::Array({1, "a", nullptr}), json::Array({1, "a", json::Value()}));
    EXPECT_NE(json::Array({1}), json::Array({1, 1}));
    EXPECT_NE(json::Object({{"a", 1}}), json::Object({{"b", 1}}));
}

TEST(ValueTest, PrintsWithPlaceholders) {
    // An Object prints as a map with sorted keys, so "a" comes before "b" here, whereas a Record
    // below prints only its values, in their own order.
    json::Value v = json::Array({1, "a b", nullptr, 1e6, true, json::Object({{"b", 1}, {"a", json::Array({2})}})});
    EXPECT_EQ(text::Format("%v", v), "[1 a b <nil> 1e+06 true map[a:[2] b:1]]");
    EXPECT_EQ(text::Format("%q", json::Array({"x", "y"})), R"(["x" "y"])");
    EXPECT_EQ(text::Format("= %v", json::Record({{"z", 1}, {"a", "t"}})), "= {1 t}");
    EXPECT_EQ(text::Format("%v", json::Value()), "<nil>");
}

}  // namespace
