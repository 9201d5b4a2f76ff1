#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "locale/locale.h"

namespace {

// Every {today} of a document: the dates merged along the chain, then the pattern filled.
void BM_FormatDateToday(benchmark::State& state) {
    const locale::Locale el = locale::Bundled().Get("el-CY");
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1772539500));
    for (auto _ : state) {
        std::string s = el.FormatDate(t, "today");
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_FormatDateToday);

}  // namespace
