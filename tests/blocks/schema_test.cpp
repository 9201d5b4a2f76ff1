// The document JSON Schema: its fixed entries, what the field tables give it, its text form,
// and python3-jsonschema's verdict on it and on documents beside the decoder's.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "blocks/schema.h"
#include "json/read.h"
#include "json/write.h"
#include "support/run.h"
#include "support/temp.h"
#include "sys/file.h"
#include "yaml/yaml.h"

namespace blocks {
namespace {

using json::Value;

// The result refers into s, so a test has to keep the schema in a local of its own for as long as
// it uses the entry.
const Value& def(const Value& s, const std::string& kind) { return s.At("$defs").At(kind); }

// One line without a closing newline, so that a whole entry compares with a single literal. It is
// the text that is compared: the order of keys counts, and so does the form of a value, 80 being
// different from "80".
std::string compact(const Value& v) { return json::Write(v, {.indent = 0, .newline = false}); }

TEST(Schema, TopLevel) {
    const Value s = Schema();
    std::vector<std::string> keys;
    for (const json::Member& m : s.Members()) keys.push_back(m.key);
    // Sorted here so that the test does not hang on the order of the schema's members. A key too
    // many or too few still fails, since the whole list is compared.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"$defs", "$id", "$schema", "additionalProperties", "properties",
                                              "required", "title", "type"}));
    EXPECT_EQ(s.At("$schema").AsString(), "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(s.At("$id").AsString(), "urn:scrivlet:schema:v1:document");
    EXPECT_EQ(s.At("title").AsString(), "Scrivlet document, version 1");
    EXPECT_EQ(compact(s.At("required")), R"(["blocks"])");
    // False closes the document to keys that properties does not list; the "document-key" case
    // further down relies on it.
    EXPECT_FALSE(s.At("additionalProperties").AsBool());
    const Value& p = s.At("properties");
    EXPECT_EQ(compact(p.At("paper")), R"({"default":80,"description":"Paper width in mm.","enum":[80,58]})");
    EXPECT_EQ(compact(p.At("$schema")), R"({"type":"string"})");
    EXPECT_EQ(compact(p.At("version")),
              R"({"default":1,"description":"Document format version. Always 1 for now.","type":"integer"})");
    EXPECT_EQ(compact(p.At("style").At("default")), R"("modern")");
    // A label may be a number as well as a string, because an unquoted YAML value such as 12
    // resolves to a number before a validator sees it.
    EXPECT_EQ(compact(p.At("labels").At("additionalProperties")), R"({"type":["string","number"]})");
    EXPECT_EQ(compact(p.At("blocks")),
              R"({"description":"The blocks, top to bottom.","items":{"$ref":"#/$defs/block"},"type":"array"})");
    EXPECT_EQ(compact(def(s, "blocks")), R"({"items":{"$ref":"#/$defs/block"},"type":"array"})");
}

TEST(Schema, OneEntryPerKindAndTheBlockChoice) {
    const Value s = Schema();
    const std::vector<Value>& any = def(s, "block").At("anyOf").Items();
    const std::vector<const Kind*> kinds = Kinds();
    // Two choices more than there are kinds: the bare string at the front and the x- block at the
    // back.
    ASSERT_EQ(any.size(), kinds.size() + 2);
    // The count is pinned as well, 34 kinds and the two others, so a new kind fails here until the
    // number is raised.
    EXPECT_EQ(any.size(), 36u);
    EXPECT_EQ(compact(any.front()), R"({"description":"A paragraph of text.","type":"string"})");
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Shifted by one because choice 0 is the bare string; the rest must follow the order of
        // Kinds().
        EXPECT_EQ(any[i + 1].At("$ref").AsString(), "#/$defs/" + kinds[i]->Name);
        const Value& e = def(s, kinds[i]->Name);
        EXPECT_EQ(e.At("title").AsString(), kinds[i]->Name);
        EXPECT_EQ(e.At("description").AsString(), kinds[i]->Desc);
        EXPECT_FALSE(e.At("additionalProperties").AsBool());
    }
    // The pattern wants at least one character after the dash, so "x-" alone does not match. The
    // entry does not set additionalProperties, which leaves the template's own params free to
    // pass.
    EXPECT_EQ(compact(any.back()),
              R"({"description":"An x- block from blocks/NAME.yaml in a config layer; its other keys are that )"
              R"(template's params.","properties":{"type":{"pattern":"^x-.","type":"string"}},"required":["type"],)"
              R"("type":"object"})");
    // The two entries that are not kinds are "block", the choice, and "blocks", the list of them.
    EXPECT_EQ(s.At("$defs").Size(), kinds.size() + 2);
}

TEST(Schema, KindEntries) {
    const Value s = Schema();
    struct Case {
        std::string kind, key, want;
    };
    // Only text can do without its type: {text: no type} is a paragraph, and the "bare" document
    // below depends on that. The other kinds listed here must name theirs.
    const Case cases[] = {
        {"text", "required", R"(["text"])"},
        {"heading", "required", R"(["type","text"])"},
        {"divider", "required", R"(["type"])"},
        {"spacer", "required", R"(["type"])"},
        {"end", "required", R"(["type"])"},
        {"row", "required", R"(["type","cols"])"},
    };
    for (const Case& c : cases) EXPECT_EQ(compact(def(s, c.kind).At(c.key)), c.want) << c.kind;

    struct Prop {
        std::string kind, prop, want;
    };
    // An alias of a kind has no entry of its own but joins the enum of the kind's type, so a
    // "bars" block is checked against the chart entry. An alias of a field does get a property,
    // which carries a $comment and no type.
    const Prop props[] = {
        {"chart", "type", R"({"enum":["chart","bars","sparkline"]})"},
        {"divider", "type", R"({"enum":["divider","rule"]})"},
        {"fit", "type", R"({"enum":["fit","big"]})"},
        {"text", "type", R"({"enum":["text"]})"},
        {"heading", "align",
         R"({"description":"Horizontal alignment where the block supports it.","enum":["left","center","right"]})"},
        {"draw", "items", R"({"$comment":"alias of shapes","description":"Same as shapes."})"},
        {"image", "path", R"({"$comment":"alias of src","description":"Same as src."})"},
        {"header", "meta", R"({"description":"Right-hand text; true prints today's date.","type":["boolean","string"]})"},
    };
    for (const Prop& p : props) EXPECT_EQ(compact(def(s, p.kind).At("properties").At(p.prop)), p.want) << p.kind;
    const Value& logo = def(s, "logo").At("properties");
    // The same field name can have defaults of different types: the logo's width is the number
    // 300, the image's the word "full". A checklist's size looks like a number but stays the
    // string "27".
    EXPECT_EQ(compact(logo.At("width").At("default")), "300");
    EXPECT_EQ(compact(def(s, "image").At("properties").At("threshold").At("default")), "150");
    EXPECT_EQ(compact(def(s, "image").At("properties").At("width").At("default")), R"("full")");
    EXPECT_EQ(compact(def(s, "checklist").At("properties").At("size").At("default")), R"("27")");
    // The space after the dash belongs to the default and must survive.
    EXPECT_EQ(def(s, "signature").At("properties").At("prefix").At("default").AsString(), "\u2014 ");
    EXPECT_EQ(compact(def(s, "header").At("properties").At("rule").At("default")), "true");
    EXPECT_EQ(compact(def(s, "row").At("properties").At("cols").At("items")), R"({"$ref":"#/$defs/blocks"})");
    EXPECT_EQ(compact(def(s, "table").At("properties").At("rows").At("items")),
              R"({"items":{"type":["string","number","boolean"]},"type":"array"})");
    EXPECT_EQ(compact(def(s, "row").At("properties").At("ratio").At("items")), R"({"type":"number"})");
    EXPECT_EQ(compact(def(s, "heading").At("properties").At("if")),
              R"({"description":"Template condition. A false or empty value drops the block."})");
    // An item: a bare text, or the item's own record.
    const Value& item = def(s, "list").At("properties").At("items").At("items").At("oneOf");
    EXPECT_EQ(compact(item.At(0)), R"({"type":["string","number"]})");
    EXPECT_EQ(item.At(1).At("properties").At("done").At("type").AsString(), "boolean");
    const Value& point = def(s, "chart").At("properties").At("data").At("items").At("oneOf");
    EXPECT_EQ(compact(point.At(0)), R"({"type":"number"})");
    EXPECT_EQ(compact(point.At(1).At("required")), R"(["value"])");
    // The literal shows JSON text, so each backslash of the pattern is doubled. It takes full,
    // native, 300, 50% and 12.5%, but not .5, which lacks a digit before the point.
    EXPECT_EQ(compact(def(s, "image").At("properties").At("width").At("oneOf").At(1).At("pattern")),
              R"("^(full|native|\\d+(\\.\\d+)?%?)$")");
}

TEST(Schema, DefaultValues) {
    struct Case {
        std::string def;
        const TypeDesc* t;
        std::string want;
    };
    // The field's type decides how the text of a default is read. For a bool, "yes" is not true
    // and gives false. Text that is no number stays a string, as "auto" does for an integer; so
    // does "inf", since JSON has no infinity. For a string field "27" is never turned into a
    // number.
    const Case cases[] = {
        {"true", typeOf<bool>(), "true"},
        {"yes", typeOf<bool>(), "false"},
        {"true", typeOf<std::optional<bool>>(), "true"},
        {"300", typeOf<double>(), "300"},
        {"1.38", typeOf<double>(), "1.38"},
        {"1", typeOf<int64_t>(), "1"},
        {"auto", typeOf<int64_t>(), R"("auto")"},
        {"inf", typeOf<double>(), R"("inf")"},
        {"27", typeOf<std::string>(), R"("27")"},
    };
    for (const Case& c : cases) EXPECT_EQ(compact(defaultValue(c.def, *c.t)), c.want) << c.def;
}

TEST(SchemaJSON, TheTextForm) {
    const std::string text = SchemaJSON();
    // Two calls must give the same bytes, so nothing in the text may depend on the run.
    EXPECT_EQ(text, SchemaJSON());
    ASSERT_TRUE(text.ends_with("}\n"));
    EXPECT_FALSE(text.ends_with("\n\n"));
    EXPECT_TRUE(text.starts_with("{\n  \"$defs\": {\n    \"banner\": {\n      \"additionalProperties\": false,\n"));
    // Parsed and written again, the same text.
    const std::string again = json::Write(json::Read(text), {.escapeHTML = true});
    // The index of the first difference. The form with four iterators stops at the end of the
    // shorter text, so neither is read past its end.
    const size_t at = std::mismatch(text.begin(), text.end(), again.begin(), again.end()).first - text.begin();
    // On failure this prints 160 characters around the difference, starting 80 before it, in place
    // of two whole schemas.
    EXPECT_EQ(at, text.size()) << text.substr(at > 80 ? at - 80 : 0, 160);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.ends_with(" ")) << line;
        const size_t indent = line.find_first_not_of(' ');
        // An empty line fails here too: its indent is npos, the largest size_t, which is odd.
        EXPECT_EQ(indent % 2, 0u) << line;
    }
    // "<" and ">" stay escaped, ampersands read plainly.
    EXPECT_EQ(text.find_first_of("<>"), std::string::npos);
    EXPECT_EQ(text.find("\\u0026"), std::string::npos);
    // The order of a kind's keys, and the whole numbers.
    EXPECT_NE(text.find("\"paper\": {\n      \"default\": 80,\n      \"description\": \"Paper width in mm.\",\n"
                        "      \"enum\": [\n        80,\n        58\n      ]\n    },"),
              std::string::npos);
}

// ---- the schema against real documents, beside the decoder ---------------------------------

// A YAML document as the JSON a validator reads: scalars by their resolved tags.
Value toJSON(const yaml::Node* n) {
    // Steps through document and alias nodes to the node that holds the value, since JSON has
    // neither. An empty document, or an alias without a target, ends the loop with null.
    while (n != nullptr && (n->Kind == yaml::DocumentNode || n->Kind == yaml::AliasNode)) {
        n = n->Kind == yaml::AliasNode ? n->Alias.get() : (n->Content.empty() ? nullptr : n->Content[0].get());
    }
    if (n == nullptr) return nullptr;
    if (n->Kind == yaml::SequenceNode) {
        Value out = json::Array();
        for (const auto& c : n->Content) out.Push(toJSON(c.get()));
        return out;
    }
    if (n->Kind == yaml::MappingNode) {
        Value out = json::Record();
        // Content holds keys and values in turn, so the step is two and the value is at i + 1. A
        // key goes in by its text whatever its tag, because JSON keys are strings.
        for (size_t i = 0; i + 1 < n->Content.size(); i += 2) out.Set(n->Content[i]->Value, toJSON(n->Content[i + 1].get()));
        return out;
    }
    const std::string tag = n->ShortTag();
    if (tag == "!!null") return nullptr;
    if (tag == "!!bool") return n->Value == "true" || n->Value == "True" || n->Value == "TRUE";
    if (tag == "!!int") {
        int64_t v = 0;
        const auto r = std::from_chars(n->Value.data(), n->Value.data() + n->Value.size(), v);
        // The number counts only if it was read to its very end without overflow. For 0x1F the
        // reading stops at the x after a 0, so the value falls through to the last line and stays
        // the text "0x1F".
        if (r.ec == std::errc() && r.ptr == n->Value.data() + n->Value.size()) return v;
    }
    if (tag == "!!float") return std::strtod(n->Value.c_str(), nullptr);
    return n->Value;
}

// The decoder's problems' paths, sorted, or "ok".
std::string decoderSays(const std::string& yaml) {
    // Only Errors is caught; another exception leaves the function and fails the test.
    try {
        Parse(yaml);
        return "ok";
    } catch (const Errors& e) {
        // The set sorts the paths and joins several problems at one path into one, so the result
        // can be compared as a whole string with the validator's line.
        std::set<std::string> paths;
        for (const Error& x : e.List) paths.insert(x.Path);
        std::string out;
        for (const std::string& p : paths) out += (out.empty() ? "" : " ") + p;
        return out;
    }
}

struct Doc {
    std::string name, yaml;
};

// python3-jsonschema's verdict on each document, by name: "ok" or the problems' paths.
std::map<std::string, std::string> schemaSays(const std::vector<Doc>& docs) {
    // Without the Python package the result is empty. The callers assert the number of verdicts
    // before they look one up, so they stop there instead of throwing from at().
    if (!support::havePython("jsonschema")) {
        ADD_FAILURE() << "Debian's python3-jsonschema is missing (tools/setup-deps installs it)";
        return {};
    }
    const support::TempDir d("schema-check");
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(SCRIVLET_SOURCE_DIR) + "/tests/blocks/schema_check.py",
                                     d.put("schema.json", SchemaJSON())};
    for (const Doc& doc : docs) {
        // The name becomes the file name and later the key of the verdict, so names must differ
        // from each other and hold no space.
        argv.push_back(d.put(doc.name + ".json", json::Write(toJSON(yaml::Parse(doc.yaml).get()))));
    }
    const support::Ran ran = support::runProgram(argv);
    // Status 0 is expected even when documents have mistakes, as they do in the second test; their
    // verdicts come in the output, not in the status.
    EXPECT_EQ(ran.status, 0) << "schema_check.py failed: the schema does not pass the draft 2020-12 meta-schema?";
    std::map<std::string, std::string> out;
    std::istringstream lines(ran.out);
    for (std::string line; std::getline(lines, line);) {
        // A line is the file name, a space and the verdict, which may hold more spaces when it
        // lists several paths, so only the first space splits it. Without a space, sp + 1 wraps to
        // 0 and the whole line becomes the verdict.
        const size_t sp = line.find(' ');
        std::string name = line.substr(0, sp);
        if (name.ends_with(".json")) name.resize(name.size() - 5);
        out[name] = line.substr(sp + 1);
    }
    return out;
}

// Turns a kind's example into the single item of a block list. Four spaces after each newline line
// up with the text behind "  - ", so that "type: text\ntext: Hi" stays one mapping.
std::string asDocument(const std::string& example) {
    std::string s = "blocks:\n  - ";
    for (char c : example) {
        s += c;
        if (c == '\n') s += "    ";
    }
    return s + "\n";
}

TEST(SchemaCheck, ExamplesAndPagesValidate) {
    std::vector<Doc> docs;
    for (const Kind* k : Kinds()) docs.push_back({"example-" + k->Name, asDocument(k->Example)});
    // The pages of the docs folder: real documents, every kind in many forms.
    for (const char* page : {"callouts", "charts", "chips", "draw", "layout", "lists", "pictures", "receipt",
                             "sections", "section-looks"}) {
        const std::string yaml = sys::ReadFile(std::string(SCRIVLET_SOURCE_DIR) + "/docs/blocks/" + page + ".yaml");
        docs.push_back({std::string("page-") + page, yaml});
    }
    // Three short ways to write a block: a bare string, a record without a type, and a type with
    // nothing else.
    docs.push_back({"bare", "blocks: [Hello, {text: no type}, {type: spacer}]\n"});
    docs.push_back({"aliases", "$schema: urn:scrivlet:schema:v1:document\nblocks:\n  - {type: bars, data: [1, 2]}\n"
                               "  - {type: kpi, items: [{label: a, value: 1}]}\n  - {type: rule}\n"});
    const auto verdicts = schemaSays(docs);
    // Has to come before the lookups, as at() throws for a missing name. It also fails when two
    // documents share a name, since the map keeps one entry for both.
    ASSERT_EQ(verdicts.size(), docs.size());
    for (const Doc& d : docs) {
        EXPECT_EQ(decoderSays(d.yaml), "ok") << d.name;
        EXPECT_EQ(verdicts.at(d.name), "ok") << d.name;
    }
}

TEST(SchemaCheck, MistakesFailBothAtTheSamePath) {
    const std::vector<Doc> docs = {
        {"unknown-key", "blocks: [{type: heading, text: Hi, colour: red}]"},
        {"bad-word", "blocks: [{type: heading, text: Hi, align: middle}]"},
        {"missing", "blocks: [{type: heading}]"},
        {"wrong-type", "blocks: [{type: heading, text: Hi, level: many}]"},
        {"list-for-text", "blocks: [{type: heading, text: [a, b]}]"},
        {"item-switch", "blocks: [{type: list, items: [a, {text: b, done: maybe}]}]"},
        {"item-key", "blocks: [{type: checklist, items: [{text: a, colour: red}]}]"},
        {"section-item", "blocks: [{type: checklist, sections: [{title: A, items: [{qty: 2}]}]}]"},
        {"in-frame", "blocks: [{type: frame, blocks: [Hi, {type: heading, text: a, align: middle}]}]"},
        {"in-row", "blocks: [{type: row, cols: [[Hi], [{type: text, text: a, weight: heavy}]]}]"},
        {"alias-kind", "blocks: [{type: bars, data: [1, {label: b, value: lots}]}]"},
        {"document-key", "colour: red\nblocks: []"},
        {"document-word", "style: fancy\nblocks: []"},
        {"document-type", "version: one\nblocks: []"},
        {"shape", "blocks: [{type: draw, shapes: [{shape: star}]}]"},
        {"tracker", "blocks: [{type: tracker, items: [{text: a, count: lots}]}]"},
    };
    const auto verdicts = schemaSays(docs);
    ASSERT_EQ(verdicts.size(), docs.size());
    for (const Doc& d : docs) {
        const std::string decoder = decoderSays(d.yaml);
        // Checked first so that the comparison below cannot be met by both sides answering "ok".
        EXPECT_NE(decoder, "ok") << d.name;
        EXPECT_EQ(verdicts.at(d.name), decoder) << d.name;
    }
}

}  // namespace
}  // namespace blocks
