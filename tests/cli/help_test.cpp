// Help: which words give which text, the help made from templates (golden files under
// testdata/help, rewritten with SCRIVLET_UPDATE_GOLDEN=1), and the usage texts held against
// the commands and flags the program really has.
#include "cli/help.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "capture.h"
#include "json/read.h"
#include "scrivtmpl/scrivtmpl.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string kGolden = std::string(SCRIVLET_SOURCE_DIR) + "/tests/cli/testdata/help/";

struct Help : ::testing::Test {
    clitest::TempDir t;
    clitest::Capture cap;
    std::string err;

    void SetUp() override {
        t.mkdir("work");
        t.env.Dir = t.p("work");
    }
    void TearDown() override { scrivtmpl::SetUser({}); }

    int run(const Words& words) {
        cap.out.clear();
        scrivtmpl::SetUser({});
        return clitest::dispatchIn(t.env, words, err);
    }
    std::string out(const Words& words) {
        EXPECT_EQ(run(words), 0) << err;
        return cap.out;
    }
    // The output against its golden file.
    void golden(const Words& words, const std::string& name) {
        const std::string got = out(words);
        const std::string path = kGolden + name;
        if (const char* u = std::getenv("SCRIVLET_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
            fs::create_directories(kGolden);
            std::ofstream(path, std::ios::binary) << got;
        }
        std::ifstream f(path, std::ios::binary);
        EXPECT_EQ(got, std::string(std::istreambuf_iterator<char>(f), {})) << name;
    }
    std::string usage(const std::string& key) { return cli::usageTexts().at(key); }
};

TEST_F(Help, WordsChooseTheText) {
    const std::string summary = cli::summary();
    struct Case {
        Words words;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{"help"}, summary},
        {{"--help"}, summary},
        {{"help", "help"}, summary},
        {{"--help", "help"}, summary},
        {{"help", "printers", "ls"}, usage("printer list")},
        {{"printer", "buzzer", "--help"}, usage("printer buzzer")},
        {{"help", "fonts", "get"}, usage("fonts fetch")},
        {{"font", "ls", "-h"}, usage("fonts list")},
        {{"help", "config", "show"}, usage("config which")},
        {{"help", "config", "layers"}, usage("config path")},
        {{"help", "licences"}, usage("licenses")},
        {{"help", "demos"}, usage("demo")},
        {{"help", "--version"}, usage("version")},
        {{"help", "templates", "ls"}, usage("templates list")},
        {{"help", "update", "now"}, usage("update")},  // no such pair, and update is not print
        {{"help", "print", "nosuch"}, usage("print")},
        {{"--help", "agents"}, usage("agents")},
        {{"templates", "eject", "--help"}, usage("templates eject")},
        {{"help", t.p("work")}, usage("print")},  // an existing folder
    };
    for (const Case& c : cases) EXPECT_EQ(out(c.words), c.want) << testing::PrintToString(c.words);
    t.put("work/day.yaml", "version: 1\nblocks: []\n");
    EXPECT_EQ(out({"help", t.p("work/day.yaml")}), usage("print"));
    EXPECT_EQ(out({t.p("work/day.yaml"), "-h"}), usage("print"));
}

TEST_F(Help, UnknownWordsSuggestACommand) {
    struct Case {
        std::string word, suggestion;
    };
    const std::vector<Case> cases = {
        {"prnt", "; did you mean print?"},  {"tod", "; did you mean todo?"},
        {"hep", "; did you mean help?"},   {"hepl", "; did you mean hello?"},   {"licence", "; did you mean licenses?"},
        {"agent", "; did you mean agents?"}, {"zzzzzz", ""},
        {"versio", "; did you mean version?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run({"help", c.word}), 1) << c.word;
        EXPECT_EQ(err, "no command \"" + c.word + "\"" + c.suggestion + " (run scrivlet help)");
        EXPECT_EQ(cap.out, "");
    }
    // A subcommand the command lacks shows no help of the command's.
    const std::vector<Case> subs = {
        {"printer nosuch", "scrivlet printer has no subcommand \"nosuch\" (scrivlet help printer lists them)"},
        {"printer stauts", "scrivlet printer has no subcommand \"stauts\"; did you mean status? (scrivlet help printer "
                           "lists them)"},
        {"templates nosuch", "scrivlet templates has no subcommand \"nosuch\" (scrivlet help templates lists them)"},
        {"config whcih", "scrivlet config has no subcommand \"whcih\"; did you mean which? (scrivlet help config lists "
                         "them)"},
    };
    for (const Case& c : subs) {
        const size_t sp = c.word.find(' ');
        EXPECT_EQ(run({"help", c.word.substr(0, sp), c.word.substr(sp + 1)}), 1) << c.word;
        EXPECT_EQ(err, c.suggestion);
        EXPECT_EQ(cap.out, "");
    }
}

// A template's help is its view in templates show, then the tail; --json gives the view alone.
TEST_F(Help, TemplatesGiveTheirOwnHelp) {
    golden({"help", "note"}, "note.txt");
    EXPECT_EQ(out({"note", "--help"}), out({"help", "note"}));
    EXPECT_EQ(out({"help", "print", "note"}), out({"help", "note"}));
    EXPECT_EQ(out({"preview", "note", "-h"}), out({"help", "note"}));
    golden({"help", "todo"}, "todo.txt");
    golden({"help", "packing-slip"}, "packing_slip.txt");
    EXPECT_TRUE(out({"help", "note"}).ends_with(cli::kTemplateHelpTail));

    const std::string json = out({"--json", "help", "note"});
    const json::Value v = json::Read(json);
    EXPECT_EQ(v.At("name").AsString(), "note");
    EXPECT_EQ(v.At("kind").AsString(), "template");
    EXPECT_EQ(json.find("Prints on the default printer"), std::string::npos);

    // The user's own, with where it comes from.
    t.put("home/.config/scrivlet/templates/chores.yaml",
          "version: 1\nkind: template\nname: chores\ndescription: Jobs for Saturday.\npositional: items\n"
          "params:\n  items: {type: list, required: true, desc: One a line.}\n"
          "blocks:\n  - {type: checklist, items: \"{{items}}\"}\n"
          "examples:\n  sat: {items: [Mow, Sweep]}\n");
    const std::string mine = out({"help", "chores"});
    EXPECT_TRUE(mine.starts_with("chores: Jobs for Saturday.\nfrom: ~/.config/scrivlet/templates/chores.yaml "
                                 "(global)\n\nusage: scrivlet chores ITEMS... [key=value] [--flags]\n"))
        << mine;
    EXPECT_TRUE(mine.ends_with(cli::kTemplateHelpTail));
}

TEST_F(Help, BrokenSettingsOnlyMatterForTemplates) {
    t.put("home/.config/scrivlet/config.yaml", "style: [unclosed\n");
    // The plain texts need no configuration.
    EXPECT_EQ(out({"help", "print"}), usage("print"));
    EXPECT_EQ(out({"help", "printer", "ls"}), usage("printer list"));
    // A template's help, and anything that could be one, reads it and fails with it.
    EXPECT_EQ(run({"help", "note"}), 2);
    EXPECT_NE(err.find("config.yaml"), std::string::npos) << err;
    EXPECT_EQ(run({"help", "nosuch"}), 2);
    EXPECT_EQ(cap.out, "");

    // A user template that doesn't parse is reported as invalid input under its name.
    fs::remove(t.p("home/.config/scrivlet/config.yaml"));
    t.put("home/.config/scrivlet/templates/my-list.yaml", "version: 1\nkind: template\nname: [\n");
    EXPECT_EQ(run({"help", "my-list"}), 2);
    EXPECT_TRUE(err.starts_with("my-list: invalid\n  ")) << err;
    EXPECT_EQ(cap.out, "");
}

// Every usage text is the usage of its own command, names only real flags, and every command
// and subcommand the front end has is there.
TEST_F(Help, UsageTextsMatchTheProgram) {
    const auto& texts = cli::usageTexts();
    EXPECT_EQ(texts.size(), 40u);
    for (const auto& [key, text] : texts) {
        EXPECT_TRUE(text.starts_with("usage: scrivlet ")) << key;
        EXPECT_TRUE(text.ends_with("\n")) << key;
        EXPECT_EQ(text.find(" \n"), std::string::npos) << key << ": a line ends in a blank";
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << key;
        // The first word after "usage: scrivlet" is the command.
        const std::string cmd = key.substr(0, key.find(' '));
        EXPECT_TRUE(text.starts_with("usage: scrivlet " + cmd)) << key;
        // Every flag written in the text is one the parser knows.
        for (size_t p = 0; (p = text.find(" -", p)) != std::string::npos;) {
            size_t e = p + 1;
            while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '-')) ++e;
            const std::string flag = text.substr(p + 1, e - p - 1);
            p = e;
            if (flag == "-" || flag.size() < 2 || std::isdigit(static_cast<unsigned char>(flag[1]))) continue;
            // Words of a command's own, and the template parameters' form, are no flags.
            if ((key == "agents" && (flag == "--list" || flag == "--all")) || flag == "--key") continue;
            bool known = false;
            for (const char* value : {"80", "x", "rtl", "a=b"}) {
                const cli::Parsed parsed = cli::parseFlags({flag, value});
                if (!parsed.err && std::find(parsed.opts.rest.begin(), parsed.opts.rest.end(), flag) ==
                                       parsed.opts.rest.end())
                    known = true;
            }
            EXPECT_TRUE(known) << key << ": " << flag;
        }
    }
    for (const cli::Command& c : cli::commands()) EXPECT_TRUE(c.Name == "help" || texts.contains(c.Name)) << c.Name;
    // A command's own text names each of its subcommands that has a text of its own.
    for (const auto& [key, text] : texts) {
        const size_t sp = key.find(' ');
        if (sp == std::string::npos) continue;
        EXPECT_NE(texts.at(key.substr(0, sp)).find(key.substr(sp + 1)), std::string::npos) << key;
    }
    for (const auto& [alias, key] : cli::helpAliases()) EXPECT_TRUE(texts.contains(key)) << alias;
    // The update text shows what this build does: no release address of its own.
    EXPECT_NE(usage("update").find("from\nthe address SCRIVLET_UPDATE_URL names (this build has none of its own)\nand "
                                   "trusts it"),
              std::string::npos)
        << usage("update");
    EXPECT_EQ(usage("update").find('['), usage("update").find("[--check"));
}

// The widest line of a text, in characters.
size_t widest(const std::string& text) {
    size_t most = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        most = std::max(most, text::RuneCount(std::string_view(text).substr(at, end - at)));
        at = end + 1;
    }
    return most;
}

// The values this build puts into the update text keep it as narrow as the other texts.
TEST_F(Help, UpdateTextIsNoWiderThanTheOthers) {
    size_t others = widest(cli::summary());
    for (const auto& [key, text] : cli::usageTexts())
        if (key != "update") others = std::max(others, widest(text));
    EXPECT_LE(widest(usage("update")), others) << usage("update");
}

// The README names every exit code the program has: 0 to 5, and update's 6 to 10.
TEST_F(Help, ReadmeNamesEveryExitCode) {
    std::ifstream f(std::string(SCRIVLET_SOURCE_DIR) + "/README.md", std::ios::binary);
    const std::string readme(std::istreambuf_iterator<char>(f), {});
    const size_t at = readme.find("Exit codes: ");
    ASSERT_NE(at, std::string::npos);
    const std::string para = readme.substr(at, readme.find("\n\n", at) - at);
    for (int code = 0; code <= 10; ++code) {
        const std::string n = std::to_string(code);
        bool named = false;
        for (size_t p = para.find(n + " "); p != std::string::npos && !named; p = para.find(n + " ", p + 1))
            named = p == 0 || !std::isdigit(static_cast<unsigned char>(para[p - 1]));
        EXPECT_TRUE(named) << code << " in: " << para;
    }
}

// The print help says the summary lists every flag: every flag any usage text names is there.
TEST_F(Help, SummaryListsEveryFlag) {
    const std::string summary = cli::summary();
    std::set<std::string> flags;
    for (const auto& [key, text] : cli::usageTexts()) {
        for (size_t p = 0; (p = text.find("--", p)) != std::string::npos;) {
            size_t e = p + 2;
            while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '-')) ++e;
            const std::string flag = text.substr(p, e - p);
            p = e;
            // The agent guide's own words and the template parameters' form are no flags.
            if (flag == "--" || flag == "--list" || flag == "--all" || flag == "--key") continue;
            flags.insert(flag);
        }
    }
    EXPECT_TRUE(flags.contains("--strict") && flags.contains("--force"));
    // Named as a whole word: --project does not count for being the start of --project-dir.
    const auto named = [&](const std::string& f) {
        for (size_t at = summary.find(f); at != std::string::npos; at = summary.find(f, at + 1)) {
            const char next = at + f.size() < summary.size() ? summary[at + f.size()] : ' ';
            if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-') return true;
        }
        return false;
    };
    for (const std::string& f : flags) EXPECT_TRUE(named(f)) << f;
}

}  // namespace
