// The template file commands (templates eject, new, diff, reset) in a home and working folder
// of the test's own, hostile names for new, and the line diff held against GNU diff.
#include "cli/templates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "blocks/template.h"
#include "capture.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "json/read.h"
#include "scrivtmpl/scrivtmpl.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Every file and folder under root, with the bytes of each file.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_regular_file()) {
            std::ifstream f(e.path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(f), {});
        } else {
            out[rel + "/"] = "";
        }
    }
    return out;
}

struct TemplateFiles : ::testing::Test {
    clitest::TempDir t;
    clitest::Capture cap;
    std::string err;  // the failure's message

    void SetUp() override {
        t.mkdir("work");
        t.env.Dir = t.p("work");
    }
    void TearDown() override { scrivtmpl::SetUser({}); }

    std::string global(const std::string& rel) const { return t.p("home/.config/scrivlet/" + rel); }
    std::string project(const std::string& rel) const { return t.p("work/.scrivlet/" + rel); }

    // The words in the test's home and working folder: the exit code, standard output in
    // cap.out, the message of a failure in err.
    int run(const Words& words) {
        cap.out.clear();
        return clitest::dispatchIn(t.env, words, err);
    }
};

TEST_F(TemplateFiles, EjectCopiesTheBuiltInIntoTheProject) {
    t.mkdir("work/.scrivlet");
    const std::string builtin(*scrivtmpl::BuiltinSource("note"));
    ASSERT_EQ(run({"templates", "eject", "note"}), 0) << err;
    EXPECT_EQ(t.read("work/.scrivlet/templates/note.yaml"), builtin);
    EXPECT_EQ(cap.out, "wrote " + project("templates/note.yaml") +
                           " (a copy of the built-in, project layer)\ntry: scrivlet preview note --example door -o "
                           "note.png\n");
    EXPECT_EQ(fs::status(project("templates/note.yaml")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    EXPECT_EQ(run({"templates", "eject", "note"}), 1);
    EXPECT_EQ(err, project("templates/note.yaml") + " already exists; --force replaces it");
    EXPECT_EQ(cap.out, "");

    // --global goes to the global folder, made as needed; the home is written "~".
    ASSERT_EQ(run({"templates", "eject", "packing-slip", "--global"}), 0) << err;
    EXPECT_EQ(t.read("home/.config/scrivlet/templates/packing_slip.yaml"),
              std::string(*scrivtmpl::BuiltinSource("packing_slip")));
    EXPECT_TRUE(cap.out.starts_with("wrote ~/.config/scrivlet/templates/packing_slip.yaml (a copy of the built-in, "
                                    "global layer)\ntry: scrivlet preview packing_slip --example cards"))
        << cap.out;

    ASSERT_EQ(run({"--json", "templates", "eject", "quote", "--global"}), 0) << err;
    const json::Value v = json::Read(cap.out);
    EXPECT_EQ(v.At("file").AsString(), global("templates/quote.yaml"));
    EXPECT_EQ(v.At("layer").AsString(), "global");
    EXPECT_EQ(v.At("name").AsString(), "quote");
    EXPECT_TRUE(v.At("ok").AsBool());
    EXPECT_EQ(v.Find("backup"), nullptr);
}

TEST_F(TemplateFiles, EjectRefusals) {
    struct Case {
        std::string name, err;
    };
    const std::vector<Case> cases = {
        {"todo", "todo is the list template with kind=todo; eject list instead"},
        {"shopping", "shopping is the list template with kind=shopping; eject list instead"},
        {"x-card", "x- blocks aren't built in; scrivlet templates new x-card starts one"},
        {"nte", "no built-in template \"nte\"; did you mean note?"},
        {"zzzzzz", "no built-in template \"zzzzzz\""},
        {"../note", "no built-in template \"../note\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run({"templates", "eject", c.name}), 1) << c.name;
        EXPECT_EQ(err, c.err);
    }
    EXPECT_FALSE(fs::exists(t.p("home/.config")));
    // The listing's own checks come first.
    EXPECT_EQ(run({"templates", "eject"}), 1);
    EXPECT_EQ(err, "scrivlet templates eject NAME");
    EXPECT_EQ(run({"templates", "new", "a", "b"}), 1);
    EXPECT_EQ(err, "scrivlet templates new NAME");
}

// --force replaces a copy, keeping the one it replaces under a backup name that nothing has;
// a copy that is the built-in already leaves nothing behind.
TEST_F(TemplateFiles, ForceKeepsTheCopyItReplaces) {
    const std::string builtin(*scrivtmpl::BuiltinSource("note"));
    ASSERT_EQ(run({"templates", "eject", "note"}), 0) << err;
    ASSERT_EQ(run({"templates", "eject", "note", "--force"}), 0) << err;
    EXPECT_EQ(cap.out.find("replaced"), std::string::npos) << cap.out;
    EXPECT_FALSE(fs::exists(global("templates/note.yaml.bak")));

    t.put("home/.config/scrivlet/templates/note.yaml", "my edits\n");
    // A dangling link already has the first backup name: it counts as taken.
    fs::create_symlink(t.p("nowhere"), global("templates/note.yaml.bak"));
    ASSERT_EQ(run({"templates", "eject", "note", "--force"}), 0) << err;
    EXPECT_EQ(t.read("home/.config/scrivlet/templates/note.yaml"), builtin);
    EXPECT_EQ(t.read("home/.config/scrivlet/templates/note.yaml.bak.1"), "my edits\n");
    EXPECT_TRUE(fs::is_symlink(global("templates/note.yaml.bak")));
    EXPECT_NE(cap.out.find("the copy it replaced is at ~/.config/scrivlet/templates/note.yaml.bak.1\n"),
              std::string::npos)
        << cap.out;

    t.put("home/.config/scrivlet/templates/note.yaml", "more edits\n");
    ASSERT_EQ(run({"--json", "templates", "eject", "note", "--force"}), 0) << err;
    EXPECT_EQ(json::Read(cap.out).At("backup").AsString(), global("templates/note.yaml.bak.2"));
    EXPECT_EQ(t.read("home/.config/scrivlet/templates/note.yaml.bak.2"), "more edits\n");
    EXPECT_EQ(t.read("home/.config/scrivlet/templates/note.yaml.bak.1"), "my edits\n");
}

TEST_F(TemplateFiles, NewWritesStartersThatWork) {
    // x- block into the global layer: blocks/card.yaml, named with its x-.
    ASSERT_EQ(run({"templates", "new", "x-card", "--global"}), 0) << err;
    EXPECT_EQ(cap.out, "wrote ~/.config/scrivlet/blocks/card.yaml (a starter, global layer)\n"
                       "use it in a document as {type: x-card, title: ...}\n");
    const std::string card = t.read("home/.config/scrivlet/blocks/card.yaml");
    EXPECT_NE(card.find("\nname: x-card\n"), std::string::npos) << card;
    auto block = blocks::ParseTemplate(card, "card.yaml");
    EXPECT_EQ(block->Name, "x-card");
    EXPECT_TRUE(block->Examples.empty());

    // No project folder yet: --project starts one in the working folder; the new template has
    // no example to suggest, since the catalogue didn't know it when the command began.
    ASSERT_EQ(run({"templates", "new", "chores", "--project"}), 0) << err;
    EXPECT_EQ(cap.out, "wrote " + project("templates/chores.yaml") +
                           " (a starter, project layer)\ntry: scrivlet preview chores -o chores.png\n");
    const auto chores = blocks::ParseTemplate(t.read("work/.scrivlet/templates/chores.yaml"), "chores.yaml");
    EXPECT_EQ(chores->Name, "chores");
    EXPECT_EQ(chores->Positional, "items");
    ASSERT_EQ(chores->Examples.size(), 1u);
    EXPECT_EQ(chores->Examples[0].Name, "hello");

    // Both render: the template with its example, the block inside a document.
    scrivtmpl::SetUser({});
    ASSERT_EQ(run({"preview", "chores", "--example", "hello", "-n"}), 0) << err;
    t.put("work/card.yaml", "version: 1\nblocks:\n  - {type: x-card, title: Hi, text: There, icon: star}\n");
    ASSERT_EQ(run({"print", t.p("work/card.yaml"), "-n"}), 0) << err;

    EXPECT_EQ(run({"templates", "new", "note"}), 1);
    EXPECT_EQ(err, "note is a built-in template; scrivlet templates eject note copies it for editing");
    // A preset's name is free: the user's template then stands in for it.
    ASSERT_EQ(run({"templates", "new", "todo"}), 0) << err;
    EXPECT_TRUE(fs::exists(project("templates/todo.yaml")));
}

// Names that would leave the folder or break the YAML are refused, and nothing is written.
TEST_F(TemplateFiles, HostileNamesWriteNothing) {
    t.mkdir("work/.scrivlet");
    const std::vector<std::string> names = {
        "../evil",       "a/b",  "/tmp/x",  "..",       ".",         "a\\b",     "a\"b",   "a'b",
        "a\nb",          "a\rb", "a: b",    "a:b",      "#x",        "-x",       "_x",     "a b",
        "{a}",           "[a]",  "*a",      "&a",       "!a",        "%a",       "@a",     "`a`",
        "a\tb",          "\xff", "a\x01",   "a\u202eb", "a\u200bb",  "",         "x-",     "x-../a",
        "x-a/b",         "x-x-", "x-x-card", "a.yaml",  "a,b",      "a|b",       "a>b",      "a?",     "é\xcc",
        std::string(65, 'a'), "x-" + std::string(65, 'b'), std::string("a\0b", 3)};
    const auto before = tree(t.root);
    for (const std::string& n : names) {
        for (const bool global : {false, true}) {
            // Straight to the command: some of these names are no words the flag parser passes.
            cli::Opts o;
            o.env = &t.env;
            o.global = global;
            o.project = !global;
            o.force = true;
            const std::exception_ptr e = support::capture([&] { cli::templateFile(o, "new", n); });
            ASSERT_TRUE(e) << text::Quote(n);
            EXPECT_EQ(cli::exitCode(e), 1) << text::Quote(n);
            EXPECT_EQ(text::Message(e), text::Format("%q can't be a template name: use letters, digits, - and _ (at "
                                                     "most 64), starting with a letter or digit",
                                                     n));
            scrivtmpl::SetUser({});
        }
    }
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(tree(t.root), before);
}

// Names that are allowed come back from the file they are written into as the very same name,
// also those that YAML would read as a number, a switch or nothing.
TEST_F(TemplateFiles, UsableNamesReadBack) {
    const std::vector<std::string> names = {"chores", "my-list", "A_1", "2024", "true", "null", "NULL", "1e3",
                                            "0x1F", "λίστα", "x-" + std::string(64, 'c'), std::string(64, 'n')};
    for (const std::string& n : names) {
        ASSERT_EQ(run({"templates", "new", n, "--global"}), 0) << n << ": " << err;
        const std::string rel = (n.starts_with("x-") ? "blocks/" + n.substr(2) : "templates/" + n) + ".yaml";
        const auto tp = blocks::ParseTemplate(t.read("home/.config/scrivlet/" + rel), rel);
        EXPECT_EQ(tp->Name, n);
        if (!n.starts_with("x-")) {
            ASSERT_FALSE(tp->Params.empty());
            const yaml::Value def = yaml::Decode(*tp->Params[0].Default);
            EXPECT_EQ(def.T, yaml::Value::Type::String) << n;
            EXPECT_EQ(def.S, n) << "the title's default";
        }
    }
    EXPECT_TRUE(cli::usableName("a-"));
    EXPECT_FALSE(cli::usableName(std::string(65, 'a')));
    EXPECT_TRUE(cli::usableName(std::string(64, 'a')));
}

// A folder or file that can't be written, or a copy that can't be read, is exit code 4 with
// the system's words for it.
TEST_F(TemplateFiles, InputAndOutputFailures) {
    t.put("home/.config/scrivlet/templates", "a file where the folder should be\n");
    EXPECT_EQ(run({"templates", "new", "chores", "--global"}), 4);
    EXPECT_EQ(err, "mkdir " + global("templates") + ": not a directory");
    EXPECT_EQ(run({"templates", "eject", "note", "--global"}), 4);
    EXPECT_EQ(err, "mkdir " + global("templates") + ": not a directory");
    EXPECT_EQ(cap.out, "");

    // A copy too large to be a template is not read.
    fs::remove(global("templates"));
    t.put("home/.config/scrivlet/templates/note.yaml", std::string(blocks::kMaxTemplateFile + 1, '#'));
    EXPECT_EQ(run({"templates", "diff", "note"}), 4);
    EXPECT_EQ(err, "read " + global("templates/note.yaml") + ": file too large");
    EXPECT_EQ(cap.out, "");
}

TEST_F(TemplateFiles, DiffAgainstTheBuiltIn) {
    ASSERT_EQ(run({"templates", "eject", "note"}), 0) << err;
    ASSERT_EQ(run({"templates", "diff", "note"}), 0) << err;
    EXPECT_EQ(cap.out, "~/.config/scrivlet/templates/note.yaml matches the built-in note\n");
    ASSERT_EQ(run({"--json", "templates", "diff", "note"}), 0);
    json::Value v = json::Read(cap.out);
    EXPECT_TRUE(v.At("same").AsBool());
    EXPECT_EQ(v.At("diff").AsString(), "");
    EXPECT_EQ(v.At("file").AsString(), global("templates/note.yaml"));
    EXPECT_EQ(v.At("name").AsString(), "note");

    // Only the final line break differs: the header alone.
    std::string builtin(*scrivtmpl::BuiltinSource("note"));
    t.put("home/.config/scrivlet/templates/note.yaml", builtin.substr(0, builtin.size() - 1));
    ASSERT_EQ(run({"templates", "diff", "note"}), 0);
    EXPECT_EQ(cap.out, "--- built-in note\n+++ ~/.config/scrivlet/templates/note.yaml\n");
    ASSERT_EQ(run({"--json", "templates", "diff", "note"}), 0);
    EXPECT_FALSE(json::Read(cap.out).At("same").AsBool());

    // The project's copy is the one compared; the .yml spelling is found too.
    t.put("work/.scrivlet/templates/note.yml", "version: 1\n");
    ASSERT_EQ(run({"templates", "diff", "note"}), 0) << err;
    EXPECT_TRUE(cap.out.starts_with("--- built-in note\n+++ " + project("templates/note.yml") + "\n@@ line 1 @@\n"))
        << cap.out;
}

TEST_F(TemplateFiles, DiffAndResetRefusals) {
    struct Case {
        Words words;
        int code;
        std::string err;
    };
    t.put("home/.config/scrivlet/blocks/card.yaml", "version: 1\n");
    t.put("home/.config/scrivlet/templates/chores.yaml", "version: 1\n");
    t.put("home/evil.yaml", "version: 1\n");
    const std::vector<Case> cases = {
        {{"diff", "x-card"}, 1,
         "x-card has no built-in to compare with; it is all yours (~/.config/scrivlet/blocks/card.yaml)"},
        {{"reset", "x-card"}, 1,
         "x-card has no built-in to go back to; delete ~/.config/scrivlet/blocks/card.yaml yourself if you're done "
         "with it"},
        {{"diff", "chores"}, 1,
         "chores has no built-in to compare with; it is all yours (~/.config/scrivlet/templates/chores.yaml)"},
        {{"diff", "x-nope"}, 1,
         "you have no block named x-nope (scrivlet config which block x-nope shows where it would go)"},
        {{"reset", "note"}, 1,
         "you have no template named note (scrivlet config which template note shows where it would go)"},
        // A name never reaches outside the kind folder.
        {{"reset", "../../../evil"}, 1,
         "you have no template named ../../../evil (scrivlet config which template ../../../evil shows where it "
         "would go)"},
        {{"diff", "x-../../../evil"}, 1,
         "you have no block named x-../../../evil (scrivlet config which block x-../../../evil shows where it would "
         "go)"},
    };
    const auto before = tree(t.root);
    for (const Case& c : cases) {
        Words w = {"templates"};
        w.insert(w.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(w), c.code) << c.err;
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(cap.out, "");
    }
    EXPECT_EQ(tree(t.root), before);
}

TEST_F(TemplateFiles, ResetMovesTheCopyAside) {
    t.mkdir("work/.scrivlet");
    t.put("work/.scrivlet/templates/note.yaml", "project copy\n");
    t.put("work/.scrivlet/templates/note.yaml.bak", "an older backup\n");
    t.put("home/.config/scrivlet/templates/note.yaml", "global copy\n");
    ASSERT_EQ(run({"templates", "reset", "note"}), 0) << err;
    EXPECT_EQ(cap.out, "note now uses the built-in again; your copy is at " + project("templates/note.yaml.bak.1") +
                           "\nnote: ~/.config/scrivlet/templates/note.yaml still has its own note, which wins over "
                           "the built-in\n");
    EXPECT_FALSE(fs::exists(project("templates/note.yaml")));
    EXPECT_EQ(t.read("work/.scrivlet/templates/note.yaml.bak.1"), "project copy\n");
    EXPECT_EQ(t.read("work/.scrivlet/templates/note.yaml.bak"), "an older backup\n");

    scrivtmpl::SetUser({});
    ASSERT_EQ(run({"--json", "templates", "reset", "note"}), 0) << err;
    const json::Value v = json::Read(cap.out);
    EXPECT_EQ(v.At("moved").AsString(), global("templates/note.yaml"));
    EXPECT_EQ(v.At("to").AsString(), global("templates/note.yaml.bak"));
    EXPECT_EQ(t.read("home/.config/scrivlet/templates/note.yaml.bak"), "global copy\n");
    // The built-in is back: no user file is left for the name.
    scrivtmpl::SetUser({});
    EXPECT_EQ(run({"templates", "diff", "note"}), 1);
}

TEST(TemplateDiff, HunksAndContext) {
    auto lines = [](int n, int changed = 0, const std::string& with = "") {
        std::string s;
        for (int i = 1; i <= n; i++) s += (i == changed ? with : std::to_string(i)) + "\n";
        return s;
    };
    EXPECT_EQ(cli::unifiedDiff("a", "b", "x\n", "x\n"), "");
    EXPECT_EQ(cli::unifiedDiff("a", "b", lines(30), lines(30, 10, "ten")),
              "--- a\n+++ b\n@@ line 8 @@\n 8\n 9\n-10\n+ten\n 11\n 12\n");
    // A change at the start and at the end: no context beyond the text.
    EXPECT_EQ(cli::unifiedDiff("a", "b", lines(5), lines(5, 1, "one")), "--- a\n+++ b\n@@ line 1 @@\n-1\n+one\n 2\n 3\n");
    EXPECT_EQ(cli::unifiedDiff("a", "b", lines(5), lines(5, 5, "five")),
              "--- a\n+++ b\n@@ line 3 @@\n 3\n 4\n-5\n+five\n");
    // Changes four lines apart share a hunk; five apart make two.
    std::string four = lines(20), five = lines(20);
    four = lines(20, 5, "x");
    four.replace(four.find("\n10\n") + 1, 2, "y");
    EXPECT_EQ(cli::unifiedDiff("a", "b", lines(20), four),
              "--- a\n+++ b\n@@ line 3 @@\n 3\n 4\n-5\n+x\n 6\n 7\n 8\n 9\n-10\n+y\n 11\n 12\n");
    five = lines(20, 5, "x");
    five.replace(five.find("\n11\n") + 1, 2, "y");
    EXPECT_EQ(cli::unifiedDiff("a", "b", lines(20), five),
              "--- a\n+++ b\n@@ line 3 @@\n 3\n 4\n-5\n+x\n 6\n 7\n@@ line 9 @@\n 9\n 10\n-11\n+y\n 12\n 13\n");
    // On a tie the removal comes first; an empty text is one empty line.
    EXPECT_EQ(cli::unifiedDiff("a", "b", "p\n", "q\n"), "--- a\n+++ b\n@@ line 1 @@\n-p\n+q\n");
    EXPECT_EQ(cli::unifiedDiff("a", "b", "", "q\n"), "--- a\n+++ b\n@@ line 1 @@\n-\n+q\n");
    EXPECT_EQ(cli::unifiedDiff("a", "b", "p", "p\n"), "--- a\n+++ b\n");
}

// Applies our diff to the old lines; the new lines must come out, every hunk at the old line
// its header names, every context and removed line the old text's own.
std::string applied(const std::string& oldText, const std::string& diff, int& removed, int& added) {
    std::vector<std::string> a;
    std::string t = oldText.ends_with('\n') ? oldText.substr(0, oldText.size() - 1) : oldText;
    for (size_t at = 0;;) {
        const size_t nl = t.find('\n', at);
        a.push_back(t.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    std::vector<std::string> out;
    size_t i = 0;
    std::vector<std::string> d;
    for (size_t at = 0, nl; (nl = diff.find('\n', at)) != std::string::npos; at = nl + 1)
        d.push_back(diff.substr(at, nl - at));
    if (d.size() < 2) return "bad header";
    for (size_t k = 2; k < d.size(); k++) {
        const std::string& l = d[k];
        if (l.starts_with("@@ line ")) {
            const size_t n = std::stoul(l.substr(8));
            if (n < i + 1) return "hunk out of order";
            while (i + 1 < n) out.push_back(a.at(i++));
            continue;
        }
        if (l.empty()) return "empty diff line";
        const std::string body = l.substr(1);
        if (l[0] == ' ' || l[0] == '-') {
            if (i >= a.size() || a[i] != body) return "mismatch at old line " + std::to_string(i + 1);
            if (l[0] == ' ') out.push_back(body);
            else removed++;
            i++;
        } else if (l[0] == '+') {
            out.push_back(body);
            added++;
        } else {
            return "bad mark";
        }
    }
    while (i < a.size()) out.push_back(a[i++]);
    std::string r;
    for (const std::string& l : out) r += l + "\n";
    return r;
}

// GNU diff finds the same number of removed and added lines (both are shortest), and our
// hunks turn the old text into the new one.
TEST(TemplateDiff, AgreesWithGNUDiff) {
    support::TempDir tmp("diff");
    std::mt19937 rng(20240601);
    for (int round = 0; round < 60; round++) {
        const int alphabet = 2 + round % 5;
        auto text = [&](int n) {
            std::string s;
            for (int i = 0; i < n; i++) s += std::string(1, char('a' + rng() % alphabet)) + "\n";
            return s;
        };
        const std::string a = text(1 + int(rng() % 40)), b = text(1 + int(rng() % 40));
        const std::string diff = cli::unifiedDiff("old", "new", a, b);
        int removed = 0, added = 0;
        ASSERT_EQ(applied(a, diff, removed, added), b) << a << "---\n" << b << "---\n" << diff;
        tmp.put("a", a);
        tmp.put("b", b);
        const support::Ran gnu = support::runProgram(
            {"sh", "-c", "diff --minimal \"$0\" \"$1\" | grep -c '^<'; diff --minimal \"$0\" \"$1\" | grep -c '^>'",
             tmp.p("a"), tmp.p("b")});
        EXPECT_EQ(gnu.out, std::to_string(removed) + "\n" + std::to_string(added) + "\n") << a << "---\n" << b;
    }
}

// Past the table's cell limit the diff is still true, and is made without the table.
TEST(TemplateDiff, HugeTextsStayBounded) {
    std::string a, b;
    for (int i = 0; i < 5000; i++) {
        a += "old " + std::to_string(i) + "\n";
        b += (i % 2 ? "old " : "new ") + std::to_string(i) + "\n";
    }
    ASSERT_GT(5001u * 5001u, cli::kMaxDiffCells);
    const std::string diff = cli::unifiedDiff("a", "b", "same\n" + a, "same\n" + b);
    int removed = 0, added = 0;
    EXPECT_EQ(applied("same\n" + a, diff, removed, added), "same\n" + b);
    EXPECT_EQ(removed, 5000);
    EXPECT_EQ(added, 5000);
    EXPECT_TRUE(diff.starts_with("--- a\n+++ b\n@@ line 1 @@\n same\n-old 0\n")) << diff.substr(0, 80);
}

TEST(ExampleFlag, FromTheCatalogue) {
    scrivtmpl::SetUser({});
    EXPECT_EQ(cli::exampleFlag("note"), " --example door");
    EXPECT_EQ(cli::exampleFlag("packing_slip"), " --example cards");
    EXPECT_EQ(cli::exampleFlag("todo"), " --example shopping");
    EXPECT_EQ(cli::exampleFlag("chores"), "");
}

}  // namespace
