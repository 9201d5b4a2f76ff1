/*
 * Times text::Format on a warning with mixed argument kinds and on doubles printed in their
 * shortest form.
 */
#include <benchmark/benchmark.h>

#include "text/format.h"

namespace {

void BM_FormatWarning(benchmark::State& state) {
    for (auto _ : state) {
        std::string s = text::Format("%s: white-on-black text under %v dots (capitals) fills in; got %q at %.1f mm",
                                     "blocks[3].text", 20.5, "Größe", 12.25);
        // Keeps the otherwise unused string from being optimised away.
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_FormatWarning);

void BM_FormatShortestFloat(benchmark::State& state) {
    double v = 0.1;
    for (auto _ : state) {
        std::string s = text::Format("%g", v);
        // A new value each round avoids timing one fixed number.
        v += 1e-3;
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_FormatShortestFloat);

}  // namespace
