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
    };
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
    for (const auto& c : cases) EXPECT_EQ(text::DidYouMean(c.word, c.candidates), c.want) << c.name;
    EXPECT_EQ(text::DidYouMean("templtes", {"template", "templates"}), "; did you mean templates?");
    EXPECT_EQ(text::Closest("ax", std::vector<std::string>{"zz", "ay"}), 1);
    EXPECT_EQ(text::Closest("ax", std::vector<std::string>{"zzz"}), -1);
}

TEST(SuggestTest, LongWordIsCheap) {
    std::string word(4 << 20, 'a');
    EXPECT_EQ(text::DidYouMean(word, {"aaaa", "print"}), "");
    EXPECT_EQ(text::DidYouMean("aaaa", {std::string_view(word)}), "");
}

}  // namespace
