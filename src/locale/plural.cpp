// Plural rules: the whole-number subset of CLDR's rule syntax, and counted labels.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "locale/internal.h"
#include "locale/locale.h"
#include "sys/number.h"
#include "text/format.h"
#include "text/strings.h"

namespace locale {

namespace {

// PluralCategory tries the categories in this order and the first rule that matches wins, so the
// order decides between overlapping rules. "other" is left out because it is the answer when none
// matches; a rule given for it is parsed on loading but never evaluated.
constexpr std::array<std::string_view, 5> kCategories = {"zero", "one", "two", "few", "many"};

// Every piece of s between the separators, in order.
std::vector<std::string_view> splitAll(std::string_view s, std::string_view sep) {
    // There is always at least one piece: an empty s gives one empty piece. The pieces are views
    // into the caller's text, and sep must not be empty or the loop would never end.
    std::vector<std::string_view> out;
    for (;;) {
        size_t at = s.find(sep);
        if (at == std::string_view::npos) break;
        out.push_back(s.substr(0, at));
        s.remove_prefix(at + sep.size());
    }
    out.push_back(s);
    return out;
}

// The search goes on behind each replaced place in the input, so inserted text is never searched
// again. As in splitAll, an empty text to search for would loop forever.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    for (;;) {
        size_t at = s.find(from);
        if (at == std::string_view::npos) break;
        out.append(s.substr(0, at));
        out.append(to);
        s.remove_prefix(at + from.size());
    }
    out.append(s);
    return out;
}

}  // namespace

cond parseCond(std::string_view textIn) {
    const std::string_view c = text::TrimSpace(textIn);
    cond out;
    // "!=" has to be looked for first: a search for '=' alone would also hit "n != 1" and leave "n
    // !" as the left side.
    size_t op = c.find("!=");
    size_t opLen = 2;
    if (op == std::string_view::npos) {
        op = c.find('=');
        opLen = 1;
    } else {
        out.neg = true;
    }
    if (op == std::string_view::npos) throw Error(text::Format("rule %q has no = or !=", c));
    std::string_view left = text::TrimSpace(c.substr(0, op));
    std::string_view right = text::TrimSpace(c.substr(op + opLen));

    std::string_view operand = left;
    if (size_t pct = left.find('%'); pct != std::string_view::npos) {
        operand = text::TrimSpace(left.substr(0, pct));
        // Zero is refused along with negative numbers because a mod of 0 in cond means that there
        // is no modulus.
        std::optional<int64_t> mod = sys::ParseInt(text::TrimSpace(left.substr(pct + 1)));
        if (!mod || *mod <= 0) throw Error(text::Format("rule %q has a bad modulus", c));
        out.mod = *mod;
    }
    // The operands for fractions and exponents are accepted too, so rules that use them still
    // parse; cond::match takes their value as 0.
    if (operand.size() != 1 || std::string_view("cefintvw").find(operand[0]) == std::string_view::npos)
        throw Error(text::Format("rule %q uses unknown operand %q", c, operand));
    out.operand = operand[0];

    for (std::string_view raw : splitAll(right, ",")) {
        std::string_view item = text::TrimSpace(raw);
        size_t dots = item.find("..");
        // Without ".." dots is npos and substr takes the whole item, so a single value becomes a
        // range with equal ends. "n % 100 = 3..10, 103" gives mod 100 and the ranges 3 to 10 and
        // 103 to 103.
        std::optional<int64_t> lo = sys::ParseInt(text::TrimSpace(item.substr(0, dots)));
        if (!lo) throw Error(text::Format("rule %q has a bad value %q", c, item));
        std::optional<int64_t> hi = lo;
        if (dots != std::string_view::npos) {
            hi = sys::ParseInt(text::TrimSpace(item.substr(dots + 2)));
            if (!hi) throw Error(text::Format("rule %q has a bad range %q", c, item));
        }
        out.ranges.emplace_back(*lo, *hi);
    }
    return out;
}

pluralRule parseRule(std::string_view rule) {
    // Everything from the first '@' on is a list of samples in CLDR's syntax, not part of the
    // condition.
    if (size_t at = rule.find('@'); at != std::string_view::npos) rule = rule.substr(0, at);
    pluralRule out;
    // Splitting on " or " before " and " makes "and" bind more tightly.
    for (std::string_view group : splitAll(rule, " or ")) {
        std::vector<cond>& conds = out.groups.emplace_back();
        for (std::string_view c : splitAll(group, " and ")) conds.push_back(parseCond(c));
    }
    return out;
}

bool cond::match(int64_t count) const {
    // A whole count has no fraction digits and no exponent: only n and i carry it.
    uint64_t v = 0;
    // The sign is dropped, so -1 is treated like 1. Negating in unsigned arithmetic also works for
    // the smallest int64_t, whose magnitude does not fit in the signed type.
    if (operand == 'n' || operand == 'i') v = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    // For "n % 100 = 11..14" a count of 111 becomes 11 and is listed.
    if (mod > 0) v %= static_cast<uint64_t>(mod);
    bool listed = false;
    for (const auto& [lo, hi] : ranges) {
        if (hi < 0) continue;  // v is never negative
        if ((lo <= 0 || static_cast<uint64_t>(lo) <= v) && v <= static_cast<uint64_t>(hi)) {
            listed = true;
            break;
        }
    }
    // With != the result is turned round: for "n != 1" a count of 5 is not listed, so the
    // condition holds.
    return listed != neg;
}

bool pluralRule::match(int64_t count) const {
    for (const auto& group : groups) {
        // A group without conditions would match every count, but parseRule puts at least one into
        // each.
        bool all = true;
        for (const cond& c : group) {
            if (!c.match(count)) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

std::string Locale::PluralCategory(int64_t count) const {
    for (const FilePtr& f : Chain()) {
        if (f->Plural.empty()) continue;
        // Only the first file with rules counts; rules are not merged across files.
        for (std::string_view cat : kCategories) {
            auto it = f->Plural.find(cat);
            if (it == f->Plural.end()) continue;
            try {
                if (parseRule(it->second).match(count)) return std::string(cat);
            } catch (const Error&) {
                // Every file of a set has passed Parse; a rule that fails here matches nothing.
            }
        }
        // Reached when the first file with rules has none that matches; the rest of the chain is
        // not asked.
        return "other";
    }
    return "other";
}

std::string Locale::Plural(std::string_view key, int64_t count) const {
    const locale::Label* l = findLabel(Chain(), key);
    if (l == nullptr) return text::Format("%d %s", count, key);
    const std::string n = std::to_string(count);
    if (l->HasForms) {
        // The label and the rules may come from different files of the chain, so the category can
        // be one the label has no form for. The "other" form then stands in, and without that the
        // result is empty.
        auto it = l->Forms.find(PluralCategory(count));
        if (it == l->Forms.end()) it = l->Forms.find("other");
        if (it == l->Forms.end()) return "";
        return replaceAll(it->second, "{n}", n);
    }
    if (l->Text.find("{n}") != std::string::npos) return replaceAll(l->Text, "{n}", n);
    // A plain text without a place for the count gets it in front: "pages" with 3 gives "3 pages".
    return text::Format("%d %s", count, l->Text);
}

}  // namespace locale
