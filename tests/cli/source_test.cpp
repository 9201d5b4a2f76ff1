/*
 * Tests cli::load, which turns a source (a template name, a file path or - for standard input)
 * with options and words into a document, and the helpers useLayers, merge and blankParam. The
 * load tests share a fixture whose configuration folder holds the card template; cap.in stands in
 * for standard input and cap.reads counts its reads. A typical case takes new options, calls load,
 * and compares either the text that said draws from the document or the failure's exit code and
 * message.
 */
#include <gtest/gtest.h>

#include "blocks/records.h"
#include "blocks/template.h"
#include "capture.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/source.h"
#include "scrivtmpl/scrivtmpl.h"
#include "text/strings.h"

namespace {

using Words = std::vector<std::string>;

// Built so that said shows where a value came from: title and tag fall back to the word none, and
// the example sets all three params. Bare words and piped lines fill items; while it is empty, the
// if drops the list block.
const char* kCard = R"(version: 1
kind: template
name: card
positional: items
params:
  title: {type: string, default: none}
  tag: {type: string, default: none}
  items: {type: list}
blocks:
  - type: text
    text: "title={{title}} tag={{tag}}"
  - type: list
    if: items
    items: "{{items}}"
examples:
  ex:
    title: Example
    tag: ex
    items: [e1, e2]
)";

// What a card document says: its text line and its items joined by commas.
std::string said(const blocks::Document& d) {
    std::string s;
    if (auto* t = dynamic_cast<blocks::Text*>(d.Blocks.Items.at(0).get())) s = t->text;
    if (d.Blocks.size() > 1)
        if (auto* l = dynamic_cast<blocks::List*>(d.Blocks.Items.at(1).get())) {
            s += " items=";
            for (size_t i = 0; i < l->Items.size(); ++i) s += (i ? "," : "") + l->Items[i].Text;
        }
    return s;
}

struct Fixture : ::testing::Test {
    clitest::TempDir t;
    clitest::Capture cap;
    void SetUp() override {
        t.put("cfg/config.yaml", "{}\n");
        t.put("cfg/templates/card.yaml", kCard);
    }
    // The registered user templates outlive the fixture object, so without this the next test
    // would start with this one's.
    void TearDown() override { scrivtmpl::SetUser({}); }
    // The configuration folder holds the user's templates.
    cli::Opts opts() {
        cli::Opts o = t.opts();
        o.config = t.p("cfg");
        return o;
    }
};

// Values are laid over each other, the later winning: defaults, sample values, example, data,
// words. With ex, data.yaml and title=Word, the example gives Example, ex and [e1, e2]; data turns
// title into Data and items into [d1]; the word then sets title, which leaves title=Word tag=ex
// items=d1. Standard input is read when no other source is given, or when --data - asks for it.
TEST_F(Fixture, ParameterSourcesInOrder) {
    t.put("data.yaml", "title: Data\nitems: [d1]\n");
    t.put("list.yaml", "[1, 2]\n");
    struct Case {
        std::string name;
        std::string sample, example, data, in;
        Words words;
        std::string want;
        int reads;
    };
    const std::vector<Case> cases = {
        // Piped input is read for the positional even when it turns out empty.
        {"defaults", "", "", "", "", {}, "title=none tag=none", 1},
        {"example", "", "ex", "", "", {}, "title=Example tag=ex items=e1,e2", 0},
        {"data replaces the example's list whole", "", "ex", "data.yaml", "", {},
         "title=Data tag=ex items=d1", 0},
        {"a key=value word wins", "", "ex", "data.yaml", "", {"title=Word"}, "title=Word tag=ex items=d1", 0},
        {"bare words fill the positional", "", "ex", "data.yaml", "", {"w1", "w2"},
         "title=Data tag=ex items=w1,w2", 0},
        {"the example wins over sample values", "{title: Sample, tag: s}", "ex", "", "", {},
         "title=Example tag=ex items=e1,e2", 0},
        {"sample values alone", "{title: Sample}", "", "", "piped", {}, "title=Sample tag=none", 0},
        {"piped lines fill a list positional", "", "", "", "a\nb\n\n", {}, "title=none tag=none items=a,b", 1},
        {"a piped key=value line sets that param", "", "", "", "tag=t\nx", {}, "title=none tag=t items=x", 1},
        {"words leave stdin unread", "", "", "", "a\nb", {"w"}, "title=none tag=none items=w", 0},
        {"an example leaves stdin unread", "", "ex", "", "a", {}, "title=Example tag=ex items=e1,e2", 0},
        {"a data file whose root is a list adds nothing", "", "", "list.yaml", "", {}, "title=none tag=none", 0},
        {"--data - reads stdin for parameters", "", "", "-", "title: In\n", {}, "title=In tag=none", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli::Opts o = opts();
        if (!c.sample.empty()) o.sample = yaml::Parse(c.sample);
        o.example = c.example;
        // An empty name and - must reach load unchanged: as a path in the test's folder, - would
        // no longer mean standard input.
        o.data = c.data.empty() || c.data == "-" ? c.data : t.p(c.data);
        cap.in = c.in;
        cap.reads = 0;
        const cli::Source s = cli::load(o, "card", c.words);
        EXPECT_EQ(s.name, "card");
        EXPECT_EQ(said(*s.doc), c.want);
        EXPECT_EQ(cap.reads, c.reads);
    }
}

// The same input, if piped, would give items=a. Reading a terminal would leave the program waiting
// for someone to type, so that takes an explicit - word.
TEST_F(Fixture, TerminalInputIsNeverRead) {
    cli::Opts o = opts();
    cap.interactive = true;
    cap.in = "a";
    EXPECT_EQ(said(*cli::load(o, "card", {}).doc), "title=none tag=none");
    EXPECT_EQ(cap.reads, 0);
}

// A template without examples says it has none; a required param not given says how to give it.
TEST_F(Fixture, TemplateWithoutExamplesOrItsValue) {
    t.put("cfg/templates/bare.yaml", "version: 1\nkind: template\nname: bare\nparams:\n"
                                     "  to: {type: string, required: true}\nblocks:\n  - {type: text, text: \"{{to}}\"}\n");
    struct Case {
        std::string example;
        int code;
        std::string msg;
    };
    const Case cases[] = {
        {"nope", 1, "template bare has no example \"nope\" (it has no examples)"},
        {"", 2, "bare: invalid\n  to: template bare needs to (give it as to=...)"},
    };
    for (const Case& c : cases) {
        cli::Opts o = opts();
        o.example = c.example;
        try {
            cli::load(o, "bare", {});
            ADD_FAILURE() << "loaded: " << c.msg;
        } catch (const std::exception& e) {
            // current_exception keeps the thrown type for exitCode to work from; a pointer made
            // from e would be cut down to std::exception.
            EXPECT_EQ(cli::exitCode(std::current_exception()), c.code);
            EXPECT_EQ(std::string(e.what()), c.msg);
        }
    }
}

TEST_F(Fixture, TemplateFailures) {
    t.put("bad.yaml", "title: [unclosed\n");
    struct Case {
        std::string name;
        std::string example, data;
        Words words;
        int code;
        std::string msg;
    };
    // Code 4 marks data that can't be read or parsed. An unknown --colour flag and an unknown
    // colour= word part ways: the flag is a usage mistake, code 1, the word an invalid param, code
    // 2.
    const std::vector<Case> cases = {
        {"missing example", "nope", "", {}, 1, "template card has no example \"nope\" (examples: ex)"},
        {"unreadable data", "", "missing.yaml", {}, 4, "reading --data: open "},
        {"unparsable data", "", "bad.yaml", {}, 4, "--data "},
        {"a flag the template lacks", "", "", {"--colour", "red"}, 1, "template card has no --colour flag"},
        {"a param the template lacks", "", "", {"colour=red"}, 2, "card: invalid\n  colour: template card has no param"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli::Opts o = opts();
        o.example = c.example;
        o.data = c.data.empty() ? "" : t.p(c.data);
        try {
            cli::load(o, "card", c.words);
            FAIL();
        } catch (const std::exception& e) {
            EXPECT_EQ(cli::exitCode(std::current_exception()), c.code);
            EXPECT_EQ(std::string(e.what()).substr(0, c.msg.size()), c.msg) << e.what();
        }
    }
}

// A list the words leave empty is warned about, however it came to be empty; piped input
// that words keep from being read is said.
TEST_F(Fixture, EmptyListsAndUnreadInputWarn) {
    const std::string empty = "items: is empty, so the card prints without it";
    const std::string unread = "standard input was not read, since words were given";
    struct Case {
        Words words;
        bool piped;
        std::string in;
        std::vector<std::string> want;
    };
    // In the fifth case --title Weekend counts as words, so the piped lines stay unread, yet it
    // puts nothing in items: both warnings follow, the unread one first. A lone - reads the pipe,
    // so its a fills the list and nothing is said.
    const std::vector<Case> cases = {
        {{" "}, false, "", {empty}},
        {{}, false, "", {empty}},
        {{"x"}, false, "", {}},
        {{"x"}, true, "a\nb\n", {unread}},
        {{"--title", "Weekend"}, true, "a\nb\n", {unread, empty}},
        {{}, true, "a\nb\n", {}},
        {{"-"}, true, "a\n", {}},
        {{}, true, "", {empty}},
        {{"title=T", "tag=x"}, false, "", {empty}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words) + (c.piped ? " piped" : ""));
        cap.interactive = !c.piped;
        cap.in = c.in;
        cli::Opts o = opts();
        std::vector<std::string> got;
        const cli::Source src = cli::load(o, "card", c.words);
        for (const blocks::Error& w : src.doc->Warnings) got.push_back(w.Text());
        EXPECT_EQ(got, c.want);
    }
    // Data given another way is no empty list, and input not read for it is no news.
    t.put("data.yaml", "items: [d1]\n");
    cap.interactive = false;
    cap.in = "a\n";
    cli::Opts o = opts();
    o.data = t.p("data.yaml");
    EXPECT_TRUE(cli::load(o, "card", {}).doc->Warnings.empty());
}

// The source name comes from the file, mine, and not from the name: card inside it. The template's
// folder is listed in Also while Dir stays empty.
TEST_F(Fixture, TemplateFilesAndTheirFolder) {
    t.put("sub/mine.yaml", std::string(kCard));
    cli::Opts o = opts();
    const cli::Source s = cli::load(o, t.p("sub/mine.yaml"), {"x"});
    EXPECT_EQ(s.name, "mine");
    EXPECT_EQ(said(*s.doc), "title=none tag=none items=x");
    EXPECT_EQ(s.doc->Also, std::vector<std::string>{t.p("sub")});
    EXPECT_EQ(s.doc->Dir, "");
}

// Input that fails to parse as YAML becomes the text of the text template, less its closing line
// breaks; the word passed along leaves no trace in the document.
TEST_F(Fixture, PlainTextGoesThroughTheTextTemplate) {
    cli::Opts o = opts();
    cap.in = "Hello: there: you\n\n";  // not YAML
    const cli::Source s = cli::load(o, "-", {"ignored"});
    EXPECT_EQ(s.name, "text");
    EXPECT_EQ(said(*s.doc), "Hello: there: you");
    t.put("note.txt", "just words\n");
    cli::Opts o2 = opts();
    EXPECT_EQ(said(*cli::load(o2, t.p("note.txt"), {}).doc), "just words");
}

// Files named as words print their words, whatever YAML their lines make; a lone "-" word
// reads standard input, even at a terminal, as it does for a source.
TEST_F(Fixture, WordsFilesAndTheDashWord) {
    // As YAML these would parse: a # line is a comment, the - lines a list, and Remember: a map.
    // The file's ending decides instead, in capitals too.
    t.put("note.md", "# Shopping\n\n- milk\n- eggs\n");
    t.put("shop.TXT", "Remember: buy milk\n");
    for (const char* file : {"note.md", "shop.TXT"}) {
        cli::Opts o = opts();
        const cli::Source s = cli::load(o, t.p(file), {});
        EXPECT_EQ(s.name, "text") << file;
        EXPECT_EQ(said(*s.doc), std::string(text::TrimSpace(t.read(file)))) << file;
    }
    cap.in = "Remember: buy milk\n";
    cap.interactive = true;
    cli::Opts o = opts();
    EXPECT_EQ(said(*cli::load(o, "text", {"-"}).doc), "Remember: buy milk");
    // The count has not been reset, so 1 also shows that the two file loads left standard input
    // alone.
    EXPECT_EQ(cap.reads, 1);
    cli::Opts o2 = opts();
    EXPECT_EQ(said(*cli::load(o2, "text", {"-", "more"}).doc), "- more");
}

// A picture, or standard input that reads as YAML but as no document, is refused with the way
// to print what it holds.
TEST_F(Fixture, PicturesAndPlainWordsSayHowToPrintThem) {
    struct Case {
        std::string name, file, in, want;
    };
    const std::vector<Case> cases = {
        {"a PNG file", "pic.png", "\x89PNG\r\n\x1a\n0000", "2 " + t.p("pic.png") + " is a picture, not a document"},
        {"a JPEG by its bytes, whatever its name", "photo.yaml", "\xff\xd8\xff\xe0JFIF",
         "2 " + t.p("photo.yaml") + " is a picture, not a document: print it from a document's image block, like\n"
                                   "  version: 1\n  blocks:\n    - {type: image, src: " + t.p("photo.yaml") + "}"},
        {"a piped GIF", "", "GIF89a....", "2 stdin is a picture"},
        {"piped words", "", "Remember: buy milk\n",
         "2 stdin: invalid\n  Remember: unknown field (fields here: blocks, brand, dir, labels, lang, paper, seed, "
         "style, title, tune, version) [line 1]\n  blocks: required [line 1]\n  to print it as plain text: scrivlet "
         "text -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli::Opts o = opts();
        if (!c.file.empty()) t.put(c.file, c.in);
        cap.in = c.in;
        try {
            cli::load(o, c.file.empty() ? "-" : t.p(c.file), {});
            FAIL();
        } catch (const std::exception& e) {
            const std::string got = std::to_string(cli::exitCode(std::current_exception())) + " " + e.what();
            EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
        }
    }
    // Words that start like a picture's name for itself are still words.
    for (const char* words : {"BMW is parked outside", "GIF8 is no picture"}) {
        cap.in = words;
        cli::Opts w = opts();
        EXPECT_EQ(said(*cli::load(w, "-", {}).doc), words);
    }
    // A piped document with mistakes is reported as one, without the plain-text advice; so is
    // input with nothing in it, which scrivlet text - can't print either.
    for (const char* in : {"version: 1\nblocks:\n  - type: txt\n", "", "  \n\n", "# only a comment\n"}) {
        cap.in = in;
        cli::Opts o = opts();
        try {
            cli::load(o, "-", {});
            FAIL() << in;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).find("plain text"), std::string::npos) << e.what();
            if (*in != 'v') {
                EXPECT_EQ(std::string(e.what()),
                          "stdin: invalid\n  the document is empty (start with version: 1 and blocks:)");
            }
        }
    }
}

// --style names the print style; a template's own style parameter that takes the word is named.
TEST_F(Fixture, StyleFlagForATemplatesOwnStyle) {
    // Gives an empty string when the source loads, else the exit code and message. Success returns
    // std::string() because both returns of the lambda must have the same type.
    const auto failure = [&](const std::string& src, const std::string& style) {
        cli::Opts o = opts();
        o.style = style;
        try {
            cli::load(o, src, {"Hi"});
            return std::string();
        } catch (const std::exception& e) {
            return std::to_string(cli::exitCode(std::current_exception())) + " " + e.what();
        }
    };
    // fridge is a choice of note's own style param but no print style, so the message points to
    // style=fridge; text has no such param and loads.
    EXPECT_EQ(failure("note", "fridge"),
              "1 --style is modern or handwritten; the note's own style is set with style=fridge (or --fridge)");
    EXPECT_EQ(failure("note", "hand"), "");
    // Not one of the parameter's choices, or a template without one: the render says the style is unknown.
    EXPECT_EQ(failure("note", "fridgee"), "");
    EXPECT_EQ(failure("text", "fridge"), "");
}

TEST(UseLayers, TheProjectWinsOnceARunAndAFailureIsTriedAgain) {
    clitest::TempDir t;
    // NAME stays as it is in each copy: the lookups below go by the file name.
    const std::string tmpl = "version: 1\nkind: template\nname: NAME\nblocks:\n  - hi\n";
    t.put("home/.config/scrivlet/templates/note.yaml", tmpl);
    t.put("home/.config/scrivlet/blocks/badge.yaml", tmpl);
    t.put("site/.scrivlet/templates/note.yaml", tmpl);
    // Stands for the same block as badge.yaml in the home folder: the x- in a file name is
    // optional, and .yml is found as well as .yaml.
    t.put("site/.scrivlet/blocks/x-badge.yml", tmpl);
    // A destructor, so that both registrations are cleared even when the ASSERT below returns
    // early from the test.
    struct Reset {
        ~Reset() {
            scrivtmpl::SetUser({});
            blocks::SetLoadComposite({});
        }
    } reset;

    cli::Opts o = t.opts();
    o.noProject = false;
    o.projectDir = t.p("site");
    cli::useLayers(o);
    EXPECT_TRUE(o.layersOn);
    EXPECT_EQ(scrivtmpl::UserFiles().at("note"), t.p("site/.scrivlet/templates/note.yaml"));
    const auto badge = blocks::LoadComposite()("x-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->Dir, t.p("site/.scrivlet/blocks"));
    // Connected once: a file made later in the run is not seen.
    t.put("home/.config/scrivlet/templates/late.yaml", tmpl);
    cli::useLayers(o);
    EXPECT_FALSE(scrivtmpl::UserFiles().contains("late"));

    // A configuration that fails to load connects nothing, and the next call tries again.
    t.put("home/.config/scrivlet/config.yaml", "style: [hand\n");
    cli::Opts again = t.opts();
    // The failure has to come before the earlier registrations are touched: note still points into
    // the project afterwards.
    EXPECT_EQ(cli::exitCode(support::capture([&] { cli::useLayers(again); })), 2);
    EXPECT_FALSE(again.layersOn);
    EXPECT_EQ(scrivtmpl::UserFiles().at("note"), t.p("site/.scrivlet/templates/note.yaml"));
    t.put("home/.config/scrivlet/config.yaml", "style: hand\n");
    // layersOn is still false in again, so the same object gets a second try. It scans afresh and
    // picks up late, and since it has no project set, note comes from home.
    cli::useLayers(again);
    EXPECT_TRUE(again.layersOn);
    EXPECT_EQ(scrivtmpl::UserFiles().at("note"), t.p("home/.config/scrivlet/templates/note.yaml"));
    EXPECT_TRUE(scrivtmpl::UserFiles().contains("late"));
}

// Keys of the first map keep their places and new ones go to the end; a shared key takes the
// second map's value without mixing. So l turns from [a, b] into [c], m from {p: 1} into {q: 2},
// and y comes last.
TEST(Merge, ReplacesWholeAndKeepsFirstPositions) {
    const yaml::NodePtr a = yaml::Parse("{x: 1, l: [a, b], m: {p: 1}}");
    const yaml::NodePtr b = yaml::Parse("{l: [c], y: 2, m: {q: 2}}");
    EXPECT_EQ(yaml::Emit(*cli::merge(a, b), 2), "x: 1\nl: [c]\nm: {q: 2}\ny: 2\n");
    // The second tree is no map, so the first comes back as the very same node: comparing NodePtr
    // compares addresses.
    EXPECT_EQ(cli::merge(a, yaml::Parse("[1]")), a);
    EXPECT_EQ(cli::merge(a, yaml::Parse("just text")), a);
}

// Blank means that items is there and is blank text, or a list with nothing but blank text in it,
// an empty list included. [a, ''] has one real item, and [[]] holds a list, not text.
TEST(BlankParam, Cases) {
    struct Case {
        std::string tree;
        bool want;
    };
    const std::vector<Case> cases = {
        {"{items: '  '}", true},    {"{items: []}", true},       {"{items: ['', ' ']}", true},
        {"{items: [a, '']}", false}, {"{items: x}", false},     {"{other: ''}", false},
        {"{items: {a: 1}}", false}, {"[items]", false},          {"{items: [[]]}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::blankParam(yaml::Parse(c.tree), "items"), c.want) << c.tree;
}

}  // namespace
