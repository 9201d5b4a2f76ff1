// One-bit conversion: the cut-off, Bayer and Atkinson tables, and Floyd-Steinberg against
// Pillow 9.4's convert("1") on random grey pages (/usr/bin/python3, Debian's python3-pil).
#include "render/onebit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pil/image.h"
#include "support/temp.h"

namespace {

namespace fs = std::filesystem;

pil::Image grey(int64_t w, int64_t h, uint8_t v) { return pil::New("L", w, h, v); }

// The mode check does not stop the test, so the bytes come back even after a mismatch. Callers
// index the result as one byte per pixel, row after row, each 0 or 255.
std::vector<uint8_t> bytesOf(const pil::Image& im) {
    EXPECT_EQ(im.Mode, "1");
    return im.Bytes();
}

TEST(To1Bit, EmptyImagesStayEmptyByEveryMethod) {
    for (const char* m : {"none", "threshold", "floyd", "ordered", "atkinson"}) {
        // One case has both sides zero and two have only one; the side that is not zero must
        // survive in the result.
        for (auto [w, h] : {std::pair<int64_t, int64_t>{0, 0}, {0, 5}, {5, 0}}) {
            const pil::Image out = render::To1Bit(grey(w, h, 100), m, 128);
            EXPECT_EQ(out.Mode, "1") << m;
            EXPECT_EQ(out.W, w) << m;
            EXPECT_EQ(out.H, h) << m;
        }
    }
}

TEST(To1Bit, CutOff) {
    pil::Image im = pil::New("L", 256, 1, 0);
    // The pixel at x holds grey x, so an index into the output is also the grey that produced it.
    for (int v = 0; v < 256; v++) im.PutPixel(v, 0, static_cast<uint8_t>(v));
    struct Row {
        const char* method;
        int64_t threshold;
        int firstWhite;  // every grey at or above is white, every grey below black
    };
    // "none" cuts exactly as "threshold" does. Thresholds outside the grey range are legal: -9
    // acts as 0 and turns even grey 0 white, while 256 and 1000 leave 255 black, written here as a
    // first white of 256, which no grey reaches.
    const Row rows[] = {
        {"threshold", 128, 128}, {"none", 128, 128}, {"threshold", 150, 150}, {"none", 150, 150},
        {"threshold", 1, 1},     {"threshold", 255, 255}, {"threshold", 0, 0},  {"threshold", -9, 0},
        {"threshold", 256, 256}, {"none", 1000, 256},
    };
    for (const Row& r : rows) {
        const auto out = bytesOf(render::To1Bit(im, r.method, r.threshold));
        for (int v = 0; v < 256; v++)
            ASSERT_EQ(out[v], v >= r.firstWhite ? 255 : 0) << r.method << " " << r.threshold << " grey " << v;
    }
}

// In place, on rows whose lengths leave a tail after the wide steps: every grey of the whole
// image, the tail's included, is cut at the threshold.
TEST(CutAt, EveryGreyInPlaceWithTails) {
    // With three rows the pixel counts are 3, 45, 48, 51 and 813, and only 48 is a multiple of 16.
    for (int64_t w : {1, 15, 16, 17, 271}) {
        for (int64_t threshold : {1, 128, 150, 255}) {
            pil::Image im = pil::New("L", w, 3, 0);
            // Pixel 0 always equals the threshold, so the boundary is tested even in the smallest
            // image. As 7 shares no factor with 256, any 256 pixels in a row hold each grey once,
            // and the widest image therefore covers them all.
            for (int64_t i = 0; i < w * 3; i++) im.data()[i] = static_cast<uint8_t>((i * 7 + threshold) % 256);
            // Taken before the call because CutAt overwrites the image it is given.
            const std::vector<uint8_t> before = im.Bytes();
            render::CutAt(im, threshold);
            const std::vector<uint8_t> after = im.Bytes();
            for (size_t i = 0; i < before.size(); i++)
                ASSERT_EQ(after[i], before[i] >= threshold ? 255 : 0) << w << " " << threshold << " at " << i;
        }
    }
}

TEST(To1Bit, UnknownMethodsAreRefusedWithTheTextQuoted) {
    struct Row {
        std::string method;
        const char* message;
    };
    // Names match by exact case, and an empty name is an error, not a default. Quotes, backslashes
    // and line ends in the name must appear escaped in the message.
    const Row rows[] = {
        {"Floyd", "unknown dither mode \"Floyd\""},
        {"", "unknown dither mode \"\""},
        {"a\"b\\c\n", "unknown dither mode \"a\\\"b\\\\c\\n\""},
    };
    for (const Row& r : rows) {
        try {
            render::To1Bit(grey(3, 3, 9), r.method, 128);
            FAIL() << "no error for " << r.method;
        } catch (const pil::Error& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
    }
}

// Where each Bayer cell turns white for a grey v: v >= 16 * B + 9.
TEST(To1Bit, OrderedFollowsTheBayerMatrix) {
    const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    struct Row {
        uint8_t v;
        int whites;  // of the 64 pixels of an 8 x 8 picture
    };
    // Each matrix cell covers 4 of the 64 pixels, so the count is 4 times the cells whose limit v
    // reaches. For 128, cell 7 needs 121 and cell 8 needs 137, so 8 cells pass and 32 pixels are
    // white. 248 misses only cell 15, which needs 249.
    const Row rows[] = {{0, 0}, {8, 0}, {9, 4}, {24, 4}, {25, 8}, {128, 32}, {248, 60}, {249, 64}, {255, 64}};
    for (const Row& r : rows) {
        const auto out = bytesOf(render::To1Bit(grey(8, 8, r.v), "ordered", 0));
        int whites = 0;
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                const bool white = out[y * 8 + x] == 255;
                whites += white;
                ASSERT_EQ(white, r.v >= 16 * bayer[y % 4][x % 4] + 9) << int(r.v) << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(whites, r.whites) << int(r.v);
    }
    // 9 is white exactly where the matrix holds 0; 128 where it holds at most 7.
    const auto nine = bytesOf(render::To1Bit(grey(4, 4, 9), "ordered", 0));
    // The next cell, holding 1, needs 25, so a single pixel of the tile is white.
    EXPECT_EQ(nine, (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A plain model of the Atkinson diffusion, written from its description.
std::vector<uint8_t> atkinsonModel(const std::vector<int>& in, int w, int h) {
    // Wider than a byte because the errors added along the way can push a value below 0 or above
    // 255 before its turn comes.
    std::vector<long long> g(in.begin(), in.end());
    // Read in pairs, these are the next two pixels of the row, three pixels of the row below and
    // one two rows down. Each gets an eighth of the error, so a quarter of it is dropped.
    const int dx[6] = {1, 2, -1, 0, 1, 0};
    const int dy[6] = {0, 0, 1, 1, 1, 2};
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const long long old = g[y * w + x];
            const long long now = old > 127 ? 255 : 0;
            g[y * w + x] = now;
            long long diff = old - now;
            // C++ division truncates toward zero, so a negative remainder needs one more step
            // down: 128 becomes 255, the difference is -127, -127 / 8 gives -15 with remainder -7,
            // and e ends as -16.
            long long e = diff / 8;
            if (diff % 8 != 0 && diff < 0) e -= 1;  // toward minus infinity
            for (int i = 0; i < 6; i++) {
                const int nx = x + dx[i], ny = y + dy[i];
                // No test for ny below 0 is needed, as no dy is negative. Shares that fall outside
                // the picture are lost. Every target comes later in scan order, so a pixel already
                // set to 0 or 255 is never changed again.
                if (nx >= 0 && nx < w && ny < h) g[ny * w + nx] += e;
            }
        }
    }
    std::vector<uint8_t> out;
    for (long long v : g) out.push_back(v > 127 ? 255 : 0);
    return out;
}

TEST(To1Bit, Atkinson) {
    // 1 x 1: the plain cut-off at 128.
    for (int v : {0, 127, 128, 255})
        EXPECT_EQ(bytesOf(render::To1Bit(grey(1, 1, static_cast<uint8_t>(v)), "atkinson", 0))[0], v > 127 ? 255 : 0);

    // Uniform 128: the first pixel is white and hands -16 on, so the second starts at 112.
    const auto row = bytesOf(render::To1Bit(grey(4, 1, 128), "atkinson", 0));
    EXPECT_EQ(row, (std::vector<uint8_t>{255, 0, 0, 255}));
    // By hand: 128 -> 255 (e -16); 112 -> 0 (e 14); 128-16+14=126 -> 0 (e 15); 128+14+15=157 -> 255.

    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        // Widths run from 1 to 23 and heights from 1 to 19, which includes pictures smaller than
        // the two-pixel reach of the diffusion. The fixed seed repeats the same pictures on each
        // run.
        const int w = 1 + static_cast<int>(rng() % 23), h = 1 + static_cast<int>(rng() % 19);
        pil::Image im = pil::New("L", w, h, 0);
        std::vector<int> values;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t v = static_cast<uint8_t>(rng());
                im.PutPixel(x, y, v);
                // Pushed in row order, the layout atkinsonModel indexes as y * w + x.
                values.push_back(v);
            }
        EXPECT_EQ(bytesOf(render::To1Bit(im, "atkinson", 0)), atkinsonModel(values, w, h)) << w << "x" << h;
    }
}

TEST(To1Bit, ColourIsReducedToGreyWithoutAlpha) {
    // Pure red is grey 76 (299/1000 of 255): black at 77, white at 76, whatever its alpha.
    const pil::Image red = pil::New("RGBA", 2, 2, 0x000000FFu);
    EXPECT_EQ(bytesOf(render::To1Bit(red, "threshold", 77)), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(bytesOf(render::To1Bit(red, "threshold", 76)), std::vector<uint8_t>(4, 255));
    // Fully transparent black stays black even at a threshold of 1, so clear pixels are not
    // blended onto white.
    const pil::Image clear = pil::New("RGBA", 2, 2, 0);
    EXPECT_EQ(bytesOf(render::To1Bit(clear, "threshold", 1)), std::vector<uint8_t>(4, 0));
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    // A file that cannot be opened gives an empty string, which the size check in the caller then
    // reports.
    return {std::istreambuf_iterator<char>(f), {}};
}

// Pillow's convert("1") is Floyd-Steinberg; its result must be ours bit for bit.
TEST(To1Bit, FloydEqualsPillow) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    const support::TempDir tmp("onebit_test");
    const fs::path dir = tmp.root;
    {
        std::ofstream py(dir / "floyd.py");
        // The script turns Pillow's one-bit result back to "L" before writing, giving a byte of 0
        // or 255 per pixel, the same form bytesOf returns.
        py << "import sys\n"
              "from PIL import Image\n"
              "d = sys.argv[1]\n"
              "for line in open(d + '/list'):\n"
              "    name, w, h = line.split()\n"
              "    data = open(d + '/' + name, 'rb').read()\n"
              "    im = Image.frombytes('L', (int(w), int(h)), data).convert('1')\n"
              "    open(d + '/' + name + '.out', 'wb').write(im.convert('L').tobytes())\n";
    }
    struct Page {
        std::string name;
        pil::Image im;
    };
    std::vector<Page> pages;
    std::mt19937 rng(20261216);
    const std::pair<int, int> sizes[] = {{576, 300}, {384, 200}, {1, 50}, {50, 1}, {17, 13}, {333, 77}};
    int n = 0;
    for (auto [w, h] : sizes) {
        for (int kind = 0; kind < 3; kind++) {
            pil::Image im = pil::New("L", w, h, 0);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    uint8_t v;
                    // The ramp divides by at least 1 so that the one-pixel-wide page does not
                    // divide by zero. The last kind draws greys 120 to 135, on both sides of the
                    // middle, where small differences in the carried error change the outcome.
                    if (kind == 0) v = static_cast<uint8_t>(rng());
                    else if (kind == 1) v = static_cast<uint8_t>((x * 255) / std::max(1, w - 1));  // ramp
                    else v = static_cast<uint8_t>(120 + rng() % 16);                            // near middle
                    im.PutPixel(x, y, v);
                }
            pages.push_back({"p" + std::to_string(n++), std::move(im)});
        }
    }
    {
        std::ofstream list(dir / "list");
        for (const Page& p : pages) {
            list << p.name << " " << p.im.W << " " << p.im.H << "\n";
            const auto b = p.im.Bytes();
            // The temporary stream closes at the end of this statement and the list at the end of
            // the block, so all input is on disk before Python starts.
            std::ofstream(dir / p.name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        }
    }
    const std::string cmd = "/usr/bin/python3 " + (dir / "floyd.py").string() + " " + dir.string();
    // A script that fails, for instance because Pillow cannot be imported, fails the test here;
    // only a missing interpreter skips it.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const Page& p : pages) {
        const std::string want = readFile(dir / (p.name + ".out"));
        const auto got = bytesOf(render::To1Bit(p.im, "floyd", 0));
        // Must be fatal: the std::equal below takes no end for want and would read past it if it
        // were shorter.
        ASSERT_EQ(want.size(), got.size()) << p.name;
        // Where char is signed, a white byte in want reads as -1, so it is cast back before being
        // compared with 255.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(),
                               [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
            << p.name << " " << p.im.W << "x" << p.im.H;
    }
}

}  // namespace
