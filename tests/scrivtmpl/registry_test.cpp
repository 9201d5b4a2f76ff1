/*
 * Exercises the template registry from name lookup to finished document: a name resolves to a
 * template, perhaps with preset data, Expand fills it into a YAML tree, and Build goes on to
 * decode that tree into blocks. The early tests use the built-in templates; the UserTemplates
 * tests write files to a temporary folder and register them through SetUser, whose table outlives
 * a single test. Expanded trees are checked by emitting them and searching for fragments, so
 * quotes, indentation and line breaks in the expected strings count.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "scrivtmpl/scrivtmpl.h"
#include "support/temp.h"
#include "text/error.h"
#include "text/strings.h"

namespace {

namespace fs = std::filesystem;

// User template files in a temporary folder; the user table is emptied afterwards.
class UserTemplates : public ::testing::Test {
protected:
    // An entry left in the table would still hide the built-in of the same name in whichever test
    // runs next.
    void TearDown() override { scrivtmpl::SetUser({}); }
    // Replaces a file of the same name, which ParsedOnceUntilTheFileChanges relies on. The stream
    // is a temporary, so the file is closed before the path is returned and the registry can read
    // it at once.
    std::string put(const std::string& name, const std::string& bytes) {
        const std::string p = root + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // The text argument is a fixed marker placed before the {{text}} parameter: with the marker
    // "two!" and the parameter x the block reads "two! x".
    static std::string tmpl(const std::string& name, const std::string& text = "mine") {
        return "version: 1\nkind: template\nname: " + name +
               "\npositional: text\nparams:\n  text: {type: text}\nblocks:\n  - type: text\n    text: \"" + text +
               " {{text}}\"\n";
    }
    support::TempDir tmp{"scrivtmpl-test"};
    // Has to stay below tmp: members are initialised in the order they are declared, and this one
    // reads tmp.
    std::string root = tmp.root;
};

// Returns the kind of the first block, not its wording. An empty document throws from at(0), and a
// block that isn't a Record gives "".
std::string textOf(const blocks::Document& d) {
    const auto* b = dynamic_cast<blocks::Record*>(d.Blocks.Items.at(0).get());
    if (b == nullptr) return "";
    return b->kind;
}

TEST(Builtins, NamesAndText) {
    const std::vector<std::string> names = scrivtmpl::Names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* n : {"text", "todo", "shopping"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    auto t = scrivtmpl::Builtin("text");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Positional, "text");
    // A built-in reports no folder; a user template reports the folder its file is in.
    EXPECT_EQ(t->Dir, "");
    EXPECT_TRUE(scrivtmpl::BuiltinSource("text").has_value());
    EXPECT_FALSE(scrivtmpl::BuiltinSource("nothing").has_value());
}

TEST(Builtins, CanonicalNames) {
    EXPECT_EQ(scrivtmpl::Canonical("text"), "text");
    EXPECT_EQ(scrivtmpl::Canonical("unknown-name"), "unknown-name");
    EXPECT_EQ(scrivtmpl::Canonical("to-do"), "to-do");
}

TEST(Builtins, BuildTextAndItsExamples) {
    const blocks::Document d = scrivtmpl::Build("text", yaml::Parse("{text: Hello}"));
    ASSERT_EQ(d.Blocks.size(), 1u);
    EXPECT_EQ(textOf(d), "text");
    // The big parameter changes the kind of block the template emits, so the kind alone shows
    // which way it went.
    const blocks::Document big = scrivtmpl::Build("text", yaml::Parse("{text: Hello, big: true}"));
    EXPECT_EQ(textOf(big), "fit");
    auto ex = scrivtmpl::Example("text", "big");
    ASSERT_TRUE(ex);
    EXPECT_EQ(textOf(scrivtmpl::Build("text", *ex)), "fit");
    // Asking for an example that doesn't exist gives an empty result, whether the example or the
    // template is the unknown part; Expand throws for an unknown template instead.
    EXPECT_FALSE(scrivtmpl::Example("text", "nope"));
    EXPECT_FALSE(scrivtmpl::Example("nope", "big"));
}

TEST(Builtins, UnknownNameListsEveryName) {
    try {
        // The null node stands for a call without parameters. FAIL only runs when nothing was
        // thrown.
        scrivtmpl::Expand("nte", nullptr);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "no template \"nte\"; templates: " + text::Join(scrivtmpl::Names(), ", "));
    }
}

TEST(Builtins, PresetLookupCarriesItsData) {
    const scrivtmpl::Found f = scrivtmpl::Lookup("todo");
    ASSERT_TRUE(f.Preset);
    EXPECT_EQ(f.Preset->at("kind"), "todo");
    ASSERT_NE(f.Template, nullptr);
    // Compares pointers: the preset refers to the same loaded list template, not to a second copy.
    EXPECT_EQ(f.Template, scrivtmpl::Builtin("list"));
    const std::string todo = yaml::Emit(*scrivtmpl::Expand("todo", nullptr), 2);
    // The quotes belong to the match, because a plain YAML scalar can't start with @.
    EXPECT_NE(todo.find("kicker: \"@todo\""), std::string::npos) << todo;
    EXPECT_NE(todo.find("icon: list-checks"), std::string::npos) << todo;
    // The caller's kind wins over the preset's.
    const std::string shop = yaml::Emit(*scrivtmpl::Expand("todo", yaml::Parse("{kind: shopping}")), 2);
    EXPECT_NE(shop.find("kicker: \"@shopping\""), std::string::npos) << shop;
}

TEST(Builtins, EveryFileLoadsAndEveryExampleBuilds) {
    const auto& all = scrivtmpl::All();
    // All holds templates and Names also the presets, so 13 templates stand against the 15 names
    // below. A new template or preset has to be added to these expectations.
    EXPECT_EQ(all.size(), 13u);
    EXPECT_EQ(text::Join(scrivtmpl::Names(), ", "),
              "banner, crib, doc, joke, list, message, note, packing_slip, qr, quote, shopping, steps, text, todo, "
              "workout");
    for (const auto& [name, t] : all) {
        EXPECT_EQ(t->Name, name);
        for (const blocks::Example& e : t->Examples) {
            SCOPED_TRACE(name + " --example " + e.Name);
            EXPECT_NO_THROW(scrivtmpl::Build(name, e.Data));
        }
    }
}

// With kind joke or quote, message produces the other layout in place of its own, so its @message
// kicker must be gone from the joke; without a kind it keeps the kicker.
TEST(Builtins, MessageHandsJokesAndQuotesOver) {
    const std::string joke =
        yaml::Emit(*scrivtmpl::Expand("message", yaml::Parse("{text: Knock knock, kind: joke, punchline: Who?}")), 2);
    EXPECT_NE(joke.find("style: zigzag"), std::string::npos) << joke;
    EXPECT_EQ(joke.find("@message"), std::string::npos) << joke;
    const std::string quote = yaml::Emit(*scrivtmpl::Expand("message", yaml::Parse("{text: Hi, kind: quote, author: Me}")), 2);
    EXPECT_NE(quote.find("type: quote"), std::string::npos) << quote;
    EXPECT_NE(quote.find("cite: Me"), std::string::npos) << quote;
    const std::string plain = yaml::Emit(*scrivtmpl::Expand("message", yaml::Parse("{text: Hi}")), 2);
    EXPECT_NE(plain.find("kicker: \"@message\""), std::string::npos) << plain;
}

TEST(Builtins, WorkoutPartsWithAndWithoutRounds) {
    const std::string w = yaml::Emit(
        *scrivtmpl::Expand("workout", yaml::Parse("{title: T, date: false, blocks: [{name: A, exercises: [x]}, "
                                                  "{name: B, rounds: 3, exercises: [y]}]}")),
        2);
    // The match runs across the line break, so the tracker has to follow the heading of part A
    // directly. Part A has no rounds; the rounds label and n: 3 below come from part B.
    EXPECT_NE(w.find("text: A\n  - type: tracker"), std::string::npos) << w;
    EXPECT_NE(w.find("label: rounds"), std::string::npos) << w;
    EXPECT_NE(w.find("n: 3"), std::string::npos) << w;
    const std::string b = yaml::Emit(*scrivtmpl::Expand("banner", yaml::Parse("{text: Hi, border: false}")), 2);
    EXPECT_NE(b.find("border: false"), std::string::npos) << b;
    // The second search starts one character after the first hit, so it would find another banner
    // block anywhere later in the tree.
    EXPECT_EQ(b.find("type: banner", b.find("type: banner") + 1), std::string::npos) << b;  // only one kept
}

TEST(Builtins, DocSplicesItsBlocks) {
    const blocks::Document d =
        scrivtmpl::Build("doc", yaml::Parse("{title: T, blocks: [{type: heading, text: A}, {type: text, text: B}]}"));
    // The title gives the header, the caller's two blocks follow in their order, and the template
    // closes with end: 1 + 2 + 1.
    ASSERT_EQ(d.Blocks.size(), 4u);
    EXPECT_EQ(dynamic_cast<blocks::Record&>(d.Blocks[0]).kind, "header");
    EXPECT_EQ(dynamic_cast<blocks::Record&>(d.Blocks[1]).kind, "heading");
    EXPECT_EQ(dynamic_cast<blocks::Record&>(d.Blocks[2]).kind, "text");
    EXPECT_EQ(dynamic_cast<blocks::Record&>(d.Blocks[3]).kind, "end");
    EXPECT_EQ(scrivtmpl::Build("doc", nullptr).Blocks.size(), 1u);  // no header without kicker or title
}

TEST(Builtins, NoteWithOnlyATextIsADoorSign) {
    const std::string note = yaml::Emit(*scrivtmpl::Expand("note", yaml::Parse("{text: Back in 5}")), 2);
    EXPECT_NE(note.find("style: door"), std::string::npos) << note;
    EXPECT_NE(note.find("style: mark"), std::string::npos) << note;
    EXPECT_NE(note.find("text: \"@note\""), std::string::npos) << note;
    EXPECT_NE(note.find("max: 150"), std::string::npos) << note;
    EXPECT_EQ(note.find("signature"), std::string::npos) << note;
}

TEST(Builtins, PackingSlipGradesAndHyphenatedName) {
    // Both spellings lead to the underscore name, which is the one Names lists.
    EXPECT_EQ(scrivtmpl::Canonical("packing-slip"), "packing_slip");
    EXPECT_EQ(scrivtmpl::Canonical("packing_slip"), "packing_slip");
    ASSERT_TRUE(scrivtmpl::BuiltinSource("packing-slip"));
    EXPECT_EQ(*scrivtmpl::BuiltinSource("packing-slip"), *scrivtmpl::BuiltinSource("packing_slip"));
    const std::string slip = yaml::Emit(
        *scrivtmpl::Expand("packing-slip", yaml::Parse("{order_number: '1', date: false, items: [{name: A, grade: Raw}, "
                                                       "{name: B, grade: PSA 10}, {name: C}]}")),
        2);
    // The three items cover three cases: grade Raw becomes a chip, PSA 10 becomes a badge, and C
    // has no grade at all. The line break in the match shows that nothing was added to A's name.
    EXPECT_NE(slip.find("name: A\n"), std::string::npos) << slip;
    EXPECT_NE(slip.find("chips: [Raw]"), std::string::npos) << slip;
    EXPECT_NE(slip.find("badge: PSA 10"), std::string::npos) << slip;
    EXPECT_EQ(slip.find("badge: Raw"), std::string::npos) << slip;
    EXPECT_EQ(slip.find("shop"), std::string::npos) << slip;
}

TEST_F(UserTemplates, UserFileHidesBuiltinButNotForBuiltin) {
    scrivtmpl::SetUser({{"text", put("text.yaml", tmpl("text"))}, {"my-note", put("my-note.yaml", tmpl("my-note"))}});
    auto found = scrivtmpl::Lookup("text");
    ASSERT_NE(found.Template, nullptr);
    EXPECT_NE(found.Template, scrivtmpl::Builtin("text"));
    // Dir is the resolved path, so a temporary folder reached through a symbolic link still
    // compares equal. Origin, below, gives the path as it was registered.
    EXPECT_EQ(found.Template->Dir, fs::canonical(root).string());
    EXPECT_EQ(scrivtmpl::Canonical("my-note"), "my-note");
    EXPECT_EQ(scrivtmpl::Origin("text"), root + "/text.yaml");
    // The built-in note has no user file in the table, hence no origin.
    EXPECT_EQ(scrivtmpl::Origin("note"), "");
}

TEST_F(UserTemplates, NameMismatchNamesTheFile) {
    const std::string path = put("chores.yaml", tmpl("chore"));
    scrivtmpl::SetUser({{"chores", path}});
    // The second round shows that a failed load is reported again in full, not remembered as a
    // missing template.
    for (int i = 0; i < 2; ++i) {
        try {
            scrivtmpl::Lookup("chores");
            FAIL();
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      path + ": the file is chores.yaml but the template says name: chore; make them match");
        }
    }
    // Get answers null for a file that Lookup rejects with an exception.
    EXPECT_EQ(scrivtmpl::Get("chores"), nullptr);
}

TEST_F(UserTemplates, ParsedOnceUntilTheFileChanges) {
    const std::string path = put("mine.yaml", tmpl("mine", "one"));
    scrivtmpl::SetUser({{"mine", path}});
    auto first = scrivtmpl::Lookup("mine").Template;
    EXPECT_EQ(scrivtmpl::Lookup("mine").Template, first);
    // A long-running studio sees the file as it is now.
    put("mine.yaml", tmpl("mine", "two!"));
    // The new marker is one byte longer than the old one, so the file's size differs even if both
    // writes get the same timestamp.
    auto second = scrivtmpl::Lookup("mine").Template;
    EXPECT_NE(second, first);
    EXPECT_EQ(scrivtmpl::Lookup("mine").Template, second);
    // Registering the table again drops what was parsed, even though path and file are unchanged.
    scrivtmpl::SetUser({{"mine", path}});
    EXPECT_NE(scrivtmpl::Lookup("mine").Template, second);
    const yaml::NodePtr tree = scrivtmpl::Expand("mine", yaml::Parse("{text: x}"));
    EXPECT_NE(yaml::Emit(*tree).find("two! x"), std::string::npos) << yaml::Emit(*tree);
}

TEST_F(UserTemplates, PresetDataYieldsToTheCaller) {
    // A user "list" template stands in for the built-in one behind the todo preset.
    const std::string list =
        "version: 1\nkind: template\nname: list\nparams:\n  kind: {type: string}\n  items: {type: list}\n"
        "blocks:\n  - type: text\n    text: \"kind={{kind}}\"\n";
    scrivtmpl::SetUser({{"list", put("list.yaml", list)}});
    // The template prints the kind it was given, which makes the merged data visible: the preset's
    // value without caller data, the caller's value when both set it.
    EXPECT_NE(yaml::Emit(*scrivtmpl::Expand("todo", nullptr)).find("kind=todo"), std::string::npos);
    EXPECT_NE(yaml::Emit(*scrivtmpl::Expand("todo", yaml::Parse("{kind: shopping}"))).find("kind=shopping"),
              std::string::npos);
}

TEST_F(UserTemplates, BrokenDocumentIsTheTemplatesFault) {
    const std::string bad =
        "version: 1\nkind: template\nname: bad\nblocks:\n  - type: text\n    txt: oops\n";
    // The misspelt key txt isn't caught while the template loads or expands; it surfaces when
    // Build decodes the result.
    scrivtmpl::SetUser({{"bad", put("bad.yaml", bad)}});
    try {
        scrivtmpl::Build("bad", nullptr);
        FAIL();
    } catch (const std::exception& e) {
        // rfind with position 0 can only match at the start, so this tests for a prefix; the
        // details after it are left open.
        EXPECT_EQ(std::string(e.what()).rfind("template bad made a broken document (a bug in the template):\n", 0), 0u)
            << e.what();
        // The decoder's own errors stay reachable through the template's message.
        EXPECT_NE(text::As<blocks::Errors>(e), nullptr);
    }
}

TEST(Build, ABadParamIsTheCallersNotTheTemplates) {
    // This test has no fixture, so it clears the table itself to be sure of the built-in
    // packing_slip.
    scrivtmpl::SetUser({});
    try {
        scrivtmpl::Build("packing_slip", yaml::Parse("{order_number: 1, items: [{name: A, price: abc}]}"));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "items[0].price: expected a number, got \"abc\"");
        // TemplateFault marks errors that are the template's doing. Here the path items[0].price
        // points into the caller's data, so the mark must be absent.
        EXPECT_EQ(text::As<blocks::TemplateFault>(e), nullptr);
    }
}

}  // namespace
