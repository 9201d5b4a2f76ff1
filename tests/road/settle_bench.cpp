// Settling runs for every render (the studio settles on each edit): its cost with a
// project and a global folder, and the cost of plain lookups.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "road/settle.h"
#include "support/temp.h"

namespace {

namespace fs = std::filesystem;

// Builds a work folder with a project configuration and locale, and a home folder with a global
// configuration. The constructor body needs root, and root is copied from tmp, so tmp must stay
// declared before it.
struct Tree {
    Tree() {
        put("work/.scrivlet/config.yaml", "style: handwritten\nprinters:\n  desk: {type: usb}\n");
        put("work/.scrivlet/locales/xx.yaml", "locale: xx\nlabels:\n  total: Sum\n");
        put("home/.config/scrivlet/config.yaml", "paper: 58\noutput:\n  cut: false\n");
        env.Vars = {{"HOME", root + "/home"}};
        env.Dir = root + "/work";
    }
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << text;
    }
    support::TempDir tmp{"scrivcfg-bench"};
    std::string root = tmp.root;
    sys::MapEnv env;
};

// Calling conf before the loop loads the configuration into the run, so the timed part reuses it.
// The three settings start blank on each pass; kept from the last pass, they would already be
// filled and settle would have less to do.
void BM_Settle(benchmark::State& state) {
    Tree t;
    road::Run run;
    run.env = &t.env;
    road::conf(run);
    for (auto _ : state) {
        std::string style, lang;
        int64_t paper = 0;
        auto o = road::settle(run, {style, lang, paper}, 0);
        benchmark::DoNotOptimize(o);
    }
}
BENCHMARK(BM_Settle);

// Mixes keys the files set (output.cut, style, printers) with output.band_height, which they lack,
// so that lookup ends in its fallback of 256.
void BM_Lookups(benchmark::State& state) {
    Tree t;
    road::Run run;
    run.env = &t.env;
    const scrivcfg::Config& c = road::conf(run);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.Bool("output.cut", true));
        benchmark::DoNotOptimize(c.Int("output.band_height", 256));
        benchmark::DoNotOptimize(c.Default("style", "modern"));
        benchmark::DoNotOptimize(c.Map("printers"));
    }
}
BENCHMARK(BM_Lookups);

}  // namespace
