// The barcode painter: module widths in whole dots, the quiet zones, where the bars stand, the
// text under them and the refusals, at 80 and 58 mm, on a screen page and right to left.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/barcode.h"
#include "blocks/pictures.h"
#include "codes.h"
#include "painting.h"
#include "problems.h"

namespace blocks {
namespace {

std::string block(const std::string& fields) { return "blocks:\n  - {type: barcode, " + fields + "}\n"; }

TEST(BarcodePaint, ModulesInWholeDots) {
    struct Case {
        std::string fields;
        int64_t mm;
        int64_t room;    // content width; 0 for the paper's
        int64_t screen;  // magnification
        int64_t mw;      // dots a module
        std::string x;   // "left", "right" or "centre"
        bool warned;
    };
    const std::string letters25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    const Case cases[] = {
        // 57 modules, n = 77: min(4, 512 / 77) = 4, 228 dots.
        {"data: '1234'", 80, 512, 0, 4, "centre", false},
        // 310 modules, n = 330: one dot each, with the warning.
        {"data: " + letters25, 80, 512, 0, 1, "centre", true},
        // 165 modules on 336 dots: 2.
        {"data: SCRIV-2026", 58, 0, 0, 2, "centre", false},
        {"data: '400638133393', kind: ean13", 80, 0, 0, 4, "centre", false},
        {"data: '400638133393', kind: ean13", 58, 0, 0, 2, "centre", false},
        // 90 modules at 5 is 550 dots with the quiet zones: more than 520, within 520 + 2 × 16.
        {"data: ABCDE, module: 5", 80, 0, 0, 5, "centre", false},
        // A fraction is cut to whole dots, so every module is alike.
        {"data: ABCDE, module: 2.7", 80, 0, 0, 2, "centre", false},
        {"data: ABCDE, module: 1.5", 80, 0, 0, 1, "centre", true},
        {"data: '1234', align: left", 80, 0, 0, 4, "left", false},
        {"data: '1234', align: right", 80, 0, 0, 4, "right", false},
        {"data: '1234', align: right", 58, 0, 0, 4, "right", false},
        // A screen page twice as large draws each module as two dots of two.
        {"data: '1234'", 80, 1040, 2, 8, "centre", false},
        {"data: " + letters25, 58, 672, 2, 2, "centre", true},
    };
    for (const Case& k : cases) {
        Options o = paper(k.mm);
        o.Screen = k.screen;
        const int64_t u = std::max<int64_t>(1, k.screen);
        const Painted p = paint(block(k.fields), o, Room{.w = k.room, .pad = 16 * u});
        const std::string label = k.fields + " at " + std::to_string(k.mm) + " mm ×" + std::to_string(u);
        Document doc = Parse("version: 1\n" + block(k.fields));
        const Barcode& b = dynamic_cast<const Barcode&>(doc.Blocks[0]);
        const std::string modules = barcodeModules(b.Kind, b.Data).modules;

        const Bars bars = barsOf(p.img, kPen);
        ASSERT_GE(bars.top, 0) << label;
        EXPECT_EQ(bars.top, kPen + static_cast<int64_t>(D(8, k.mm)) * u) << label;
        // Both corners of a bar are included: one row more than the height.
        EXPECT_EQ(bars.bottom - bars.top, static_cast<int64_t>(D(90, k.mm)) * u + 1) << label;
        EXPECT_EQ(bars.x1 - bars.x0, static_cast<int64_t>(modules.size()) * k.mw) << label;
        EXPECT_EQ(modulesAt(p.img, bars.top, bars.x0, k.mw, modules.size()), modules) << label;
        const int64_t w = p.right + p.left;  // the canvas: content and its two margins
        const int64_t want = k.x == "left"    ? p.left
                             : k.x == "right" ? p.right - (bars.x1 - bars.x0)
                                              : (w - (bars.x1 - bars.x0)) / 2;
        EXPECT_EQ(bars.x0, want) << label;
        if (k.x == "right") {
            EXPECT_EQ(bars.x1 - 1, w - p.left - 1) << label;
        }
        EXPECT_EQ(p.warned(), k.warned ? std::vector<std::string>{"barcode bars are 1 dot wide; scanners may struggle "
                                                                  "(shorten the data)"}
                                       : std::vector<std::string>{})
            << label;
    }
}

TEST(BarcodePaint, RefusesWhatCannotPrint) {
    struct Case {
        std::string fields;
        int64_t mm;
        std::string want;
    };
    const std::string hint = " (shorten the data) [line 3]";
    const Case cases[] = {
        // 6 letters at 5 dots: 121 modules need 605 dots; 552 / 5 = 110 fit.
        {"data: ABCDEF, module: 5", 80, "the barcode needs 121 modules; only 110 fit" + hint},
        {"data: ABCDEF, module: 5", 58, "the barcode needs 121 modules; only 73 fit" + hint},
        {"data: '1234', module: 1000000000", 80, "the barcode needs 77 modules; only 0 fit" + hint},
        // As wide as fits: 715 modules at one dot against the 520 of the content width.
        {"data: " + std::string(60, 'A'), 80, "the barcode needs 715 modules; only 520 fit" + hint},
        {"data: " + std::string(30, 'A'), 58, "the barcode needs 385 modules; only 336 fit" + hint},
        {"data: '1234', module: 0.5", 80,
         "module: 0.5 is less than a dot; bars can't be that thin (use 1 or more, or leave module out for as wide "
         "as fits) [line 3]"},
        {"data: '1234', module: 0.999", 58,
         "module: 0.999 is less than a dot; bars can't be that thin (use 1 or more, or leave module out for as "
         "wide as fits) [line 3]"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(failure(block(k.fields), paper(k.mm)), "blocks[0]: " + k.want) << k.fields << " " << k.mm;
    }
    // 0 and less are as wide as fits.
    for (const char* m : {"0", "-3"}) {
        const Painted p = paint(block(std::string("data: '1234', module: ") + m), paper(80), Room{.w = 512});
        const Bars bars = barsOf(p.img, kPen);
        EXPECT_EQ(bars.x1 - bars.x0, 228) << m;
    }
}

TEST(BarcodePaint, DataExpandedWhenPainted) {
    // Placeholders pass decoding untested; what they expand to is encoded, or refused, then.
    const std::string ean = "blocks:\n  - {type: barcode, kind: ean13, data: 'x{today}'}\n";
    EXPECT_EQ(problems(ean), "");
    EXPECT_TRUE(failure(ean, paper(80)).starts_with("blocks[0]: ean13 takes 12 or 13 digits, got \"x"))
        << failure(ean, paper(80));
    EXPECT_EQ(problems("blocks:\n  - {type: barcode, kind: ean13, data: 'x'}\n"),
              "blocks[0].data: ean13 takes 12 or 13 digits, got \"x\" [line 2]");

    const Painted p = paint("blocks:\n  - {type: barcode, data: 'NO-{today:iso}'}\n", paper(80));
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].text, "NO-2025-12-16");
    const Bars bars = barsOf(p.img, kPen);
    const std::string modules = code128("NO-2025-12-16").modules;
    EXPECT_EQ(modulesAt(p.img, bars.top, bars.x0, (bars.x1 - bars.x0) / static_cast<int64_t>(modules.size()),
                        modules.size()),
              modules);
}

TEST(BarcodePaint, TextUnderTheBars) {
    for (int64_t mm : {80, 58}) {
        const double pitch = std::nearbyint(D(19, mm) * 1.25);
        const double bottom = D(8, mm) + D(90, mm);
        // An EAN-13 of 12 digits prints all 13; upper leaves the text as it is.
        for (const auto& [fields, shown] : std::vector<std::pair<std::string, std::string>>{
                 {"data: '400638133393', kind: ean13", "4006381333931"},
                 {"data: 'Ab-12', upper: true", "Ab-12"},
             }) {
            const Painted p = paint(block(fields), paper(mm));
            ASSERT_EQ(p.texts.size(), 1u) << fields;
            const Drawn& t = p.texts[0];
            EXPECT_EQ(t.text, shown);
            EXPECT_EQ(t.field, "data");
            const Bars bars = barsOf(p.img, kPen);
            // Centred on the bars, below them.
            EXPECT_NEAR((t.x0 + t.x1) / 2.0, (bars.x0 + bars.x1) / 2.0, 1.5) << fields << " " << mm;
            EXPECT_GT(t.y0, bars.bottom) << fields;
            EXPECT_DOUBLE_EQ(p.y - p.y0, bottom + D(4, mm) + pitch + D(8, mm)) << fields << " " << mm;
        }
        // text: false leaves the bars and both pads.
        const Painted bare = paint(block("data: '1234', text: false"), paper(mm));
        EXPECT_TRUE(bare.texts.empty());
        EXPECT_DOUBLE_EQ(bare.y - bare.y0, bottom + D(8, mm));
    }
}

TEST(BarcodePaint, LongTextStaysOnThePaper) {
    // 50 digits at 58 mm: set C bars of one dot, a text too wide for one line even untracked.
    const Painted wide = paint(block("data: '" + std::string(50, '7') + "'"), paper(58));
    ASSERT_GE(wide.texts.size(), 2u);
    std::string all;
    for (const Drawn& d : wide.texts) {
        all += d.text;
        EXPECT_GE(d.x0, wide.left);
        EXPECT_LE(d.x1, wide.right);
    }
    EXPECT_EQ(all, std::string(50, '7'));

    // 30 digits fit the content width on one tracked line but not the bars: the line keeps
    // inside the content box whichever side the bars stand at.
    for (const char* align : {"left", "center", "right"}) {
        const Painted p = paint(block("data: '" + std::string(30, '4') + "', align: " + align), paper(58));
        ASSERT_EQ(p.texts.size(), 1u) << align;
        const Drawn& t = p.texts[0];
        const Bars bars = barsOf(p.img, kPen);
        EXPECT_GT(t.x1 - t.x0, bars.x1 - bars.x0) << align;
        EXPECT_GE(t.x0, p.left) << align;
        EXPECT_LE(t.x1, p.right) << align;
        // Tracked: wider than the same digits set tight.
        EXPECT_GT(t.x1 - t.x0, inkWidth(std::string(30, '4'), "mono", D(19, 58)) + 20) << align;
    }
}

TEST(BarcodePaint, HandStyleBarsStayExact) {
    const std::string doc = block("data: SCRIV-2026, align: left");
    const Painted plain = paint(doc, paper(80, "modern"));
    const Painted hand = paint(doc, paper(80, "handwritten"));
    const Bars a = barsOf(plain.img, kPen), b = barsOf(hand.img, kPen);
    // Every row of the bars alike and the same as in the plain style: no wobble.
    EXPECT_EQ(std::vector<int64_t>({b.x0, b.x1, b.top, b.bottom}), std::vector<int64_t>({a.x0, a.x1, a.top, a.bottom}));
    const std::string modules = code128("SCRIV-2026").modules;
    // 165 modules with the quiet zones: 3 dots each on 520.
    EXPECT_EQ(modulesAt(hand.img, b.top, b.x0, 3, modules.size()), modules);
    ASSERT_EQ(hand.texts.size(), 1u);
    EXPECT_EQ(hand.texts[0].text, "SCRIV-2026");
}

TEST(BarcodePaint, RightToLeftAsLeftToRight) {
    for (const char* align : {"left", "right", "center"}) {
        const std::string blocks = std::string("blocks:\n  - {type: barcode, data: SCRIV-2026, align: ") + align +
                                   "}\n  - {type: barcode, kind: ean13, data: '400638133393', align: " + align + "}\n";
        const pil::Image ltr = Render(Parse("version: 1\ndir: ltr\n" + blocks), paper(80)).Page;
        const pil::Image rtl = Render(Parse("version: 1\ndir: rtl\n" + blocks), paper(80)).Page;
        ASSERT_EQ(std::vector<int64_t>({ltr.W, ltr.H}), std::vector<int64_t>({rtl.W, rtl.H}));
        EXPECT_TRUE(ltr.Bytes() == rtl.Bytes()) << align;
        // And the side asked for is kept: left starts at the page margin.
        if (std::string_view(align) == "left") {
            EXPECT_EQ(inkCols(rtl).first, 28);
        }
    }
}

}  // namespace
}  // namespace blocks
