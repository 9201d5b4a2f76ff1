/*
 * Trims, splits, joins and shortens UTF-8 text, recognising white space by code point. TrimSpace,
 * Fields and Split return views into the caller's text, which must outlive them, while Join and
 * Shorten build new strings. The scans move on by the size DecodeRune reports, at least 1 while
 * input is left, so malformed bytes can't stall a loop.
 */
#include "text/strings.h"

#include "text/unicode.h"
#include "text/utf8.h"

namespace text {
namespace {

// The size of the code point at i when it is white space, else 0.
size_t spaceAt(std::string_view s, size_t i) {
    Rune r = DecodeRune(s.substr(i));
    return r.size > 0 && r.cp != kReplacement && IsSpace(r.cp) ? r.size : 0;
}

// The size of the white-space code point that ends at end, else 0.
size_t spaceBefore(std::string_view s, size_t end) {
    // Steps back over continuation bytes to a possible lead byte and decodes from there. The size
    // must be exactly n: a space followed by a stray 0x80 decodes to size 1 where n is 2, so the
    // stray byte counts as text.
    for (size_t n = 1; n <= 4 && n <= end; ++n) {
        unsigned char c = static_cast<unsigned char>(s[end - n]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        Rune r = DecodeRune(s.substr(end - n, n));
        return r.size == n && r.cp != kReplacement && IsSpace(r.cp) ? n : 0;
    }
    return 0;
}

template <class S>
std::string join(std::span<const S> parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e) {
        size_t n = spaceAt(s, b);
        if (n == 0) break;
        b += n;
    }
    while (e > b) {
        size_t n = spaceBefore(s, e);
        if (n == 0) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

std::vector<std::string_view> Fields(std::string_view s) {
    std::vector<std::string_view> out;
    // start is npos between words, so a run of white space yields no empty pieces.
    size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        size_t n = spaceAt(s, i);
        if (n > 0) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
            i += n;
        } else {
            if (start == std::string_view::npos) start = i;
            i += DecodeRune(s.substr(i)).size;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> out;
    // An empty separator would be found at start again and again without moving it, so it has a
    // path of its own. Here an empty text gives no pieces.
    if (sep.empty()) {
        for (size_t i = 0; i < s.size();) {
            size_t n = DecodeRune(s.substr(i)).size;
            out.push_back(s.substr(i, n));
            i += n;
        }
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) break;
        out.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    // The rest is a piece even when empty: "a,b," gives "a", "b" and "", and an empty text gives
    // one empty piece.
    out.push_back(s.substr(start));
    return out;
}

std::string Join(std::span<const std::string> parts, std::string_view sep) { return join(parts, sep); }
std::string Join(std::span<const std::string_view> parts, std::string_view sep) { return join(parts, sep); }

std::string Shorten(std::string_view s, size_t runes) {
    size_t end = 0;
    // Stops at the limit, so a huge text costs no more than its first few code points. "äöü" with
    // runes 2 ends at byte 4 of 6.
    for (size_t k = 0; k < runes && end < s.size(); ++k) end += DecodeRune(s.substr(end)).size;
    if (end >= s.size()) return std::string(s);
    return std::string(s.substr(0, end)) + "…";
}

}  // namespace text
