// Measuring and masking with one warm font: the calls the line breaker and the canvas make
// for every word and every line.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "pil/draw.h"
#include "pil/font.h"

namespace {

// Binary mode keeps the font's bytes unchanged. Each benchmark opens its own font, outside the
// timed loop.
pil::FontPtr inter(double size) {
    std::ifstream f(std::string(SCRIVLET_SOURCE_DIR) + "/assets/fonts/Inter-Regular.ttf", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return pil::OpenFont(ss.str(), size);
}

// The escapes are the UTF-8 bytes of an em dash and a euro sign, so the line is not all ASCII.
const char* kLine = "Oat-milk flat white (x2) \xe2\x80\x94 12.50 \xe2\x82\xac, Thursday";

void BM_GetLength(benchmark::State& state) {
    auto f = inter(22);
    // An untimed first call, so that one-time work is not measured.
    f->GetLength(kLine);
    for (auto _ : state) benchmark::DoNotOptimize(f->GetLength(kLine));
}
BENCHMARK(BM_GetLength);

void BM_GetBBox(benchmark::State& state) {
    auto f = inter(22);
    f->GetBBox(kLine, "L", 0, "ls");
    for (auto _ : state) benchmark::DoNotOptimize(f->GetBBox(kLine, "L", 0, "ls"));
}
BENCHMARK(BM_GetBBox);

void BM_RenderMask(benchmark::State& state) {
    auto f = inter(22);
    double stroke = double(state.range(0));
    f->render(kLine, stroke, "la", 0.25, 0);
    for (auto _ : state) benchmark::DoNotOptimize(f->render(kLine, stroke, "la", 0.25, 0).Mask.data());
}
// The arguments are the stroke widths, 0 for plain glyphs and 2 for stroked ones.
BENCHMARK(BM_RenderMask)->Arg(0)->Arg(2);

void BM_DrawText(benchmark::State& state) {
    auto f = inter(22);
    pil::Image im = pil::New("L", 576, 40, 255);
    pil::Draw d = pil::NewDraw(im);
    d.Text(4.5, 4, kLine, *f, 0, "la", 0, -1);
    // Each round draws over the same image, which is not cleared in between.
    for (auto _ : state) d.Text(4.5, 4, kLine, *f, 0, "la", 0, -1);
    benchmark::DoNotOptimize(im.data());
}
BENCHMARK(BM_DrawText);

}  // namespace
