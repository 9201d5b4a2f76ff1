/*
 * Checks how x- blocks turn into ordinary ones: the decoder asks a hook for the template of a
 * type, and the template's blocks take the place of the use. The fixture answers that hook from
 * templates held in memory, so a test adds its templates first and then parses a document. Paths,
 * line numbers, limits on nesting and number, and picture folders are judged on the result. The
 * last test leaves the hook aside and drives the loader that reads template files and keeps them
 * until they change.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "blocks/decoder.h"
#include "blocks/files.h"
#include "blocks/records.h"
#include "blocks/template.h"
#include "problems.h"
#include "support/temp.h"
#include "sys/file.h"

namespace blocks {
namespace {

// x- block templates by type name, served by the decoder's hook for the test's length.
class UserBlocks : public ::testing::Test {
protected:
    // The hook has three outcomes, and the tests rely on each: a template is expanded, a null
    // pointer is reported as a missing block, and an exception's text is reported at the block's
    // type.
    void SetUp() override {
        SetLoadComposite([this](const std::string& type) -> std::shared_ptr<const Template> {
            // Counted before the type is looked up, so calls that end in a throw or in nothing
            // count too.
            ++asked;
            if (type == "x-broken") throw std::runtime_error("blocks/broken.yaml: no such file");
            auto it = files.find(type);
            if (it == files.end()) return nullptr;
            // Parsed afresh on every call, with no cache, so each use of a type gets a template
            // object of its own.
            auto t = ParseTemplate(it->second.first, type);
            t->Dir = it->second.second;
            return t;
        });
    }
    // The hook holds this fixture's address and is set outside it, so it must be cleared before
    // the fixture goes away, or a later parse would call into a dead object.
    void TearDown() override { SetLoadComposite({}); }
    // Adding a type a second time replaces the first. Without a dir the template has an empty
    // folder.
    void add(const std::string& type, const std::string& file, const std::string& dir = "") {
        files[type] = {file, dir};
    }
    // Type name to the template's text and its folder.
    std::map<std::string, std::pair<std::string, std::string>> files;
    int asked = 0;
};

TEST_F(UserBlocks, ExpandsInPlace) {
    add("x-card", R"(name: card
params: {title: text, note: text}
blocks:
  - {type: heading, text: "{{title}}"}
  - {type: text, text: "{{note}}", if: note}
  - {type: divider}
)");
    Document d = Parse("blocks:\n  - {type: x-card, title: Hi}\n  - {type: x-card, title: Yo, note: n}\n  - plain\n");
    // The first card has no note and gives two blocks, the second gives three, and the plain text
    // is one: 2 + 3 + 1 = 6.
    ASSERT_EQ(d.Blocks.size(), 6u);
    // A path reads from the outside in: the place of the use in the document, the type in
    // brackets, then the place among the blocks that use gave.
    EXPECT_EQ(d.Blocks[0].common().path, "blocks[0](x-card)[0]");
    EXPECT_EQ(d.Blocks[0].common().kind, "heading");
    EXPECT_EQ(d.Blocks[1].common().path, "blocks[0](x-card)[1]");  // the dropped text block leaves no gap
    EXPECT_EQ(d.Blocks[2].common().path, "blocks[1](x-card)[0]");
    EXPECT_EQ(d.Blocks[3].common().path, "blocks[1](x-card)[1]");
    // The sixth block after expansion is still blocks[2], because the index counts entries as the
    // document writes them.
    EXPECT_EQ(d.Blocks[5].common().path, "blocks[2]");
}

TEST_F(UserBlocks, Problems) {
    add("x-card", "name: card\nparams: {title: text}\nblocks:\n  - {type: heading, text: '{{title}}', levl: 2}\n");
    add("x-loop", "name: loop\nblocks:\n  - {type: x-loop}\n");
    add("x-empty", "name: empty\nblocks: []\n");
    // The only block depends on a, which the case leaves out, so the use expands to nothing, and
    // that is no problem.
    add("x-nothing", "name: nothing\nparams: {a: text}\nblocks: [{type: text, text: x, if: a}]\n");
    // Only m: big hands over to card; with m: small the template's own divider is used and nothing
    // is reported.
    add("x-chooser", "name: chooser\nparams: {m: text}\ndelegate: {param: m, to: {big: card}}\nblocks: [{type: divider}]\n");
    add("x-needs", "name: needs\nparams: {t: {type: text, required: true}}\nblocks: []\n");
    add("x-sign", "name: sign\npositional: t\nparams: {t: {type: text, required: true}}\nblocks: []\n");
    struct {
        const char* name;
        const char* doc;
        const char* want;
    } cases[] = {
        {"missing", "blocks:\n  - {type: x-card2, title: Hi}\n",
         "blocks[0].type: no composite block \"x-card2\" (x- blocks live in blocks/card2.yaml in .scrivlet/ or the "
         "global config folder) [line 2]"},
        {"unreadable", "blocks:\n  - {type: x-broken}\n", "blocks[0].type: blocks/broken.yaml: no such file [line 2]"},
        {"inside problem", "blocks:\n  - {type: x-card, title: Hi}\n",
         "blocks[0](x-card)[0].levl: unknown field (did you mean level?) [line 4]"},
        {"undeclared", "blocks:\n  - type: x-card\n    titel: Hi\n",
         "blocks[0].titel: template card has no param \"titel\" (did you mean title?) [line 3]"},
        {"id is a param", "blocks:\n  - {type: x-card, id: a}\n",
         "blocks[0].id: template card has no param \"id\" (params: title) [line 2]"},
        {"lang ignored", "blocks:\n  - {type: x-card, title: Hi, lang: el}\n  - ok\n",
         "blocks[0](x-card)[0].levl: unknown field (did you mean level?) [line 4]"},
        // A missing value is given as one of the block's fields, positional or not.
        {"line of the block", "blocks:\n  - type: x-needs\n",
         "blocks[0].t: template needs needs t (give the block t: ...) [line 2]"},
        {"positional in a block", "blocks:\n  - type: x-sign\n",
         "blocks[0].t: template sign needs t (give the block t: ...) [line 2]"},
        {"empty", "blocks:\n  - {type: x-empty}\n  - {type: x-nothing}\n", ""},
        {"two characters", "blocks:\n  - {type: x-}\n",
         "blocks[0].type: unknown block type \"x-\" (did you mean kv?) [line 2]"},
        {"delegation", "blocks:\n  - {type: x-chooser, m: big}\n",
         "blocks[0].m: chooser delegates to the template card, and an x- block can't delegate [line 2]"},
        {"delegation not listed", "blocks:\n  - {type: x-chooser, m: small}\n", ""},
        {"nesting",
         "blocks:\n  - {type: x-loop}\n",
         "blocks[0](x-loop)[0](x-loop)[0](x-loop)[0](x-loop)[0](x-loop)[0](x-loop)[0](x-loop)[0](x-loop)[0].type: "
         "x-loop nests more than 8 deep (an x- block can use others, but not itself) [line 3]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(problems(c.doc), c.want);
    }
}

TEST_F(UserBlocks, NoHookMeansMissing) {
    // Takes away the hook SetUp installed. Having no hook gives the same message as a hook that
    // finds nothing.
    SetLoadComposite({});
    EXPECT_EQ(problems("blocks: [{type: x-card}]"),
              "blocks[0].type: no composite block \"x-card\" (x- blocks live in blocks/card.yaml in .scrivlet/ or the "
              "global config folder) [line 1]");
}

TEST_F(UserBlocks, ManyUsesAtEveryLevelStop) {
    // Each level uses the next ten times: 10^8 expansions unless bounded.
    for (int i = 0; i < 8; ++i) {
        // The files x-l0 to x-l7 each name the next one ten times, and x-l8 ends the chain with a
        // plain divider.
        std::string file = "name: l" + std::to_string(i) + "\nblocks:\n";
        for (int k = 0; k < 10; ++k) file += "  - {type: x-l" + std::to_string(i + 1) + "}\n";
        add("x-l" + std::to_string(i), file);
    }
    add("x-l8", "name: l8\nblocks: [{type: divider}]\n");
    const std::string p = problems("blocks: [{type: x-l0}]");
    // The whole text may be very long, so a failure prints only its first 500 characters.
    EXPECT_NE(p.find("more than 2000 x- blocks in one document"), std::string::npos) << p.substr(0, 500);
    // The message alone wouldn't show that the work stopped; the count of hook calls does.
    EXPECT_LE(asked, 10 * int(kMaxExpansions) + 10);  // each expansion asks for its ten blocks at most
}

TEST_F(UserBlocks, PicturesGetTheTemplateFolders) {
    add("x-outer", "name: outer\nblocks: [{type: x-inner}, {type: image, src: b.png}]\n", "/outer");
    add("x-inner", "name: inner\nblocks: [{type: image, src: a.png}]\n", "/inner");
    // Expansion flattens this to three pictures in the order a, b, c: the inner template's, the
    // outer template's, then the document's own.
    Document d = Parse("blocks: [{type: x-outer}, {type: image, src: c.png}]");
    ASSERT_EQ(d.Blocks.size(), 3u);
    auto* a = dynamic_cast<Image*>(&d.Blocks[0]);
    auto* b = dynamic_cast<Image*>(&d.Blocks[1]);
    auto* c = dynamic_cast<Image*>(&d.Blocks[2]);
    ASSERT_TRUE(a && b && c);
    // The folder of the template that holds the picture comes first, followed by that of the
    // template using it.
    EXPECT_EQ(a->dirs, (std::vector<std::string>{"/inner", "/outer"}));
    EXPECT_EQ(a->Src, "/inner/a.png");  // anchored beside its template
    EXPECT_EQ(b->dirs, (std::vector<std::string>{"/outer"}));
    EXPECT_TRUE(c->dirs.empty());
}

TEST(CompositeLoader, KeptUntilTheFileChanges) {
    const support::TempDir tmp("scrivlet-xblocks");
    const std::string dir = tmp.root;
    const std::string file = dir + "/badge.yaml";
    sys::WriteFile(file, "name: badge\nparams: {n: {type: nope}}\nblocks: []\n");
    // Counts calls to the finder, which tells looking up a name apart from reading its file.
    int finds = 0;
    CompositeLoader load = NewCompositeLoader(
        [&](const std::string& name) -> std::optional<std::string> {
            ++finds;
            // Both names lead to one file, which lets the test show that the two share one kept
            // template.
            if (name == "x-badge" || name == "badge") return file;
            return std::nullopt;
        },
        [](const std::string& p) { return "~/" + p.substr(p.rfind('/') + 1); });
    std::string first;
    try {
        // If the load doesn't throw, FAIL ends the test at once, so first is never compared while
        // empty.
        load("x-badge");
        FAIL();
    } catch (const TemplateError& e) {
        first = e.what();
    }
    EXPECT_EQ(first, "~/badge.yaml: params.n.type: unknown type \"nope\" (one of string, text, integer, number, "
                     "boolean, list, date, any) [line 2]");
    // The same file unchanged: the same error, from the cache.
    EXPECT_THROW(load("x-badge"), TemplateError);
    // Mended (another size): read again, and kept for either name.
    sys::WriteFile(file, "name: badge\nblocks: []\n");
    auto t = load("x-badge");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Dir, dir);
    // Equal pointers mean the very same object came back, not an equal one parsed again.
    EXPECT_EQ(load("badge"), t);
    EXPECT_EQ(load("x-badge"), t);
    // Names without a file are asked every time and never kept.
    EXPECT_EQ(load("x-none"), nullptr);
    EXPECT_EQ(load("x-none"), nullptr);
    // Five loads of the badge and two of x-none make seven: the finder is asked on each load, even
    // when the template itself is kept.
    EXPECT_EQ(finds, 7);
    // A file with the same size but a new time of change is read again too.
    sys::WriteFile(file, "name: badge\nblocks: [a]\n");
    // Null times set both stamps to now. This text is also one byte longer than the last, so the
    // load below must differ from t.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0);
    auto changed = load("badge");
    EXPECT_NE(changed, t);
    sys::WriteFile(file, "name: badge\nblocks: [b]\n");
    // [b] is as long as [a], so size can't tell the two apart. The access time is left alone and
    // the modification time is set to a fixed, different value, since two quick writes might
    // otherwise carry the same stamp.
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    EXPECT_NE(load("badge"), changed);
}

}  // namespace
}  // namespace blocks
