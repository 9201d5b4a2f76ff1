// The inspector's data: every block's fields as written, in the order of the text, the YAML
// of fields that hold lists or mappings, the block's lines, and the document settings.
#include <gtest/gtest.h>

#include "docs.h"

namespace {

// Writes without indentation or a final newline, so a record can be compared with a one-line
// string literal.
std::string compact(const json::Value& v) { return json::Write(v, {.indent = 0, .newline = false}); }

// Parses a whole document and gives one JSON string per block, in the order of the text. Since the
// tests compare strings, the order of keys and the absence of a key count too: "short" appears
// only for a block written as a bare scalar.
std::vector<std::string> infos(const std::string& yaml) {
    std::vector<std::string> out;
    for (const studio::BlockInfo& b : studio::parseStudioDoc(yaml).info()) out.push_back(compact(b.JSON()));
    return out;
}

TEST(Inspector, Blocks) {
    struct Case {
        const char* name;
        std::string block;  // one block, written under "blocks:" from line 2
        std::string want;   // its record as JSON
    } cases[] = {
        {"bare text", "  - Hello", R"({"type":"text","short":true,"line":2,"end":0,"fields":{"text":"Hello"},"yaml":{}})"},
        {"bare number stays text", "  - 12", R"({"type":"text","short":true,"line":2,"end":0,"fields":{"text":"12"},"yaml":{}})"},
        {"no type", "  - text: Hi", R"({"type":"text","line":2,"end":0,"fields":{"text":"Hi"},"yaml":{}})"},
        {"an alias kind stays", "  - {type: kpi, value: 5}",
         R"({"type":"kpi","line":2,"end":0,"fields":{"value":5},"yaml":{}})"},
        {"a list field", "  - {type: checklist, items: [Milk, Eggs]}",
         R"({"type":"checklist","line":2,"end":0,"fields":{"items":["Milk","Eggs"]},"yaml":{"items":"- Milk\n- Eggs\n"}})"},
        {"mapping keys in text order", "  - {type: x-card, z: 1, m: {b: 1, a: 2}}",
         R"({"type":"x-card","line":2,"end":0,"fields":{"m":{"b":1,"a":2},"z":1},"yaml":{"m":"b: 1\na: 2\n"}})"},
        {"a number and a quoted number", "  - {type: end, size: 80, text: '80'}",
         R"({"type":"end","line":2,"end":0,"fields":{"size":80,"text":"80"},"yaml":{}})"},
        {"number keys as text", "  - {type: x-card, m: {1: a, 2: b}}",
         R"({"type":"x-card","line":2,"end":0,"fields":{"m":{"1":"a","2":"b"}},"yaml":{"m":"1: a\n2: b\n"}})"},
        {"a repeated key stands twice inside", "  - {type: x-card, m: {a: 1, a: 2}}",
         R"({"type":"x-card","line":2,"end":0,"fields":{"m":{"a":1,"a":2}},"yaml":{"m":"a: 1\na: 2\n"}})"},
        {"the later of two fields", "  - {type: x-card, a: [1], a: 2}",
         R"({"type":"x-card","line":2,"end":0,"fields":{"a":2},"yaml":{}})"},
        {"floats, booleans, null, a date", "  - {type: x-card, f: 1.5, b: true, n: ~, d: 2024-05-01}",
         R"({"type":"x-card","line":2,"end":0,"fields":{"b":true,"d":"2024-05-01","f":1.5,"n":null},"yaml":{}})"},
        {"floats JSON can't hold", "  - {type: x-card, a: .inf, b: -.Inf, c: .NaN, d: [.inf]}",
         R"({"type":"x-card","line":2,"end":0,"fields":{"a":".inf","b":"-.Inf","c":".NaN","d":[".inf"]},"yaml":{"d":"- .inf\n"}})"},
        {"a tag the text doesn't fit", "  - {type: x-card, a: !!int abc}",
         R"({"type":"x-card","line":2,"end":0,"fields":{"a":"abc"},"yaml":{}})"},
        {"a type that is no scalar", "  - {type: [a], text: Hi}",
         R"({"type":"text","line":2,"end":0,"fields":{"text":"Hi"},"yaml":{}})"},
        {"a list block", "  - [a, b]", R"({"type":"","line":2,"end":0,"fields":{},"yaml":{}})"},
        {"a long value's text is tidied", "  - type: list\n    items: [{text: a}, [one, two], {text: b, done: true}]",
         R"({"type":"list","line":2,"end":0,"fields":{"items":[{"text":"a"},["one","two"],{"text":"b","done":true}]},)"
         R"("yaml":{"items":"- {text: a}\n- [one, two]\n- {text: b, done: true}\n"}})"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = infos("blocks:\n" + c.block + "\n");
        // Stops before got[0] is read if the text gave no block.
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0], c.want) << c.name;
    }
}

// The two views of a field differ here. "fields" follows the alias to the mapping behind it, while
// "yaml" keeps "*b" as written. A comment on an item stays in the field's YAML, but the one beside
// the key, "# why", is not part of it.
TEST(Inspector, AliasesAndComments) {
    const std::vector<std::string> got = infos(
        "base: &b {size: lg, items: [x]}\n"
        "blocks:\n"
        "  - type: list # the list\n"
        "    items: *b\n"
        "    note: # why\n"
        "      - a # first\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0],
              R"({"type":"list","line":3,"end":0,"fields":{"items":{"size":"lg","items":["x"]},"note":["a"]},)"
              R"("yaml":{"items":"*b\n","note":"- a # first\n"}})");
}

TEST(Inspector, Lines) {
    const std::string text =
        "version: 1\n"
        "blocks:\n"
        "  - type: header\n"   // 3
        "    title: Plan\n"
        "    # a comment\n"
        "\n"
        "  - type: text\n"  // 7
        "    text: |\n"
        "      one\n"
        "      two\n"
        "\n"
        "  - End\n";  // 12
    const std::vector<studio::BlockInfo> b = studio::parseStudioDoc(text).info();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(std::make_pair(b[0].Line, b[0].End), std::make_pair(int64_t(3), int64_t(6)));
    EXPECT_EQ(std::make_pair(b[1].Line, b[1].End), std::make_pair(int64_t(7), int64_t(11)));
    EXPECT_EQ(std::make_pair(b[2].Line, b[2].End), std::make_pair(int64_t(12), int64_t(0)));
}

// Settings are picked by key, so "title" is left out, and they come out sorted. A repeated setting
// keeps its first value, whereas a block's repeated field keeps its last. Keys inside brand become
// text and are sorted as well, with ~ turning into "null".
TEST(Inspector, Settings) {
    struct Case {
        std::string top;
        std::string want;
    } cases[] = {
        {"style: handwritten\nseed: 7\ntitle: x\n", R"({"seed":7,"style":"handwritten"})"},
        {"title: x\n", "{}"},
        {"paper: 58\nlang: el\ndir: rtl\nbrand: acme\n", R"({"brand":"acme","dir":"rtl","lang":"el","paper":58})"},
        {"seed: .nan\n", R"({"seed":".nan"})"},
        {"style: ~\nstyle: modern\n", R"({"style":null})"},  // the first pair counts
        {"brand: {name: Acme, 1: one, true: yes, ~: none, 2.5: x}\n",
         R"({"brand":{"1":"one","2.5":"x","name":"Acme","null":"none","true":"yes"}})"},
    };
    // The empty block list completes each document without adding anything to the settings.
    for (const Case& c : cases)
        EXPECT_EQ(compact(studio::parseStudioDoc(c.top + "blocks: []\n").settings()), c.want) << c.top;
}

}  // namespace
