/*
 * Checks the Unicode lookups for single code points (category, white space, printability, script
 * and default-ignorable status) and the case mapping and normalisation of whole UTF-8 strings.
 * Tables of chosen characters cover most lookups, while the default-ignorable test walks the
 * entire code space. Long inputs make results outgrow a first buffer. The last test takes its
 * expected values from ICU itself, called through the function pointers that text::icu::Get()
 * returns, so it needs ICU to be available at run time.
 */
#include "text/icu.h"
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using text::Category;

TEST(UnicodeTest, GeneralCategory) {
    struct {
        char32_t cp;
        const char* want;
    } cases[] = {
        {U'A', "Lu"}, {U'a', "Ll"}, {0x01C5, "Lt"}, {0x02B0, "Lm"}, {0x05D0, "Lo"},
        {0x0301, "Mn"}, {0x0903, "Mc"}, {0x20DD, "Me"}, {U'5', "Nd"}, {0x2160, "Nl"},
        {0x00BD, "No"}, {U' ', "Zs"}, {0x2028, "Zl"}, {0x2029, "Zp"}, {0x0007, "Cc"},
        {0x200B, "Cf"}, {0xE000, "Co"}, {0xD800, "Cs"}, {U'-', "Pd"}, {U'(', "Ps"},
        {U')', "Pe"}, {U'_', "Pc"}, {U'!', "Po"}, {U'+', "Sm"}, {U'$', "Sc"},
        {U'^', "Sk"}, {0x00A9, "So"}, {0x00AB, "Pi"}, {0x00BB, "Pf"}, {0x0378, "Cn"},
        {0x1FAE8, "So"},  // shaking face, new in Unicode 15.0
        {0x11F00, "Mn"},  // Kawi, new in Unicode 15.0
        {0x110000, "Cn"},
    };
    // The final row lies one past the last code point and must come back as unassigned, not fail.
    // The cast to an integer is needed for the message, since C++20 deletes stream output of
    // char32_t to a narrow stream.
    for (const auto& c : cases)
        EXPECT_EQ(text::CategoryName(text::GeneralCategory(c.cp)), c.want) << std::hex << static_cast<uint32_t>(c.cp);
    EXPECT_TRUE(text::IsLetter(0x05D0));
    EXPECT_TRUE(text::IsMark(0x0301));
    EXPECT_TRUE(text::IsNumber(0x00BD));
    // The group tests span several categories: this quotation mark is Pi, not Po, and the fraction
    // above is No, not Nd.
    EXPECT_TRUE(text::IsPunct(0x00AB));
    EXPECT_TRUE(text::IsSymbol(0x00A9));
    EXPECT_FALSE(text::IsLetter(U'5'));
}

TEST(UnicodeTest, SpaceAndPrint) {
    for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                        0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(text::IsSpace(cp)) << std::hex << static_cast<uint32_t>(cp);
    // These look like spaces or separators to some libraries but lack the White_Space property:
    // 0x1C is a control character, and 0x200B and 0xFEFF have no width.
    for (char32_t cp : {0x00, 0x1C, 0x200B, 0x180E, 0xFEFF, 0x41, 0xD800})
        EXPECT_FALSE(text::IsSpace(cp)) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_TRUE(text::IsPrint(U' '));
    EXPECT_TRUE(text::IsPrint(U'~'));
    EXPECT_TRUE(text::IsPrint(0x0301));
    EXPECT_FALSE(text::IsPrint(0x7F));
    // Among spaces the plain one is printable, but the no-break space here and the ideographic
    // space below are not, although IsSpace accepts both.
    EXPECT_FALSE(text::IsPrint(0xA0));
    EXPECT_FALSE(text::IsPrint(0x3000));
    EXPECT_FALSE(text::IsPrint(0x200B));
}

// Every code point against the ranges of Default_Ignorable_Code_Point in the Unicode 15.0
// DerivedCoreProperties.txt.
TEST(UnicodeTest, DefaultIgnorableCodePoints) {
    // Both ends of a range are included, so a single code point is written twice.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    std::size_t n = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const bool want = std::any_of(std::begin(ranges), std::end(ranges),
                                      [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
        // ASSERT stops at the first mismatch; a broken lookup could otherwise report over a
        // million failures.
        ASSERT_EQ(text::IsDefaultIgnorable(cp), want) << std::hex << uint32_t(cp);
        n += want;
    }
    // The sum comes from the ranges above, not from the function under test, so it guards the
    // table against a mistyped bound. The last range alone gives 4096.
    EXPECT_EQ(n, 4174u);
}

TEST(UnicodeTest, Scripts) {
    struct {
        char32_t cp;
        const char* want;
    } cases[] = {
        {U'A', "Latin"}, {0x03B1, "Greek"}, {0x05D0, "Hebrew"}, {0x0628, "Arabic"}, {0x4E2D, "Han"},
        {0x3042, "Hiragana"}, {0xAC00, "Hangul"}, {0x0E01, "Thai"}, {U'1', "Common"}, {0x0301, "Inherited"},
        {0x0378, "Unknown"}, {0x11F04, "Kawi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::ScriptName(text::Script(c.cp)), c.want) << std::hex << static_cast<uint32_t>(c.cp);
    // The expected value is taken from a character of that script, so the test does not depend on
    // the script's number.
    EXPECT_EQ(text::ScriptByName("Arabic"), text::Script(0x0628));
    EXPECT_EQ(text::ScriptByName("arab"), text::Script(0x0628));
    EXPECT_EQ(text::ScriptByName("Han"), text::Script(0x4E2D));
    // -1 marks an unknown name, so callers must check for it before using the result as a script.
    EXPECT_EQ(text::ScriptByName("nonsense"), -1);
    EXPECT_EQ(text::ScriptByName("ja"), -1);  // a locale, not a script
    EXPECT_EQ(text::ScriptByName(""), -1);
}

TEST(UnicodeTest, CaseMapping) {
    EXPECT_EQ(text::ToUpper(U'a'), U'A');
    // Mapping one character can return only one character, so ß stays as it is here, while Upper
    // on a whole string turns it into SS.
    EXPECT_EQ(text::ToUpper(0x00DF), 0x00DFu);  // ß has no one-letter capital
    EXPECT_EQ(text::ToLower(0x03A3), 0x03C3u);
    // The title form differs from the capital: this one character stands for two letters, and only
    // the first of them is raised.
    EXPECT_EQ(text::ToTitle(0x01C6), 0x01C5u);
    struct {
        std::string got, want;
    } cases[] = {
        {text::Upper("stra\xC3\x9F" "e"), "STRASSE"},
        {text::Upper("\xEF\xAC\x81"), "FI"},                           // ﬁ ligature
        {text::Upper("\xCE\xAC\xCE\xBB\xCF\x86\xCE\xB1"), "\xCE\x86\xCE\x9B\xCE\xA6\xCE\x91"},  // accents stay
        {text::Upper("i"), "I"},                                       // no Turkish dotted capital
        {text::Upper("\xC5\x89"), "\xCA\xBCN"},                        // ŉ
        {text::Upper("a\xFF" "b"), "A\xEF\xBF\xBD" "B"},
        {text::Upper(""), ""},
        {text::Lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
        {text::Lower("\xC4\xB0"), "i\xCC\x87"},
        {text::Lower("ABC \xF0\x90\x90\x80"), "abc \xF0\x90\x90\xA8"},  // Deseret: outside the BMP
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    std::string longText(100000, 0);
    // Overwrites the zero bytes two at a time, so the even length is filled with exactly 50000
    // two-byte letters.
    for (size_t i = 0; i < longText.size(); i += 2) longText.replace(i, 2, "\xC3\x9F");
    // In UTF-8 the size stays the same, as ß and SS both take two bytes. Counted in UTF-16 units
    // the text doubles, from 50000 to 100000.
    EXPECT_EQ(text::Upper(longText).size(), 100000u);  // 50000 × "SS": grows past the first buffer
}

TEST(UnicodeTest, Normalisation) {
    struct {
        std::string got, want;
    } cases[] = {
        {text::NFC("e\xCC\x81"), "\xC3\xA9"},
        {text::NFD("\xC3\xA9"), "e\xCC\x81"},
        {text::NFD("\xCE\xAC"), "\xCE\xB1\xCC\x81"},
        {text::NFC("\xE2\x84\xAB"), "\xC3\x85"},       // Ångström sign
        {text::NFKC("\xEF\xAC\x81"), "fi"},
        {text::NFKD("\xE2\x91\xA0"), "1"},
        {text::NFC(""), ""},
        {text::NFC("\xFF"), "\xEF\xBF\xBD"},
        {text::NFD("\xF0\x9D\x85\x9E"), "\xF0\x9D\x85\x97\xF0\x9D\x85\xA5"},  // outside the BMP
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // Forms that grow a text past the first buffer: U+FDFA is eighteen letters in NFKD.
    std::string blessings;
    for (int i = 0; i < 40; ++i) blessings += "\xEF\xB7\xBA";
    // One U+FDFA becomes fifteen Arabic letters of two bytes and three spaces, 30 + 3 = 33 bytes,
    // from an input of three.
    EXPECT_EQ(text::NFKD(blessings).size(), 40u * 33u);
    std::string accents;
    for (int i = 0; i < 50000; ++i) accents += "\xC3\xA9";
    // Each two-byte é becomes e and a two-byte combining accent, three bytes in all.
    EXPECT_EQ(text::NFD(accents).size(), 150000u);
}

// ASCII texts are answered without ICU; the answers must be ICU's.
TEST(UnicodeTest, AsciiTextsMapAsIcuMapsThem) {
    // The text starts with a NUL byte, so the ICU calls below must be given explicit lengths; a
    // search for a terminator would stop at once.
    std::string all;
    for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
    // Widening byte by byte gives correct UTF-16 only because all values are below 0x80. The
    // narrowing in both lambdas relies on the same fact.
    const std::u16string all16(all.begin(), all.end());
    const text::icu::Api& icu = text::icu::Get();
    auto caseMapped = [&](auto fn) {
        // A buffer of the input's length is enough, since mapping ASCII does not lengthen it. A
        // longer result would set an overflow error and fail the check below. The empty locale
        // name selects ICU's root rules, so the result does not depend on the machine's language.
        std::u16string out(all16.size(), u'\0');
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = fn(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       reinterpret_cast<const UChar*>(all16.data()), static_cast<int32_t>(all16.size()), "", &err);
        EXPECT_TRUE(U_SUCCESS(err));
        return std::string(out.begin(), out.begin() + n);
    };
    auto normalized = [&](auto get) {
        UErrorCode err = U_ZERO_ERROR;
        std::u16string out(all16.size(), u'\0');
        // get runs first and shares err with normalize. ICU functions do nothing when handed an
        // error already set, so the one check afterwards covers both calls.
        int32_t n = icu.normalize(get(&err), reinterpret_cast<const UChar*>(all16.data()), static_cast<int32_t>(all16.size()),
                                  reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &err);
        EXPECT_TRUE(U_SUCCESS(err));
        return std::string(out.begin(), out.begin() + n);
    };
    EXPECT_EQ(text::Upper(all), caseMapped(icu.strToUpper));
    EXPECT_EQ(text::Lower(all), caseMapped(icu.strToLower));
    EXPECT_EQ(text::NFC(all), normalized(icu.getNFCInstance));
    EXPECT_EQ(text::NFD(all), normalized(icu.getNFDInstance));
    EXPECT_EQ(text::NFKC(all), normalized(icu.getNFKCInstance));
    EXPECT_EQ(text::NFKD(all), normalized(icu.getNFKDInstance));
    EXPECT_EQ(text::Upper("Saturday 0"), "SATURDAY 0");
    EXPECT_EQ(text::Lower("Pick Up"), "pick up");
}

}  // namespace
