// Reading: the tree's shape, styles, anchors and positions; errors with their lines;
// bounds against hostile input.
#include <gtest/gtest.h>

#include "testutil.h"
#include "yaml/internal.h"
#include "yaml/yaml.h"

namespace {

using yamltest::At;
using yaml::NodePtr;

TEST(Parse, TreeShapeKeepsOrderAndDuplicates) {
    NodePtr doc = yaml::Parse("b: 1\na: [x, y]\nb: 2\nc:\n  - {k: v}\n");
    ASSERT_EQ(doc->Kind, yaml::DocumentNode);
    ASSERT_EQ(doc->Content.size(), 1u);
    const yaml::Node& top = *doc->Content[0];
    ASSERT_EQ(top.Kind, yaml::MappingNode);
    ASSERT_EQ(top.Content.size(), 8u);
    std::vector<std::string> keys;
    for (size_t i = 0; i < top.Content.size(); i += 2) keys.push_back(top.Content[i]->Value);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "c"}));
    EXPECT_EQ(top.Content[5]->Value, "2");
    EXPECT_EQ(At(doc, "a")->Kind, yaml::SequenceNode);
    EXPECT_EQ(At(doc, "a")->Style, yaml::FlowStyle);
    EXPECT_EQ(At(doc, "a[1]")->Value, "y");
    EXPECT_EQ(At(doc, "c")->Style, yaml::NoStyle);
    EXPECT_EQ(At(doc, "c[0]")->Style, yaml::FlowStyle);
    EXPECT_EQ(At(doc, "c[0].k")->Value, "v");
}

TEST(Parse, ScalarStyles) {
    struct Case {
        const char* doc;
        yaml::Style style;
        const char* value;
    };
    const Case cases[] = {
        {"v: plain text", yaml::NoStyle, "plain text"},
        {"v: 'it''s'", yaml::SingleQuotedStyle, "it's"},
        {"v: \"tab\\tnew\\nline \\u00e9\"", yaml::DoubleQuotedStyle, "tab\tnew\nline \xC3\xA9"},
        {"v: |\n  one\n  two\n", yaml::LiteralStyle, "one\ntwo\n"},
        {"v: |-\n  one\n", yaml::LiteralStyle, "one"},
        {"v: |+\n  one\n\n", yaml::LiteralStyle, "one\n\n"},
        {"v: >\n  one\n  two\n\n  three\n", yaml::FoldedStyle, "one two\nthree\n"},
        {"v: plain\n  continued", yaml::NoStyle, "plain continued"},
    };
    for (const Case& c : cases) {
        NodePtr doc = yaml::Parse(c.doc);
        EXPECT_EQ(At(doc, "v")->Style, c.style) << c.doc;
        EXPECT_EQ(At(doc, "v")->Value, c.value) << c.doc;
    }
}

TEST(Parse, AnchorsAndAliasesKeepIdentity) {
    NodePtr doc = yaml::Parse("base: &b {type: usb}\ncopy: *b\nlist: [&s one, *s]\n");
    NodePtr base = At(doc, "base");
    EXPECT_EQ(base->Anchor, "b");
    NodePtr copy = At(doc, "copy");
    EXPECT_EQ(copy->Kind, yaml::AliasNode);
    EXPECT_EQ(copy->Value, "b");
    EXPECT_EQ(copy->Alias.get(), base.get());
    EXPECT_EQ(At(doc, "list[1]")->Alias.get(), At(doc, "list[0]").get());
    EXPECT_EQ(yaml::Follow(copy).get(), base.get());
}

TEST(Parse, LaterAnchorOfTheSameNameWins) {
    NodePtr doc = yaml::Parse("a: &x 1\nb: *x\nc: &x 2\nd: *x\n");
    EXPECT_EQ(At(doc, "b")->Alias->Value, "1");
    EXPECT_EQ(At(doc, "d")->Alias->Value, "2");
}

TEST(Parse, PositionsCountCharactersFromOne) {
    // "é" and "東" are several bytes but one column each.
    NodePtr doc = yaml::Parse("é: 東京\nlist:\n  - a\n  - {k: v}\n");
    struct Case {
        const char* path;
        int line, col;
    };
    const Case cases[] = {
        {"é@key", 1, 1}, {"é", 1, 4}, {"list", 3, 3}, {"list[0]", 3, 5}, {"list[1]", 4, 5}, {"list[1].k", 4, 9},
    };
    for (const Case& c : cases) {
        NodePtr n = At(doc, c.path);
        EXPECT_EQ(n->Line, c.line) << c.path;
        EXPECT_EQ(n->Column, c.col) << c.path;
    }
    EXPECT_EQ(doc->Line, 1);
}

TEST(Parse, EmptyValueSitsOnItsKeysLine) {
    NodePtr doc = yaml::Parse("a:\nb: 1\nlist:\n  -\n  - x\n");
    EXPECT_EQ(At(doc, "a")->Tag, "!!null");
    EXPECT_EQ(At(doc, "a")->Line, 1);
    EXPECT_EQ(At(doc, "list[0]")->Line, 4);
}

TEST(Parse, JsonWithTabsCrlfAndByteOrderMark) {
    std::string json = "\xEF\xBB\xBF{\r\n\t\"a\": [1, 2.5, true, null, \"x\"],\r\n\t\"b\": {\"c\": \"d\"}\r\n}\r\n";
    NodePtr doc = yaml::Parse(json);
    EXPECT_EQ(At(doc, "a[0]")->Tag, "!!int");
    EXPECT_EQ(At(doc, "a[1]")->Tag, "!!float");
    EXPECT_EQ(At(doc, "a[2]")->Tag, "!!bool");
    EXPECT_EQ(At(doc, "a[3]")->Tag, "!!null");
    EXPECT_EQ(At(doc, "a[4]")->Tag, "!!str");
    EXPECT_EQ(At(doc, "b.c")->Value, "d");
    EXPECT_EQ(At(doc, "b.c")->Line, 3);
    // Compact JSON without blanks after the colons reads too.
    EXPECT_EQ(At(yaml::Parse("{\"a\":1,\"b\":[2,3]}"), "b[1]")->Value, "3");
}

TEST(Parse, Utf16WithByteOrderMark) {
    auto utf16 = [](std::string_view ascii, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii) {
            if (big) out += '\0';
            out += c;
            if (!big) out += '\0';
        }
        return out;
    };
    for (bool big : {false, true}) {
        NodePtr doc = yaml::Parse(utf16("a: 1 # c\nb: [x]\n", big));
        EXPECT_EQ(At(doc, "a")->Value, "1");
        EXPECT_EQ(At(doc, "a@key")->LineComment, "# c");
        EXPECT_EQ(At(doc, "b[0]")->Line, 2);
    }
}

TEST(Parse, NothingToRead) {
    for (const char* text : {"", "   \n\n", "# only a comment\n", "\xEF\xBB\xBF", "# a\n\n# b"}) {
        NodePtr n = yaml::Parse(text);
        EXPECT_EQ(n->Kind, yaml::NoKind) << text;
        EXPECT_TRUE(n->Content.empty());
        EXPECT_EQ(yaml::Follow(n), n);
    }
    // An explicit empty document holds one null scalar.
    NodePtr doc = yaml::Parse("---\n");
    ASSERT_EQ(doc->Kind, yaml::DocumentNode);
    EXPECT_EQ(doc->Content.at(0)->Tag, "!!null");
}

// Reading the text raises exactly this message; what names the case in a failure.
void expectRefusal(NodePtr (*parse)(std::string_view), const std::string& text, const std::string& want,
                   const std::string& what) {
    try {
        parse(text);
        ADD_FAILURE() << "no error for " << what;
    } catch (const yaml::Error& e) {
        EXPECT_EQ(e.Msg(), want) << what;
    }
}

// The commonest slips, a colon and a space inside a plain text and a key indented too far: the
// parser's words and a hint, from the whole reader and the first-document one alike.
void expectSlipHints(NodePtr (*parse)(std::string_view)) {
    const std::pair<const char*, const char*> slips[] = {
        {"a: b: c\n",
         "yaml: line 1: mapping values are not allowed in this context (a text holding ': ' needs quotes)"},
        {"version: 1\nblocks:\n  - text: hello: world\n",
         "yaml: line 3: mapping values are not allowed in this context (a text holding ': ' needs quotes)"},
        {"- Ünïcödé: straße: x\n",
         "yaml: line 1: mapping values are not allowed in this context (a text holding ': ' needs quotes)"},
        {"blocks:\n  - type: text\n     text: hi\n",
         "yaml: line 3: mapping values are not allowed in this context (check the indentation of line 3)"},
        {"a:\n  b: 1\n   c: 2\n",
         "yaml: line 3: mapping values are not allowed in this context (check the indentation of line 3)"},
        {"title: Lunch\n  at: noon\n",
         "yaml: line 2: mapping values are not allowed in this context (check the indentation of line 2)"},
    };
    for (const auto& [text, message] : slips) expectRefusal(parse, text, message, text);
}

TEST(Parse, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"a:\n  b: 1\n c: 2\n", "yaml: line 3: did not find expected key"},
        {"ok: 1\nlist: [1, 2\nnext: 3\n", "yaml: line 3: did not find expected ',' or ']'"},
        // An unclosed quote is named where it opened, not where the text ran out.
        {"a: \"open\n", "yaml: line 1: the quote opened here is never closed"},
        {"a: 1\nb: 2\nc: 'open\nd: 4\ne: 5\n", "yaml: line 3: the quote opened here is never closed"},
        {"a: 1\n\tb: 2\n",
         "yaml: line 2: found a tab character that violates indentation (YAML indents with spaces, not tabs)"},
        {"a:\n\t- 1\n", "yaml: line 2: found a tab where YAML wants spaces (YAML indents with spaces, not tabs)"},
        {"a:\n  -\tb: 1\n", "yaml: line 2: found a tab where YAML wants spaces (YAML indents with spaces, not tabs)"},
        // A character that cannot start a token and is not a tab keeps the parser's words.
        {"a:\n  @b\n", "yaml: line 2: found character that cannot start any token"},
        {"a: 1\nb: \xFF\n", "yaml: line 2: invalid leading UTF-8 octet"},
        {"a: 1\nb: *nowhere\n", "yaml: line 2: found undefined alias \"nowhere\""},
        {"a: &x [1, *x]\n", "yaml: line 1: anchor \"x\" is used inside its own node"},
        {"a: &x {b: {c: *x}}\n", "yaml: line 1: anchor \"x\" is used inside its own node"},
        {"a: 1\n---\nb: 2\n", "yaml: line 2: expected a single document in the stream, but found another document"},
        {"a: 1\n--- \n", "yaml: line 2: expected a single document in the stream, but found another document"},
        {"a: !!int\n  - 1\n key: 2\n", "yaml: line 3: did not find expected key"},
    };
    for (const Case& c : cases) expectRefusal(yaml::Parse, c.text, c.message, c.text);
    expectSlipHints(yaml::Parse);
}

// A key made by an alias is refused wherever it stands, in block and flow mappings, as an
// explicit key, in a text large enough to be checked before it is built; an alias as a value, a
// merge included, still reads.
TEST(Parse, AnAliasIsNeverAKey) {
    const std::string why = " is an alias used as a mapping key; write the key itself (an alias stands only for a value)";
    // Four nodes a line, more than the reader builds before checking.
    const int64_t keys = yaml::internal::kBuildBeforeChecking / 4 + 100;
    std::string big = "a:\n";
    for (int64_t i = 0; i < keys; ++i) big += "  k" + std::to_string(i) + ": [x, y]\n";
    const int bigLines = int(keys) + 1;
    struct Row {
        std::string text, want;
    };
    const Row rows[] = {
        {"&k paper: 80\n*k : 58\n", "yaml: line 2: *k" + why},
        {"printers:\n  &k a: {type: file, path: x.bin}\n  *k : {type: file, path: y.bin}\n", "yaml: line 3: *k" + why},
        {"a: &k b\nc: {*k : 1}\n", "yaml: line 2: *k" + why},
        {"a: &k b\n? *k\n: 1\n", "yaml: line 2: *k" + why},
        {"- &m {x: 1}\n- {*m : 2}\n", "yaml: line 2: *m" + why},
        {"version: 1\nblocks:\n  - &k type: text\n    *k : Hi\n", "yaml: line 4: *k" + why},
        {"x: &k y\n" + big + "*k : 1\n", "yaml: line " + std::to_string(bigLines + 2) + ": *k" + why},
    };
    for (const Row& r : rows) {
        expectRefusal(yaml::Parse, r.text, r.want, r.text.substr(0, 60));
        expectRefusal(yaml::ParseFirst, r.text, r.want, r.text.substr(0, 60));
    }
    NodePtr doc = yaml::Parse("a: &k b\nc: *k\nd: [*k]\nbase: &m {x: 1}\ne:\n  <<: *m\n  y: 2\n&n f: 3\ng: {h: *n}\n");
    EXPECT_EQ(yaml::Follow(At(doc, "c"))->Value, "b");
    EXPECT_EQ(At(doc, "e.<<")->Alias.get(), At(doc, "base").get());
    EXPECT_EQ(yaml::Follow(At(doc, "g.h"))->Value, "f");
}

// JSON escapes a character beyond U+FFFF as its two UTF-16 halves; YAML's escapes don't take
// them, so the halves are joined. A lone half is an error that says what it is.
TEST(Parse, SurrogatePairEscapesOfJson) {
    const struct {
        const char* text;
        const char* value;  // of key t; null: the error below
        const char* error;
    } cases[] = {
        {R"({"t": "Caf\u00e9 \ud83d\ude00!"})", "Caf\u00e9 \U0001F600!", nullptr},
        {R"({"t": "\uD83C\uDF55\uD83C\uDF55"})", "\U0001F355\U0001F355", nullptr},
        // The last character there is: U+10FFFF.
        {R"({"t": "\udbff\udfff"})", "\U0010FFFF", nullptr},
        // An escaped backslash: the text after it is not an escape, and stays as it is.
        {R"({"t": "\\ud83d\\ude00 \ud83d\ude00"})", "\\ud83d\\ude00 \U0001F600", nullptr},
        // Outside double quotes backslashes are plain characters, and a document that reads
        // without joining is never joined.
        {"t: '\\ud83d\\ude00'\n", "\\ud83d\\ude00", nullptr},
        {"t: \\ud83d\\ude00\n", "\\ud83d\\ude00", nullptr},
        {R"({"t": "a \ud83d b"})", nullptr,
         "yaml: line 1: found \\ud83d, half of a UTF-16 surrogate pair without its other half (a character beyond "
         "U+FFFF is escaped as both halves, like \\ud83d\\ude00, or as \\U0001F600)"},
        {"{\"a\": \"\\ud83d\\ude00\",\n \"t\": \"\\ude00\\ud83d\"}", nullptr,
         "yaml: line 2: found \\ude00, half of a UTF-16 surrogate pair without its other half (a character beyond "
         "U+FFFF is escaped as both halves, like \\ud83d\\ude00, or as \\U0001F600)"},
    };
    for (const auto& c : cases) {
        try {
            const NodePtr doc = yaml::Parse(c.text);
            ASSERT_NE(c.value, nullptr) << "no error for " << c.text;
            const NodePtr t = yaml::Lookup(*doc->Content.at(0), "t");
            ASSERT_NE(t, nullptr) << c.text;
            EXPECT_EQ(t->Value, c.value) << c.text;
        } catch (const yaml::Error& e) {
            ASSERT_NE(c.error, nullptr) << c.text << ": " << e.Msg();
            EXPECT_EQ(e.Msg(), c.error) << c.text;
        }
    }
}

std::string nested(int depth, bool flow) {
    std::string s;
    if (flow) {
        s.assign(size_t(depth), '[');
        s += "x";
        s.append(size_t(depth), ']');
        return s;
    }
    for (int i = 0; i < depth; ++i) s += std::string(size_t(i) * 2, ' ') + "k:\n";
    s += std::string(size_t(depth) * 2, ' ') + "x\n";
    return s;
}

// Only the first document is read; what follows it, even broken YAML, is not parsed.
TEST(ParseFirst, ReadsTheFirstDocumentOnly) {
    struct Case {
        const char* text;
        const char* a;  // the value of key a in the result
    };
    const Case cases[] = {
        {"a: 1\n", "1"},
        {"a: 1\n---\na: 2\n", "1"},
        {"--- \na: 1\n---\na: 2\n---\na: 3\n", "1"},
        {"a: 1\n...\n---\na: 2\n", "1"},
        {"a: 1\n---\nb: [unclosed\n", "1"},
        {"a: 1\n---\n*nowhere\n", "1"},
        {"a: 1\n...\n: : {\n", "1"},
        {"{\"a\": \"x\"}\n---\n- y\n", "x"},
    };
    for (const Case& c : cases) {
        NodePtr doc = yaml::ParseFirst(c.text);
        ASSERT_EQ(doc->Kind, yaml::DocumentNode) << c.text;
        ASSERT_EQ(doc->Content.size(), 1u) << c.text;
        EXPECT_EQ(At(doc, "a")->Value, c.a) << c.text;
        EXPECT_EQ(yaml::KeyIndex(*yaml::Follow(doc), "b"), -1) << c.text;
    }
}

TEST(ParseFirst, KeepsPositionsCommentsAndAliasesOfTheFirst) {
    NodePtr doc = yaml::ParseFirst("# head\nbase: &b {k: v} # line\ncopy: *b\n# foot\n---\nother: 1 # later\n");
    EXPECT_EQ(At(doc, "base@key")->HeadComment, "# head");
    EXPECT_EQ(At(doc, "base@key")->LineComment, "# line");
    EXPECT_EQ(At(doc, "copy")->Alias.get(), At(doc, "base").get());
    EXPECT_EQ(At(doc, "copy")->Line, 3);
    // The tree writes out as the one document, without the rest.
    std::string out = yaml::Emit(*doc, 2);
    EXPECT_EQ(out.find("other"), std::string::npos) << out;
    EXPECT_EQ(out.find("later"), std::string::npos) << out;
}

TEST(ParseFirst, EmptyAndBrokenFirstDocuments) {
    // Nothing at all, as with Parse.
    EXPECT_EQ(yaml::ParseFirst("# only a comment\n")->Kind, yaml::NoKind);
    // An empty first document is a null, whatever comes after it.
    NodePtr doc = yaml::ParseFirst("---\n---\na: 2\n");
    ASSERT_EQ(doc->Kind, yaml::DocumentNode);
    EXPECT_EQ(doc->Content.at(0)->Tag, "!!null");
    // Errors inside the first document still raise with their line, and the bounds hold.
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"a: [1, 2\n---\nb: 2\n", "yaml: line 2: did not find expected ',' or ']'"},
        {"a: *nowhere\n---\n", "yaml: line 1: found undefined alias \"nowhere\""},
        {nested(yaml::kMaxDepth + 1, true) + "\n---\n", "yaml: line 1: exceeded max depth of 1000"},
    };
    for (const Case& c : cases) expectRefusal(yaml::ParseFirst, c.text, c.message, c.text.substr(0, 40));
    expectSlipHints(yaml::ParseFirst);
    // Parse itself still refuses the second document.
    EXPECT_THROW(yaml::Parse("a: 1\n---\na: 2\n"), yaml::Error);
}


TEST(Parse, NestingIsBounded) {
    for (bool flow : {true, false}) {
        NodePtr ok = yaml::Parse(nested(yaml::kMaxDepth, flow));
        EXPECT_EQ(ok->Kind, yaml::DocumentNode);
        EXPECT_FALSE(yaml::Emit(*ok).empty());
        try {
            yaml::Parse(nested(yaml::kMaxDepth + 1, flow));
            ADD_FAILURE() << "no error";
        } catch (const yaml::Error& e) {
            EXPECT_NE(e.Msg().find("exceeded max depth of 1000"), std::string::npos) << e.Msg();
        }
    }
    // A very deep input is refused early rather than read to its end.
    EXPECT_THROW(yaml::Parse(nested(200000, true)), yaml::Error);
}

TEST(Parse, AliasExpansionIsBounded) {
    // Nine levels of ten aliases each would expand to 10^9 nodes.
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'j'; ++c) {
        std::string prev(1, char(c - 1));
        laughs += std::string(1, c) + ": &" + c + " [";
        for (int i = 0; i < 10; ++i) laughs += (i ? ", *" : "*") + prev;
        laughs += "]\n";
    }
    // Refused from the counts the reader keeps, having built no more than the text's own nodes.
    const int64_t before = yaml::internal::NodesBuilt();
    try {
        yaml::Parse(laughs);
        ADD_FAILURE() << "no error";
    } catch (const yaml::Error& e) {
        EXPECT_NE(e.Msg().find("document contains excessive aliasing"), std::string::npos) << e.Msg();
    }
    EXPECT_LE(yaml::internal::NodesBuilt() - before, 120);

    // Aliases that stack deep collections on each other count their depth too.
    std::string deep = "a: &a " + nested(600, true) + "\nb: &b [*a, *a]\nc: " + std::string(500, '[') + "*b" +
                       std::string(500, ']') + "\n";
    EXPECT_THROW(yaml::Parse(deep), yaml::Error);

    // A few aliases in an ordinary document are fine.
    NodePtr doc = yaml::Parse(laughs.substr(0, laughs.find("\nd:") + 1));
    EXPECT_EQ(At(doc, "c[9]")->Alias.get(), At(doc, "b").get());
}

TEST(Parse, NodeCountIsBounded) {
    // Lists of a thousand items each, as many as it takes.
    std::string many = "[";
    many.reserve(size_t(yaml::kMaxNodes) * 2 + 4096);
    for (int64_t i = 0; i <= yaml::kMaxNodes / 1000; ++i) {
        many += "[";
        for (int k = 0; k < 1000; ++k) many += "0,";
        many += "],";
    }
    many += "]";
    // Refused having built only the first few thousand nodes of the text, not the 250,000 it may
    // hold: what a refusal costs is what reading the text costs.
    const int64_t before = yaml::internal::NodesBuilt();
    try {
        yaml::Parse(many);
        ADD_FAILURE() << "no error";
    } catch (const yaml::Error& e) {
        EXPECT_EQ(e.Msg(), "yaml: line 1: document has more than 250000 nodes");
    }
    EXPECT_LE(yaml::internal::NodesBuilt() - before, yaml::kMaxNodes / 10);
}

// A text larger than the reader builds before checking reads as a small one does: the same tree,
// comments, anchors and positions; and a text past a bound is refused with the message and line
// of the first bound it passes, whichever comes first in the text.
TEST(Parse, LargeTextsReadAsSmallOnesDo) {
    // Pairs in a list: three nodes a line, more lines than the reader builds before checking.
    const int64_t n = yaml::internal::kBuildBeforeChecking, lines = n / 3 + 1000;
    std::string text = "# head\nfirst: &a {k: v}  # line\nitems:\n";
    for (int64_t i = 0; i < lines; ++i)
        text += "  - [" + std::to_string(i) + ", " + std::to_string(-i) + "]" +
                (i % 1000 == 0 ? "  # at " + std::to_string(i) : "") + "\n";
    text += "last: *a\n# foot\n";
    const int64_t before = yaml::internal::NodesBuilt();
    NodePtr doc = yaml::Parse(text);
    // Built once up to the first few thousand nodes, then once whole.
    EXPECT_LE(yaml::internal::NodesBuilt() - before, n + 3 * lines + 16);
    ASSERT_EQ(At(doc, "items")->Content.size(), size_t(lines));
    EXPECT_EQ(At(doc, "items[5999][1]")->Value, "-5999");
    EXPECT_EQ(At(doc, "items[5999]")->Line, 5999 + 4);
    EXPECT_EQ(At(doc, "last")->Alias.get(), At(doc, "first").get());
    EXPECT_EQ(yaml::Emit(*doc, 2), text);

    struct Row {
        const char* name;
        std::string text, want;
    };
    std::string big;
    for (int64_t i = 0; i < lines; ++i) big += "  - [x, y]\n";
    std::string keys;
    for (int i = 0; i <= yaml::kMaxItems; ++i) keys += "  k" + std::to_string(i) + ": v\n";
    std::string ones = "[";
    for (int64_t i = 0; i < yaml::kMaxNodes; ++i) ones += i % 1000 == 999 ? "1],[" : "1,";
    const Row rows[] = {
        {"too many keys after many nodes", "a:\n" + big + "b:\n" + keys + "c: " + ones + "1]\n",
         "yaml: line " + std::to_string(lines + 3) + ": more than 10000 keys in one mapping"},
        {"an undefined alias after many nodes", "a:\n" + big + "b: *nosuch\n",
         "yaml: line " + std::to_string(lines + 2) + ": found undefined alias \"nosuch\""},
        {"a syntax error after many nodes", "a:\n" + big + "b: [\n", "yaml: line " + std::to_string(lines + 3) + ": did not find expected node content"},
        {"a second document after many nodes", "a:\n" + big + "---\nb: 1\n",
         "yaml: line " + std::to_string(lines + 2) + ": expected a single document in the stream, but found another document"},
    };
    for (const Row& r : rows) expectRefusal(yaml::Parse, r.text, r.want, r.name);
    // Only the first document is read when only that one is wanted.
    EXPECT_EQ(yaml::Follow(yaml::ParseFirst("a:\n" + big + "---\n[\n"))->Content.size(), 2u);
}

TEST(Parse, ItemsOfOneCollectionAreBounded) {
    struct Row {
        const char* name;
        std::string text;
        const char* want;
    };
    auto items = [](int n, const std::string& before, const std::string& after) {
        std::string out;
        for (int i = 0; i < n; ++i) out += before + std::to_string(i) + after;
        return out;
    };
    const int most = int(yaml::kMaxItems);
    const Row rows[] = {
        {"a list", "a: 1\nlist:\n" + items(most + 1, "  - ", "\n"), "yaml: line 3: more than 10000 items in one list"},
        {"a flow list", "x:\n  y: [" + items(most + 1, "", ",") + "]\n",
         "yaml: line 2: more than 10000 items in one list"},
        {"a mapping", "k:\n" + items(most + 1, "  k", ": v\n"), "yaml: line 2: more than 10000 keys in one mapping"},
    };
    for (const Row& r : rows) expectRefusal(yaml::Parse, r.text, r.want, r.name);
    // Up to the bound everything is read.
    NodePtr list = yaml::Parse("list:\n" + items(most, "  - ", "\n"));
    EXPECT_EQ(At(list, "list")->Content.size(), size_t(most));
    NodePtr map = yaml::Parse(items(most, "k", ": v\n"));
    EXPECT_EQ(yaml::Follow(map)->Content.size(), size_t(most) * 2);
}

// Every prefix and many one-byte changes of a rich document either read or raise
// yaml::Error; what reads can be written and read again.
TEST(Parse, DamagedInputNeverCrashes) {
    const std::string text =
        "# head\nversion: 1 # v\nblocks:\n  - &h {type: header, title: \"Plan ✓\"}\n  - *h\n"
        "  - type: text\n    text: |\n      two\n      lines\n    more: >-\n      folded\n"
        "  - !join [\" \", 'a', b]\n  - ? complex\n    : key\n# end\n";
    const char mutations[] = {'\0', '\t', '"', '\'', '[', '{', ':', '-', '#', '&', '*', '!', '|', '>', '\n', '\xC3'};
    size_t reads = 0;
    auto attempt = [&](const std::string& s) {
        try {
            NodePtr n = yaml::Parse(s);
            for (int indent : {2, 4}) {
                std::string out = yaml::Emit(*n, indent);
                yaml::Parse(out);
            }
            ++reads;
        } catch (const yaml::Error&) {
        }
    };
    for (size_t len = 0; len <= text.size(); ++len) attempt(text.substr(0, len));
    for (size_t i = 0; i < text.size(); ++i)
        for (char m : mutations) {
            std::string s = text;
            s[i] = m;
            attempt(s);
        }
    EXPECT_GT(reads, text.size());
}

}  // namespace
