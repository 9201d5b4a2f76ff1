/*
 * Builds a Style from constant tables and answers lookups on it. Get turns the paper into dots and
 * picks one of two builders; the handwritten one starts from the modern style and swaps its face
 * maps. Sizes and tokens stay in the tables unscaled, and Size and T pass them through D when
 * asked, so one set of tables serves both papers and screen pictures. ForScreen therefore only
 * copies the style and multiplies its scale and the measures stored already in dots.
 */
#include "style/style.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "style/paper.h"
#include "sys/number.h"
#include "text/format.h"
#include "text/suggest.h"
#include "text/unicode.h"

namespace style {

namespace {

// Widest paper in 80 mm dots; no size may exceed it.
constexpr int64_t kWidest = kDots80;

// Every face of the handwritten look.
const Roles kHandRoles = {
    {"body", "hand"},
    {"medium", "hand"},
    {"semibold", "hand-bold"},
    {"bold", "hand-bold"},
    {"xbold", "hand-bold"},
    {"black", "hand-bold"},
    {"italic", "script"},
    {"display", "script-bold"},
    {"heading", "hand-bold"},
    {"kicker", "hand-bold"},
    {"number", "hand-bold"},
    {"quote", "script"},
    {"quote.bold", "script-bold"},
    {"quote.mark", "script-bold"},
    {"signature", "script"},
    {"serif", "hand"},
    {"serif.bold", "hand-bold"},
    {"condensed", "hand-bold"},
};

// Style::Font falls back on "body" here for a role it can't find, and handwritten() takes "mono"
// and "mono.bold" with at(), which throws if either is missing.
const Roles kModernFonts = {
    {"body", "sans"},
    {"medium", "sans-medium"},
    {"semibold", "sans-semibold"},
    {"bold", "sans-bold"},
    {"xbold", "sans-xbold"},
    {"black", "sans-black"},
    {"italic", "sans-italic"},
    {"display", "sans-black"},
    {"heading", "sans-black"},
    {"kicker", "sans-bold"},
    {"mono", "mono"},
    {"mono.bold", "mono-bold"},
    {"number", "mono-bold"},
    {"quote", "serif-italic"},
    {"quote.bold", "serif-sbi"},
    {"quote.mark", "serif-bold"},
    {"signature", "serif-italic"},
    {"serif", "serif"},
    {"serif.bold", "serif-bold"},
    {"condensed", "cond-black"},
};

// A family lists only the roles it changes. Others, such as "number", come from the style's Fonts.
const Roles kSerifFamily = {
    {"body", "serif"},
    {"medium", "serif"},
    {"semibold", "serif-bold"},
    {"bold", "serif-bold"},
    {"xbold", "serif-bold"},
    {"black", "serif-bold"},
    {"italic", "serif-italic"},
    {"display", "serif-bold"},
    {"heading", "serif-bold"},
};

const Roles kMonoFamily = {
    {"body", "mono"},
    {"medium", "mono"},
    {"semibold", "mono-bold"},
    {"bold", "mono-bold"},
    {"xbold", "mono-bold"},
    {"black", "mono-bold"},
    {"italic", "mono"},
    {"display", "mono-bold"},
    {"heading", "mono-bold"},
};

// Without "body", "medium" or "italic", those roles keep the style's own face: "sans" for body in
// modern, "hand" in handwritten.
const Roles kCondensedFamily = {
    {"semibold", "cond-bold"},
    {"bold", "cond-bold"},
    {"xbold", "cond-black"},
    {"black", "cond-black"},
    {"display", "cond-black"},
    {"heading", "cond-black"},
};

const std::map<std::string, double, std::less<>> kSteps = {
    {"xs", 16}, {"s", 19}, {"m", 23}, {"lead", 26}, {"l", 32}, {"xl", 44}, {"xxl", 50},
};

// T("margin") scales the 28 here, giving 20 on 58 mm paper, while Style::Margin is set apart in
// modern() and is 24 there.
const std::map<std::string, double, std::less<>> kModernTokens = {
    {"margin", 28},
    {"rule.weight", 2},
    {"rule.header", 5},
    {"radius", 14},
    {"radius.frame", 22},
    {"kicker.size", 19},
    {"kicker.tracking", 2.4},
    {"section.size", 17},
    {"section.tracking", 1.6},
    {"header.title", 50},
    {"header.title.min", 34},
    {"icon", 26},
    {"checkbox", 28},
    {"frame.door", 8},
    {"frame.pad", 26},
    {"frame.bleed", 10},
    {"space.xs", 4},
    {"space.s", 8},
    {"space.m", 14},
    {"space.l", 24},
    {"space.xl", 40},
    {"qr.size", 220},
    {"qr.module.min", 3},
    {"threshold", 150},
};

Style modern(int64_t paper) {
    Style s;
    s.Name = "modern";
    s.Paper = paper;
    s.Fonts = kModernFonts;
    // "sans" is empty because Fonts already holds those faces; the entry overrides nothing.
    s.Faces = {
        {"sans", {}},
        {"serif", kSerifFamily},
        {"mono", kMonoFamily},
        {"condensed", kCondensedFamily},
        {"hand", kHandRoles},
    };
    s.Steps = kSteps;
    s.Tokens = kModernTokens;
    s.HandRough = 1.3;
    s.Rough = 0;
    s.Screen = 0;
    // The narrow paper's values are set by hand, not derived from the width ratio: 384 / 576 is
    // about 0.67, but lengths shrink only to 0.72.
    if (paper == kDots58) {
        s.Scale = 0.72;
        s.Margin = 24;
    } else {
        s.Scale = 1.0;
        s.Margin = 28;
    }
    return s;
}

Style handwritten(int64_t paper) {
    Style s = modern(paper);
    s.Name = "handwritten";
    // The hand roles have no monospaced face, so the two modern ones are carried over before Fonts
    // is replaced.
    Roles fonts = {{"mono", s.Fonts.at("mono")}, {"mono.bold", s.Fonts.at("mono.bold")}};
    for (const auto& [role, face] : kHandRoles) fonts[role] = face;
    // Must run before Fonts is overwritten below: it keeps the modern faces reachable as the
    // "sans" family. "hand" becomes empty in turn, since Fonts now holds those faces.
    s.Faces["sans"] = s.Fonts;
    s.Faces["hand"] = {};
    s.Fonts = std::move(fonts);
    s.Rough = 1.3;
    s.Tokens["rule.header"] = 4;
    s.Tokens["kicker.tracking"] = 1.4;
    s.Tokens["section.tracking"] = 1.0;
    return s;
}

// The length test comes first because the subtraction is unsigned and would wrap for a token
// shorter than the suffix.
bool unscaled(std::string_view token) {
    constexpr std::string_view tracking = ".tracking";
    return token == "threshold" ||
           (token.size() >= tracking.size() && token.substr(token.size() - tracking.size()) == tracking);
}

// a × b, held at the int64 limits instead of overflowing.
int64_t mulSat(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // A product that overflows has no zero factor, so the two signs alone tell which limit it
    // passed.
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace

const Roles& HandRoles() { return kHandRoles; }

Style Get(std::string_view name, int64_t paper) {
    // Only kDots80 or kDots58 leaves this switch, which is why modern() needs to compare with just
    // one of them.
    switch (paper) {
    case 0:
    case kMM80:
    case kDots80:
        paper = kDots80;
        break;
    case kMM58:
    case kDots58:
        paper = kDots58;
        break;
    default:
        throw Error(text::Format("paper must be 80 or 58 (mm), or 576 or 384 (dots), not %d", paper));
    }
    std::string lower = text::Lower(name);
    if (lower.empty() || lower == "modern") return modern(paper);
    if (lower == "hand" || lower == "handwritten") return handwritten(paper);
    throw Error(text::Format("unknown style %q; built-in styles: %s%s", name, "modern, handwritten",
                             text::DidYouMean(lower, {"modern", "handwritten", "hand"})));
}

// At scale 1 fractions survive; otherwise the result is whole dots. The full scale is applied
// before the one rounding, so 19 at 0.72 gives 14, but magnified twice (1.44) gives 27, not 28.
double Style::D(double length) const {
    if (Scale == 1) return length;
    return std::round(length * Scale);
}

double Style::T(std::string_view token) const {
    auto it = Tokens.find(token);
    if (it == Tokens.end()) throw Error(text::Format("style %s has no token %q", Name, token));
    return unscaled(token) ? it->second : D(it->second);
}

// Step names are tried before numbers, and the fallback goes through the same checks as a given
// value.
double Style::Size(std::string_view value, std::string_view fallback) const {
    if (value.empty()) value = fallback;
    if (auto it = Steps.find(value); it != Steps.end()) return D(it->second);
    std::optional<double> v = sys::ParseFloat(value, true);
    // NaN fails the comparison and so counts as not greater than 0.
    if (!v || !(*v > 0)) {
        std::string names;
        for (const std::string& n : StepNames()) names += (names.empty() ? "" : ", ") + n;
        throw Error(text::Format("size %q is not a step (%s) or a number of dots", value, names));
    }
    // The limit applies to the size as written, before scaling, so it is the same for both papers.
    if (*v > kWidest)
        throw Error(text::Format("size %s is more dots than 80 mm paper is wide; use at most %d", value, kWidest));
    return D(*v);
}

// The map is ordered by name (l, lead, m, ...), hence the sort by size. Being stable, it leaves
// steps of equal size in name order.
std::vector<std::string> Style::StepNames() const {
    std::vector<std::pair<double, std::string>> byValue;
    for (const auto& [name, v] : Steps) byValue.emplace_back(v, name);
    std::stable_sort(byValue.begin(), byValue.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [v, name] : byValue) out.push_back(std::move(name));
    return out;
}

int64_t Style::Px(int64_t n) const { return mulSat(n, std::max<int64_t>(1, Screen)); }

// 576 - 56 = 520 dots on the wide paper, 384 - 48 = 336 on the narrow one.
int64_t Style::Inner() const { return Paper - 2 * Margin; }

// Undoes ForScreen's factor: 1152 at Screen 2 is 576 again. Screen 0 counts as 1, which also
// avoids a division by zero.
int64_t Style::PrintPaper() const { return Paper / std::max<int64_t>(1, Screen); }

// Looks in the family, then in Fonts, then for "body" in Fonts. An unknown family is no error: it
// acts like an empty one. In modern, "serif" with "number" gives "mono-bold". The result is empty
// only if Fonts has no "body" either.
std::string Style::Font(std::string_view family, std::string_view role) const {
    if (!family.empty()) {
        if (auto f = Faces.find(family); f != Faces.end()) {
            if (auto r = f->second.find(role); r != f->second.end()) return r->second;
        }
    }
    if (auto r = Fonts.find(role); r != Fonts.end()) return r->second;
    auto body = Fonts.find("body");
    return body != Fonts.end() ? body->second : std::string();
}

// Expects a style not yet magnified: the measures are multiplied but Screen is replaced, so a
// second call would leave Px and PrintPaper out of step with Paper.
Style Style::ForScreen(int64_t k) const {
    if (k <= 1) return *this;
    Style s = *this;
    s.Paper = mulSat(Paper, k);
    s.Margin = mulSat(Margin, k);
    s.Scale = Scale * static_cast<double>(k);
    s.Rough = Rough * static_cast<double>(k);
    s.HandRough = HandRough * static_cast<double>(k);
    s.Screen = k;
    return s;
}

}  // namespace style
