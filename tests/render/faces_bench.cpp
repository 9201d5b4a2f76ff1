// Laying out and drawing a 40-line paragraph in mixed faces: with warm caches (fonts, glyphs
// and bitmaps already made) and cold (every face opened afresh, every glyph loaded, hinted
// and rendered again).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assets/fonts.h"
#include "pil/draw.h"
#include "pil/font.h"
#include "render/faces.h"

namespace {

// layOutAndDraw picks a face by line number modulo this list, so the 40 lines give five lines to
// each of the eight faces.
const char* const kFaces[] = {"sans", "serif-bold", "mono", "script", "hand", "cond-bold", "sans-italic", "serif"};

std::vector<std::string> paragraph() {
    const std::string words[] = {"receipt", "Total", "12.50", "coffee", "oat-milk", "Thursday", "list", "(x2)",
                                 "Quick", "brown", "fox", "jumps", "\xe2\x86\x92", "caf\xc3\xa9", "42%", "done"};
    std::vector<std::string> lines;
    for (int i = 0; i < 40; i++) {
        std::string l;
        for (int k = 0; k < 6; k++) l += (k ? " " : "") + words[(i * 7 + k * 3) % std::size(words)];
        lines.push_back(l);
    }
    return lines;
}

// Measures each line word by word, as the line breaker does, then draws it.
void layOutAndDraw(const std::vector<pil::FontPtr>& fonts, const std::vector<std::string>& lines) {
    pil::Image im = pil::New("L", 576, 40 * 34, 255);
    pil::Draw d = pil::NewDraw(im);
    double y = 4;
    for (std::size_t i = 0; i < lines.size(); i++) {
        pil::Font& f = *fonts[i % fonts.size()];
        double width = 0;
        std::size_t start = 0;
        while (start < lines[i].size()) {
            std::size_t sp = lines[i].find(' ', start);
            if (sp == std::string::npos) sp = lines[i].size();
            // The length takes in the space after the word; on the last word substr stops at the
            // string's end, so nothing past it is read.
            width += f.GetLength(std::string_view(lines[i]).substr(start, sp - start + 1));
            start = sp + 1;
        }
        d.Text(width < 560 ? 8.5 : 0, y, lines[i], f, 0, "la", 0, -1);
        y += 33.25;
    }
    benchmark::DoNotOptimize(im.data());
}

void BM_ParagraphWarm(benchmark::State& state) {
    std::vector<pil::FontPtr> fonts;
    for (const char* face : kFaces) fonts.push_back(render::plainFont(face, 22));
    auto lines = paragraph();
    // This untimed pass fills the caches, so the timed loop finds them ready.
    layOutAndDraw(fonts, lines);
    for (auto _ : state) layOutAndDraw(fonts, lines);
}
BENCHMARK(BM_ParagraphWarm)->Unit(benchmark::kMillisecond);

void BM_ParagraphCold(benchmark::State& state) {
    std::vector<std::string_view> files;
    for (const char* face : kFaces) {
        const std::string& file = render::FaceFiles.at(face);
        // The files are looked up before the timed loop, so the loop measures opening from bytes
        // and not the lookup.
        auto b = assets::Font(file);
        if (!b) b = fontpack::Font(file);
        files.push_back(*b);
    }
    auto lines = paragraph();
    for (auto _ : state) {
        // A fresh set of fonts per iteration: the vector goes out of scope at the end of the body
        // and drops its references.
        std::vector<pil::FontPtr> fonts;
        for (auto b : files) fonts.push_back(pil::OpenFont(b, 22));
        layOutAndDraw(fonts, lines);
    }
}
BENCHMARK(BM_ParagraphCold)->Unit(benchmark::kMillisecond);

}  // namespace
