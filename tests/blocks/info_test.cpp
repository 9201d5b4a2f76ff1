// The field reference of a kind: names, types in words, defaults, allowed values, aliases,
// the kind's own fields before the common ones, and the JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/document.h"
#include "json/write.h"

namespace blocks {
namespace {

// Returns the first entry whose name matches exactly, as a reference into the vector passed in, so
// the result is valid only while that vector lives. Calls that pass Fields() straight in read the
// member within the same expression; to use a field over several statements, hold the vector in a
// named variable first, as fs does below.
const FieldInfo& field(const std::vector<FieldInfo>& fs, std::string_view name) {
    for (const FieldInfo& f : fs) {
        if (f.Name == name) return f;
    }
    // A misspelt or removed name ends the test with that name in the message, so callers can use
    // the result without checking it.
    throw std::runtime_error("no field " + std::string(name));
}

TEST(KindFields, OwnFieldsFirstThenTheCommonOnes) {
    const std::vector<FieldInfo> fs = FindKind("heading")->Fields();
    struct Want {
        std::string name, type, def;
        bool req, common;
    };
    // Row order is part of the expectation, since the loop compares by index: three own fields
    // with common false, then six with common true.
    const Want want[] = {
        {"text", "text", "", true, false},     {"level", "integer", "1", false, false},
        {"size", "text", "", false, false},    {"id", "text", "", false, true},
        {"align", "one of", "", false, true},  {"space", "text", "", false, true},
        {"upper", "boolean", "", false, true}, {"face", "one of", "", false, true},
        {"if", "any", "", false, true},
    };
    // Must be ASSERT: the loop runs to fs.size() and indexes want, so a longer list would read
    // past the end of the array.
    ASSERT_EQ(fs.size(), std::size(want));
    for (size_t i = 0; i < fs.size(); ++i) {
        // Reports the index because the name itself is in question here; the checks after it
        // report the name.
        EXPECT_EQ(fs[i].Name, want[i].name) << i;
        EXPECT_EQ(fs[i].Type, want[i].type) << fs[i].Name;
        EXPECT_EQ(fs[i].Default, want[i].def) << fs[i].Name;
        EXPECT_EQ(fs[i].Required, want[i].req) << fs[i].Name;
        EXPECT_EQ(fs[i].Common, want[i].common) << fs[i].Name;
    }
    EXPECT_EQ(field(fs, "align").Enum, (std::vector<std::string>{"left", "center", "right"}));
    EXPECT_EQ(field(fs, "face").Enum,
              (std::vector<std::string>{"auto", "sans", "serif", "mono", "condensed", "hand"}));
    // Only the presence of a description is checked, so its wording can change freely.
    EXPECT_FALSE(field(fs, "if").Desc.empty());
}

TEST(KindFields, TypesInWords) {
    struct Case {
        std::string kind, field, type;
    };
    const Case cases[] = {
        {"header", "meta", "true or text"},
        {"header", "rule", "boolean"},  // an optional switch
        {"section", "count", "auto, text or {label, n}"},
        {"image", "width", "full, dots or N%"},
        {"frame", "blocks", "blocks"},
        {"row", "cols", "list of block lists"},
        {"row", "ratio", "list"},
        {"row", "gap", "number"},
        {"kv", "rows", "map or list of pairs"},
        {"list", "items", "list"},
        {"table", "rows", "list"},
        {"draw", "stroke", "word or dots"},  // a line width: hairline ... heavy, none, or dots
        {"draw", "width", "full, dots or N%"},
        {"chart", "kind", "one of"},  // a word with allowed values, however it is stored
        {"frame", "style", "one of"},
        {"heading", "if", "any"},
    };
    for (const Case& c : cases) {
        const Kind* k = FindKind(c.kind);
        // Stops the test before k is dereferenced below, and names the kind that was not found.
        ASSERT_NE(k, nullptr) << c.kind;
        EXPECT_EQ(field(k->Fields(), c.field).Type, c.type) << c.kind << "." << c.field;
    }
    // Items is itself a list of FieldInfo, so the same lookup goes one level down, to the fields
    // of a single shape.
    EXPECT_EQ(field(field(FindKind("draw")->Fields(), "shapes").Items, "stroke").Type, "word or dots");
    // The document's own fields are reached through fieldsOf rather than a kind, so typeWords is
    // called directly on the stored type.
    EXPECT_EQ(typeWords(*fieldsOf<Document>().Find("labels")->typ), "map");
    // An optional switch keeps its default as written.
    EXPECT_EQ(field(FindKind("header")->Fields(), "rule").Default, "true");
}

TEST(KindFields, AliasesOfFieldsAndKinds) {
    EXPECT_EQ(field(FindKind("image")->Fields(), "src").Aliases, std::vector<std::string>{"path"});
    EXPECT_EQ(field(FindKind("draw")->Fields(), "shapes").Aliases, std::vector<std::string>{"items"});
    struct Case {
        std::string kind;
        std::vector<std::string> aliases;
    };
    const Case cases[] = {
        {"chart", {"bars", "sparkline"}}, {"divider", {"rule"}}, {"fit", {"big"}},
        {"list", {"numbered"}},           {"metric", {"kpi"}},   {"text", {}},
    };
    // Vector equality makes the order of aliases count, and a kind without any, such as text, must
    // give an empty list.
    for (const Case& c : cases) EXPECT_EQ(FindKind(c.kind)->Aliases(), c.aliases) << c.kind;
}

TEST(KindFields, JSONLeavesOutWhatIsEmpty) {
    const std::vector<FieldInfo> fs = FindKind("heading")->Fields();
    // Everything lands on one line with no trailing newline, so the output can be compared with a
    // literal.
    json::WriteOptions one{.indent = 0, .newline = false};
    // A full match also proves absence: no required, enum, aliases, items or common key appears
    // for level. The default is a quoted string even though the type is integer.
    EXPECT_EQ(json::Write(field(fs, "level").JSON(), one),
              R"({"name":"level","type":"integer","default":"1","description":"1 (34 dots), 2 (28) or 3 (24)."})");
    const std::string chips = json::Write(field(FindKind("chips")->Fields(), "items").JSON(), one);
    // Only the beginning is compared, enough to fix the key order and show that items nests the
    // element's fields as objects of the same form.
    EXPECT_TRUE(chips.starts_with(R"({"name":"items","type":"list","required":true,"items":[{"name":"text")")) << chips;
    EXPECT_EQ(json::Write(field(FindKind("row")->Fields(), "valign").JSON(), one),
              R"({"name":"valign","type":"one of","default":"top","enum":["top","middle","bottom"]})");
    const std::string text = json::Write(field(fs, "text").JSON(), one);
    EXPECT_TRUE(text.starts_with(R"({"name":"text","type":"text","required":true)")) << text;
    const std::string align = json::Write(field(fs, "align").JSON(), one);
    // The description is spliced in unescaped, so this comparison holds only while that text has
    // no quote, backslash or other character that JSON escapes. The common key comes last, after
    // the description.
    EXPECT_EQ(align, R"({"name":"align","type":"one of","enum":["left","center","right"],"description":")" +
                         field(fs, "align").Desc + R"(","common":true})");
    const std::string src = json::Write(field(FindKind("image")->Fields(), "src").JSON(), one);
    EXPECT_NE(src.find(R"("aliases":["path"])"), std::string::npos) << src;
}

}  // namespace
}  // namespace blocks
