// The catalogue: the kinds and aliases in their registration order, their tiers and texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "blocks/document.h"
#include "blocks/registry.h"

namespace blocks {
namespace {

// The whole list is compared at once, so a name added, dropped or moved in the registry fails here
// until this list is changed to match, position included.
TEST(Kinds, RegistrationOrder) {
    const std::vector<std::string> want = {
        "banner",                                                                  // banner
        "line-items", "barcode", "logo",                                           // commerce
        "chips", "metric", "chart", "progress", "lines", "kpi", "sparkline", "bars",  // data
        "draw",                                                                    // draw
        "row", "frame", "rotate", "cut",                                           // layout
        "list", "checklist", "kv", "table", "numbered",                            // lists
        "image", "qr", "callout", "quote",                                         // media
        "header", "kicker", "heading", "text", "fit", "section", "divider", "spacer", "end", "signature", "big",
        "rule",                // text
        "tracker", "timeline"  // track
    };
    EXPECT_EQ(registry().order, want);
}

TEST(Kinds, Tiers) {
    // Names listed here must have the tier "data"; every other kind the loop meets must be "base",
    // so a new data kind has to be added to this list as well.
    const std::vector<std::string> data = {"line-items", "barcode", "logo",  "chips",   "metric",
                                           "chart",      "progress", "lines", "tracker", "timeline"};
    for (const Kind* k : Kinds()) {
        const bool isData = std::find(data.begin(), data.end(), k->Name) != data.end();
        EXPECT_EQ(k->Tier, isData ? "data" : "base") << k->Name;
        EXPECT_FALSE(k->Desc.empty()) << k->Name;
        // Together with the check below, this makes an example hold at least one line after its
        // type: "type: cut\n" alone would pass here but fail there, because it ends in a newline.
        EXPECT_TRUE(k->Example.starts_with("type: " + k->Name + "\n")) << k->Name;
        EXPECT_FALSE(k->Example.ends_with("\n")) << k->Name;
    }
}

TEST(Kinds, Texts) {
    EXPECT_EQ(FindKind("signature")->Desc, "A sign-off: \"— name\" and an optional time.");
    // The label is quoted because a plain YAML scalar cannot begin with @.
    EXPECT_EQ(FindKind("cut")->Example, "type: cut\nlabel: \"@cut_here\"");
    // The empty middle cell keeps the total at three cells, so 10.50 lines up with Price rather
    // than Qty.
    EXPECT_EQ(FindKind("table")->Example,
              "type: table\ncolumns: [Item, Qty, Price]\nrows:\n  - [Coffee, 2, 7.00]\n  - [Bagel, 1, 3.50]\n"
              "total: [Total, \"\", 10.50]");
    EXPECT_EQ(FindKind("metric")->Desc, "Big numbers with a label, a change (+ or −) and a note, in boxes side by side.");
}

// The kind is the one home of its main field and of whether it is painted mirrored.
TEST(Kinds, MainFieldAndMirror) {
    const struct {
        const char* kind;
        const char* main;
        bool mirror;
    } cases[] = {
        {"text", "text", true},     {"header", "title", true},   {"signature", "name", true},
        {"qr", "caption", true},    {"kv", "rows", true},        {"rotate", "hint", true},
        {"barcode", "data", false}, {"banner", "text", false},   {"draw", "shapes", false},
        {"divider", "", true},      {"row", "", true},           {"line-items", "items", true},
    };
    for (const auto& c : cases) {
        const Kind* k = FindKind(c.kind);
        // ASSERT leaves the test on a null kind, before the lines below dereference it; the
        // remaining cases are then not run.
        ASSERT_NE(k, nullptr) << c.kind;
        EXPECT_EQ(k->MainField, c.main) << c.kind;
        EXPECT_EQ(k->Mirror, c.mirror) << c.kind;
    }
    // The table above samples only some kinds, so this count covers the rest: barcode, banner and
    // draw already make three, and a fourth kind with Mirror off fails even if it has no row
    // there.
    int upright = 0;
    for (const Kind* k : Kinds()) upright += k->Mirror ? 0 : 1;
    EXPECT_EQ(upright, 3);
}

}  // namespace
}  // namespace blocks
