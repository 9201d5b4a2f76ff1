#include "py/py.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace py {

bool IsSpace(char32_t cp) {
    // Python also counts the four ASCII separators as white space.
    return (cp >= 0x1C && cp <= 0x1F) || text::IsSpace(cp);
}

bool StrIsSpace(std::string_view s) {
    if (s.empty()) return false;
    while (!s.empty()) {
        text::Rune r = text::DecodeRune(s);
        if (!IsSpace(r.cp)) return false;
        s.remove_prefix(r.size);
    }
    return true;
}

std::string_view Strip(std::string_view s) {
    // Only the ends are read, so a long text costs nothing more.
    while (!s.empty()) {
        text::Rune r = text::DecodeRune(s);
        if (!IsSpace(r.cp)) break;
        s.remove_prefix(r.size);
    }
    while (!s.empty()) {
        // The last code point starts at most three continuation bytes back; when it does not
        // end the text, the last byte is invalid, a U+FFFD.
        std::size_t i = s.size() - 1;
        const std::size_t lim = s.size() >= 4 ? s.size() - 4 : 0;
        while (i > lim && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i--;
        text::Rune r = text::DecodeRune(s.substr(i));
        if (i + r.size != s.size() || !IsSpace(r.cp)) break;
        s.remove_suffix(r.size);
    }
    return s;
}

}  // namespace py
