#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "py/internal.h"
#include "sys/number.h"
#include "python.h"

namespace {

using py::Value;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
const double kInf = std::numeric_limits<double>::infinity();

// The Error text of what f raises, or "" when it raises nothing.
template <class F>
std::string raised(F f) {
    try {
        f();
    } catch (const py::Exception& e) {
        return e.Error();
    }
    return "";
}

TEST(Parse, CleanNumber) {
    struct Case {
        const char* in;
        const char* out;
        bool ok;
    };
    const Case cases[] = {
        {" 1_000.5 ", "1000.5", true}, {"1e1_0", "1e10", true}, {"", "", true}, {" \t", "", true},
        {"1__0", "", false},           {"_1", "", false},       {"1_", "", false}, {"1_.5", "", false},
        {"1._5", "", false},           {"+_1", "", false},      {"a_1", "", false}, {"\x1c" "7\x1f", "7", true},
    };
    for (const auto& c : cases) {
        auto [out, ok] = py::cleanNumber(c.in);
        EXPECT_EQ(ok, c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
        }
    }
}

TEST(Parse, FloatOfTexts) {
    struct Case {
        const char* in;
        double want;  // NaN stands for NaN
        bool ok;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {" 1_000.5 ", 1000.5, true},
        {"1e1_0", 1e10, true},
        {"1e500", kInf, true},
        {"-1e500", -kInf, true},
        {"1e-500", 0.0, true},
        {"Infinity", kInf, true},
        {"-inf", -kInf, true},
        {"+iNF", kInf, true},
        {"NaN", nan, true},
        {"-nan", nan, true},
        {".5", 0.5, true},
        {"5.", 5.0, true},
        {"\xe2\x80\x83" "2.5\xe3\x80\x80", 2.5, true},  // Unicode spaces are stripped
        {"1__0", 0, false},
        {"_1", 0, false},
        {"1_", 0, false},
        {"0x10", 0, false},
        {"1p3", 0, false},
        {"+-inf", 0, false},
        {"--nan", 0, false},
        {"", 0, false},
        {"   ", 0, false},
        {".", 0, false},
        {"1e", 0, false},
        {"infinit", 0, false},
        {"\xd9\xa1", 0, false},  // ARABIC-INDIC DIGIT ONE: ASCII digits only
    };
    for (const auto& c : cases) {
        if (!c.ok) {
            EXPECT_EQ(raised([&] { py::Float(c.in); }),
                      "ValueError: could not convert string to float: " + py::StrRepr(c.in))
                << c.in;
            continue;
        }
        double got = py::Float(c.in);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got)) << c.in;
        } else {
            EXPECT_EQ(got, c.want) << c.in;
            EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.in;
        }
    }
    EXPECT_TRUE(std::signbit(py::Float("-1e-500")));
    EXPECT_EQ(raised([] { py::Float("+-inf"); }), "ValueError: could not convert string to float: '+-inf'");
}

TEST(Parse, FloatOfOtherKinds) {
    EXPECT_EQ(py::Float(true), 1.0);
    EXPECT_EQ(py::Float(false), 0.0);
    EXPECT_EQ(py::Float(int64_t(9007199254740993)), 9007199254740992.0);  // nearest, ties to even
    EXPECT_EQ(py::Float(2.5), 2.5);
    EXPECT_EQ(py::Float(py::BigInt("-100000000000000000000")), -1e20);
    EXPECT_EQ(py::Float(py::BigInt(std::string(400, '9'))), kInf);
    EXPECT_EQ(raised([] { py::Float(py::List{}); }),
              "TypeError: float() argument must be a string or a real number, not 'list'");
    EXPECT_EQ(raised([] { py::Float(Value()); }),
              "TypeError: float() argument must be a string or a real number, not 'NoneType'");
    EXPECT_EQ(raised([] { py::Float(py::NewDict()); }),
              "TypeError: float() argument must be a string or a real number, not 'dict'");
    EXPECT_EQ(raised([] { py::Float(py::Date{"x"}); }),
              "TypeError: float() argument must be a string or a real number, not 'date'");
}

TEST(Parse, IntOfTexts) {
    struct Case {
        std::string in;
        int64_t want;
        bool ok;
    };
    const Case cases[] = {
        {" 42 ", 42, true},
        {"+7", 7, true},
        {"-7", -7, true},
        {"4_2", 42, true},
        {"007", 7, true},
        {"-0", 0, true},
        {"9223372036854775807", kMax, true},
        {"-9223372036854775808", kMin, true},
        // Beyond the range a text gives the end on its side (Python would give a larger int).
        {std::string(20, '9'), kMax, true},
        {"-" + std::string(20, '9'), kMin, true},
        {"9223372036854775808", kMax, true},
        {"-9223372036854775809", kMin, true},
        {std::string(100000, '7'), kMax, true},
        // Texts whose value passes 2^64 at the last digit: by the multiplication, by the added
        // digit, and on the negative side; none may wrap to a small number.
        {"18446744073709551620", kMax, true},
        {"18446744073709560716", kMax, true},
        {"18446744073709551616", kMax, true},
        {"18446744073709551619", kMax, true},
        {"-92233720368547758080", kMin, true},
        {"-18446744073709551616", kMin, true},
        {"36893488147419103232", kMax, true},
        {"+184467440737095516160000", kMax, true},
        {"+-7", 0, false},
        {"--7", 0, false},
        {"", 0, false},
        {"+", 0, false},
        {"-", 0, false},
        {"12.5", 0, false},
        {"1__0", 0, false},
        {"0x10", 0, false},
        {"1e3", 0, false},
        {"- 5", 0, false},
        {"\xd9\xa1", 0, false},
    };
    for (const auto& c : cases) {
        if (!c.ok) {
            EXPECT_EQ(raised([&] { py::Int(c.in); }),
                      "ValueError: invalid literal for int() with base 10: " + py::StrRepr(c.in))
                << c.in;
            continue;
        }
        EXPECT_EQ(py::Int(c.in), c.want) << c.in.substr(0, 40);
    }
    EXPECT_EQ(raised([] { py::Int("12.5"); }), "ValueError: invalid literal for int() with base 10: '12.5'");
}

TEST(Parse, IntOfOtherKinds) {
    EXPECT_EQ(py::Int(2.9), 2);
    EXPECT_EQ(py::Int(-2.9), -2);
    EXPECT_EQ(py::Int(-0.0), 0);
    EXPECT_EQ(py::Int(true), 1);
    EXPECT_EQ(py::Int(false), 0);
    EXPECT_EQ(py::Int(int64_t(-5)), -5);
    EXPECT_EQ(py::Int(py::BigInt("123456789012345678901234")), kMax);
    EXPECT_EQ(py::Int(py::BigInt("-123456789012345678901234")), kMin);
    // Floats beyond the range are clamped.
    EXPECT_EQ(py::Int(1e300), kMax);
    EXPECT_EQ(py::Int(-1e300), kMin);
    EXPECT_EQ(raised([] { py::Int(std::nan("")); }), "ValueError: cannot convert float NaN to integer");
    EXPECT_EQ(raised([] { py::Int(kInf); }), "OverflowError: cannot convert float infinity to integer");
    EXPECT_EQ(raised([] { py::Int(-kInf); }), "OverflowError: cannot convert float infinity to integer");
    EXPECT_EQ(raised([] { py::Int(Value()); }),
              "TypeError: int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
    EXPECT_EQ(raised([] { py::Int(py::List{1}); }),
              "TypeError: int() argument must be a string, a bytes-like object or a real number, not 'list'");
}

// Texts of digits around the ends of the range and past 2^64, against a reading in 128 bits
// that stops growing once it is past the range.
TEST(Parse, IntOfDigitTextsSaturates) {
    std::mt19937_64 rng(4211);
    auto reference = [](const std::string& t) {
        const bool neg = t[0] == '-';
        const __int128 limit = neg ? -__int128(kMin) : __int128(kMax);
        __int128 v = 0;
        for (std::size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0; i < t.size(); i++) {
            v = v * 10 + (t[i] - '0');
            if (v > limit) return neg ? kMin : kMax;
        }
        return int64_t(neg ? -v : v);
    };
    const std::string edges[] = {"9223372036854775807", "9223372036854775808", "18446744073709551615",
                                 "18446744073709551616", "1844674407370955161", "922337203685477580"};
    for (int i = 0; i < 200000; i++) {
        std::string t;
        const int sign = int(rng() % 3);
        if (sign == 1) t = "-";
        if (sign == 2) t = "+";
        if (rng() % 4 == 0) t.append(rng() % 3, '0');
        if (rng() % 2 == 0) {
            // An edge with its last digits changed or a few more digits put after it.
            std::string e = edges[rng() % std::size(edges)];
            const std::size_t keep = e.size() - rng() % 4;
            const std::size_t more = rng() % 5;
            e.resize(keep);
            while (e.size() < keep + more) e.push_back(char('0' + rng() % 10));
            t += e;
        } else {
            const int n = 1 + int(rng() % 24);
            for (int j = 0; j < n; j++) t.push_back(char('0' + rng() % 10));
        }
        ASSERT_EQ(py::Int(t), reference(t)) << t;
    }
}

TEST(Parse, IntBase) {
    struct Case {
        std::string in;
        int64_t base;
        int64_t want;
        bool ok;
    };
    const Case cases[] = {
        {"0x1f", 0, 31, true},    {"0X1F", 0, 31, true},   {"0x_1f", 0, 31, true},   {"-0x1f", 0, -31, true},
        {"0o17", 0, 15, true},    {"0b101", 0, 5, true},   {"1_000", 0, 1000, true}, {"0_0", 0, 0, true},
        {"00", 0, 0, true},       {"0", 0, 0, true},       {" +12 ", 0, 12, true},   {"-00", 0, 0, true},
        {"0x1f", 16, 31, true},   {"1f", 16, 31, true},    {"0b1", 16, 177, true},   {"zz", 36, 1295, true},
        {"0o7", 8, 7, true},      {"101", 2, 5, true},     {"9223372036854775807", 0, kMax, true},
        {"-9223372036854775807", 0, -kMax, true},
        {"0x7fffffffffffffff", 0, kMax, true},
        // Refused below.
        {"010", 0, 0, false},     {"0x", 0, 0, false},     {"0x__1", 0, 0, false},   {"1__0", 0, 0, false},
        {"+-5", 0, 0, false},     {"--5", 0, 0, false},    {"", 0, 0, false},        {"+", 0, 0, false},
        {"_1", 0, 0, false},      {"1_", 0, 0, false},     {"0_1", 0, 0, false},     {"12a", 0, 0, false},
        {"2", 2, 0, false},       {"0x1f", 8, 0, false},   {"1", 1, 0, false},       {"1", 37, 0, false},
        {"1", -1, 0, false},      {"0b", 0, 0, false},     {"- 5", 0, 0, false},
        // No saturation here, and the magnitude of the smallest integer is too large.
        {std::string(20, '9'), 0, 0, false},
        {"9223372036854775808", 0, 0, false},
        {"-9223372036854775808", 0, 0, false},
        {"0x8000000000000000", 0, 0, false},
        {std::string(100000, '1'), 2, 0, false},
    };
    for (const auto& c : cases) {
        if (!c.ok) {
            EXPECT_EQ(raised([&] { py::IntBase(c.in, c.base); }),
                      "ValueError: invalid literal for int() with base " + std::to_string(c.base) + ": " +
                          py::StrRepr(c.in))
                << c.in.substr(0, 40) << " base " << c.base;
            continue;
        }
        EXPECT_EQ(py::IntBase(c.in, c.base), c.want) << c.in << " base " << c.base;
    }
    EXPECT_EQ(raised([] { py::IntBase("010", 0); }), "ValueError: invalid literal for int() with base 0: '010'");
}

TEST(Parse, LongTexts) {
    const std::string digits(1000000, '7');
    EXPECT_EQ(py::Float(digits), std::numeric_limits<double>::infinity());
    EXPECT_EQ(py::Float("0." + std::string(1000000, '0') + "1"), 0.0);
    EXPECT_EQ(py::Float("1" + std::string(1000000, '0') + "e-1000000"), 1.0);
    EXPECT_EQ(py::Float(" 1e99999999999999999999 "), std::numeric_limits<double>::infinity());
    EXPECT_EQ(py::Int("-" + digits), kMin);
    EXPECT_EQ(py::Int(std::string(1000000, '0') + "12"), 12);
    EXPECT_EQ(py::IntBase(std::string(1000000, ' ') + "0x" + std::string(1000, '0') + "1f", 0), 31);
    EXPECT_NE(raised([&] { py::IntBase(digits, 10); }), "");
    // The message quotes the whole text, as float() does in Python.
    EXPECT_EQ(raised([&] { py::Float(digits + "x"); }), "ValueError: could not convert string to float: '" + digits + "x'");
}

TEST(Parse, MustStr) {
    EXPECT_EQ(py::MustStr("abc", "lower"), "abc");
    EXPECT_EQ(raised([] { py::MustStr(5, "lower"); }), "TypeError: lower");
    // The message is taken as it is, not as a format.
    EXPECT_EQ(raised([] { py::MustStr(Value(), "100%d"); }), "TypeError: 100%d");
    try {
        py::MustStr(5, "lower");
    } catch (const py::Exception& e) {
        EXPECT_EQ(e.Type, "TypeError");
        EXPECT_EQ(e.Msg, "lower");
    }
}

// ---- Against Python ----

// Texts built of number pieces. U+001C to U+001F are left out: this module strips them as
// white space (the one white-space test of the program), where Python's float() and int()
// refuse them.
struct Gen {
    std::mt19937_64 rng{1216};
    std::string text() {
        static const char* atoms[] = {"0", "1", "7", "9", "_", "+", "-", ".", "e", "E", " ", "x",
                                      "X", "o", "b", "f", "a", "inf", "nan", "infinity", "0x",
                                      "0o", "0b", "00", "\t", "\n", "p", "Z", "9999999999"};
        std::string s;
        int n = 1 + int(rng() % 6);
        for (int i = 0; i < n; i++) s += atoms[rng() % (sizeof atoms / sizeof *atoms)];
        return s;
    }
};

// What a py function gives, in the form of the reference: the str() of the result or the
// exception's text.
template <class F>
std::string outcome(F f) {
    try {
        return f();
    } catch (const py::Exception& e) {
        return e.Error();
    }
}

bool isInteger(const std::string& s) { return !s.empty() && s.find(':') == std::string::npos; }

// Texts stay short: Python's int() cuts the quoted text of its message at 200 characters and
// refuses more than 4300 digits, where this module quotes and reads any length.
TEST(Parse, AgreesWithPython) {
    Gen g;
    std::vector<std::string> texts = {"42", " 42 ", "+7", "+-7", "4_2", "", "+", "12.5", "0x1f",
                                      "0X1F", "0x_1f", "-0x1f", "0o17", "0b101", "1_000", "0_0",
                                      "00", "010", "0x", "0x__1", "1__0", "--5", "Infinity", "-inf",
                                      "NaN", "1e500", "-1e500", "1e-500", "1e1_0", "_1", "1_"};
    for (int i = 0; i < 6000; i++) texts.push_back(g.text());
    std::vector<std::string> exprs;
    for (const auto& t : texts) {
        const std::string x = pytest::pyText(t);
        exprs.push_back("float(" + x + ")");
        exprs.push_back("int(" + x + ")");
        exprs.push_back("int(" + x + ", 0)");
    }
    // Floats and integers through float() and int().
    std::vector<double> floats;
    for (int i = 0; i < 2000; i++) {
        double f = std::ldexp(double(int64_t(g.rng() >> 11)) - double(1LL << 52), int(g.rng() % 71) - 60);  // below 2^63 in magnitude
        floats.push_back(f);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%a", f);
        exprs.push_back(std::string("int(float.fromhex('") + buf + "'))");
    }
    std::vector<std::string> bigs;
    for (int i = 0; i < 500; i++) {
        std::string d = g.rng() % 2 ? "-" : "";
        d.push_back(char('1' + g.rng() % 9));
        int n = 18 + int(g.rng() % 300);
        for (int j = 0; j < n; j++) d.push_back(char('0' + g.rng() % 10));
        bigs.push_back(d);
        exprs.push_back("float(" + d + ")");
    }
    auto got = pytest::Eval(exprs);
    if (!got) GTEST_SKIP() << "no /usr/bin/python3";
    auto fl = [](double f) { return py::FloatRepr(f); };
    std::size_t k = 0;
    for (const auto& t : texts) {
        EXPECT_EQ(outcome([&] { return fl(py::Float(t)); }), (*got)[k]) << exprs[k];
        k++;
        std::string want = (*got)[k];
        // Where Python gives an integer beyond 64 bits, int() of a text gives the end of the
        // range on its side.
        if (isInteger(want) && !sys::ParseInt(want)) want = std::to_string(want[0] == '-' ? kMin : kMax);
        EXPECT_EQ(outcome([&] { return std::to_string(py::Int(t)); }), want) << exprs[k];
        k++;
        want = (*got)[k];
        // int(x, 0) refuses a value beyond 64 bits (and the magnitude of the smallest) with
        // the invalid-literal message.
        if (isInteger(want) && (!sys::ParseInt(want) || want == std::to_string(kMin)))
            want = "ValueError: invalid literal for int() with base 0: " + py::StrRepr(t);
        EXPECT_EQ(outcome([&] { return std::to_string(py::IntBase(t, 0)); }), want) << exprs[k];
        k++;
    }
    for (double f : floats) {
        EXPECT_EQ(std::to_string(py::Int(f)), (*got)[k]) << exprs[k];
        k++;
    }
    for (const auto& d : bigs) {
        // Python refuses an int too large for a float; the nearest float is infinity here.
        std::string want = (*got)[k];
        if (want == "OverflowError: int too large to convert to float") want = d[0] == '-' ? "-inf" : "inf";
        EXPECT_EQ(fl(py::Float(py::BigInt(d))), want) << exprs[k];
        k++;
    }
}

}  // namespace
