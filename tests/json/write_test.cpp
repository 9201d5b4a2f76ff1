/*
 * Tests json::Write in two ways. Fixed cases compare its text exactly, covering layout, key order,
 * string escapes and number forms, and check that NaN and infinity are refused. The PythonCheck
 * tests then write values to temporary files and let Python's json module read them, comparing
 * either the whole text or the bits and digits of each number. Those tests are skipped where
 * Python is not available.
 */
#include "json/write.h"
#include "support/run.h"
#include "support/temp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

namespace {

// Gives the compact form on one line without the final newline, so the cases below can state just
// the value's own text.
std::string line(const json::Value& v) {
    std::string s = json::Write(v, {.indent = 0, .newline = false});
    return s;
}

TEST(WriteTest, NestedValues) {
    // The keys go in as ok, exit, errors and come out sorted, at every level, because this is an
    // Object.
    json::Value report = json::Object({
        {"ok", false},
        {"exit", 2},
        {"errors", json::Array({
                       json::Object({{"message", "unknown key"}, {"path", "blocks[1].text"}, {"line", 4}, {"hint", "h"}}),
                       json::Object({{"message", "y"}}),
                   })},
    });
    EXPECT_EQ(json::Write(report),
              "{\n"
              "  \"errors\": [\n"
              "    {\n"
              "      \"hint\": \"h\",\n"
              "      \"line\": 4,\n"
              "      \"message\": \"unknown key\",\n"
              "      \"path\": \"blocks[1].text\"\n"
              "    },\n"
              "    {\n"
              "      \"message\": \"y\"\n"
              "    }\n"
              "  ],\n"
              "  \"exit\": 2,\n"
              "  \"ok\": false\n"
              "}\n");

    // A Record is written in the order given, so "name" stays first. Empty arrays and objects stay
    // closed on one line even when the output is indented.
    json::Value listing = json::Array({json::Record({
        {"name", "note"},
        {"source", "built-in"},
        {"file", ""},
        {"hides", json::Array()},
        {"preset", nullptr},
        {"params", json::Object()},
        {"nested", json::Array({json::Array({1, 2}), json::Array()})},
    })});
    EXPECT_EQ(json::Write(listing),
              "[\n"
              "  {\n"
              "    \"name\": \"note\",\n"
              "    \"source\": \"built-in\",\n"
              "    \"file\": \"\",\n"
              "    \"hides\": [],\n"
              "    \"preset\": null,\n"
              "    \"params\": {},\n"
              "    \"nested\": [\n"
              "      [\n"
              "        1,\n"
              "        2\n"
              "      ],\n"
              "      []\n"
              "    ]\n"
              "  }\n"
              "]\n");
}

TEST(WriteTest, Scalars) {
    struct {
        json::Value v;
        std::string want;
    } cases[] = {
        {json::Value(), "null\n"},
        {json::Value(true), "true\n"},
        {json::Array(), "[]\n"},
        {json::Object(), "{}\n"},
        {json::Value("x"), "\"x\"\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::Write(c.v), c.want);
    // An indent of 0 removes the line breaks and spaces inside the value, but the final newline is
    // a separate option and stays on.
    EXPECT_EQ(json::Write(json::Object({{"a", json::Array({1, 2})}, {"b", json::Object()}}), {.indent = 0}),
              "{\"a\":[1,2],\"b\":{}}\n");
    EXPECT_EQ(line(json::Array({1, "x"})), "[1,\"x\"]");
    EXPECT_EQ(json::Write(json::Array({1}), {.indent = 4}), "[\n    1\n]\n");
}

TEST(WriteTest, KeysInByteOrder) {
    // Keys sort by their bytes, not by any language's rules: the empty key first, then B (42), a
    // (61), "a b", z (7A) and last é, whose first byte is C3.
    json::Value v = json::Object({{"z", 1}, {"\xC3\xA9", 2}, {"a", 3}, {"B", 4}, {"", 5}, {"a b", 6}});
    EXPECT_EQ(line(v), "{\"\":5,\"B\":4,\"a\":3,\"a b\":6,\"z\":1,\"\xC3\xA9\":2}");
}

TEST(WriteTest, Strings) {
    struct {
        std::string in;
        std::string want;
    } cases[] = {
        {"<a & b>", R"("<a & b>")"},
        {"\"\\/", R"("\"\\/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")"},
        {"\xFF", R"("\ufffd")"},
        {"a\xE2\x82" "b", R"("a\ufffd\ufffdb")"},
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(line(json::Value(c.in)), c.want) << c.in;
    EXPECT_EQ(json::Write(json::Value("<a & b>"), {.indent = 0, .newline = false, .escapeHTML = true}),
              R"("\u003ca \u0026 b\u003e")");
    // Keys follow the same escape rules as string values.
    EXPECT_EQ(line(json::Object({{"\xE2\x80\xA8<", 1}})), R"({"\u2028<":1})");
}

TEST(WriteTest, Numbers) {
    // Floats use the shortest digits that read back the same. Plain notation covers 0.000001 and
    // 1e20, while 1e-7 and 1e21 switch to an exponent, written without padding zeros. A whole
    // float such as 3.0 loses its point, and negative zero keeps its sign.
    struct {
        json::Value v;
        std::string want;
    } cases[] = {
        {0, "0"},
        {-1, "-1"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {3.0, "3"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {0.1f, "0.1"},
        {-2.5, "-2.5"},
        {123456789.0, "123456789"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e21, "1.5e+21"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1.234e-10, "1.234e-10"},
        {1e-100, "1e-100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(line(c.v), c.want);
}

TEST(WriteTest, NonFiniteFloatsAreRefused) {
    // JSON has no way to spell NaN or infinity, so the writer throws, also when the number sits
    // inside an array.
    try {
        json::Write(json::Array({1, std::numeric_limits<double>::quiet_NaN()}));
        FAIL() << "no error";
    } catch (const json::Error& e) {
        EXPECT_STREQ(e.what(), "json: unsupported value: NaN");
    }
    EXPECT_THROW(json::Write(json::Value(std::numeric_limits<double>::infinity())), json::Error);
    EXPECT_THROW(json::Write(json::Value(-std::numeric_limits<double>::infinity())), json::Error);
}

// Python's json module as an independent reader and writer.
class PythonCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so no test here starts
        // Python without this check.
        if (!support::havePython("json, struct")) GTEST_SKIP() << "/usr/bin/python3 with json is not available";
    }
    std::string file(const std::string& name, const std::string& content) {
        std::string p = (dir_ / name).string();
        // The stream is a temporary that closes at the end of this statement, so the content is
        // fully on disk before the path is passed to Python.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Collects only what the command prints to standard output. The exit status is dropped, so a
    // failed command shows up as missing or different text in the caller's comparison.
    static std::string run(const std::string& cmd) {
        std::string out;
        FILE* f = popen(cmd.c_str(), "r");
        if (f == nullptr) return "popen failed";
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
        return out;
    }
    support::TempDir tmp_{"json_write_test"};
    // This is initialised from tmp_, so it must stay declared after it.
    std::filesystem::path dir_ = tmp_.root;
};

TEST_F(PythonCheck, SameBytesAsPythonForFloatFreeValues) {
    // The value 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that
    // integers do not pass through floating point. Floats are left out because Python spells some
    // differently, such as 1e-07 for 1e-7.
    json::Value v = json::Object({
        {"title", "Caf\xC3\xA9 <b> & \"quotes\" \\ /"},
        {"ctrl", std::string("\x01\x1f\b\f\n\r\t\x7f", 8)},
        {"emoji", "\xF0\x9F\x98\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        {"counts", json::Array({0, -1, 9007199254740993LL, std::numeric_limits<int64_t>::max()})},
        {"nested", json::Object({{"b", json::Array({json::Object(), json::Array(), nullptr, true, false})},
                                 {"a", json::Object({{"z", "y"}, {"\xC3\xA9", 1}, {"Z", 2}})}})},
        {"", ""},
    });
    std::string ours = json::Write(v);
    // Python sorts keys by code point, which gives the same order as sorting their UTF-8 bytes, so
    // both texts can be compared whole.
    std::string p = file("a.json", ours);
    std::string theirs = run("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1],encoding=\"utf-8\")); "
                             "sys.stdout.write(json.dumps(d, indent=2, sort_keys=True, ensure_ascii=False) + \"\\n\")' " + p);
    EXPECT_EQ(ours, theirs);
}

TEST_F(PythonCheck, FloatsReadBackWithPythonsShortestDigits) {
    // The fixed seed makes the generator give the same sequence on each run.
    std::mt19937_64 rng(11);
    json::Value list = json::Array();
    std::string bits;
    // Each number goes into the list and its bit pattern goes on a line of its own, in the same
    // order, so the script can pair them by position.
    auto add = [&](double d) {
        list.Push(d);
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        bits += std::to_string(b) + "\n";
    };
    for (double d : {0.0, -0.0, 1.0, 0.1, 1e-6, 1e-7, 1e21, 1e20, 5e-324, 1.7976931348623157e308, 123456.0, 2.5e-5})
        add(d);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exp(-30, 30);
    // Random bit patterns reach the whole range of exponents, and those that are NaN or infinite
    // are skipped because Write refuses them. The second number of each round has a moderate size,
    // at most about 1e30.
    for (int i = 0; i < 3000; ++i) {
        uint64_t b = rng();
        double d;
        std::memcpy(&d, &b, sizeof d);
        if (std::isfinite(d)) add(d);
        add(unit(rng) * std::pow(10.0, exp(rng)));
    }
    std::string p = file("f.json", json::Write(list));
    std::string q = file("bits.txt", bits);
    // For each number: the bits must match, and our digits must be Python's shortest repr digits.
    std::string script = R"(
import json, struct, sys, re
text = open(sys.argv[1]).read()
raw = re.findall(r'-?[0-9][0-9.e+-]*', text)
vals = json.loads(text, parse_int=float)
want = [int(x) for x in open(sys.argv[2]).read().split()]
def digits(s):
    m = s.lstrip('-').split('e')[0].replace('.', '')
    return m.strip('0') or '0'
bad = 0
for r, v, b in zip(raw, vals, want):
    if struct.unpack('<Q', struct.pack('<d', v))[0] != b or digits(r) != digits(repr(v)):
        bad += 1
        if bad < 5: print('mismatch', r, repr(v))
print('checked', len(raw), 'bad', bad)
)";
    std::string s = file("check.py", script);
    std::string out = run("/usr/bin/python3 " + s + " " + p + " " + q);
    // The count appears only if the script ran to its end, so a script that stops early fails here
    // as well.
    EXPECT_NE(out.find(" bad 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
}

}  // namespace
