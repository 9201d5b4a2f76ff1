// The edit route on the running program: the browser's text and its edits in, the edited
// text and its inspector data out; a list that fails changes nothing.
#include <gtest/gtest.h>

#include "harness.h"
#include "json/write.h"
#include "studio/disk.h"
#include "support/run.h"

namespace {

using namespace studiotest;

// Drives the edit route of a running studio over HTTP and compares the text, inspector data or
// error it answers with. The fixture starts from one small document, while the later tests each
// start their own home and program so that configuration, environment and files can differ. An
// edit only returns text; the layout test therefore passes that text on to the save route before
// it compares files on disk.
class EditRoute : public StudioTest {
protected:
    EditRoute() : StudioTest(kDoc) {}
    // The document is encoded as a JSON string, but ops is spliced in as raw JSON, so a test can
    // send any list it likes, including one the route must refuse.
    Reply edit(const std::string& yaml, const std::string& ops) {
        return s.call("POST", "/api/edit", "{\"yaml\": " + compact(json::Value(yaml)) + ", \"ops\": " + ops + "}");
    }
    // Being static, it can be handed to the base constructor before the object's own members
    // exist. The first block is a bare scalar with a comment, the second a mapping, so edits meet
    // both forms.
    static constexpr const char* kDoc = "version: 1\nblocks:\n  - Hello # hi\n  - type: end\n";
};

TEST_F(EditRoute, AppliedAndShown) {
    // Operations run in order and each index counts the list as the previous one left it: the move
    // puts Hello at 1, so the set at index 1 reaches Hello, not the end block.
    const Reply r = edit(kDoc, R"([{"op": "move", "from": 1, "to": 0}, {"op": "set", "index": 1, "key": "size", "value": "l"}])");
    EXPECT_EQ(r.status, 200) << r.body;
    const json::Value v = r.json();
    EXPECT_TRUE(v.At("ok").AsBool()) << r.body;
    EXPECT_EQ(v.At("boxes").Size(), 2u);
    // A bare scalar has no room for a second key, so setting size spells Hello out as a text
    // block, and its comment stays beside the words.
    EXPECT_EQ(v.At("yaml").AsString(), "version: 1\nblocks:\n  - type: end\n  - type: text\n    text: Hello # hi\n    size: l\n");
    // Each block's record keeps its order of keys.
    EXPECT_NE(r.body.find(R"("blocks":[{"type":"end","line":3,"end":3,"fields":{},"yaml":{}},)"
                          R"({"type":"text","line":4,"end":0,"fields":{"size":"l","text":"Hello"},"yaml":{}}])"),
              std::string::npos)
        << r.body;
    EXPECT_EQ(compact(v.At("settings")), "{}");
}

TEST_F(EditRoute, FailuresChangeNothing) {
    // The first list has two deletes that succeed, since the document has two blocks; the third
    // finds none, and the whole request fails. The third case has no operations, so parsing alone
    // must refuse the text.
    struct Case {
        std::string yaml, ops, error;
    } cases[] = {
        {kDoc, R"([{"op": "delete", "index": 0}, {"op": "delete", "index": 0}, {"op": "delete", "index": 0}])",
         "delete: no block 0 (there are 0)"},
        {kDoc, R"([{"op": "Move", "from": 0, "to": 1}])", "unknown edit \"Move\""},
        {"a: [b\n", "[]", "not valid YAML: line 2: did not find expected ',' or ']'"},
        {"version: 1\nblocks:\n  - &a Hi\n  - *a\n", R"([{"op": "delete", "index": 0}])",
         "that edit would leave *a without its anchor; change it in the YAML"},
    };
    for (const Case& c : cases) {
        const Reply r = edit(c.yaml, c.ops);
        EXPECT_EQ(r.status, 400) << c.ops;
        // Comparing the whole object also proves that no partly edited text comes back with the
        // error.
        EXPECT_EQ(compact(r.json()), compact(json::Object({{"ok", false}, {"error", c.error}}))) << c.ops;
    }
    EXPECT_EQ(h.t.read("work/doc.yaml"), kDoc);  // the file is the save route's, never the edit's
    // Here ops is an object instead of a list, and yaml is absent.
    EXPECT_EQ(s.call("POST", "/api/edit", R"({"ops": {}})").status, 400);
    EXPECT_EQ(s.call("GET", "/api/edit").status, 405);
}

TEST_F(EditRoute, HandwrittenGivesIds) {
    const Reply r = edit("style: handwritten\nblocks:\n  - type: end\n  - Hi\n", R"([{"op": "move", "from": 1, "to": 0}])");
    EXPECT_EQ(r.status, 200);
    const std::string yaml = r.json().At("yaml").AsString();
    // Only the prefix is compared because the rest of the id isn't fixed here. The bare Hi stays
    // bare and gets none.
    EXPECT_TRUE(yaml.starts_with("style: handwritten\nblocks:\n  - Hi\n  - type: end\n    id: end-")) << yaml;
    const Reply modern = edit("blocks:\n  - type: end\n  - Hi\n", R"([{"op": "move", "from": 1, "to": 0}])");
    EXPECT_EQ(modern.json().At("yaml").AsString(), "blocks:\n  - Hi\n  - type: end\n");
}

}  // namespace

namespace {

// Whether an edit gives ids follows the receipt's effective style: its own, unless the
// environment overrides it, else the configuration's.
TEST(EditRouteStyles, IdsFollowTheEffectiveStyle) {
    struct Case {
        std::string name, config, env, doc;
        bool ids;
    } cases[] = {
        {"the configuration's style", "style: handwritten\n", "", "blocks:\n  - type: end\n", true},
        {"the receipt's own wins over the files", "style: handwritten\n", "", "style: modern\nblocks:\n  - type: end\n",
         false},
        {"the environment wins", "", "SCRIVLET_STYLE=hand", "style: modern\nblocks:\n  - type: end\n", true},
        {"nothing set", "", "", "blocks:\n  - type: end\n", false},
        {"written loosely", "", "", "style: ' Handwritten '\nblocks:\n  - type: end\n", true},
    };
    // A fresh home and program for each row keep one row's configuration and environment out of
    // the next.
    for (const Case& c : cases) {
        Home h;
        if (!c.config.empty()) h.put("config/scrivlet/config.yaml", c.config);
        if (!c.env.empty()) h.extraEnv = {c.env};
        const Studio s = h.start({"studio", "--no-open"});
        const Reply r = s.call("POST", "/api/edit",
                               "{\"yaml\": " + compact(json::Value(c.doc)) +
                                   ", \"ops\": [{\"op\": \"insert\", \"at\": 0, \"yaml\": \"type: end\"}]}");
        ASSERT_EQ(r.status, 200) << c.name << " " << r.body;
        const std::string yaml = r.json().At("yaml").AsString();
        // The search covers the whole text, so an id on either the old or the inserted end block
        // counts.
        EXPECT_EQ(yaml.find("id: end-") != std::string::npos, c.ids) << c.name << ": " << yaml;
    }
}

}  // namespace

namespace {

// A save after a change of one field writes every other line back as it was: the comments,
// the spaces before them (lined up in a column, a tab), the blank line before a comment,
// one-line lists. Only the changed line differs, as diff sees it.
TEST(EditRouteLayout, ASaveAfterOneEditChangesOnlyThatLine) {
    const std::string doc =
        "# Groceries for the week\n"
        "version: 1\n"
        "paper: 80   # eighty millimetres\n"
        "style: modern  # or handwritten\n"
        "\n"
        "# What it prints\n"
        "blocks:\n"
        "  - type: header     # the top\n"
        "    title: Shop\n"
        "  - type: line-items\n"
        "    items:\n"
        "      - {name: Milk, price: 1.2}  # skim\n"
        "      - {name: Bread, price: 2.5}\t# tab\n"
        "    currency: EUR      # euros\n"
        "  - type: checklist\n"
        "    items: [Eggs, Flour]   # baking\n"
        "  - {type: end, text: Bye}   # done\n";
    Home h;
    h.put("work/shop.yaml", doc);
    // An untouched copy for diff to compare with, as the save overwrites shop.yaml.
    h.put("work/before.yaml", doc);
    const Studio s = h.start({"studio", "shop.yaml", "--no-open"});
    const Reply r = s.call("POST", "/api/edit",
                           "{\"yaml\": " + compact(json::Value(doc)) +
                               R"(, "ops": [{"op": "set", "index": 1, "path": "items[1].price", "value": 2.75}]})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The base is worked out from the original text, since that is still what the disk holds after
    // the edit.
    const json::Value save = json::Object({{"yaml", r.json().At("yaml")}, {"base", studio::diskVersion(doc, true)}});
    const Reply saved = s.call("POST", "/api/save", compact(save), {{"X-Studio-File", "shop.yaml"}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    const support::Ran d = support::runProgram({"diff", h.p("work/before.yaml"), h.p("work/shop.yaml")});
    // diff exits with 1 when the files differ, 0 when they are equal and 2 on trouble, so this
    // also rules out a missing file.
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out,
              "13c13\n"
              "<       - {name: Bread, price: 2.5}\t# tab\n"
              "---\n"
              ">       - {name: Bread, price: 2.75}\t# tab\n");
}

}  // namespace
