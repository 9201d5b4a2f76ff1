// The agent guide: the command's forms and refusals, the topic list as text and JSON, and the
// guide's content held against the program (every block type and field, every flag, every
// YAML example renders).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <re2/re2.h>

#include "blocks/ctx.h"
#include "blocks/document.h"
#include "blocks/template.h"
#include "capture.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "json/read.h"
#include "locale/locale.h"
#include "yaml/yaml.h"

namespace {

using Words = std::vector<std::string>;

// The full text of a topic as a string of its own. The lookup result is dereferenced unchecked, so
// the name must be one the program has.
std::string topic(const std::string& name) { return std::string(*cli::agentTopicText(name)); }

// Holds each spelling of the command against the text the library functions return. Capture::run
// empties out and err before each call, so every comparison sees the output of one command only.
TEST(Agents, CoreTopicsAndAll) {
    clitest::Capture cap;
    const std::string core(cli::agentsCore());
    ASSERT_EQ(cap.run({"agents"}), 0);
    EXPECT_EQ(cap.out, core);
    ASSERT_EQ(cap.run({"help", "agents"}), 0);
    EXPECT_EQ(cap.out, core);
    // --json changes only the list.
    ASSERT_EQ(cap.run({"agents", "--json"}), 0);
    EXPECT_EQ(cap.out, core);
    // The same topic is asked for directly, through help, and with --json in front; all three must
    // give the plain text.
    for (const Words& w : std::vector<Words>{{"agents", "images"}, {"help", "agents", "images"}, {"--json", "agents", "images"}}) {
        ASSERT_EQ(cap.run(w), 0) << w[1];
        EXPECT_EQ(cap.out, topic("images"));
    }
    ASSERT_EQ(cap.run({"agents", "--all"}), 0);
    // The whole guide is the core followed by the topics in the order of agentTopics, each with
    // one newline put before it.
    std::string want = core;
    for (const cli::AgentTopic& t : cli::agentTopics()) want += "\n" + topic(t.Name);
    EXPECT_EQ(cap.out, want);
    EXPECT_TRUE(cap.out.starts_with(core));
    EXPECT_TRUE(cap.out.ends_with(topic("troubleshooting")));
    EXPECT_EQ(cap.out, cli::agentsAll());
    // Repeating a switch changes nothing.
    ASSERT_EQ(cap.run({"agents", "--all", "--all"}), 0);
    EXPECT_EQ(cap.out, want);
}

TEST(Agents, Refusals) {
    const std::string topics =
        "install, printers, commands, documents, blocks, templates, locales, brands, images, styles, studio, json, "
        "recipes, troubleshooting";
    struct Case {
        Words words;
        std::string err;
    };
    // The rows also fix which complaint wins: with {"images", "-x", "--all"} the unknown flag is
    // reported, not the clash of topic and switch. Topic names are matched exactly, so a capital
    // or a trailing space is refused with a suggestion, while an empty or far-off name gets none.
    const std::vector<Case> cases = {
        {{"--list", "--all"}, "scrivlet agents takes one of a topic, --list or --all"},
        {{"--all", "images"}, "scrivlet agents takes one of a topic, --list or --all"},
        {{"--list", "images"}, "scrivlet agents takes one of a topic, --list or --all"},
        {{"images", "styles"}, "scrivlet agents prints one topic at a time (or --all for every topic)"},
        {{"-x"}, "scrivlet agents: unknown flag -x (use a topic, --list or --all)"},
        {{"images", "-x", "--all"}, "scrivlet agents: unknown flag -x (use a topic, --list or --all)"},
        {{"--lst"}, "scrivlet agents: unknown flag --lst (use a topic, --list or --all)"},
        {{"Images"}, "no agents topic \"Images\"; did you mean images?. Topics: " + topics +
                         " (scrivlet agents --list describes them)"},
        {{"images "}, "no agents topic \"images \"; did you mean images?. Topics: " + topics +
                          " (scrivlet agents --list describes them)"},
        {{""}, "no agents topic \"\". Topics: " + topics + " (scrivlet agents --list describes them)"},
        {{"zzzzzz"}, "no agents topic \"zzzzzz\". Topics: " + topics + " (scrivlet agents --list describes them)"},
    };
    clitest::Capture cap;
    // The command function is called directly, not through cap.run, so nothing clears cap.out
    // between rows: output from any earlier row would still show up here. It runs twice for each
    // row, once for the exit code and once for the message.
    for (const Case& c : cases) {
        cli::Opts o;
        const std::exception_ptr err = support::capture([&] { cli::cmdAgents(o, c.words); });
        ASSERT_TRUE(err) << c.err;
        EXPECT_EQ(cli::exitCode(err), 1);
        EXPECT_EQ(support::errorText([&] { cli::cmdAgents(o, c.words); }), c.err);
        EXPECT_EQ(cap.out, "") << "nothing is written before a failure";
    }
    // Through the front end, with the report.
    EXPECT_EQ(cap.run({"help", "agents", "images", "styles"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: scrivlet agents prints one topic at a time (or --all for every topic)\n");
    EXPECT_EQ(cap.out, "");
}

TEST(Agents, TopicList) {
    clitest::Capture cap;
    // The widest name has 15 letters, so descriptions start after 17 characters: "install" is 7
    // letters and 10 spaces.
    ASSERT_EQ(cap.run({"agents", "--list"}), 0);
    // Names padded to the longest (troubleshooting) plus two spaces.
    EXPECT_TRUE(cap.out.starts_with(
        "install          every build, macOS quarantine, Linux USB permissions, Windows\n"
        "printers         config files and layers, every printer field, finding a printer, 58 mm paper\n"))
        << cap.out;
    EXPECT_TRUE(cap.out.ends_with(
        "recipes          worked examples of common jobs\n"
        "troubleshooting  symptoms and fixes\n"
        "\nscrivlet agents TOPIC prints one; scrivlet agents --all prints the guide and every topic.\n"))
        << cap.out;

    ASSERT_EQ(cap.run({"agents", "--list", "--json"}), 0);
    const json::Value v = json::Read(cap.out);
    ASSERT_EQ(v.Items().size(), 14u);
    std::vector<std::string> names;
    for (const json::Value& row : v.Items()) {
        std::vector<std::string> keys;
        for (const auto& m : row.Members()) keys.push_back(m.key);
        // The keys are compared as a sequence, so their order in each row is fixed as well as
        // their names.
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "about", "command", "bytes"}));
        const std::string name = row.At("name").AsString();
        names.push_back(name);
        EXPECT_EQ(row.At("command").AsString(), "scrivlet agents " + name);
        // The size is that of the UTF-8 text in bytes, not in characters, and must match what the
        // topic prints.
        EXPECT_EQ(row.At("bytes").AsInt(), static_cast<int64_t>(topic(name).size()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"install", "printers", "commands", "documents", "blocks",
                                               "templates", "locales", "brands", "images", "styles", "studio", "json",
                                               "recipes", "troubleshooting"}));
    EXPECT_EQ(v.Items()[0].At("about").AsString(), "every build, macOS quarantine, Linux USB permissions, Windows");
}

// Each topic is a Markdown document under its own second-level heading.
TEST(Agents, TopicHeadings) {
    // A topic added to the program needs its heading here too: at() throws for a name the map
    // lacks, and the test fails.
    const std::map<std::string, std::string> headings = {
        {"install", "Install and first run"},
        {"printers", "Printers and config"},
        {"commands", "Command reference"},
        {"documents", "Documents"},
        {"blocks", "Blocks"},
        {"templates", "Templates"},
        {"locales", "Labels and languages of your own"},
        {"brands", "Brand kits"},
        {"images", "Images for the printer"},
        {"styles", "Styles, legibility and fonts"},
        {"studio", "Studio"},
        {"json", "JSON output and exit codes"},
        {"recipes", "Recipes"},
        {"troubleshooting", "Troubleshooting"},
    };
    for (const cli::AgentTopic& t : cli::agentTopics()) {
        const std::string text = topic(t.Name);
        EXPECT_EQ(text.substr(0, text.find('\n')), "## " + headings.at(t.Name)) << t.Name;
        EXPECT_TRUE(text.ends_with("\n")) << t.Name;
    }
    const std::string core(cli::agentsCore());
    // Each heading is sought with a newline on both sides, so it must fill a whole line; a longer
    // heading that merely begins the same way does not count.
    for (const char* section : {"## Quick start", "## Safety rules", "## What scrivlet is",
                                "## Install and connect a printer", "## Main commands", "## What to print, and how",
                                "## Check before printing", "## PNG preview", "## Topics"})
        EXPECT_NE(core.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    // The core guide's table of topics names every topic.
    for (const cli::AgentTopic& t : cli::agentTopics())
        EXPECT_NE(core.find("| `" + t.Name + "` |"), std::string::npos) << t.Name;
}

// The blocks topic names every type and alias, and under each type every field it has.
TEST(Agents, BlocksTopicCoversEveryField) {
    blocks::Init();
    const std::string text = topic("blocks");
    for (const blocks::Kind* k : blocks::Kinds()) {
        const std::string head = "#### `" + k->Name + "`";
        const size_t at = text.find(head);
        ASSERT_NE(at, std::string::npos) << k->Name;
        // A section runs from its heading to the next line that starts with '#', or to the end of
        // the text for the last one, where substr cuts the oversized count. No line inside a
        // section may therefore start with '#', or what follows it would not be seen.
        const std::string section = text.substr(at, text.find("\n#", at + head.size()) - at);
        // Its description as the program gives it.
        EXPECT_NE(section.find("\n" + k->Desc + "\n"), std::string::npos) << k->Name;
        for (const blocks::FieldInfo& f : k->Fields()) {
            // Fields marked Common are not demanded under each type.
            if (f.Common) continue;
            EXPECT_NE(section.find("- `" + f.Name + "`"), std::string::npos) << k->Name << "." << f.Name;
            if (f.Required) {
                EXPECT_NE(section.find("- `" + f.Name + "` (required)"), std::string::npos) << k->Name << "." << f.Name;
            }
        }
        // Aliases are sought in the whole topic, not just in the section of their type.
        for (const std::string& a : k->Aliases()) EXPECT_NE(text.find("`" + a + "`"), std::string::npos) << a;
        // Its example is there as a block of a list.
        std::string example = "- ";
        // Lines after the first are indented by two spaces to stay inside the list item: "a: 1\nb:
        // 2" becomes "- a: 1\n  b: 2".
        for (char c : k->Example) example += c == '\n' ? std::string("\n  ") : std::string(1, c);
        EXPECT_NE(section.find("```yaml\n" + example + "\n```"), std::string::npos) << k->Name;
    }
}

// Every flag the commands topic lists is one the parser knows, and it lists all of them.
TEST(Agents, CommandsTopicFlagsAreReal) {
    const std::string text = topic("commands");
    std::set<std::string> longs, shorts;
    // Walks the table rows whose first cell opens with a backquote. The four characters of the
    // search text are skipped, so the cell starts just after that backquote, and a flag can stand
    // at position 0.
    for (size_t at = 0; (at = text.find("\n| `", at)) != std::string::npos;) {
        at += 4;
        const std::string cell = text.substr(at, text.find(" |", at) - at);
        for (size_t p = 0; (p = cell.find('-', p)) != std::string::npos;) {
            // A dash begins a flag only at the start of the cell or after a backquote or space; a
            // dash inside a word, such as a value's name, is passed over.
            if (p > 0 && cell[p - 1] != '`' && cell[p - 1] != ' ') {
                ++p;
                continue;
            }
            size_t e = p + 1;
            while (e < cell.size() && (std::isalnum(static_cast<unsigned char>(cell[e])) || cell[e] == '-')) ++e;
            // From a cell reading "-n`, `--name X" this takes "-n", which stops at the backquote,
            // and then "--name", which stops at the space. A lone dash is too short to count.
            const std::string flag = cell.substr(p, e - p);
            if (flag.size() >= 2) (flag.starts_with("--") ? longs : shorts).insert(flag);
            p = e;
        }
    }
    // A flag parses with one of these values (a switch ignores it), and an unknown word beginning
    // with "--" would stay among the words instead.
    auto known = [](const std::string& f) {
        for (const char* value : {"80", "x", "section=bar", "rtl"}) {
            // The flag passes if one of the values lets it parse without an error and the flag
            // word is not left over in rest. Several kinds of value are tried because a number, a
            // name, a pair or a direction may be wanted.
            const cli::Parsed p = cli::parseFlags({f, value});
            if (!p.err && std::find(p.opts.rest.begin(), p.opts.rest.end(), f) == p.opts.rest.end()) return true;
        }
        return false;
    };
    for (const std::string& f : longs) EXPECT_TRUE(known(f)) << f;
    for (const std::string& f : shorts) EXPECT_TRUE(known(f)) << f;
    // The loops above check only what the table lists, so these totals are what notices a row that
    // was dropped. Both are sets, so a flag listed twice counts once; a change to the listed flags
    // needs a change here.
    EXPECT_EQ(longs.size(), 33u);
    EXPECT_EQ(shorts.size(), 9u);
    // Every command word is there.
    for (const cli::Command& c : cli::commands())
        EXPECT_NE(text.find("`scrivlet " + c.Name), std::string::npos) << c.Name;
}

// Every date token the guide writes out prints a date, with the guide's own locale file for
// the formats of its own and no warning; what it says is no token prints as written.
TEST(Agents, GuideDateTokensAreTrue) {
    const std::string locales = topic("locales");
    const std::string mark = "# ~/.config/scrivlet/locales/en.yaml\n";
    const size_t from = locales.find(mark);
    ASSERT_NE(from, std::string::npos);
    clitest::TempDir t;
    // Cuts the example from its comment line up to the closing fence; the + 1 keeps the newline
    // that ends its last line. Written as en.yaml, it is laid over the bundled locales below, so
    // the formats the guide defines are known to the context.
    t.put("cfg/locales/en.yaml", locales.substr(from, locales.find("\n```", from) - from + 1));
    blocks::Options o;
    o.Locales = std::make_shared<const locale::Set>(locale::Bundled().WithDir(t.p("cfg/locales")));
    o.Now = std::chrono::system_clock::from_time_t(1797422400);  // Wed 16 Dec 2026, noon UTC
    blocks::Ctx ctx = blocks::NewCtx(blocks::Document(), o);

    std::string all(cli::agentsCore());
    for (const cli::AgentTopic& tp : cli::agentTopics()) all += topic(tp.Name);
    // One of four words, then optionally a colon and a format without braces: {today} and
    // {today:dmy} match, {today+1} does not.
    const re2::RE2 token(R"(\{(today|now|time|date)(?::([^{}]*))?\})");
    int tokens = 0, literal = 0;
    for (size_t at = 0; (at = all.find("`{", at)) != std::string::npos;) {
        const size_t end = all.find('`', at + 1);
        const std::string span = all.substr(at + 1, end - at - 1);
        at = end;
        // This prefix test is deliberately looser than the pattern above: a span such as {today+1}
        // gets through it and is then checked as text that must print unchanged. Other
        // placeholders are skipped.
        if (!span.starts_with("{today") && !span.starts_with("{date") && !span.starts_with("{now") &&
            !span.starts_with("{time"))
            continue;
        // The context is shared by all spans, so old warnings are dropped first; otherwise the
        // check at the end of the loop would blame this span for an earlier one.
        ctx.warnings->clear();
        const std::string shown = ctx.Text(span);
        if (re2::RE2::FullMatch(span, token)) {
            ++tokens;
            EXPECT_EQ(shown.find_first_of("{}"), std::string::npos) << span << " prints " << shown;
        } else {
            ++literal;
            EXPECT_EQ(shown, span);
        }
        for (const blocks::Error& w : *ctx.warnings) ADD_FAILURE() << span << ": " << w.Text();
    }
    // Lower bounds, so that the test cannot pass by finding nothing if the guide's wording or the
    // search changes.
    EXPECT_GE(tokens, 10);
    EXPECT_GE(literal, 1);
    EXPECT_EQ(ctx.Text("{today:dmy}"), "16.12.2026");
    // A name no file defines is warned about with the names the locale has, its own among them.
    ctx.warnings->clear();
    // The returned text is not looked at; the call is made for the warning it leaves in the
    // context.
    ctx.Text("{today:dd.MM}");
    ASSERT_EQ(ctx.warnings->size(), 1u);
    EXPECT_EQ((*ctx.warnings)[0].Msg,
              "{today:dd.MM}: \"dd.MM\" is no date format, so that word is printed as it stands; use one of short, "
              "iso, dmy, long, time");
}

// Every document, block list and template written out in the guide renders as it stands.
TEST(Agents, GuideExamplesRender) {
    clitest::TempDir t;
    clitest::Capture cap;
    std::vector<std::pair<std::string, std::string>> texts = {{"core", std::string(cli::agentsCore())}};
    for (const cli::AgentTopic& tp : cli::agentTopics()) texts.emplace_back(tp.Name, topic(tp.Name));
    int docs = 0, templates = 0;
    for (const auto& [name, text] : texts) {
        for (size_t at = 0; (at = text.find("\n```yaml\n", at)) != std::string::npos;) {
            // Nine characters make up the search text, so this lands on the first character of the
            // example.
            at += 9;
            const size_t end = text.find("\n```", at);
            // The + 1 keeps the final newline. The line loop below relies on it: without one, find
            // would return npos, p would wrap round to 0 and the loop would not end.
            std::string yamlText = text.substr(at, end - at + 1);
            // Moved on here, before the branches, because two of them leave the round early with
            // continue.
            at = end;
            const yaml::NodePtr tree = yaml::Parse(yamlText);
            // Points into tree, which must outlive it. The loop below steps through document nodes
            // to the value they wrap, whose kind decides how the example is tried.
            const yaml::Node* root = tree.get();
            while (root != nullptr && root->Kind == yaml::DocumentNode) root = root->Content[0].get();
            ASSERT_NE(root, nullptr) << name;
            // A bare list of blocks is no document by itself, so it is put under a blocks key,
            // each line indented by two: "- a: 1" becomes "version: 1\nblocks:\n  - a: 1".
            if (root->Kind == yaml::SequenceNode) {
                std::string doc = "version: 1\nblocks:\n";
                for (size_t p = 0; p < yamlText.size();) {
                    const size_t nl = yamlText.find('\n', p);
                    doc += "  " + yamlText.substr(p, nl - p) + "\n";
                    p = nl + 1;
                }
                yamlText = doc;
            } else if (yaml::Lookup(*root, "kind") != nullptr && yaml::Lookup(*root, "kind")->Value == "template") {
                // Templates are only parsed, not rendered, and are counted apart from documents.
                EXPECT_NO_THROW(blocks::ParseTemplate(yamlText, name)) << name << ":\n" << yamlText;
                ++templates;
                continue;
            } else if (yaml::Lookup(*root, "blocks") == nullptr) {
                continue;  // a config, locale, brand kit or data file
            }
            const std::string file = t.put("example.yaml", yamlText);
            cli::Opts o = t.opts();
            o.dryRun = true;
            // The failure is captured rather than left to escape, so one bad example is reported
            // with its topic and text and the remaining ones still run. Each example overwrites
            // the same file and gets fresh options.
            const std::exception_ptr err = support::capture([&] { cli::render(o, "print", file, {}); });
            EXPECT_FALSE(err) << name << ": " << (err ? text::Message(err) : "")
                              << "\n" << yamlText;
            ++docs;
        }
    }
    EXPECT_GE(docs, 40);
    EXPECT_GE(templates, 1);
}

}  // namespace
