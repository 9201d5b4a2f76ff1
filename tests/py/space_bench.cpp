/*
 * Times py::IsSpace over a paragraph of mixed scripts and py::Strip on a long text.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "py/py.h"
#include "text/utf8.h"

namespace {

// The line breaker asks IsSpace of every code point of every paragraph.
void BM_IsSpaceParagraph(benchmark::State& state) {
    // Decoded once, outside the timed loop, so decoding does not count.
    const std::u32string cps = text::Decode(
        "Milk, eggs and bread\xe2\x80\x94 then the post office before noon. \xce\x93\xce\xb5\xce\xb9\xce\xac "
        "\xcf\x83\xce\xbf\xcf\x85\xe3\x80\x80\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 with\xc2\xa0no-break spaces.");
    for (auto _ : state) {
        int n = 0;
        for (char32_t c : cps) n += py::IsSpace(c);
        benchmark::DoNotOptimize(n);
    }
    // Items are code points, which makes the reported rate one per IsSpace call.
    state.SetItemsProcessed(state.iterations() * int64_t(cps.size()));
}
BENCHMARK(BM_IsSpaceParagraph);

void BM_StripLongText(benchmark::State& state) {
    // Both ends have something to strip, around 1048576 digits.
    const std::string s = "  " + std::string(1 << 20, '7') + "\xe3\x80\x80";
    for (auto _ : state) benchmark::DoNotOptimize(py::Strip(s).size());
}
BENCHMARK(BM_StripLongText);

}  // namespace
