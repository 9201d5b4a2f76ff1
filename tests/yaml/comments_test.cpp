// Which node each comment belongs to, and that comments come back where they were.
#include <gtest/gtest.h>

#include <random>
#include <set>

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
    std::string out = yaml::Emit(*doc, 2);
    EXPECT_EQ(out, kDoc);  // the text it was read from
    EXPECT_EQ(yaml::Emit(*yaml::Parse(out), 2), out);
}

// Part of the studio's contract: replacing a value keeps the comment of its line, and the
// space before it.
TEST(Comments, ReplacingAValueKeepsTheLineComment) {
    NodePtr doc = yaml::Parse("size: 20  # points\nlabel: 'x' # quoted\n");
    NodePtr top = yaml::Follow(doc);
    top->Content[1] = yaml::NewScalar("30", "!!int");
    top->Content[3] = yaml::NewScalar("y");
    EXPECT_EQ(yaml::Emit(*doc, 2), "size: 30  # points\nlabel: y # quoted\n");
}

// The blanks before a comment at the end of a line are the user's layout (comments lined up
// in a column, a tab): written back as they were. A comment the program adds gets one space.
TEST(Comments, LineCommentsKeepTheSpaceBeforeThem) {
    const char* const same[] = {
        "paper: 80   # eighty millimetres\nstyle: modern # the look\n",
        "a: 1\t# after a tab\nb: 2 \t  # mixed\n",
        "items:\n  - Milk      # two\n  - Eggs # a dozen\n",
        "k: [a, b]    # flow\nm: {x: 1}  # flow map\n",
        "note: |    # literal\n  two\n  lines\n",
        "- &x    # anchored\n  a: 1\n",
        "empty:     # nothing\nn: 1\n",
        "# head\nhello   # top\n",
    };
    for (const char* text : same) EXPECT_EQ(yaml::Emit(*yaml::Parse(text), 2), text);

    NodePtr doc = yaml::Parse("a: 1   # c\nb: 2\n");
    EXPECT_EQ(At(doc, "a@key")->LineComment, "# c");
    EXPECT_EQ(At(doc, "a@key")->LineCommentGap, "   ");
    At(doc, "b@key")->LineComment = "# new";
    EXPECT_EQ(yaml::Emit(*doc, 2), "a: 1   # c\nb: 2 # new\n");
    // A copy keeps it too (the studio's duplicate).
    EXPECT_EQ(yaml::Emit(*yaml::DeepCopy(*doc), 2), "a: 1   # c\nb: 2 # new\n");
    // A tab after a dash would read as indentation: a flow item written in block form keeps
    // its comment on the dash's line after a space.
    NodePtr item = yaml::Parse("- {a: 1}\t# c\n");
    yaml::SetFlow(*item, false);
    const std::string block = yaml::Emit(*item, 2);
    EXPECT_EQ(block, "- # c\n  a: 1\n");
    EXPECT_EQ(yaml::Emit(*yaml::Parse(block), 2), block);
    // Anything but blanks set by a program is no gap.
    At(doc, "a@key")->LineCommentGap = "x";
    EXPECT_EQ(yaml::Emit(*doc, 2), "a: 1 # c\nb: 2 # new\n");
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

// Random texts of keys, items, flow lists, block scalars, anchors and comments at random
// indentation. Whatever reads keeps its data and every comment it was given through a
// write and a read, and its second writing is final.
std::string randomText(std::mt19937& rng) {
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    static const char* const lines[] = {
        "key: value", "- item", "- key: value", "key:", "-", "", "key: [a, b]", "key: {a: 1}", "key: |",
        "key: >-", "key: &A x", "key: *A", "- &A\n", "key: 'q'", "key: \"d\"", "? k", ": v", "- - x",
        "key: !join [a, b]", "key: 12", "key: ~", "---",
    };
    std::string s;
    int n = 1 + pick(12), tag = 0, key = 0;
    for (int i = 0; i < n; ++i) {
        std::string line = lines[pick(int(std::size(lines)))];
        for (size_t at; (at = line.find("key")) != std::string::npos;) line.replace(at, 3, "k" + std::to_string(++key));
        std::string indent(size_t(pick(4) * 2), ' ');
        if (pick(4) == 0) s += indent + "# t" + std::to_string(++tag) + "\n";
        s += indent + line;
        if (pick(3) == 0) s += " # t" + std::to_string(++tag) + (pick(2) ? "" : " 東");
        s += "\n";
        if (line.ends_with("|") || line.ends_with(">-")) s += indent + "  text\n" + indent + "  # content\n";
    }
    if (pick(2)) s += "# t" + std::to_string(++tag) + " é\n";
    if (pick(3) == 0)
        for (size_t at = 0; (at = s.find('\n', at)) != std::string::npos; at += 2) s.insert(at, "\r");
    return s;
}

void commentMarks(const yaml::Node& n, std::multiset<std::string>& out) {
    for (const std::string* c : {&n.HeadComment, &n.LineComment, &n.FootComment})
        for (size_t at = c->find("# t"); at != std::string::npos; at = c->find("# t", at + 1)) {
            size_t end = c->find_first_not_of("0123456789", at + 3);
            out.insert(c->substr(at, end == std::string::npos ? std::string::npos : end - at));
        }
    if (n.Kind != yaml::AliasNode)
        for (const NodePtr& c : n.Content) commentMarks(*c, out);
}

TEST(Comments, RandomTextsKeepTheirComments) {
    int read = 0;
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        std::mt19937 rng(seed);
        std::string text = randomText(rng);
        NodePtr doc;
        try {
            doc = yaml::Parse(text);
        } catch (const yaml::Error&) {
            continue;
        }
        ++read;
        std::multiset<std::string> marks;
        commentMarks(*doc, marks);
        std::string t1 = yaml::Emit(*doc, 2);
        NodePtr d2 = yaml::Parse(t1);
        EXPECT_EQ(yaml::Decode(*d2), yaml::Decode(*doc)) << "seed " << seed << "\n" << text << "---\n" << t1;
        std::multiset<std::string> marks2;
        commentMarks(*d2, marks2);
        EXPECT_EQ(marks2, marks) << "seed " << seed << "\n" << text << "---\n" << t1;
        std::string t2 = yaml::Emit(*d2, 2);
        EXPECT_EQ(yaml::Emit(*yaml::Parse(t2), 2), t2) << "seed " << seed << "\n" << text;
    }
    EXPECT_GT(read, 300);
}

TEST(Comments, CrlfAndMultibyteText) {
    NodePtr doc = yaml::Parse("# h\r\nname: 東京 # city\r\n# f\r\n");
    EXPECT_EQ(At(doc, "name@key")->HeadComment, "# h");
    EXPECT_EQ(At(doc, "name@key")->LineComment, "# city");
    EXPECT_EQ(yaml::Follow(doc)->FootComment, "# f");
}

}  // namespace
