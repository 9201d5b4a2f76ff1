#include <gtest/gtest.h>

#include <set>
#include <string>

#include "locale/internal.h"
#include "locale/locale.h"
#include "testing.h"

namespace {

using locale::Bundled;
using locale_testing::TempTree;

TEST(LocaleCaps, BuiltInRules) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        // Greek loses acute, grave, breathings, perispomeni and the iota subscript...
        {"καλημέρα", "ΚΑΛΗΜΕΡΑ"},
        {"Καλημέρα · ΚΑΛΗΜΕΡΑ", "ΚΑΛΗΜΕΡΑ · ΚΑΛΗΜΕΡΑ"},
        {"Ελληνικά", "ΕΛΛΗΝΙΚΑ"},
        {"ὁδός", "ΟΔΟΣ"},        // dasia + oxia, tonos
        {"ὀργή", "ΟΡΓΗ"},        // psili
        {"ᾳ ῷ ᾅ", "Α Ω Α"},     // ypogegrammeni dropped before upper-casing (not ΑΙ)
        {"ὰ", "Α"},              // varia
        {"Ά", "Α"},              // a capital with tonos
        // ...but keeps the diaeresis.
        {"Μαΐου", "ΜΑΪΟΥ"},
        {"προϊόν", "ΠΡΟΪΟΝ"},
        {"ϋ", "Ϋ"},
        // Final sigma and the rest of the alphabet.
        {"λέξις", "ΛΕΞΙΣ"},
        // Other scripts: plain upper-casing.
        {"straße", "STRASSE"},
        {"café déjà", "CAFÉ DÉJÀ"},
        {"привет", "ПРИВЕТ"},
        {"مرحباً بكم", "مرحباً بكم"},
        {"שלום", "שלום"},
        {"ﬁ ŉ", "FI ʼN"},  // special casings without language rules
        {"i ı", "I I"},
        {"12:05 — ok! 🎉", "12:05 — OK! 🎉"},
        // A mark standing alone belongs to no script: kept.
        {"α\xCC\x81", "Α\xCC\x81"},
        // A byte that starts no valid sequence counts as U+FFFD.
        {"a\xFF" "b", "A\xEF\xBF\xBD" "B"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Bundled().Caps(c.in), c.want) << c.in;
}

TEST(LocaleCaps, RulesComeFromTheWholeSet) {
    TempTree tree;
    // A Latin rule in some user language applies to every document; U+ZZZZ is skipped.
    tree.Put("l/fr.yaml", "caps:\n  scripts: [Latn, Zzzz]\n  strip_marks: [U+0301, U+ZZZZ, 0x300]\n");
    tree.Put("l/ru.yaml", "caps:\n  scripts: [Cyrl]\n");  // a script with no marks
    locale::Set set = Bundled().WithDir(tree.Path("l"));
    EXPECT_EQ(set.Caps("café à la crème"), "CAFE A LA CREME");
    EXPECT_EQ(set.Caps("καλημέρα"), "ΚΑΛΗΜΕΡΑ");
    EXPECT_EQ(set.Caps("ёлка"), "ЁЛКА");

    auto rules = set.capsRules();
    EXPECT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules.at("Latn"), (std::set<char32_t>{0x300, 0x301}));
    EXPECT_TRUE(rules.at("Cyrl").empty());
    EXPECT_EQ(rules.at("Grek"), (std::set<char32_t>{0x300, 0x301, 0x313, 0x314, 0x342, 0x345}));
    EXPECT_TRUE(rules.contains("Zzzz"));  // listed, but no letter has that script

    EXPECT_TRUE(locale::Set().capsRules().empty());
    EXPECT_EQ(locale::Set().Caps("ά"), "Ά");  // no rules: plain upper-casing keeps the accent
}

TEST(LocaleScriptOf, KnownScripts) {
    struct Case {
        char32_t cp;
        const char* want;
    };
    const Case cases[] = {
        {U'α', "Grek"}, {U'A', "Latn"},  {U'ж', "Cyrl"}, {U'ա', "Armn"}, {U'ა', "Geor"}, {U'ש', "Hebr"},
        {U'ب', "Arab"}, {U'क', "Deva"},  {U'ก', "Thai"}, {U'漢', "Hani"}, {U'한', "Hang"}, {U'あ', "Hira"},
        {U'カ', "Kana"}, {U'1', ""},     {U' ', ""},     {0x301, ""},    {U'ᚠ', ""},     {0x1F389, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(locale::scriptOf(c.cp), c.want) << std::hex << uint32_t(c.cp);
}

TEST(LocaleParseCodepoint, Forms) {
    struct Case {
        const char* in;
        std::optional<char32_t> want;
    };
    const Case cases[] = {
        {"U+0301", 0x301},  {"u+301", 0x301},       {"0x0301", 0x301}, {"301", 0x301},
        {"0X1f600", 0x1F600}, {"U+0x41", 0x41},     {"FFFFFFFF", 0xFFFFFFFF},
        {"100000000", std::nullopt}, {"U+ZZZZ", std::nullopt}, {"", std::nullopt}, {"U+", std::nullopt},
        {"-301", std::nullopt}, {"+301", std::nullopt}, {"3_01", std::nullopt}, {" 301", std::nullopt},
        {"0x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(locale::parseCodepoint(c.in), c.want) << c.in;
}

}  // namespace
