#pragma once
// Unicode character properties, case mapping and normalisation (ICU 72, Unicode 15.0).
// Texts are UTF-8; an invalid byte reads as U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The general category; the values are ICU's.
enum class Category : uint8_t {
    Cn, Lu, Ll, Lt, Lm, Lo, Mn, Me, Mc, Nd, Nl, No, Zs, Zl, Zp,
    Cc, Cf, Co, Cs, Pd, Ps, Pe, Pc, Po, Sm, Sc, Sk, So, Pi, Pf,
};

Category GeneralCategory(char32_t cp);
std::string_view CategoryName(Category c);  // "Lu", "Mn", ...

bool IsLetter(char32_t cp);  // L
bool IsMark(char32_t cp);    // M
bool IsNumber(char32_t cp);  // N
bool IsPunct(char32_t cp);   // P
bool IsSymbol(char32_t cp);  // S
// Printable: the categories L, M, N, P and S, and the ASCII space.
bool IsPrint(char32_t cp);
// The White_Space property (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, ...).
bool IsSpace(char32_t cp);
// The Default_Ignorable_Code_Point property: characters with no look of their own, which
// only steer their neighbours (the soft hyphen, U+200B..U+200F, U+2060..U+206F, U+FEFF, the
// variation selectors, the bidirectional controls, ...).
bool IsDefaultIgnorable(char32_t cp);

// The Script property as ICU's script code (0 is Common, 1 Inherited, 103 Unknown, ...).
int Script(char32_t cp);
// The long name of a script code: "Latin", "Greek", "Arabic", "Han", "Common", "Unknown".
std::string_view ScriptName(int script);
// The code of a script named by its long or short name ("Arabic", "Arab"), or -1.
int ScriptByName(std::string_view name);

// Simple one-to-one case mappings.
char32_t ToUpper(char32_t cp);
char32_t ToLower(char32_t cp);
char32_t ToTitle(char32_t cp);

// Full case mappings without language rules ("ß" becomes "SS"; Final_Sigma applies to Lower).
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);

std::string NFC(std::string_view s);
std::string NFD(std::string_view s);
std::string NFKC(std::string_view s);
std::string NFKD(std::string_view s);

}  // namespace text
