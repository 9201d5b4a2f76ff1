// Dates in a locale's words: the date names merged along the chain, and patterns of tokens.
#include <array>
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "locale/internal.h"
#include "locale/locale.h"
#include "text/format.h"

namespace locale {

namespace {

// The last fallback of every name.
constexpr std::array<std::string_view, 7> kEnglishDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                          "Thursday", "Friday", "Saturday"};
// The English month table starts with January, so it takes the same 0 to 11 index as tm_mon and
// the lists in Dates.
constexpr std::array<std::string_view, 12> kEnglishMonths = {"January", "February", "March",     "April",
                                                             "May",     "June",     "July",      "August",
                                                             "September", "October", "November", "December"};

// D and M print a number without padding, and DD, MM, HH and Mm pad to two digits. Mm is minutes,
// while M and MM are the month.
enum class Token { Weekday, WeekdayShort, Month, MonthGenitive, MonthShort, D, DD, M, MM, Yyyy, HH, Mm };

struct TokenName {
    std::string_view name;
    Token token;
};

// Each name carries its closing brace, so none is a prefix of another and the order of the table
// does not matter. Case does: {MM} is the month and {mm} the minutes.
constexpr TokenName kTokens[] = {
    {"{weekday}", Token::Weekday}, {"{weekday_short}", Token::WeekdayShort}, {"{month}", Token::Month},
    {"{month_genitive}", Token::MonthGenitive}, {"{month_short}", Token::MonthShort}, {"{d}", Token::D},
    {"{dd}", Token::DD}, {"{M}", Token::M}, {"{MM}", Token::MM}, {"{yyyy}", Token::Yyyy}, {"{HH}", Token::HH},
    {"{mm}", Token::Mm},
};

// The name at i, or none when the list is absent or shorter.
const std::string* at(const std::optional<std::vector<std::string>>& list, int i) {
    // The sign is tested before the cast, which would turn a negative index into a huge one. The
    // pointer returned points into the list and lasts only as long as it does.
    if (!list || i < 0 || static_cast<size_t>(i) >= list->size()) return nullptr;
    return &(*list)[static_cast<size_t>(i)];
}

std::string two(int v) { return text::Format("%02d", v); }

}  // namespace

Dates Locale::dates() const {
    Dates merged;
    const std::vector<FilePtr>& chain = Chain();
    // The walk goes from the last fallback to the most specific file, so later assignments win. A
    // list is replaced whole, never name by name, while Formats merge by format name.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!(*it)->Dates) continue;
        const Dates& d = *(*it)->Dates;
        // A list given as [] is present, so it replaces the one from a fallback file. at() then
        // finds nothing in it and formatPattern uses the English name.
        if (d.Days) merged.Days = d.Days;
        if (d.DaysShort) merged.DaysShort = d.DaysShort;
        if (d.Months) merged.Months = d.Months;
        if (d.MonthsGenitive) merged.MonthsGenitive = d.MonthsGenitive;
        if (d.MonthsShort) merged.MonthsShort = d.MonthsShort;
        if (!d.FirstDay.empty()) merged.FirstDay = d.FirstDay;
        for (const auto& [name, pattern] : d.Formats) merged.Formats[name] = pattern;
    }
    return merged;
}

std::string formatPattern(const Dates& d, std::string_view pattern, const std::tm& t) {
    // tm counts weekdays from Sunday; the names count from Monday.
    const int wday = ((t.tm_wday % 7) + 7) % 7;
    // Sunday is 0 in wday and becomes (0 + 6) % 7 = 6, the last of the names; Monday is 1 and
    // becomes 0. The English table starts with Sunday and is indexed by wday instead.
    const int weekday = (wday + 6) % 7;
    // The double remainder brings even a negative month into 0 to 11 (-1 becomes 11), which keeps
    // the unchecked index into kEnglishMonths in range. The year is not carried along.
    const int month = ((t.tm_mon % 12) + 12) % 12;

    std::string out;
    out.reserve(pattern.size() + 16);
    size_t i = 0;
    while (i < pattern.size()) {
        const TokenName* hit = nullptr;
        if (pattern[i] == '{') {
            for (const TokenName& tn : kTokens) {
                if (pattern.substr(i).starts_with(tn.name)) {
                    hit = &tn;
                    break;
                }
            }
        }
        // A brace that starts no token is copied alone and the scan goes on right after it, so
        // "{x}" comes out as written.
        if (hit == nullptr) {
            out.push_back(pattern[i++]);
            continue;
        }
        i += hit->name.size();
        switch (hit->token) {
        case Token::Weekday:
            if (const std::string* s = at(d.Days, weekday)) out += *s;
            else out += kEnglishDays[wday];
            break;
        case Token::WeekdayShort:
            // Without a short name the English one is cut to three letters ("Wed"); the locale's
            // full name is not shortened.
            if (const std::string* s = at(d.DaysShort, weekday)) out += *s;
            else out += kEnglishDays[wday].substr(0, 3);
            break;
        case Token::Month:
        case Token::MonthGenitive:
            // A genitive month missing from its own list falls back to the plain month name, then
            // to English.
            if (const std::string* s = hit->token == Token::MonthGenitive ? at(d.MonthsGenitive, month) : nullptr)
                out += *s;
            else if (const std::string* m = at(d.Months, month)) out += *m;
            else out += kEnglishMonths[month];
            break;
        case Token::MonthShort:
            if (const std::string* s = at(d.MonthsShort, month)) out += *s;
            else out += kEnglishMonths[month].substr(0, 3);
            break;
        case Token::D: out += std::to_string(t.tm_mday); break;
        case Token::DD: out += two(t.tm_mday); break;
        case Token::M: out += std::to_string(month + 1); break;
        case Token::MM: out += two(month + 1); break;
        // The year is widened before 1900 is added, so a tm_year near the top of int cannot
        // overflow.
        case Token::Yyyy: out += std::to_string(static_cast<int64_t>(t.tm_year) + 1900); break;
        case Token::HH: out += two(t.tm_hour); break;
        case Token::Mm: out += two(t.tm_min); break;
        }
    }
    return out;
}

std::string Locale::FormatDate(std::chrono::system_clock::time_point t, std::string_view name) const {
    const Dates d = dates();
    // The pattern may be a view into the format found here, so d has to live until formatPattern
    // returns.
    auto it = d.Formats.find(name);
    const std::string_view pattern = it != d.Formats.end() ? std::string_view(it->second) : name;

    // The time zone is the process's (TZ); localtime_r reads it without changing it.
    const auto secs = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
    std::tm tm{};
    // If the local conversion fails, UTC is used; if that fails too, the zeroed tm still gives
    // formatPattern defined fields.
    if (localtime_r(&secs, &tm) == nullptr && gmtime_r(&secs, &tm) == nullptr) tm = std::tm{};
    return formatPattern(d, pattern, tm);
}

}  // namespace locale
