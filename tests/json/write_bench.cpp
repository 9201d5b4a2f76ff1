/*
 * Measures how fast json::Write turns a large reply, mostly one long string with many small
 * objects beside it, into text.
 */
#include <benchmark/benchmark.h>

#include "json/write.h"

namespace {

// A studio reply: a picture as a long base64 text beside a list of block rectangles.
json::Value reply() {
    std::string picture;
    // The loop makes 1,048,576 characters by cycling through the 64 of the alphabet.
    for (int i = 0; i < (1 << 20); ++i) picture.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
    json::Value boxes = json::Array();
    for (int i = 0; i < 2000; ++i)
        boxes.Push(json::Object({{"path", "blocks[" + std::to_string(i) + "]"}, {"x", i}, {"y", i * 1.5}, {"kind", "text"}}));
    return json::Object({{"ok", true}, {"png", picture}, {"boxes", boxes}});
}

void BM_WriteReply(benchmark::State& state) {
    json::Value v = reply();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string s = json::Write(v);
        bytes = s.size();
        // Handing the pointer to the benchmark keeps the compiler from dropping a result nobody
        // reads.
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteReply);

}  // namespace
