/*
 * Checks how an instant turns into the text of a date. The format name or pattern picks the
 * tokens, the dates merged along the locale's chain give the names, and the time zone in force
 * decides the local day and hour. Tests reach this through Bundled(), or through that set extended
 * with user files from a TempTree, except the last, which hands formatPattern a std::tm built by
 * hand. The zone is shared state, so a ScopedTZ must be alive before FormatDate is called. Lists
 * of day names start on Monday, while std::tm counts from Sunday.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "locale/internal.h"
#include "locale/locale.h"
#include "testing.h"

namespace {

using locale::Bundled;
using locale_testing::ScopedTZ;
using locale_testing::TempTree;

// POSIX rules, so the tests need no time-zone database.
constexpr const char* kAthens = "EET-2EEST,M3.5.0/3,M10.5.0/4";
// In these strings a positive offset lies west of UTC: EST5 is five hours behind, EET-2 two hours
// ahead. M3.5.0/3 is the last Sunday of March at 03:00 local time; New York names no hour, which
// in POSIX means 02:00.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

std::chrono::system_clock::time_point at(int64_t unixSeconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
}

// Tuesday 3 March 2026, 14:05 in Athens (12:05 UTC).
constexpr int64_t kTuesday = 1772539500;

TEST(LocaleFormatDate, NamedFormatsAndPatterns) {
    ScopedTZ tz(kAthens);
    struct Case {
        const char* tag;
        const char* name;
        const char* want;
    };
    // The second field is either the name of a format, such as today, or a pattern used as it
    // stands. On 3 March {d}{dd}{M}{MM} gives 3, 03, 3 and 03, hence 303303. In {{d} the first
    // brace opens no known token, so it is copied and the {d} after it is still filled.
    const Case cases[] = {
        {"en", "today", "Tue 3 Mar 2026"},
        {"en", "long", "Tuesday 3 March 2026"},
        {"en", "time", "14:05"},
        {"en", "{dd}.{MM}.{yyyy}", "03.03.2026"},
        {"en", "{d}/{M} {HH}h{mm}", "3/3 14h05"},
        {"el", "today", "Τρίτη 3 Μαρτίου"},
        {"el", "long", "Τρίτη 3 Μαρτίου 2026"},
        {"el", "{month} {month_short} {weekday_short}", "Μάρτιος Μαρ Τρι"},
        {"es", "long", "martes, 3 de marzo de 2026"},
        {"es", "today", "mar 3 mar 2026"},
        {"he", "today", "יום שלישי 3 במרץ"},
        {"ar", "long", "الثلاثاء 3 مارس 2026"},
        {"en", "{month_genitive}", "March"},  // no genitive: the month
        {"xx", "long", "Tuesday 3 March 2026"},
        // Unknown tokens, and tokens in other case, stay as written; values are not rescanned.
        {"en", "{WEEKDAY} {hh} {Weekday} {d}} {{d} {yyyy", "{WEEKDAY} {hh} {Weekday} 3} {3 {yyyy"},
        {"en", "{d}{dd}{M}{MM}", "303303"},
        {"en", "", ""},
        {"en", "plain words", "plain words"},
    };
    for (const Case& c : cases) EXPECT_EQ(Bundled().Get(c.tag).FormatDate(at(kTuesday), c.name), c.want) << c.tag << " " << c.name;
}

// The same instants either side of the changes to and from summer time.
TEST(LocaleFormatDate, AcrossDaylightSaving) {
    struct Case {
        const char* tz;
        int64_t t;
        const char* want;
    };
    // At 1774746000 (01:00 UTC) Athens moves from UTC+2 to UTC+3, so 02:59 is followed by 04:00
    // and no time reads 03:xx. In October 1792890000 goes back to UTC+2, and the hour from 03:00
    // comes round a second time.
    const Case cases[] = {
        {kAthens, 1774745999, "Sunday 29 March 2026 02:59"},
        {kAthens, 1774746000, "Sunday 29 March 2026 04:00"},
        {kAthens, 1792889999, "Sunday 25 October 2026 03:59"},
        {kAthens, 1792890000, "Sunday 25 October 2026 03:00"},
        {kAthens, 1774735140, "Saturday 28 March 2026 23:59"},
        {kAthens, 1774735200, "Sunday 29 March 2026 00:00"},
        {kNewYork, 1772953140, "Sunday 8 March 2026 01:59"},
        {kNewYork, 1772953200, "Sunday 8 March 2026 03:00"},
        {kNewYork, 1793512740, "Sunday 1 November 2026 01:59"},
        {kNewYork, 1793512800, "Sunday 1 November 2026 01:00"},
        {kNewYork, kTuesday, "Tuesday 3 March 2026 07:05"},
        {"UTC0", kTuesday, "Tuesday 3 March 2026 12:05"},
        {"UTC0", 0, "Thursday 1 January 1970 00:00"},
    };
    for (const Case& c : cases) {
        ScopedTZ tz(c.tz);
        EXPECT_EQ(Bundled().Get("en").FormatDate(at(c.t), "{weekday} {d} {month} {yyyy} {HH}:{mm}"), c.want) << c.tz << " " << c.t;
    }
}

TEST(LocaleFormatDate, FractionsBeforeNineteenSeventy) {
    ScopedTZ tz("UTC0");
    // Half a second before the epoch has to round down to -1 s, which is 23:59:59 on 31 December.
    // Cutting the fraction off towards zero would give 0 and print 1 January 1970.
    auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(-500));
    EXPECT_EQ(Bundled().Get("en").FormatDate(t, "{yyyy}-{MM}-{dd} {HH}:{mm}"), "1969-12-31 23:59");
}

TEST(LocaleFormatDate, EveryWeekdayAndMonth) {
    ScopedTZ tz("UTC0");
    // Monday 5 January 2026, noon; then one day and about one month at a time.
    const int64_t monday = 1767614400;
    const char* days[] = {"Δευτέρα", "Τρίτη", "Τετάρτη", "Πέμπτη", "Παρασκευή", "Σάββατο", "Κυριακή"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Bundled().Get("el").FormatDate(at(monday + i * 86400), "{weekday}"), days[i]) << i;
    EXPECT_EQ(Bundled().Get("he").FormatDate(at(monday + 6 * 86400), "{weekday_short}"), "א׳");
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Steps of 31 days from 5 January drift by a week at most, so each one lands in the next
    // month: 5 February, 8 March, and 12 December for m = 11.
    for (int m = 0; m < 12; ++m)
        EXPECT_EQ(Bundled().Get("en").FormatDate(at(monday + m * 31 * 86400), "{month_short} {M}"),
                  std::string(months[m]) + " " + std::to_string(m + 1));
}

TEST(LocaleFormatDate, UserFilesMergeAlongTheChain) {
    ScopedTZ tz(kAthens);
    TempTree tree;
    tree.Put("l/de.yaml",
             "fallback: en\n"
             "dates:\n"
             "  days: [Montag, Dienstag, Mittwoch, Donnerstag, Freitag, Samstag, Sonntag]\n"
             "  months: [Januar, Februar, März, April, Mai, Juni, Juli, August, September, Oktober, November, "
             "Dezember]\n");
    tree.Put("l/xx.yaml", "dates:\n  days: []\n  months_short: [J]\n  formats: {today: \"{weekday} {month_short}\"}\n");
    tree.Put("l/el.yaml", "dates:\n  first_day: sun\n  formats: {long: \"{d} {month}\", mine: \"{yyyy}\"}\n");
    locale::Set set = Bundled().WithDir(tree.Path("l"));

    locale::Locale de = set.Get("de");
    // The names come from the user's file and the format from English: dates merge field by field,
    // so giving two lists does not hide the rest.
    EXPECT_EQ(de.FormatDate(at(kTuesday), "long"), "Dienstag 3 März 2026");
    EXPECT_EQ(de.FormatDate(at(kTuesday), "today"), "Tue 3 Mar 2026");  // short names and format from English

    // An empty list is given, and replaces; the names then fall back to the English table.
    locale::Locale xx = set.Get("xx");
    EXPECT_EQ(xx.FormatDate(at(kTuesday), "today"), "Tuesday Mar");
    EXPECT_EQ(xx.FormatDate(at(1767614400), "{month_short}"), "J");

    locale::Locale el = set.Get("el");
    // The user's long replaces the built-in one and asks for {month}, hence the nominative
    // Μάρτιος; the untouched today below still prints the genitive.
    EXPECT_EQ(el.FormatDate(at(kTuesday), "long"), "3 Μάρτιος");
    EXPECT_EQ(el.FormatDate(at(kTuesday), "today"), "Τρίτη 3 Μαρτίου");
    EXPECT_EQ(el.FormatDate(at(kTuesday), "mine"), "2026");
    locale::Dates d = el.dates();
    EXPECT_EQ(d.FirstDay, "sun");
    // Formats merge by key: long is replaced, mine is added, and the formats the user did not name
    // survive.
    EXPECT_EQ(d.Formats.size(), 4u);
    EXPECT_EQ(d.Days->size(), 7u);
    EXPECT_EQ(d.MonthsGenitive->at(4), "Μαΐου");
}

// Names missing from a short list come from the fixed English table.
TEST(LocaleFormatPattern, ShortListsFallBack) {
    // Sunday is the seventh entry of a list that starts on Monday, and February the second of the
    // months, so both fall outside these lists of one.
    locale::Dates d;
    d.Days = std::vector<std::string>{"Mo"};
    d.MonthsGenitive = std::vector<std::string>{"Jan-gen"};
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 1;  // February
    t.tm_mday = 1;
    t.tm_wday = 0;  // Sunday
    EXPECT_EQ(locale::formatPattern(d, "{weekday}|{weekday_short}|{month}|{month_genitive}|{month_short}", t),
              "Sunday|Sun|February|February|Feb");
    // 1 January 2026 is a Thursday, yet Mo is expected: the weekday is taken from tm_wday as
    // given, not worked out from the date.
    t.tm_mon = 0;
    t.tm_wday = 1;
    EXPECT_EQ(locale::formatPattern(d, "{weekday}|{month_genitive}", t), "Mo|Jan-gen");
}

}  // namespace
