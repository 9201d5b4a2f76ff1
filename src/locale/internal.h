#pragma once
// Pieces of the locale module shared between its files and its tests.
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "locale/locale.h"

namespace locale {

struct Set::builtin {
    std::vector<std::pair<std::string, std::string_view>> sources;  // file name, bytes

    // The files, parsed on the first call.
    const std::vector<FilePtr>& Files() const;
    // False when no file can have caps rules: none holds the word, so none has the key.
    bool MayHaveCaps() const;

private:
    mutable std::once_flag once_;
    mutable std::vector<FilePtr> files_;
};

struct Set::capsCache {
    // The rules of the files, worked out on the first call.
    const std::map<std::string, std::set<char32_t>>& get(const FileMap& files);

private:
    std::once_flag once_;
    std::map<std::string, std::set<char32_t>> rules_;
};

// One condition of a plural rule: operand [% mod] (= or !=) values and ranges.
struct cond {
    char operand = 'n';  // c, e, f, i, n, t, v or w
    int64_t mod = 0;     // 0: none
    bool neg = false;    // "!="
    std::vector<std::pair<int64_t, int64_t>> ranges;

    bool match(int64_t count) const;
};

// Groups joined by " or ", each a list of conditions joined by " and ".
struct pluralRule {
    std::vector<std::vector<cond>> groups;

    bool match(int64_t count) const;
};

// Raise locale::Error with the rule's problem ("rule \"n in 1\" has no = or !=").
pluralRule parseRule(std::string_view rule);
cond parseCond(std::string_view text);

// The first file of the chain whose labels have the key decides; null when none has it.
const Label* findLabel(const std::vector<FilePtr>& chain, std::string_view key);

// The date pattern filled from a broken-down local time.
std::string formatPattern(const Dates& d, std::string_view pattern, const std::tm& t);

// The script code of the scripts capitals know ("Grek", "Latn", ...) that holds cp, or "".
std::string_view scriptOf(char32_t cp);

// "U+0301", "u+301", "0x0301" and "301" all give U+0301; none when the text is not a
// hexadecimal number below 2^32 after those prefixes.
std::optional<char32_t> parseCodepoint(std::string_view text);

}  // namespace locale
