#include <algorithm>
#include <array>

#include "i18n/i18n.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace i18n {

namespace {

// Greek and Coptic, and Greek Extended.
bool isGreek(char32_t c) { return (c >= 0x0370 && c <= 0x03FF) || (c >= 0x1F00 && c <= 0x1FFF); }

// Accents, breathings and the iota subscript; the diaeresis (U+0308) is not among them.
constexpr std::array<char32_t, 6> kDropped = {0x0300, 0x0301, 0x0313, 0x0314, 0x0342, 0x0345};

bool dropped(char32_t c) { return std::find(kDropped.begin(), kDropped.end(), c) != kDropped.end(); }

// One code point's upper case, appended.
void appendUpper(std::string& out, char32_t c) {
    // ASCII maps one to one; spare it the round trip through the library.
    if (c < 0x80) {
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
        return;
    }
    std::string one;
    text::AppendRune(one, c);
    out += text::Upper(one);
}

}  // namespace

std::string Upper(std::string_view s) { return text::Upper(s); }

std::string Caps(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        text::Rune r = text::DecodeRune(s);
        s.remove_prefix(r.size);
        if (!isGreek(r.cp)) {
            appendUpper(out, r.cp);
            continue;
        }
        std::string one;
        text::AppendRune(one, r.cp);
        std::u32string kept;
        for (char32_t m : text::Decode(text::NFD(one)))
            if (!dropped(m)) kept.push_back(m);
        out += text::Upper(text::NFC(text::Encode(kept)));
    }
    return out;
}

}  // namespace i18n
