// The key-value painter: sizes, pitch and baseline at 80 and 58 mm, leader dots clear of both
// texts, the faces, the row too wide for the paper, right to left; and rows files built to
// blow up through aliases, which fail clearly in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/lists.h"
#include "painting.h"
#include "problems.h"
#include "style/style.h"
#include "support/usage.h"
#include "text/format.h"

namespace blocks {
namespace {

std::string kv(const std::string& rows, const std::string& keys = "") {
    return "blocks:\n  - {type: kv, rows: " + rows + (keys.empty() ? "" : ", " + keys) + "}\n";
}

// The leader's dots of a row: 2 by 2 (times the screen factor) squares on the baseline.
struct Dots {
    std::vector<int64_t> x;  // left columns
    int64_t top = -1, bottom = -1;
};
Dots dotsBetween(const pil::Image& im, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    Dots d;
    for (int64_t x = x0; x < x1; ++x) {
        const InkBox col = inkIn(im, x, x + 1, y0, y1);
        if (col.y0 < 0) continue;
        if (d.x.empty() || d.x.back() + 1 < x) {
            if (!d.x.empty() && inkIn(im, x - 1, x, y0, y1).y0 >= 0) continue;
            d.x.push_back(x);
        }
        d.top = col.y0;
        d.bottom = col.y1;
    }
    return d;
}

TEST(KVPaint, LengthsAtBothWidths) {
    struct Case {
        int64_t mm;
        const char* style;
        double size, pitch, base, step, clear;
    };
    const Case cases[] = {
        {80, "modern", 21, 30, 25, 7, 10},
        {58, "modern", 15, 22, 18, 5, 7},
        {80, "handwritten", 21, 30, 25, 7, 10},
        {58, "handwritten", 15, 22, 18, 5, 7},
    };
    for (const Case& k : cases) {
        const Options o = paper(k.mm, k.style);
        const Painted p = paint(kv("{Network: Home, Port: 8080}"), o);
        EXPECT_EQ(p.y, kPen + 2 * k.pitch) << k.style << k.mm;
        for (int i = 0; i < 2; ++i) {
            const Drawn key = p.of(text::Format("rows[%d].key", i)).at(0);
            const Drawn value = p.of(text::Format("rows[%d].value", i)).at(0);
            const double baseline = kPen + i * k.pitch + k.base;
            // Capitals and figures stand on the baseline.
            EXPECT_NEAR(key.y1, baseline, 1) << k.style << k.mm;
            EXPECT_NEAR(value.y1, baseline, 1) << k.style << k.mm;
            EXPECT_NEAR(key.x0, p.left, 2);
            EXPECT_NEAR(value.x1, p.right, 2);
            // Dots every step, ending `clear` before the value's ink at most a step away,
            // starting `clear` after the key's.
            const Dots d = dotsBetween(p.img, key.x1, value.x0, baseline - 6, baseline + 3);
            ASSERT_GT(d.x.size(), 10u);
            for (size_t j = 1; j < d.x.size(); ++j) EXPECT_EQ(d.x[j] - d.x[j - 1], k.step) << k.style << k.mm;
            EXPECT_NEAR(d.x.front() - key.x1, k.clear, 3) << k.style << k.mm;
            const double after = static_cast<double>(value.x0 - (d.x.back() + 2));
            EXPECT_GE(after, k.clear - 2) << k.style << k.mm;
            EXPECT_LT(after, k.clear + k.step + 2) << k.style << k.mm;
            EXPECT_EQ(d.top, baseline - 2);
            EXPECT_EQ(d.bottom, baseline - 1);
        }
        // The key in the body face, the value in semibold, both at the size.
        const std::string body = style::Get(k.style, k.mm).Font("", "body");
        EXPECT_NEAR(p.of("rows[0].key").at(0).h(), drawnCap(body, k.size, o), 1);
    }
}

TEST(KVPaint, DotsOnAScreenPreview) {
    Options o = paper(80);
    o.Screen = 3;
    const Painted p = paint(kv("{Network: Home}"), o);
    const Drawn key = p.of("rows[0].key").at(0), value = p.of("rows[0].value").at(0);
    const Dots d = dotsBetween(p.img, key.x1, value.x0, key.y1 - 20, key.y1 + 10);
    ASSERT_GT(d.x.size(), 5u);
    EXPECT_EQ(d.bottom - d.top + 1, 6);
    EXPECT_EQ(d.x[1] - d.x[0], 21);
    EXPECT_EQ(inkIn(p.img, d.x[0], d.x[0] + 10, d.top, d.bottom + 1).x1 - d.x[0] + 1, 6);
}

TEST(KVPaint, ValuesFacesAndLeaders) {
    // An empty value: the key, and dots that run to D(10) before R.
    for (int64_t mm : {80, 58}) {
        const Painted e = paint(kv("{Empty: ''}"), paper(mm));
        EXPECT_TRUE(e.of("rows[0].value").empty() || e.of("rows[0].value")[0].text.empty());
        const Drawn key = e.of("rows[0].key").at(0);
        const Dots d = dotsBetween(e.img, key.x1, e.img.W, key.y1 - 6, key.y1 + 3);
        ASSERT_FALSE(d.x.empty());
        EXPECT_LT(d.x.back(), e.right - D(10, mm));
        EXPECT_GE(d.x.back() + D(7, mm), e.right - D(10, mm));
    }
    // mono: every value in mono.bold; keys stay in body.
    const Painted plain = paint(kv("{Port: '8080'}"));
    const Painted mono = paint(kv("{Port: '8080'}", "mono: true"));
    EXPECT_EQ(mono.of("rows[0].key").at(0).x1, plain.of("rows[0].key").at(0).x1);
    const Drawn mv = mono.of("rows[0].value").at(0), pv = plain.of("rows[0].value").at(0);
    EXPECT_NEAR(mv.x1 - mv.x0, inkWidth("8080", "mono-bold", 21), 1);
    EXPECT_NEAR(pv.x1 - pv.x0, inkWidth("8080", "sans-semibold", 21), 1);
    // upper: keys in capitals, values as written.
    const Painted up = paint(kv("{Network: Home}", "upper: true"));
    EXPECT_EQ(up.of("rows[0].key").at(0).text, "NETWORK");
    EXPECT_EQ(up.of("rows[0].value").at(0).text, "Home");
    // Without leaders: only the two texts.
    const Painted bare = paint(kv("{Network: Home}", "leader: false"));
    const Drawn bk = bare.of("rows[0].key").at(0), bv = bare.of("rows[0].value").at(0);
    EXPECT_EQ(inkIn(bare.img, bk.x1 + 1, bv.x0 - 1, 0, bare.img.H).x0, -1);
    EXPECT_NE(inkIn(plain.img, plain.of("rows[0].key")[0].x1 + 1, pv.x0 - 1, 0, plain.img.H).x0, -1);
    // Rows given as a list of pairs paint like the mapping.
    EXPECT_EQ(paint(kv("[[Network, Home], {Port: 8080}, {key: Floor, value: 2}]")).img.Bytes(),
              paint(kv("{Network: Home, Port: 8080, Floor: 2}")).img.Bytes());
    // None: nothing drawn, the pen where it was.
    for (const char* rows : {"{}", "[]"}) {
        const Painted none = paint(kv(rows));
        EXPECT_EQ(none.y, kPen);
        EXPECT_EQ(inkIn(none.img, 0, none.img.W, 0, none.img.H).x0, -1);
    }
}

TEST(KVPaint, ValueThatWouldOverprintItsKeyTakesTheLineBelow) {
    for (const int64_t mm : {80, 58}) {
        SCOPED_TRACE(mm);
        const Options o = paper(mm);
        const double pitch = mm == 80 ? 30 : 22;
        const std::string value = "Vitamin D, 1000 IU, with breakfast";
        const Painted p = paint(kv("{'Current medicines': '" + value + "', Allergies: none}"), o);
        EXPECT_TRUE(p.warnings.empty()) << p.warned().at(0);
        // Three lines: the key alone, its value under it, then the next row as usual.
        EXPECT_EQ(p.y, kPen + 3 * pitch);
        const Drawn key = p.of("rows[0].key").at(0), val = p.of("rows[0].value").at(0);
        EXPECT_GE(val.y0, key.y1);
        EXPECT_NEAR(val.y0 - key.y0, pitch, 3);  // capitals' tops a pitch apart
        EXPECT_NEAR(val.x1, p.right, 2);  // still ending at the right edge
        // No leader dot on either line.
        EXPECT_EQ(inkIn(p.img, key.x1 + 1, val.x0 - 1, static_cast<int64_t>(kPen), static_cast<int64_t>(kPen + 2 * pitch)).x0,
                  -1);
        const Drawn next = p.of("rows[1].key").at(0);
        EXPECT_NEAR(next.y0 - val.y0, pitch, 3);
        EXPECT_NE(inkIn(p.img, next.x1 + 1, p.of("rows[1].value").at(0).x0 - 1, next.y0, next.y1 + 2).x0, -1);
    }
}

TEST(KVPaint, KeyOrValueWiderThanTheLineWarn) {
    const std::string password = "correct-horse-battery-staple-and-then-some-more-words";
    render::Canvas probe(576, 0, 16, 1);
    const double vw = probe.Measure(password, "sans-semibold", 21, 0);
    ASSERT_GT(vw, 520);
    const Painted p = paint(kv("{'Wi-Fi password': " + password + "}"));
    EXPECT_EQ(p.warned(), std::vector<std::string>{text::Format(
                              "the value of \"Wi-Fi password\" is %d dots wide but only 520 fit; it runs past the edge",
                              static_cast<int64_t>(std::ceil(vw)))});
    // It starts at the left edge, on the line under the key, and runs past the right one.
    const Drawn key = p.of("rows[0].key").at(0), value = p.of("rows[0].value").at(0);
    EXPECT_NEAR(value.x0, p.left, 3);
    EXPECT_GE(value.y0, key.y1);
    const double kw = probe.Measure(password, "sans", 21, 0);
    const Painted k = paint(kv("{'" + password + "': x}"));
    EXPECT_EQ(k.warned(), std::vector<std::string>{text::Format(
                              "the key \"%s\" is %d dots wide but only 520 fit; it runs past the edge", password,
                              static_cast<int64_t>(std::ceil(kw)))});
    EXPECT_TRUE(paint(kv("{'Wi-Fi': short}")).warnings.empty());
}

TEST(KVPaint, RightToLeft) {
    // Keys on the right, values on the left, the letters upright.
    const Rendered r = Render(Parse("version: 1\ndir: rtl\n" + kv("{Network: HHHH}", "leader: false")), paper(80));
    const Rendered l = Render(Parse("version: 1\n" + kv("{Network: HHHH}", "leader: false")), paper(80));
    const auto [rx0, rx1] = inkCols(r.Page);
    const auto [lx0, lx1] = inkCols(l.Page);
    EXPECT_NEAR(rx0, 576 - 1 - lx1, 3);
    EXPECT_NEAR(rx1, 576 - 1 - lx0, 3);
    // The value HHHH now starts at the left margin.
    const InkBox left = inkIn(r.Page, 0, 100, 0, r.Page.H);
    EXPECT_NEAR(left.x0, 28, 3);
}

// Peak memory of the process in KB.
long peakKB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(KVDecode, RowsBuiltThroughAliasesAreBounded) {
    const std::string big(16000, 'x');
    std::string list = "s: &s " + big + "\np: &p [*s, *s]\nblocks:\n  - type: kv\n    rows: [*p";
    for (int i = 1; i < 10000; ++i) list += ", *p";
    list += "]\n";
    std::string map = "s: &s " + big + "\nblocks:\n  - type: kv\n    rows:\n";
    for (int i = 0; i < 10000; ++i) map += "      k" + std::to_string(i) + ": *s\n";
    std::string record = "s: &s " + big + "\nblocks:\n  - type: kv\n    rows: [";
    for (int i = 0; i < 5000; ++i) record += std::string(i ? ", " : "") + "{key: *s, value: *s}";
    record += "]\n";
    ASSERT_LT(list.size(), 120000u);
    for (const std::string* doc : {&list, &map, &record}) {
        const long before = peakKB();
        const std::string got = problems(*doc);
        EXPECT_NE(got.find("the document is too large once its aliases are followed (more than 16 MB of text) "
                           "(repeat less through & anchors and * aliases)"),
                  std::string::npos)
            << got.substr(0, 300);
        // Some 16 MB of pairs at most, not the 160 to 330 MB these files stand for. (The peak only
        // grows: the first file, the largest, is the one measured fairly.)
        if (doc == &list && !support::kSanitized) {
            EXPECT_LT(peakKB() - before, 150 * 1024);
        }
    }

    // A mapping of more rows than a list may hold is refused like the list.
    std::string many = "blocks:\n  - type: kv\n    rows:\n";
    for (int i = 0; i < 10001; ++i) many += "      k" + std::to_string(i) + ": v\n";
    EXPECT_EQ(problems(many), "not valid YAML or JSON: more than 10000 keys in one mapping [line 4]");
    EXPECT_EQ(grownProblems("blocks:\n  - type: kv\n    rows:\n      k: v\n", "blocks[0].rows", 10000),
              "blocks[0].rows: more than 10000 items [line 4]");
    std::string fine = "blocks:\n  - type: kv\n    rows:\n";
    for (int i = 0; i < 10000; ++i) fine += "      k" + std::to_string(i) + ": v\n";
    EXPECT_EQ(problems(fine), "");
}

}  // namespace
}  // namespace blocks
