/*
 * Turns Arabic letters into the presentation forms their neighbours call for and puts
 * right-to-left text in drawing order. The form tables, built at compile time, also decide how a
 * letter joins: joining() reads the type off the forms that exist, and shape() picks a form from
 * the types on either side. VisualBase() shapes a run of odd level while it is still in logical
 * order, then reverses it. Units() does no shaping; it groups code points and orders the groups by
 * level.
 */
#include <array>

#include "rtl/internal.h"
#include "rtl/rtl.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rtl {
namespace {

// The values index a Forms and follow the order in which kFourForms counts up from first.
enum Form { kIsolated, kFinal, kInitial, kMedial };

using Forms = std::array<char32_t, 4>;
using FormTable = std::array<Forms, 0x100>;  // indexed by letter - U+0600

struct Consecutive {
    char32_t letter;
    char32_t first;  // the isolated form; the others follow it
};

// Without a final form joining() calls these None, so they break the join on both sides.
constexpr Consecutive kIsolatedOnly[] = {{0x0621, 0xFE80}, {0x0677, 0xFBDD}};

constexpr Consecutive kTwoForms[] = {
    {0x0622, 0xFE81}, {0x0623, 0xFE83}, {0x0624, 0xFE85}, {0x0625, 0xFE87}, {0x0627, 0xFE8D},
    {0x0629, 0xFE93}, {0x062F, 0xFEA9}, {0x0630, 0xFEAB}, {0x0631, 0xFEAD}, {0x0632, 0xFEAF},
    {0x0648, 0xFEED}, {0x0671, 0xFB50}, {0x0688, 0xFB88}, {0x068C, 0xFB84}, {0x068D, 0xFB82},
    {0x068E, 0xFB86}, {0x0691, 0xFB8C}, {0x0698, 0xFB8A}, {0x06BA, 0xFB9E}, {0x06C0, 0xFBA4},
    {0x06C5, 0xFBE0}, {0x06C6, 0xFBD9}, {0x06C7, 0xFBD7}, {0x06C8, 0xFBDB}, {0x06C9, 0xFBE2},
    {0x06CB, 0xFBDE}, {0x06D2, 0xFBAE}, {0x06D3, 0xFBB0},
};

constexpr Consecutive kFourForms[] = {
    {0x0626, 0xFE89}, {0x0628, 0xFE8F}, {0x062A, 0xFE95}, {0x062B, 0xFE99}, {0x062C, 0xFE9D},
    {0x062D, 0xFEA1}, {0x062E, 0xFEA5}, {0x0633, 0xFEB1}, {0x0634, 0xFEB5}, {0x0635, 0xFEB9},
    {0x0636, 0xFEBD}, {0x0637, 0xFEC1}, {0x0638, 0xFEC5}, {0x0639, 0xFEC9}, {0x063A, 0xFECD},
    {0x0641, 0xFED1}, {0x0642, 0xFED5}, {0x0643, 0xFED9}, {0x0644, 0xFEDD}, {0x0645, 0xFEE1},
    {0x0646, 0xFEE5}, {0x0647, 0xFEE9}, {0x064A, 0xFEF1}, {0x0679, 0xFB66}, {0x067A, 0xFB5E},
    {0x067B, 0xFB52}, {0x067E, 0xFB56}, {0x067F, 0xFB62}, {0x0680, 0xFB5A}, {0x0683, 0xFB76},
    {0x0684, 0xFB72}, {0x0686, 0xFB7A}, {0x0687, 0xFB7E}, {0x06A4, 0xFB6A}, {0x06A6, 0xFB6E},
    {0x06A9, 0xFB8E}, {0x06AD, 0xFBD3}, {0x06AF, 0xFB92}, {0x06B1, 0xFB9A}, {0x06B3, 0xFB96},
    {0x06BB, 0xFBA0}, {0x06BE, 0xFBAA}, {0x06C1, 0xFBA6}, {0x06CC, 0xFBFC}, {0x06D0, 0xFBE4},
};

// Slots count from U+0600: 0x0628 fills slot 0x28 with 0xFE8F to 0xFE92. A zero marks a form that
// does not exist, and joining() relies on it.
constexpr FormTable makeForms() {
    FormTable t{};
    for (const Consecutive& e : kIsolatedOnly) t[e.letter - 0x600] = {e.first, 0, 0, 0};
    for (const Consecutive& e : kTwoForms) t[e.letter - 0x600] = {e.first, e.first + 1, 0, 0};
    for (const Consecutive& e : kFourForms) {
        t[e.letter - 0x600] = {e.first, e.first + 1, e.first + 2, e.first + 3};
    }
    // Alef maksura's initial and medial forms lie apart from the other two.
    t[0x0649 - 0x600] = {0xFEEF, 0xFEF0, 0xFBE8, 0xFBE9};
    return t;
}

constexpr FormTable kForms = makeForms();

// The lam-alef ligature, isolated and final, for the alef after a lam; 0 for other letters.
constexpr std::array<char32_t, 2> lamAlef(char32_t alef) {
    switch (alef) {
        case 0x0622: return {0xFEF5, 0xFEF6};
        case 0x0623: return {0xFEF7, 0xFEF8};
        case 0x0625: return {0xFEF9, 0xFEFA};
        case 0x0627: return {0xFEFB, 0xFEFC};
        default: return {0, 0};
    }
}

bool inArabicBlock(char32_t c) {
    return c >= 0x600 && c <= 0x6FF;
}

bool hasArabic(std::string_view s) { return anyRune(s, inArabicBlock); }

}  // namespace

std::array<char32_t, 4> forms(char32_t c) {
    if (!inArabicBlock(c)) return {0, 0, 0, 0};
    return kForms[c - 0x600];
}

Joining joining(char32_t c) {
    // Neither has a table entry, so without this test both would come out as None and cut the join
    // they extend.
    if (c == 0x0640 || c == 0x200D) return Joining::Dual;
    if ((c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
        (c >= 0x06D6 && c <= 0x06ED)) {
        return Joining::Transparent;
    }
    Forms f = forms(c);
    // 0x0628 has the initial form 0xFE91, so it is Dual; 0x0627 stops at its final form 0xFE8E, so
    // it is Right.
    if (f[kInitial] != 0) return Joining::Dual;
    if (f[kFinal] != 0) return Joining::Right;
    return Joining::None;
}

// For 0x0628 0x0627 the first letter has only a joining neighbour after it and becomes initial
// 0xFE91; the second follows a Dual letter and becomes final 0xFE8E.
std::u32string shape(std::u32string_view s) {
    const size_t n = s.size();
    std::vector<Joining> types(n);
    for (size_t i = 0; i < n; ++i) types[i] = joining(s[i]);

    std::u32string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = s[i];
        const Joining t = types[i];
        if (t == Joining::None || t == Joining::Transparent || c == 0x0640 || c == 0x200D) {
            out.push_back(c);
            continue;
        }
        // Neighbours skip the marks between.
        size_t prev = i;
        while (prev > 0 && types[prev - 1] == Joining::Transparent) --prev;
        // The neighbour sits at prev - 1; prev is 0 when nothing but marks comes before.
        const bool hasPrev = prev > 0;
        size_t next = i + 1;
        while (next < n && types[next] == Joining::Transparent) ++next;
        const bool hasNext = next < n;
        const bool back = hasPrev && types[prev - 1] == Joining::Dual;

        // This must come before the choice of a form, or the lam would be written on its own.
        // Marks between the two letters move behind the ligature: 0x0644 0x064E 0x0627 gives
        // 0xFEFB 0x064E. Setting i to next skips the alef, so the result can be shorter than s.
        if (c == 0x0644 && hasNext && lamAlef(s[next])[0] != 0) {
            out.push_back(lamAlef(s[next])[back ? 1 : 0]);
            out.append(s.substr(i + 1, next - i - 1));
            i = next;
            continue;
        }
        const bool fwd = t == Joining::Dual && hasNext &&
                         (types[next] == Joining::Right || types[next] == Joining::Dual);
        const Forms f = forms(c);
        char32_t form;
        if (back && fwd && f[kMedial] != 0) form = f[kMedial];
        else if (back && f[kFinal] != 0) form = f[kFinal];
        else if (fwd && f[kInitial] != 0) form = f[kInitial];
        else form = f[kIsolated];
        out.push_back(form != 0 ? form : c);
    }
    return out;
}

std::string Shape(std::string_view s) {
    // Text without Arabic keeps its exact bytes; decoding would turn an invalid byte into U+FFFD.
    if (!hasArabic(s)) return std::string(s);
    return text::Encode(shape(text::Decode(s)));
}

std::string VisualBase(std::string_view s, bool baseRTL) {
    const std::u32string cps = text::Decode(s);
    const std::vector<run> rs = runs(cps, baseRTL);
    std::vector<int> levels;
    levels.reserve(rs.size());
    for (const run& r : rs) levels.push_back(level(r, baseRTL));
    std::u32string out;
    out.reserve(cps.size());
    // With levels 1, 2, 1 the order is 2, 1, 0: the outer runs swap places, and the level 2 run
    // between them is copied as it stands.
    for (int k : Reorder(levels)) {
        const run& r = rs[static_cast<size_t>(k)];
        std::u32string_view part(cps.data() + r.start, static_cast<size_t>(r.end - r.start));
        // Shaping looks at logical neighbours, so reversing first would swap initial and final
        // forms.
        if (levels[static_cast<size_t>(k)] % 2 != 0) out += reverse(shape(part));
        else out += part;
    }
    return text::Encode(out);
}

std::string Visual(std::string_view s) {
    if (!Has(s)) return std::string(s);
    return VisualBase(s, BaseRTL(s));
}

std::vector<std::string> Units(std::string_view s) {
    std::vector<std::u32string> units;
    // Whether a joining letter that comes next goes into the last unit.
    bool glue = false;
    bool bare = false;  // the last unit holds invisible characters only
    bool anyRTL = false;
    for (size_t i = 0; i < s.size();) {
        text::Rune r = text::DecodeRune(s.substr(i));
        i += r.size;
        const char32_t c = r.cp;
        anyRTL = anyRTL || isRTL(c);
        const bool joins = inArabicBlock(c) && joining(c) != Joining::None;
        // An invisible character (a joiner, a direction mark) has no width for spacing to
        // open a gap beside: it stays with the unit before it, or at the start with the one
        // after it. A zero width joiner keeps the letters around it together, a non-joiner
        // lets them part.
        const bool invisible = text::IsDefaultIgnorable(c);
        if (!units.empty() && (isMark(c) || (joins && glue) || invisible || bare)) {
            units.back().push_back(c);
            if (c == 0x200D) glue = true;
            if (c == 0x200C) glue = false;
            // The first visible character decides for the unit. Otherwise a leading U+200D before
            // a Latin letter would leave glue set and pull a following Arabic letter into that
            // unit.
            if (bare && !invisible) glue = joins;
            bare = bare && invisible;
        } else {
            units.emplace_back(1, c);
            glue = joins || c == 0x200D;
            bare = invisible;
        }
    }
    std::vector<std::string> out;
    out.reserve(units.size());
    if (!anyRTL) {
        for (const std::u32string& u : units) out.push_back(text::Encode(u));
        return out;
    }
    std::vector<std::string> texts;
    texts.reserve(units.size());
    for (const std::u32string& u : units) texts.push_back(text::Encode(u));
    const std::vector<int> levels = Levels(texts, BaseRTL(s));
    for (int k : Reorder(levels)) {
        const auto idx = static_cast<size_t>(k);
        // A lone code point such as a bracket is mirrored here; a longer unit goes out with its
        // code points in logical order.
        if (levels[idx] % 2 != 0 && units[idx].size() == 1) {
            out.push_back(text::Encode(std::u32string(1, mirror(units[idx][0]))));
        } else {
            out.push_back(std::move(texts[idx]));
        }
    }
    return out;
}

}  // namespace rtl
