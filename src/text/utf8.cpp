/*
 * Converts between UTF-8 and code points. DecodeRune holds the rules for reading and AppendRune
 * those for writing; the other functions are loops around them. Decoding moves on by a single byte
 * after a malformed one, so the loops always advance and pick up the next valid sequence.
 */
#include "text/utf8.h"

namespace text {

Rune DecodeRune(std::string_view s) {
    if (s.empty()) return {kReplacement, 0};
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    unsigned c0 = p[0];
    if (c0 < 0x80) return {c0, 1};
    size_t need;
    char32_t cp;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, and F5 and above would pass U+10FFFF.
    // Like stray continuation bytes, they end in the last branch.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        need = 2;
        cp = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        need = 3;
        cp = c0 & 0x0F;
        if (c0 == 0xE0) lo = 0xA0;       // overlong
        else if (c0 == 0xED) hi = 0x9F;  // surrogates
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        need = 4;
        cp = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;       // overlong
        else if (c0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {kReplacement, 1};
    }
    // A sequence cut off by the end of the input is invalid one byte at a time: E2 82 alone
    // decodes to two U+FFFD.
    if (s.size() < need) return {kReplacement, 1};
    for (size_t i = 1; i < need; ++i) {
        unsigned c = p[i];
        unsigned l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (c < l || c > h) return {kReplacement, 1};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, need};
}

std::u32string Decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    while (!s.empty()) {
        Rune r = DecodeRune(s);
        out.push_back(r.cp);
        s.remove_prefix(r.size);
    }
    return out;
}

size_t RuneCount(std::string_view s) {
    size_t n = 0;
    // The count sits in the loop header so that the continue for ASCII is counted too.
    for (size_t i = 0; i < s.size(); ++n) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        i += DecodeRune(s.substr(i)).size;
    }
    return n;
}

bool ValidUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        Rune r = DecodeRune(s.substr(i));
        // ASCII is already dealt with, so size 1 means an invalid byte. Testing for kReplacement
        // would be wrong: a properly encoded U+FFFD has size 3 and is valid.
        if (r.size == 1) return false;
        i += r.size;
    }
    return true;
}

std::string ToValidUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out.push_back(s[i++]);
            continue;
        }
        Rune r = DecodeRune(s.substr(i));
        // One invalid byte becomes three, so the result can outgrow the reserved size.
        if (r.size == 1) AppendRune(out, kReplacement);
        else out.append(s.substr(i, r.size));
        i += r.size;
    }
    return out;
}

void AppendRune(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, so that the branches below write only valid UTF-8.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // The lead byte's high bits announce the length and the rest carry the value: U+00E9
        // becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Encode(std::u32string_view cps) {
    std::string out;
    // A lower bound, enough for ASCII; other code points make the string grow.
    out.reserve(cps.size());
    for (char32_t cp : cps) AppendRune(out, cp);
    return out;
}

}  // namespace text
