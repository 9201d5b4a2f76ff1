// Page output: one bit at a threshold, the grey raster, and PNG bytes checked by Pillow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "blocks/output.h"
#include "render/decode.h"
#include "support/run.h"
#include "support/temp.h"

namespace blocks {
namespace {

// One row holding every grey value, then a row of 149 and 150.
pil::Image ramp() {
    pil::Image im = pil::New("L", 256, 2, 255);
    for (int x = 0; x < 256; ++x) {
        im.PutPixel(x, 0, static_cast<uint8_t>(x));
        im.PutPixel(x, 1, x % 2 == 0 ? 149 : 150);
    }
    return im;
}

TEST(Print, Thresholds) {
    const pil::Image page = ramp();
    struct Case {
        int64_t threshold;
        int firstWhite;  // the grey value from which row 0 is white
    };
    const Case cases[] = {{0, 150}, {150, 150}, {1, 1}, {128, 128}, {256, 256}, {-5, 0}};
    for (const Case& c : cases) {
        const pil::Image out = Print(page, c.threshold);
        ASSERT_EQ(out.Mode, "L");
        ASSERT_EQ(out.W, 256);
        ASSERT_EQ(out.H, 2);
        for (int x = 0; x < 256; ++x) {
            EXPECT_EQ(out.row(0)[x], x >= c.firstWhite ? 255 : 0) << c.threshold << " at " << x;
        }
    }
    const pil::Image def = Print(page, 0);
    EXPECT_EQ(def.row(1)[0], 0);    // 149
    EXPECT_EQ(def.row(1)[1], 255);  // 150
}

// A page handed over is cut where it lies; a page of another mode is made grey first.
TEST(Print, MovedPagesAndOtherModes) {
    pil::Image page = ramp();
    const pil::Image copied = Print(page, 0);
    const uint8_t* pixels = page.data();
    const pil::Image moved = Print(std::move(page), 0);
    EXPECT_EQ(moved.data(), pixels);
    EXPECT_EQ(moved.Bytes(), copied.Bytes());

    const pil::Image rgb = ramp().Convert("RGB");
    const pil::Image fromRGB = Print(rgb, 0);
    EXPECT_EQ(fromRGB.Mode, "L");
    EXPECT_EQ(fromRGB.Bytes(), copied.Bytes());
}

TEST(Gray, CopiesRows) {
    const pil::Image page = ramp();
    const GrayRaster r = Gray(page);
    EXPECT_EQ(r.W, 256);
    EXPECT_EQ(r.H, 2);
    EXPECT_EQ(r.Stride, 256);
    EXPECT_EQ(r.Pix, page.Bytes());
}

uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// The chunk types of a PNG, in order.
std::vector<std::string> chunks(const std::string& png) {
    std::vector<std::string> out;
    size_t at = 8;
    while (at + 8 <= png.size()) {
        const uint32_t len = be32(png, at);
        out.push_back(png.substr(at + 4, 4));
        at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    return out;
}

TEST(PNG, Form) {
    const std::string png = PNG(ramp());
    ASSERT_GT(png.size(), 8u + 25u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(png, 16), 256u);
    EXPECT_EQ(be32(png, 20), 2u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 0);  // greyscale
    EXPECT_EQ(png[26], 0);
    EXPECT_EQ(png[27], 0);
    EXPECT_EQ(png[28], 0);  // not interlaced
    const std::vector<std::string> types = chunks(png);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    for (size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");

    EXPECT_THROW(PNG(pil::Image()), pil::Error);
}

// Pillow decodes the PNG of a grey page and of a one-bit page to exactly their pixels.
TEST(PNG, PillowReadsThePage) {
    if (!support::havePython("PIL")) GTEST_SKIP() << "no /usr/bin/python3 with Pillow";
    // Tall enough for many IDAT chunks, with rows that repeat and rows that don't.
    pil::Image grey = pil::New("L", 576, 3000, 255);
    for (int64_t y = 0; y < grey.H; ++y) {
        if (y % 200 > 120) continue;
        for (int64_t x = 0; x < grey.W; ++x) {
            grey.PutPixel(x, y, static_cast<uint8_t>(y % 3 == 0 ? (x * 7 + y * 13) % 256 : (x * 2654435761u) >> 24));
        }
    }
    const support::TempDir tmp("scrivlet-output-test");
    const std::filesystem::path dir = tmp.root;
    for (const pil::Image& page : {grey, Print(grey, 0)}) {
        const std::string in = (dir / "page.png").string();
        const std::string out = (dir / "page.raw").string();
        std::ofstream(in, std::ios::binary) << PNG(page);
        const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                "assert im.mode == 'L', im.mode; assert im.size == (576, 3000), im.size; "
                                "open(sys.argv[2], 'wb').write(im.tobytes())\" " +
                                in + " " + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::vector<uint8_t> want = page.Bytes();
        EXPECT_EQ(raw, std::string(want.begin(), want.end()));
    }
}

// The program's own decoder reads it back too.
TEST(PNG, RoundTrip) {
    const pil::Image page = ramp();
    const std::string png = PNG(page);
    const render::Source s = render::Decode(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    EXPECT_EQ(s.Mode, "L");
    EXPECT_EQ(s.Im.Bytes(), page.Bytes());
}

// Rows handed over one at a time make the bytes of the whole page: pages whose image data
// is small (libpng then narrows the compression window) or not, one IDAT chunk or many,
// grey, one-bit, white and noisy.
TEST(PNGRows, TheBytesOfTheWholePage) {
    struct Case {
        int64_t w, h;
        int kind;  // 0 white, 1 one bit, 2 grey ramps and noise
    };
    const Case cases[] = {
        {1, 1, 2},     {7, 3, 2},     {576, 8, 0},    {576, 28, 2},   {576, 29, 2},  {384, 42, 1},
        {384, 43, 1},  {576, 300, 1}, {576, 3000, 2}, {1728, 900, 2}, {577, 2000, 1}, {16383, 1, 2},
        {16384, 1, 2}, {8191, 2, 2},
    };
    for (const Case& c : cases) {
        pil::Image page = pil::New("L", c.w, c.h, 255);
        for (int64_t y = 0; y < c.h && c.kind != 0; ++y) {
            if (y % 97 > 60) continue;  // runs of white rows, as between blocks
            for (int64_t x = 0; x < c.w; ++x) {
                const uint32_t n = static_cast<uint32_t>(x * 2654435761u + y * 40503u) >> 24;
                const uint8_t v = static_cast<uint8_t>(y % 3 == 0 ? (x * 7 + y * 13) % 256 : n);
                page.PutPixel(x, y, c.kind == 1 ? (v < 150 ? 0 : 255) : v);
            }
        }
        PNGRows rows(c.w);
        for (int64_t y = 0; y < c.h; ++y) rows.Row(page.row(y));
        EXPECT_TRUE(rows.Finish() == PNG(page)) << c.w << " x " << c.h << " kind " << c.kind;
    }
    PNGRows none(576);
    EXPECT_THROW(none.Finish(), pil::Error);
}

}  // namespace
}  // namespace blocks
