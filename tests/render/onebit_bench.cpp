// A full 80 mm page of 8000 rows through each one-bit method.
#include <benchmark/benchmark.h>

#include <random>

#include "pil/image.h"
#include "render/onebit.h"

namespace {

const pil::Image& page() {
    static const pil::Image im = [] {
        pil::Image p = pil::New("L", 576, 8000, 255);
        std::mt19937 rng(3);
        uint8_t* d = p.data();
        // Mostly white with grey pictures and text-like noise, as a receipt is.
        for (std::size_t i = 0; i < p.size(); i++) d[i] = (i / 576) % 400 < 120 ? static_cast<uint8_t>(rng()) : 255;
        return p;
    }();
    return im;
}

void run(benchmark::State& state, const char* method) {
    const pil::Image& p = page();
    for (auto _ : state) benchmark::DoNotOptimize(render::To1Bit(p, method, 150));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.W * p.H);
}

BENCHMARK_CAPTURE(run, threshold, "threshold")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, floyd, "floyd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, ordered, "ordered")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, atkinson, "atkinson")->Unit(benchmark::kMillisecond);

}  // namespace
