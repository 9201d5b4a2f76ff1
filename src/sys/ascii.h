#pragma once
// ASCII case folding, for words that are ASCII by definition: setting values, switches, flag
// letters, file extensions, URL schemes, header names. Text that may hold any letter folds
// with text::Lower.
#include <string>
#include <string_view>

namespace sys {

inline char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerASCII(c);
    return out;
}

}  // namespace sys
