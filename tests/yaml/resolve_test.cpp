// Tags of plain scalars: the YAML 1.2 core schema, with the choices pinned here.
#include <gtest/gtest.h>

#include "yaml/yaml.h"

namespace {

struct TagCase {
    const char* text;
    const char* tag;
};

const TagCase kPlain[] = {
    // null
    {"", "!!null"},
    {"~", "!!null"},
    {"null", "!!null"},
    {"Null", "!!null"},
    {"NULL", "!!null"},
    {"nULL", "!!str"},
    {"~~", "!!str"},
    // booleans: only the three spellings of true and false
    {"true", "!!bool"},
    {"True", "!!bool"},
    {"TRUE", "!!bool"},
    {"false", "!!bool"},
    {"False", "!!bool"},
    {"FALSE", "!!bool"},
    {"tRUE", "!!str"},
    {"yes", "!!str"},
    {"no", "!!str"},
    {"on", "!!str"},
    {"off", "!!str"},
    {"y", "!!str"},
    {"Yes", "!!str"},
    // integers: decimal with a sign, 0o octal, 0x hexadecimal (lower-case prefixes, no sign)
    {"0", "!!int"},
    {"-0", "!!int"},
    {"42", "!!int"},
    {"+12", "!!int"},
    {"-17", "!!int"},
    {"012", "!!int"},
    {"0x1F", "!!int"},
    {"0xff", "!!int"},
    {"0o17", "!!int"},
    {"99999999999999999999", "!!int"},
    {"0X1F", "!!str"},
    {"0O17", "!!str"},
    {"-0x1F", "!!str"},
    {"0x", "!!str"},
    {"0o8", "!!str"},
    {"0b101", "!!str"},
    {"1_000", "!!str"},
    {"1,000", "!!str"},
    {"1:20", "!!str"},
    {"+", "!!str"},
    {"-", "!!str"},
    // floats
    {"1.5", "!!float"},
    {"-1.5", "!!float"},
    {"1.", "!!float"},
    {".5", "!!float"},
    {"+.5", "!!float"},
    {"1e3", "!!float"},
    {"1E3", "!!float"},
    {"1e+3", "!!float"},
    {"1.5e-3", "!!float"},
    {"0.0", "!!float"},
    {".inf", "!!float"},
    {".Inf", "!!float"},
    {".INF", "!!float"},
    {"-.inf", "!!float"},
    {"+.inf", "!!float"},
    {".nan", "!!float"},
    {".NaN", "!!float"},
    {".NAN", "!!float"},
    {"-.nan", "!!str"},
    {".Nan", "!!str"},
    {"inf", "!!str"},
    {"nan", "!!str"},
    {".", "!!str"},
    {".e3", "!!str"},
    {"e3", "!!str"},
    {"1e", "!!str"},
    {"1e+", "!!str"},
    {"1.5.5", "!!str"},
    {"1_000.5", "!!str"},
    // the rest are texts
    {"2024-01-05", "!!str"},
    {"<<", "!!str"},
    {"=", "!!str"},
    {"hello", "!!str"},
    {"12 apples", "!!str"},
};

TEST(ResolvePlain, CoreSchemaTable) {
    for (const TagCase& c : kPlain) EXPECT_EQ(yaml::ResolvePlain(c.text), c.tag) << "text \"" << c.text << "\"";
}

// The reader gives every plain scalar the same tag, and quoted or block scalars "!!str".
TEST(ResolvePlain, ReaderTagsEveryPlainForm) {
    for (const TagCase& c : kPlain) {
        // The empty value is a case of its own below; a lone "-" would start a list.
        if (!*c.text || std::string_view(c.text) == "-") continue;
        std::string doc = std::string("v: ") + c.text + "\n";
        yaml::NodePtr root = yaml::Parse(doc);
        const yaml::Node& v = *root->Content[0]->Content[1];
        EXPECT_EQ(v.Tag, c.tag) << doc;
        EXPECT_EQ(v.Value, c.text) << doc;
    }
}

TEST(ResolvePlain, QuotedBlockAndExplicitTags) {
    struct Case {
        const char* doc;
        const char* tag;
        bool tagged;
    };
    const Case cases[] = {
        {"v: \"12\"", "!!str", false},
        {"v: 'true'", "!!str", false},
        {"v: |\n  12\n", "!!str", false},
        {"v: >\n  null\n", "!!str", false},
        {"v:", "!!null", false},
        {"v: ! 12", "!!str", false},
        {"v: !!str 12", "!!str", true},
        {"v: !!int \"12\"", "!!int", true},
        {"v: !join [a, b]", "!join", true},
        {"v: !<tag:yaml.org,2002:float> 1", "!!float", true},
        {"v: !<tag:example.com,2024:x> 1", "tag:example.com,2024:x", true},
        {"v: [a]", "!!seq", false},
        {"v: {a: 1}", "!!map", false},
    };
    for (const Case& c : cases) {
        yaml::NodePtr root = yaml::Parse(c.doc);
        const yaml::Node& v = *root->Content[0]->Content[1];
        EXPECT_EQ(v.Tag, c.tag) << c.doc;
        EXPECT_EQ((v.Style & yaml::TaggedStyle) != yaml::NoStyle, c.tagged) << c.doc;
    }
}

}  // namespace
