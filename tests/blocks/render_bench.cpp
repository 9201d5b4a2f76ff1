// The render road without painting cost: stacking a long receipt of small blocks, the
// one-bit cut and the PNG of the page.
#include <benchmark/benchmark.h>

#include "blocks/output.h"
#include "blocks/render.h"
#include "blocks/render_internal.h"
#include "pil/draw.h"

namespace {

// A block that draws a line of ink, as cheap as a painter gets.
class Bar : public blocks::Record {
public:
    void Paint(blocks::Ctx&, render::Canvas& c) override {
        c.Ensure(24);
        c.D.Exact().Rectangle({static_cast<double>(c.M), c.Y + 4, static_cast<double>(c.W - c.M - 40), c.Y + 17},
                              0, -1, 0);
        c.Y += 22;
    }
};

blocks::Document receipt(int n) {
    blocks::Document doc;
    for (int i = 0; i < n; ++i) {
        auto b = std::make_unique<Bar>();
        b->kind = "text";
        b->path = "blocks[" + std::to_string(i) + "]";
        doc.Blocks.Items.push_back(std::move(b));
    }
    return doc;
}

void BM_RenderStack(benchmark::State& state) {
    const blocks::Document doc = receipt(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(blocks::Render(doc, {}));
}
BENCHMARK(BM_RenderStack)->Arg(20)->Arg(200);

void BM_PrintAndPNG(benchmark::State& state) {
    const blocks::Rendered r = blocks::Render(receipt(200), {});
    for (auto _ : state) benchmark::DoNotOptimize(blocks::PNG(blocks::Print(r.Page, 0)));
}
BENCHMARK(BM_PrintAndPNG);

}  // namespace
