// The qr painter: how large the code comes out, the module floor and its warning, the screen
// snap, the levels, where the code and its texts go below it or beside it, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/pictures.h"
#include "codes.h"
#include "painting.h"
#include "problems.h"
#include "qr/qr.h"

namespace blocks {
namespace {

std::string block(const std::string& fields) { return "blocks:\n  - {type: qr, " + fields + "}\n"; }

// Data that make codes of 25, 57 and 177 modules at level M.
const std::string kV2 = "https://example.com/menu";
const std::string kV10(200, 'a');
const std::string kV40(2300, 'a');

TEST(QRPaint, DataOfTheSizesUsed) {
    EXPECT_EQ(qr::Matrix(kV2, qr::kLevelM).size(), 25u);
    EXPECT_EQ(qr::Matrix(kV10, qr::kLevelM).size(), 57u);
    EXPECT_EQ(qr::Matrix(kV40, qr::kLevelM).size(), 177u);
}

TEST(QRPaint, SizesAndPlaces) {
    struct Case {
        std::string data, fields;
        int64_t mm, screen;
        int64_t m, side;  // module and side in dots
        std::string x;    // "left", "right", "centre"
        std::vector<std::string> warned;
    };
    const auto modules = [](int64_t dots) {
        return text::Format("QR modules are %d dots wide; phones may not scan it (make it bigger or the data shorter)",
                            dots);
    };
    const Case cases[] = {
        // 220 / 25 = 8-dot modules: 200 dots, centred.
        {kV2, "", 80, 0, 8, 200, "centre", {}},
        {kV2, "size: 0", 80, 0, 8, 200, "centre", {}},
        // D(220) = 158 at 58 mm: 6-dot modules.
        {kV2, "", 58, 0, 6, 150, "centre", {}},
        // Cut to the content width, and said so.
        {kV2, "size: 900", 80, 0, 20, 500, "centre",
         {"size 900 is wider than the 520 dots here, so the code prints 500 dots wide"}},
        {kV2, "size: 900", 58, 0, 13, 325, "centre",
         {"size 900 is wider than the 336 dots here, so the code prints 325 dots wide"}},
        {kV2, "size: 520", 80, 0, 20, 500, "centre", {}},
        {kV2, "align: left", 80, 0, 8, 200, "left", {}},
        {kV2, "align: right", 58, 0, 6, 150, "right", {}},
        // 100 / 57 = 1 is under the floor of 3, and 57 × 3 = 171 fits: grown, silently.
        {kV10, "size: 100", 80, 0, 3, 171, "centre", {}},
        {kV10, "size: 100", 58, 0, 3, 171, "centre", {}},
        // 177 × 3 = 531 is more than 520: 2-dot modules, 354 dots, and the warning.
        {kV40, "", 80, 0, 2, 354, "centre", {modules(2)}},
        {kV40, "align: right", 80, 0, 2, 354, "right", {modules(2)}},
        // At 58 mm 354 dots overflow the 336 of the content: centred whatever the align.
        {kV40, "align: left", 58, 0, 2, 354, "centre", {modules(2)}},
        {kV40, "align: right", 58, 0, 2, 354, "centre", {modules(2)}},
        // A screen page three times as large: the floor is 9 pixels and every module 3 times
        // a whole printed module, so the side is a multiple of 75.
        {kV2, "", 80, 3, 24, 600, "centre", {}},
        {kV2, "size: 101", 80, 3, 12, 300, "centre", {}},
        {kV10, "size: 100", 80, 3, 9, 513, "centre", {}},
        {kV40, "", 58, 2, 4, 708, "centre", {modules(2)}},
        // The dots said are printed dots, on a screen page too.
        {kV2, "size: 5000", 80, 3, 60, 1500, "centre",
         {"size 5000 is wider than the 520 dots here, so the code prints 500 dots wide"}},
    };
    for (const Case& k : cases) {
        Options o = paper(k.mm);
        o.Screen = k.screen;
        const int64_t u = std::max<int64_t>(1, k.screen);
        const std::string doc = block("data: '" + k.data + "'" + (k.fields.empty() ? "" : ", " + k.fields));
        const Painted p = paint(doc, o, Room{.pad = 16 * u});
        const std::string label = k.fields + " n " + std::to_string(k.data.size()) + " at " + std::to_string(k.mm) +
                                  " mm ×" + std::to_string(u);
        const Code c = codeOf(p.img, kPen);
        EXPECT_EQ(c.top, kPen + static_cast<int64_t>(D(8, k.mm)) * u) << label;
        EXPECT_EQ(c.m, k.m) << label;
        EXPECT_EQ(c.side(), k.side) << label;
        const int64_t w = p.left + p.right;
        const int64_t want = k.x == "left" ? p.left : k.x == "right" ? p.right - k.side : (w - k.side) / 2;
        EXPECT_EQ(c.x0, want) << label;
        const Grid g = qr::Matrix(k.data, qr::kLevelM);
        EXPECT_TRUE(gridOf(p.img, c, static_cast<int64_t>(g.size())) == g) << label;
        EXPECT_EQ(p.warned(), k.warned) << label;
        // No title or caption: the code and the pads.
        EXPECT_DOUBLE_EQ(p.y - p.y0, (D(8, k.mm) + D(8, k.mm)) * static_cast<double>(u) + static_cast<double>(k.side))
            << label;
    }
}

TEST(QRPaint, Levels) {
    struct Case {
        const char* ec;
        int level;
    };
    const Case cases[] = {{"L", qr::kLevelL}, {"M", qr::kLevelM}, {"Q", qr::kLevelQ}, {"H", qr::kLevelH}};
    const std::string data = "Grüße aus Köln — 東京 ☕";
    for (const Case& k : cases) {
        const Painted p = paint(block("data: '" + data + "', ec: " + k.ec), paper(80));
        const Grid want = qr::Matrix(data, k.level);
        const Code c = codeOf(p.img, kPen);
        EXPECT_TRUE(gridOf(p.img, c, static_cast<int64_t>(want.size())) == want) << k.ec;
    }
    // The levels differ in their modules, so the check above tells them apart.
    EXPECT_NE(qr::Matrix(data, qr::kLevelL), qr::Matrix(data, qr::kLevelH));
    EXPECT_NE(qr::Matrix(data, qr::kLevelM), qr::Matrix(data, qr::kLevelQ));
}

TEST(QRPaint, Refusals) {
    struct Case {
        std::string fields;
        std::string want;  // the start of the message
    };
    const Case cases[] = {
        {"data: x, size: -5", "blocks[0]: size: -5 isn't a QR size (use a number of dots, like 220) [line 3]"},
        // Far below 0 still gets the painter's word, not the decoder's bound.
        {"data: x, size: -30000", "blocks[0]: size: -30000 isn't a QR size (use a number of dots, like 220) [line 3]"},
        {"data: '   '",
         "blocks[0]: data is empty, so there's nothing to encode (set data: to the text or link to encode) [line 3]"},
        {"data: ''",
         "blocks[0]: data is empty, so there's nothing to encode (set data: to the text or link to encode) [line 3]"},
        {"data: '" + std::string(3000, 'a') + "', ec: H", "blocks[0]: can't make a QR code: the data is too long"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(problems(block(k.fields)), "") << k.fields;
        const std::string got = failure(block(k.fields), paper(80));
        EXPECT_TRUE(got.starts_with(k.want)) << got;
    }
    EXPECT_TRUE(failure(block("data: '" + std::string(3000, 'a') + "', ec: H"), paper(80))
                    .ends_with(" (shorten the data or lower ec) [line 3]"));
    EXPECT_EQ(problems(block("data: x, size: 30000")), "blocks[0].size: 30000 is too large (use at most 20000 dots) [line 2]");
}

TEST(QRPaint, TitleAndCaptionBelow) {
    for (int64_t mm : {80, 58}) {
        const double title = std::nearbyint(D(22, mm) * 1.25), caption = std::nearbyint(D(18, mm) * 1.25);
        const double code = mm == 80 ? 200 : 150;
        struct Case {
            std::string fields;
            double height;  // below the code's top pad
        };
        const Case cases[] = {
            {"title: Menu", code + D(8, mm) + title + D(8, mm)},
            {"caption: example.com", code + D(6, mm) + caption + D(8, mm)},
            {"title: Menu, caption: example.com", code + D(8, mm) + title + D(6, mm) + caption + D(8, mm)},
        };
        for (const Case& k : cases) {
            const Painted p = paint(block("data: '" + kV2 + "', " + k.fields), paper(mm));
            EXPECT_DOUBLE_EQ(p.y - p.y0, D(8, mm) + k.height) << k.fields << " " << mm;
            const Code c = codeOf(p.img, kPen);
            for (const Drawn& d : p.texts) {
                // Below the code with white between, centred on the content box.
                EXPECT_GT(d.y0, c.top + c.side()) << k.fields;
                EXPECT_NEAR((d.x0 + d.x1) / 2.0, (p.left + p.right) / 2.0, 2) << d.text;
            }
        }
        const Painted both = paint(block("data: '" + kV2 + "', title: Menu, caption: example.com"), paper(mm));
        ASSERT_EQ(both.of("title").size(), 1u);
        ASSERT_EQ(both.of("caption").size(), 1u);
        EXPECT_LT(both.of("title")[0].y1, both.of("caption")[0].y0);
    }
}

TEST(QRPaint, UpperIsForTheTitleOnly) {
    const std::string data = "https://example.com/Menu?q=abc";
    const Painted p = paint(block("data: '" + data + "', title: Our menu, caption: example.com/Menu, upper: true"),
                            paper(80));
    ASSERT_EQ(p.of("title").size(), 1u);
    EXPECT_EQ(p.of("title")[0].text, "OUR MENU");
    ASSERT_EQ(p.of("caption").size(), 1u);
    EXPECT_EQ(p.of("caption")[0].text, "example.com/Menu");
    const Grid want = qr::Matrix(data, qr::kLevelM);
    EXPECT_TRUE(gridOf(p.img, codeOf(p.img, kPen), static_cast<int64_t>(want.size())) == want);
}

TEST(QRPaint, DataExpandedAndAlignedTexts) {
    const Painted p = paint(block("data: 'on {today:iso}', caption: '{today:iso}', align: left"), paper(80));
    const Grid want = qr::Matrix("on 2025-12-16", qr::kLevelM);
    const Code c = codeOf(p.img, kPen);
    EXPECT_EQ(c.x0, p.left);
    EXPECT_TRUE(gridOf(p.img, c, static_cast<int64_t>(want.size())) == want);
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].text, "2025-12-16");
    EXPECT_LE(p.texts[0].x0 - p.left, 3);
}

TEST(QRPaint, SideLayout) {
    // Without texts: the code at the left margin, then D(8).
    for (int64_t mm : {80, 58}) {
        const Painted bare = paint(block("data: '" + kV2 + "', layout: side, align: right"), paper(mm));
        const Code c = codeOf(bare.img, kPen);
        EXPECT_EQ(c.x0, bare.left) << mm;
        EXPECT_DOUBLE_EQ(bare.y, static_cast<double>(c.top + c.side()) + D(8, mm)) << mm;
    }

    // 25 modules at 220: capped at max(160, 75), so 6-dot modules and 150 dots; the column
    // starts 20 dots to the right of the code and is centred on it.
    const Painted p = paint(block("data: '" + kV2 + "', layout: side, title: Scan this code for the menu of the day, "
                                  "caption: example.com/menu"),
                            paper(80));
    const Code c = codeOf(p.img, kPen);
    EXPECT_EQ(std::vector<int64_t>({c.x0, c.m, c.side()}), std::vector<int64_t>({p.left, 6, 150}));
    const std::vector<Drawn> title = p.of("title"), caption = p.of("caption");
    ASSERT_EQ(title.size(), 2u);
    ASSERT_EQ(caption.size(), 1u);
    int64_t top = title[0].y0, bottom = caption[0].y1;
    for (const Drawn& d : p.texts) {
        EXPECT_GE(d.x0, c.x1 + 20 - 2) << d.text;  // a glyph's bearing may reach back a little
        EXPECT_LE(d.x1, p.right) << d.text;
    }
    EXPECT_GT(top, c.top);
    EXPECT_LT(bottom, c.top + c.side());
    // The column's box is centred; its ink within a few dots of the code's middle.
    EXPECT_NEAR((top + bottom) / 2.0, c.top + c.side() / 2.0, 6);
    EXPECT_DOUBLE_EQ(p.y, static_cast<double>(c.top + c.side()) + 8);

    // A column taller than the code starts at the code's top and the pen goes below it.
    const Painted tall =
        paint(block("data: '" + kV2 + "', layout: side, caption: '" + std::string(400, 'X') + "'"), paper(80));
    const Code tc = codeOf(tall.img, kPen);
    ASSERT_FALSE(tall.texts.empty());
    EXPECT_GE(tall.texts[0].y0, tc.top);
    EXPECT_LE(tall.texts[0].y0, tc.top + 8);
    EXPECT_GT(tall.y, static_cast<double>(tall.texts.back().y1));
}

// The side layout keeps its code to D(160) unless the module floor needs more: a size asked
// beyond that is said, and a size within it, or the default, is not.
TEST(QRPaint, SideLayoutSaysASizeItCaps) {
    struct Case {
        std::string fields;
        int64_t mm, side;
        std::vector<std::string> warned;
    };
    const Case cases[] = {
        {"", 80, 150, {}},
        {"size: 160", 80, 150, {}},
        {"size: 300", 80, 150, {"size 300 is more than layout: side leaves the code (160 dots), so it prints 150 dots wide"}},
        {"size: 5000", 58, 100,
         {"size 5000 is more than layout: side leaves the code (115 dots), so it prints 100 dots wide"}},
    };
    for (const Case& k : cases) {
        const Painted p = paint(block("data: '" + kV2 + "', layout: side, title: Menu" +
                                      (k.fields.empty() ? "" : ", " + k.fields)),
                                paper(k.mm));
        EXPECT_EQ(codeOf(p.img, kPen).side(), k.side) << k.fields;
        EXPECT_EQ(p.warned(), k.warned) << k.fields;
    }
}

TEST(QRPaint, SideLayoutOfACodeTooWideFallsBelow) {
    // 177 modules at 58 mm: 354 dots leave no column, so the code is centred with its texts under it.
    const Painted p = paint(block("data: '" + kV40 + "', layout: side, title: Big, caption: c"), paper(58));
    const Code c = codeOf(p.img, kPen);
    EXPECT_EQ(c.side(), 354);
    EXPECT_EQ(c.x0, (p.left + p.right - 354) / 2);
    ASSERT_EQ(p.of("title").size(), 1u);
    EXPECT_GT(p.of("title")[0].y0, c.top + c.side());
    // 165 modules: 330 dots leave less than the 14-dot gap of the 336; the same.
    const std::string v37(1920, 'a');
    ASSERT_EQ(qr::Matrix(v37, qr::kLevelM).size(), 165u);
    const Painted q = paint(block("data: '" + v37 + "', layout: side"), paper(58));
    const Code qc = codeOf(q.img, kPen);
    EXPECT_EQ(std::vector<int64_t>({qc.x0, qc.side()}), std::vector<int64_t>({(q.left + q.right - 330) / 2, 330}));
}

TEST(QRPaint, ScreenSnapInTheSideLayout) {
    // The side layout's cap keeps the preview's modules whole multiples of the printed ones.
    Options o = paper(80);
    o.Screen = 3;
    const Painted p = paint(block("data: '" + kV2 + "', layout: side, title: Menu"), o, Room{.pad = 48});
    const Code c = codeOf(p.img, kPen);
    const Painted printed = paint(block("data: '" + kV2 + "', layout: side, title: Menu"), paper(80));
    EXPECT_EQ(c.m, 3 * codeOf(printed.img, kPen).m);
}

TEST(QRPaint, HandStyleKeepsSquareModules) {
    const Painted p = paint(block("data: '" + kV2 + "', title: Menu"), paper(80, "handwritten"));
    const Grid want = qr::Matrix(kV2, qr::kLevelM);
    const Code c = codeOf(p.img, kPen);
    EXPECT_EQ(c.m, 8);
    EXPECT_TRUE(gridOf(p.img, c, 25) == want);
}

TEST(QRPaint, RightToLeftKeepsTheCodeUpright) {
    const Grid want = qr::Matrix(kV2, qr::kLevelM);
    for (const char* fields : {"align: left", "align: right", "layout: side, title: Menu"}) {
        for (const char* dir : {"ltr", "rtl"}) {
            const pil::Image page =
                Render(Parse(std::string("version: 1\ndir: ") + dir + "\n" + block("data: '" + kV2 + "', " + fields)),
                       paper(80))
                    .Page;
            const Code c = codeOf(page, 0);
            EXPECT_TRUE(gridOf(page, c, 25) == want) << fields << " " << dir;
            // An explicit side stays where it is asked for; the side layout's code goes to
            // the start of the line, the right in a right-to-left document.
            const bool right = std::string_view(fields) == "align: right" ||
                               (std::string_view(fields).starts_with("layout") && std::string_view(dir) == "rtl");
            EXPECT_EQ(right ? c.x1 : c.x0, right ? 576 - 28 : 28) << fields << " " << dir;
        }
    }
}

}  // namespace
}  // namespace blocks
