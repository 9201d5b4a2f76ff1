// Writing: exact texts at indents 2 and 4, quoting, styles, tags, anchors, stability,
// and an independent check that PyYAML reads every written text back to the same data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>

#include "testutil.h"
#include "yaml/yaml.h"

namespace {

using yamltest::At;
using yaml::NodePtr;
using yaml::Value;

// The top level, written back as it was read at any indent.
const std::string kPlanTop =
    "# Plan\n"
    "version: 1\n"
    "printer: {type: usb, vendor_id: 0x0483} # short\n"
    "empty_list: []\n"
    "empty_map: {}\n"
    "blocks:\n";

// The dashes stand at the column of "blocks" here, while the emitter indents them, so the input
// differs from both expected texts below. kTexts keeps a pointer into this string, which therefore
// has to be defined before it and stay unchanged.
const std::string kPlan = kPlanTop +
    "- type: header\n"
    "  title: 'Today'\n"
    "- type: checklist\n"
    "  items:\n"
    "  - Milk\n"
    "  - text: Eggs\n"
    "    done: true\n"
    "  note: |\n"
    "    two\n"
    "    lines\n"
    "- [a, b]\n"
    "- - x\n"
    "  - y\n"
    "- &h {k: v}\n"
    "- *h\n"
    "- !join [\" \", \"{{a}}\", b]\n"
    "- nested:\n"
    "    deeper:\n"
    "      deepest: \"yes\"\n";

// Dashes move one step in from their key: "- Milk" stood at column 2 and lands at column 6, two
// for the blocks and two for the list below "items", after the two columns of the outer dash.
// Quotes, flow form, anchors and tags stay as read.
TEST(Emit, IndentTwo) {
    EXPECT_EQ(yaml::Emit(*yaml::Parse(kPlan), 2),
              kPlanTop +
              "  - type: header\n"
              "    title: 'Today'\n"
              "  - type: checklist\n"
              "    items:\n"
              "      - Milk\n"
              "      - text: Eggs\n"
              "        done: true\n"
              "    note: |\n"
              "      two\n"
              "      lines\n"
              "  - [a, b]\n"
              "  - - x\n"
              "    - y\n"
              "  - &h {k: v}\n"
              "  - *h\n"
              "  - !join [\" \", \"{{a}}\", b]\n"
              "  - nested:\n"
              "      deeper:\n"
              "        deepest: \"yes\"\n");
}

// The step of four applies below a key, not after a dash: an item's keys still start two columns
// after its dash. So "type" stands at 4 + 2 = 6, and "- Milk" below "items" at 6 + 4 = 10.
TEST(Emit, IndentFour) {
    EXPECT_EQ(yaml::Emit(*yaml::Parse(kPlan), 4),
              kPlanTop +
              "    - type: header\n"
              "      title: 'Today'\n"
              "    - type: checklist\n"
              "      items:\n"
              "          - Milk\n"
              "          - text: Eggs\n"
              "            done: true\n"
              "      note: |\n"
              "          two\n"
              "          lines\n"
              "    - [a, b]\n"
              "    - - x\n"
              "      - y\n"
              "    - &h {k: v}\n"
              "    - *h\n"
              "    - !join [\" \", \"{{a}}\", b]\n"
              "    - nested:\n"
              "          deeper:\n"
              "              deepest: \"yes\"\n");
}

TEST(Emit, NodesWrittenAlone) {
    NodePtr doc = yaml::Parse(
        "version: 1\n"
        "blocks: []\n"
        "list: [Milk, Eggs]\n"
        "head: {type: header, kicker: Today, title: Plan}\n"
        "text: hello\n");
    EXPECT_EQ(yaml::Emit(*doc, 2), "version: 1\nblocks: []\nlist: [Milk, Eggs]\nhead: {type: header, kicker: Today, title: Plan}\ntext: hello\n");
    // A node taken out of its document is written as a top level of its own, without the key it
    // stood under and with a closing line break.
    EXPECT_EQ(yaml::Emit(*At(doc, "head"), 2), "{type: header, kicker: Today, title: Plan}\n");
    EXPECT_EQ(yaml::Emit(*At(doc, "text"), 2), "hello\n");
    EXPECT_EQ(yaml::Emit(*At(doc, "blocks"), 2), "[]\n");
    // The style is changed on a copy, because the node found by At belongs to the document and
    // would change there too.
    NodePtr list = yaml::DeepCopy(*At(doc, "list"));
    list->Style = yaml::NoStyle;
    EXPECT_EQ(yaml::Emit(*list, 2), "- Milk\n- Eggs\n");
    NodePtr head = yaml::DeepCopy(*At(doc, "head"));
    yaml::SetFlow(*head, false);
    EXPECT_EQ(yaml::Emit(*head, 4), "type: header\nkicker: Today\ntitle: Plan\n");
}

TEST(Emit, IndentOutOfRangeRaises) {
    // An empty node writes nothing, so the two errors can only come from the check of the indent:
    // it is made even when there is nothing to indent.
    yaml::Node n;
    EXPECT_THROW(yaml::Emit(n, 1), yaml::Error);
    EXPECT_THROW(yaml::Emit(n, 10), yaml::Error);
    EXPECT_EQ(yaml::Emit(n, 2), "");
}

// Strings the program makes (tag "!!str", no style), written as a mapping value.
TEST(Emit, QuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* value;
        const char* want;
    };
    // Double quotes go to texts that would otherwise read as a number, boolean or null, and to
    // characters that need an escape. Single quotes go to texts that clash with YAML's syntax.
    // Texts with line breaks become literal blocks, with a 2 in the header when the first line is
    // blank or starts with a space, as the indentation couldn't be told from it. "yes", "1_000"
    // and the date stay plain, since the core schema reads them as strings.
    const Case cases[] = {
        {"hello world", "hello world"},
        {"café ✓ 東京", "café ✓ 東京"},
        {"it's", "it's"},
        {"x#y", "x#y"},
        {"a:b", "a:b"},
        {"-x", "-x"},
        {"yes", "yes"},
        {"1_000", "1_000"},
        {"2024-01-05", "2024-01-05"},
        {"80", "\"80\""},
        {"-3", "\"-3\""},
        {"0x1F", "\"0x1F\""},
        {"1e3", "\"1e3\""},
        {".inf", "\".inf\""},
        {"true", "\"true\""},
        {"Null", "\"Null\""},
        {"~", "\"~\""},
        {"", "\"\""},
        {"a: b", "'a: b'"},
        {"x:", "'x:'"},
        {"- x", "'- x'"},
        {"-", "'-'"},
        {"? x", "'? x'"},
        {"#x", "'#x'"},
        {"x #y", "'x #y'"},
        {"[x]", "'[x]'"},
        {"{x}", "'{x}'"},
        {"*x", "'*x'"},
        {"&x", "'&x'"},
        {"!x", "'!x'"},
        {"|", "'|'"},
        {">", "'>'"},
        {"%x", "'%x'"},
        {"@x", "'@x'"},
        {"`x", "'`x'"},
        {"'q'", "'''q'''"},
        {"\"dq\"", "'\"dq\"'"},
        {"---", "'---'"},
        {"... x", "'... x'"},
        {" lead", "' lead'"},
        {"trail ", "'trail '"},
        {"tab\there", "\"tab\\there\""},
        {"bell\x07", "\"bell\\a\""},
        {"del\x7F", "\"del\\x7F\""},
        {"nel\xC2\x85x", "\"nel\\Nx\""},
        {"ls\xE2\x80\xA8x", "\"ls\\Lx\""},
        {"bom\xEF\xBB\xBFx", "\"bom\\uFEFFx\""},
        {"cr\rx", "\"cr\\rx\""},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
        {"line\nbreak", "|-\n  line\n  break"},
        {"end\n", "|\n  end"},
        {"two\n\n", "|+\n  two\n"},
        {"\n", "|+\n"},
        {"  indented\nblock", "|2-\n    indented\n  block"},
        {"\nlead", "|2-\n\n  lead"},
        {"tab\nand\ttab\n", "|\n  tab\n  and\ttab"},
        {"ctl\n\x01", "\"ctl\\n\\x01\""},
    };
    for (const Case& c : cases) {
        NodePtr m = yaml::NewMapping();
        m->Content = {yaml::NewScalar("v"), yaml::NewScalar(c.value)};
        std::string out = yaml::Emit(*m, 2);
        // The key and the final line break are added here, so an entry shows only what lies
        // between. For "two\n\n" the entry ends in one line break and this one supplies the
        // second.
        EXPECT_EQ(out, "v: " + std::string(c.want) + "\n") << "value \"" << c.value << "\"";
        // The byte 0xFF isn't valid UTF-8 and is written as U+FFFD, so this one value can't come
        // back as it was given.
        std::string want = std::string(c.value) == "bad\xFF" ? "bad\xEF\xBF\xBD" : c.value;
        EXPECT_EQ(At(yaml::Parse(out), "v")->Value, want) << out;
        // The point of the quotes: a bare 80 would come back with the tag of an integer.
        EXPECT_EQ(At(yaml::Parse(out), "v")->Tag, "!!str") << out;
    }
}

TEST(Emit, KeysAndFlowItemsQuoteMore) {
    NodePtr m = yaml::NewMapping();
    NodePtr flow = yaml::NewSequence();
    flow->Style = yaml::FlowStyle;
    // A comma or a closing bracket would end an item early inside a flow list, so these texts are
    // quoted here though the same characters may stay plain in a block value.
    for (const char* s : {"a,b", "http://x", "x]", "plain", "", "1"}) flow->Content.push_back(yaml::NewScalar(s));
    // Its text is empty like the one before; only the tag tells them apart, and so one is written
    // as "" and the other as null.
    flow->Content.push_back(yaml::NewScalar("", "!!null"));
    m->Content = {yaml::NewScalar("key: colon"), flow, yaml::NewScalar(""), yaml::NewScalar("empty key"),
                  yaml::NewScalar("", "!!null"), yaml::NewScalar("null key")};
    EXPECT_EQ(yaml::Emit(*m, 2),
              "'key: colon': ['a,b', 'http://x', 'x]', plain, \"\", \"1\", null]\n"
              "\"\": empty key\n"
              "null: null key\n");
}

TEST(Emit, StylesTagsAndAnchorsAreKept) {
    const char* text =
        "single: 'x'\n"
        "double: \"x\"\n"
        "literal: |-\n  x\n"
        "folded: >\n  one\n  two\n\n  three\n"
        "keep: |+\n  x\n\n"
        "tagged: !!str 12\n"
        "int_quoted: !!int \"12\"\n"
        "local: !thing {a: 1}\n"
        "anchored: &a x\n"
        "alias: *a\n"
        "seq_anchor: &s\n  - 1\n"
        "map_tag: !!map\n  a: 1\n";
    NodePtr doc = yaml::Parse(text);
    std::string out = yaml::Emit(*doc, 2);
    // The one difference from the input is the folded text: a single line break in it stands for a
    // space, so "one" and "two" join on one line, while the blank line before "three" is a real
    // break and stays.
    EXPECT_EQ(out,
              "single: 'x'\n"
              "double: \"x\"\n"
              "literal: |-\n  x\n"
              "folded: >\n  one two\n\n  three\n"
              "keep: |+\n  x\n\n"
              "tagged: !!str 12\n"
              "int_quoted: !!int \"12\"\n"
              "local: !thing {a: 1}\n"
              "anchored: &a x\n"
              "alias: *a\n"
              "seq_anchor: &s\n  - 1\n"
              "map_tag: !!map\n  a: 1\n");
    EXPECT_EQ(yaml::Decode(*yaml::Parse(out)), yaml::Decode(*doc));
}

TEST(Emit, ProgramTagsAndBadNames) {
    // Writes the value below the key "v", so that the expected texts show it in the place of an
    // ordinary mapping value.
    auto one = [](NodePtr v) {
        NodePtr m = yaml::NewMapping();
        m->Content = {yaml::NewScalar("v"), std::move(v)};
        return yaml::Emit(*m, 2);
    };
    // A tag is written only where the plain text wouldn't read back as that type. An untagged 12
    // needs none, "abc" doesn't look like an integer, and 1 would read as an integer instead of a
    // float. The long form of the integer tag counts as the short one.
    EXPECT_EQ(one(yaml::NewScalar("12", "")), "v: 12\n");
    EXPECT_EQ(one(yaml::NewScalar("abc", "!!int")), "v: !!int abc\n");
    EXPECT_EQ(one(yaml::NewScalar("1", "!!float")), "v: !!float 1\n");
    EXPECT_EQ(one(yaml::NewScalar("1", "tag:yaml.org,2002:int")), "v: 1\n");
    // Blanks and commas would end the tag, so they are written as %20 and %2C, and the reader
    // turns them back.
    EXPECT_EQ(one(yaml::NewScalar("x", "!a b,c")), "v: !a%20b%2Cc x\n");
    EXPECT_EQ(At(yaml::Parse(one(yaml::NewScalar("x", "!a b,c"))), "v")->Tag, "!a b,c");
    EXPECT_EQ(one(yaml::NewScalar("x", "tag:example.com,2024:t")), "v: !<tag:example.com,2024:t> x\n");
    NodePtr join = yaml::NewSequence();
    join->Tag = "!join";
    join->Style = yaml::FlowStyle;
    join->Content = {yaml::NewScalar(" "), yaml::NewScalar("a")};
    EXPECT_EQ(one(join), "v: !join [' ', a]\n");

    // The blank would end the anchor's name and make the rest part of the value, so the emitter
    // has to refuse instead of writing another document.
    NodePtr bad = yaml::NewScalar("x");
    bad->Anchor = "no spaces";
    EXPECT_THROW(one(bad), yaml::Error);
    NodePtr alias = std::make_shared<yaml::Node>();
    alias->Kind = yaml::AliasNode;
    EXPECT_THROW(one(alias), yaml::Error);
    alias->Value = "name";
    // A name is enough for writing an alias; the pointer to its target is still unset here.
    EXPECT_EQ(one(alias), "v: *name\n");
}

TEST(Emit, CommentsInsideAFlowCollectionTurnItToBlockForm) {
    NodePtr doc = yaml::Parse("k: [a, b]\n");
    // A comment runs to the end of its line and would swallow the closing bracket, so the list is
    // written in block form. The "# " missing from the text is added on writing.
    At(doc, "k[1]")->LineComment = "note";
    EXPECT_EQ(yaml::Emit(*doc, 2), "k:\n  - a\n  - b # note\n");
    At(doc, "k[1]")->LineComment.clear();
    // A comment on the list itself fits after the bracket. The flow form returns as well, which
    // shows that the earlier writing left the style of the tree alone.
    At(doc, "k")->LineComment = "# fine";
    EXPECT_EQ(yaml::Emit(*doc, 2), "k: [a, b] # fine\n");
}

TEST(Emit, ComplexAndLongKeys) {
    NodePtr doc = yaml::Parse("? [a, b]\n: flow key\n? - c\n  - d\n: block key\n");
    std::string out = yaml::Emit(*doc, 2);
    // A flow list fits on one line and can stand before the colon. A block list as a key can't, so
    // it keeps the question mark form.
    EXPECT_EQ(out, "[a, b]: flow key\n? - c\n  - d\n: block key\n");
    EXPECT_EQ(yaml::Emit(*yaml::Parse(out), 2), out);

    // YAML limits a key written without a question mark to 1024 characters, so 1500 force the long
    // form even for a plain word.
    std::string longKey(1500, 'k');
    NodePtr m = yaml::NewMapping();
    m->Content = {yaml::NewScalar(longKey), yaml::NewScalar("v")};
    out = yaml::Emit(*m, 2);
    EXPECT_EQ(out, "? " + longKey + "\n: v\n");
    EXPECT_EQ(At(yaml::Parse(out), longKey)->Value, "v");
}

// ---- The corpus for stability and for PyYAML -------------------------------------

const char* const kTexts[] = {
    kPlan.c_str(),
    "# Weekly plan\n\nversion: 1  # format\ntitle: Plan # t\nblocks:\n  # header\n  - type: header\n"
    "    kicker: Today\n  - Milk # bare\n  - type: checklist\n    items: [Milk, Eggs] # short\n"
    "    note: |  # literal\n      two\n      lines\n  -   # dash\n    type: end\n\n  # foot\n# end\n",
    "{\"name\": \"x\", \"list\": [1, 2.5, -3e-7, true, null, \"\\u00e9\\t\"], \"obj\": {\"a\": {}}}",
    "lit: |\n  a\n    b\n\n  c\nstrip: |-\n  s\nkeep: |+\n  k\n\n\nfold: >\n  one\n  two\n\n  three\n"
    "fold_keep: >+\n  x\n\n"
    "plain: multi\n  line\n  plain\ndq: \"esc \\\" \\\\ \\n \\t \\x01 \\u263A\"\nsq: 'a ''b'' c'\n",
    "- - - deep\n    - er\n  - []\n  - {}\n- ~\n-\n- {a: [1, {b: [2, 3]}], c: null}\n- &z !!str 5\n- *z\n",
    "top: &t\n  a: 1\n  b: [x]\nref: *t\nrefs: [*t, *t]\n",
};

// "\x01" and "ctl" are two literals on purpose: in one, the escape would take the c as a further
// hex digit and make the character 0x1C.
const char* const kTricky[] = {
    "", " ", "a", "hello world", "80", "-3", "0x1F", "0o17", "1e3", "1.", ".5", ".inf", ".nan", "true",
    "False", "null", "~", "yes", "1_000", "2024-01-05", "<<", "=", "a: b", "a:b", "a:", ":a", "-", "- x",
    "-x", "?", "? x", "why?", "a?b", "#x", "x #y", "x#y", "[x]", "{x}", "a,b", "*x", "&x", "!x", "|", ">", "%x", "@x",
    "`x", "'q'", "\"dq\"", "it's", "back\\slash", "---", "--- x", "...", " lead", "trail ", "tab\there",
    "\ttab", "line\nbreak", "end\n", "two\n\n", "\n", "\n\n", "\nlead", "  indented\nblock", "x\n  more",
    "trailing \nspace", "mid  \n  spaces  ", "café", "東京", "emoji \xF0\x9F\x8E\x89", "nbsp\xC2\xA0x",
    "\x01" "ctl", "del\x7F", "nel\xC2\x85x", "ls\xE2\x80\xA8x", "bom\xEF\xBB\xBFx", "cr\rx", "crlf\r\n",
    "a\\nb", "para one\n\npara two\n", "  \n",
};

// Program-made trees: every tricky text as a value, an item, a flow item and a key, with
// every scalar style asked for.
std::vector<NodePtr> programTrees() {
    // Gives six trees: one for each of the five styles, and one with a long key.
    std::vector<NodePtr> out;
    const yaml::Style styles[] = {yaml::NoStyle, yaml::SingleQuotedStyle, yaml::DoubleQuotedStyle,
                                  yaml::LiteralStyle, yaml::FoldedStyle};
    for (yaml::Style st : styles) {
        NodePtr m = yaml::NewMapping(), seq = yaml::NewSequence(), flow = yaml::NewSequence(),
                keys = yaml::NewMapping(), fkeys = yaml::NewMapping();
        flow->Style = fkeys->Style = yaml::FlowStyle;
        int i = 0;
        for (const char* s : kTricky) {
            // Makes a new node at each call. The nodes are shared pointers, so reusing one would
            // put the same object in several places of the tree. The style is only a wish: a
            // literal block, for example, can't stand inside a flow list, and the emitter has to
            // pick another form without changing the text.
            auto scalar = [&] {
                NodePtr n = yaml::NewScalar(s);
                n->Style = st;
                return n;
            };
            m->Content.push_back(yaml::NewScalar("k" + std::to_string(i++)));
            m->Content.push_back(scalar());
            seq->Content.push_back(scalar());
            flow->Content.push_back(scalar());
            keys->Content.push_back(scalar());
            // The counter has already moved on, so the first text has the key k0 in one mapping
            // and the value 1 in this one. The integer tag keeps the number free of quotes.
            keys->Content.push_back(yaml::NewScalar(std::to_string(i), "!!int"));
            fkeys->Content.push_back(scalar());
            fkeys->Content.push_back(scalar());
        }
        NodePtr top = yaml::NewMapping();
        top->Content = {yaml::NewScalar("values"), m, yaml::NewScalar("items"), seq, yaml::NewScalar("flow"), flow,
                        yaml::NewScalar("keys"), keys, yaml::NewScalar("flow_keys"), fkeys};
        out.push_back(top);
    }
    NodePtr longKey = yaml::NewMapping();
    std::string k;
    // 300 times five characters make 1500, past the limit for a short key. The text also ends in a
    // blank, which a plain scalar would lose, so this key needs quotes as well.
    for (int i = 0; i < 300; ++i) k += "long ";
    longKey->Content = {yaml::NewScalar(k), yaml::NewScalar("v")};
    out.push_back(longKey);
    return out;
}

// Random trees as a program might build them: random texts of every awkward character,
// random styles, tags, flow flags, anchors, aliases and comments. Keys are distinct
// texts, so that PyYAML can hold them in a dictionary.
class RandomTree {
public:
    // The seed fixes the whole tree, since mt19937 gives the same numbers on every platform. A
    // failure that names its seed can therefore be repeated.
    explicit RandomTree(uint32_t seed) : rng_(seed) {}
    // The number of marks given out so far. They run from c1 to this number without gaps, which
    // lets a test look for each one in the written text.
    int comments = 0;

    NodePtr make() { return collection(0); }

private:
    // Gives 0 to n - 1; n must be above zero. Used as a condition, pick(6) is true five times in
    // six and !pick(6) once in six.
    int pick(int n) { return int(rng_() % uint32_t(n)); }

    std::string text() {
        static const char* const pieces[] = {
            "a", "Z", "7", "0", " ", "  ", "-", "?", ":", ",", "[", "]", "{", "}", "#", "&", "*", "!", "|", ">",
            "'", "\"", "%", "@", "`", "\\", "\n", "\t", "\r", "\x01", "\x7F", "é", "東", "\xF0\x9F\x8E\x89",
            "\xC2\xA0", "\xC2\x85", "\xE2\x80\xA8", "\xEF\xBB\xBF", "true", "null", "~", "0x1F", "1e3", ".5",
            "---", "...", "- ", ": ", " #", "yes", "12", "-3",
        };
        std::string s;
        int n = pick(6);
        for (int i = 0; i < n; ++i) s += pieces[pick(int(std::size(pieces)))];
        return s;
    }

    // Leaves the field empty five times in six. Otherwise it takes one of three shapes: a bare
    // "c1", a finished "# c1", or a blank line followed by two comment lines, which uses up two
    // marks.
    void comment(std::string& field) {
        if (pick(6)) return;
        const int kind = pick(3);
        std::string c = "c" + std::to_string(++comments);  // the "#" is the emitter's to add
        if (kind == 1) c = "# " + c;
        if (kind == 2) c = "\n# " + c + "\n# c" + std::to_string(++comments);
        field = c;
    }

    void decorate(yaml::Node& n) {
        comment(n.HeadComment);
        comment(n.LineComment);
        // Scalars get the chance of a foot comment only one time in three, other nodes each time.
        if (n.Kind != yaml::ScalarNode || !pick(3)) comment(n.FootComment);
        if (n.Kind != yaml::AliasNode && !pick(8)) {
            n.Anchor = "a" + std::to_string(++anchors_);
            // The empty slot keeps the node out of reach of aliases while its children are made;
            // an alias to a node that contains it would be a loop that Decode can't follow to an
            // end.
            anchored_.push_back(nullptr);  // filled once the node is complete
        }
    }

    NodePtr scalar(bool key) {
        static const yaml::Style styles[] = {yaml::NoStyle, yaml::NoStyle, yaml::SingleQuotedStyle,
                                             yaml::DoubleQuotedStyle, yaml::LiteralStyle, yaml::FoldedStyle};
        // A key starts with k and a running number before the random text, so it is never empty,
        // while a value may be.
        NodePtr n = yaml::NewScalar(key ? "k" + std::to_string(++keys_) + text() : text());
        n->Style = styles[pick(6)];
        switch (pick(6)) {
        case 0: n->Tag = ""; break;
        case 1:
            // A key of digits is tagged as a string and so has to be quoted to stay one. A value
            // is an integer from -1000 to 999 and keeps its random style, so the emitter also
            // meets integers that ask for quotes.
            n->Value = key ? std::to_string(1000 + keys_) : std::to_string(int(rng_() % 2000) - 1000);
            n->Tag = key ? "!!str" : "!!int";
            break;
        case 2:
            // A null drops its text and its style together with the tag. Keys are left alone, as
            // several null keys in one mapping would be the same key.
            if (!key) n->Value.clear(), n->Tag = "!!null", n->Style = yaml::NoStyle;
            break;
        default: break;
        }
        return finish(n);
    }

    NodePtr finish(NodePtr n) {
        decorate(*n);
        // The last slot is this node's own: a scalar has no children that could have added one
        // since decorate ran.
        if (!n->Anchor.empty()) anchored_.back() = n;
        return n;
    }

    NodePtr collection(int depth) {
        NodePtr n = pick(2) ? yaml::NewMapping() : yaml::NewSequence();
        if (!pick(3)) n->Style = yaml::FlowStyle;
        if (n->Kind == yaml::SequenceNode && !pick(6)) n->Tag = "!join";
        // Runs before the children are made, so anchors are numbered in the order of the text and
        // a child's alias can only name an anchor written before it, as YAML demands.
        decorate(*n);
        // Remembers where the slot is, because anchored children add more behind it. If this is
        // the first anchor, the size is 1 and the slot has index 0, however long the list has
        // grown by the end.
        size_t slot = anchored_.size();
        // From 0 to 4 entries, so empty lists and mappings turn up as well.
        int count = pick(5);
        for (int i = 0; i < count; ++i) {
            if (n->Kind == yaml::MappingNode) n->Content.push_back(scalar(true));
            n->Content.push_back(value(depth + 1));
        }
        // From here on the node is complete, and aliases in later parts of the tree may point to
        // it.
        if (!n->Anchor.empty()) anchored_[slot - 1] = n;
        return n;
    }

    NodePtr value(int depth) {
        int r = pick(10);
        // The root has depth 0 and its children depth 1, so collections nest four deep at most. At
        // depth 4 these draws fall through to a scalar, which ends the recursion.
        if (r < 3 && depth < 4) return collection(depth);
        if (r == 3) {
            for (const NodePtr& a : anchored_)
                if (a && !pick(2)) {
                    // The first finished anchor that wins an even draw is taken; if none does, a
                    // scalar is made below. An alias gets no anchor and only a line comment, which
                    // is why it doesn't pass through decorate.
                    auto al = std::make_shared<yaml::Node>();
                    al->Kind = yaml::AliasNode;
                    al->Value = a->Anchor;
                    al->Alias = a;
                    comment(al->LineComment);
                    return al;
                }
        }
        return scalar(false);
    }

    std::mt19937 rng_;
    int keys_ = 0, anchors_ = 0;
    std::vector<NodePtr> anchored_;
};

std::vector<NodePtr> randomTrees(int count) {
    std::vector<NodePtr> trees;
    // Seeds start at 1000, so these trees differ from those of the test below, which uses 0 to
    // 999.
    for (int i = 0; i < count; ++i) trees.push_back(RandomTree(uint32_t(1000 + i)).make());
    return trees;
}

std::vector<NodePtr> corpus() {
    // 6 texts, 6 program trees and 60 random ones: 72 trees.
    std::vector<NodePtr> trees;
    for (const char* t : kTexts) trees.push_back(yaml::Parse(t));
    for (NodePtr& t : programTrees()) trees.push_back(t);
    for (NodePtr& t : randomTrees(60)) trees.push_back(t);
    return trees;
}

// Each random tree is written, read and written again: the data stays the same, every
// comment survives, and the second text is the final one.
TEST(Emit, RandomTreesKeepDataAndComments) {
    for (int i = 0; i < 1000; ++i) {
        RandomTree gen{uint32_t(i)};
        NodePtr tree = gen.make();
        for (int indent : {2, 3, 4}) {
            std::string t1 = yaml::Emit(*tree, indent);
            NodePtr n2;
            try {
                n2 = yaml::Parse(t1);
            } catch (const yaml::Error& e) {
                // Text that can't be read is reported together with its seed, and the loop goes on
                // with the next indent, so one bad tree doesn't hide the others.
                ADD_FAILURE() << "seed " << i << ": " << e.what() << "\n" << t1;
                continue;
            }
            ASSERT_EQ(yaml::Decode(*n2), yaml::Decode(*tree)) << "seed " << i << "\n" << t1;
            // The first two texts may differ, since a comment in an odd place can belong to
            // another node once it is read back. From the second text on nothing may move.
            std::string t2 = yaml::Emit(*n2, indent);
            std::string t3 = yaml::Emit(*yaml::Parse(t2), indent);
            EXPECT_EQ(t3, t2) << "seed " << i;
            for (int c = 1; c <= gen.comments; ++c) {
                std::string mark = "# c" + std::to_string(c);
                for (const std::string* t : {&t1, &t2}) {
                    size_t at = t->find(mark);
                    bool found = false;
                    while (at != std::string::npos && !found) {
                        // "# c1" is also the beginning of "# c12", so a hit counts only if no
                        // digit follows; otherwise the search goes on behind it. The end of the
                        // text counts as a line break.
                        char next = at + mark.size() < t->size() ? (*t)[at + mark.size()] : '\n';
                        found = !(next >= '0' && next <= '9');
                        at = t->find(mark, at + 1);
                    }
                    EXPECT_TRUE(found) << "seed " << i << " lost " << mark << "\n" << *t;
                }
            }
        }
    }
}

// Texts read from a file and trees without odd comment places come back the same at
// once; the random trees' texts are checked below.
TEST(Emit, WritingAgainIsStable) {
    std::vector<NodePtr> trees;
    for (const char* t : kTexts) trees.push_back(yaml::Parse(t));
    for (NodePtr& t : programTrees()) trees.push_back(t);
    for (const NodePtr& tree : trees)
        for (int indent : {2, 4}) {
            std::string once = yaml::Emit(*tree, indent);
            NodePtr back = yaml::Parse(once);
            EXPECT_EQ(yaml::Decode(*back), yaml::Decode(*tree)) << once;
            // Stricter than the test with random trees: here the first writing must already be the
            // final one.
            EXPECT_EQ(yaml::Emit(*back, indent), once);
        }
}

// A canonical text of a plain value, written the same way by the Python side.
void canon(const Value& v, std::string& o) {
    switch (v.T) {
    case Value::Type::Null: o += '~'; break;
    case Value::Type::Bool: o += v.B ? 'T' : 'F'; break;
    // The semicolon ends the number, so the list of 1 and 2 gives "[i1;i2;]" and can't be taken
    // for a list holding 12.
    case Value::Type::Int: o += "i" + std::to_string(v.I) + ";"; break;
    case Value::Type::Float: {
        // NaN has many bit patterns and two readers needn't agree on one, so they share a single
        // word.
        if (std::isnan(v.F)) {
            o += "fnan;";
            break;
        }
        uint64_t bits;
        // Compares floats by their bits, which avoids differences in how C++ and Python print
        // decimals and keeps -0.0 apart from 0.0. For 1.0 the text is "f3ff0000000000000;".
        std::memcpy(&bits, &v.F, sizeof bits);
        char buf[32];
        std::snprintf(buf, sizeof buf, "f%016llx;", static_cast<unsigned long long>(bits));
        o += buf;
        break;
    }
    // The length counts bytes, not characters, so "é" starts with "s2:"; the Python side encodes
    // to UTF-8 before it counts. With the length in front, brackets or semicolons inside a text
    // can't be mistaken for structure.
    case Value::Type::String: o += "s" + std::to_string(v.S.size()) + ":" + v.S; break;
    case Value::Type::List:
        o += '[';
        for (const Value& x : v.List) canon(x, o);
        o += ']';
        break;
    case Value::Type::Map:
        o += '{';
        // Pairs are written in stored order and Python walks its dictionary in the order of
        // reading, so swapped entries count as a difference.
        for (const auto& [k, x] : v.Map) {
            canon(k, o);
            canon(x, o);
        }
        o += '}';
        break;
    }
}

// PyYAML's pure-Python reader with the YAML 1.2 core schema's resolvers in place of its
// YAML 1.1 ones, since that is the schema of our trees.
const char kPyCheck[] = R"PY(
import re, struct, sys, yaml

class Core(yaml.SafeLoader):
    pass

Core.yaml_implicit_resolvers = {}
def resolver(tag, pattern, first):
    Core.add_implicit_resolver('tag:yaml.org,2002:' + tag, re.compile(pattern), list(first))
resolver('null', r'^(?:~|null|Null|NULL|)$', ['~', 'n', 'N', ''])
resolver('bool', r'^(?:true|True|TRUE|false|False|FALSE)$', 'tTfF')
resolver('int', r'^(?:[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)$', '-+0123456789')
resolver('float', r'^(?:[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?'
                  r'|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$', '-+.0123456789')

def c_int(loader, node):
    s = loader.construct_scalar(node)
    if s.startswith('0x'): return int(s[2:], 16)
    if s.startswith('0o'): return int(s[2:], 8)
    return int(s, 10)
def c_float(loader, node):
    s = loader.construct_scalar(node)
    t = s.lstrip('+-')
    if t in ('.inf', '.Inf', '.INF'): return float('-inf') if s.startswith('-') else float('inf')
    if t in ('.nan', '.NaN', '.NAN'): return float('nan')
    try:
        return float(s)
    except ValueError:
        return float(c_int(loader, node))
def c_bool(loader, node):
    return loader.construct_scalar(node) in ('true', 'True', 'TRUE')
def c_other(loader, suffix, node):
    if isinstance(node, yaml.ScalarNode): return loader.construct_scalar(node)
    if isinstance(node, yaml.SequenceNode): return loader.construct_sequence(node, deep=True)
    return loader.construct_mapping(node, deep=True)
Core.add_constructor('tag:yaml.org,2002:int', c_int)
Core.add_constructor('tag:yaml.org,2002:float', c_float)
Core.add_constructor('tag:yaml.org,2002:bool', c_bool)
Core.add_multi_constructor('!', c_other)

def canon(v, out):
    if v is None: out += b'~'
    elif v is True: out += b'T'
    elif v is False: out += b'F'
    elif isinstance(v, int): out += b'i%d;' % v
    elif isinstance(v, float):
        out += b'fnan;' if v != v else b'f%016x;' % struct.unpack('<Q', struct.pack('<d', v))[0]
    elif isinstance(v, str):
        b = v.encode('utf-8')
        out += b's%d:' % len(b) + b
    elif isinstance(v, list):
        out += b'['
        for x in v: canon(x, out)
        out += b']'
    elif isinstance(v, dict):
        out += b'{'
        for k, x in v.items():
            canon(k, out)
            canon(x, out)
        out += b'}'
    else:
        raise TypeError(type(v))

folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open('%s/%d.yaml' % (folder, i), 'rb') as f:
        text = f.read()
    out = bytearray()
    try:
        canon(yaml.load(text, Loader=Core), out)
    except Exception as e:
        out = b'ERROR ' + repr(e).encode()
    with open('%s/%d.out' % (folder, i), 'wb') as f:
        f.write(out)
)PY";

// Reads the bytes unchanged. A file that can't be opened gives an empty string, which then fails
// the comparison, because the canonical text of a value is never empty.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(Emit, PyYamlReadsTheSameData) {
    const char* python = "/usr/bin/python3";
    if (std::system("/usr/bin/python3 -c 'import yaml' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "PyYAML cannot be imported by " << python << "; the independent check did not run";
    namespace fs = std::filesystem;
    // The process id keeps test runs that happen at the same time out of each other's folders.
    fs::path dir = fs::path(::testing::TempDir()) / ("yaml_pycheck_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The stream is a temporary and closes at the end of the statement, so the script is fully
        // on disk before Python starts.
        std::ofstream(dir / "check.py") << kPyCheck;
    }
    std::vector<std::string> texts, want;
    for (const NodePtr& tree : corpus())
        for (int indent : {2, 4}) {
            std::string w;
            // The expected data comes from the tree itself, not from reading the written text
            // back, so a mistake shared by our emitter and our reader still shows. Both lists grow
            // together, and the index ties them to the numbered files.
            canon(yaml::Decode(*tree), w);
            want.push_back(w);
            texts.push_back(yaml::Emit(*tree, indent));
        }
    for (size_t i = 0; i < texts.size(); ++i)
        std::ofstream(dir / (std::to_string(i) + ".yaml"), std::ios::binary) << texts[i];
    // One Python process handles all the texts; starting one for each of the 144 would cost far
    // more time.
    std::string cmd = std::string(python) + " " + (dir / "check.py").string() + " " + dir.string() + " " +
                      std::to_string(texts.size());
    // A text that PyYAML refuses doesn't end the script: it writes "ERROR" and the reason to that
    // text's output file, and the comparison below shows it. A status other than 0 means the
    // script as a whole failed. The assertion then leaves the test, and the folder stays on disk.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string got = slurp(dir / (std::to_string(i) + ".out"));
        EXPECT_EQ(got, want[i]) << "text " << i << ":\n" << texts[i];
    }
    fs::remove_all(dir);
}

}  // namespace
