#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "locale/locale.h"

namespace {

// A tracker or workout block asks for one counted label per row; the rules are parsed
// afresh on every call.
void BM_PluralArabic(benchmark::State& state) {
    const locale::Locale ar = locale::Bundled().Get("ar");
    int64_t n = 0;
    for (auto _ : state) {
        std::string s = ar.Plural("rounds", n++ % 200);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_PluralArabic);

}  // namespace
