#include <benchmark/benchmark.h>

#include <string>

#include "locale/locale.h"

namespace {

// A header of a few words, as the painters put in capitals: Greek letters go one by one
// through decomposition, other text a run at a time.
void BM_CapsGreek(benchmark::State& state) {
    const locale::Set& set = locale::Bundled();
    const std::string header = "Λίστα αγορών για την Κυριακή · ὁδός ᾳ";
    for (auto _ : state) {
        std::string s = set.Caps(header);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_CapsGreek);

void BM_CapsLatin(benchmark::State& state) {
    const locale::Set& set = locale::Bundled();
    const std::string header = "Shopping list for Sunday · straße café";
    for (auto _ : state) {
        std::string s = set.Caps(header);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_CapsLatin);

}  // namespace
