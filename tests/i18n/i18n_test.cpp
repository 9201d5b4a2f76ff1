/*
 * Checks how i18n::Caps and i18n::Upper turn text into capitals. A table pairs inputs with the
 * capitals expected from Caps, which drops the accents of precomposed Greek letters but keeps
 * those of Latin and Cyrillic. Upper is tested beside it because it keeps the Greek accents. The
 * last test calls Caps from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "i18n/i18n.h"

namespace {

TEST(Caps, Cases) {
    struct Row {
        std::string in, want, why;
    };
    // Results are compared byte for byte, so a precomposed letter and its decomposed form count as
    // different: U+03AC comes out as a bare Α, while α followed by U+0301 keeps the acute.
    const Row rows[] = {
        {"", "", "empty"},
        {"Ελληνικά", "ΕΛΛΗΝΙΚΑ", "tonos dropped"},
        {"Άλφα", "ΑΛΦΑ", "capital with tonos"},
        {"ἑλληνική", "ΕΛΛΗΝΙΚΗ", "rough breathing dropped"},
        {"προϊόν", "ΠΡΟΪΟΝ", "diaeresis stays"},
        {"\u0390", "\u03AA", "ΐ keeps its diaeresis"},
        {"\u03B0", "\u03AB", "ΰ keeps its diaeresis"},
        {"\u03AC", "\u0391", "ά"},
        {"\u1F85", "\u0391", "ᾅ: breathing, accent and iota subscript gone"},
        {"\u1FE5", "\u03A1", "ῥ"},
        {"\u1FB3", "\u0391", "ᾳ"},
        {"\u1FF7", "\u03A9", "ῷ: perispomeni and ypogegrammeni"},
        {"\u1FC1", "\u00A8", "dialytika and perispomeni: the diaeresis alone"},
        {"\u03C2", "\u03A3", "final sigma"},
        {"σοφός", "ΣΟΦΟΣ", "final sigma in a word"},
        {"α\u0345", "\u0391\u0399", "separate ypogegrammeni maps to iota"},
        {"α\u0301", "\u0391\u0301", "separate acute stays after the capital"},
        {"\u037E", ";", "Greek question mark"},
        {"\u0387", "\u00B7", "ano teleia"},
        {"\u0385", "\u00A8", "dialytika tonos (a Greek code point) loses its tonos"},
        {"ϐ", "Β", "beta symbol"},
        {"straße", "STRASSE", "sharp s expands"},
        {"café", "CAFÉ", "Latin keeps its accents"},
        {"istanbul", "ISTANBUL", "no dotted capital I"},
        {"\uFB01x", "FIX", "ligature expands"},
        {"ёлка", "ЁЛКА", "Cyrillic keeps its diaeresis"},
        {"ﬀ ǆ", "FF Ǆ", "ligature and digraph"},
        {"\u0149", "\u02BCN", "n preceded by apostrophe"},
        {"\u1E96", "H\u0331", "h with line below has no precomposed capital"},
        {"abc 123 !?", "ABC 123 !?", "ASCII"},
        {"שלום 日本", "שלום 日本", "uncased scripts unchanged"},
        {std::string("a\xFF" "b"), "A\uFFFDB", "an invalid byte"},
        {std::string("\xCE"), "\uFFFD", "a cut sequence"},
    };
    for (const Row& r : rows) EXPECT_EQ(i18n::Caps(r.in), r.want) << r.why;
}

// The two functions part at the final letter: Upper ends Ελληνικά in Ά, where Caps ends it in Α.
TEST(Caps, UpperKeepsGreekAccents) {
    EXPECT_EQ(i18n::Upper("Ελληνικά"), "ΕΛΛΗΝΙΚΆ");
    EXPECT_EQ(i18n::Upper("straße"), "STRASSE");
    EXPECT_EQ(i18n::Upper("istanbul"), "ISTANBUL");
    EXPECT_EQ(i18n::Upper(""), "");
    // The mapping alone expands ΐ into three code points; Caps does not.
    EXPECT_EQ(i18n::Upper("\u0390"), "\u0399\u0308\u0301");
}

TEST(Caps, ManyThreads) {
    std::vector<std::thread> threads;
    // The threads share this counter by reference, so it has to be atomic, and all are joined
    // before it is read or goes out of scope.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (i18n::Caps("ἑλληνική straße") != "ΕΛΛΗΝΙΚΗ STRASSE") ++bad;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
