/*
 * Times complete qr::Matrix builds, for a short URL at level M and for the longest byte text at
 * level L. DoNotOptimize keeps the compiler from dropping the unused result.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "qr/qr.h"

namespace {

void BM_MatrixUrl(benchmark::State& state) {
    const std::string url = "https://example.org/orders?id=12345&lang=el";
    for (auto _ : state) benchmark::DoNotOptimize(qr::Matrix(url, qr::kLevelM));
}
BENCHMARK(BM_MatrixUrl);

// The largest symbol: nine builds of 177 x 177 modules.
void BM_MatrixVersion40(benchmark::State& state) {
    const std::string text(2953, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(qr::Matrix(text, qr::kLevelL));
}
BENCHMARK(BM_MatrixVersion40);

}  // namespace
