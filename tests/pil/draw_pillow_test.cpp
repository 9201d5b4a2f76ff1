// Differential test: the exact shapes against Pillow 9.4's ImageDraw, pixel for pixel, over a
// table of fixed edge cases and seeded random cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "json/value.h"
#include "json/write.h"
#include "pil/draw.h"
#include "pil/image.h"
#include "pil/primitives.h"
#include "support/rows.h"
#include "support/temp.h"

namespace pil {
namespace {


struct Case {
    std::string kind;
    int w = 40, h = 30;
    std::vector<Point> points{};
    Box box{};
    double radius = 0, start = 0, end = 0;
    int fill = -1, outline = -1, width = 1;
    std::string joint{};
};

json::Value toJson(const Case& c) {
    json::Value j = json::Object({{"kind", c.kind}, {"w", c.w}, {"h", c.h}, {"width", c.width}});
    j.Set("fill", c.fill == -1 ? json::Value() : json::Value(c.fill));
    j.Set("outline", c.outline == -1 ? json::Value() : json::Value(c.outline));
    if (!c.points.empty()) {
        json::Value pts = json::Array();
        for (const Point& p : c.points) pts.Push(json::Array({json::Value(p.X), json::Value(p.Y)}));
        j.Set("points", pts);
    }
    j.Set("box", json::Array({json::Value(c.box.X0), json::Value(c.box.Y0), json::Value(c.box.X1),
                              json::Value(c.box.Y1)}));
    j.Set("radius", c.radius);
    j.Set("start", c.start);
    j.Set("end", c.end);
    j.Set("joint", c.joint);
    return j;
}

Image drawOurs(const Case& c) {
    Image im = New("L", c.w, c.h, 0);
    Draw d = NewDraw(im);
    const Box& b = c.box;
    if (c.kind == "line") {
        d.Line(c.points, c.fill, c.width, c.joint);
    } else if (c.kind == "polygon") {
        d.Polygon(c.points, c.fill, c.outline, c.width);
    } else if (c.kind == "rectangle") {
        d.Rectangle(b, c.fill, c.outline, c.width);
    } else if (c.kind == "rounded") {
        d.RoundedRectangle(b, c.radius, c.fill, c.outline, c.width);
    } else if (c.kind == "ellipse") {
        d.Ellipse(b, c.fill, c.outline, c.width);
    } else if (c.kind == "arc") {
        // Arcs have no public operation; the primitive takes the truncated box.
        drawArc(im, int64_t(b.X0), int64_t(b.Y0), int64_t(b.X1), int64_t(b.Y1), float(c.start),
                float(c.end), uint8_t(c.fill), c.width);
    } else if (c.kind == "pieslice") {
        int64_t x0 = int64_t(b.X0), y0 = int64_t(b.Y0), x1 = int64_t(b.X1), y1 = int64_t(b.Y1);
        if (c.fill != -1)
            drawPieslice(im, x0, y0, x1, y1, float(c.start), float(c.end), uint8_t(c.fill), true, 0);
        if (c.outline != -1 && c.outline != c.fill && c.width != 0)
            drawPieslice(im, x0, y0, x1, y1, float(c.start), float(c.end), uint8_t(c.outline),
                         false, c.width);
    }
    return im;
}

bool havePillow() { return std::system("/usr/bin/python3 -c 'import PIL.ImageDraw' 2>/dev/null") == 0; }

// Pillow's pixels for every case, one image after another.
std::vector<std::vector<uint8_t>> drawPillow(const std::vector<Case>& cases) {
    namespace fs = std::filesystem;
    const support::TempDir tmp("draw_pillow");
    const fs::path dir = tmp.root;
    json::Value all = json::Array();
    for (const Case& c : cases) all.Push(toJson(c));
    std::ofstream(dir / "cases.json") << json::Write(all);
    std::string cmd = std::string("/usr/bin/python3 ") + SCRIVLET_SOURCE_DIR +
                      "/tests/pil/draw_pillow.py " + (dir / "cases.json").string() + " " +
                      (dir / "out.bin").string();
    int rc = std::system(cmd.c_str());
    std::ifstream in(dir / "out.bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(rc, 0) << cmd;
    std::vector<std::vector<uint8_t>> out;
    std::size_t off = 0;
    for (const Case& c : cases) {
        std::size_t n = std::size_t(c.w) * c.h;
        if (off + n > bytes.size()) break;
        out.emplace_back(bytes.begin() + off, bytes.begin() + off + n);
        off += n;
    }
    EXPECT_EQ(out.size(), cases.size());
    return out;
}

std::string picture(const std::vector<uint8_t>& px, int w, int h) {
    std::ostringstream s;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t v = px[y * w + x];
            s << (v == 0 ? '.' : v < 128 ? 'o' : '#');
        }
        s << '\n';
    }
    return s.str();
}

// Pillow 9.4 joins polygon corners by older rules than the ones drawn here (a scan line through
// a vertex may end one pixel apart), so for polygons a difference confined to the rows of
// vertices is the known one; anything elsewhere is a fault.
bool onVertexRows(const Case& c, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (int y = 0; y < c.h; y++) {
        bool vertexRow = false;
        for (const Point& p : c.points) vertexRow |= int64_t(p.Y) == y;
        if (vertexRow) continue;
        for (int x = 0; x < c.w; x++)
            if (a[y * c.w + x] != b[y * c.w + x]) return false;
    }
    return true;
}

// Returns the number of cases that differ in the known, allowed way.
int compareAll(const std::vector<Case>& cases) {
    auto theirs = drawPillow(cases);
    int failures = 0, known = 0;
    for (std::size_t i = 0; i < theirs.size(); i++) {
        Image ours = drawOurs(cases[i]);
        std::vector<uint8_t> mine = ours.Bytes();
        if (mine == theirs[i]) continue;
        if (cases[i].kind == "polygon" && onVertexRows(cases[i], mine, theirs[i])) {
            known++;
            continue;
        }
        if (++failures > 5) continue;
        ADD_FAILURE() << "case " << i << ": " << json::Write(toJson(cases[i])) << "\nours:\n"
                      << picture(mine, cases[i].w, cases[i].h) << "Pillow:\n"
                      << picture(theirs[i], cases[i].w, cases[i].h);
    }
    EXPECT_EQ(failures, 0);
    return known;
}

// A seeded source of test values; mt19937's sequence is fixed by the standard.
struct Rand {
    std::mt19937 g;
    explicit Rand(uint32_t seed) : g(seed) {}
    int range(int lo, int hi) { return lo + int(g() % uint32_t(hi - lo + 1)); }
    double real(double lo, double hi) { return lo + (hi - lo) * (g() / 4294967296.0); }
    // Whole, half or arbitrary values: halves find the rounding rules.
    double coord(int lo, int hi) {
        switch (g() % 3) {
            case 0: return range(lo, hi);
            case 1: return range(lo, hi) + 0.5;
            default: return real(lo, hi);
        }
    }
    int ink() { return range(1, 255); }
    // An ink two times in three, else none (-1).
    int inkOrNone() { return range(0, 2) ? ink() : -1; }
};

// n cases, made in turn from one source of the seed.
std::vector<Case> seeded(uint32_t seed, int n, const std::function<Case(Rand&, int)>& make) {
    Rand r(seed);
    std::vector<Case> cases;
    for (int i = 0; i < n; i++) cases.push_back(make(r, i));
    return cases;
}

class DrawPillowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePillow()) GTEST_SKIP() << "/usr/bin/python3 cannot import PIL";
    }
};

TEST_F(DrawPillowTest, Lines) {
    const std::vector<Case> cases = seeded(1, 400, [&](Rand& r, int i) {
        Case c{.kind = "line"};
        int n = r.range(2, 5);
        for (int k = 0; k < n; k++) c.points.push_back({r.coord(-10, 50), r.coord(-10, 40)});
        c.fill = r.ink();
        c.width = i < 100 ? 1 : r.range(1, 16);
        c.joint = r.range(0, 1) ? "curve" : "";
        return c;
    });
    compareAll(cases);
}

TEST_F(DrawPillowTest, Polygons) {
    const std::vector<Case> cases = seeded(2, 400, [&](Rand& r, int) {
        Case c{.kind = "polygon"};
        // Polygons with some area: a sliver whose two sides meet the same row at x + 0.5 is
        // drawn by Pillow 9.4 (it swaps the ends of the span) and not here; that case is a
        // table test of its own.
        int n = r.range(3, 7);
        double area = 0;
        do {
            c.points.clear();
            for (int k = 0; k < n; k++) c.points.push_back({r.coord(-5, 45), r.coord(-5, 35)});
            area = 0;
            for (int k = 0; k < n; k++) {
                const Point &p = c.points[k], &q = c.points[(k + 1) % n];
                area += p.X * q.Y - q.X * p.Y;
            }
        } while (std::fabs(area) < 100);
        c.fill = r.inkOrNone();
        c.outline = r.inkOrNone();
        c.width = r.range(0, 6);
        return c;
    });
    int known = compareAll(cases);
    std::cout << known << " of " << cases.size() << " polygons differ from Pillow 9.4 on vertex rows only\n";
    EXPECT_LT(known, int(cases.size()) / 4) << "too many polygons differ on vertex rows";
}

TEST_F(DrawPillowTest, Rectangles) {
    const std::vector<Case> cases = seeded(3, 300, [&](Rand& r, int) {
        Case c{.kind = "rectangle"};
        double x0 = r.coord(-10, 45), y0 = r.coord(-10, 35);
        c.box = {x0, y0, x0 + r.coord(0, 30), y0 + r.coord(0, 25)};
        c.fill = r.inkOrNone();
        c.outline = r.inkOrNone();
        c.width = r.range(0, 8);
        return c;
    });
    compareAll(cases);
}

TEST_F(DrawPillowTest, RoundedRectangles) {
    const std::vector<Case> cases = seeded(4, 300, [&](Rand& r, int) {
        Case c{.kind = "rounded"};
        // Pillow 9.4 neither rounds the box nor limits the corners by the shorter side, and
        // joins corners a pixel later; with whole-pixel boxes and corners that stay apart
        // (2 * radius < shorter side - 1, sides of 2 or more) both draw the same. The joined cases are table tests
        // in draw_test.cpp.
        int x0 = r.range(-5, 30), y0 = r.range(-5, 20);
        int w = r.range(2, 30), h = r.range(2, 25);
        c.box = {double(x0), double(y0), double(x0 + w), double(y0 + h)};
        double most = std::max(0.0, (std::min(w, h) - 1) / 2.0 - 0.01);
        c.radius = r.range(0, 2) ? std::floor(r.real(0, most)) : r.real(0, most);
        c.fill = r.inkOrNone();
        c.outline = r.inkOrNone();
        c.width = r.range(0, 5);
        return c;
    });
    compareAll(cases);
}

TEST_F(DrawPillowTest, Ellipses) {
    const std::vector<Case> cases = seeded(5, 400, [&](Rand& r, int) {
        Case c{.kind = "ellipse"};
        double x0 = r.coord(-10, 40), y0 = r.coord(-10, 30);
        c.box = {x0, y0, x0 + r.coord(0, 40), y0 + r.coord(0, 35)};
        c.fill = r.inkOrNone();
        c.outline = r.inkOrNone();
        c.width = r.range(0, 12);
        return c;
    });
    compareAll(cases);
}

TEST_F(DrawPillowTest, Arcs) {
    const std::vector<Case> cases = seeded(6, 500, [&](Rand& r, int) {
        Case c{.kind = "arc", .w = 50, .h = 40};
        int x0 = r.range(-10, 40), y0 = r.range(-10, 30);
        c.box = {double(x0), double(y0), double(x0 + r.range(0, 45)), double(y0 + r.range(0, 40))};
        bool round = r.range(0, 1);
        c.start = round ? r.range(-8, 8) * 45.0 : r.real(-400, 400);
        c.end = round ? r.range(-8, 8) * 45.0 : r.real(-400, 400);
        c.fill = r.ink();
        c.width = r.range(1, 12);
        return c;
    });
    compareAll(cases);
}

TEST_F(DrawPillowTest, Pieslices) {
    const std::vector<Case> cases = seeded(7, 500, [&](Rand& r, int) {
        Case c{.kind = "pieslice", .w = 50, .h = 40};
        int x0 = r.range(-10, 40), y0 = r.range(-10, 30);
        c.box = {double(x0), double(y0), double(x0 + r.range(0, 45)), double(y0 + r.range(0, 40))};
        bool round = r.range(0, 1);
        c.start = round ? r.range(-8, 8) * 30.0 : r.real(-400, 400);
        c.end = round ? r.range(-8, 8) * 30.0 : r.real(-400, 400);
        c.fill = r.inkOrNone();
        c.outline = r.inkOrNone();
        c.width = r.range(1, 8);
        return c;
    });
    compareAll(cases);
}


// Larger images and shapes, every kind, with some images smaller than the shapes.
TEST_F(DrawPillowTest, LargeShapesAndSmallImages) {
    const char* kinds[] = {"line", "polygon", "rectangle", "ellipse", "arc", "pieslice"};
    const std::vector<Case> cases = seeded(8, 240, [&](Rand& r, int i) {
        Case c{.kind = kinds[i % 6]};
        bool small = i % 4 == 0;
        c.w = small ? r.range(1, 6) : r.range(150, 320);
        c.h = small ? r.range(1, 6) : r.range(100, 240);
        int x0 = r.range(-60, c.w), y0 = r.range(-60, c.h);
        c.box = {double(x0), double(y0), double(x0 + r.range(0, 300)), double(y0 + r.range(0, 260))};
        int n = c.kind == "line" ? r.range(2, 8) : r.range(3, 9);
        for (int k = 0; k < n; k++) c.points.push_back({r.coord(-50, c.w + 50), r.coord(-50, c.h + 50)});
        c.start = r.real(-360, 360);
        c.end = r.real(-360, 360);
        c.fill = r.range(0, 2) || c.kind == "arc" || c.kind == "line" ? r.ink() : -1;
        c.outline = r.inkOrNone();
        c.width = r.range(1, 40);
        c.joint = "curve";
        return c;
    });
    compareAll(cases);
}

// Where Pillow 9.4 and these rules part on purpose, the rules hold: each case shows that the
// two differ and what is drawn here.
TEST_F(DrawPillowTest, KnownDifferences) {
    std::vector<Case> cases;
    // 0: a line of width 0 draws nothing (Pillow draws a thin line).
    cases.push_back({.kind = "line", .points = {{2, 3}, {30, 20}}, .fill = 200, .width = 0});
    // 1: a sliver whose sides cross row 12 at 23.5 together: the span 24..23 is empty here,
    // while Pillow swaps its ends and draws 23..24.
    cases.push_back({.kind = "polygon", .points = {{24, 20}, {23, 4}}, .fill = 90, .width = 0});
    // 2: a box one pixel wide and two high joins all its corners even with radius 0 and is
    // an ellipse (Pillow: a rectangle, whose outline of width 4 reaches far beyond the box).
    cases.push_back({.kind = "rounded", .box = {24, 18, 24, 19}, .fill = 45, .outline = 188, .width = 4});
    // 3: corners are limited by the shorter side: a wide box with a large radius becomes a
    // capsule lying on its side (Pillow: an ellipse).
    cases.push_back({.kind = "rounded", .box = {8, 16, 20, 26}, .radius = 6, .fill = 30});
    // 4: newer corner rules: on its last row the triangle's two sides meet at x = 1 and the
    // span is that one pixel (Pillow 9.4 draws 0..1).
    cases.push_back({.kind = "polygon", .points = {{1, 24}, {6, 6}, {6, 13}}, .fill = 211, .width = 0});
    auto theirs = drawPillow(cases);
    ASSERT_EQ(theirs.size(), cases.size());
    std::vector<Image> ours;
    for (std::size_t i = 0; i < cases.size(); i++) {
        ours.push_back(drawOurs(cases[i]));
        EXPECT_NE(ours[i].Bytes(), theirs[i]) << "case " << i << " now agrees with Pillow";
    }
    using support::rowOf;
    EXPECT_EQ(ours[0].Bytes(), std::vector<uint8_t>(40 * 30, 0));
    EXPECT_EQ(rowOf(ours[1], 12), std::string(40, '.'));
    EXPECT_EQ(theirs[1][12 * 40 + 23], 90);
    std::vector<uint8_t> two(40 * 30, 0);
    two[18 * 40 + 24] = two[19 * 40 + 24] = 188;
    EXPECT_EQ(ours[2].Bytes(), two);
    for (int64_t y = 19; y <= 23; y++)
        EXPECT_EQ(rowOf(ours[3], y), std::string(8, '.') + std::string(13, '#') + std::string(19, '.')) << y;
    EXPECT_EQ(rowOf(ours[4], 24), "." + std::string(1, '#') + std::string(38, '.'));
    EXPECT_EQ(theirs[4][24 * 40], 211);
    for (int64_t y = 16; y <= 26; y++) {
        std::string r = rowOf(ours[3], y).substr(8, 13);
        EXPECT_EQ(r, std::string(r.rbegin(), r.rend())) << y;  // symmetric about column 14
    }
}

}  // namespace
}  // namespace pil
