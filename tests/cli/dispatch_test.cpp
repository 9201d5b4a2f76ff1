/*
 * Runs whole command lines in-process and compares the exit code, standard output and standard
 * error, to pin how the first words choose a command and how mistakes are reported. The flags are
 * read first, so a bad flag ends the run before any command is chosen, and --json changes the form
 * of an error only if it was read before the failure. A Capture is reused from run to run: its
 * output is replaced each time, while its interactive setting stays until changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture.h"
#include "cli/commands.h"

namespace {

using Words = std::vector<std::string>;

// The word is special only when it stands alone. With another word after it, it is refused like
// any unknown command.
TEST(Run, UpdateCheckAloneDoesNothing) {
    clitest::Capture cap;
    EXPECT_EQ(cap.run({"__update-check"}), 0);
    EXPECT_EQ(cap.out + cap.err, "");
    EXPECT_EQ(cap.run({"__update-check", "x"}), 1);
    EXPECT_NE(cap.err.find("unknown command \"__update-check\""), std::string::npos);
}

// Flags are read from left to right and reading stops at the first bad one. With --json in front,
// the error goes to standard output as JSON and standard error stays empty.
TEST(Run, FlagErrorsInBothForms) {
    clitest::Capture cap;
    EXPECT_EQ(cap.run({"--paper", "70"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: --paper is 80 or 58 (mm), not \"70\"\n");
    EXPECT_EQ(cap.out, "");

    EXPECT_EQ(cap.run({"--json", "--paper", "70"}), 1);
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(cap.out,
              "{\n  \"errors\": [\n    {\n      \"message\": \"--paper is 80 or 58 (mm), not \\\"70\\\"\"\n    "
              "}\n  ],\n  \"exit\": 1,\n  \"ok\": false\n}\n");

    // Here --json comes after the bad value and is never reached, so the same mistake is reported
    // as plain text.
    EXPECT_EQ(cap.run({"--paper", "70", "--json"}), 1);
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err, "scrivlet: --paper is 80 or 58 (mm), not \"70\"\n");
}

TEST(Dispatch, UnknownCommandsAndSuggestions) {
    struct Case {
        // The suggestion carries its own leading "; ", so an empty one leaves the expected message
        // whole.
        std::string word, suggestion;
    };
    const std::vector<Case> cases = {
        {"updte", ""},  // update and version are never suggested
        {"versoin", ""},
        {"studo", "; did you mean studio?"},
        {"nosuch.yaml", ""},  // a word that names no file is no command either
        {"prnt", "; did you mean print?"},
        {"tod", "; did you mean todo?"},
        {"hep", "; did you mean help?"},
        {"Print", "; did you mean print?"},  // words compare with case
        {"zzzzzzzz", ""},
    };
    clitest::Capture cap;
    for (const Case& c : cases) {
        EXPECT_EQ(cap.run({"--no-project", c.word}), 1) << c.word;
        EXPECT_EQ(cap.err, "scrivlet: unknown command \"" + c.word + "\"" + c.suggestion + " (run scrivlet help)\n");
    }
    EXPECT_EQ(cap.run({"--json", "--no-project", "zzzzzzzz"}), 1);
    EXPECT_EQ(cap.out,
              "{\n  \"errors\": [\n    {\n      \"message\": \"unknown command \\\"zzzzzzzz\\\" (run scrivlet help)\"\n"
              "    }\n  ],\n  \"exit\": 1,\n  \"ok\": false\n}\n");
}

TEST(Dispatch, NoWords) {
    clitest::Capture cap;
    EXPECT_EQ(cap.run({"--help"}), 0);
    // Only the first line is fixed, 40 characters and the newline, so the rest of the help can
    // change without breaking this test.
    EXPECT_EQ(cap.out.substr(0, 41), "scrivlet prints blocks on thermal paper.\n");
    EXPECT_EQ(cap.out.back(), '\n');
    EXPECT_EQ(cap.err, "");

    // Stands in for a user at a terminal with nothing piped in. The summary and the error both go
    // to standard error, so standard output stays empty.
    cap.interactive = true;
    EXPECT_EQ(cap.run({}), 1);
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err, cli::summary() + "scrivlet: nothing to print\n");
}

TEST(Dispatch, RenderCommandsNeedASourceFromATerminal) {
    clitest::Capture cap;
    cap.interactive = true;
    // The doubled name in the message is meant: the first is the prefix of every plain error, the
    // second begins the command as the user would type it.
    for (std::string cmd : {"print", "preview", "validate"}) {
        EXPECT_EQ(cap.run({cmd}), 1);
        EXPECT_EQ(cap.err, "scrivlet: scrivlet " + cmd + " needs a file, a template name or - for stdin\n");
    }
}

TEST(Dispatch, Version) {
    // A commit given as the second argument wins over the revision in the third. Without one, the
    // revision is cut to its first 12 characters, and one of only 11 is too short and gives an
    // empty commit.
    EXPECT_EQ(cli::buildInfo("0.1.1", "", std::string(40, 'a')), std::make_pair(std::string("0.1.1"), std::string(12, 'a')));
    EXPECT_EQ(cli::buildInfo("0.1.1", "", std::string(11, 'a')).second, "");
    EXPECT_EQ(cli::buildInfo("0.1.1", "1234567890ab", std::string(40, 'f')).second, "1234567890ab");

    clitest::Capture cap;
    // Takes the values of the build under test, so the test passes with or without a commit. An
    // empty commit drops the brackets as well.
    const auto [version, commit] = cli::buildInfo();
    const std::string want = "scrivlet " + version + (commit.empty() ? "" : " (" + commit + ")") + "\n";
    // Whatever follows version is passed over, a mistyped flag too.
    for (const Words& w : {Words{"version"}, Words{"--version", "x"}, Words{"-v"}, Words{"version", "--jsn"}}) {
        EXPECT_EQ(cap.run(w), 0);
        EXPECT_EQ(cap.out, want);
    }
    EXPECT_EQ(cap.run({"version", "--json"}), 0);
    EXPECT_EQ(cap.out, "{\n  \"commit\": \"" + commit + "\",\n  \"version\": \"" + version + "\"\n}\n");
}

TEST(Dispatch, StylesAndIcons) {
    clitest::Capture cap;
    EXPECT_EQ(cap.run({"styles", "extra"}), 0);
    EXPECT_EQ(cap.out,
              "modern       sans serif display, the default\n"
              "handwritten  Playpen Sans and Caveat, pen-drawn rules and boxes (alias hand)\n");
    EXPECT_EQ(cap.run({"--json", "styles"}), 0);
    EXPECT_NE(cap.out.find("\"aliases\": [],"), std::string::npos);
    // Compares positions in the output: modern, the default, comes first, so the list is not
    // alphabetical.
    EXPECT_LT(cap.out.find("\"modern\""), cap.out.find("\"handwritten\""));

    EXPECT_EQ(cap.run({"icons"}), 0);
    std::vector<std::string> lines;
    // Steps past each newline in turn, so the final one adds no empty entry and 41 lines mean 41
    // icons.
    for (size_t at = 0; at < cap.out.size();) {
        size_t nl = cap.out.find('\n', at);
        lines.push_back(cap.out.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines.front(), "activity");
    EXPECT_EQ(lines.back(), "zap");
    EXPECT_EQ(cap.out.find("LICENSE"), std::string::npos);
    EXPECT_EQ(cap.run({"icons", "--json"}), 0);
    // The 18 characters run through the first name and into the indent of the second, which shows
    // a plain array of strings with one to a line.
    EXPECT_EQ(cap.out.substr(0, 18), "[\n  \"activity\",\n  ");
}

TEST(Dispatch, ShortcutsNameBuiltinTemplates) {
    clitest::Capture cap;
    // Both spellings reach packing_slip, whose order number is required.
    for (std::string word : {"packing-slip", "packing_slip"}) {
        // Exit code 2 marks invalid content, where an unknown command would give 1, so the code
        // alone shows that the word reached a template. With -n nothing could be printed even if
        // the data were accepted.
        EXPECT_EQ(cap.run({word, "-n", "--no-project"}), 2) << word;
        // The message uses the underscore form for both spellings. The 34 characters end with the
        // indent of the first problem line.
        EXPECT_EQ(cap.err.substr(0, 34), "scrivlet: packing_slip: invalid\n  ") << cap.err;
        EXPECT_NE(cap.err.find("order_number"), std::string::npos) << cap.err;
    }
}

}  // namespace

namespace {

// A word that names nothing is an unknown command, whether or not the configuration that
// could have held a user template of that name loads; its error is not the word's.
TEST(Dispatch, UnloadableConfigurationLeavesTheUnknownCommand) {
    const std::string dir = testing::TempDir() + "dispatch-badconf";
    std::filesystem::create_directories(dir);
    const std::string conf = dir + "/config.yaml";
    {
        // The bracket is never closed, so the YAML cannot be parsed. The inner block closes the
        // stream, which puts the text on disk before the program opens the file.
        std::ofstream f(conf);
        f << "style: [unclosed\n";
    }
    clitest::Capture cap;
    EXPECT_EQ(cap.run({"--no-project", "--config", conf, "mycard"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: unknown command \"mycard\" (run scrivlet help)\n");
    EXPECT_EQ(cap.run({"--json", "--no-project", "--config", conf, "mycard"}), 1);
    EXPECT_EQ(cap.err, "");
    EXPECT_NE(cap.out.find("\"message\": \"unknown command \\\"mycard\\\" (run scrivlet help)\""), std::string::npos)
        << cap.out;
}

}  // namespace
