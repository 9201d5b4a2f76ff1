// Shape drawing on a page-sized canvas; tests/pil/draw_bench.py times Pillow's ImageDraw on the
// same shapes for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "pil/draw.h"
#include "pil/image.h"

namespace pil {
namespace {

// Members are initialised in the order of their declaration, so im must stay ahead of d, which is
// built from it.
struct Page {
    Image im = New("L", 576, 800, 255);
    Draw d = NewDraw(im);
};

void BM_EllipseFilled(benchmark::State& st) {
    Page p;
    // The page is built once, outside the timed loop, so each pass draws over the previous result
    // with the same ink. The arguments after the box are fill, outline and width, and -1 means no
    // ink.
    for (auto _ : st) p.d.Ellipse({20, 40, 556, 700}, 0, -1, 1);
}
BENCHMARK(BM_EllipseFilled);

void BM_EllipseRing(benchmark::State& st) {
    Page p;
    for (auto _ : st) p.d.Ellipse({20, 40, 556, 700}, -1, 0, 6);
}
BENCHMARK(BM_EllipseRing);

void BM_Pieslice(benchmark::State& st) {
    Page p;
    for (auto _ : st) p.d.Pieslice({20, 40, 556, 700}, 30, 250, 0);
}
BENCHMARK(BM_Pieslice);

void BM_RoundedRectangle(benchmark::State& st) {
    Page p;
    for (auto _ : st) p.d.RoundedRectangle({10, 10, 566, 790}, 40, 200, 0, 4);
}
BENCHMARK(BM_RoundedRectangle);

void BM_RectangleOutline(benchmark::State& st) {
    Page p;
    for (auto _ : st) p.d.Rectangle({10, 10, 566, 790}, -1, 0, 8);
}
BENCHMARK(BM_RectangleOutline);

// The 40 points run from x = 10 to 10 + 39 * 14 = 556, inside the 576 columns, and alternate
// between y = 700 and y = 100. That makes 39 long, steep segments.
std::vector<Point> zigzag() {
    std::vector<Point> pts;
    for (int i = 0; i < 40; i++) pts.push_back({10.0 + i * 14, i % 2 ? 100.0 : 700.0});
    return pts;
}

void BM_LineThin(benchmark::State& st) {
    Page p;
    auto pts = zigzag();
    for (auto _ : st) p.d.Line(pts, 0, 1, "");
}
BENCHMARK(BM_LineThin);

void BM_LineWide(benchmark::State& st) {
    Page p;
    auto pts = zigzag();
    for (auto _ : st) p.d.Line(pts, 0, 7, "");
}
BENCHMARK(BM_LineWide);

void BM_LineWideCurveJoints(benchmark::State& st) {
    Page p;
    auto pts = zigzag();
    // The 38 inner corners get curved joints here, which the other two line benchmarks do not ask
    // for.
    for (auto _ : st) p.d.Line(pts, 0, 12, "curve");
}
BENCHMARK(BM_LineWideCurveJoints);

// The points lie 18 degrees apart around the page centre (288, 400), with radius 270 for even i
// and 120 for odd i. This gives ten tips, the first at (558, 400), and a concave outline.
std::vector<Point> star() {
    std::vector<Point> pts;
    for (int i = 0; i < 20; i++) {
        double r = i % 2 ? 120 : 270;
        // A fixed star; the coordinates need no trigonometry.
        static const double c[20][2] = {{1, 0},       {0.951, 0.309},  {0.809, 0.588},  {0.588, 0.809},
                                        {0.309, 0.951}, {0, 1},         {-0.309, 0.951}, {-0.588, 0.809},
                                        {-0.809, 0.588}, {-0.951, 0.309}, {-1, 0},       {-0.951, -0.309},
                                        {-0.809, -0.588}, {-0.588, -0.809}, {-0.309, -0.951}, {0, -1},
                                        {0.309, -0.951}, {0.588, -0.809}, {0.809, -0.588}, {0.951, -0.309}};
        pts.push_back({288 + r * c[i][0], 400 + r * c[i][1]});
    }
    return pts;
}

void BM_PolygonFilled(benchmark::State& st) {
    Page p;
    auto pts = star();
    for (auto _ : st) p.d.Polygon(pts, 0, -1, 1);
}
BENCHMARK(BM_PolygonFilled);

void BM_PolygonWideOutline(benchmark::State& st) {
    Page p;
    auto pts = star();
    for (auto _ : st) p.d.Polygon(pts, -1, 0, 4);
}
BENCHMARK(BM_PolygonWideOutline);

}  // namespace
}  // namespace pil
