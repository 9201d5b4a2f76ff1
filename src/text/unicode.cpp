/*
 * Looks up properties of code points and maps whole texts with ICU's functions, reached through
 * icu::Get(). A whole text goes from UTF-8 to UTF-16, through an ICU call run by intoBuffer, and
 * back; a failure there is thrown as Error. Case mapping, the normal forms and some of the tests
 * answer ASCII themselves. The category tests compare one bit from mask with ICU's group masks.
 */
#include "text/unicode.h"

#include <algorithm>
#include <string>

#include "text/error.h"
#include "text/icu.h"
#include "text/utf8.h"

namespace text {
namespace {

// ICU counts in 32-bit lengths; refuse texts that could overflow them.
constexpr size_t kMaxText = 1u << 28;

std::u16string toUTF16(std::string_view s) {
    if (s.size() > kMaxText) throw Error("text too long for Unicode processing");
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes: up to three bytes give one unit, four
    // give two. The limit on bytes therefore also limits the length passed to ICU.
    out.reserve(s.size());
    while (!s.empty()) {
        Rune r = DecodeRune(s);
        s.remove_prefix(r.size);
        if (r.cp < 0x10000) {
            out.push_back(static_cast<char16_t>(r.cp));
        } else {
            // Ten bits go into each half: U+1F600 less 0x10000 is 0xF600, which gives D83D and
            // DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((r.cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((r.cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string fromUTF16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate joins only with a low one right after it. A lone half goes to
        // AppendRune as it is and comes out as U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        AppendRune(out, c);
    }
    return out;
}

// ICU's warnings are not failures and pass, which intoBuffer needs when a result fills its buffer
// exactly.
void check(UErrorCode err, const char* what) {
    if (U_FAILURE(err)) throw Error(std::string(what) + ": " + icu::Get().errorName(err));
}

// ASCII maps to ASCII in every case mapping and normal form, so a text of ASCII alone takes
// its answer here, without opening ICU.
bool ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Runs an ICU function that writes UTF-16 into a buffer the size of the text and a little
// more; a result that outgrows it (rare) takes one retry at its exact size.
template <class Fn>
std::string intoBuffer(std::size_t size, const char* what, Fn fn) {
    std::u16string dst(size + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Fresh for each attempt: ICU functions return at once when handed a code that already
        // signals failure.
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            // On overflow ICU returns the length the whole result needs. The new buffer leaves no
            // room for a terminating NUL, which ICU reports only as a warning.
            dst.assign(static_cast<size_t>(n), u'\0');
            continue;
        }
        // An overflow on the second attempt is thrown from here.
        check(err, what);
        dst.resize(static_cast<size_t>(n));
        return fromUTF16(dst);
    }
    throw Error(std::string(what) + ": buffer overflow");
}

// An ASCII text's letters from..from+25 moved to the other case, starting at to.
std::string asciiCase(std::string_view s, char from, char to) {
    std::string out(s);
    for (char& c : out)
        if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    return out;
}

using CaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string mapCase(std::string_view s, CaseFn fn) {
    // Converted once, outside the lambda, because intoBuffer may call that twice. The lambda holds
    // src by reference, which is sound as intoBuffer finishes before src goes.
    const std::u16string src = toUTF16(s);
    return intoBuffer(src.size(), "case mapping", [&](UChar* dst, int32_t cap, UErrorCode* err) {
        return fn(dst, cap, reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", err);
    });
}

using Instance = const UNormalizer2* (*)(UErrorCode*);

std::string normalize(std::string_view s, Instance get) {
    UErrorCode err = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be closed here.
    const UNormalizer2* n = get(&err);
    check(err, "normalisation");
    const std::u16string src = toUTF16(s);
    return intoBuffer(src.size(), "normalisation", [&](UChar* dst, int32_t cap, UErrorCode* e) {
        return icu::Get().normalize(n, reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), dst,
                                    cap, e);
    });
}

// Indexed by Category: the order must stay that of the enum, and so of ICU's values.
constexpr std::string_view kCategoryNames[] = {
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs", "Zl", "Zp",
    "Cc", "Cf", "Co", "Cs", "Pd", "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf",
};

// One bit for each category, so that a test for a group is a single AND: Lu has the value 1 and
// gives 2, a bit within U_GC_L_MASK.
uint32_t mask(char32_t cp) { return U_MASK(icu::Get().charType(static_cast<UChar32>(cp))); }

}  // namespace

Category GeneralCategory(char32_t cp) {
    return static_cast<Category>(icu::Get().charType(static_cast<UChar32>(cp)));
}

std::string_view CategoryName(Category c) {
    auto i = static_cast<size_t>(c);
    // A value outside the table reads as unassigned.
    return i < std::size(kCategoryNames) ? kCategoryNames[i] : "Cn";
}

bool IsLetter(char32_t cp) { return (mask(cp) & U_GC_L_MASK) != 0; }
bool IsMark(char32_t cp) { return (mask(cp) & U_GC_M_MASK) != 0; }
bool IsNumber(char32_t cp) { return (mask(cp) & U_GC_N_MASK) != 0; }
bool IsPunct(char32_t cp) { return (mask(cp) & U_GC_P_MASK) != 0; }
bool IsSymbol(char32_t cp) { return (mask(cp) & U_GC_S_MASK) != 0; }

bool IsPrint(char32_t cp) {
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    // Separators are not in the mask, so the no-break space U+00A0 is not printable although the
    // ASCII space is.
    return (mask(cp) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool IsSpace(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return icu::Get().hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool IsDefaultIgnorable(char32_t cp) {
    // Below the combining grapheme joiner only the soft hyphen has the property: Latin text
    // is answered without opening ICU.
    if (cp < 0x34F) return cp == 0xAD;
    return icu::Get().hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

int Script(char32_t cp) {
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode code = icu::Get().getScript(static_cast<UChar32>(cp), &err);
    // A failed lookup counts as an unknown script and doesn't throw, unlike a failure in the
    // whole-text functions.
    return U_FAILURE(err) ? USCRIPT_UNKNOWN : static_cast<int>(code);
}

std::string_view ScriptName(int script) {
    const char* name = icu::Get().getName(static_cast<UScriptCode>(script));
    // The empty view for a null name also serves ScriptByName: it can't equal the name asked for,
    // which is not empty there.
    return name == nullptr ? std::string_view() : std::string_view(name);
}

int ScriptByName(std::string_view name) {
    if (name.empty() || name.size() > 64) return -1;
    // ICU reads up to a NUL, which a string_view need not have.
    std::string n(name);
    UScriptCode codes[4];
    UErrorCode err = U_ZERO_ERROR;
    int32_t count = icu::Get().getCode(n.c_str(), codes, 4, &err);
    if (U_FAILURE(err) || count < 1) return -1;
    // uscript_getCode also takes locale names ("ja"); insist on a script's own name.
    int code = codes[0];
    const char* shortName = icu::Get().getShortName(codes[0]);
    std::string_view longName = ScriptName(code);
    const auto tolower = icu::Get().tolower;
    auto same = [tolower](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        // Compares without regard to case, so "latin" finds Latin. The casts keep bytes from 0x80
        // up from turning negative where char is signed.
        for (size_t i = 0; i < a.size(); ++i)
            if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
        return true;
    };
    // A language with several scripts, such as "ja", fails the count; one with a single script,
    // such as "ru", fails the comparison of names.
    if (count == 1 && (same(name, longName) || (shortName != nullptr && same(name, shortName)))) return code;
    return -1;
}

// One code point in, one out: ß stays as it is here, while Upper writes "SS".
char32_t ToUpper(char32_t cp) { return static_cast<char32_t>(icu::Get().toupper(static_cast<UChar32>(cp))); }
char32_t ToLower(char32_t cp) { return static_cast<char32_t>(icu::Get().tolower(static_cast<UChar32>(cp))); }
char32_t ToTitle(char32_t cp) { return static_cast<char32_t>(icu::Get().totitle(static_cast<UChar32>(cp))); }

// The function pointer is fetched inside the second branch, so ASCII text never reaches
// icu::Get().
std::string Upper(std::string_view s) { return ascii(s) ? asciiCase(s, 'a', 'A') : mapCase(s, icu::Get().strToUpper); }
std::string Lower(std::string_view s) { return ascii(s) ? asciiCase(s, 'A', 'a') : mapCase(s, icu::Get().strToLower); }

// One byte from 0x80 up sends the whole text through ICU, and invalid bytes then come back as
// U+FFFD, since toUTF16 decodes them so.
std::string NFC(std::string_view s) { return ascii(s) ? std::string(s) : normalize(s, icu::Get().getNFCInstance); }
std::string NFD(std::string_view s) { return ascii(s) ? std::string(s) : normalize(s, icu::Get().getNFDInstance); }
std::string NFKC(std::string_view s) { return ascii(s) ? std::string(s) : normalize(s, icu::Get().getNFKCInstance); }
std::string NFKD(std::string_view s) { return ascii(s) ? std::string(s) : normalize(s, icu::Get().getNFKDInstance); }

}  // namespace text
