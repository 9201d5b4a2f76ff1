#include <unicode/ubidi.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "rtl/internal.h"
#include "rtl/rtl.h"
#include "text/icu.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rtl {
namespace {

// ICU counts in 32-bit lengths; a longer text takes the one-run fallback.
constexpr size_t kMaxText = size_t{1} << 28;

struct BiDiCloser {
    void operator()(UBiDi* b) const { text::icu::Get().bidiClose(b); }
};
using BiDiPtr = std::unique_ptr<UBiDi, BiDiCloser>;

// Walks to the first strong code point; ASCII needs no lookup (letters are L, the rest weak
// or neutral).
Direction firstStrong(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') return {false, true};
            continue;
        }
        text::Rune r = text::DecodeRune(s.substr(i));
        i += r.size;
        UCharDirection d = classOf(r.cp);
        if (d == U_LEFT_TO_RIGHT) return {false, true};
        if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC) return {true, true};
    }
    return {};
}

void appendUTF16(std::u16string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = text::kReplacement;
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
}

// The classes that rule X9 of the bidirectional algorithm removes: boundary neutrals and the
// embedding and override controls.
bool removedByX9(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return false;
    switch (classOf(c)) {
    case U_BOUNDARY_NEUTRAL:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT: return true;
    default: return false;
    }
}

bool hasRTL(std::u32string_view s) {
    return std::any_of(s.begin(), s.end(), isRTL);
}

// Reverses every maximal stretch of places whose items have a level of at least v.
void reverseStretches(std::vector<int>& order, std::span<const int> levels, int64_t v) {
    const size_t n = order.size();
    for (size_t i = 0; i < n;) {
        if (levels[order[i]] < v) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && levels[order[j]] >= v) ++j;
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
}

}  // namespace

UCharDirection classOf(char32_t c) {
    return text::icu::Get().charDirection(static_cast<UChar32>(c));
}

bool isRTL(char32_t c) {
    if (c < 0x590) return false;
    UCharDirection d = classOf(c);
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool Has(std::string_view s) { return anyRune(s, isRTL); }

bool BaseRTL(std::string_view s) {
    return firstStrong(s).RTL;
}

Direction Strong(std::string_view s) {
    return firstStrong(s);
}

std::vector<run> runs(std::u32string_view text, bool baseRTL) {
    const size_t n = text.size();
    if (n == 0) return {};
    const std::vector<run> fallback{{0, static_cast<int64_t>(n), baseRTL}};
    if (n > kMaxText) return fallback;

    // The mark in front sets the paragraph level as its first strong character.
    std::u16string u16;
    u16.reserve(n + 1);
    std::vector<int32_t> at(n + 1);  // UTF-16 index of every position of the marked text
    u16.push_back(baseRTL ? u'\u200F' : u'\u200E');
    for (size_t i = 0; i < n; ++i) {
        at[i + 1] = static_cast<int32_t>(u16.size());
        appendUTF16(u16, text[i]);
    }
    const auto len = static_cast<int32_t>(u16.size());

    UErrorCode err = U_ZERO_ERROR;
    const text::icu::Api& icu = text::icu::Get();
    BiDiPtr bidi(icu.bidiOpenSized(len, 0, &err));
    if (U_FAILURE(err) || !bidi) return fallback;
    icu.bidiSetPara(bidi.get(), reinterpret_cast<const UChar*>(u16.data()), len, UBIDI_DEFAULT_LTR, nullptr, &err);
    if (U_FAILURE(err)) return fallback;
    const UBiDiLevel* lv = icu.bidiGetLevels(bidi.get(), &err);
    if (U_FAILURE(err) || lv == nullptr) return fallback;

    std::vector<run> out;
    auto emit = [&](size_t p, size_t end, bool odd) {
        // Shift back over the mark; the mark's own run may vanish.
        run r{p == 0 ? 0 : static_cast<int64_t>(p) - 1, static_cast<int64_t>(end) - 1, odd};
        if (r.end > r.start) out.push_back(r);
    };
    size_t p = 0;
    bool odd = lv[0] & 1;
    for (size_t k = 1; k <= n; ++k) {
        // What rule X9 takes out (joiners, zero width spaces, embedding controls) stays with
        // the code point before it, so a joiner is shaped with the letter it joins.
        bool o = removedByX9(text[k - 1]) ? odd : (lv[at[k]] & 1);
        if (o != odd) {
            emit(p, k, odd);
            p = k;
            odd = o;
        }
    }
    emit(p, n + 1, odd);
    return out;
}

std::vector<run> runs(std::string_view text, bool baseRTL) {
    return runs(text::Decode(text), baseRTL);
}

int level(const run& r, bool baseRTL) {
    if (r.rtl) return 1;
    return baseRTL ? 2 : 0;
}

std::vector<int> positionLevels(const std::vector<run>& rs, size_t n, bool baseRTL) {
    std::vector<int> out(n, baseRTL ? 1 : 0);
    // Backwards, so that the first run holding a position decides.
    for (auto it = rs.rbegin(); it != rs.rend(); ++it) {
        int64_t a = std::max<int64_t>(it->start, 0);
        int64_t b = std::min<int64_t>(it->end, static_cast<int64_t>(n));
        for (int64_t p = a; p < b; ++p) out[static_cast<size_t>(p)] = level(*it, baseRTL);
    }
    return out;
}

std::vector<int> Levels(std::span<const std::string> parts, bool baseRTL) {
    std::u32string all;
    std::vector<size_t> first;
    first.reserve(parts.size());
    for (const std::string& p : parts) {
        first.push_back(all.size());
        all += text::Decode(p);
    }
    std::vector<int> lv = positionLevels(runs(all, baseRTL), all.size(), baseRTL);
    std::vector<int> out;
    out.reserve(parts.size());
    for (size_t f : first) out.push_back(f < lv.size() ? lv[f] : (baseRTL ? 1 : 0));
    return out;
}

std::vector<int> Reorder(std::span<const int> levels) {
    std::vector<int> order(levels.size());
    std::iota(order.begin(), order.end(), 0);
    if (levels.empty()) return order;
    bool anyOdd = false;
    int lowOdd = 0;
    for (int v : levels) {
        if (v % 2 != 0 && (!anyOdd || v < lowOdd)) {
            lowOdd = v;
            anyOdd = true;
        }
    }
    if (!anyOdd) return order;
    const int64_t low = std::max(lowOdd, 1);

    // Passes for v = the highest level down to low. Between two levels present in the list every pass
    // reverses the same stretches, so such a group of passes is one reversal when the group
    // has an odd size and none otherwise; any levels, however far apart, cost one pass each.
    std::vector<int> present(levels.begin(), levels.end());
    std::sort(present.begin(), present.end(), std::greater<>());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (size_t k = 0; k < present.size() && present[k] >= low; ++k) {
        int64_t next = k + 1 < present.size() ? std::max<int64_t>(present[k + 1], low - 1) : low - 1;
        if ((int64_t{present[k]} - next) % 2 != 0) reverseStretches(order, levels, present[k]);
    }
    return order;
}

char32_t mirror(char32_t c) {
    switch (c) {
        case U'(': return U')';
        case U')': return U'(';
        case U'[': return U']';
        case U']': return U'[';
        case U'{': return U'}';
        case U'}': return U'{';
        case U'<': return U'>';
        case U'>': return U'<';
        case U'\u00AB': return U'\u00BB';
        case U'\u00BB': return U'\u00AB';
        case U'\u2039': return U'\u203A';
        case U'\u203A': return U'\u2039';
        case U'\u2045': return U'\u2046';
        case U'\u2046': return U'\u2045';
        case U'\u2264': return U'\u2265';
        case U'\u2265': return U'\u2264';
        default: return c;
    }
}

bool isMark(char32_t c) {
    if (c < 0x300) return false;
    text::Category cat = text::GeneralCategory(c);
    return cat == text::Category::Mn || cat == text::Category::Me;
}

std::u32string reverse(std::u32string_view s) {
    std::u32string m;
    m.reserve(s.size());
    std::vector<size_t> starts;  // first position in m of every cluster
    for (char32_t c : s) {
        if (isMark(c) && !starts.empty()) {
            m.push_back(c);
        } else {
            starts.push_back(m.size());
            m.push_back(mirror(c));
        }
    }
    std::u32string out;
    out.reserve(m.size());
    size_t end = m.size();
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        out.append(m, *it, end - *it);
        end = *it;
    }
    return out;
}

std::string reverse(std::string_view s) {
    return text::Encode(reverse(std::u32string_view(text::Decode(s))));
}

SplitLine Split(std::span<const std::string> pieces, bool baseRTL) {
    std::vector<std::u32string> cps;
    cps.reserve(pieces.size());
    std::u32string all;
    for (const std::string& p : pieces) {
        cps.push_back(text::Decode(p));
        all += cps.back();
    }
    const std::vector<int> lv = positionLevels(runs(all, baseRTL), all.size(), baseRTL);
    auto levelAt = [&](size_t p) { return p < lv.size() ? lv[p] : (baseRTL ? 1 : 0); };

    SplitLine out;
    std::vector<std::u32string> parts;
    size_t off = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        const std::u32string& piece = cps[i];
        auto emit = [&](size_t a, size_t b) {
            parts.push_back(piece.substr(a, b - a));
            out.Levels.push_back(levelAt(off + a));
            out.Owners.push_back(static_cast<int>(i));
        };
        size_t a = 0;
        for (size_t j = 1; j < piece.size(); ++j) {
            if (levelAt(off + j) != levelAt(off + j - 1)) {
                emit(a, j);
                a = j;
            }
        }
        emit(a, piece.size());
        off += piece.size();
    }
    out.Parts.reserve(parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
        // Digits and brackets resolved to right to left are drawn here; parts with letters
        // are reversed by the drawing hook.
        if (out.Levels[k] % 2 != 0 && !hasRTL(parts[k])) out.Parts.push_back(text::Encode(reverse(parts[k])));
        else out.Parts.push_back(text::Encode(parts[k]));
    }
    return out;
}

}  // namespace rtl
