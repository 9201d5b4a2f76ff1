/*
 * Checks edit distance and the suggestions built on it. Lev counts inserted, deleted and replaced
 * code points, Closest picks the index of the nearest candidate within a reach, and DidYouMean
 * turns that choice into a phrase to append to an error message, or an empty string. The defaults
 * accept two edits and refuse three, and letter case counts unless folding is asked for.
 */
#include "text/suggest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SuggestTest, LevCountsCodePoints) {
    struct {
        std::string a, b;
        int want;
    } cases[] = {
        {"", "", 0},
        {"abc", "", 3},
        {"", "abc", 3},
        {"abc", "abc", 0},
        {"kitten", "sitting", 3},
        {"flaw", "lawn", 2},
        {"ab", "ba", 2},
        {"\xC3\xA9", "e", 1},                                      // é: two bytes, one point
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 1},
        {"\xFF\xFE", "ab", 2},                                     // one point per invalid byte
        {"héllo", "hello", 1},
        {"Port", "port", 1},                                       // case counts
    };
    // Swapping two neighbours is no single step, so ab and ba are 2 apart. From kitten to sitting
    // it takes 3: k to s, e to i, and a g added.
    for (const auto& c : cases) EXPECT_EQ(text::Lev(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(SuggestTest, DidYouMean) {
    struct {
        const char* name;
        std::string word;
        std::vector<std::string> candidates;
        std::string want;
    } cases[] = {
        {"close", "prnt", {"preview", "print"}, "; did you mean print?"},
        {"nothing close", "xyz", {"print", "preview"}, ""},
        {"no candidates", "print", {}, ""},
        {"first of a tie", "ab", {"ax", "ay"}, "; did you mean ax?"},
        {"closer later wins", "abcd", {"abxy", "abcx"}, "; did you mean abcx?"},
        {"distance two", "abcde", {"abcyz"}, "; did you mean abcyz?"},
        {"distance three", "abcde", {"abxyz"}, ""},
        {"one dash", "-json", {"--help", "--json"}, "; did you mean --json?"},
        {"exact", "demo", {"demo"}, "; did you mean demo?"},
        {"code points", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {"\xE6\x97\xA5"}, "; did you mean \xE6\x97\xA5?"},
    };
    // In the last row two of three ideographs are dropped, which is 2 edits and within reach;
    // counted in bytes it would be 6 and give no suggestion.
    for (const auto& c : cases) EXPECT_EQ(text::DidYouMean(c.word, c.candidates), c.want) << c.name;
    // templates needs one inserted letter, while template needs an insertion and a deletion, so
    // the later candidate wins.
    EXPECT_EQ(text::DidYouMean("templtes", {"template", "templates"}), "; did you mean templates?");
    // The result is an index into the candidates: zz is two edits away and ay one, hence 1. With
    // nothing in reach it is -1.
    EXPECT_EQ(text::Closest("ax", std::vector<std::string>{"zz", "ay"}), 1);
    EXPECT_EQ(text::Closest("ax", std::vector<std::string>{"zzz"}), -1);
}

TEST(SuggestTest, FirstOfEquallyCloseWinsAndFarWordsGetNothing) {
    // Both candidates are one edit away, so swapping their order must swap the answer.
    EXPECT_EQ(text::DidYouMean("cat", {"bat", "cap"}), "; did you mean bat?");
    EXPECT_EQ(text::DidYouMean("cat", {"cap", "bat"}), "; did you mean cap?");
    EXPECT_EQ(text::DidYouMean("abcdef", {"abcxyz"}), "");
    EXPECT_EQ(text::DidYouMean("ab", {"abcd", "abc"}), "; did you mean abc?");  // closer beats first
    // Code points, not bytes: one substitution.
    EXPECT_EQ(text::DidYouMean("καλά", {"καλό"}), "; did you mean καλό?");
}

// The printer entry's field names, as the configuration check suggests them.
TEST(SuggestTest, ClosestFieldName) {
    const std::vector<std::string> fields = {"type", "paper", "chunk_size", "chunk_delay", "description", "model",
                                             "host", "port"};
    struct Case {
        std::string word, want;
    };
    const Case cases[] = {
        {"hots", "host"},      {"prot", "port"},   {"papr", "paper"}, {"chunk_sise", "chunk_size"},
        {"Host", "host"},      {"hype", "type"},   {"colour", ""},    {"xxxx", ""},
        {"typ", "type"},       {"mode", "model"},  {"", ""},
    };
    for (const Case& c : cases) {
        const int i = text::Closest(c.word, fields);
        // The sign is tested first because -1 converted to size_t would index far outside the
        // list.
        EXPECT_EQ(i < 0 ? std::string() : fields[size_t(i)], c.want) << c.word;
    }
}

// The reach and the case folding are the caller's to choose.
TEST(SuggestTest, NearSetsReachAndCase) {
    const std::vector<std::string> names = {"checklist", "chart"};
    // Two pairs of neighbours are swapped, kc and si, at two edits a pair.
    EXPECT_EQ(text::Closest("chekclsit", names), -1);                    // four edits
    EXPECT_EQ(text::Closest("chekclsit", names, {.maxEdits = 4}), 0);
    EXPECT_EQ(text::Closest("CHART", names, {.maxEdits = 1}), -1);
    // Without folding all five letters differ; with it the distance is 0.
    EXPECT_EQ(text::Closest("CHART", names, {.maxEdits = 1, .foldCase = true}), 1);
    // With no edits allowed, folding alone must make the words equal, which includes matching the
    // capital sigma with the final form ς.
    EXPECT_EQ(text::Closest("ΛΌΓΟΣ", std::vector<std::string>{"λόγος"}, {.maxEdits = 0, .foldCase = true}), 0);
}

TEST(SuggestTest, LongWordIsCheap) {
    std::string word(4 << 20, 'a');
    // The lengths differ by more than four million, and the distance is at least that difference,
    // so the answer does not need a full comparison. The next line checks the same with the long
    // text as candidate.
    EXPECT_EQ(text::DidYouMean(word, {"aaaa", "print"}), "");
    EXPECT_EQ(text::DidYouMean("aaaa", {std::string_view(word)}), "");
}

}  // namespace
