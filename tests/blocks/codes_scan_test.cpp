// Printed barcodes and QR codes scanned back by zbarimg: random data of every kind, both paper
// widths, the narrowest and cut-down modules, a screen page, a row, right to left and a code
// under a black band; and a damaged symbol that must not read, or must read corrected.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/barcode.h"
#include "blocks/render.h"
#include "codes.h"
#include "painting.h"
#include "picture_files.h"
#include "qr/qr.h"
#include "zbar.h"

namespace blocks {
namespace {

// A YAML single-quoted scalar.
std::string yamlQuoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    std::sort(out.begin(), out.end());
    return out;
}

class CodesScan : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveZbar()) GTEST_SKIP() << "zbarimg is not installed";
    }
    // The symbols zbarimg reads off the rendered document, sorted; off the page magnified
    // that many times, dot for dot, when zoom is above 1.
    std::vector<std::string> scan(const std::string& blocks, const Options& o, const std::string& head = "",
                                  int64_t zoom = 1) {
        pil::Image page = Render(Parse("version: 1\n" + head + "blocks:\n" + blocks), o).Page;
        if (zoom > 1) page = page.Resize(page.W * zoom, page.H * zoom, 0);
        return lines(z.read(page));
    }
    ZbarFolder z;
};

// Random data of each kind, drawn from a fixed seed so a failure can be repeated.
struct Sample {
    std::string blocks;
    std::vector<std::string> want;  // sorted
};

Sample randomCodes(std::mt19937& rng, int64_t mm) {
    Sample s;
    const auto add = [&s](const std::string& fields, const std::string& read) {
        s.blocks += "  - {type: barcode, " + fields + "}\n";
        s.want.push_back(read);
    };
    // Code set B: printable ASCII, short enough for modules of 2 dots or more (18 letters at
    // 80 mm, 9 at 58 mm); no "{" (a placeholder) and no leading "@" (a label).
    std::uniform_int_distribution<int> printable(0x20, 0x7e), digit(0, 9);
    for (int i = 0; i < 4; ++i) {
        std::string d;
        const int len = 1 + static_cast<int>(rng() % (mm == 80 ? 18 : 9));
        while (static_cast<int>(d.size()) < len) {
            const char c = static_cast<char>(printable(rng));
            if (c == '{' || (d.empty() && c == '@')) continue;
            d += c;
        }
        add("data: " + yamlQuoted(d), "CODE-128:" + d);
    }
    // Code set C: even runs of digits.
    for (int i = 0; i < 3; ++i) {
        std::string d;
        const int len = 4 + 2 * static_cast<int>(rng() % (mm == 80 ? 16 : 7));
        while (static_cast<int>(d.size()) < len) d += static_cast<char>('0' + digit(rng));
        add("data: '" + d + "'", "CODE-128:" + d);
    }
    // EAN-13 of twelve digits: zbar reads all thirteen.
    for (int i = 0; i < 3; ++i) {
        std::string d;
        while (d.size() < 12) d += static_cast<char>('0' + digit(rng));
        add("kind: ean13, data: '" + d + "'", "EAN-13:" + ean13(d).text);
    }
    std::sort(s.want.begin(), s.want.end());
    return s;
}

TEST_F(CodesScan, RandomDataAtBothWidths) {
    std::mt19937 rng(20251216);
    for (int64_t mm : {80, 58}) {
        for (int round = 0; round < 2; ++round) {
            const Sample s = randomCodes(rng, mm);
            EXPECT_EQ(scan(s.blocks, paper(mm)), s.want) << mm << "\n" << s.blocks;
        }
    }
}

TEST_F(CodesScan, NarrowAndCutModules) {
    // Fractions cut to whole dots.
    const std::string cut =
        "  - {type: barcode, data: Fraction, module: 2.7}\n"
        "  - {type: barcode, kind: ean13, data: '978030640615', module: 2.5}\n"
        "  - {type: barcode, data: '12345678901234567890', module: 2.99}\n";
    const std::vector<std::string> cutRead =
        lines("CODE-128:Fraction\nEAN-13:9780306406157\nCODE-128:12345678901234567890\n");
    for (int64_t mm : {80, 58}) EXPECT_EQ(scan(cut, paper(mm)), cutRead) << mm;

    // One dot a module, as wide as fits and asked for. zbarimg resolves some patterns of
    // one-pixel modules and not others (it misses "Fraction" drawn ideally, too), so these
    // are read off the page magnified twice, dot for dot.
    const std::string narrow =
        "  - {type: barcode, data: ABCDEFGHIJKLMNOPQRSTUVWXY}\n"
        "  - {type: barcode, data: Fraction, module: 1.7}\n"
        "  - {type: barcode, data: 'ji}W7i~*!Lic`2q!< &=v', module: 1}\n"
        "  - {type: barcode, kind: ean13, data: '400638133393', module: 1}\n"
        "  - {type: barcode, data: '" + std::string(50, '7') + "'}\n";
    const std::vector<std::string> narrowRead =
        lines("CODE-128:ABCDEFGHIJKLMNOPQRSTUVWXY\nCODE-128:Fraction\nCODE-128:ji}W7i~*!Lic`2q!< &=v\n"
              "EAN-13:4006381333931\nCODE-128:" + std::string(50, '7') + "\n");
    for (int64_t mm : {80, 58}) EXPECT_EQ(scan(narrow, paper(mm), "", 2), narrowRead) << mm;
    // Some read as printed.
    EXPECT_EQ(scan("  - {type: barcode, data: ABCDEFGHIJKLMNOPQRSTUVWXY}\n", paper(80)),
              lines("CODE-128:ABCDEFGHIJKLMNOPQRSTUVWXY"));
}

TEST_F(CodesScan, QRLevelsWithUTF8) {
    std::string blocks;
    std::vector<std::string> want;
    for (const char* ec : {"L", "M", "Q", "H"}) {
        const std::string data = std::string("Grüße aus Köln — 東京 ☕ ") + ec;
        blocks += "  - {type: qr, ec: " + std::string(ec) + ", data: " + yamlQuoted(data) + ", caption: " + ec + "}\n";
        want.push_back("QR-Code:" + data);
    }
    std::sort(want.begin(), want.end());
    for (int64_t mm : {80, 58}) EXPECT_EQ(scan(blocks, paper(mm)), want) << mm;
    // Short UTF-8 that zbarimg would take for another character set: the bytes are right.
    const pil::Image cafe =
        Render(Parse("version: 1\nblocks:\n  - {type: qr, data: 'WIFI:S:Corner Café;;'}\n"), paper(80)).Page;
    EXPECT_EQ(z.bytes(cafe), "WIFI:S:Corner Café;;");
}

TEST_F(CodesScan, ScreenRowAndRightToLeft) {
    const std::string blocks =
        "  - {type: barcode, data: SCRIV-2026}\n"
        "  - {type: barcode, kind: ean13, data: '400638133393', align: left}\n"
        "  - {type: qr, data: 'https://example.com/menu', title: Menu, caption: example.com}\n"
        "  - {type: qr, data: 'WIFI:T:WPA;S:Guest;P:espresso42;;', layout: side, title: Wi-Fi, caption: Guest}\n"
        "  - type: row\n"
        "    cols:\n"
        "      - [{type: barcode, data: '1234'}]\n"
        "      - [{type: qr, data: in a row, size: 120}]\n";
    const std::vector<std::string> want = lines(
        "CODE-128:SCRIV-2026\nEAN-13:4006381333931\nQR-Code:https://example.com/menu\n"
        "QR-Code:WIFI:T:WPA;S:Guest;P:espresso42;;\nCODE-128:1234\nQR-Code:in a row\n");
    for (int64_t mm : {80, 58}) {
        Options screen = paper(mm);
        screen.Screen = 3;
        EXPECT_EQ(scan(blocks, paper(mm)), want) << mm;
        EXPECT_EQ(scan(blocks, screen), want) << mm << " screen";
        EXPECT_EQ(scan(blocks, paper(mm), "dir: rtl\n"), want) << mm << " rtl";
    }
}

TEST_F(CodesScan, QRUnderABlackBand) {
    // A solid band right above: the code's own top pad and the gap between blocks are its
    // quiet zone there.
    const std::string band = dataURI(flatPNG(520, 40, 0));
    for (int64_t mm : {80, 58}) {
        for (const char* size : {"220", "100"}) {
            const std::string blocks = "  - {type: image, src: '" + band + "'}\n  - {type: qr, size: " + size +
                                       ", data: 'https://example.com/menu'}\n";
            EXPECT_EQ(scan(blocks, paper(mm)), lines("QR-Code:https://example.com/menu")) << mm << " " << size;
        }
    }
}

TEST_F(CodesScan, DamagedSymbols) {
    // One bar module cleared: the bars no longer read.
    const std::string data = "SCRIV-2026";
    const std::string modules = code128(data).modules;
    pil::Image bars = Render(Parse("version: 1\nblocks:\n  - {type: barcode, data: " + data + "}\n"), paper(80)).Page;
    ASSERT_EQ(z.read(bars), "CODE-128:" + data);
    const Bars b = barsOf(bars, 0);
    const int64_t mw = (b.x1 - b.x0) / static_cast<int64_t>(modules.size());
    const size_t k = modules.find("010", modules.size() / 2) + 1;  // a bar one module wide
    for (int64_t y = b.top; y < b.bottom; ++y)
        for (int64_t x = 0; x < mw; ++x) bars.row(y)[b.x0 + static_cast<int64_t>(k) * mw + x] = 255;
    EXPECT_EQ(z.read(bars), "");

    // A QR code read with one module flipped (corrected), not with a finder blanked.
    const std::string url = "https://example.com/menu";
    const pil::Image code = Render(Parse("version: 1\nblocks:\n  - {type: qr, data: '" + url + "'}\n"), paper(80)).Page;
    const Code c = codeOf(code, 0);
    const int64_t n = c.side() / c.m;
    ASSERT_EQ(n, 25);
    const auto paintModule = [&c](pil::Image& im, int64_t r, int64_t q, bool flip, uint8_t ink) {
        for (int64_t y = 0; y < c.m; ++y) {
            for (int64_t x = 0; x < c.m; ++x) {
                uint8_t& px = im.row(c.top + r * c.m + y)[c.x0 + q * c.m + x];
                px = flip ? static_cast<uint8_t>(255 - px) : ink;
            }
        }
    };
    pil::Image flipped = code;
    paintModule(flipped, n - 1, n - 1, true, 0);  // the first data module
    EXPECT_NE(flipped.Bytes(), code.Bytes());
    EXPECT_EQ(z.read(flipped), "QR-Code:" + url);
    pil::Image blank = code;
    for (int64_t r = 0; r < 7; ++r)
        for (int64_t q = 0; q < 7; ++q) paintModule(blank, r, q, false, 255);
    EXPECT_EQ(z.read(blank), "");
}

TEST_F(CodesScan, TheDocumentationPage) {
    const std::string yaml = sys::ReadFile(std::string(SCRIVLET_SOURCE_DIR) + "/docs/blocks/codes.yaml");
    const pil::Image page = Render(Parse(yaml), paper(80)).Page;
    EXPECT_EQ(lines(z.read(page)),
              lines("CODE-128:SCRIV-2026-0142\nEAN-13:4006381333931\nCODE-128:12345678\nCODE-128:A-17\n"
                    "QR-Code:https://scrivlet.example/orders/2026-0142\n"
                    "QR-Code:WIFI:T:WPA;S:Corner Cafe;P:espresso42;;\nQR-Code:Grüße aus Köln — 東京 ☕\n"));
}

}  // namespace
}  // namespace blocks
