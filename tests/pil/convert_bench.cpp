// Conversion, dithering, ink through masks, paste and compositing on a full 576 x 4000 page.
// tools/bench-pil.py times the same operations in Pillow and prints the ratios; the names
// here are the keys it matches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pil/image.h"
#include "pil/internal.h"

namespace {

constexpr int64_t kW = 576, kH = 4000;

// A page-like picture: gradients with some noise, so thresholds and dithering have work.
// tools/bench-pil.py builds the same bytes.
pil::Image page(const char* mode) {
    const int64_t ps = pil::modeInfo(mode)->ps;
    std::vector<uint8_t> b(static_cast<std::size_t>(kW * kH * ps));
    for (int64_t y = 0; y < kH; y++)
        for (int64_t x = 0; x < kW; x++) {
            const uint32_t i = static_cast<uint32_t>(y * kW + x);
            const uint32_t noise = (i * 2654435761u) >> 27;
            uint8_t* p = b.data() + i * ps;
            p[0] = static_cast<uint8_t>(x * 255 / kW + noise);
            if (ps == 4) {
                p[1] = static_cast<uint8_t>(y * 255 / kH + noise);
                p[2] = static_cast<uint8_t>(x + y);
                p[3] = static_cast<uint8_t>((i * 2246822519u) >> 24);
            }
        }
    if (std::string(mode) == "1")
        for (auto& v : b) v = v >= 128 ? 255 : 0;
    return pil::FromBytes(mode, kW, kH, b);
}

void Convert(benchmark::State& state, const char* from, const char* to, int dither) {
    const pil::Image im = page(from);
    for (auto _ : state) {
        pil::Image out = im.ConvertDither(to, dither);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK_CAPTURE(Convert, L_RGB, "L", "RGB", 0)->Name("pilcore/convert/L/RGB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, RGB_L, "RGB", "L", 0)->Name("pilcore/convert/RGB/L")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, RGB_RGBA, "RGB", "RGBA", 0)->Name("pilcore/convert/RGB/RGBA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, RGBA_RGB, "RGBA", "RGB", 0)->Name("pilcore/convert/RGBA/RGB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, RGBA_L, "RGBA", "L", 0)->Name("pilcore/convert/RGBA/L")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, L_RGBA, "L", "RGBA", 0)->Name("pilcore/convert/L/RGBA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, L_1, "L", "1", 0)->Name("pilcore/convert/L/1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, RGB_1, "RGB", "1", 0)->Name("pilcore/convert/RGB/1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, one_L, "1", "L", 0)->Name("pilcore/convert/1/L")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, RGBA_RGBa, "RGBA", "RGBa", 0)->Name("pilcore/convert/RGBA/RGBa")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, RGBa_RGBA, "RGBa", "RGBA", 0)->Name("pilcore/convert/RGBa/RGBA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, dither_L, "L", "1", 3)->Name("pilcore/dither/L")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, dither_RGB, "RGB", "1", 3)->Name("pilcore/dither/RGB")->Unit(benchmark::kMillisecond);

// Ink through a mask covering the whole page; the target changes in place on every round,
// which costs the same as a fresh one.
void Fill(benchmark::State& state, const char* target, const char* maskMode, uint32_t ink) {
    pil::Image im = page(target);
    const pil::Image mask = page(maskMode);
    for (auto _ : state) {
        pil::fill2(im, ink, mask, 0, 0);
        benchmark::DoNotOptimize(im.data());
    }
}

BENCHMARK_CAPTURE(Fill, L_L, "L", "L", 0)->Name("pilcore/fill/L/L")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fill, L_1, "L", "1", 0)->Name("pilcore/fill/L/1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fill, RGBA_L, "RGBA", "L", 0xFF2040E0)->Name("pilcore/fill/RGBA/L")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fill, RGB_L, "RGB", "L", 0xFF2040E0)->Name("pilcore/fill/RGB/L")->Unit(benchmark::kMillisecond);

void Paste(benchmark::State& state, const char* mode) {
    pil::Image im = page(mode);
    const pil::Image src = page(mode);
    for (auto _ : state) {
        pil::paste(im, src, 3, 5);
        benchmark::DoNotOptimize(im.data());
    }
}

BENCHMARK_CAPTURE(Paste, L, "L")->Name("pilcore/paste/L")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paste, RGBA, "RGBA")->Name("pilcore/paste/RGBA")->Unit(benchmark::kMillisecond);

void Composite(benchmark::State& state) {
    const pil::Image dst = page("RGBA");
    pil::Image src = page("RGBA");
    // Shift the source's alpha so that transparent, partial and opaque pixels all occur.
    uint8_t* p = src.data();
    for (std::size_t i = 3; i < src.size(); i += 4)
        if (i % 7 == 0) p[i] = 0;
    for (auto _ : state) {
        pil::Image out = pil::AlphaComposite(dst, src);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(Composite)->Name("pilcore/composite/RGBA")->Unit(benchmark::kMillisecond);

}  // namespace
