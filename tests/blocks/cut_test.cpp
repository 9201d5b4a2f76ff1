// The cut painter: scissors, dashes and the block's height at 80 and 58 mm, the label centred
// on the paper with whole dashes left out around it, always in capitals, and where the line
// runs in a row and in a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "blocks/layout.h"
#include "painting.h"
#include "render/icons.h"
#include "text/format.h"

namespace blocks {
namespace {

double D(double n, int64_t mm) { return mm == 80 ? n : std::round(n * 0.72); }

// A cut on the page's canvas: edge to edge (the margin is its bleed).
Painted cut(const std::string& keys, int64_t mm) {
    const int64_t paperW = mm == 80 ? 576 : 384, margin = mm == 80 ? 28 : 24;
    return paint("blocks:\n  - {type: cut" + (keys.empty() ? "" : ", " + keys) + "}\n", paper(mm),
                 Room{paperW - 2 * margin, 0, margin});
}

TEST(CutPaint, ScissorsDashesAndHeight) {
    for (int64_t mm : {80, 58}) {
        const Painted p = cut("", mm);
        const int64_t W = p.img.W, s = static_cast<int64_t>(D(24, mm)), y = static_cast<int64_t>(p.y0 + D(12, mm));
        EXPECT_EQ(W, mm == 80 ? 576 : 384);
        EXPECT_EQ(p.y - p.y0, D(12, mm) + s + D(12, mm)) << mm;  // 48 at 80 mm
        // The scissors: the icon at s dots from (D(4), y).
        const pil::Image icon = invert(render::Icon("scissors", s));
        const inkSpan ink = inkColumns(icon);
        const int64_t x4 = static_cast<int64_t>(D(4, mm));
        const auto [left, right] = inkCols(p.img.Crop(0, y, x4 + s + 2, y + s));
        EXPECT_EQ(left, x4 + ink.first) << mm;
        EXPECT_EQ(right, x4 + ink.end - 1) << mm;
        // Dashes D(9) + 1 long every D(9) + D(6), 2 rows thick round the band's middle, the
        // first at D(4) + s + D(8), the last cut at W - D(4).
        const double mid = static_cast<double>(y) + static_cast<double>(s) / 2;
        const int64_t r0 = static_cast<int64_t>(mid - 1);
        const int64_t from = x4 + s + static_cast<int64_t>(D(8, mm));
        const int64_t dash = static_cast<int64_t>(D(9, mm)), step = dash + static_cast<int64_t>(D(6, mm));
        Runs want;
        for (int64_t x = from; x < W - x4; x += step) want.emplace_back(x, std::min(x + dash, W - x4));
        EXPECT_EQ(runsAcross(p.img, r0, x4 + s + 1), want) << mm;
        EXPECT_EQ(runsAcross(p.img, r0 + 1, x4 + s + 1), want) << mm;
        EXPECT_TRUE(runsAcross(p.img, r0 - 1, x4 + s + 1).empty()) << mm;
        EXPECT_TRUE(runsAcross(p.img, r0 + 2, x4 + s + 1).empty()) << mm;
        // At 58 mm the last dash is cut at W - D(4); at 80 mm it ends before.
        EXPECT_EQ(want.back().second, mm == 80 ? 570 : 381) << mm;
        if (mm == 80) {
            // The worked numbers: dashes from 36, 10 dots inked and 5 white.
            EXPECT_EQ(want[0], std::make_pair(int64_t(36), int64_t(45)));
            EXPECT_EQ(want[1].first, 51);
            EXPECT_EQ(r0, static_cast<int64_t>(p.y0) + 12 + 11);
        }
    }
}

TEST(CutPaint, LabelCentredOnThePaperInAClearing) {
    struct Case {
        const char* keys;
        const char* shown;  // as drawn (tracked: the pieces join without spaces)
    };
    const Case cases[] = {
        {"label: '@cut_here'", "CUTHERE"},
        {"label: tear along, upper: false", "TEARALONG"},
        {"label: x", "X"},
    };
    for (int64_t mm : {80, 58}) {
        for (const Case& k : cases) {
            const std::string at = std::string(k.keys) + " " + std::to_string(mm);
            const Painted p = cut(k.keys, mm);
            ASSERT_EQ(p.texts.size(), 1u) << at;
            const Drawn& t = p.texts[0];
            EXPECT_EQ(t.text, k.shown) << at;
            EXPECT_EQ(t.field, "label") << at;
            // Centred on the whole canvas, not on the dashes (which start after the scissors).
            EXPECT_NEAR(t.x0, p.img.W - t.x1, 3) << at;
            // Dashes: whole ones only, none within D(10) of the label.
            const int64_t s = static_cast<int64_t>(D(24, mm)), x4 = static_cast<int64_t>(D(4, mm));
            const int64_t r0 = static_cast<int64_t>(p.y0 + D(12, mm) + D(24, mm) / 2 - 1);
            const int64_t dash = static_cast<int64_t>(D(9, mm));
            const Runs got = runsAcross(p.img.Crop(0, r0 + 1, p.img.W, r0 + 2), 0, x4 + s + 1);
            ASSERT_FALSE(got.empty()) << at;
            const int64_t clear = static_cast<int64_t>(D(10, mm));
            for (size_t i = 0; i + 1 < got.size(); ++i) {
                // The label's own ink crosses the row too: skip runs within its box.
                if (got[i].second >= t.x0 && got[i].first < t.x1) continue;
                EXPECT_EQ(got[i].second - got[i].first, dash) << at << " run " << i;
                EXPECT_TRUE(got[i].second < t.x0 - clear || got[i].first > t.x1 + clear - 1) << at << " run " << i;
            }
        }
    }
}

TEST(CutPaint, AWideLabelIsSaid) {
    const Painted p = cut("label: " + std::string(80, 'W'), 58);
    ASSERT_EQ(p.warned().size(), 1u);
    EXPECT_NE(p.warned()[0].find("but only 384 fit; its ends are cut off"), std::string::npos) << p.warned()[0];
    EXPECT_TRUE(cut("label: '@cut_here'", 58).warned().empty());
}

// On the page the line spans the paper; in a frame it reaches into the frame's inner space
// (in a row it keeps to its column: the row's tests).
TEST(CutPaint, WhereTheLineRuns) {
    struct Case {
        const char* doc;
        int64_t left, right;  // the first and last inked columns: scissors and the last dash
    };
    const int64_t ink = inkColumns(invert(render::Icon("scissors", 24))).first;
    // The page: scissors at 4, dashes from 36 every 15 before 572, the last from 561 to 570.
    // A frame without a border from column 18 (its bleed of 10), its pad of 26 granted to
    // the cut: a canvas of 488 + 2 × 26 from 18; dashes before 536, the last from 531 cut
    // at 536.
    const Case cases[] = {
        {"[{type: cut}]", 4 + ink, 570},
        {"[{type: frame, style: none, blocks: [{type: cut}]}]", 18 + 4 + ink, 18 + 536},
    };
    for (const Case& k : cases) {
        const auto [left, right] = pageInk(std::string("blocks: ") + k.doc + "\n", paper(80));
        EXPECT_EQ(left, k.left) << k.doc;
        EXPECT_EQ(right, k.right) << k.doc;
    }
}

}  // namespace
}  // namespace blocks
