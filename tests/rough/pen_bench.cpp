// The pen on a busy block: outlined and filled shapes, lines, hatched bars and hatch boxes.
#include <benchmark/benchmark.h>

#include <vector>

#include "pil/draw.h"
#include "pil/image.h"
#include "rough/pen.h"

namespace {

// The image is made once and drawn over on each pass, so its allocation stays out of the timing.
// The pen is made anew inside the loop, which restarts its random numbers and gives each pass the
// same wobble and the same work.
void BM_PenShapes(benchmark::State& state) {
    pil::Image im = pil::New("L", 576, 400, 255);
    const std::vector<pil::Point> tri = {{20, 390}, {120, 250}, {220, 390}};
    const std::vector<pil::Point> zig = {{300, 250}, {400, 390}, {500, 250}, {570, 390}};
    for (auto _ : state) {
        rough::Pen pen = rough::NewPen({"bench", "blocks[0]", "576"}, 1.8);
        pil::Draw d = pil::NewDraw(im);
        d.Hook = &pen;
        d.Rectangle({8, 8, 280, 120}, -1, 0, 2);
        d.RoundedRectangle({300, 8, 568, 120}, 16, 200, 0, 3);
        d.Ellipse({20, 130, 270, 240}, 220, 0, 1);
        d.Polygon(tri, 160, 0, 2);
        d.Line(zig, 0, 3, "");
        benchmark::DoNotOptimize(im.data());
    }
}
BENCHMARK(BM_PenShapes);

void BM_PenHatching(benchmark::State& state) {
    pil::Image im = pil::New("L", 576, 400, 255);
    for (auto _ : state) {
        rough::Pen pen = rough::NewPen({"bench", "chart", "576"}, 1.8);
        pil::Draw d = pil::NewDraw(im);
        d.Hook = &pen;
        pen.Hatch = true;
        // Each bar is 50 wide and 290 high, well over the shorter side of 16 from which a filled
        // shape is hatched. The last one ends at 60 + 490 = 550, inside the 576 wide canvas.
        for (int i = 0; i < 8; i++) d.Rectangle({10.0 + 70 * i, 100, 60.0 + 70 * i, 390}, 0, -1, 1);
        pen.Hatch = false;
        pen.HatchBox(d, {10, 10, 566, 90}, 8, 0, 2, 6);
        benchmark::DoNotOptimize(im.data());
    }
}
BENCHMARK(BM_PenHatching);

}  // namespace
