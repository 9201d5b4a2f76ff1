// The studio's document tree: reading the browser's text and writing it back with the tidy
// rule for one-line collections.
#include <gtest/gtest.h>

#include "docs.h"

namespace {

using doctest::written;

// The table covers how each shape of text becomes a document. Text that holds nothing, or only a
// list, gets version: 1 added, while a mapping is left without a version if it had none. A missing
// or null blocks value becomes []. Since written() turns an exception into "error: " and its
// message, refusals and results are compared the same way.
TEST(StudioDoc, ReadingAndWritingBack) {
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // the text written back, or "error: " and the message
    } cases[] = {
        {"empty text", "", "version: 1\nblocks: []\n"},
        {"only a comment", "# nothing yet\n\n", "version: 1\nblocks: []\n"},
        {"bare list", "- hello\n", "version: 1\nblocks:\n  - hello\n"},
        {"bare list keeps its comments", "# top\n- a # x\n- b\n# end\n",
         "version: 1\nblocks:\n  # top\n  - a # x\n  - b\n  # end\n"},
        {"only version", "version: 1\n", "version: 1\nblocks: []\n"},
        {"blocks without value keeps its place", "version: 1\nblocks:\ntitle: Plan\n",
         "version: 1\nblocks: []\ntitle: Plan\n"},
        {"blocks null", "blocks: ~\n", "blocks: []\n"},
        {"no version stays without", "title: Plan\nblocks: [a, b]\n", "title: Plan\nblocks:\n  - a\n  - b\n"},
        {"the first blocks key counts", "blocks: [a]\nblocks: [b]\n", "blocks:\n  - a\nblocks: [b]\n"},
        {"blocks a word", "blocks: hello\n", "error: blocks: must be a list"},
        {"blocks a mapping", "blocks: {a: 1}\n", "error: blocks: must be a list"},
        {"a bare word", "hello\n", "error: a document is a mapping with blocks:, not !!str"},
        {"a number", "42\n", "error: a document is a mapping with blocks:, not !!int"},
        {"a tagged word", "!note hello\n", "error: a document is a mapping with blocks:, not !note"},
        {"two documents", "blocks: []\n---\nblocks: []\n", "error: expected one YAML document"},
        {"not YAML", "blocks: [a\n", "error: not valid YAML: line 2: did not find expected ',' or ']'"},
        {"undefined alias", "blocks: [*a]\n", "error: not valid YAML: line 1: found undefined alias \"a\""},
    };
    // EXPECT rather than ASSERT, so a row that differs doesn't hide the ones after it; the name
    // tells which row it was.
    for (const Case& c : cases) EXPECT_EQ(written(c.text), c.want) << c.name;
}

// The flow mapping stays on one line because it is short and holds only words: 4 columns of indent
// and 22 characters end at column 26. The anchor &e has to stand above *e, or the text would not
// parse.
TEST(StudioDoc, CommentsAndLayoutSurvive) {
    // Written back unchanged: comments before, between and after blocks, line comments after
    // keys and items, quoting, tags, anchors, a block scalar, and short flow collections.
    const std::string text =
        "# Shopping for the weekend\n"
        "version: 1 # format\n"
        "title: 'Saturday'\n"
        "blocks:\n"
        "  # the top\n"
        "  - type: header # big\n"
        "    title: \"Market\"\n"
        "\n"
        "  # what to buy\n"
        "  - type: checklist\n"
        "    items:\n"
        "      - Milk # fresh\n"
        "      - &e Eggs\n"
        "      - !!str 12\n"
        "    note: |\n"
        "      two lines\n"
        "      of text\n"
        "  - {type: end, text: Bye}\n"
        "  - *e\n"
        "# the end\n";
    // The text is its own expected value, so a moved comment, a changed quote or a lost blank line
    // shows up as a difference.
    EXPECT_EQ(written(text), text);
}

// A flow collection stays on one line when it ends by column 44 and holds nothing the rule
// forbids. In the worked example the header ends at 4 + 42 = 46 and is opened, while the Milk and
// Eggs checklist ends at 4 + 38 = 42 and stays. When a mapping is opened, its values are judged
// again at their new column: the three-item list is 39 characters after "    items: ", ends at 50
// and is opened too.
TEST(StudioDoc, TidyRule) {
    // The é row tells two ways of counting apart: by letters it would end at 4 + 19 + 16 + 1 = 40
    // and stay, by bytes it ends at 56 and is opened.
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"the worked example",
         "blocks:\n"
         "  - {type: header, kicker: Today, title: Plan}\n"
         "  - {type: checklist, items: [Milk, Eggs]}\n"
         "  - {type: checklist, items: [Write the report, Call the bank, Walk]}\n"
         "  - {type: end, text: Have a good day}\n",
         "blocks:\n"
         "  - type: header\n"
         "    kicker: Today\n"
         "    title: Plan\n"
         "  - {type: checklist, items: [Milk, Eggs]}\n"
         "  - type: checklist\n"
         "    items:\n"
         "      - Write the report\n"
         "      - Call the bank\n"
         "      - Walk\n"
         "  - {type: end, text: Have a good day}\n"},
        // "  - " then 40 characters ends at column 44; one more does not fit.
        {"ends at column 44", "blocks:\n  - {type: text, text: abcdefghijklmnopqrst}\n",
         "blocks:\n  - {type: text, text: abcdefghijklmnopqrst}\n"},
        {"column 45", "blocks:\n  - {type: text, text: abcdefghijklmnopqrstu}\n",
         "blocks:\n  - type: text\n    text: abcdefghijklmnopqrstu\n"},
        // Bytes, not letters: 16 two-byte letters take 32 columns.
        {"UTF-8 counts bytes", "blocks:\n  - {type: text, text: éééééééééééééééé}\n",
         "blocks:\n  - type: text\n    text: éééééééééééééééé\n"},
        {"a comment inside", "blocks:\n  - {type: text, text: Hi # says hi\n     }\n",
         "blocks:\n  - type: text\n    text: Hi # says hi\n"},
        {"a mapping inside", "blocks:\n  - {type: kv, rows: {a: 1}}\n",
         "blocks:\n  - type: kv\n    rows: {a: 1}\n"},
        {"two bare words", "blocks: [Hello, World]\n", "blocks:\n  - Hello\n  - World\n"},
        {"an empty block list stays flow", "title: x\nblocks: []\n", "title: x\nblocks: []\n"},
        {"a list of lists", "blocks:\n  - {type: table, rows: [[a, b], [c, d]]}\n",
         "blocks:\n  - type: table\n    rows:\n      - [a, b]\n      - [c, d]\n"},
        {"a flow list two levels down", "blocks:\n  - {type: x, a: [b, [c]]}\n",
         "blocks:\n  - type: x\n    a:\n      - b\n      - [c]\n"},
        {"an alias inside", "a: &x 1\nblocks:\n  - {type: text, text: *x}\n",
         "a: &x 1\nblocks:\n  - type: text\n    text: *x\n"},
        {"a block collection never turns flow", "blocks:\n  - type: end\n", "blocks:\n  - type: end\n"},
        // "    items: " takes 11 columns, the list 33 more.
        {"a nested flow value judged at its column", "blocks:\n  - type: list\n    items: [one, two, three, four, five, si]\n",
         "blocks:\n  - type: list\n    items: [one, two, three, four, five, si]\n"},
        {"one more letter moves it", "blocks:\n  - type: list\n    items: [one, two, three, four, five, six]\n",
         "blocks:\n  - type: list\n    items:\n      - one\n      - two\n      - three\n      - four\n      - five\n"
         "      - six\n"},
    };
    for (const Case& c : cases) {
        studio::StudioDoc d = studio::parseStudioDoc(c.text);
        const std::string once = d.String();
        EXPECT_EQ(once, c.want) << c.name;
        // The same tree is written a second time, so writing must not leave anything behind in the
        // nodes that changes the next result.
        EXPECT_EQ(d.String(), once) << c.name << ": written twice";
        // Tidied text has to be a fixed point; otherwise a document would shift a little each time
        // it is read and written.
        EXPECT_EQ(written(once), once) << c.name << ": read back and written";
    }
    // PyYAML reads from each written text the value ours reads from the text sent.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Case& c : cases) {
        const std::string once = written(c.text);
        // The expected value comes from the raw text through the plain parser, not from the
        // studio's tree, so a value the studio changed while reading or writing would be noticed.
        yaml::NodePtr sent = yaml::Parse(c.text);
        pairs.push_back({once, json::Write(studio::jsonable(*sent), {.indent = 0})});
    }
    // An empty string means agreement. Without PyYAML the helper returns "no PyYAML", which fails
    // this check instead of skipping it.
    EXPECT_EQ(doctest::pyyamlDisagrees(pairs), "");
}

TEST(StudioDoc, InlineChecks) {
    // Content[0] steps from what Parse returns to the mapping itself, the node both checks take.
    const yaml::NodePtr n = yaml::Parse("{a: [b, c], d: e}\n")->Content[0];
    EXPECT_TRUE(studio::plainInline(*n, 1));
    EXPECT_FALSE(studio::plainInline(*n, 0));  // the list needs a level of depth
    // The second argument is the number of columns already used on the line: 27 + 17 = 44 still
    // fits, 28 + 17 = 45 does not.
    EXPECT_TRUE(studio::fitsInline(*n, 44 - 17));  // 17 columns long
    EXPECT_FALSE(studio::fitsInline(*n, 44 - 16));
    // The same depth of 1 that lets a mapping hold a list is refused here, so the answer depends
    // on the kind of the outer collection too.
    const yaml::NodePtr list = yaml::Parse("[[a], b]\n")->Content[0];
    EXPECT_FALSE(studio::plainInline(*list, 1));  // a list holds no list on one line
}

}  // namespace
