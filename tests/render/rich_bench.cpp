// Rich text on the render road: markup read and a paragraph broken into lines, Latin (no
// right-to-left work) and Hebrew with Arabic (split, reordered and measured again).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "render/chain.h"
#include "render/rich.h"

namespace {

// The word at position i is taken by stepping seven places through the list: with the twelve Latin
// words, i = 0, 1, 2 takes indexes 0, 7, 2. Every fifth word, from the first on, is bold, and a
// line break replaces the space before words 11, 22 and so on. The list must not be empty, as its
// size is the divisor.
std::string paragraph(const std::vector<std::string>& words, int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        if (i) s += i % 11 == 0 ? "\n" : " ";
        const std::string& w = words[static_cast<size_t>(i * 7) % words.size()];
        s += i % 5 == 0 ? "**" + w + "**" : w;
    }
    return s;
}

const std::string kLatin = paragraph({"receipt", "Total", "12.50", "coffee", "oat-milk", "Thursday", "(x2)",
                                      "caf\u00E9", "42%", "done", "`SKU-1`", "*soon*"},
                                     200);
const std::string kMixed = paragraph({"\u05E9\u05DC\u05D5\u05DD", "\u05E2\u05D5\u05DC\u05DD", "123",
                                      "\u0633\u0644\u0627\u0645", "(abc)", "\u0628\u0644\u0627", "12.5%"},
                                     200);

// Fonts are asked for ahead of the loop to keep any first-use cost out of the timing. Parsing is
// timed along with the layout. Bidi is process-wide, hence the reset.
void layout(benchmark::State& state, const std::string& text, bool bidi) {
    render::Bidi = bidi;
    render::Font("sans", 24);
    render::Font("sans-bold", 24);
    render::Font("sans-italic", 24);
    render::Font("mono", 24);
    for (auto _ : state) {
        auto spans = render::ParseRich(text, "sans", "sans-bold", "sans-italic");
        benchmark::DoNotOptimize(render::LayoutSpans(spans, 24, 552));
    }
    render::Bidi = false;
}

// Bidi is on here too, so the cost of looking for right-to-left letters counts.
void BM_LayoutLatin(benchmark::State& state) {
    layout(state, kLatin, true);
}
BENCHMARK(BM_LayoutLatin);

void BM_LayoutRightToLeft(benchmark::State& state) {
    layout(state, kMixed, true);
}
BENCHMARK(BM_LayoutRightToLeft);

// Same text and faces as BM_LayoutLatin, so the difference is the layout's share.
void BM_ParseRich(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(render::ParseRich(kLatin, "sans", "sans-bold", "sans-italic"));
}
BENCHMARK(BM_ParseRich);

}  // namespace
