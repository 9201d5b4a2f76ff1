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
    std::size_t begin = s.size(), end = 0;
    for (std::size_t i = 0; i < s.size();) {
        text::Rune r = text::DecodeRune(s.substr(i));
        if (!IsSpace(r.cp)) {
            if (begin == s.size()) begin = i;
            end = i + r.size;
        }
        i += r.size;
    }
    return begin == s.size() ? std::string_view() : s.substr(begin, end - begin);
}

}  // namespace py
