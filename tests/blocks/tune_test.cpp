// Reading the legibility settings: defaults, words, floors and every bad key.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "blocks/tune.h"

namespace blocks {
namespace {

TEST(ParseTune, EmptyGivesDefaults) {
    const tuning t = parseTune({});
    EXPECT_EQ(t.section, "rule");
    EXPECT_EQ(t.chip, "dot");
    EXPECT_EQ(t.knockout, 20);
    EXPECT_EQ(t.hand, 20);
    EXPECT_EQ(t.handScript, 28);
}

TEST(ParseTune, ReadsEveryKey) {
    // Spaces and tabs around a value are dropped, for words and numbers alike. The values 0 and 80
    // are the two ends of the allowed range and both are accepted; -1 and 80.5 are among the
    // refusals below.
    const tuning t = parseTune({{"section", "  tab\t"}, {"chip", "heavy"}, {"knockout", "0"},
                                {"hand", "80"}, {"hand.script", " 12.5 "}});
    EXPECT_EQ(t.section, "tab");
    EXPECT_EQ(t.chip, "heavy");
    EXPECT_EQ(t.knockout, 0);
    EXPECT_EQ(t.hand, 80);
    EXPECT_EQ(t.handScript, 12.5);
}

// One refused input and the messages it must give, one for each bad pair. want needs at least one
// entry, because the failure message reads want[0].
struct Bad {
    // A std::map sorts its keys, so the order in which a case lists its pairs has no effect on the
    // order of the messages.
    std::map<std::string, std::string> pairs;
    std::vector<std::string> want;
};

TEST(ParseTune, Refusals) {
    // A suggestion is added only for a near miss: "pil" gets pill and "sectoin" gets section,
    // while "round" and "bold" get none. Case matters in both places, but "Section" as a key is
    // given a suggestion and "TAB" as a word is not.
    const Bad cases[] = {
        {{{"section", "TAB"}}, {"tune.section is pill, bold, outline, rule, bar, tab, not \"TAB\""}},
        {{{"section", "pil"}},
         {"tune.section is pill, bold, outline, rule, bar, tab, not \"pil\"; did you mean pill?"}},
        {{{"chip", "round"}}, {"tune.chip is solid, bold, heavy, dot, not \"round\""}},
        {{{"knockout", "80.5"}}, {"tune.knockout is a number of dots from 0 to 80, not \"80.5\""}},
        {{{"knockout", "-1"}}, {"tune.knockout is a number of dots from 0 to 80, not \"-1\""}},
        {{{"hand", "99999"}}, {"tune.hand is a number of dots from 0 to 80, not \"99999\""}},
        {{{"hand", "big"}}, {"tune.hand is a number of dots from 0 to 80, not \"big\""}},
        {{{"hand", ""}}, {"tune.hand is a number of dots from 0 to 80, not \"\""}},
        // Floors become pixel sizes: non-finite numbers never get that far.
        {{{"hand.script", "NaN"}}, {"tune.hand.script is a number of dots from 0 to 80, not \"NaN\""}},
        {{{"knockout", "inf"}}, {"tune.knockout is a number of dots from 0 to 80, not \"inf\""}},
        {{{"knockout", "1e999"}}, {"tune.knockout is a number of dots from 0 to 80, not \"1e999\""}},
        {{{"Section", "tab"}},
         {"unknown tune key \"Section\"; did you mean section? (section, chip, knockout, hand, hand.script)"}},
        {{{"sectoin", "pill"}},
         {"unknown tune key \"sectoin\"; did you mean section? (section, chip, knockout, hand, hand.script)"}},
        {{{"bold", "1"}}, {"unknown tune key \"bold\" (section, chip, knockout, hand, hand.script)"}},
        // Every bad pair is said, in byte order of the keys: chip before section, hand before
        // knockout; the good ones between them are passed over.
        {{{"section", "x"}, {"chip", "y"}},
         {"tune.chip is solid, bold, heavy, dot, not \"y\"",
          "tune.section is pill, bold, outline, rule, bar, tab, not \"x\""}},
        {{{"knockout", "x"}, {"hand", "-0.5"}, {"hand.script", "12"}},
         {"tune.hand is a number of dots from 0 to 80, not \"-0.5\"",
          "tune.knockout is a number of dots from 0 to 80, not \"x\""}},
        {{{"knockout", "-3"}, {"chip", "xx"}, {"zoom", "2"}},
         {"tune.chip is solid, bold, heavy, dot, not \"xx\"",
          "tune.knockout is a number of dots from 0 to 80, not \"-3\"",
          "unknown tune key \"zoom\" (section, chip, knockout, hand, hand.script)"}},
    };
    for (const Bad& c : cases) {
        // Reaching the line after the call means the pairs were accepted. ADD_FAILURE records that
        // without leaving the test, so the remaining cases still run.
        try {
            parseTune(c.pairs);
            ADD_FAILURE() << "accepted: " << c.want[0];
        } catch (const Errors& e) {
            // All the problems of one call arrive in a single exception, so its list is gathered
            // first and compared as a whole; that checks the number and the order of the messages
            // as well as their words.
            std::vector<std::string> got;
            for (const Error& one : e.List) {
                got.push_back(one.Msg);
                // Path stays empty because the message itself names the key, as in "tune.chip is
                // ...".
                EXPECT_EQ(one.Path, "");
            }
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(ParseTune, WordTableOrder) {
    // The table holds pairs of a key and its allowed words, section first and chip second. The
    // size is asserted before the entries are indexed.
    ASSERT_EQ(tuneWords().size(), 2u);
    EXPECT_EQ(tuneWords()[0].first, "section");
    EXPECT_EQ(tuneWords()[1].second, (std::vector<std::string>{"solid", "bold", "heavy", "dot"}));
}

TEST(CapHeight, GrowsWithSize) {
    // The bounds are loose because cap heights come in whole dots. The size grows five times and
    // the cap must grow more than four times: a cap of 14 at size 20 would ask for more than 56 at
    // size 100.
    const double small = capHeight("sans", 20);
    const double large = capHeight("sans", 100);
    EXPECT_GT(small, 10);
    EXPECT_LT(small, 20);
    EXPECT_GT(large, 4 * small);
    EXPECT_EQ(large, std::floor(large));  // whole dots
}

}  // namespace
}  // namespace blocks
