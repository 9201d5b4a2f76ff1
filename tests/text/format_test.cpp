/*
 * Checks printf-style formatting and the errors built on it. Most formatting tests collect pairs
 * of actual and expected text and hand them to one comparing helper, grouped by argument kind:
 * quoted text, floats, whole numbers, lists and maps, and faulty format strings. The Errorf tests
 * then check that %w both prints an error and keeps it as the cause, so that text::Is and text::As
 * can find it by type through several layers. How the cause is obtained depends on where Errorf is
 * called: inside a handler, with a temporary, or with an exception_ptr.
 */
#include "text/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

namespace shapes {

struct Point {
    int x, y;
};

// Stands in the namespace of Point, where argument-dependent lookup can find it. Handing ph on
// unchanged applies the caller's flags to both numbers, which is why %03d gives (001,002) and not
// one padded whole.
void AppendValue(std::string& out, const Point& p, const text::Placeholder& ph) {
    out.push_back('(');
    text::AppendArg(out, p.x, ph);
    out.push_back(',');
    text::AppendArg(out, p.y, ph);
    out.push_back(')');
}

}  // namespace shapes

namespace {

struct Case {
    std::string got;
    std::string want;
};

// The strings are all built before the first comparison, so an exception from any row ends the
// test with no row compared. A mismatch does not stop the loop, and the row number in its message
// counts from 0.
void expectAll(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "row " << i;
}

TEST(FormatTest, Quote) {
    using text::Format;
    // Width counts the quotes as well: "ab" takes 4 characters, so %6q adds two spaces. Precision
    // cuts the text before quoting, so %.2q of abcd still has both quotes. An integer or a
    // char32_t is quoted as one character in single quotes, and there the double quote needs no
    // backslash.
    expectAll({
        {Format("%q", ""), R"("")"},
        {Format("%q", "abc"), R"("abc")"},
        {Format("%q", "it's"), R"("it's")"},
        {Format("%q", R"(a"b\c)"), R"("a\"b\\c")"},
        {Format("%q", "\a\b\f\n\r\t\v"), R"("\a\b\f\n\r\t\v")"},
        {Format("%q", std::string("\x00\x1f\x7f", 3)), R"("\x00\x1f\x7f")"},
        {Format("%q", "é€😀"), "\"é€😀\""},
        {Format("%q", "e\xCC\x81"), "\"e\xCC\x81\""},          // combining mark: printable
        {Format("%q", "\xff"), R"("\xff")"},                    // invalid byte
        {Format("%q", "\xe2\x82"), R"("\xe2\x82")"},           // truncated sequence
        {Format("%q", "a\xC2\xA0" "b"), R"("a\u00a0b")"},      // no-break space
        {Format("%q", "\xC2\xAD"), R"("\u00ad")"},             // soft hyphen (Cf)
        {Format("%q", "\xE2\x80\x8B"), R"("\u200b")"},         // zero width space
        {Format("%q", "\xE2\x80\xA8"), R"("\u2028")"},         // line separator
        {Format("%q", "\xE3\x80\x80"), R"("\u3000")"},         // ideographic space
        {Format("%q", "\xEE\x80\x80"), R"("\ue000")"},         // private use
        {Format("%q", "\xF3\xA0\x80\x81"), R"("\U000e0001")"}, // language tag
        {Format("%q", "\xF4\x8F\xBF\xBF"), R"("\U0010ffff")"}, // unassigned
        {Format("%q", "\xC2\x85"), R"("\u0085")"},             // C1 control
        {Format("%+q", "é\n"), R"("\u00e9\n")"},
        {Format("%.2q", "abcd"), R"("ab")"},
        {Format("%6q|%-6q|", "ab", "ab"), R"(  "ab"|"ab"  |)"},
        {Format("%q", U'x'), "'x'"},
        {Format("%q", U'\''), R"('\'')"},
        {Format("%q", U'"'), R"('"')"},
        {Format("%q", U'\n'), R"('\n')"},
        {Format("%q", 0x1F600), "'😀'"},
        {Format("%q", std::vector<std::string>{"a", "b c"}), R"(["a" "b c"])"},
        {Format("%q", std::runtime_error("no \"x\"")), R"("no \"x\"")"},
        {text::Quote("tab\there"), R"("tab\there")"},
        {text::QuoteRune(0x7F), R"('\x7f')"},
    });
}

TEST(FormatTest, EscapeControlsLeavesTextAndLineBreaks) {
    using text::EscapeControls;
    // Unlike %q, this keeps quotes, backslashes, line feeds and tabs as they are and adds no
    // quotes around the text. A carriage return is still escaped.
    expectAll({
        {EscapeControls("plain \"quoted\" back\\slash"), "plain \"quoted\" back\\slash"},
        {EscapeControls("two\nlines\tand a tab"), "two\nlines\tand a tab"},
        {EscapeControls("\x1b]0;title\x07\x1b[2J"), R"(\x1b]0;title\a\x1b[2J)"},
        {EscapeControls("cr\rdel\x7f"), R"(cr\rdel\x7f)"},
        {EscapeControls(std::string("nul\0", 4)), R"(nul\x00)"},
        {EscapeControls("\xC2\x9B" "31m"), R"(\u009b31m)"},  // C1 control sequence introducer
        {EscapeControls("\xff\xe2\x82"), R"(\xff\xe2\x82)"},  // invalid bytes
        {EscapeControls("שלום \xE2\x80\x8F é 😀"), "שלום \xE2\x80\x8F é 😀"},  // marks and letters stay
    });
}

TEST(FormatTest, Floats) {
    using text::Format;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a precision, %g prints the fewest digits that read back to the same value, and takes
    // the exponent form below 0.0001 and from 1e6 on: 999999 stays plain, 1e6 does not. With a
    // precision, exact halves go to the even digit, so both 1.5 and 2.5 give 2 under %.0f. Zero
    // padding goes between sign and digits, as in -0003.14, but infinity is padded with spaces.
    expectAll({
        {Format("%g", 0.0), "0"},
        {Format("%g", -0.0), "-0"},
        {Format("%g", 1.0), "1"},
        {Format("%g", 1.5), "1.5"},
        {Format("%g", -2.5), "-2.5"},
        {Format("%g", 0.02), "0.02"},
        {Format("%g", 0.1 + 0.2), "0.30000000000000004"},
        {Format("%g", 1.0 / 3), "0.3333333333333333"},
        {Format("%g", 0.0001), "0.0001"},
        {Format("%g", 0.00001), "1e-05"},
        {Format("%g", 0.000015), "1.5e-05"},
        {Format("%g", 100000.0), "100000"},
        {Format("%g", 123456.0), "123456"},
        {Format("%g", 999999.0), "999999"},
        {Format("%g", 1e6), "1e+06"},
        {Format("%g", 1234567.0), "1.234567e+06"},
        {Format("%g", 12345.678), "12345.678"},
        {Format("%g", 1e21), "1e+21"},
        {Format("%g", 1e100), "1e+100"},
        {Format("%g", 1.7976931348623157e308), "1.7976931348623157e+308"},
        {Format("%g", 5e-324), "5e-324"},
        {Format("%g", inf), "+Inf"},
        {Format("%g", -inf), "-Inf"},
        {Format("%g", nan), "NaN"},
        {Format("%v", 0.5), "0.5"},
        {Format("%v", 1e6), "1e+06"},
        {Format("%s", 2.25), "2.25"},
        {Format("%v", 0.1f), "0.1"},
        {Format("%v", static_cast<double>(0.1f)), "0.10000000149011612"},
        {Format("%g", 3), "3"},
        {Format("%g", 1000000), "1e+06"},
        {Format("%.0f", 0.5), "0"},
        {Format("%.0f", 1.5), "2"},
        {Format("%.0f", 2.5), "2"},
        {Format("%.0f", -2.5), "-2"},
        {Format("%.0f", 1234.7), "1235"},
        {Format("%.1f", 0.25), "0.2"},
        {Format("%.1f", 0.35), "0.3"},  // 0.34999999999999997779...
        {Format("%.1f", 2.0), "2.0"},
        {Format("%.3f", 0.02), "0.020"},
        {Format("%f", 1.5), "1.500000"},
        {Format("%e", 1234.5678), "1.234568e+03"},
        {Format("%E", 1234.5678), "1.234568E+03"},
        {Format("%.2e", 0.0), "0.00e+00"},
        {Format("%.3g", 1234.5), "1.23e+03"},
        {Format("%.3g", 0.0001234), "0.000123"},
        {Format("%.3g", 1.0), "1"},
        {Format("%G", 1e-7), "1E-07"},
        {Format("%8.2f|", 3.14159), "    3.14|"},
        {Format("%-8.2f|", 3.14159), "3.14    |"},
        {Format("%08.2f", -3.14159), "-0003.14"},
        {Format("%+g", 1.5), "+1.5"},
        {Format("% g", 1.5), " 1.5"},
        {Format("%+v", nan), "+NaN"},
        {Format("%08v", inf), "    +Inf"},
        {Format("%d", 1.5), "%!d(1.5)"},
    });
}

TEST(FormatTest, WholeNumbers) {
    using text::Format;
    // The sign counts towards the width, so %05d of -42 has two zeros, not three. Precision sets a
    // least number of digits, and a zero with precision 0 prints nothing. A char32_t shows as a
    // character under %v and as its number under %d, while a plain int needs %c to show as a
    // character. A number past the last code point, 0x10FFFF, becomes U+FFFD.
    expectAll({
        {Format("%d", 42), "42"},
        {Format("%d", -42), "-42"},
        {Format("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Format("%d", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Format("%v", static_cast<short>(-7)), "-7"},
        {Format("%d", static_cast<unsigned char>(200)), "200"},
        {Format("%s", 12), "12"},
        {Format("%04x", 0x483), "0483"},
        {Format("0x%08x", 0xe00002c7u), "0xe00002c7"},
        {Format("usb %04x:%04x", 0x0483, 0x5743), "usb 0483:5743"},
        {Format("%04X", 0xabc), "0ABC"},
        {Format("%x", -255), "-ff"},
        {Format("%#x", 255), "0xff"},
        {Format("%o", 8), "10"},
        {Format("%#o", 8), "010"},
        {Format("%O", 8), "0o10"},
        {Format("%b", 5), "101"},
        {Format("%5d|%-5d|", 42, 42), "   42|42   |"},
        {Format("%05d", -42), "-0042"},
        {Format("%02d:%02d", 7, 30), "07:30"},
        {Format("%+d %+d", 5, -5), "+5 -5"},
        {Format("%.3d", 7), "007"},
        {Format("[%.0d]", 0), "[]"},
        {Format("%c%c", 65, 0x20AC), "A€"},
        {Format("%c", 0x110000), "\xEF\xBF\xBD"},
        {Format("%U", 0x1F600), "U+1F600"},
        {Format("%U", 65), "U+0041"},
        {Format("%c|%v|%d", U'é', U'é', U'é'), "é|é|233"},
        {Format("%v %t", true, false), "true false"},
        {Format("%d", true), "%!d(true)"},
        {Format("%g", 1e6f), "1e+06"},
    });
}

TEST(FormatTest, TextsListsAndMaps) {
    using text::Format;
    std::string s = "str";
    std::string_view sv = "view";
    const char* none = nullptr;
    // Width and precision count code points, not bytes: two ideographs take six bytes, yet %5s
    // still adds three spaces. In a list the verb and its flags go to the elements, so %02d gives
    // [01 02] and the brackets are not padded. The map was filled with b first, but std::map
    // iterates in key order.
    expectAll({
        {Format("%s %s %s %s", "lit", s, sv, 'c'), "lit str view c"},
        {Format("%v", none), "<nil>"},
        {Format("%v", nullptr), "<nil>"},
        {Format("%-4s|", "é"), "é   |"},
        {Format("%5s", "日本"), "   日本"},
        {Format("%.2s", "日本語"), "日本"},
        {Format("%x % x %X", "hi", "hi", "\xff"), "6869 68 69 FF"},
        {Format("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
        {Format("%v", std::vector<int>{1, 2, 3}), "[1 2 3]"},
        {Format("%v", std::vector<int>{}), "[]"},
        {Format("%v", std::vector<double>{1e6, 0.5}), "[1e+06 0.5]"},
        {Format("%v", std::vector<std::vector<int>>{{1, 2}, {3}}), "[[1 2] [3]]"},
        {Format("%02d", std::vector<int>{1, 2}), "[01 02]"},
        {Format("%v", std::map<std::string, int>{{"b", 2}, {"a", 1}}), "map[a:1 b:2]"},
        {Format("%v", std::map<std::string, std::vector<std::string>>{{"k", {"x", "y"}}}), "map[k:[x y]]"},
        {Format("%v", std::map<int, bool>{}), "map[]"},
        {Format("%v", shapes::Point{1, -2}), "(1,-2)"},
        {Format("%03d", shapes::Point{1, 2}), "(001,002)"},
        {Format("%v", std::vector<shapes::Point>{{1, 2}}), "[(1,2)]"},
        {Format("%v", std::runtime_error("boom")), "boom"},
        {Format("%w", std::runtime_error("boom")), "boom"},
    });
}

TEST(FormatTest, MistakesShowInTheText) {
    using text::Format;
    // A faulty format string or argument list does not throw; the fault is written into the result
    // beside the text that could be formatted. A placeholder left without an argument reports
    // MISSING, a left-over argument is appended as EXTRA, and an unknown verb is shown with the
    // argument's value. The refused width uses up its argument, since no EXTRA follows BADWIDTH.
    expectAll({
        {Format("100%%"), "100%"},
        {Format("%d%%", 5), "5%"},
        {Format("no placeholders"), "no placeholders"},
        {Format(""), ""},
        {Format("%d %s", 1), "1 %!s(MISSING)"},
        {Format("x", 1, "a"), "x%!(EXTRA 1, a)"},
        {Format("%d", "hi"), "%!d(hi)"},
        {Format("%z", 1), "%!z(1)"},
        {Format("%t", "yes"), "%!t(yes)"},
        {Format("end %"), "end %!(NOVERB)"},
        {Format("%99999d", 1), "%!(BADWIDTH)"},
        {Format("%é", 1), "%!é(1)"},
    });
}

// Errors that callers may look for under several layers of context.
struct NotFound : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Derives from NotFound so that the tests can tell a search by exact type from one that also
// accepts a base class.
struct Special : NotFound {
    using NotFound::NotFound;
};
// An error type with a field of its own that repeats the message of its cause instead of adding
// context. The same inner pointer supplies both message and cause, and neither use moves from it,
// so the order in which the two arguments are evaluated does not matter.
struct Coded : text::Error {
    Coded(int code, std::exception_ptr inner) : text::Error(text::Message(inner), inner), code(code) {}
    int code;
};

TEST(ErrorfTest, WrapsTheHandledErrorItself) {
    try {
        throw NotFound("open a.yaml: no such file or directory");
    } catch (const NotFound& e) {
        // Must run inside the handler: there std::current_exception can give shared ownership of
        // the exception being handled, which a plain reference cannot.
        text::Error w = text::Errorf("loading %s: %w", "a", e);
        EXPECT_STREQ(w.what(), "loading a: open a.yaml: no such file or directory");
        const NotFound* found = text::As<NotFound>(w);
        ASSERT_NE(found, nullptr);
        // This identity needs std::current_exception to refer to the handled object. The standard
        // also lets an implementation return a copy, and there the check would fail.
        EXPECT_EQ(found, &e);  // the very object, not a copy
        EXPECT_TRUE(text::Is<std::runtime_error>(w));
    }
}

TEST(ErrorfTest, KeepsTheDynamicTypeOfAHandledError) {
    try {
        throw Special("deep");
    } catch (const std::exception& e) {
        // The static type of e is std::exception, so copying through it would slice the object
        // down to that base. Special can be found below only if the cause is the thrown object
        // itself.
        text::Error w = text::Errorf("ctx: %w", e);
        EXPECT_TRUE(text::Is<Special>(w));
        EXPECT_TRUE(text::Is<NotFound>(w));
    }
}

TEST(ErrorfTest, CopiesAnErrorMadeOnTheSpot) {
    // No exception is being handled here, and the temporary dies at the end of this statement, so
    // w must own a copy for the lookups below to be valid.
    text::Error w = text::Errorf("ctx: %w", NotFound("gone"));
    EXPECT_STREQ(w.what(), "ctx: gone");
    ASSERT_TRUE(text::Is<NotFound>(w));
    EXPECT_STREQ(text::As<NotFound>(w)->what(), "gone");
}

TEST(ErrorfTest, ChainsThroughSeveralLayers) {
    text::Error inner = text::Errorf("read: %w", NotFound("missing"));
    text::Error outer = text::Errorf("config: %w", inner);
    // Each layer's text already contains that of its cause, so what() gives the whole story
    // without a walk down the chain.
    EXPECT_STREQ(outer.what(), "config: read: missing");
    EXPECT_TRUE(text::Is<NotFound>(outer));
    EXPECT_FALSE(text::Is<std::logic_error>(outer));
    // Other modules' wrapping errors derive from text::Error and are walked the same way.
    Coded coded(4, std::make_exception_ptr(outer));
    EXPECT_STREQ(coded.what(), "config: read: missing");
    EXPECT_TRUE(text::Is<NotFound>(coded));
    // The search starts at the outermost error, so it returns coded itself and the added field can
    // be read.
    EXPECT_EQ(text::As<Coded>(coded)->code, 4);
}

TEST(ErrorfTest, TakesExceptionPointersAndNestedExceptions) {
    std::exception_ptr p;
    try {
        throw NotFound("x");
    } catch (...) {
        // The pointer keeps the exception alive after the handler ends. Errorf is then called with
        // nothing being handled, so the cause can come from its argument alone.
        p = std::current_exception();
    }
    text::Error w = text::Errorf("y: %w", p);
    EXPECT_STREQ(w.what(), "y: x");
    EXPECT_TRUE(text::Is<NotFound>(w));
    EXPECT_TRUE(text::Is<NotFound>(p));

    try {
        try {
            throw NotFound("inner");
        } catch (...) {
            // Throws an object that is both the runtime_error and a std::nested_exception holding
            // NotFound. It is no text::Error and has no Cause(), so the search must follow the
            // standard nesting as well.
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception& e) {
        EXPECT_TRUE(text::Is<NotFound>(e));
    }
}

TEST(ErrorfTest, WithoutAnErrorThereIsNoCause) {
    EXPECT_EQ(text::Errorf("plain %d", 1).Cause(), nullptr);
    // A value that is no error still prints under %w, as %v would print it, but leaves the cause
    // empty.
    text::Error w = text::Errorf("%w", "not an error");
    EXPECT_STREQ(w.what(), "not an error");
    EXPECT_EQ(w.Cause(), nullptr);
    EXPECT_STREQ(text::Errorf("%w", std::exception_ptr()).what(), "<nil>");
    // The first %w is the cause; both are printed.
    text::Error two = text::Errorf("%w; %w", NotFound("a"), std::logic_error("b"));
    // Only a has to be reachable by type afterwards; b is checked in the message alone.
    EXPECT_STREQ(two.what(), "a; b");
    EXPECT_TRUE(text::Is<NotFound>(two));
}

}  // namespace
