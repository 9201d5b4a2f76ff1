// Reading and writing back a 1 MB document with comments, the studio's road for every
// edit of a large document.
#include <benchmark/benchmark.h>

#include <string>

#include "yaml/yaml.h"

namespace {

// A document of typed blocks with head, line and foot comments, flow and block lists,
// every scalar style, anchors and aliases, a little over 1 MB.
const std::string& document() {
    static const std::string doc = [] {
        std::string s = "# A long receipt\n\nversion: 1 # format\ntitle: \"Stock list\"\nstyle: modern\nblocks:\n";
        for (int i = 0; s.size() < (1u << 20); ++i) {
            std::string n = std::to_string(i);
            if (i % 5 == 0) s += "  # section " + n + "\n";
            s += "  - type: checklist # block " + n + "\n";
            s += "    id: &b" + n + " checklist-" + n + "\n";
            s += "    title: 'Shelf " + n + "'\n";
            s += "    items: [Milk, Eggs, \"Bread rolls\", 12, true] # short\n";
            s += "    more:\n";
            s += "      - text: Apples from the market # fresh\n";
            s += "        done: false\n";
            s += "      - Pears\n";
            s += "      # foot of the list\n";
            s += "    note: |\n      Two lines\n      of text " + n + "\n";
            s += "    fold: >-\n      folded\n      words\n";
            s += "    size: 1.5e3\n";
            s += "    ref: *b" + n + "\n";
            s += "  - Plain text block number " + n + "\n";
        }
        return s;
    }();
    return doc;
}

void BM_ParseAndEmit(benchmark::State& st) {
    const std::string& doc = document();
    yaml::Emit(*yaml::Parse(doc), 2);  // the first run pays for the process's fresh memory
    for (auto _ : st) {
        yaml::NodePtr n = yaml::Parse(doc);
        std::string out = yaml::Emit(*n, 2);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ParseAndEmit)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& st) {
    const std::string& doc = document();
    for (auto _ : st) {
        yaml::NodePtr n = yaml::Parse(doc);
        benchmark::DoNotOptimize(n.get());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Emit(benchmark::State& st) {
    yaml::NodePtr n = yaml::Parse(document());
    for (auto _ : st) {
        std::string out = yaml::Emit(*n, 2);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(document().size()));
}
BENCHMARK(BM_Emit)->Unit(benchmark::kMillisecond);

}  // namespace
