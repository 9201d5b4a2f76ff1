// The banner: its plan across the paper (edges, bands, the size search, ornament size and
// strip length), the rails, the ornaments' corners, its styles and defaults, the turn, the
// hand-drawn pen on rails but not letters, right-to-left documents, very many lines, and a
// strip too long for a block refused before it is made.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "blocks/banner.h"
#include "blocks/drawing.h"
#include "painting.h"
#include "render/chain.h"
#include "text/format.h"

namespace blocks {
namespace {

// The plan of the document's first banner on a strip w high.
bannerPlan plan(const std::string& yaml, Options o, double w) {
    Document doc = Parse("version: 1\nblocks:\n  - type: banner\n" + yaml);
    Ctx ctx = NewCtx(doc, o);
    ctx.cur = &doc.Blocks[0].common();
    return planBanner(ctx, dynamic_cast<const Banner&>(doc.Blocks[0]), w);
}

Painted paintBanner(const std::string& yaml, Options o) {
    // The road gives a banner all the side margin: a canvas as wide as the paper, no room.
    Document doc = Parse("version: 1\nblocks:\n  - type: banner\n" + yaml);
    Ctx probe = NewCtx(doc, o);
    const int64_t margin = probe.St->Margin;
    return paint(std::move(doc), std::move(o), Room{.w = 0, .pad = 0, .bleed = margin});
}

double inkOf(const std::string& face, double size) {
    const auto b = render::Font(face, size)->GetBBox("ÁΗÉgjpqyφψ", "L", 0, "ls");
    return b[3] - b[1];
}

TEST(BannerPlan, AcrossThePaper) {
    Options screen = paper(80);
    screen.Screen = 3;
    struct Case {
        const char* name;
        Options opts;
        std::string yaml;
        double w;
        double edge, band, start, orn;
        size_t lines;
    };
    const Case cases[] = {
        {"one line, 80 mm", paper(80), "    text: Hello\n", 576, 40, 496, 595, 110, 1},
        {"two lines", paper(80), "    text: \"Hello\\nthere\"\n", 576, 40, 239, 286, 110, 2},
        {"without rails", paper(80), "    text: Hello\n    border: false\n", 576, 30, 516, 619, 110, 1},
        // 58 mm keeps the rails and gaps of 80 mm; only the ornament is smaller.
        {"58 mm", paper(58), "    text: Hello\n", 384, 40, 304, 364, 76, 1},
        // Blank lines go; the others stay as written.
        {"blank lines", paper(80), "    text: \"A\\n\\n   \\n B \"\n", 576, 40, 239, 286, 110, 2},
        // On a screen page every length is three times as long.
        {"screen", screen, "    text: Hello\n", 1728, 120, 1488, 1785, 330, 1},
    };
    for (const Case& k : cases) {
        const bannerPlan p = plan(k.yaml, k.opts, k.w);
        ASSERT_EQ(p.lines.size(), k.lines) << k.name;
        EXPECT_EQ(p.edge, k.edge) << k.name;
        EXPECT_EQ(p.band, k.band) << k.name;
        EXPECT_EQ(p.start, k.start) << k.name;
        EXPECT_EQ(p.orn, k.orn) << k.name;
        // The size: the first from the start down by 2u whose sample ink fits the band.
        const double u = k.opts.Screen > 1 ? 3 : 1;
        EXPECT_LE(inkOf(p.face, p.size), p.band) << k.name;
        if (p.size < p.start) {
            EXPECT_GT(inkOf(p.face, p.size + 2 * u), p.band) << k.name;
        }
        EXPECT_EQ(std::fmod(p.start - p.size, 2 * u), 0) << k.name;
        // The strip: the widest line, 60u of white and an ornament with 60u more at each end.
        double widest = 0;
        for (const std::string& line : p.lines) widest = std::max(widest, render::Font(p.face, p.size)->GetLength(line));
        EXPECT_EQ(p.length, std::trunc(widest + (120 + 2 * 60) * u + 2 * k.orn)) << k.name;
    }
    EXPECT_EQ(plan("    text: \"A\\n\\n   \\n B \"\n", paper(80), 576).lines, (std::vector<std::string>{"A", " B "}));
    // At 80 mm the strip is the widest line and 460 dots.
    const bannerPlan p = plan("    text: Hi\n", paper(80), 576);
    EXPECT_EQ(p.length, std::trunc(p.widest + 460));
    EXPECT_EQ(plan("    text: Hi\n    ornament: none\n", paper(80), 576).length, std::trunc(p.widest + 120));
    // Nothing but blank lines: nothing to plan.
    EXPECT_TRUE(plan("    text: \"  \\n \"\n", paper(80), 576).lines.empty());
}

TEST(BannerPlan, StyleDefaults) {
    struct Case {
        const char* name;
        std::string yaml;
        std::string line, ornament;
    };
    const Case cases[] = {
        {"bold", "    text: Party time\n", "PARTY TIME", "star"},
        {"serif keeps the case and sparkles", "    text: Party time\n    style: serif\n", "Party time", "sparkle"},
        {"serif in capitals", "    text: Party time\n    style: serif\n    caps: true\n", "PARTY TIME", "sparkle"},
        {"caps off", "    text: Party time\n    caps: false\n", "Party time", "star"},
        {"no ornament", "    text: Party time\n    ornament: none\n", "PARTY TIME", ""},
        {"a heart", "    text: Party time\n    ornament: heart\n", "PARTY TIME", "heart"},
    };
    for (const Case& k : cases) {
        const bannerPlan p = plan(k.yaml, paper(80), 576);
        ASSERT_EQ(p.lines.size(), 1u) << k.name;
        EXPECT_EQ(p.lines[0], k.line) << k.name;
        EXPECT_EQ(p.ornament, k.ornament) << k.name;
    }
    Document doc = Parse("version: 1\nblocks: []\n");
    const Ctx ctx = NewCtx(doc, paper(80));
    EXPECT_EQ(plan("    text: A\n", paper(80), 576).face, ctx.Font("condensed"));
    EXPECT_EQ(plan("    text: A\n    style: serif\n", paper(80), 576).face, ctx.Font("serif.bold"));
}

TEST(BannerOrnaments, Corners) {
    const double cx = 100, cy = 50, r = 20;
    auto near = [](pil::Point p, double x, double y) { return std::abs(p.X - x) < 1e-9 && std::abs(p.Y - y) < 1e-9; };
    // A five-pointed star, its first point up, inner corners at 0.42 r.
    const std::vector<pil::Point> star = ornamentPoints("star", cx, cy, 2 * r);
    ASSERT_EQ(star.size(), 10u);
    EXPECT_TRUE(near(star[0], cx, cy - r));
    const double a1 = -std::numbers::pi / 2 + std::numbers::pi / 5;
    EXPECT_TRUE(near(star[1], cx + 0.42 * r * std::cos(a1), cy + 0.42 * r * std::sin(a1)));
    EXPECT_TRUE(near(star[5], cx, cy + 0.42 * r));  // the inner corner straight down
    // The lower left point, 36 degrees off straight down.
    EXPECT_TRUE(near(star[6], cx - r * std::sin(std::numbers::pi / 5), cy + r * std::cos(std::numbers::pi / 5)));
    // The sparkle: four slim points.
    const std::vector<pil::Point> sparkle = ornamentPoints("sparkle", cx, cy, 2 * r);
    ASSERT_EQ(sparkle.size(), 8u);
    EXPECT_TRUE(near(sparkle[2], cx + r, cy));
    EXPECT_TRUE(near(sparkle[3], cx + 0.22 * r * std::sqrt(0.5), cy + 0.22 * r * std::sqrt(0.5)));
    // The heart: 120 points, its top dip at t = 0 and its tip at t = π (k = r / 16).
    const std::vector<pil::Point> heart = ornamentPoints("heart", cx, cy, 2 * r);
    ASSERT_EQ(heart.size(), 120u);
    const double k = r / 16;
    EXPECT_TRUE(near(heart[0], cx, cy - 5 * k));
    EXPECT_TRUE(near(heart[60], cx, cy + 17 * k));
    EXPECT_TRUE(near(heart[30], cx + 16 * k, cy - 4 * k));
    EXPECT_TRUE(near(heart[90], cx - 16 * k, cy - 4 * k));
    const std::vector<pil::Point> diamond = ornamentPoints("diamond", cx, cy, 2 * r);
    ASSERT_EQ(diamond.size(), 4u);
    EXPECT_TRUE(near(diamond[1], cx + 0.7 * r, cy));
    EXPECT_TRUE(ornamentPoints("dot", cx, cy, 2 * r).empty());
    EXPECT_TRUE(ornamentPoints("moon", cx, cy, 2 * r).empty());

    // Drawn: the dot is a disc 0.45 r across each way; an unknown name draws nothing.
    pil::Image im = pil::New("L", 200, 100, 255);
    pil::Draw d = pil::NewDraw(im);
    drawOrnament(d, "dot", cx, cy, 2 * r, 0);
    const InkBox dot = inkIn(im, 0, 200, 0, 100);
    EXPECT_EQ(dot.x0, 91);
    EXPECT_EQ(dot.x1, 109);
    drawOrnament(d, "moon", 30, 30, 2 * r, 0);
    EXPECT_EQ(inkIn(im, 0, 60, 0, 100).x0, -1);
}

TEST(BannerPaint, RailsStylesAndLength) {
    using Runs = std::vector<std::pair<int64_t, int64_t>>;
    struct Case {
        const char* name;
        std::string yaml;
        Runs start;  // ink across the paper just after the strip starts
    };
    // A 4-dot rail and a 2-dot rail 4 dots apart along each edge, mirrored.
    const Runs rails{{6, 9}, {14, 15}, {560, 561}, {566, 569}};
    const Case cases[] = {
        {"bold", "    text: Hi\n", rails},
        {"up", "    text: Hi\n    direction: up\n", rails},
        {"without rails", "    text: Hi\n    border: false\n", {}},
        {"inverted: black, no rails", "    text: Hi\n    style: inverted\n", {{0, 575}}},
    };
    for (const Case& k : cases) {
        const Painted p = paintBanner(k.yaml, paper(80));
        ASSERT_EQ(p.img.W, 576) << k.name;
        const bannerPlan pl = plan(k.yaml, paper(80), 576);
        EXPECT_EQ(p.y - p.y0, pl.length) << k.name;
        EXPECT_EQ(runsAcross(p.img, kPen + 2), k.start) << k.name;
        EXPECT_EQ(runsAcross(p.img, static_cast<int64_t>(p.y) - 3), k.start) << k.name;
        EXPECT_TRUE(p.texts.empty()) << k.name << ": the probe records no banner text";
    }
}

TEST(BannerPaint, OrnamentsAtBothEndsCentredAcross) {
    const Painted p = paintBanner("    text: Hi\n    border: false\n    ornament: dot\n", paper(80));
    // Discs of 0.45 × 55 dots' radius, 40 + 55 dots from each end, on the paper's middle.
    const InkBox first = inkIn(p.img, 0, 576, kPen, kPen + 150);
    EXPECT_NEAR((first.x0 + first.x1) / 2.0, 287.5, 1);
    EXPECT_NEAR((first.y0 + first.y1) / 2.0, kPen + 95, 1);
    EXPECT_NEAR(first.x1 - first.x0, 2 * 0.45 * 55, 2);
    const InkBox last = inkIn(p.img, 0, 576, static_cast<int64_t>(p.y) - 150, static_cast<int64_t>(p.y));
    EXPECT_NEAR((last.y0 + last.y1) / 2.0, p.y - 95, 1.5);
}

TEST(BannerPaint, OutlineLettersAreHollow) {
    const Painted bold = paintBanner("    text: I\n    border: false\n    ornament: none\n", paper(80));
    const Painted hollow = paintBanner("    text: I\n    border: false\n    ornament: none\n    style: outline\n", paper(80));
    // Across the middle of the I: one solid run for bold, two outline runs for outline, each
    // at least 3 dots (the stroke is max(3, size / 40) either side of the letter's edge).
    const int64_t mid = static_cast<int64_t>((bold.y0 + bold.y) / 2);
    const auto solid = runsAcross(bold.img, mid);
    ASSERT_EQ(solid.size(), 1u);
    const auto edges = runsAcross(hollow.img, mid);
    ASSERT_EQ(edges.size(), 2u);
    const int64_t stroke = std::max<int64_t>(3, static_cast<int64_t>(plan("    text: I\n", paper(80), 576).size) / 40);
    for (const auto& [a, b] : edges) EXPECT_GE(b - a + 1, stroke);
    EXPECT_LT(edges[0].first, solid[0].first);
    EXPECT_GT(edges[1].second, solid[0].second);
}

TEST(BannerPaint, NothingForBlankText) {
    const Painted p = paintBanner("    text: \" \\n  \"\n", paper(80));
    EXPECT_EQ(p.y, p.y0);
    EXPECT_EQ(inkIn(p.img, 0, p.img.W, 0, p.img.H).x0, -1);
}

TEST(BannerPaint, ManyLinesPrintTinyLettersWithoutFailing) {
    // From 29 lines at 80 mm there is no band left for a line.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Line\\n";
    const bannerPlan pl = plan("    text: \"" + text + "\"\n", paper(80), 576);
    EXPECT_LT(pl.band, 0);
    EXPECT_EQ(pl.size, 1);
    const Painted p = paintBanner("    text: \"" + text + "\"\n", paper(80));
    EXPECT_EQ(p.y - p.y0, pl.length);
}

// Letters under the smallest legible size (16 dots at 80 mm, D(16) = 12 at 58 mm) are said,
// as the fit block says it.
TEST(BannerPaint, LettersTooSmallToReadAreWarnedAbout) {
    struct Case {
        int64_t mm;
        int lines;
        bool warned;
    };
    const Case cases[] = {{80, 1, false}, {80, 13, false}, {80, 14, true}, {80, 40, true},
                          {58, 9, false}, {58, 10, true},  {58, 30, true}};
    for (const Case& k : cases) {
        std::string text;
        for (int i = 0; i < k.lines; ++i) text += "Line\\n";
        const std::string yaml = "    text: \"" + text + "\"\n";
        const bannerPlan pl = plan(yaml, paper(k.mm), k.mm == 80 ? 576 : 384);
        EXPECT_EQ(pl.size < (k.mm == 80 ? 16 : 12), k.warned) << k.mm << " " << k.lines << " at " << pl.size;
        const Painted p = paintBanner(yaml, paper(k.mm));
        std::vector<std::string> want;
        if (k.warned) {
            want.push_back(text::Format("%d lines set the letters at %v dots, smaller than any legible text; use fewer "
                                        "lines",
                                        k.lines, pl.size));
        }
        EXPECT_EQ(p.warned(), want) << k.mm << " " << k.lines;
    }
}

TEST(BannerPaint, HandPenDrawsRailsNotLetters) {
    // Two seeds: the rails come out differently, the letters alike.
    auto page = [](const char* seed, const char* border) {
        return paintBanner(std::string("    text: Hi\n    ornament: none\n    border: ") + border + "\n",
                           [&] {
                               Options o = paper(80, "handwritten");
                               o.Seed = seed;
                               return o;
                           }())
            .img;
    };
    EXPECT_EQ(page("1", "false").Bytes(), page("2", "false").Bytes());
    EXPECT_NE(page("1", "true").Bytes(), page("2", "true").Bytes());
}

TEST(BannerPaint, RightToLeftDocumentsPrintTheSame) {
    const std::string blocks = "blocks:\n  - type: banner\n    text: Hi there\n    ornament: heart\n";
    const Rendered ltr = Render(Parse("version: 1\n" + blocks), paper(80));
    const Rendered rtl = Render(Parse("version: 1\ndir: rtl\n" + blocks), paper(80));
    EXPECT_EQ(ltr.Page.Bytes(), rtl.Page.Bytes());
    // Edge to edge: the rails stand 6 dots from the paper's edges.
    const auto [x0, x1] = inkCols(ltr.Page);
    EXPECT_EQ(x0, 6);
    EXPECT_EQ(x1, 569);
}

TEST(BannerPaint, AStripLongerThanABlockIsRefusedBeforeItIsMade) {
    const std::string text(3000, 'W');
    try {
        paintBanner("    text: " + text + "\n", paper(80));
        ADD_FAILURE() << "painted";
    } catch (const Error& e) {
        EXPECT_NE(e.Msg.find("more than 6 m of paper"), std::string::npos) << e.Msg;
    } catch (const pil::Error& e) {
        EXPECT_NE(e.Msg().find("more than 6 m of paper"), std::string::npos) << e.Msg();
    }
}

}  // namespace
}  // namespace blocks
