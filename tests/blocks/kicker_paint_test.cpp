// The kicker painter in its four looks, at 80 and 58 mm, in both styles and right to left:
// the band, the rules and the mark where the lengths put them, the knockout floor, the
// push-down that keeps ink under the pen row, and the warning of a label too wide.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/text.h"
#include "painting.h"
#include "style/style.h"
#include "text/format.h"

namespace blocks {
namespace {

std::string kicker(const std::string& keys) { return "blocks:\n  - {type: kicker, " + keys + "}\n"; }

TEST(KickerPaint, BarBandAndPen) {
    struct Case {
        const char* style;
        int64_t mm;
        double down;  // the pen's amplitude rounded up
    };
    const Case cases[] = {{"modern", 80, 0}, {"modern", 58, 0}, {"handwritten", 80, 2}, {"handwritten", 58, 1}};
    for (const Case& k : cases) {
        const Painted p = paint(kicker("text: Hello, style: bar"), paper(k.mm, k.style));
        const double top = kPen + k.down, h = D(64, k.mm);
        EXPECT_EQ(p.y, top + h + D(22, k.mm)) << k.style << k.mm;
        // Black across the whole canvas, the middle row included, from top to top + h.
        const int64_t mid = static_cast<int64_t>(top + h / 2);
        const InkBox band = inkIn(p.img, 0, p.img.W, mid - 200, mid + 200);
        const double wob = k.down;
        EXPECT_NEAR(band.y0, top, wob) << k.style << k.mm;
        EXPECT_NEAR(band.y1, top + h, wob) << k.style << k.mm;
        EXPECT_LE(band.x0, wob);
        EXPECT_GE(band.x1, p.img.W - 1 - wob);
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0].text, "HELLO");
        EXPECT_EQ(p.texts[0].field, "text");
        // White letters: the text is centred on the canvas.
        EXPECT_NEAR(p.texts[0].x0 - 0, p.img.W - p.texts[0].x1, 4) << k.style << k.mm;
    }
}

TEST(KickerPaint, PlainRulesAndMarkLengths) {
    for (const char* style : {"modern", "handwritten"}) {
        for (int64_t mm : {80, 58}) {
            const Options o = paper(mm, style);
            const double ks = mm == 80 ? 19 : 14;  // kicker.size
            const double wob = std::string(style) == "modern" ? 0 : 2;
            // Capitals stay under the push-down limits: nothing moves.
            const Painted plain = paint(kicker("text: Hello, style: plain"), o);
            const double top = kPen + D(6, mm);
            EXPECT_EQ(plain.y, top + ks + D(14, mm)) << style << mm;
            ASSERT_EQ(plain.texts.size(), 1u);
            EXPECT_EQ(plain.texts[0].text, "HELLO");
            EXPECT_NEAR(plain.texts[0].y1, std::round(top + 0.72 * ks + 1), 1) << style << mm;
            // Centred on a whole dot between the content edges.
            EXPECT_NEAR(plain.texts[0].x0 - plain.left, plain.right - plain.texts[0].x1, 3) << style << mm;

            // Rules: a line each side, D(14) clear of the label, 2 rows at 0.4 ks under the top.
            const Painted rules = paint(kicker("text: Hello, style: rules"), o);
            EXPECT_EQ(rules.y, plain.y);
            const Drawn& t = rules.texts.at(0);
            const InkBox left = inkIn(rules.img, 0, t.x0 - 3, kPen, kPen + 60);
            const InkBox right = inkIn(rules.img, t.x1 + 3, rules.img.W, kPen, kPen + 60);
            EXPECT_NEAR(left.x0, rules.left, wob) << style << mm;
            EXPECT_NEAR(right.x1, rules.right, wob) << style << mm;
            EXPECT_NEAR(t.x0 - left.x1, D(14, mm), 3 + wob) << style << mm;
            EXPECT_NEAR(right.x0 - t.x1, D(14, mm), 3 + wob) << style << mm;
            EXPECT_NEAR(left.y0, std::floor(top + 0.4 * ks), 1 + wob) << style << mm;
            if (wob == 0) {
                EXPECT_EQ(left.y1 - left.y0, 1);
                EXPECT_EQ(right.y0, left.y0);
            }

            // Mark: the label D(23) under the pen, the bar D(46) under it, D(48) by D(3).
            const Painted mark = paint(kicker("text: Hello"), o);
            EXPECT_EQ(mark.y, kPen + D(46, mm) + D(26, mm)) << style << mm;
            EXPECT_NEAR(mark.texts.at(0).y1, kPen + D(23, mm), 1) << style << mm;
            const InkBox bar = inkIn(mark.img, 0, mark.img.W, mark.texts[0].y1 + 1, mark.img.H);
            const double bx = std::floor(static_cast<double>(mark.img.W) / 2) - D(24, mm);
            EXPECT_NEAR(bar.x0, bx, wob) << style << mm;
            EXPECT_NEAR(bar.x1, bx + D(48, mm), wob) << style << mm;
            EXPECT_NEAR(bar.y0, kPen + D(46, mm), wob) << style << mm;
            EXPECT_NEAR(bar.y1, kPen + D(46, mm) + D(3, mm), wob) << style << mm;
            // The label is centred exactly, not on a whole dot.
            EXPECT_NEAR(mark.texts[0].x0 - mark.left, mark.right - mark.texts[0].x1, 3) << style << mm;
        }
    }
}

TEST(KickerPaint, AlignedLabelsAndMarks) {
    struct Case {
        const char* keys;
        char side;  // l or r
    };
    const Case cases[] = {
        {"text: Hi, align: left", 'l'},
        {"text: Hi, align: right", 'r'},
        {"text: Hi, align: left, style: plain", 'l'},
        {"text: Hi, align: right, style: plain", 'r'},
    };
    for (const Case& k : cases) {
        for (int64_t mm : {80, 58}) {
            const Painted p = paint(kicker(k.keys), paper(mm));
            const Drawn& t = p.texts.at(0);
            if (k.side == 'l') {
                EXPECT_NEAR(t.x0, p.left, 3) << k.keys;
            } else {
                EXPECT_NEAR(t.x1, p.right, 4) << k.keys;
            }
        }
    }
    // A mark follows its label to the side: flush at M, or ending at W - M.
    for (int64_t mm : {80, 58}) {
        const Painted l = paint(kicker("text: Hi, align: left"), paper(mm));
        const InkBox lb = inkIn(l.img, 0, l.img.W, l.texts.at(0).y1 + 1, l.img.H);
        EXPECT_EQ(lb.x0, l.left);
        EXPECT_EQ(lb.x1, l.left + D(48, mm));
        const Painted r = paint(kicker("text: Hi, align: right"), paper(mm));
        const InkBox rb = inkIn(r.img, 0, r.img.W, r.texts.at(0).y1 + 1, r.img.H);
        EXPECT_EQ(rb.x1, r.right);
        EXPECT_EQ(rb.x0, r.right - D(48, mm));
    }
    // A rules kicker aligned left has one line, from the label's end + D(14) to the right edge.
    const Painted rl = paint(kicker("text: Hi, align: left, style: rules"));
    const Drawn& t = rl.texts.at(0);
    EXPECT_EQ(inkIn(rl.img, 0, t.x0, kPen, kPen + 60).x0, -1);
    const InkBox line = inkIn(rl.img, t.x1 + 1, rl.img.W, kPen, kPen + 60);
    EXPECT_NEAR(line.x0 - t.x1, 14, 3);
    EXPECT_EQ(line.x1, rl.right);
}

TEST(KickerPaint, KnockoutFloorOfTheBarLabel) {
    struct Case {
        const char* style;
        int64_t mm;
        bool floor;  // the black face's H at D(26) is under 19.5 dots
    };
    const Case cases[] = {
        {"modern", 80, false}, {"modern", 58, true}, {"handwritten", 80, true}, {"handwritten", 58, true}};
    for (const Case& k : cases) {
        const std::string face = style::Get(k.style, k.mm).Font("", "black");
        ASSERT_EQ(capHeight(face, D(26, k.mm)) < 19.5, k.floor) << k.style << k.mm;
        const double h = D(64, k.mm);
        for (bool off : {false, true}) {
            const std::string doc = std::string(off ? "tune: {knockout: 0}\n" : "") + kicker("text: HHH, style: bar");
            const Painted p = paint(doc, paper(k.mm, k.style));
            const double top = p.y - h - D(22, k.mm);
            const Drawn& t = p.texts.at(0);
            EXPECT_TRUE(p.warnings.empty()) << k.style << k.mm << off << ": " << p.warnings.at(0).Msg;
            if (k.floor && !off) {
                // The smallest whole size whose H is 20 dots tall, centred by its capitals.
                EXPECT_EQ(t.h(), capHeight(face, sizeForCap(face, 20))) << k.style << k.mm;
                EXPECT_GE(t.h(), 20);
                EXPECT_NEAR(t.y0 - top, top + h - t.y1, 1) << k.style << k.mm;
            } else {
                EXPECT_NEAR(t.h(), drawnCap(face, D(26, k.mm), paper(k.mm, k.style)), 1) << k.style << k.mm;
                EXPECT_NEAR(t.y1, top + h / 2 + D(10, k.mm), 1) << k.style << k.mm;
            }
        }
    }
}

TEST(KickerPaint, LabelsNeverRiseAboveThePen) {
    struct Case {
        const char* keys;
        double push;  // rows the label moves down at 80 mm
    };
    // Ǻ reaches 23 dots above the baseline at 19 (bold) and 25 at 22.
    const Case cases[] = {
        {"text: Ǻ, style: plain", 3},                  // 23 - (6 + 13.68 + 1), rounded up
        {"text: Ǻ, style: rules", 3},
        {"text: Ǻ", 2},                                // 25 - 23
        {"text: HHH, icon: heart, style: plain", 2},   // the icon: 21.32 - 13.68 - 6
        {"text: HHH, icon: heart", 2},                 // a mark icon moves it 2 at least
        {"text: HHH, style: plain", 0},
        {"text: HHH", 0},
    };
    for (const Case& k : cases) {
        const Painted p = paint(kicker(k.keys));
        const bool mark = std::string(k.keys).find("style") == std::string::npos;
        const double rest = mark ? 46 + 26 : 6 + 19 + 14;
        EXPECT_EQ(p.y, kPen + k.push + rest) << k.keys;
        // The ink starts at the old pen row or below it, never above.
        EXPECT_GE(inkIn(p.img, 0, p.img.W, 0, p.img.H).y0, kPen) << k.keys;
    }
}

TEST(KickerPaint, Icons) {
    for (int64_t mm : {80, 58}) {
        // The icon and the label are centred together; the label moves by half the icon and gap.
        struct Case {
            const char* style;
            double shift;  // of the label, for an icon
        };
        const Case cases[] = {{"bar", (D(34, mm) + D(12, mm)) / 2},
                              {"plain", (D(26, mm) + D(8, mm)) / 2},
                              {"mark", (D(30, mm) + D(10, mm)) / 2}};
        for (const Case& k : cases) {
            const std::string s = std::string(", style: ") + k.style;
            const Painted with = paint(kicker("text: HHH, icon: heart" + s), paper(mm));
            const Painted without = paint(kicker("text: HHH" + s), paper(mm));
            EXPECT_NEAR(with.texts.at(0).x0 - without.texts.at(0).x0, k.shift, 1) << k.style << mm;
            EXPECT_TRUE(with.warnings.empty());
            // An unknown icon is said and left out.
            const Painted unknown = paint(kicker("text: HHH, icon: nope" + s), paper(mm));
            EXPECT_EQ(unknown.warned(),
                      std::vector<std::string>{"no icon \"nope\"; leaving it out (run `scrivlet icons` for the list)"});
            EXPECT_EQ(unknown.img.Bytes(), without.img.Bytes()) << k.style;
        }
    }
    // The bar's icon is white: the band keeps its black around it, and the icon's ink is white.
    const Painted bar = paint(kicker("text: HHH, icon: heart, style: bar"));
    const Painted plainBar = paint(kicker("text: HHH, style: bar"));
    EXPECT_EQ(inkIn(bar.img, 0, bar.img.W, 0, bar.img.H).y0, inkIn(plainBar.img, 0, bar.img.W, 0, bar.img.H).y0);
    EXPECT_NE(bar.img.Bytes(), plainBar.img.Bytes());
}

struct TightCase {
    const char* style;
    const char* face;
    double size, tracking;
    bool fullWidth;  // the box is the canvas, not the content box
    double iconRoom;  // an icon's size and gap
};
const TightCase kTightCases[] = {{"bar", "sans-black", 26, 3, true, 34 + 12},
                                 {"plain", "sans-bold", 19, 2.4, false, 26 + 8},
                                 {"rules", "sans-bold", 19, 2.4, false, 26 + 8},
                                 {"mark", "sans-bold", 22, 3.5, false, 30 + 10}};

TEST(KickerPaint, LabelWiderThanItsBoxWarns) {
    // Too wide even set tight: drawn without tracking, and said.
    const std::string label(40, 'W');
    render::Canvas probe(576, 0, 16, 1);
    for (const TightCase& k : kTightCases) {
        const Painted p = paint(kicker("text: " + label + ", style: " + k.style));
        const double w = probe.Measure(label, k.face, k.size, 0);
        const int64_t room = k.fullWidth ? p.img.W : p.right - p.left;
        ASSERT_GT(w, room);
        EXPECT_EQ(p.warned(), std::vector<std::string>{text::Format(
                                  "the label is %d dots wide but only %d fit; it runs past the edge",
                                  static_cast<int64_t>(std::ceil(w)), room)})
            << k.style;
        // Drawn all the same.
        EXPECT_EQ(p.texts.size(), 1u);
        EXPECT_TRUE(paint(kicker(std::string("text: WWW, style: ") + k.style)).warnings.empty());
    }
}

TEST(KickerPaint, LabelTooWideSpacedIsSetTighter) {
    render::Canvas probe(576, 0, 16, 1);
    for (const TightCase& k : kTightCases) {
        for (const bool withIcon : {false, true}) {
            const std::string icon = withIcon ? ", icon: bell" : "";
            SCOPED_TRACE(k.style + icon);
            const double extra = withIcon ? k.iconRoom : 0;
            const Painted empty = paint(kicker(std::string("text: H, style: ") + k.style));
            const double room = static_cast<double>(k.fullWidth ? empty.img.W : empty.right - empty.left);
            // The shortest run of H that no longer fits with its tracking but does without.
            std::string label = "H";
            while (probe.Measure(label, k.face, k.size, k.tracking) + extra <= room) label += "H";
            const double spaced = probe.Measure(label, k.face, k.size, k.tracking);
            ASSERT_LE(probe.Measure(label, k.face, k.size, 0) + extra, room);
            const Painted p = paint(kicker("text: " + label + ", style: " + k.style + icon));
            ASSERT_EQ(p.texts.size(), 1u);
            EXPECT_TRUE(p.warnings.empty()) << p.warned().at(0);
            // Inside its box, and tighter than it would have been.
            const int64_t lo = k.fullWidth ? 0 : p.left, hi = k.fullWidth ? p.img.W - 1 : p.right;
            const InkBox ink = inkIn(p.img, 0, p.img.W, 0, p.img.H);
            if (!k.fullWidth) {
                EXPECT_GE(ink.x0, lo);
                EXPECT_LE(ink.x1, hi);
            }
            EXPECT_GE(p.texts[0].x0, lo);
            EXPECT_LE(p.texts[0].x1, hi + 1);
            EXPECT_LT(p.texts[0].x1 - p.texts[0].x0, spaced);
            // Letters still apart: the label is not squeezed past no tracking.
            EXPECT_GE(p.texts[0].x1 - p.texts[0].x0 + 2, probe.Measure(label, k.face, k.size, 0) - 2);
        }
    }
}

TEST(KickerPaint, BarRunsIntoTheBleedItIsGiven) {
    for (int64_t mm : {80, 58}) {
        for (const char* style : {"modern", "handwritten"}) {
            // On the page: edge to edge of the paper.
            const auto [x0, x1] = pageInk(kicker("text: Hello, style: bar"), paper(mm, style));
            EXPECT_EQ(x0, 0) << style << mm;
            EXPECT_EQ(x1, mm == 80 ? 575 : 383) << style << mm;
            // Other looks stay in the content box.
            const style::Style st = style::Get(style, mm);
            const auto [m0, m1] = pageInk(kicker("text: Hello"), paper(mm, style));
            EXPECT_GE(m0, st.Margin);
            EXPECT_LT(m1, st.Paper - st.Margin);
        }
        // Where no bleed is granted, exactly as wide as the content box; else that much wider.
        for (int64_t bleed : {0, 10}) {
            Document doc = Parse("version: 1\n" + kicker("text: Hello, style: bar"));
            Ctx ctx = NewCtx(doc, paper(mm));
            ctx.bleed = bleed;
            const keptImage& kept = ctx.raster(doc.Blocks[0], 200);
            EXPECT_EQ(kept.Img.W, 200 + 2 * bleed);
            const auto [k0, k1] = inkCols(kept.Img);
            EXPECT_EQ(k0, 0);
            EXPECT_EQ(k1, 199 + 2 * bleed);
            EXPECT_EQ(kept.Box.left, bleed);
        }
    }
}

TEST(KickerPaint, RightToLeft) {
    struct Case {
        const char* doc;
        char side;  // where the label's ink sits on the page: l, r or c
    };
    const Case cases[] = {
        {"dir: rtl\n" "blocks:\n  - {type: kicker, text: Hello, align: left}\n", 'l'},
        {"dir: rtl\n" "blocks:\n  - {type: kicker, text: Hello, align: right}\n", 'r'},
        {"dir: rtl\n" "blocks:\n  - {type: kicker, text: Hello, align: left, style: plain}\n", 'l'},
        {"dir: rtl\n" "blocks:\n  - {type: kicker, text: Hello, align: right, style: plain}\n", 'r'},
        {"dir: rtl\n" "blocks:\n  - {type: kicker, text: Hello}\n", 'c'},
        {"lang: he\n" "blocks:\n  - {type: kicker, text: \"\u05e9\u05dc\u05d5\u05dd\", style: plain}\n", 'c'},
    };
    for (const Case& k : cases) {
        for (int64_t mm : {80, 58}) {
            const style::Style st = style::Get("modern", mm);
            const auto [x0, x1] = pageInk(k.doc, paper(mm));
            const int64_t leftGap = x0 - st.Margin, rightGap = st.Paper - st.Margin - 1 - x1;
            switch (k.side) {
                case 'l': EXPECT_TRUE(leftGap < 4 && rightGap > 100) << k.doc << mm; break;
                case 'r': EXPECT_TRUE(rightGap < 4 && leftGap > 100) << k.doc << mm; break;
                default: EXPECT_NEAR(leftGap, rightGap, 3) << k.doc << mm;
            }
        }
    }
    // A mirrored mark kicker aligned left prints where one aligned left prints left to right.
    const auto [r0, r1] = pageInk("dir: rtl\n" + kicker("text: Hello, align: left"), paper(80));
    const auto [l0, l1] = pageInk(kicker("text: Hello, align: left"), paper(80));
    EXPECT_NEAR(r0, l0, 1);
    EXPECT_NEAR(r1, l1, 1);
}

TEST(KickerPaint, OtherStylesPaintTheMark) {
    // The decoder refuses other words; a record made in code paints the mark.
    Document doc = Parse("version: 1\nblocks:\n  - {type: kicker, text: Hi}\n");
    const Rendered want = Render(doc, paper(80));
    dynamic_cast<Kicker&>(doc.Blocks[0]).Style = "fancy";
    EXPECT_EQ(Render(doc, paper(80)).Page.Bytes(), want.Page.Bytes());
    dynamic_cast<Kicker&>(doc.Blocks[0]).Style = "mark";
    EXPECT_EQ(Render(doc, paper(80)).Page.Bytes(), want.Page.Bytes());
}

}  // namespace
}  // namespace blocks
