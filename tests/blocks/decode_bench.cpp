// Decoding a receipt of a few dozen blocks, as every render does first.
#include <benchmark/benchmark.h>

#include <string>

#include "blocks/document.h"
#include "yaml/yaml.h"

namespace {

std::string receipt() {
    std::string doc = "version: 1\ntitle: Shop\nblocks:\n  - {type: header, kicker: Today, title: Groceries}\n";
    for (int i = 0; i < 10; ++i) {
        doc += "  - {type: section, text: Aisle " + std::to_string(i) + ", count: auto}\n";
        doc += "  - {type: checklist, items: [Milk, {text: Eggs, qty: 12}, {text: Bread, done: true}]}\n";
        doc += "  - {type: kv, rows: {Shelf: '3', Price: '2.50'}}\n";
    }
    doc += "  - {type: end, text: Thanks}\n";
    return doc;
}

void BM_Parse(benchmark::State& state) {
    const std::string doc = receipt();
    for (auto _ : state) benchmark::DoNotOptimize(blocks::Parse(doc));
}
BENCHMARK(BM_Parse);

}  // namespace

namespace {

// The reading alone, to tell the decoder's share from the YAML reader's.
void BM_ReadYAML(benchmark::State& state) {
    const std::string doc = receipt();
    for (auto _ : state) benchmark::DoNotOptimize(yaml::Parse(doc));
}
BENCHMARK(BM_ReadYAML);

}  // namespace
