// Capitals by script: letters of a script with rules lose the marks those rules name
// before they are upper-cased (Greek capitals are written without accents).
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "locale/internal.h"
#include "locale/locale.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace locale {

namespace {

struct ScriptEntry {
    std::string_view code;
    int script;  // the Unicode script, as text::Script gives it
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kScriptNames = {{
    {"Grek", "Greek"},
    {"Latn", "Latin"},
    {"Cyrl", "Cyrillic"},
    {"Armn", "Armenian"},
    {"Geor", "Georgian"},
    {"Hebr", "Hebrew"},
    {"Arab", "Arabic"},
    {"Deva", "Devanagari"},
    {"Thai", "Thai"},
    {"Hani", "Han"},
    {"Hang", "Hangul"},
    {"Hira", "Hiragana"},
    {"Kana", "Katakana"},
}};

// The scripts capitals know, resolved once.
const std::array<ScriptEntry, 13>& scriptTables() {
    static const std::array<ScriptEntry, 13> table = [] {
        std::array<ScriptEntry, 13> t{};
        for (size_t i = 0; i < kScriptNames.size(); ++i)
            t[i] = {kScriptNames[i].first, text::ScriptByName(kScriptNames[i].second)};
        return t;
    }();
    return table;
}

}  // namespace

std::string_view scriptOf(char32_t cp) {
    const int s = text::Script(cp);
    for (const ScriptEntry& e : scriptTables())
        if (e.script == s) return e.code;
    return {};
}

std::optional<char32_t> parseCodepoint(std::string_view in) {
    std::string s(in);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string_view v = s;
    if (v.starts_with("U+")) v.remove_prefix(2);
    if (v.starts_with("0X")) v.remove_prefix(2);
    if (v.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : v) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        n = n * 16 + static_cast<uint64_t>(d);
        if (n > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<char32_t>(n);
}

const std::map<std::string, std::set<char32_t>>& Set::capsCache::get(const FileMap& files) {
    std::call_once(once_, [&] {
        for (const auto& [tag, t] : files) {
            // Built-in files without rules are left unparsed.
            if (t.lazy != nullptr && !t.lazy->MayHaveCaps()) continue;
            for (const FilePtr& f : t.get()) {
                if (!f->Caps) continue;
                for (const std::string& script : f->Caps->Scripts) {
                    std::set<char32_t>& marks = rules_[script];
                    for (const std::string& m : f->Caps->StripMarks)
                        if (std::optional<char32_t> cp = parseCodepoint(m)) marks.insert(*cp);
                }
            }
        }
    });
    return rules_;
}

std::map<std::string, std::set<char32_t>> Set::capsRules() const { return caps_->get(*files_); }

std::string Set::Caps(std::string_view in) const {
    const auto& rules = caps_->get(*files_);
    std::string out;
    out.reserve(in.size());
    // Code points without rules are upper-cased a run at a time: the default full case
    // mapping needs no context, so a run gives what its code points give one by one.
    std::string run;
    auto flush = [&] {
        if (run.empty()) return;
        out += text::Upper(run);
        run.clear();
    };
    while (!in.empty()) {
        const text::Rune r = text::DecodeRune(in);
        in.remove_prefix(r.size);
        std::string_view script = scriptOf(r.cp);
        auto rule = script.empty() ? rules.end() : rules.find(std::string(script));
        if (rule == rules.end()) {
            text::AppendRune(run, r.cp);
            continue;
        }
        flush();
        std::string one;
        text::AppendRune(one, r.cp);
        std::string kept;
        for (char32_t cp : text::Decode(text::NFD(one)))
            if (!rule->second.contains(cp)) text::AppendRune(kept, cp);
        out += text::Upper(text::NFC(kept));
    }
    flush();
    return out;
}

}  // namespace locale
