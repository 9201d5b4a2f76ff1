#pragma once
// Locale files: labels, plural rules, date names and formats, and capitalisation rules,
// one YAML (or JSON) file per language tag. Five files are built in; users add more in the
// locales/ folder of a configuration folder. A Set holds the files by tag and a Locale is
// one tag with its chain of files, most specific first.
//
// Files and sets never change once made, so they may be shared between threads.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace locale {

// A file that does not parse, a plural rule that does not parse. Folder listing and file
// reading failures are passed on as the sys::Error they are.
class Error : public text::Error {
public:
    using text::Error::Error;
};

// One label: a text, or (written as a mapping) texts by plural category. "{n}" in a text
// stands for the count.
struct Label {
    std::string Text;
    std::map<std::string, std::string, std::less<>> Forms;
    bool HasForms = false;  // written as a mapping, even an empty one
};

// Capitalisation rules: ISO 15924 script codes ("Grek") and the marks that letters of those
// scripts lose in capitals, as written ("U+0301").
struct Caps {
    std::vector<std::string> Scripts;
    std::vector<std::string> StripMarks;
};

// Date names (days Monday first, months January first) and named patterns. A list the
// file does not give is absent; one given as [] is present and empty.
struct Dates {
    std::optional<std::vector<std::string>> Days, DaysShort, Months, MonthsGenitive, MonthsShort;
    std::string FirstDay;
    std::map<std::string, std::string, std::less<>> Formats;
};

struct Numbers {
    std::string Decimal, Group, Currency;
};

// One parsed locale file.
struct File {
    int64_t Version = 0;
    std::string Locale;  // the tag it serves
    std::string Name;
    std::string Fallback;
    std::string Sample;
    std::map<std::string, Label, std::less<>> Labels;
    std::map<std::string, std::string, std::less<>> Plural;  // category to rule
    std::optional<locale::Caps> Caps;
    std::optional<locale::Dates> Dates;
    std::optional<locale::Numbers> Numbers;
    std::map<std::string, std::vector<std::string>> Fonts;  // script code to families
    std::string Source;  // "built-in:en.yaml", or the file's path
};

using FilePtr = std::shared_ptr<const File>;

// The file in `data`; `name` serves in messages, as the default tag (its last part without
// the extension) and as Source. Unknown keys and values of the wrong shape are refused with
// their line. Raises locale::Error "NAME: ...".
File Parse(std::string_view data, std::string_view name);

class Locale;

// Locale files by tag; each tag's files in lookup order. Copies share the files.
class Set {
public:
    Set();

    // This set plus the .yaml, .yml and .json files of the folder, which come first in their
    // tags' lists (of two files of one tag in the folder, the later name first). Raises the
    // sys::Error of listing the folder or reading a file, or the locale::Error of parsing one.
    Set WithDir(const std::string& dir) const;

    // The locale of a tag ("en" when empty); never fails.
    Locale Get(std::string_view tag) const;

    // The tags the set has files for, in byte order.
    std::vector<std::string> Tags() const;

    // The files of one tag, most specific first; empty for an unknown tag.
    const std::vector<FilePtr>& Files(std::string_view tag) const;

    // The text in capitals, letters of a script with rules in any file of the set losing the
    // marks those rules name (Greek capitals lose their accents).
    std::string Caps(std::string_view text) const;

    // Script code to the code points its letters lose in capitals, from every file's caps.
    std::map<std::string, std::set<char32_t>> capsRules() const;

private:
    struct builtin;  // the built-in files of one tag, parsed on first use
    // A tag's files: `own` when `lazy` is null, else only the built-in files of `lazy`.
    struct tagFiles {
        std::vector<FilePtr> own;
        const builtin* lazy = nullptr;

        const std::vector<FilePtr>& get() const;
    };
    using FileMap = std::map<std::string, tagFiles, std::less<>>;
    struct capsCache;
    explicit Set(std::shared_ptr<const FileMap> files);
    friend const Set& Bundled();
    friend class Locale;

    // Whether the set has files of the tag, parsing none.
    bool has(std::string_view tag) const;
    // The files of a tag's chain, in lookup order.
    std::vector<FilePtr> chainOf(std::string_view tag) const;

    std::shared_ptr<const FileMap> files_;
    size_t longest_ = 0;  // the length of the longest tag
    std::shared_ptr<capsCache> caps_;  // capsRules, worked out once per set of files
};

// The built-in files (ar, el, en, es, he). Each tag's files are parsed once per process,
// when first asked for: most runs need one language, not all of them.
const Set& Bundled();

// One language tag with its chain of files: the tag's own files, then its shorter forms
// (de-AT, de), then each file's fallback with its own chain, English at the latest last.
class Locale {
public:
    const std::string& Tag() const { return tag_; }
    // The files, worked out on the first call: a render that asks for no label parses none.
    const std::vector<FilePtr>& Chain() const;
    const locale::Set& Set() const { return set_; }

    // The set has a file for the tag or for its language (the part before the first "-").
    bool Known() const;
    // Some file of the chain has the label (an empty one counts).
    bool HasLabel(std::string_view key) const;
    // The label's text for use without a count: a plain text as written, the "other" (else
    // "one") form with "{n}" removed; the key itself when no file has it.
    std::string Label(std::string_view key) const;

    // "zero", "one", "two", "few", "many" or "other", by the rules of the first file of the
    // chain that has any.
    std::string PluralCategory(int64_t count) const;
    // The label's text for a count, "{n}" replaced by it; "COUNT TEXT" for a plain text
    // without "{n}" and "COUNT KEY" when no file has the label.
    std::string Plural(std::string_view key, int64_t count) const;

    // The time in the local time zone (TZ) by the named format of the locale, or by `name`
    // itself as a pattern when no file names such a format. Tokens: {weekday}
    // {weekday_short} {month} {month_genitive} {month_short} {d} {dd} {M} {MM} {yyyy} {HH} {mm}.
    std::string FormatDate(std::chrono::system_clock::time_point t, std::string_view name) const;

    // The date names and formats of the chain, each list from the most specific file that
    // gives it and each format from the most specific file that names it.
    locale::Dates dates() const;

private:
    friend class locale::Set;
    Locale(std::string tag, locale::Set set);

    struct lazyChain;  // shared by copies
    std::string tag_;
    locale::Set set_;
    std::shared_ptr<lazyChain> chain_;
};

}  // namespace locale
