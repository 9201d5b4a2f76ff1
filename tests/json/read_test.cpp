/*
 * Tests the three ways of reading JSON text: json::Read takes exactly one value, json::ReadStrict
 * also refuses a key given twice, and json::ReadFirst stops after the first value and ignores what
 * follows. Expected values are built with the json constructors and compared with what was read,
 * and failures must arrive as json::Error. The tests also hold the reader to a nesting limit and
 * to a running time that does not blow up on repeated keys.
 */
#include "json/read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/write.h"
#include "support/usage.h"

namespace {

using Kind = json::Value::Kind;

TEST(ReadTest, Values) {
    json::Value v = json::Read(" {\"b\": 1, \"a\": [true, null, 1.5, \"x\", {}, []]} \n");
    ASSERT_EQ(v.kind(), Kind::Object);
    // An object that was read is not an ordered one, although Members still lists the keys as the
    // text gave them. Equality therefore ignores the order, and Write puts "a" before "b".
    EXPECT_FALSE(v.Ordered());
    EXPECT_EQ(v.Members()[0].key, "b");  // the text's order is kept
    EXPECT_EQ(v, json::Object({{"a", json::Array({true, nullptr, 1.5, "x", json::Object(), json::Array()})}, {"b", 1}}));
    EXPECT_EQ(json::Write(v, {.indent = 0, .newline = false}), R"({"a":[true,null,1.5,"x",{},[]],"b":1})");
}

TEST(ReadTest, Numbers) {
    // Whole numbers stay integers as long as they fit int64_t: 9223372036854775807 does, and one
    // more becomes a float. A fraction or exponent makes a float even of a whole amount, so 1e2 is
    // 100.0.
    struct {
        const char* in;
        json::Value want;
    } cases[] = {
        {"0", 0},
        {"-12", -12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 9223372036854775808.0},
        {"1.0", 1.0},
        {"1e2", 100.0},
        {"-0.5E-3", -0.0005},
        {"1e400", std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        // An infinite expected value is only a marker in the table: 1e400 exceeds the range of
        // double, and the reader must throw rather than return infinity.
        if (c.want.kind() == Kind::Float && std::isinf(c.want.AsFloat())) {
            EXPECT_THROW(json::Read(c.in), json::Error) << c.in;  // out of range
            continue;
        }
        EXPECT_EQ(json::Read(c.in), c.want) << c.in;
    }
}

TEST(ReadTest, StringsAndKeys) {
    EXPECT_EQ(json::Read(R"("\u00e9\ud83d\ude00\n\"")").AsString(), "\xC3\xA9\xF0\x9F\x98\x80\n\"");
    // An invalid byte inside a string is replaced by U+FFFD and is no error. The literal is split
    // because b is a hex digit and would otherwise be taken into the \xFF escape.
    EXPECT_EQ(json::Read("\"a\xFF" "b\"").AsString(), "a\xEF\xBF\xBD" "b");
    // A repeated key keeps its first place and takes its last value, so "a" stays at index 0 and
    // holds 3.
    json::Value dup = json::Read(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_EQ(dup.Size(), 2u);
    EXPECT_EQ(dup.Members()[0].key, "a");
    EXPECT_EQ(*dup.Find("a"), json::Value(3));
}

TEST(ReadTest, Errors) {
    for (const char* bad : {"", "{", "[1,]", "1 2", "nul", "{\"a\" 1}", "'x'", "[1] x", "\"\\ud800\""}) {
        try {
            json::Read(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const json::Error& e) {
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for the prefix. The check after it keeps the JSON library's own message tag out of
            // the text.
            EXPECT_EQ(std::string(e.what()).rfind("json: ", 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find("[json.exception"), std::string::npos) << e.what();
        }
    }
}

TEST(ReadTest, DepthIsBounded) {
    // Exactly kMaxDepth levels are accepted and one more is refused, which pins the limit from
    // both sides.
    std::string ok = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
    EXPECT_EQ(json::Read(ok).kind(), Kind::Array);
    std::string deep = std::string(json::kMaxDepth + 1, '[') + std::string(json::kMaxDepth + 1, ']');
    try {
        json::Read(deep);
        FAIL() << "no error";
    } catch (const json::Error& e) {
        EXPECT_STREQ(e.what(), "json: nesting deeper than 1000 levels");
    }
    // Over a million open brackets must end in an ordinary error. A reader that recursed without a
    // limit could exhaust the stack before it noticed the missing ends.
    EXPECT_THROW(json::Read(std::string(1 << 20, '[')), json::Error);
    EXPECT_THROW(json::Read(std::string(1 << 20, '{')), json::Error);
}

TEST(ReadTest, ManyKeysReadInLinearTime) {
    // 200,000 keys, each given twice, against as many keys each given once: read in a child of
    // its own each, so that the processor time is the read's alone. Keys looked up among all
    // before them would cost thousands of times more.
    auto object = [](int distinct) {
        // Keys repeat with the period given by distinct. With 100000, k5 is written at i = 5 and
        // again at i = 100005, so the value that must survive is 100005.
        std::string s = "{";
        for (int i = 0; i < 200000; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i % distinct) + "\":" + std::to_string(i);
        return s + "}";
    };
    const std::string twice = object(100000), once = object(200000);
    const support::Weighed w = support::Weigh(
        [&] {
            return support::MeasureForked([&] {
                json::Value v = json::Read(twice);
                // The value exists only in the child, so the facts to check are put into the text
                // it returns.
                return std::to_string(v.Size()) + " keys, k5 " + (*v.Find("k5") == json::Value(100005) ? "last" : "not last");
            });
        },
        [&] { return support::MeasureForked([&] { return std::to_string(json::Read(once).Size()); }); }, 4);
    ASSERT_TRUE(w.work.ok);
    EXPECT_EQ(w.work.result, "100000 keys, k5 last");
    // The result is checked in every build, but the cost only without sanitizers, which distort
    // processor time.
    if (!support::kSanitized) {
        EXPECT_TRUE(w.within()) << w.describe();
    }
}

}  // namespace

namespace {

// A strict reading refuses a key given twice in any object, at any depth, and anything after the
// value; every other text reads as Read reads it.
TEST(ReadTest, StrictRefusesKeysGivenTwiceAndTextAfter) {
    // The word "syntax" stands for errors where only the end of the message is compared. The key
    // of 5000 letters shows that a message quotes the first 60 and an ellipsis. Keys that differ
    // in case, or that sit in different objects, are not repeats.
    struct {
        std::string in, error;  // empty: reads
    } cases[] = {
        {R"({"yaml": "a", "yaml": "b"})", R"(json: key "yaml" is given twice)"},
        {R"({"ops": [{"op": "set", "value": 1, "value": 2}]})", R"(json: key "value" is given twice)"},
        {R"({"a": {"b": {"c": 1, "c": 1}}})", R"(json: key "c" is given twice)"},
        {R"({"yaml": 1, "yaml": 2})", R"(json: key "yaml" is given twice)"},
        {"{\"" + std::string(5000, 'k') + "\": 1, \"" + std::string(5000, 'k') + "\": 2}",
         "json: key \"" + std::string(60, 'k') + "…\" is given twice"},
        {R"({"yaml": "a"} {"yaml": "b"})", "syntax"},
        {R"({"yaml": "a"}x)", "syntax"},
        {R"({"yaml": "a", "YAML": "b", "a": [1, 1], "b": {"a": 1}})", ""},
        {" {\"yaml\": \"a\"} \n", ""},
    };
    for (const auto& c : cases) {
        // One input is over 10,000 characters long, so the trace shows only its beginning.
        SCOPED_TRACE(c.in.substr(0, 80));
        if (c.error.empty()) {
            EXPECT_EQ(json::ReadStrict(c.in), json::Read(c.in));
            continue;
        }
        try {
            json::ReadStrict(c.in);
            ADD_FAILURE() << "no error";
        } catch (const json::Error& e) {
            if (c.error == "syntax")
                EXPECT_TRUE(std::string(e.what()).ends_with("expected end of input")) << e.what();
            else
                EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(ReadTest, FirstValueOnly) {
    struct {
        const char* in;
        json::Value want;
    } cases[] = {
        {"[1] x", json::Array({1})},
        {"{\"a\": 1}{\"a\": 2}", json::Object({{"a", 1}})},
        {" 7 \n garbage", 7},
        {"\"s\"]", "s"},
    };
    // The text after the value need not be JSON at all: " 7 \n garbage" gives 7.
    for (const auto& c : cases) EXPECT_EQ(json::ReadFirst(c.in), c.want) << c.in;
    // A value cut short still fails: nothing after it is needed to see that.
    for (const char* bad : {"", "{\"a\": ", "[1,", "x"}) EXPECT_THROW(json::ReadFirst(bad), json::Error) << bad;
}

}  // namespace
