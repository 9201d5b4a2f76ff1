// The generic decoder: suggestions, scalar readings, lists, dictionaries and any-values.
#include <gtest/gtest.h>

#include "blocks/decoder.h"
#include "blocks/document.h"
#include "problems.h"
#include "blocks/records.h"

namespace blocks {
namespace {

// Numbers that would reach pixel arithmetic or drawing loops are bounded while decoding.
TEST(Decoder, AbsurdNumbers) {
    const struct {
        const char* block;
        const char* want;
    } cases[] = {
        {"{type: text, text: a, lh: .inf}", "blocks[0].lh: expected a number, got \".inf\" [line 2]"},
        {"{type: text, text: a, lh: .nan}", "blocks[0].lh: expected a number, got \".nan\" [line 2]"},
        {"{type: text, text: a, lh: 1e300}",
         "blocks[0].lh: 1e300 is too large (use a number from -1e15 to 1e15) [line 2]"},
        {"{type: list, items: [a], start: 9223372036854775807}",
         "blocks[0].start: 9223372036854775807 is too large (use a number from -1e15 to 1e15) [line 2]"},
        {"{type: list, items: [a], start: -2000000000000000}",
         "blocks[0].start: -2000000000000000 is too large (use a number from -1e15 to 1e15) [line 2]"},
        {"{type: row, cols: [[a], [b]], ratio: [.inf, 1]}",
         "blocks[0].ratio[0]: expected a number, got \".inf\" [line 2]"},
        {"{type: divider, pad: 1e9}", "blocks[0].pad: 1e+09 is too large (use at most 20000 dots) [line 2]"},
        {"{type: chart, data: [2500000]}", ""},
        {"{type: divider, pad: 20001}", "blocks[0].pad: 20001 is too large (use at most 20000 dots) [line 2]"},
        {"{type: divider, pad: 20000}", ""},
        {"{type: divider, weight: -30000}", "blocks[0].weight: -30000 is too large (use at most 20000 dots) [line 2]"},
        {"{type: frame, blocks: [a], bleed: 50000}",
         "blocks[0].bleed: 50000 is too large (use at most 20000 dots) [line 2]"},
        // Painters that answer a value themselves get it unbounded on that side (their messages
        // are tested with them): fit's sizes, a QR code's negative size, a barcode's module,
        // the lines count, a tracker's marks, any count under 0, a size text's number.
        {"{type: fit, text: a, max: 99999, min: -99999, lines: -3}", ""},
        {"{type: fit, text: a, lines: 1001}", "blocks[0].lines: 1001 is too many (use at most 1000) [line 2]"},
        {"{type: qr, data: x, size: -1e5}", ""},
        {"{type: barcode, data: x, module: 1e5, height: -1e5}", ""},
        {"{type: barcode, data: x, height: 1e5}", "blocks[0].height: 100000 is too large (use at most 20000 dots) [line 2]"},
        {"{type: chart, data: [1], height: -1e5}", ""},
        {"{type: lines, gap: -1e5}", ""},
        {"{type: lines, gap: 1e5}", "blocks[0].gap: 100000 is too large (use at most 20000 dots) [line 2]"},
        {"{type: lines, count: 100000}", ""},
        {"{type: lines, count: -1}", ""},
        {"{type: tracker, count: 5000, items: [{text: a, count: 5000, done: 9999}]}", ""},
        {"{type: tracker, count: -1, items: [{text: a, count: -5, done: -1}]}", ""},
        {"{type: progress, value: 1, segments: -5}", ""},
        {"{type: metric, items: [{label: a, value: b}], cols: -2}", ""},
        {"{type: quote, text: a, lines: -1}", ""},
        {"{type: text, text: a, size: 99999}", ""},
        {"{type: text, text: a, space: 99999}", "blocks[0].space: \"99999\" is too large (use at most 20000 dots) [line 2]"},
        {"{type: chart, data: [1], max: 99999}", ""},  // a value, not a length
        {"{type: progress, value: 500000, max: 999999}", ""},
        {"{type: qr, data: x, size: 1e5}", "blocks[0].size: 100000 is too large (use at most 20000 dots) [line 2]"},
        {"{type: progress, value: 1, segments: 100000}",
         "blocks[0].segments: 100000 is too many (use at most 1000) [line 2]"},
        {"{type: progress, value: 1, segments: 1000}", ""},
        {"{type: metric, items: [{label: a, value: b}], cols: 2000}",
         "blocks[0].cols: 2000 is too many (use at most 1000) [line 2]"},
        {"{type: chart, data: [1e300]}",
         "blocks[0].data[0]: 1e300 is too large (use a number from -1e15 to 1e15) [line 2]"},
        {"{type: image, src: a.png, width: 1e9}",
         "blocks[0].width: \"1e9\" is too large (use at most 20000 dots) [line 2]"},
        {"{type: draw, shapes: [{shape: circle, r: 3}], stroke: 1e9}",
         "blocks[0].stroke: \"1e9\" is too large (use at most 20000 dots) [line 2]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + c.block + "\n"), c.want) << c.block;
    }
}

// The accepted distance grows with the length of the word. From abcdefghijkl to abcdefghwxyz the
// last four letters change, which just meets the limit of 4; abcdefgvwxyz changes five and gives
// no match.
TEST(Decoder, Closest) {
    struct Row {
        const char* word;
        // Order matters only between equally close candidates. In the row with xy, ay and ab, the
        // exact match wins although it stands last, so a search must not stop at the first
        // candidate within the limit.
        std::vector<std::string> candidates;
        const char* want;  // "" for nothing
    };
    const Row rows[] = {
        {"chekclist", {"chart", "checklist"}, "checklist"},  // distance 2, 9 bytes: limit 3
        {"zzzzzzzzz", {"banner", "checklist", "timeline"}, ""},
        {"Type", {"type"}, "type"},  // case does not count
        {"ab", {"xy", "ay", "ab"}, "ab"},
        {"ab", {"ax", "bb"}, "ax"},  // the first of equally close
        {"abc", {}, ""},
        {"abcdefghijkl", {"abcdefghwxyz"}, "abcdefghwxyz"},  // 12 bytes: limit 4
        {"abcdefghijkl", {"abcdefgvwxyz"}, ""},
        {"λόγος", {"λογος"}, "λογος"},  // code points, not bytes
    };
    for (const Row& r : rows) {
        auto got = closest(r.word, r.candidates);
        // No match is folded into "", which stays unambiguous because no row has an empty
        // candidate.
        EXPECT_EQ(got.value_or(""), r.want) << r.word;
    }
}

TEST(Decoder, Suggest) {
    // One inserted letter turns txt into text, while id shares no letter with it.
    EXPECT_EQ(suggest("txt", {"id", "text"}), "did you mean text?");
    // With nothing close enough, the answer falls back to the field names in alphabetical order,
    // not in the order they were passed.
    EXPECT_EQ(suggest("zzzzz", {"size", "align", "id"}), "fields here: align, id, size");
    // A word that means a field names it, where the field is there; spelling decides elsewhere.
    EXPECT_EQ(suggest("by", {"id", "text", "cite"}), "did you mean cite?");
    // Spelling could not lead from author to cite, so this result depends on the lookup by
    // meaning.
    EXPECT_EQ(suggest("author", {"id", "text", "cite"}), "did you mean cite?");
    // Without a cite field the same word falls back to spelling: by becomes id with two replaced
    // letters, while text would take four edits.
    EXPECT_EQ(suggest("by", {"id", "text"}), "did you mean id?");
}

// The result is a raw pointer obtained from the document's own pointer, so the caller must keep
// the NodePtr alive in a local for as long as the node is used.
const yaml::Node* top(const yaml::NodePtr& doc) { return deref(doc.get()); }

TEST(Decoder, ParseBoolAndKindName) {
    struct Row {
        const char* yaml;
        int want;  // 1 true, 0 false, -1 none
        const char* kind;
    };
    // Case is ignored when reading a boolean, but kindName quotes the scalar as it was written, so
    // YES stays "YES". An empty string and a null both read as false, yet they are named
    // differently: a pair of quotes and the word nothing.
    const Row rows[] = {
        {"true", 1, "\"true\""}, {"YES", 1, "\"YES\""}, {"On", 1, "\"On\""},  {"off", 0, "\"off\""},
        {"''", 0, "\"\""},      {"~", 0, "nothing"},   {"maybe", -1, "\"maybe\""}, {"[a]", -1, "a list"},
        {"{a: b}", -1, "an object"},
    };
    for (const Row& r : rows) {
        yaml::NodePtr doc = yaml::Parse(r.yaml);
        auto b = parseBool(top(doc));
        // Mapping an empty result to -1 keeps "not a boolean" apart from a real false, which a
        // plain conversion to bool would merge.
        EXPECT_EQ(b ? int(*b) : -1, r.want) << r.yaml;
        EXPECT_EQ(kindName(top(doc)), r.kind) << r.yaml;
    }
}

// A decoding target with one member for each kind of value the tests below exercise: two integer
// widths, a double, lists, a dictionary, an optional and a free-form value. The initializers give
// every fresh Sample a known state, so a member that was not decoded can be recognized.
struct Sample {
    static constexpr std::string_view kTypeName = "sample";
    int64_t whole = 0;
    // Narrower than whole on purpose of range: 3000000000 fits an int64_t but not a 32-bit int, so
    // it must be refused here instead of being cut down.
    int small = 0;
    double num = 0;
    std::vector<std::string> texts;
    std::vector<Item> items;
    std::vector<yaml::Value> anys;
    std::map<std::string, int64_t> dict;
    std::optional<std::string> opt;
    yaml::Value any;
    // Binds each document key to a member through a pointer-to-member template argument. The key
    // is also the path segment in problem texts, as in s.dict.a, so renaming one changes the
    // expected messages.
    static void Describe(Fields<Sample>& f) {
        f.Add<&Sample::whole>("whole");
        f.Add<&Sample::small>("small");
        f.Add<&Sample::num>("num");
        f.Add<&Sample::texts>("texts");
        f.Add<&Sample::items>("items");
        f.Add<&Sample::anys>("anys");
        f.Add<&Sample::dict>("dict");
        // The allowed values are given as one comma-separated string. A value outside them is
        // reported with the list, plus a suggestion if one is near: c is one edit from a, whereas
        // zzz is three edits from either and gets the list alone.
        f.Add<&Sample::opt>("opt", {.enums = "a,b"});
        f.Add<&Sample::any>("any");
    }
};

// Decodes into the caller's Sample without resetting it, so values set beforehand can be checked
// afterwards. Returns the collected problem text, empty on success.
std::string decode(const std::string& doc, Sample& s) {
    yaml::NodePtr root = yaml::Parse(doc);
    // A new decoder for each call keeps problems from one document out of the next.
    decoder d;
    // The last argument is the root of every path, which is why the messages begin with "s".
    d.decodeStruct(top(root), s, "s");
    return d.errs.Text();
}

TEST(Decoder, Values) {
    Sample s;
    // Whole numbers may be written with a zero fraction or an exponent, so 3.0 gives 3 and 1e3
    // gives 1000. The keys texts, items and anys each hold a single value where a list is
    // expected, and each must become a list of one.
    EXPECT_EQ(decode("whole: 3.0\nsmall: 1e3\nnum: -2.5e1\ntexts: one\nitems: {text: a}\nanys: {k: 1}\n"
                     "dict: {a: 1, b: 2}\nopt: b\nany: [1, x]\n",
                     s),
              "");
    EXPECT_EQ(s.whole, 3);
    EXPECT_EQ(s.small, 1000);
    EXPECT_EQ(s.num, -25);
    EXPECT_EQ(s.texts, (std::vector<std::string>{"one"}));
    // ASSERT stops the test here if the list has another size, because indexing an empty vector
    // below would be undefined behavior.
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].Text, "a");
    ASSERT_EQ(s.anys.size(), 1u);
    // The object {k: 1} is wrapped whole as the only element; its entries are not spread over the
    // list.
    EXPECT_EQ(s.anys[0].T, yaml::Value::Type::Map);
    EXPECT_EQ(s.dict, (std::map<std::string, int64_t>{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(s.opt, "b");
    // Elements of a free-form list keep their own types: 1 stays an integer and x a string.
    EXPECT_EQ(s.any, yaml::Value::MakeList({yaml::Value::Int(1), yaml::Value::String("x")}));
}

TEST(Decoder, ValueProblems) {
    struct Row {
        const char* doc;
        const char* want;
    };
    // The integer rows sit beyond the range of their member: 9223372036854775808 is one more than
    // the largest int64_t. Problems inside a container carry the index or key of the element, as
    // in s.items[1].text.
    const Row rows[] = {
        {"small: 3000000000", "s.small: expected a whole number, got \"3000000000\" [line 1]"},
        {"whole: 9223372036854775808", "s.whole: expected a whole number, got \"9223372036854775808\" [line 1]"},
        {"whole: [1]", "s.whole: expected a whole number, got a list [line 1]"},
        {"num: {a: 1}", "s.num: expected a number, got an object [line 1]"},
        {"texts: {a: b}", "s.texts: expected a list, got an object [line 1]"},
        // A single item is decoded at the list's own path.
        {"items: {icon: x}", "s.items.text: required [line 1]"},
        {"items: [a, {icon: x}]", "s.items[1].text: required [line 1]"},
        {"dict: {a: x, b: 2}", "s.dict.a: expected a whole number, got \"x\" [line 1]"},
        {"dict: [1]", "s.dict: expected an object, got a list [line 1]"},
        {"opt: c", "s.opt: \"c\" is not allowed (one of a, b; did you mean a?) [line 1]"},
        {"opt: zzz", "s.opt: \"zzz\" is not allowed (one of a, b) [line 1]"},
        {"any: !!int abc", "s.any: yaml: line 1: cannot decode !!int `abc`"},
    };
    for (const Row& r : rows) {
        Sample s;
        const std::string got = decode(r.doc, s);
        if (std::string_view(r.doc).starts_with("any:")) {
            // The facility's own wording; only its place is ours.
            EXPECT_TRUE(got.starts_with("s.any: ")) << got;
            EXPECT_TRUE(got.ends_with("[line 1]")) << got;
            continue;
        }
        EXPECT_EQ(got, r.want) << r.doc;
    }
}

TEST(Decoder, FailedValuesKeepWhatDecoded) {
    Sample s;
    // Values set in advance show what a failed decode leaves behind; with the defaults, an
    // untouched member could not be told from one reset to zero.
    s.whole = 7;
    s.texts = {"old"};
    // Only the presence of a problem is checked here. Decoding has to carry on after whole fails,
    // or texts would still hold the old value.
    EXPECT_NE(decode("whole: x\ntexts: [a, [b], c]\nopt: ~\n", s), "");
    EXPECT_EQ(s.whole, 7);  // a failed scalar leaves the field alone
    // The failed element keeps its slot as an empty string, so c stays at index 2 as in the
    // document.
    EXPECT_EQ(s.texts, (std::vector<std::string>{"a", "", "c"}));  // a new list replaces the old
    EXPECT_FALSE(s.opt.has_value());  // null leaves an optional unset
}

TEST(Decoder, AliasNodesAreFollowed) {
    Sample s;
    // The anchor n marks the scalar 5 and *n refers back to it, so small must be read through the
    // alias node to the value behind it.
    EXPECT_EQ(decode("whole: &n 5\nsmall: *n\n", s), "");
    EXPECT_EQ(s.small, 5);
}

// A value that begins with "{" and lost its quotes reads as an object: a placeholder
// ({{title}}) wherever it stands, and any braced value where text was wanted, say so. A
// braced value meant as an object, or an object in block style, gets no such hint.
TEST(Decoder, UnquotedBracesSayTheyNeedQuotes) {
    // Left open at the end: each row closes it, either with the quoted placeholder or with a bare
    // parenthesis. Where the message already has a parenthesis with other advice, substr(1) drops
    // the opening one so that the hint can follow a semicolon.
    const std::string hint = "(a value that starts with \"{\" needs quotes";
    struct Row {
        std::string block, want;
    };
    // In YAML, {{title}} is a mapping whose key is itself a mapping, and {now} is a mapping with a
    // key and no value. By contrast {a: 1} has a value, so it counts as a real object. The row
    // with {{ n }} shows that the placeholder is printed without its inner spaces.
    const Row rows[] = {
        {"{type: header, title: {{title}}}",
         "blocks[0].title: expected text, got an object " + hint + ": \"{{title}}\") [line 3]"},
        {"{type: header, meta: {{date}}}",
         "blocks[0].meta: expected true or text, got an object (use true or text; " + hint.substr(1) +
             ": \"{{date}}\") [line 3]"},
        {"{type: signature, time: {now}}",
         "blocks[0].time: expected true or text, got an object (use true or text; " + hint.substr(1) + ") [line 3]"},
        {"{type: spacer, size: {{n}}}", "blocks[0].size: expected text, got an object " + hint + ": \"{{n}}\") [line 3]"},
        {"{type: lines, count: {{n}}}",
         "blocks[0].count: expected a whole number, got an object " + hint + ": \"{{n}}\") [line 3]"},
        {"{type: qr, data: x, size: {{ n }}}",
         "blocks[0].size: expected a number, got an object " + hint + ": \"{{n}}\") [line 3]"},
        {"{type: header, rule: {{on}}}",
         "blocks[0].rule: expected true or false, got an object (use true or false; " + hint.substr(1) +
             ": \"{{on}}\") [line 3]"},
        {"{type: text, text: {Hello}}", "blocks[0].text: expected text, got an object " + hint + ") [line 3]"},
        {"{type: checklist, items: {{items}}}",
         "blocks[0].items: {{items}} without quotes reads as an object " + hint + ": \"{{items}}\") [line 3]"},
        {"{type: checklist, items: [{{it}}]}",
         "blocks[0].items[0]: {{it}} without quotes reads as an object " + hint + ": \"{{it}}\") [line 3]"},
        {"{{note}}", "blocks[0]: {{note}} without quotes reads as an object " + hint + ": \"{{note}}\") [line 3]"},
        // Objects meant as objects.
        {"{type: lines, count: {a: 1}}", "blocks[0].count: expected a whole number, got an object [line 3]"},
        {"{type: header, rule: {a: 1}}", "blocks[0].rule: expected true or false, got an object (use true or false) [line 3]"},
        {"{type: text, text: [a]}", "blocks[0].text: expected text, got a list [line 3]"},
    };
    // The version line comes first here, so a block sits on the third line.
    for (const Row& r : rows) EXPECT_EQ(problems("version: 1\nblocks:\n  - " + r.block + "\n"), r.want) << r.block;
    EXPECT_EQ(problems("version: 1\nblocks:\n  - type: text\n    text:\n      a: b\n"),
              "blocks[0].text: expected text, got an object [line 5]");
}

TEST(Decoder, NotAnObject) {
    Sample s;
    // A mismatch at the root is reported at the bare root path, with no field name after it.
    EXPECT_EQ(decode("- a\n", s), "s: expected an object, got a list [line 1]");
}

}  // namespace
}  // namespace blocks
