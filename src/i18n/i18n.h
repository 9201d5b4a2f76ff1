#pragma once
// Texts in capitals for printing. Greek capitals are written without accents, breathings
// and the iota subscript (the diaeresis stays); every other script takes the ordinary
// language-independent Unicode upper case. Texts are UTF-8; an invalid byte becomes U+FFFD.
// Nothing here keeps state, so any thread may call it.
#include <string>
#include <string_view>

namespace i18n {

// The text in capitals, each code point on its own.
std::string Caps(std::string_view text);

// The full upper-case mapping without language rules ("ß" gives "SS").
std::string Upper(std::string_view text);

}  // namespace i18n
