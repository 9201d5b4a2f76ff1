// Which node each comment belongs to, and that comments come back where they were.
#include <gtest/gtest.h>

#include "testutil.h"
#include "yaml/yaml.h"

namespace {

using yamltest::At;
using yaml::NodePtr;

const char kDoc[] =
    "# Weekly plan\n"
    "\n"
    "version: 1  # format\n"
    "title: Plan # line on the title\n"
    "blocks:\n"
    "  # the header block\n"
    "  - type: header\n"
    "    kicker: Today\n"
    "  - Milk # a bare item\n"
    "  - type: checklist # kind\n"
    "    items: [Milk, Eggs] # short list\n"
    "    note: |  # literal\n"
    "      two\n"
    "      lines\n"
    "    extra:\n"
    "      # about a\n"
    "      a: 1\n"
    "      # foot of extra\n"
    "    # foot of the checklist\n"
    "  -   # dash alone\n"
    "    type: end\n"
    "\n"
    "  # foot of blocks\n"
    "# foot of the document\n";

struct Placement {
    const char* path;
    const char* head;
    const char* line;
    const char* foot;
};

TEST(Comments, Placement) {
    NodePtr doc = yaml::Parse(kDoc);
    const Placement cases[] = {
        {"version@key", "# Weekly plan\n", "# format", ""},
        {"version", "", "", ""},
        {"title@key", "", "# line on the title", ""},
        {"blocks", "", "", "\n# foot of blocks"},
        {"blocks[0]", "# the header block", "", ""},
        {"blocks[0].type@key", "", "", ""},
        {"blocks[1]", "", "# a bare item", ""},
        {"blocks[2]", "", "", "# foot of the checklist"},
        {"blocks[2].type@key", "", "# kind", ""},
        {"blocks[2].items@key", "", "# short list", ""},
        {"blocks[2].items", "", "", ""},
        {"blocks[2].note@key", "", "# literal", ""},
        {"blocks[2].extra", "", "", "# foot of extra"},
        {"blocks[2].extra.a@key", "# about a", "", ""},
        {"blocks[3]", "", "# dash alone", ""},
        {"", "", "", "# foot of the document"},
    };
    for (const Placement& c : cases) {
        NodePtr n = At(doc, c.path);
        EXPECT_EQ(n->HeadComment, c.head) << c.path;
        EXPECT_EQ(n->LineComment, c.line) << c.path;
        EXPECT_EQ(n->FootComment, c.foot) << c.path;
    }
}

TEST(Comments, RoundTripKeepsEveryComment) {
    NodePtr doc = yaml::Parse(kDoc);
    const std::string expected =
        "# Weekly plan\n"
        "\n"
        "version: 1 # format\n"
        "title: Plan # line on the title\n"
        "blocks:\n"
        "  # the header block\n"
        "  - type: header\n"
        "    kicker: Today\n"
        "  - Milk # a bare item\n"
        "  - type: checklist # kind\n"
        "    items: [Milk, Eggs] # short list\n"
        "    note: | # literal\n"
        "      two\n"
        "      lines\n"
        "    extra:\n"
        "      # about a\n"
        "      a: 1\n"
        "      # foot of extra\n"
        "    # foot of the checklist\n"
        "  - # dash alone\n"
        "    type: end\n"
        "\n"
        "  # foot of blocks\n"
        "# foot of the document\n";
    std::string out = yaml::Emit(*doc, 2);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(yaml::Emit(*yaml::Parse(out), 2), out);
}

// Part of the studio's contract: replacing a value keeps the comment of its line.
TEST(Comments, ReplacingAValueKeepsTheLineComment) {
    NodePtr doc = yaml::Parse("size: 20  # points\nlabel: 'x' # quoted\n");
    NodePtr top = yaml::Follow(doc);
    top->Content[1] = yaml::NewScalar("30", "!!int");
    top->Content[3] = yaml::NewScalar("y");
    EXPECT_EQ(yaml::Emit(*doc, 2), "size: 30 # points\nlabel: y # quoted\n");
}

TEST(Comments, MoreForms) {
    struct Case {
        const char* text;
        const char* path;
        const char* head;
        const char* line;
        const char* foot;
    };
    const Case cases[] = {
        // a comment after "---" belongs to the document
        {"--- # doc\na: 1\n", "a@key", "", "", ""},
        // a block scalar's header comment goes to its item
        {"- | # c\n  text\n- b\n", "[0]", "", "# c", ""},
        // an anchor before a block mapping, then the comment
        {"- &x # c\n  a: 1\n", "[0]", "", "# c", ""},
        // a comment between a key and its value on the next line
        {"a:\n  # about the value\n  text\n", "a", "# about the value", "", ""},
        // a less indented comment after a nested mapping goes to the next key
        {"a:\n  x: 1\n# head of b\nb: 2\n", "b@key", "# head of b", "", ""},
        {"a:\n  x: 1\n# head of b\nb: 2\n", "a", "", "", ""},
        // a sequence written flush with its key: a comment at the key's column is the
        // next key's
        {"a:\n- x\n# head of b\nb: 2\n", "b@key", "# head of b", "", ""},
        // blank lines around comments stay with them
        {"a: 1\n\n# b\n\nb: 2\n", "b@key", "\n# b\n", "", ""},
        // comments inside a flow collection
        {"k: [a, # first\n  b]\n", "k[0]", "", "# first", ""},
        {"k: [a,\n  # before b\n  b,\n  # last\n]\n", "k", "", "", "# last"},
        {"k: [a,\n  # before b\n  b,\n  # last\n]\n", "k[1]", "# before b", "", ""},
        // a key whose value is a flow collection holds the comment of the line
        {"k: {a: 1} # c\n", "k@key", "", "# c", ""},
        // an empty value's comment
        {"k: # c\nn: 1\n", "k@key", "", "# c", ""},
        // a top-level scalar
        {"# h\nhello # l\n# f\n", "", "# h", "# l", ""},
    };
    for (const Case& c : cases) {
        NodePtr doc = yaml::Parse(c.text);
        NodePtr n = At(doc, c.path);
        EXPECT_EQ(n->HeadComment, c.head) << c.text;
        EXPECT_EQ(n->LineComment, c.line) << c.text;
        EXPECT_EQ(n->FootComment, c.foot) << c.text;
        std::string out = yaml::Emit(*doc, 2);
        EXPECT_EQ(yaml::Emit(*yaml::Parse(out), 2), out) << c.text;
    }
    EXPECT_EQ(yaml::Parse("--- # doc\na: 1\n")->HeadComment, "# doc");
    EXPECT_EQ(yaml::Parse("# h\nhello # l\n# f\n")->FootComment, "# f");
}

TEST(Comments, HashInsideTextsIsNoComment) {
    NodePtr doc = yaml::Parse(
        "a: x#y\n"
        "b: 'q # not'\n"
        "c: \"r # not\"\n"
        "d: |\n"
        "  # content\n"
        "e: !local v\n"
        "f: [u#v]\n");
    EXPECT_EQ(At(doc, "a")->Value, "x#y");
    EXPECT_EQ(At(doc, "d")->Value, "# content\n");
    EXPECT_EQ(At(doc, "e")->Tag, "!local");
    EXPECT_EQ(At(doc, "f[0]")->Value, "u#v");
    for (const char* k : {"a", "b", "c", "d", "e", "f"}) {
        EXPECT_EQ(At(doc, std::string(k) + "@key")->LineComment, "") << k;
        EXPECT_EQ(At(doc, k)->LineComment, "") << k;
    }
    EXPECT_EQ(yaml::Follow(doc)->FootComment, "");
}

TEST(Comments, CrlfAndMultibyteText) {
    NodePtr doc = yaml::Parse("# h\r\nname: 東京 # city\r\n# f\r\n");
    EXPECT_EQ(At(doc, "name@key")->HeadComment, "# h");
    EXPECT_EQ(At(doc, "name@key")->LineComment, "# city");
    EXPECT_EQ(yaml::Follow(doc)->FootComment, "# f");
}

}  // namespace
