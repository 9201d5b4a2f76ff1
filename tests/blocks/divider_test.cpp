// Divider, spacer, end and signature at 80 and 58 mm: rule weights and pads, spaces, the three
// dots and the foot lines, and sign-offs with and without a name or a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "blocks/probe.h"
#include "blocks/render.h"
#include "blocks/text.h"
#include "painting.h"
#include "problems.h"
#include "render/chain.h"
#include "rtl/rtl.h"

namespace blocks {
namespace {

double D(int64_t mm, double x) { return mm == 80 ? x : std::round(x * 0.72); }

std::string block(const std::string& fields) { return "blocks:\n  - {" + fields + "}\n"; }

// Rows of the canvas holding ink, from the pen's start down: first and last.
std::pair<int64_t, int64_t> inkRowsBelow(const Painted& p) { return inkRows(p.img, kPen, p.img.H); }

// ---- divider ----

TEST(DividerPaint, WeightsPadsAndTheHeavyRule) {
    struct Case {
        const char* fields;
        int64_t mm;
        const char* style;
        int64_t rows, pad;
    };
    const Case cases[] = {
        {"type: divider", 80, "modern", 2, 14},
        {"type: divider", 58, "modern", 1, 10},  // D(2) = 1.44 rounds to 1
        {"type: rule", 80, "modern", 2, 14},
        {"type: divider, weight: 0, pad: 0", 80, "modern", 2, 14},
        {"type: divider, weight: 0.2", 58, "modern", 1, 10},
        {"type: divider, weight: 6, pad: 3", 80, "modern", 6, 3},
        {"type: divider, style: heavy, weight: 9", 80, "modern", 5, 14},
        {"type: divider, style: heavy, weight: 9", 58, "modern", 4, 10},
        {"type: divider, style: heavy", 80, "handwritten", 4, 14},
        {"type: divider, style: heavy", 58, "handwritten", 3, 10},
    };
    for (const Case& k : cases) {
        const Painted p = paint(block(k.fields), paper(k.mm, k.style));
        const auto [first, last] = inkRowsBelow(p);
        const std::string what = std::string(k.fields) + " " + std::to_string(k.mm) + " " + k.style;
        if (std::string(k.style) == "modern") {
            EXPECT_EQ(first, kPen + k.pad) << what;
            EXPECT_EQ(last - first + 1, k.rows) << what;
        }
        EXPECT_EQ(p.y, kPen + 2 * k.pad + k.rows) << what;
    }
}

TEST(DividerPaint, EveryStyleDrawsInsideItsBand) {
    for (const char* style : {"solid", "dotted", "dashed", "double", "zigzag", "wave", "stars"}) {
        for (int64_t mm : {80, 58}) {
            const Painted p = paint(block(std::string("type: divider, style: ") + style), paper(mm));
            const auto [first, last] = inkRowsBelow(p);
            ASSERT_GE(first, 0) << style << " draws something";
            // The pad above and below the ink, a row either way for the shapes' rounding.
            EXPECT_NEAR(first, kPen + D(mm, 14), 1) << style;
            EXPECT_NEAR(p.y, last + 1 + D(mm, 14), 1) << style;
            const auto [x0, x1] = inkCols(p.img);
            EXPECT_GE(x0, p.left) << style;
            EXPECT_LE(x1, p.right + 1) << style;
        }
    }
}

TEST(DividerDecode, NegativePadIsRefused) {
    EXPECT_EQ(problems(block("type: divider, pad: -5")), "blocks[0].pad: -5 is negative (use 0 or more dots) [line 2]");
    EXPECT_EQ(problems(block("type: divider, pad: 0, weight: -2")), "");
}

// ---- spacer ----

TEST(SpacerPaint, StepsAndDots) {
    struct Case {
        const char* fields;
        int64_t mm;
        double space;
    };
    const Case cases[] = {
        {"type: spacer", 80, 14},          {"type: spacer", 58, 10},          {"type: spacer, size: l", 80, 24},
        {"type: spacer, height: l", 80, 24}, {"type: spacer, size: 0", 80, 0}, {"type: spacer, size: 30", 58, 22},
    };
    for (const Case& k : cases) {
        const Painted p = paint(block(k.fields), paper(k.mm));
        EXPECT_EQ(p.y - kPen, k.space) << k.fields << " " << k.mm;
        EXPECT_EQ(inkRowsBelow(p).first, -1);
    }
}

TEST(SpacerDecode, OnlySpaceStepsOrDots) {
    EXPECT_EQ(problems(block("type: spacer, size: xxl")),
              "blocks[0].size: \"xxl\" isn't a size (use xs, s, m, l, xl or a number of dots; did you mean xl?) [line 2]");
    EXPECT_EQ(problems(block("type: spacer, size: -4")),
              "blocks[0].size: \"-4\" isn't a size (use xs, s, m, l, xl or a number of dots; did you mean xs?) [line 2]");
    // A record made in code is checked when painted.
    Document doc = Parse("version: 1\n" + block("type: spacer"));
    dynamic_cast<Spacer&>(doc.Blocks[0]).Size = "huge";
    try {
        paint(std::move(doc));
        ADD_FAILURE() << "painted";
    } catch (const Error& e) {
        EXPECT_EQ(e.Msg, "space \"huge\" isn't a size");
    }
}

// ---- end ----

TEST(EndPaint, ThreeDotsAroundTheMiddle) {
    for (int64_t mm : {80, 58}) {
        const Painted p = paint(block("type: end"), paper(mm));
        const int64_t y = kPen + D(mm, 8) + D(mm, 4);
        // The centres of the dark runs of the dots' row.
        std::vector<double> centres;
        for (int64_t x = 0; x < p.img.W; x++) {
            if (p.img.row(y)[x] >= 128) continue;
            int64_t e = x;
            while (e < p.img.W && p.img.row(y)[e] < 128) e++;
            centres.push_back((x + e - 1) / 2.0);
            x = e;
        }
        ASSERT_EQ(centres.size(), 3u) << mm;
        const double mid = p.left + (p.right - p.left) / 2;
        EXPECT_NEAR(centres[1], mid, 0.5);
        EXPECT_NEAR(centres[0], mid - D(mm, 16), 0.5) << mm;
        EXPECT_NEAR(centres[2], mid + D(mm, 16), 0.5) << mm;
        EXPECT_EQ(p.y, kPen + D(mm, 8) + D(mm, 18) + D(mm, 6));
    }
    const Painted bare = paint(block("type: end, mark: false"), paper(58));
    EXPECT_EQ(bare.y, kPen + D(58, 8) + D(58, 6));
    EXPECT_EQ(inkRowsBelow(bare).first, -1);
}

TEST(EndPaint, CentredTextAndSmallLineWhateverTheAlign) {
    for (const char* align : {"", ", align: right", ", align: left"}) {
        const Painted p = paint(block(std::string("type: end, text: '**Bye** now', small: '#1234'") + align), paper(80));
        ASSERT_EQ(p.texts.size(), 2u) << align;  // the closing line, the small line
        const std::vector<Drawn> text = p.of("text");
        const std::vector<Drawn> small = p.of("small");
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(small.size(), 1u);
        EXPECT_EQ(small[0].text, "#1234");
        const double mid = (p.left + p.right) / 2.0;
        EXPECT_NEAR((text.front().x0 + text.back().x1) / 2.0, mid, 3) << align;
        EXPECT_NEAR((small[0].x0 + small[0].x1) / 2.0, mid, 3) << align;
        EXPECT_GT(small[0].y0, text.front().y1);
    }
}

// ---- signature ----

TEST(SignaturePaint, NameTimeAndPrefix) {
    Document clock = Parse("version: 1\nblocks: []\n");
    Ctx ctx = NewCtx(clock, paper(80));
    const std::string now = ctx.Text("{now}");
    struct Case {
        const char* fields;
        const char* name;  // drawn under "name"
        std::string time;  // drawn under "time"
    };
    const Case cases[] = {
        {"name: Mum", "— Mum", ""},
        {"name: Mum, time: true", "— Mum", "  " + now},
        {"name: Mum, time: at noon", "— Mum", "  at noon"},
        {"name: Mum, time: false", "— Mum", ""},
        {"name: Mum, prefix: ''", "Mum", ""},
        {"name: Mum, prefix: 'x: '", "x: Mum", ""},
        {"time: true, prefix: 'From '", "", now},
        {"time: '{today:iso}'", "", "2025-12-16"},
    };
    for (const Case& k : cases) {
        const Painted p = paint(block(std::string("type: signature, ") + k.fields), paper(80));
        const std::vector<Drawn> name = p.of("name"), time = p.of("time");
        EXPECT_EQ(name.empty() ? "" : name[0].text, k.name) << k.fields;
        EXPECT_EQ(time.empty() ? "" : time[0].text, k.time) << k.fields;
        EXPECT_EQ(p.y, kPen + 18 + 48) << k.fields;
    }
    const Painted none = paint(block("type: signature, time: false"), paper(80));
    EXPECT_EQ(none.y, kPen);
    EXPECT_TRUE(none.texts.empty());
}

TEST(SignaturePaint, PlacedByAlignAndKeptOnThePaper) {
    for (const char* style : {"modern", "handwritten"}) {
        for (int64_t mm : {80, 58}) {
            const std::string what = std::string(style) + " " + std::to_string(mm);
            const Options o = paper(mm, style);
            // Centred by what is drawn: the hand's text hook sets the 58 mm line in the plain hand.
            const Painted c = paint(block("type: signature, name: Mum, time: at noon"), o);
            const Drawn n = c.of("name").at(0);
            const Drawn t = c.of("time").at(0);
            EXPECT_NEAR((n.x0 + t.x1) / 2.0, (c.left + c.right) / 2.0, 4) << what;
            const Painted l = paint(block("type: signature, name: Mum, align: left"), o);
            EXPECT_NEAR(l.of("name").at(0).x0, l.left, 5) << what;  // the dash's side bearing
            const Painted r = paint(block("type: signature, name: Mum, time: at noon, align: right"), o);
            EXPECT_NEAR(r.of("time").at(0).x1, r.right, 3) << what;
            // A name too wide for the paper is set smaller, then cut.
            const Painted w = paint(block("type: signature, name: Mum and Dad and the twins and the dog and both cats, "
                                          "time: at noon"),
                                    o);
            EXPECT_GE(w.of("name").at(0).x0, w.left - 2) << what;
            EXPECT_LE(w.of("time").at(0).x1, w.right) << what;
            EXPECT_TRUE(w.of("name").at(0).text.ends_with("…")) << what;
        }
    }
}

// The white columns between the time's ink and the name's ink of a rendered sign-off, read
// off the page's ink columns; the probe only says where the time is. The time is the outer
// text, after the name in reading order: on its right left to right, on its left right to left.
int64_t signatureGap(const std::string& name, const Options& o) {
    Probe probe;
    Options opts = o;
    opts.Probe = &probe;
    const Rendered r = Render(Parse("version: 1\nblocks:\n  - {type: signature, name: " + name + ", time: '09:15'}\n"),
                              opts);
    const ProbeBlock& b = probe.Blocks.at(0);
    std::optional<PixelBox> t;
    for (const TextInk& ti : b.Text)
        if (ti.Field == "time") t = ti.Box;
    if (!t) {
        ADD_FAILURE() << name << ": no time drawn";
        return -1;
    }
    std::vector<bool> ink(static_cast<size_t>(r.Page.W), false);
    for (int64_t y = b.Y + b.FirstInk; y <= b.Y + b.LastInk; y++)
        for (int64_t x = 0; x < r.Page.W; x++)
            if (r.Page.row(y)[x] < 128) ink[static_cast<size_t>(x)] = true;
    const int64_t t0 = b.X + t->X0, t1 = b.X + t->X1;  // the time's ink columns, t1 excluded
    EXPECT_TRUE(ink[static_cast<size_t>(t0)] && ink[static_cast<size_t>(t1 - 1)]) << name;
    const auto inkIn = [&](int64_t from, int64_t to) {
        for (int64_t x = from; x < to; x++)
            if (ink[static_cast<size_t>(x)]) return true;
        return false;
    };
    if (rtl::Strong(name).RTL) {
        EXPECT_FALSE(inkIn(0, t0)) << name << ": the time is the leftmost ink";
        int64_t x = t1;
        while (x < r.Page.W && !ink[static_cast<size_t>(x)]) x++;
        EXPECT_LT(x, r.Page.W) << name << ": the name lies right of the time";
        return x - t1;
    }
    EXPECT_FALSE(inkIn(t1, r.Page.W)) << name << ": the time is the rightmost ink";
    int64_t x = t0 - 1;
    while (x >= 0 && !ink[static_cast<size_t>(x)]) x--;
    EXPECT_GE(x, 0) << name << ": the name lies left of the time";
    return t0 - 1 - x;
}

TEST(SignaturePaint, TheTimeKeepsItsGapInBothDirections) {
    // Hebrew letters from DejaVu (fonts-dejavu-core), so that the name has ink of its own in
    // either hand; no chain is installed after, as before.
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(dejavu)) << "fonts-dejavu-core is missing";
    render::Chain chain;
    chain.Scripts["hebrew"] = dejavu;
    render::SetChain(chain);
    struct Plain {
        ~Plain() { render::ClearChain(); }
    } plain;
    struct Case {
        const char* style;
        int64_t mm;
        bool even;  // the name's figure has about as much white on its left as on its right
    };
    const Case cases[] = {{"modern", 80, true}, {"modern", 58, true}, {"handwritten", 80, false},
                          {"handwritten", 58, false}};
    for (const Case& k : cases) {
        const std::string what = std::string(k.style) + " " + std::to_string(k.mm);
        // Both names end in the same figure, which sits next to the time in either direction.
        const int64_t ltr = signatureGap("Table 8", paper(k.mm, k.style));
        const int64_t rtl = signatureGap("\u05e9\u05d5\u05dc\u05d7\u05df 8", paper(k.mm, k.style));  // table 8
        // Two spaces of the time's type, less the side bearings of the figures either side.
        EXPECT_GT(ltr, D(k.mm, 16)) << what;
        EXPECT_GT(rtl, D(k.mm, 16)) << what;
        // The hand's figures lean: the white beside them differs from side to side by more
        // than the few dots that count here.
        if (k.even) {
            EXPECT_NEAR(rtl, ltr, 2) << what;
        }
    }
}

}  // namespace
}  // namespace blocks
