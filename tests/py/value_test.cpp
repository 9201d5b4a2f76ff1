/*
 * Pins down how py::Value and the types it holds behave: kinds and type names, big integers,
 * truth, conversion to double, and sharing between copies. Tables of inputs cover the conversions,
 * while the dictionary and list tests change one handle and look through another. py::Repr labels
 * failures and also checks whole contents, order included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "py/internal.h"

namespace {

using py::Value;

TEST(Value, Kinds) {
    EXPECT_EQ(Value().kind(), Value::Kind::None);
    EXPECT_EQ(Value(nullptr).kind(), Value::Kind::None);
    EXPECT_EQ(Value(true).kind(), Value::Kind::Bool);
    EXPECT_EQ(Value(7).kind(), Value::Kind::Int);
    EXPECT_EQ(Value(uint64_t(1) << 63).kind(), Value::Kind::Big);  // beyond int64_t
    EXPECT_EQ(Value(uint64_t(1) << 63).AsBig().Digits(), "9223372036854775808");
    EXPECT_EQ(Value(1.5).kind(), Value::Kind::Float);
    EXPECT_EQ(Value("x").kind(), Value::Kind::Str);
    EXPECT_EQ(Value(py::List{}).kind(), Value::Kind::List);
    EXPECT_EQ(Value(py::NewDict()).kind(), Value::Kind::Dict);
    EXPECT_EQ(Value(py::Date{"d"}).kind(), Value::Kind::Date);
    // Reading a value as the wrong kind throws; it neither converts nor gives a default.
    EXPECT_THROW(Value("x").AsInt(), std::logic_error);
}

TEST(Value, TypeName) {
    struct Case {
        Value v;
        const char* want;
    };
    // The names are those of Python, so a big integer is an int like a small one, and a missing
    // dictionary is still a dict.
    const Case cases[] = {
        {Value(), "NoneType"},         {true, "bool"},           {-3, "int"},
        {py::BigInt("1" + std::string(30, '0')), "int"},          {0.5, "float"},
        {"s", "str"},                  {py::List{}, "list"},     {py::NewDict(), "dict"},
        {py::Dict(), "dict"},          {py::Date{"x"}, "date"},
    };
    for (const auto& c : cases) EXPECT_EQ(py::TypeName(c.v), c.want);
}

TEST(Value, BigInt) {
    // Sign and digits are kept apart. Zero never stays negative, and a plus sign and leading zeros
    // are dropped.
    EXPECT_EQ(py::BigInt("-0").Neg(), false);
    EXPECT_EQ(py::BigInt("-0").Digits(), "0");
    EXPECT_EQ(py::BigInt("+00012").Digits(), "12");
    EXPECT_TRUE(py::BigInt("-00012").Neg());
    // The size of this number is one more than int64_t can hold, so it cannot be had by simply
    // negating the input in that type.
    EXPECT_EQ(py::BigInt(std::numeric_limits<int64_t>::min()).Digits(), "9223372036854775808");
    EXPECT_TRUE(py::BigInt(std::numeric_limits<int64_t>::min()).Neg());
    // An empty text, a sign without digits, a fraction, an exponent, a leading space and a hex
    // prefix are all refused.
    for (const char* bad : {"", "-", "1.0", "1e3", " 1", "0x1"})
        EXPECT_THROW(py::BigInt{std::string_view(bad)}, std::invalid_argument) << bad;
}

TEST(Value, Truthy) {
    py::Dict full = py::NewDict();
    full.Set("k", Value());
    struct Case {
        Value v;
        bool want;
    };
    // Text counts as true by being non-empty, whatever it says, so "0" and "False" are true. Nan
    // is true because it is not zero, and a date is true even when its text is empty.
    const Case cases[] = {
        {Value(), false},
        {true, true},
        {false, false},
        {0, false},
        {-1, true},
        {py::BigInt("0"), false},
        {py::BigInt("-100000000000000000000"), true},
        {0.0, false},
        {-0.0, false},
        {std::nan(""), true},
        {0.1, true},
        {"", false},
        {"0", true},
        {"False", true},
        {py::List{}, false},
        {py::List{Value()}, true},
        {py::NewDict(), false},
        {py::Dict(), false},
        {full, true},
        {py::Date{""}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(py::Truthy(c.v), c.want) << py::Repr(c.v);
}

TEST(Value, Num) {
    struct Case {
        Value v;
        double want;
        bool ok;
    };
    // Doubles near 2^53 are 2 apart, so 9007199254740993 lies halfway between ...992 and ...994
    // and goes to the one with the even significand, ...992. Integers too large for a double
    // become an infinity and still count as numbers. Text is not parsed: "1" gives 0.0 with ok
    // false.
    const Case cases[] = {
        {true, 1.0, true},
        {false, 0.0, true},
        {int64_t(9007199254740993), 9007199254740992.0, true},  // tie to even
        {int64_t(9007199254740995), 9007199254740996.0, true},
        {-2.5, -2.5, true},
        // 2^53 + 1 and 2^53 + 3 as big integers: ties to even as well.
        {py::BigInt("9007199254740993"), 9007199254740992.0, true},
        {py::BigInt("-9007199254740995"), -9007199254740996.0, true},
        {py::BigInt("1" + std::string(400, '0')), std::numeric_limits<double>::infinity(), true},
        {py::BigInt("-1" + std::string(400, '0')), -std::numeric_limits<double>::infinity(), true},
        {"1", 0.0, false},
        {Value(), 0.0, false},
        {py::List{1}, 0.0, false},
    };
    for (const auto& c : cases) {
        auto [f, ok] = py::num(c.v);
        EXPECT_EQ(f, c.want) << py::Repr(c.v);
        EXPECT_EQ(ok, c.ok) << py::Repr(c.v);
    }
}

TEST(Value, DictKeepsFirstPlaces) {
    py::Dict d = py::NewDict();
    d.Set("b", 1);
    d.Set("a", 2);
    d.Set("b", 3);
    // Setting "b" again replaced its value but did not move it behind "a".
    EXPECT_EQ(d.Keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(d.Len(), 2u);
    EXPECT_EQ(d.Get("b").AsInt(), 3);
    EXPECT_TRUE(d.Get("zz").IsNone());
    EXPECT_EQ(d.GetOr("zz", 9).AsInt(), 9);
    // A stored none is a value: GetOr gives it, not the default.
    d.Set("n", Value());
    EXPECT_TRUE(d.Has("n"));
    EXPECT_TRUE(d.GetOr("n", 9).IsNone());
    // Copies share the table.
    py::Dict e = d;
    // A change through e must show in d, and its key goes to the end of the shared order.
    e.Set("c", 4);
    EXPECT_TRUE(d.Has("c"));
    EXPECT_TRUE(d.Same(e));
    EXPECT_EQ(py::Repr(d), "{'b': 3, 'a': 2, 'n': None, 'c': 4}");
}

// A Dict made without NewDict has no table, yet every read here answers as an empty dictionary
// would, including the default from GetOr.
TEST(Value, MissingDictReadsAsEmpty) {
    py::Dict d;
    EXPECT_TRUE(d.Missing());
    EXPECT_EQ(d.Len(), 0u);
    EXPECT_FALSE(d.Has("k"));
    EXPECT_TRUE(d.Get("k").IsNone());
    EXPECT_EQ(d.GetOr("k", "dflt").AsStr(), "dflt");
    EXPECT_TRUE(d.Keys().empty());
    // Setting gives it a table of its own.
    d.Set("k", 1);
    EXPECT_FALSE(d.Missing());
    EXPECT_EQ(d.Get("k").AsInt(), 1);
}

TEST(Value, ListsAreSharedAndKeptByCopies) {
    Value a(py::List{1, "x"});
    Value b = a;
    EXPECT_EQ(a.ListId(), b.ListId());
    // Assignment points a at a new value and leaves the shared list alone.
    a = Value(2);  // b keeps the list
    // Stops the test on a wrong size, since the next line reads item 1.
    ASSERT_EQ(b.AsList().size(), 2u);
    EXPECT_EQ(b.AsList()[1].AsStr(), "x");
    // A list held in a dictionary outlives the value it was made from.
    py::Dict d = py::NewDict();
    {
        Value inner(py::List{py::List{3}});
        d.Set("l", inner);
    }
    EXPECT_EQ(py::Repr(d), "{'l': [[3]]}");
}

}  // namespace
