// What a new user waits for: each demo decoded and rendered through the road as print does
// (its page not yet cut to one bit or packed), and all seven one after the other.
#include <benchmark/benchmark.h>

#include "pages.h"

namespace {

void renderOne(benchmark::State& state, const demotest::Source& s) {
    for (auto _ : state) benchmark::DoNotOptimize(demotest::render(s, 80, "modern"));
}

void renderAll(benchmark::State& state, const std::vector<demotest::Source>& demos) {
    for (auto _ : state)
        for (const demotest::Source& s : demos) benchmark::DoNotOptimize(demotest::render(s, 80, "modern"));
}

const bool registered = [] {
    std::vector<demotest::Source> demos;
    for (const demotest::Source& s : demotest::sources())
        if (s.id.rfind("demo_", 0) == 0) demos.push_back(s);
    for (const demotest::Source& s : demos)
        benchmark::RegisterBenchmark(("BM_Demo/" + s.id.substr(5)).c_str(), renderOne, s)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AllDemos", renderAll, demos)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
