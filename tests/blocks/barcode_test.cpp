// The Code 128 and EAN-13 encoders, checked against the zbar decoder.
#include "blocks/barcode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "support/temp.h"
#include "zbar.h"

namespace blocks {
namespace {

// The message the encoder refuses data with, or "" when it encodes.
std::string refusal(std::string_view kind, std::string_view data) {
    try {
        barcodeModules(kind, data);
    } catch (const Error& e) {
        // The encoders know nothing of the block they serve, so their errors must carry a message
        // alone. The block path and line seen in the painter's failures are not theirs to fill in.
        EXPECT_TRUE(e.Path.empty() && e.Hint.empty() && e.Line == 0);
        return e.Msg;
    }
    return "";
}

// Spells out the modules expected for a list of symbol values, closing with the 13-module stop
// pattern. The caller supplies the start and check values itself, so a wrong checksum in the
// encoder can't slip into the expectation too.
std::string join(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += code128Bars[v];
    return s + "1100011101011";
}

TEST(Code128, Values) {
    struct Row {
        const char* data;
        std::string modules;
    };
    const Row rows[] = {
        // Code set C: 105, 12, 34, check (105 + 12 + 68) mod 103 = 82.
        {"1234", join({105, 12, 34, 82})},
        // Odd length and short digit runs stay in code set B: check 214 mod 103 = 8.
        {"123", join({104, 17, 18, 19, 8})},
        {"12", join({104, 17, 18, (104 + 17 + 36) % 103})},
        {"0000", join({105, 0, 0, 105 % 103})},
        // DEL is the last value of code set B.
        {"\x7f", join({104, 95, (104 + 95) % 103})},
        {" ", join({104, 0, 1})},
    };
    for (const Row& r : rows) {
        const barcode b = code128(r.data);
        EXPECT_EQ(b.modules, r.modules) << r.data;
        EXPECT_EQ(b.text, r.data);
    }
    // Each symbol is 11 modules and the stop 13: "1234" has start, two pairs and check, 4 × 11 +
    // 13 = 57. "123" needs a symbol for each digit, 5 × 11 + 13 = 68.
    EXPECT_EQ(code128("1234").modules.size(), 57u);
    EXPECT_EQ(code128("123").modules.size(), 68u);
}

TEST(Code128, Shape) {
    for (std::string data : {"A", "12345678901", "AB-12", "123456", "Hello, World!", "~"}) {
        const barcode b = code128(data);
        // Of these samples only "123456" is all digits and even in number, so it alone starts with
        // 105, code set C; the others start with 104, code set B.
        const bool c = data == "123456";
        EXPECT_TRUE(b.modules.starts_with(code128Bars[c ? 105 : 104])) << data;
        EXPECT_TRUE(b.modules.ends_with("1100011101011")) << data;
        const size_t symbols = c ? data.size() / 2 : data.size();
        // The 2 counts the start and check symbols. "123456" packs into 3 symbols: 11 × 5 + 13 =
        // 68 modules.
        EXPECT_EQ(b.modules.size(), 11 * (symbols + 2) + 13) << data;
        EXPECT_EQ(b.modules.find_first_not_of("01"), std::string::npos);
    }
    // Eleven digits: all of it in code set B, no switch to C.
    EXPECT_EQ(code128("12345678901").modules.size(), 11 * 13 + 13u);
}

TEST(Code128, Table) {
    for (size_t v = 0; v < code128Bars.size(); ++v) {
        const std::string_view m = code128Bars[v];
        // An assertion that stops the test, since front() and back() below are undefined on an
        // empty pattern.
        ASSERT_EQ(m.size(), 11u) << v;
        // Three bars and three spaces, starting with a bar.
        int runs = 1;
        // Counts the changes of colour, starting from one run: 11011001100 changes five times,
        // which makes six runs.
        for (size_t i = 1; i < m.size(); ++i) runs += m[i] != m[i - 1];
        EXPECT_EQ(runs, 6) << v;
        EXPECT_EQ(m.front(), '1');
        EXPECT_EQ(m.back(), '0');
        // Compares each pattern with those before it, so every pair is checked once. Two equal
        // patterns would leave a scanner unable to tell their values apart.
        for (size_t w = 0; w < v; ++w) EXPECT_NE(code128Bars[w], m) << w << " " << v;
    }
}

TEST(Barcode, Refusals) {
    struct Row {
        const char* kind;
        std::string data;
        std::string want;
    };
    // Repeats a whole string, because the std::string fill constructor repeats a single char and
    // "é" takes two bytes in UTF-8.
    const auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // An empty want means the data must encode. For ean13, spaces and hyphens are dropped before
    // the digits are counted and quoted, while a dot or a newline stays and is refused. The cut to
    // 32 counts characters, not bytes: "1-2 " and 40 × "é" become "12" and 30 × "é".
    const Row rows[] = {
        {"code128", "", "nothing to encode"},
        {"", "", "nothing to encode"},
        {"code128", "café", "code128 takes plain ASCII; 'é' isn't (use a qr block)"},
        {"code128", "a\tb", "code128 takes plain ASCII; '\\t' isn't (use a qr block)"},
        {"code128", "ab\xff", "code128 takes plain ASCII; '\xef\xbf\xbd' isn't (use a qr block)"},
        {"code128", std::string(1000, 'A'), ""},
        {"code128", std::string(1001, 'A'), "code128 takes at most 1000 characters, got 1001"},
        {"code128", std::string(1000, '7'), ""},
        {"ean13", "12345", "ean13 takes 12 or 13 digits, got \"12345\""},
        {"ean13", "4006381333931x", "ean13 takes 12 or 13 digits, got \"4006381333931x\""},
        {"ean13", "", "ean13 takes 12 or 13 digits, got \"\""},
        {"ean13", " - -", "ean13 takes 12 or 13 digits, got \"\""},
        {"ean13", "40063813339311", "ean13 takes 12 or 13 digits, got \"40063813339311\""},
        {"ean13", "4006381333930", "ean13 check digit should be 1, not 0"},
        {"ean13", "4006381333931", ""},
        {"ean13", "400-638 133393", ""},
        {"ean13", "40063813339.1", "ean13 takes 12 or 13 digits, got \"40063813339.1\""},
        {"ean13", "4006381333931\n", "ean13 takes 12 or 13 digits, got \"4006381333931\\n\""},
        // Long data is quoted by its first 32 letters only.
        {"ean13", std::string(5000, '7'), "ean13 takes 12 or 13 digits, got \"" + std::string(32, '7') + "\"…"},
        {"ean13", std::string(33, '7'), "ean13 takes 12 or 13 digits, got \"" + std::string(32, '7') + "\"…"},
        {"ean13", std::string(32, '7'), "ean13 takes 12 or 13 digits, got \"" + std::string(32, '7') + "\""},
        {"ean13", "1-2 " + repeat("é", 40), "ean13 takes 12 or 13 digits, got \"12" + repeat("é", 30) + "\"…"},
        // Only exactly "ean13" picks EAN-13.
        {"EAN13", "12345", ""},
        {"qr", "12345", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(refusal(r.kind, r.data), r.want) << r.kind << " " << r.data;
}

// Twelve digits get their check digit appended; thirteen must already end in the right one. For
// 400638133393 the alternating weights 1 and 3 give 20 + 3 × 23 = 89, and 1 more reaches the next
// multiple of ten.
TEST(Ean13, CheckDigitAndShape) {
    const barcode twelve = ean13("400638133393");
    EXPECT_EQ(twelve.text, "4006381333931");
    const barcode whole = ean13("4006381333931");
    EXPECT_EQ(whole.modules, twelve.modules);
    EXPECT_EQ(ean13("400-638 133393").text, "4006381333931");
    for (const char* data : {"400638133393", "012345678905", "978030640615", "5901234123457"}) {
        const barcode b = ean13(data);
        // 3 modules of guard, 42 for six digits, 5 of middle guard, 42 and 3 again make 95, which
        // puts the middle guard at 3 + 42 = 45.
        ASSERT_EQ(b.modules.size(), 95u) << data;
        EXPECT_TRUE(b.modules.starts_with("101"));
        EXPECT_EQ(b.modules.substr(45, 5), "01010");
        EXPECT_TRUE(b.modules.ends_with("101"));
    }
    EXPECT_EQ(ean13("978030640615").text, "9780306406157");
    EXPECT_EQ(ean13("5901234123457").text, "5901234123457");
    // First digit 0 is all L codes: 0 is 0001101, 1 is 0011001.
    EXPECT_EQ(ean13("012345678905").modules.substr(3, 14), "00110010010011");
}

// ---- decoding with zbar -----------------------------------------------------------------

constexpr int kModulePx = 3;
// Wider than the 10 modules a side that the painter's tests reckon with (57 modules counted as
// 77).
constexpr int kQuiet = 12;  // modules of white on each side
constexpr int kBarPx = 80;

// A grey picture of the modules written as a PNG file: black bars, white spaces and margins.
void writeBars(const std::string& modules, const std::string& file) {
    const int w = int(modules.size() + 2 * kQuiet) * kModulePx, h = kBarPx + 2 * kQuiet * kModulePx;
    // The size_t cast makes the product, and the pixel index below, be worked out in size_t rather
    // than int. Everything starts white, so only bars need drawing.
    std::vector<png_byte> px(size_t(w) * h, 255);
    for (int y = kQuiet * kModulePx; y < h - kQuiet * kModulePx; ++y) {
        for (size_t m = 0; m < modules.size(); ++m) {
            if (modules[m] != '1') continue;
            for (int k = 0; k < kModulePx; ++k) px[size_t(y) * w + (kQuiet + m) * kModulePx + k] = 0;
        }
    }
    // Zeroed first because libpng's simplified API wants its opaque pointer null and the version
    // set before the call.
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = w;
    im.height = h;
    im.format = PNG_FORMAT_GRAY;
    // The row stride is w because a grey pixel is one byte. ASSERT_TRUE returns from the function
    // it stands in, which is why writeBars is void.
    ASSERT_TRUE(png_image_write_to_file(&im, file.c_str(), 0, px.data(), w, nullptr)) << im.message;
}

class Zbar : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so machines without the decoder still
        // pass.
        if (!haveZbar()) GTEST_SKIP() << "zbarimg is not installed";
    }
    // Every call overwrites the same picture. The result is the symbology, a colon and the data,
    // or an empty string when nothing is read.
    std::string decode(const barcode& b) {
        const std::string file = (dir / "bars.png").string();
        writeBars(b.modules, file);
        return zbar(file);
    }
    support::TempDir tmp{"barcode_test"};
    // Must stay declared after tmp: members are initialised in order of declaration, and this one
    // reads tmp.root.
    std::filesystem::path dir = tmp.root;
};

TEST_F(Zbar, Code128) {
    std::vector<std::string> data = {
        "1234", "123", "12", "12345678901", "AB-12", "SCRIV-2026", "Hello, World!", "a", "0000", "99",
        "{[|]}~`^_", "\"quote\" and 'apostrophe' \\ back",
    };
    // Code set B: every printable character.
    std::string printable;
    for (char c = ' '; c < 0x7f; ++c) printable += c;
    data.push_back(printable.substr(0, 48));
    data.push_back(printable.substr(48));
    // Code set C: every pair of digits.
    std::string pairs;
    // Values below ten keep their leading zero, as in "07". Cutting the 200 digits at 100 keeps
    // the pairs whole: 00 to 49, then 50 to 99.
    for (int v = 0; v < 100; ++v) pairs += std::string{char('0' + v / 10), char('0' + v % 10)};
    data.push_back(pairs.substr(0, 100));
    data.push_back(pairs.substr(100));
    // Check values 96 to 102, which no data character takes.
    for (int want = 96; want <= 102; ++want) {
        bool found = false;
        for (int a = 33; a < 127 && !found; ++a) {
            for (int b = 33; b < 127 && !found; ++b) {
                // The check sum of two characters in code set B: start 104, then each value
                // (character less 32) times its position. For 96 the search finds "!O": 104 + 1 +
                // 2 × 47 = 199, and 199 - 103 = 96.
                if ((104 + (a - 32) + 2 * (b - 32)) % 103 == want) {
                    data.push_back(std::string{char(a), char(b)});
                    found = true;
                }
            }
        }
        ASSERT_TRUE(found) << want;
    }
    for (const std::string& d : data) EXPECT_EQ(decode(code128(d)), "CODE-128:" + d) << d;
    // zbar does check: a wrong check symbol reads as nothing.
    barcode wrong;
    // This is "AB" with the check one too high: 104 + 33 + 68 = 205 gives 102, and adding 1 gives
    // 0. Only the modules are set, as decode reads nothing else.
    wrong.modules = join({104, 33, 34, (104 + 33 + 68 + 1) % 103});
    EXPECT_EQ(decode(wrong), "");
}

TEST_F(Zbar, Ean13) {
    std::vector<std::string> data = {"400638133393", "4006381333931", "400-638 133393", "978030640615"};
    // Every first digit, so every parity row, and every digit on both halves.
    for (char first = '0'; first <= '9'; ++first) {
        // The first digit has weight 1 in the check sum, so running it from 0 to 9 also runs the
        // check digit through all ten values. That is what brings 4 and 5 to the right half, where
        // these two strings don't put them.
        data.push_back(std::string(1, first) + "01234567890");
        data.push_back(std::string(1, first) + "98765432109");
    }
    for (const std::string& d : data) {
        const barcode b = ean13(d);
        // Compared with b.text rather than d, since d may lack the check digit or hold separators.
        EXPECT_EQ(decode(b), "EAN-13:" + b.text) << d;
    }
}

}  // namespace
}  // namespace blocks
