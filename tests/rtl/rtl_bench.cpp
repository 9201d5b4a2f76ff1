// The layout hook runs for every text a font measures or draws: Latin texts must cost one
// scan; right-to-left texts are split into runs, shaped and reversed.
#include <benchmark/benchmark.h>

#include <string>

#include "rtl/rtl.h"

namespace {

const std::string kLatin = "Thursday coffee (x2) caf\u00E9 12.50 total";
const std::string kHebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD (abc) 123";
const std::string kArabic = "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0628\u0644\u0627 2024";

void BM_VisualLatin(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rtl::Visual(kLatin));
}
BENCHMARK(BM_VisualLatin);

void BM_VisualHebrew(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rtl::Visual(kHebrew));
}
BENCHMARK(BM_VisualHebrew);

void BM_VisualArabic(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rtl::Visual(kArabic));
}
BENCHMARK(BM_VisualArabic);

void BM_UnitsArabic(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rtl::Units(kArabic));
}
BENCHMARK(BM_UnitsArabic);

}  // namespace
