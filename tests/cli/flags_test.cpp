/*
 * Feeds lists of words to parseFlags and looks at the two halves of the result: the options filled
 * in, and err, which is null on success. Words are read from left to right, each flag setting its
 * option and other words collecting in rest for the command. The first failure stops the reading
 * but keeps the options set so far, which is how a caller can still tell that --json was asked
 * for. flagHint supplies the middle part of the unknown-flag messages and is also tested alone.
 */
#include <gtest/gtest.h>

#include "cli/errors.h"
#include "cli/flags.h"

namespace {

using Words = std::vector<std::string>;

// Gives an empty string when there is no error, so it can be used in the failure text of tests
// that expect success.
std::string errText(const cli::Parsed& p) { return p.err ? text::Message(p.err) : ""; }

TEST(ParseFlags, ValuesAndWords) {
    struct Case {
        Words words;
        // Each case looks at different options, so it brings its own checks, run on the parsed
        // result.
        std::function<void(const cli::Opts&)> check;
    };
    const std::vector<Case> cases = {
        {{"-o", "-"}, [](const cli::Opts& o) { EXPECT_EQ(o.output, "-"); }},
        {{"-o="}, [](const cli::Opts& o) { EXPECT_EQ(o.output, ""); EXPECT_TRUE(o.rest.empty()); }},
        {{"--output=a=b.png"}, [](const cli::Opts& o) { EXPECT_EQ(o.output, "a=b.png"); }},
        {{"--paper", "80mm"}, [](const cli::Opts& o) { EXPECT_EQ(o.paper, 80); }},
        {{"--paper", "+58"}, [](const cli::Opts& o) { EXPECT_EQ(o.paper, 58); }},
        {{"-p", "58"}, [](const cli::Opts& o) { EXPECT_EQ(o.paper, 58); }},
        {{"--paper", "80", "mm"}, [](const cli::Opts& o) {
             // Only "80mm" written as one word has its unit read. A separate "mm" is left in rest
             // as an ordinary word.
             EXPECT_EQ(o.paper, 80);
             EXPECT_EQ(o.rest, Words{"mm"});
         }},
        {{"--port", "65535"}, [](const cli::Opts& o) { EXPECT_EQ(o.port, 65535); }},
        {{"--dir", "rtl"}, [](const cli::Opts& o) { EXPECT_EQ(o.dir, "rtl"); }},
        {{"--tune", "section=tab,chip=heavy"}, [](const cli::Opts& o) {
             // The options are kept in a map, so the order in which the pairs were typed makes no
             // difference.
             EXPECT_EQ(o.tune, (std::map<std::string, std::string>{{"chip", "heavy"}, {"section", "tab"}}));
         }},
        {{"--tune", " section = tab "}, [](const cli::Opts& o) {
             // Spaces around the key and around the value are both trimmed.
             EXPECT_EQ(o.tune, (std::map<std::string, std::string>{{"section", "tab"}}));
         }},
        {{"--tune", "chip=bold", "--tune=chip=heavy,hand=24"}, [](const cli::Opts& o) {
             // Repeated --tune flags add up. A later pair replaces an earlier one with the same
             // key, so chip ends as heavy, and hand is added beside it.
             EXPECT_EQ(o.tune, (std::map<std::string, std::string>{{"chip", "heavy"}, {"hand", "24"}}));
         }},
        {{"--json=no"}, [](const cli::Opts& o) { EXPECT_TRUE(o.json); }},
        {{"-v"}, [](const cli::Opts& o) { EXPECT_EQ(o.rest, Words{"version"}); }},
        {{"-V"}, [](const cli::Opts& o) { EXPECT_EQ(o.rest, Words{"version"}); }},
        {{"list", "--title", "Hello", "-5", "-", "-.5"}, [](const cli::Opts& o) {
             // An unknown flag with two dashes is passed on for the command to judge, while one
             // with a single dash and a letter is refused (see Failures). Negative numbers and a
             // lone "-" count as plain words.
             EXPECT_EQ(o.rest, (Words{"list", "--title", "Hello", "-5", "-", "-.5"}));
         }},
        {{"note", "--", "-o", "x"}, [](const cli::Opts& o) {
             // "--" ends the reading of flags, so the -o after it sets no output. The "--" itself
             // stays in rest, where the command can see it.
             EXPECT_EQ(o.rest, (Words{"note", "--", "-o", "x"}));
             EXPECT_EQ(o.output, "");
         }},
        {{"--=x", "y"}, [](const cli::Opts& o) { EXPECT_EQ(o.rest, (Words{"--=x", "y"})); }},
        {{"note", "hi", "-P", "kitchen", "-s", "hand", "-l", "el", "-d", "p.yaml", "--example", "door",
          "--seed", "s1", "--config", "c.yaml", "--project-dir", "pd", "--mascot", "m.png", "-n", "-h",
          "-y", "--no-project", "--project", "--strict", "--screen", "--no-cut", "--scan", "--offline",
          "--global", "--force", "--idle-alarm", "--lan", "--no-open", "--new", "--check", "--rollback"},
         [](const cli::Opts& o) {
             // One long line sets nearly everything at once, with words and flags mixed, and only
             // the two plain words may be left over.
             EXPECT_EQ(o.rest, (Words{"note", "hi"}));
             EXPECT_EQ(o.printer, "kitchen");
             EXPECT_EQ(o.style, "hand");
             EXPECT_EQ(o.lang, "el");
             EXPECT_EQ(o.data, "p.yaml");
             EXPECT_EQ(o.example, "door");
             EXPECT_EQ(o.seed, "s1");
             EXPECT_EQ(o.config, "c.yaml");
             EXPECT_EQ(o.projectDir, "pd");
             EXPECT_EQ(o.mascot, "m.png");
             // All the switches are joined in one check, so a failure here does not say which of
             // them was missed.
             EXPECT_TRUE(o.dryRun && o.help && o.yes && o.noProject && o.project && o.strict && o.screen &&
                         o.noCut && o.scan && o.offline && o.global && o.force && o.idleAlarm && o.lan &&
                         o.noOpen && o.newStudio && o.check && o.rollback);
             // The one switch left out of the line above must stay off.
             EXPECT_FALSE(o.json);
         }},
        {{"-s", "a", "--style", "b"}, [](const cli::Opts& o) { EXPECT_EQ(o.style, "b"); }},
    };
    for (const Case& c : cases) {
        // The trace below prints the words of the case with any failure, including one raised
        // inside its check function.
        const cli::Parsed p = cli::parseFlags(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_FALSE(p.err) << errText(p);
        c.check(p.opts);
    }
}

TEST(ParseFlags, Failures) {
    struct Case {
        Words words;
        std::string msg;
        int code;
    };
    // The numbers sit just outside what is allowed: ports 0 and 65536, and "0x50", which is 80 in
    // hexadecimal but not in the decimal form required. For --tune, a trailing comma, an empty
    // pair and a word without "=" all count as malformed, which is reported differently from a
    // well-formed pair with a bad key or value. With several bad pairs the order is not the typed
    // one: chip is reported before knockout.
    const std::vector<Case> cases = {
        {{"-o"}, "-o needs a value", 1},
        {{"note", "--data"}, "--data needs a value", 1},
        {{"--paper", "80 mm"}, "--paper is 80 or 58 (mm), not \"80 mm\"", 1},
        {{"--paper=70mm"}, "--paper is 80 or 58 (mm), not \"70mm\"", 1},
        {{"--paper", "mm"}, "--paper is 80 or 58 (mm), not \"mm\"", 1},
        {{"--paper", "0x50"}, "--paper is 80 or 58 (mm), not \"0x50\"", 1},
        {{"--port", "0"}, "--port is a number from 1 to 65535, not \"0\"", 1},
        {{"--port", "65536"}, "--port is a number from 1 to 65535, not \"65536\"", 1},
        {{"--dir", "RTL"}, "--dir is rtl, ltr or auto, not \"RTL\"", 1},
        {{"--tune", "a=1,"}, "--tune takes key=value pairs, like section=tab,chip=heavy", 1},
        {{"--tune", "a=1,,b=2"}, "--tune takes key=value pairs, like section=tab,chip=heavy", 1},
        {{"--tune="}, "--tune takes key=value pairs, like section=tab,chip=heavy", 1},
        {{"--tune", "knockout"}, "--tune takes key=value pairs, like section=tab,chip=heavy", 1},
        // Pairs no render takes are the flag's mistake.
        {{"--tune", "section=pil"},
         "--tune: tune.section is pill, bold, outline, rule, bar, tab, not \"pil\"; did you mean pill?", 1},
        {{"--tune", "sectoin=pill"},
         "--tune: unknown tune key \"sectoin\"; did you mean section? (section, chip, knockout, hand, hand.script)", 1},
        {{"--tune", "chip=dot", "--tune", "knockout=99"},
         "--tune: tune.knockout is a number of dots from 0 to 80, not \"99\"", 1},
        // Every bad pair is said, one to a line.
        {{"--tune", "knockout=-3,chip=xx"},
         "--tune:\n  tune.chip is solid, bold, heavy, dot, not \"xx\"\n"
         "  tune.knockout is a number of dots from 0 to 80, not \"-3\"",
         1},
        {{"note", "-v"},
         "unknown flag -v; scrivlet -v alone shows the version (to print words that start with -, put -- "
         "before them)",
         1},
        {{"-x"}, "unknown flag -x (to print words that start with -, put -- before them)", 1},
        {{"-N"}, "unknown flag -N; did you mean -n? (to print words that start with -, put -- before them)", 1},
        {{"-0"}, "unknown flag -0; did you mean -o? (to print words that start with -, put -- before them)", 1},
        {{"-outptu=a.png"},
         "unknown flag -outptu=a.png; did you mean --output? (to print words that start with -, put -- before "
         "them)",
         1},
        {{"-json"},
         "unknown flag -json; did you mean --json? (to print words that start with -, put -- before them)", 1},
        {{"-colour"}, "unknown flag -colour (to print words that start with -, put -- before them)", 1},
    };
    for (const Case& c : cases) {
        const cli::Parsed p = cli::parseFlags(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        // Stops this test if parsing succeeded, since there would be no message or code to
        // compare.
        ASSERT_TRUE(p.err);
        EXPECT_EQ(errText(p), c.msg);
        EXPECT_EQ(cli::exitCode(p.err), c.code);
    }
}

// A flag that takes a value never takes another of the program's flags as it: the value was
// forgotten, and reading on would turn -n (dry run) into a language and print for real. Every
// flag with a value, in both spellings, against every flag of the program, as typed alone or
// with "=".
TEST(ParseFlags, AValueNeverTakesAFlagOfTheProgram) {
    // These two lists are written out by hand, so a new flag is covered only once it is added to
    // the right one, in each of its spellings.
    const Words valued = {"-s", "--style", "-l", "--lang", "-d", "--data", "-o", "--output", "--example", "--dir",
                          "--seed", "-p", "--paper", "-P", "--printer", "--config", "--project-dir", "--mascot",
                          "--tune", "--port"};
    const Words switches = {"-n", "--dry-run", "--json", "-h", "--help", "--no-project", "--project", "--strict",
                            "--screen", "--no-cut", "--scan", "--offline", "--global", "--force", "-y", "--yes",
                            "--idle-alarm", "--lan", "--no-open", "--new", "--check", "--rollback"};
    // Flags with values are tried as the following word too, so "-s --lang" is refused just as "-s
    // -n" is. With 20 flags before and 42 after, each in two forms, the loops make 1680 cases.
    Words next = switches;
    next.insert(next.end(), valued.begin(), valued.end());
    for (const std::string& flag : valued) {
        for (const std::string& n : next) {
            for (const std::string& word : {n, n + "=x"}) {
                // Words stand before and after the pair, so the mistake is caught in the middle of
                // a normal command line. For -l followed by -n, the message suggests -l=-n for a
                // user who means the word itself.
                const Words words = {"print", "day.yaml", flag, word, "after"};
                SCOPED_TRACE(testing::PrintToString(words));
                const cli::Parsed p = cli::parseFlags(words);
                ASSERT_TRUE(p.err);
                EXPECT_EQ(errText(p), flag + " needs a value, and " + word + " is a flag (write " + flag + "=" + word +
                                          " to mean the word)");
                EXPECT_EQ(cli::exitCode(p.err), 1);
                // The refused word must not take effect as a flag either: dryRun and json stay off
                // even when it was -n or --json.
                EXPECT_FALSE(p.opts.dryRun);
                EXPECT_FALSE(p.opts.json);
            }
        }
    }
    // Words that only look like flags are values as before; "=" takes any word.
    struct Case {
        Words words;
        std::function<void(const cli::Opts&)> check;
    };
    // The test is whether the word is one of the program's own flags, not whether it starts with a
    // dash. So --title, which belongs to a command, is accepted as a seed, and the first case
    // shows that reading goes on normally after a value of "-".
    const std::vector<Case> fine = {
        {{"-o", "-", "-n"}, [](const cli::Opts& o) { EXPECT_EQ(o.output, "-"); EXPECT_TRUE(o.dryRun); }},
        {{"--seed=-n"}, [](const cli::Opts& o) { EXPECT_EQ(o.seed, "-n"); EXPECT_FALSE(o.dryRun); }},
        {{"--seed", "-5"}, [](const cli::Opts& o) { EXPECT_EQ(o.seed, "-5"); }},
        {{"--seed", "--title"}, [](const cli::Opts& o) { EXPECT_EQ(o.seed, "--title"); }},
        {{"--lang", "-x"}, [](const cli::Opts& o) { EXPECT_EQ(o.lang, "-x"); }},
    };
    for (const Case& c : fine) {
        const cli::Parsed p = cli::parseFlags(c.words);
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_FALSE(p.err) << errText(p);
        c.check(p.opts);
    }
}

TEST(ParseFlags, DirErrorCarriesNoCodeOfItsOwn) {
    const cli::Parsed p = cli::parseFlags({"--dir", "up"});
    ASSERT_TRUE(p.err);
    // This error holds no ExitError, so the 1 below comes from exitCode's default and not from the
    // flag parser.
    EXPECT_FALSE(text::Is<cli::ExitError>(p.err));
    EXPECT_EQ(cli::exitCode(p.err), 1);
}

TEST(ParseFlags, FailureKeepsWhatCameBefore) {
    // Everything before the bad --paper is kept, both the option and the word. The -s hand after
    // it is never read, so style stays empty.
    cli::Parsed p = cli::parseFlags({"--json", "note", "--paper", "70", "-s", "hand"});
    ASSERT_TRUE(p.err);
    EXPECT_TRUE(p.opts.json);
    EXPECT_EQ(p.opts.rest, Words{"note"});
    EXPECT_EQ(p.opts.style, "");

    p = cli::parseFlags({"--paper", "70", "--json"});
    ASSERT_TRUE(p.err);
    // The mirror case: --json comes after the failure and stays off, so the error would be
    // reported as plain text.
    EXPECT_FALSE(p.opts.json);
}

TEST(FlagHint, Cases) {
    struct Case {
        // The hint is the exact text to put after the flag's name, with its leading "; ", or empty
        // when there is nothing to suggest.
        std::string word, hint;
    };
    // Suggestions cover the wrong case (-Y), a long name with one dash (-dryrun, even without its
    // inner dash) and a name followed by "=", where only the part before it is compared. Joined
    // short flags are split only if every letter is a flag: -ny gives -n -y, but -nx gives nothing
    // because there is no -x.
    const std::vector<Case> cases = {
        {"-v", "; scrivlet -v alone shows the version"},
        {"-0", "; did you mean -o?"},
        {"-Y", "; did you mean -y?"},
        {"-S", "; did you mean -s?"},
        {"-x", ""},
        {"-dryrun", "; did you mean --dry-run?"},
        {"-nx", ""},
        {"-ny", "; short flags don't combine: write -n -y"},
        {"-json=x", "; did you mean --json?"},
        {"-colour", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::flagHint(c.word), c.hint) << c.word;
}

}  // namespace
