#pragma once
// ICU's common library, opened the first time a text needs it. Linked the usual way it is
// loaded and relocated before main on every command, which costs a short command more than
// its own work, and ASCII texts never need it. For the text and rtl modules only.
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

namespace text::icu {

// The library's functions the program calls (ICU's names; the headers add the version).
struct Api {
    decltype(&::u_charType) charType;
    decltype(&::u_charDirection) charDirection;
    decltype(&::u_hasBinaryProperty) hasBinaryProperty;
    decltype(&::u_errorName) errorName;
    decltype(&::u_toupper) toupper;
    decltype(&::u_tolower) tolower;
    decltype(&::u_totitle) totitle;
    decltype(&::u_strToUpper) strToUpper;
    decltype(&::u_strToLower) strToLower;
    decltype(&::uscript_getScript) getScript;
    decltype(&::uscript_getName) getName;
    decltype(&::uscript_getShortName) getShortName;
    decltype(&::uscript_getCode) getCode;
    decltype(&::unorm2_getNFCInstance) getNFCInstance;
    decltype(&::unorm2_getNFDInstance) getNFDInstance;
    decltype(&::unorm2_getNFKCInstance) getNFKCInstance;
    decltype(&::unorm2_getNFKDInstance) getNFKDInstance;
    decltype(&::unorm2_normalize) normalize;
    decltype(&::ubidi_openSized) bidiOpenSized;
    decltype(&::ubidi_setPara) bidiSetPara;
    decltype(&::ubidi_getLevels) bidiGetLevels;
    decltype(&::ubidi_close) bidiClose;
};

// The functions, the library opened on the first call (safe from any thread). Raises
// text::Error when the library can't be opened or lacks one of them.
const Api& Get();

}  // namespace text::icu
