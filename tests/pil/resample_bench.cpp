// Resizing and turning pictures on the way to the page: a 1600 x 1200 photograph scaled to the
// 576-dot print width with every filter, icons scaled from 192 pixels, and a page turned.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pil/image.h"
#include "pil/internal.h"

namespace {

// Each byte is bits 24 to 31 of its index times a large odd constant, so the contents look noisy
// yet repeat exactly from run to run: index 1 gives 158, index 2 gives 60.
pil::Image picture(const char* mode, int64_t w, int64_t h) {
    const int64_t ps = pil::modeInfo(mode)->ps;
    std::vector<uint8_t> b(static_cast<std::size_t>(w * h * ps));
    for (std::size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    return pil::FromBytes(mode, w, h, b);
}

// The source picture is built before the loop, so its cost stays out of the timing. 576 x 432
// keeps the 4:3 shape, and counting output pixels as items makes filters and modes comparable by
// rate.
void Resize(benchmark::State& state, const char* mode, int filter) {
    const pil::Image im = picture(mode, 1600, 1200);
    for (auto _ : state) benchmark::DoNotOptimize(im.Resize(576, 432, filter));
    state.SetItemsProcessed(state.iterations() * 576 * 432);
}
BENCHMARK_CAPTURE(Resize, L_nearest, "L", 0);
BENCHMARK_CAPTURE(Resize, L_lanczos, "L", 1);
BENCHMARK_CAPTURE(Resize, L_bilinear, "L", 2);
BENCHMARK_CAPTURE(Resize, L_bicubic, "L", 3);
BENCHMARK_CAPTURE(Resize, L_box, "L", 4);
BENCHMARK_CAPTURE(Resize, L_hamming, "L", 5);
BENCHMARK_CAPTURE(Resize, RGB_lanczos, "RGB", 1);
BENCHMARK_CAPTURE(Resize, RGBA_lanczos, "RGBA", 1);

void IconMask(benchmark::State& state) {
    const pil::Image icon = picture("L", 192, 192);
    for (auto _ : state) benchmark::DoNotOptimize(icon.Resize(40, 40, 1));
}
BENCHMARK(IconMask);

// Both sides grow 4.8 times (120 to 576, 60 to 288), so this measures enlarging, where the other
// resize cases shrink.
void Enlarge(benchmark::State& state) {
    const pil::Image logo = picture("L", 120, 60);
    for (auto _ : state) benchmark::DoNotOptimize(logo.Resize(576, 288, 1));
}
BENCHMARK(Enlarge);

void RotateQuarter(benchmark::State& state) {
    const pil::Image page = picture("L", 576, 2000);
    for (auto _ : state) benchmark::DoNotOptimize(page.Rotate(90, true));
}
BENCHMARK(RotateQuarter);

// 17.5 degrees is no multiple of 90, so pixels cannot simply be moved by whole rows and columns as
// in a quarter turn.
void RotateOdd(benchmark::State& state) {
    const pil::Image page = picture("L", 576, 800);
    for (auto _ : state) benchmark::DoNotOptimize(page.Rotate(17.5, true));
}
BENCHMARK(RotateOdd);

void Mirror(benchmark::State& state) {
    const pil::Image page = picture("L", 576, 2000);
    for (auto _ : state) benchmark::DoNotOptimize(page.TransposeOp(0));
}
BENCHMARK(Mirror);

}  // namespace
