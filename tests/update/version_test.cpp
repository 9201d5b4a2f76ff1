/*
 * Checks how version texts are read, refused and ordered. ParseVersion turns a text into numbers,
 * pre-release identifiers and a build part, or throws an error that quotes the text; Compare then
 * works on two parsed versions, so the ordering tests depend on the reading being right. The
 * tables hold texts next to their expected parts, message or order, and the tests share no state.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include "support/errors.h"

namespace {

using support::errorText;
using update::Compare;
using update::ParseVersion;

TEST(Versions, ReadWithTheirParts) {
    struct Row {
        std::string text;
        int64_t major, minor, patch;
        std::vector<std::string> pre;
        std::string build;
    };
    // White space around the text and one small leading v are dropped. A leading zero is fine in
    // "0a", which isn't a number, and in the build part "001", which stays text. The largest
    // number accepted here is INT64_MAX.
    const Row rows[] = {
        {"1.2.3", 1, 2, 3, {}, ""},
        {"v1.2.3", 1, 2, 3, {}, ""},
        {" 1.2.3 ", 1, 2, 3, {}, ""},
        {"1.2.3\n", 1, 2, 3, {}, ""},
        {"\u00a01.2.3\u2003", 1, 2, 3, {}, ""},  // Unicode white space
        {"0.0.0", 0, 0, 0, {}, ""},
        {"1.2.3-0a", 1, 2, 3, {"0a"}, ""},
        {"1.2.3-0", 1, 2, 3, {"0"}, ""},
        {"1.2.3+001", 1, 2, 3, {}, "001"},
        {"1.2.3-rc.1+build.5", 1, 2, 3, {"rc", "1"}, "build.5"},
        {"1.2.3+b-1", 1, 2, 3, {}, "b-1"},
        {"9223372036854775807.0.1", INT64_MAX, 0, 1, {}, ""},
        {"1.2.3-x-y.--", 1, 2, 3, {"x-y", "--"}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        update::Version v = ParseVersion(r.text);
        EXPECT_EQ(v.Major, r.major);
        EXPECT_EQ(v.Minor, r.minor);
        EXPECT_EQ(v.Patch, r.patch);
        EXPECT_EQ(v.Pre, r.pre);
        EXPECT_EQ(v.Build, r.build);
    }
}

TEST(Versions, RefusalsNameTheTextAsGivenAndTheBadPart) {
    struct Row {
        std::string text, msg;
    };
    // The quoted text keeps its white space, shown escaped, as in " 1.2\n". The build part starts
    // at the first plus, so "a+b+c" leaves "b+c" to be refused. A number too large for 64 bits
    // gets the general message, as letters do.
    const Row rows[] = {
        {"V1.2.3", "\"V1.2.3\" isn't a version like 1.2.3"},
        {"vv1.2.3", "\"vv1.2.3\" isn't a version like 1.2.3"},
        {"1.2", "\"1.2\" isn't a version like 1.2.3"},
        {"1.2.3.4", "\"1.2.3.4\" isn't a version like 1.2.3"},
        {"", "\"\" isn't a version like 1.2.3"},
        {"-1.2.3", "\"-1.2.3\" isn't a version like 1.2.3"},
        {"01.2.3", "\"01.2.3\" isn't a version like 1.2.3"},
        {"1.02.3", "\"1.02.3\" isn't a version like 1.2.3"},
        {"+1.2.3", "\"+1.2.3\" isn't a version like 1.2.3"},
        {"12345678901234567890.0.0", "\"12345678901234567890.0.0\" isn't a version like 1.2.3"},
        {"1.2.x", "\"1.2.x\" isn't a version like 1.2.3"},
        {"dev", "\"dev\" isn't a version like 1.2.3"},
        {" 1.2\n", "\" 1.2\\n\" isn't a version like 1.2.3"},
        {"1.2.3-", "\"1.2.3-\" isn't a version: bad pre-release part \"\""},
        {"1.2.3+", "\"1.2.3+\" isn't a version: bad build part \"\""},
        {"1.2.3-rc..1", "\"1.2.3-rc..1\" isn't a version: bad pre-release part \"rc..1\""},
        {"1.2.3-rc_1", "\"1.2.3-rc_1\" isn't a version: bad pre-release part \"rc_1\""},
        {"1.2.3-01", "\"1.2.3-01\" isn't a version: bad pre-release part \"01\""},
        {"1.2.3-a+b+c", "\"1.2.3-a+b+c\" isn't a version: bad build part \"b+c\""},
        // The build part is judged first.
        {"x.y+b!", "\"x.y+b!\" isn't a version: bad build part \"b!\""},
    };
    for (const Row& r : rows) EXPECT_EQ(errorText([&] { ParseVersion(r.text); }), r.msg) << r.text;
}

TEST(Versions, PrecedenceFollowsSemanticVersioning) {
    // Each comes before the next.
    const std::vector<std::string> ascending = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.9.9",            "1.10.0",     "2.0.0",        "10.0.0"};
    // Takes the 12 versions in all 144 pairs, both ways round and each with itself, so a
    // comparison that is right only between neighbours fails. Numbers must compare as numbers:
    // beta.2 comes before beta.11, and 1.9.9 before 1.10.0.
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = 0; j < ascending.size(); ++j) {
            const int want = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(Compare(ParseVersion(ascending[i]), ParseVersion(ascending[j])), want)
                << ascending[i] << " against " << ascending[j];
        }
}

TEST(Versions, BuildPartsAndOversizedIdentifiers) {
    struct Row {
        std::string a, b;
        int want;
    };
    // The build part has no say in the order, and a longer pre-release list comes after its own
    // beginning, so a.b follows a.
    const Row rows[] = {
        {"1.0.0+a", "1.0.0+b", 0},
        {"v1.0.0", "1.0.0", 0},
        {"1.0.0-rc.1+x", "1.0.0-rc.1", 0},
        // Digits beyond 64 bits are not a number: after every number, compared as text.
        {"1.0.0-99999999999999999999", "1.0.0-99999999999999999998", 1},
        {"1.0.0-99999999999999999999", "1.0.0-5", 1},
        {"1.0.0-99999999999999999999", "1.0.0-a", -1},
        {"1.0.0-a.b", "1.0.0-a", 1},
        {"1.0.0-B", "1.0.0-a", -1},  // byte order: capitals first
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Compare(ParseVersion(r.a), ParseVersion(r.b)), r.want) << r.a << " against " << r.b;
        // Swapping the sides must flip the sign; for equal versions -0 is still 0.
        EXPECT_EQ(Compare(ParseVersion(r.b), ParseVersion(r.a)), -r.want) << r.b << " against " << r.a;
    }
}

TEST(Versions, DevelopmentBuildsHaveAPreReleasePart) {
    EXPECT_TRUE(ParseVersion("1.2.3-rc.1").Dev());
    EXPECT_TRUE(ParseVersion("0.2.0-dev").Dev());
    // Only the pre-release part decides: a build part alone doesn't make a development build.
    EXPECT_FALSE(ParseVersion("1.2.3+meta").Dev());
    EXPECT_FALSE(ParseVersion("1.2.3").Dev());
}

}  // namespace
