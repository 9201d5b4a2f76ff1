/*
 * Checks plural handling from the bottom up: the parser of rules, the matching of a count against
 * them, the category a locale picks, and the counted label built from it. parseRule turns text
 * into groups of conditions, PluralCategory tries a locale's rules on a count, and Plural uses the
 * category to choose a form and fill in {n}. The built-in rules are also compared with Babel where
 * it is installed. User files from a TempTree show which rules and forms win when several files
 * speak for one language.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "locale/internal.h"
#include "locale/locale.h"
#include "support/errors.h"
#include "testing.h"

namespace {

using locale::Bundled;
using locale_testing::TempTree;

// Calls the parser directly, so these messages lack the file name and key that Parse puts before
// them.
std::string ruleError(const std::string& rule) {
    return support::errorText<locale::Error>([&] { locale::parseRule(rule); });
}

TEST(LocaleParseRule, Errors) {
    struct Case {
        const char* rule;
        const char* want;
    };
    // The cases fix the order of work: samples from @ on are cut, then the rule is split at or and
    // and, and a message quotes just the failing condition, trimmed. The separators need a space
    // on both sides: "n = 1 and " leaves an empty second condition, while "n = 1 and" without the
    // last space is one condition with the value "1 and".
    const Case cases[] = {
        {"n in 1", "rule \"n in 1\" has no = or !="},
        {"", "rule \"\" has no = or !="},
        {"@integer 1, 2", "rule \"\" has no = or !="},
        {"N = 1", "rule \"N = 1\" uses unknown operand \"N\""},
        {"nn = 1", "rule \"nn = 1\" uses unknown operand \"nn\""},
        {" = 1", "rule \"= 1\" uses unknown operand \"\""},
        {"n % 0 = 1", "rule \"n % 0 = 1\" has a bad modulus"},
        {"n % -10 = 1", "rule \"n % -10 = 1\" has a bad modulus"},
        {"n % x = 1", "rule \"n % x = 1\" has a bad modulus"},
        {"n % = 1", "rule \"n % = 1\" has a bad modulus"},
        {"x % 0 = 1", "rule \"x % 0 = 1\" has a bad modulus"},  // the modulus is checked first
        {"n = 1..x", "rule \"n = 1..x\" has a bad range \"1..x\""},
        {"n = 1..", "rule \"n = 1..\" has a bad range \"1..\""},
        {"n = x", "rule \"n = x\" has a bad value \"x\""},
        {"n =", "rule \"n =\" has a bad value \"\""},
        {"n = 1,", "rule \"n = 1,\" has a bad value \"\""},
        {"n = 1.5", "rule \"n = 1.5\" has a bad value \"1.5\""},
        {"n = 99999999999999999999", "rule \"n = 99999999999999999999\" has a bad value \"99999999999999999999\""},
        {"n = 1 OR n = 2", "rule \"n = 1 OR n = 2\" has a bad value \"1 OR n = 2\""},
        {"n = 1 and ", "rule \"\" has no = or !="},
        {"n = 1 and", "rule \"n = 1 and\" has a bad value \"1 and\""},
        {"n = 1 or v = 0 and t = x", "rule \"t = x\" has a bad value \"x\""},
    };
    for (const Case& c : cases) EXPECT_EQ(ruleError(c.rule), c.want) << c.rule;
}

TEST(LocaleParseRule, Structure) {
    locale::pluralRule r = locale::parseRule("n % 10 = 1 and n % 100 != 11 or n = 2..4, 7 @integer 1, 21");
    // The outer list holds the alternatives joined by or, the inner ones the conditions joined by
    // and. A rule matches when one whole group does.
    ASSERT_EQ(r.groups.size(), 2u);
    ASSERT_EQ(r.groups[0].size(), 2u);
    EXPECT_EQ(r.groups[0][0].operand, 'n');
    EXPECT_EQ(r.groups[0][0].mod, 10);
    EXPECT_FALSE(r.groups[0][0].neg);
    EXPECT_TRUE(r.groups[0][1].neg);
    // A single value is stored as a range whose ends are equal, so 7 becomes {7, 7} and matching
    // needs no second case.
    EXPECT_EQ(r.groups[1][0].ranges, (std::vector<std::pair<int64_t, int64_t>>{{2, 4}, {7, 7}}));
    EXPECT_EQ(locale::parseRule("n=1").groups[0][0].ranges, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}}));
    EXPECT_EQ(locale::parseCond("  i != -3 .. +5 ").ranges, (std::vector<std::pair<int64_t, int64_t>>{{-3, 5}}));
}

TEST(LocaleParseRule, Matching) {
    struct Case {
        const char* rule;
        std::vector<int64_t> yes, no;
    };
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    // Matching works on the size of the count, without its sign. For -21 the first rule sees 21:
    // 21 % 10 = 1 and 21 % 100 = 21, so it holds; for 111 the second remainder is 11 and it fails.
    // The last two rules need a magnitude beyond the signed range, since the smallest int64_t
    // cannot be negated in its own type.
    const Case cases[] = {
        {"n % 10 = 1 and n % 100 != 11", {1, 21, 101, -21}, {11, 111, 0, 2}},
        {"n = 2..4, 7", {2, 3, 4, 7, -3}, {1, 5, 6, 8}},
        {"n = 1 @integer 1", {1, -1}, {0, 2}},
        {"n=1", {1}, {2}},
        {"n = 1 or n = 2", {1, 2}, {3}},
        {"i = 1 and v = 0", {1, -1}, {0, 2, 21}},
        // A whole count has no fraction digits and no exponent.
        {"v = 0 and f = 0 and t = 0 and w = 0 and c = 0 and e = 0", {0, 5, -7}, {}},
        {"v != 0", {}, {0, 1}},
        {"n = 5..3", {}, {3, 4, 5}},  // low above high lists nothing
        {"n != 5..3", {3, 4, 5}, {}},
        {"n = -5..-1", {}, {-3, 3}},  // the operand is never negative
        {"n = -2..2", {0, 2, -2}, {3}},
        {"n % 100 = 3..10", {3, 110, 1003, -105}, {2, 11, 100}},
        {"n = 9223372036854775807", {kMax, kMin + 1}, {kMin}},
        {"n % 9223372036854775807 = 1", {kMin}, {kMax}},  // |min| is max + 1
    };
    for (const Case& c : cases) {
        locale::pluralRule r = locale::parseRule(c.rule);
        for (int64_t n : c.yes) EXPECT_TRUE(r.match(n)) << c.rule << " with " << n;
        for (int64_t n : c.no) EXPECT_FALSE(r.match(n)) << c.rule << " with " << n;
    }
}

TEST(LocalePluralCategory, BuiltInLanguages) {
    struct Case {
        const char* tag;
        int64_t n;
        const char* want;
    };
    // In Arabic larger counts go by their last two digits: 110 is few, as 10 would be, but 100,
    // 101 and 102 are other and not zero, one and two. Tags with no built-in file, xx and de-AT,
    // are expected to behave like English.
    const Case cases[] = {
        {"en", 1, "one"},   {"en", -1, "one"},  {"en", 0, "other"}, {"en", 2, "other"},  {"en", 21, "other"},
        {"ar", 0, "zero"},  {"ar", 1, "one"},   {"ar", 2, "two"},   {"ar", 3, "few"},    {"ar", 110, "few"},
        {"ar", 11, "many"}, {"ar", 99, "many"}, {"ar", 100, "other"}, {"ar", 101, "other"}, {"ar", 102, "other"},
        {"he", 1, "one"},   {"he", 2, "two"},   {"he", 22, "other"}, {"el", 1, "one"},   {"el", 0, "other"},
        {"es", 1, "one"},   {"es", 2, "other"}, {"xx", 1, "one"},   {"de-AT", 2, "other"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bundled().Get(c.tag).PluralCategory(c.n), c.want) << c.tag << " " << c.n;
}

// The built-in rules against CLDR as Babel has it, for every count from -1000 to 1000.
// Hebrew's built-in file has no "many" rule: there, CLDR's many is our other.
TEST(LocalePluralCategory, AgreesWithBabel) {
    // The script is placed between double quotes on a shell command line, so it must hold single
    // quotes alone and nothing the shell would expand there, such as a dollar sign.
    const std::string script =
        "import sys\n"
        "from babel import Locale\n"
        "for tag in sys.argv[1:]:\n"
        "    f = Locale.parse(tag).plural_form\n"
        "    print(tag, ' '.join(f(n) for n in range(-1000, 1001)))\n";
    std::string out;
    // Python's complaint about a missing module is thrown away, so a failed run shows up as a
    // skipped test.
    if (!locale_testing::RunCapture("/usr/bin/python3 -c \"" + script + "\" en el ar he es 2>/dev/null", &out))
        GTEST_SKIP() << "Babel (python3-babel) is not installed; the CLDR comparison did not run";
    std::istringstream lines(out);
    std::string line;
    int langs = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        locale::Locale loc = Bundled().Get(tag);
        ++langs;
        int mismatches = 0;
        for (int64_t n = -1000; n <= 1000; ++n) {
            std::string want;
            // Each line carries the tag and then 2001 categories. A line that ends early stops the
            // test here, before a stale or empty word could be compared.
            ASSERT_TRUE(static_cast<bool>(words >> want)) << tag << " " << n;
            if (tag == "he" && want == "many") want = "other";
            // The counter goes up on each mismatch, but just the first five are printed; the check
            // after the loop still reports the full number.
            if (loc.PluralCategory(n) != want && ++mismatches <= 5)
                ADD_FAILURE() << tag << " " << n << ": " << loc.PluralCategory(n) << ", CLDR " << want;
        }
        EXPECT_EQ(mismatches, 0) << tag;
    }
    // Without this, output with missing languages, or none at all, would pass.
    EXPECT_EQ(langs, 5);
}

TEST(LocalePlural, CountedLabels) {
    struct Case {
        const char* tag;
        const char* key;
        int64_t n;
        const char* want;
    };
    // A label with forms gives the form of the count's category, or other if that form is missing.
    // Nothing is put in front of a form without {n}, so Hebrew 2 prints words and no digit. Plain
    // text without {n} gets the count before it, and an unknown label uses its key as the text.
    // The category ignores the sign but the printed number keeps it: -1 gives "-1 round".
    const Case cases[] = {
        {"en", "rounds", 1, "1 round"},
        {"en", "rounds", 3, "3 rounds"},
        {"en", "rounds", -1, "-1 round"},
        {"en", "items_left", 3, "3 left"},
        {"en", "items", 5, "5 items"},      // plain text without {n}
        {"en", "boxes", 5, "5 boxes"},      // no such label
        {"en", "boxes", -2, "-2 boxes"},
        {"el", "reps", 7, "7"},             // plain text with {n}
        {"el", "reps", 4, "4"},
        {"el", "items_left", 1, "απομένει 1"},
        {"el", "items_left", 1000000, "απομένουν 1000000"},  // no grouping
        {"ar", "items_left", 0, "لم يبقَ شيء"},
        {"ar", "items_left", 1, "بقي واحد"},
        {"ar", "items_left", 2, "بقي اثنان"},
        {"ar", "items_left", 5, "بقي 5"},
        {"ar", "items_left", 11, "بقي 11"},
        {"ar", "items_left", 100, "بقي 100"},
        {"ar", "rounds", 0, "0 جولة"},   // no zero form: other
        {"ar", "rounds", 12, "12 جولة"},  // no many form: other
        {"ar", "rounds", 5, "5 جولات"},
        {"he", "rounds", 2, "שני סבבים"},
        {"he", "rounds", 20, "20 סבבים"},
        {"es", "rounds", 1, "1 ronda"},
        {"es", "reps", 2, "2 repeticiones"},
        {"es", "sets", 3, "3 sets"},  // from English
    };
    for (const Case& c : cases) EXPECT_EQ(Bundled().Get(c.tag).Plural(c.key, c.n), c.want) << c.tag << " " << c.key << " " << c.n;
}

TEST(LocalePlural, UserRulesAndForms) {
    TempTree tree;
    tree.Put("l/en.yaml",
             "labels:\n"
             "  odd: {one: \"{n} one\", few: \"{n} few\"}\n"
             "  blank: {one: \"\", other: \"{n} things\"}\n"
             "  twice: \"{n} and {n}\"\n");
    // Rules under any key but the five are checked, never consulted.
    tree.Put("l/xx.yaml", "plural:\n  other: \"n = 1\"\nlabels:\n  rounds: {one: \"{n} one\", other: \"{n} other\"}\n");
    // A file with rules hides every rule of the files after it.
    tree.Put("l/el.yaml", "plural:\n  few: \"n = 3\"\n");
    locale::Set set = Bundled().WithDir(tree.Path("l"));

    locale::Locale en = set.Get("en");
    // For 4 English picks other. The label has no such form, and neither its few nor the key is
    // used instead.
    EXPECT_EQ(en.Plural("odd", 4), "");  // other missing
    EXPECT_EQ(en.Plural("odd", 1), "1 one");
    EXPECT_EQ(en.Plural("blank", 1), "");  // the category's form, even empty
    EXPECT_EQ(en.Plural("blank", 2), "2 things");
    EXPECT_EQ(en.Plural("twice", 9), "9 and 9");

    locale::Locale xx = set.Get("xx");
    // The rule stored under other matches 1, but a category of other is also what remains when no
    // rule applies. As the file has rules of its own, the English one no longer makes 1 into one.
    for (int64_t n : {0, 1, 2, 5}) EXPECT_EQ(xx.PluralCategory(n), "other") << n;
    EXPECT_EQ(xx.Plural("rounds", 1), "1 other");

    locale::Locale el = set.Get("el");
    // The user's file gives few alone, and that hides the built-in Greek rule for one. The labels
    // still merge, so the count of 1 below takes the built-in other form.
    EXPECT_EQ(el.PluralCategory(1), "other");
    EXPECT_EQ(el.PluralCategory(3), "few");
    EXPECT_EQ(el.Plural("rounds", 1), "1 γύροι");

    // A set without files still returns a locale that can be asked; with nothing to match, even 1
    // is other.
    EXPECT_EQ(locale::Set().Get("en").PluralCategory(1), "other");  // no rules anywhere
}

}  // namespace
