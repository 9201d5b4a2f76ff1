// Differential test: the exact shapes against Pillow 9.4's ImageDraw, pixel for pixel, over a
// table of fixed edge cases and seeded random cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pil/draw.h"
#include "pil/image.h"
#include "pil/primitives.h"

namespace pil {
namespace {

using nlohmann::json;

struct Case {
    std::string kind;
    int w = 40, h = 30;
    std::vector<Point> points{};
    Box box{};
    double radius = 0, start = 0, end = 0;
    int fill = -1, outline = -1, width = 1;
    std::string joint{};
};

json toJson(const Case& c) {
    json j = {{"kind", c.kind}, {"w", c.w}, {"h", c.h}, {"width", c.width}};
    j["fill"] = c.fill == -1 ? json(nullptr) : json(c.fill);
    j["outline"] = c.outline == -1 ? json(nullptr) : json(c.outline);
    if (!c.points.empty()) {
        json pts = json::array();
        for (const Point& p : c.points) pts.push_back({p.X, p.Y});
        j["points"] = pts;
    }
    j["box"] = {c.box.X0, c.box.Y0, c.box.X1, c.box.Y1};
    j["radius"] = c.radius;
    j["start"] = c.start;
    j["end"] = c.end;
    j["joint"] = c.joint;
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
    fs::path dir = fs::temp_directory_path() /
                   ("draw_pillow_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    json all = json::array();
    for (const Case& c : cases) all.push_back(toJson(c));
    std::ofstream(dir / "cases.json") << all.dump();
    std::string cmd = std::string("/usr/bin/python3 ") + SCRIVLET_SOURCE_DIR +
                      "/tests/pil/draw_pillow.py " + (dir / "cases.json").string() + " " +
                      (dir / "out.bin").string();
    int rc = std::system(cmd.c_str());
    std::ifstream in(dir / "out.bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove_all(dir);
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
        ADD_FAILURE() << "case " << i << ": " << toJson(cases[i]).dump() << "\nours:\n"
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
};

class DrawPillowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePillow()) GTEST_SKIP() << "/usr/bin/python3 cannot import PIL";
    }
};

TEST_F(DrawPillowTest, Lines) {
    Rand r(1);
    std::vector<Case> cases;
    for (int i = 0; i < 400; i++) {
        Case c{.kind = "line"};
        int n = r.range(2, 5);
        for (int k = 0; k < n; k++) c.points.push_back({r.coord(-10, 50), r.coord(-10, 40)});
        c.fill = r.ink();
        c.width = i < 100 ? 1 : r.range(1, 16);
        c.joint = r.range(0, 1) ? "curve" : "";
        cases.push_back(c);
    }
    compareAll(cases);
}

TEST_F(DrawPillowTest, Polygons) {
    Rand r(2);
    std::vector<Case> cases;
    for (int i = 0; i < 400; i++) {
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
        c.fill = r.range(0, 2) ? r.ink() : -1;
        c.outline = r.range(0, 2) ? r.ink() : -1;
        c.width = r.range(0, 6);
        cases.push_back(c);
    }
    int known = compareAll(cases);
    std::cout << known << " of " << cases.size() << " polygons differ from Pillow 9.4 on vertex rows only\n";
    EXPECT_LT(known, int(cases.size()) / 4) << "too many polygons differ on vertex rows";
}

TEST_F(DrawPillowTest, Rectangles) {
    Rand r(3);
    std::vector<Case> cases;
    for (int i = 0; i < 300; i++) {
        Case c{.kind = "rectangle"};
        double x0 = r.coord(-10, 45), y0 = r.coord(-10, 35);
        c.box = {x0, y0, x0 + r.coord(0, 30), y0 + r.coord(0, 25)};
        c.fill = r.range(0, 2) ? r.ink() : -1;
        c.outline = r.range(0, 2) ? r.ink() : -1;
        c.width = r.range(0, 8);
        cases.push_back(c);
    }
    compareAll(cases);
}

TEST_F(DrawPillowTest, RoundedRectangles) {
    Rand r(4);
    std::vector<Case> cases;
    for (int i = 0; i < 300; i++) {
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
        c.fill = r.range(0, 2) ? r.ink() : -1;
        c.outline = r.range(0, 2) ? r.ink() : -1;
        c.width = r.range(0, 5);
        cases.push_back(c);
    }
    compareAll(cases);
}

TEST_F(DrawPillowTest, Ellipses) {
    Rand r(5);
    std::vector<Case> cases;
    for (int i = 0; i < 400; i++) {
        Case c{.kind = "ellipse"};
        double x0 = r.coord(-10, 40), y0 = r.coord(-10, 30);
        c.box = {x0, y0, x0 + r.coord(0, 40), y0 + r.coord(0, 35)};
        c.fill = r.range(0, 2) ? r.ink() : -1;
        c.outline = r.range(0, 2) ? r.ink() : -1;
        c.width = r.range(0, 12);
        cases.push_back(c);
    }
    compareAll(cases);
}

TEST_F(DrawPillowTest, Arcs) {
    Rand r(6);
    std::vector<Case> cases;
    for (int i = 0; i < 500; i++) {
        Case c{.kind = "arc", .w = 50, .h = 40};
        int x0 = r.range(-10, 40), y0 = r.range(-10, 30);
        c.box = {double(x0), double(y0), double(x0 + r.range(0, 45)), double(y0 + r.range(0, 40))};
        bool round = r.range(0, 1);
        c.start = round ? r.range(-8, 8) * 45.0 : r.real(-400, 400);
        c.end = round ? r.range(-8, 8) * 45.0 : r.real(-400, 400);
        c.fill = r.ink();
        c.width = r.range(1, 12);
        cases.push_back(c);
    }
    compareAll(cases);
}

TEST_F(DrawPillowTest, Pieslices) {
    Rand r(7);
    std::vector<Case> cases;
    for (int i = 0; i < 500; i++) {
        Case c{.kind = "pieslice", .w = 50, .h = 40};
        int x0 = r.range(-10, 40), y0 = r.range(-10, 30);
        c.box = {double(x0), double(y0), double(x0 + r.range(0, 45)), double(y0 + r.range(0, 40))};
        bool round = r.range(0, 1);
        c.start = round ? r.range(-8, 8) * 30.0 : r.real(-400, 400);
        c.end = round ? r.range(-8, 8) * 30.0 : r.real(-400, 400);
        c.fill = r.range(0, 2) ? r.ink() : -1;
        c.outline = r.range(0, 2) ? r.ink() : -1;
        c.width = r.range(1, 8);
        cases.push_back(c);
    }
    compareAll(cases);
}

}  // namespace
}  // namespace pil
