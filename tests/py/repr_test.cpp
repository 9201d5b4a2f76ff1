/*
 * Checks the text made by Str, Repr, StrRepr, FloatRepr and hexN, first against fixed answers and
 * then against a real Python interpreter. Gen builds a random value together with a Python
 * expression for it; AgreesWithPython sends the expressions through pytest::Eval in one batch and
 * matches the answers to the values by index. Separate tests cover containers that hold themselves
 * and nesting 100000 levels deep. Without /usr/bin/python3 only the comparison is skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "py/internal.h"
#include "python.h"

namespace {

using py::Value;

TEST(Repr, StrAndReprOfEachKind) {
    py::Dict d = py::NewDict();
    d.Set("b", 1);
    d.Set("a", "x");
    d.Set("b", 2);  // keeps its place
    struct Case {
        Value v;
        const char* str;
        const char* repr;
    };
    // The two columns differ only for a bare string and a bare date. Inside a list the items take
    // their repr form in both, which is why a'b is quoted even under str.
    const Case cases[] = {
        {Value(), "None", "None"},
        {true, "True", "True"},
        {false, "False", "False"},
        {-42, "-42", "-42"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808", "-9223372036854775808"},
        {py::BigInt("-000123456789012345678901234567890"), "-123456789012345678901234567890",
         "-123456789012345678901234567890"},
        {uint64_t(18446744073709551615u), "18446744073709551615", "18446744073709551615"},
        {2.5, "2.5", "2.5"},
        {"it's", "it's", "\"it's\""},
        {py::List{1, "a'b", Value()}, "[1, \"a'b\", None]", "[1, \"a'b\", None]"},
        {py::List{}, "[]", "[]"},
        {d, "{'b': 2, 'a': 'x'}", "{'b': 2, 'a': 'x'}"},
        {py::NewDict(), "{}", "{}"},
        {py::Dict(), "{}", "{}"},  // a missing dictionary
        {py::Date{"2024, 1, 2"}, "2024, 1, 2", "datetime.date(2024, 1, 2)"},
        {py::List{py::List{py::List{}}, py::Date{"1"}}, "[[[]], datetime.date(1)]", "[[[]], datetime.date(1)]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(py::Str(c.v), c.str);
        EXPECT_EQ(py::Repr(c.v), c.repr);
    }
}

TEST(Repr, StrRepr) {
    struct Case {
        const char* in;
        const char* want;
    };
    // Single quotes are the default. Double quotes are used when the text holds a single quote and
    // no double one; with both present, single quotes stay and the inner one is escaped.
    const Case cases[] = {
        {"", "''"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"'", "\"'\""},
        {"\\", "'\\\\'"},
        {"a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
        {"\x01\x1f\x7f", "'\\x01\\x1f\\x7f'"},
        {"\xc2\xa0", "'\\xa0'"},                  // no-break space
        {"\xc2\xad", "'\\xad'"},                  // soft hyphen, a format character
        {"\xe2\x80\x8b", "'\\u200b'"},            // zero width space
        {"\xe3\x80\x80", "'\\u3000'"},            // ideographic space
        {"\xee\x80\x80", "'\\ue000'"},            // private use
        {"\xf3\xa0\x80\x81", "'\\U000e0001'"},    // language tag
        {"\xc3\xa9\xf0\x9f\x98\x80", "'\xc3\xa9\xf0\x9f\x98\x80'"},  // é and an emoji stay
        {"\xff", "'\xef\xbf\xbd'"},               // invalid byte: U+FFFD, printable
        {"a\xe2\x80", "'a\xef\xbf\xbd\xef\xbf\xbd'"},  // a cut sequence: one U+FFFD per byte
    };
    for (const auto& c : cases) EXPECT_EQ(py::StrRepr(c.in), c.want) << c.in;
}

TEST(Repr, FloatRepr) {
    struct Case {
        double in;
        const char* want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Plain form covers 0.0001 up to just below 1e16 and always shows a fraction, so 1e15 ends in
    // .0 while 1e16 turns into 1e+16. The exponent has at least two digits, and the sign of a nan
    // is dropped.
    const Case cases[] = {
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e-7, "1e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {100.0, "100.0"},
        {1.5, "1.5"},
        {-1.5, "-1.5"},
        {1.23e100, "1.23e+100"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(py::FloatRepr(c.in), c.want) << c.want;
}

TEST(Repr, HexN) {
    EXPECT_EQ(py::hexN(0, 2), "00");
    EXPECT_EQ(py::hexN(0xab, 2), "ab");
    // The width is a minimum: longer numbers keep all their digits, and zero at width 0 still
    // gives one digit.
    EXPECT_EQ(py::hexN(0xabc, 2), "abc");
    EXPECT_EQ(py::hexN(0xe0001, 8), "000e0001");
    EXPECT_EQ(py::hexN(0, 0), "0");
    EXPECT_EQ(py::hexN(UINT64_MAX, 4), "ffffffffffffffff");
}

TEST(Repr, ContainerMetInsideItself) {
    // d = {}; l = [d]; d['l'] = l; d['self'] = d
    py::Dict d = py::NewDict();
    // The list takes its handle while d is still empty. Copies of a dictionary share one table, so
    // the entries set below are seen through l and close both cycles.
    Value l(py::List{d, 1});
    d.Set("l", l);
    d.Set("self", d);
    // The short mark stands for a container that is already being printed. Starting from d the
    // list is written out and d inside it is cut; starting from l the list is cut instead.
    EXPECT_EQ(py::Repr(d), "{'l': [{...}, 1], 'self': {...}}");
    EXPECT_EQ(py::Repr(l), "[{'l': [...], 'self': {...}}, 1]");
    // The same dictionary twice side by side is no cycle.
    py::Dict e = py::NewDict();
    e.Set("k", 1);
    EXPECT_EQ(py::Repr(py::List{e, e}), "[{'k': 1}, {'k': 1}]");
    // Break the cycle so the test does not leak.
    d.Set("l", Value());
    d.Set("self", Value());
}

TEST(Repr, DeepNestingNeedsNoDeepStack) {
    const int depth = 100000;
    Value v = 7;
    for (int i = 0; i < depth; i++) v = Value(py::List{v});
    // Starts as all opening brackets, then the middle and the tail are overwritten. A depth of 2
    // would give 5 characters, [[7]].
    std::string want(std::size_t(depth) * 2 + 1, '[');
    want[std::size_t(depth)] = '7';
    std::fill(want.begin() + depth + 1, want.end(), ']');
    EXPECT_EQ(py::Repr(v), want);
    EXPECT_EQ(py::Str(v), want);
    Value copy = v;  // shares, does not copy the depth
    EXPECT_EQ(copy.ListId(), v.ListId());
    // Dictionaries nested as deep, released one by one when v goes.
    py::Dict top = py::NewDict(), cur = top;
    for (int i = 0; i < depth; i++) {
        py::Dict next = py::NewDict();
        cur.Set("k", next);
        cur = next;
    }
    // Lets go of the innermost dictionary, so that top alone holds the chain.
    cur = py::Dict();
    // Each level adds the six characters {'k': with its space, and one closing brace; the
    // innermost {} adds 2. That makes 700002.
    EXPECT_EQ(py::Repr(top).size(), std::size_t(depth) * 7 + 2);
}

// ---- Against Python ----

// A random value and the Python expression that makes the same value.
struct Gen {
    // The fixed seed gives the same draws on every run of a build, so a mismatch can be repeated.
    std::mt19937_64 rng{20261216};

    std::string text() {
        static const char alphabet[] = "ab Z09'\"\\\t\n\r\x01\x1f\x7f~%{}";
        std::string s;
        int n = int(rng() % 6);
        // The size of the array includes its closing zero byte, so one is taken off to keep that
        // byte out of the texts.
        for (int i = 0; i < n; i++) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
        return s;
    }

    double real() {
        switch (rng() % 4) {
        // Reaches nan, the infinities and subnormal numbers, which the other cases do not aim at.
        case 0: {  // any bit pattern
            uint64_t bits = rng();
            double f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        // Thousandths from -1000 to 1000: a draw of 1234567 gives 234.567. The cast to a signed
        // type comes before the subtraction, which would otherwise wrap below zero.
        case 1: return double(int64_t(rng() % 2000001) - 1000000) / 1000.0;
        case 2: return std::ldexp(double(rng() % 1000), int(rng() % 120) - 60);
        default: return double(int64_t(rng() >> 10)) * std::pow(10.0, int(rng() % 40) - 20);
        }
    }

    // Hexadecimal from %a carries the double exactly, so Python gets the same number without
    // relying on any decimal printing. Nan and the infinities have no such digits and go by name.
    static std::string floatExpr(double f) {
        if (std::isnan(f)) return "float('nan')";
        if (std::isinf(f)) return f > 0 ? "float('inf')" : "float('-inf')";
        char buf[64];
        std::snprintf(buf, sizeof buf, "%a", f);
        return std::string("float.fromhex('") + buf + "')";
    }

    // Returns the value and writes its expression to expr, so both sides grow from the same draws.
    // Lists and dictionaries are drawn only at depths 0 to 2; from depth 3 on only the seven leaf
    // cases remain, which ends the recursion.
    Value value(int depth, std::string& expr) {
        switch (rng() % (depth > 2 ? 7 : 9)) {
        case 0: expr = "None"; return Value();
        case 1: {
            bool b = rng() % 2;
            expr = b ? "True" : "False";
            return b;
        }
        case 2: {
            int64_t i = int64_t(rng());
            // Half of the integers are cut down to -999 to 999, as full 64-bit draws would hardly
            // ever be short.
            if (rng() % 2) i %= 1000;
            expr = std::to_string(i);
            return i;
        }
        case 3: {
            std::string d = rng() % 2 ? "-" : "";
            int n = 19 + int(rng() % 30);
            // The first digit is 1 to 9 because Python refuses a nonzero decimal literal that
            // begins with 0. The whole number has 19 to 48 digits.
            d.push_back(char('1' + rng() % 9));
            for (int i = 1; i < n; i++) d.push_back(char('0' + rng() % 10));
            expr = d;
            return py::BigInt(d);
        }
        case 4: {
            double f = real();
            expr = floatExpr(f);
            return f;
        }
        case 5:
        case 6: {
            std::string s = text();
            expr = pytest::pyText(s);
            return s;
        }
        case 7: {
            py::List items;
            expr = "[";
            int n = int(rng() % 4);
            for (int i = 0; i < n; i++) {
                std::string e;
                items.push_back(value(depth + 1, e));
                expr += (i ? ", " : "") + e;
            }
            expr += "]";
            return items;
        }
        default: {
            py::Dict d = py::NewDict();
            expr = "{";
            int n = int(rng() % 4);
            for (int i = 0; i < n; i++) {
                // Keys may repeat, the empty one above all. Python's literal then keeps the first
                // place and the last value, just as Set does, so the two still agree.
                std::string k = text(), e;
                d.Set(k, value(depth + 1, e));
                expr += (i ? ", " : "") + pytest::pyText(k) + ": " + e;
            }
            expr += "}";
            return d;
        }
        }
    }
};

TEST(Repr, AgreesWithPython) {
    Gen g;
    std::vector<Value> values;
    std::vector<std::string> exprs;
    for (int i = 0; i < 4000; i++) {
        std::string e;
        values.push_back(g.value(0, e));
        // Value i owns answers 2i for str and 2i + 1 for repr. Both loops must push one value and
        // two expressions in this order, or the comparison shifts.
        exprs.push_back("str(" + e + ")");
        exprs.push_back("repr(" + e + ")");
    }
    // Floats alone, of every kind, for the shortest digits and the switch of forms.
    for (int i = 0; i < 10000; i++) {
        double f = g.real();
        values.push_back(f);
        exprs.push_back("str(" + Gen::floatExpr(f) + ")");
        exprs.push_back("repr(" + Gen::floatExpr(f) + ")");
    }
    // One interpreter run answers all 28000 expressions, two for each of 14000 values.
    auto got = pytest::Eval(exprs);
    if (!got) GTEST_SKIP() << "no /usr/bin/python3";
    for (std::size_t i = 0; i < values.size(); i++) {
        EXPECT_EQ(py::Str(values[i]), (*got)[2 * i]) << exprs[2 * i];
        EXPECT_EQ(py::Repr(values[i]), (*got)[2 * i + 1]) << exprs[2 * i + 1];
    }
}

}  // namespace
