// A phone photograph (4000 × 3000 JPEG) printed edge to edge on 80 mm paper: read, decode,
// flatten to grey, Lanczos down to 576 dots and Floyd-Steinberg. tools/bench-pil.py times
// Pillow's same steps on a photograph made by the same formula.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "blocks/render.h"
#include "support/temp.h"
#include "sys/file.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Gradients with noise at quality 90, as bench-pil.py makes them.
std::string photoJPEG() {
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    for (uint32_t y = 0; y < kH; y++) {
        for (uint32_t x = 0; x < kW; x++) {
            const uint32_t i = y * kW + x;
            const uint32_t noise = (i * 2654435761u) >> 27;
            uint8_t* p = &rgb[size_t(i) * 3];
            p[0] = static_cast<uint8_t>((x * 255 / kW + noise) & 255);
            p[1] = static_cast<uint8_t>((y * 255 / kH + noise) & 255);
            p[2] = static_cast<uint8_t>((x + y) & 255);
        }
    }
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[size_t(c.next_scanline) * kW * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

void BM_PhotoEdgeToEdge(benchmark::State& state) {
    const support::TempDir tmp("scrivlet-image-bench");
    const std::string& dir = tmp.root;
    sys::WriteFile(dir + "/photo.jpg", photoJPEG());
    const blocks::Document doc =
        blocks::Parse("version: 1\nblocks:\n  - {type: image, src: " + dir + "/photo.jpg, edge: true}\n");
    blocks::Options o;
    o.Paper = 80;
    for (auto _ : state) benchmark::DoNotOptimize(blocks::Render(doc, o));
}
BENCHMARK(BM_PhotoEdgeToEdge)->Name("image/jpeg4000x3000/576")->Unit(benchmark::kMillisecond);

}  // namespace
