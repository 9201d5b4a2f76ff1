// Loading pictures, widths in dots, and the image block's painter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/pictures.h"
#include "blocks/render.h"
#include "painting.h"
#include "picture_files.h"
#include "problems.h"
#include "render/onebit.h"
#include "support/run.h"
#include "support/usage.h"
#include "support/pictures.h"
#include "sys/env.h"
#include "text/format.h"

namespace blocks {
namespace {

// A render context painting one image block of a document in the folder dir.
struct Loading {
    Document doc;
    Ctx ctx;
    explicit Loading(const std::string& dir, Options o = {})
        : doc(Parse("version: 1\nblocks:\n  - type: image\n    src: x\n")), ctx(NewCtx(doc, o)) {
        ctx.cur = &doc.Blocks[0].common();
        ctx.Dir = dir;
    }
    // "W×H MODE" of the picture loaded, or the error's text.
    std::string load(const std::string& src, const std::vector<std::string>& dirs = {}) {
        try {
            const render::Source s = loadImage(ctx, src, dirs);
            return text::Format("%d×%d %s", s.Im.W, s.Im.H, s.Mode);
        } catch (const Error& e) {
            return e.Text();
        }
    }
};

// A BMP header of 24-bit pixels that claims the size (no pixel data follows).
std::string bmpHeader(int32_t w, int32_t h) {
    std::string b(54, '\0');
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int k = 0; k < n; k++) b[at + k] = static_cast<char>(v >> (8 * k));
    };
    b[0] = 'B';
    b[1] = 'M';
    le(2, 54, 4);
    le(10, 54, 4);
    le(14, 40, 4);
    le(18, static_cast<uint32_t>(w), 4);
    le(22, static_cast<uint32_t>(h), 4);
    le(26, 1, 2);
    le(28, 24, 2);
    return b;
}

TEST(LoadImage, Sources) {
    PictureDir d;
    const std::string png = flatPNG(3, 2, 0);
    d.put("doc/beside.png", png);
    d.put("more/found.png", flatPNG(4, 1, 255));
    d.put("home/pics/mine.png", flatPNG(5, 5, 9));
    const std::string b64 = text::Base64Encode(png);
    setenv("HOME", d.path("home").c_str(), 1);

    Options o;
    o.Art = {{"mascot", d.path("more/found.png")}, {"photo", "data:;base64," + b64}, {"empty", ""}};
    Loading l(d.path("doc"), o);
    const struct {
        std::string src;
        std::vector<std::string> dirs;
        std::string want;
    } rows[] = {
        {"scrivlet:photo", {}, "3×2 L"},  // the render's stand-in wins
        {"scrivlet:mascot", {}, "4×1 L"},
        {"beside.png", {}, "3×2 L"},
        {"found.png", {d.path("more")}, "4×1 L"},
        {d.path("more/found.png"), {}, "4×1 L"},
        {"~/pics/mine.png", {}, "5×5 L"},
        // The media type is never read: the bytes say what they are.
        {"data:image/png;base64," + b64, {}, "3×2 L"},
        {"data:;base64," + b64, {}, "3×2 L"},
        {"data:text/plain;charset=utf-8;base64," + b64, {}, "3×2 L"},
        {"data:image/png;base64,  " + b64.substr(0, 10) + "\r\n" + b64.substr(10) + "\n ", {}, "3×2 L"},
    };
    for (const auto& r : rows) EXPECT_EQ(l.load(r.src, r.dirs), r.want) << r.src;

    // Without stand-ins the built-in pictures are the program's own.
    Loading plain(d.path("doc"));
    EXPECT_EQ(plain.load("scrivlet:mascot"), "256×256 L");
    EXPECT_EQ(plain.load("scrivlet:photo"), "480×300 L");
    EXPECT_EQ(l.load("scrivlet:empty"), plain.load("scrivlet:empty"));  // an empty stand-in is none
}

TEST(LoadImage, Failures) {
    PictureDir d;
    d.put("doc/notes.txt", "hello");
    std::filesystem::create_directories(d.path("doc/folder.png"));
    ASSERT_EQ(mkfifo(d.path("doc/pipe.png").c_str(), 0600), 0);
    const std::string png = flatPNG(40, 40, 0);
    d.put("doc/cut.png", png.substr(0, png.size() / 2));
    // A header claiming 100000 × 100000 pixels and nothing after it.
    std::string huge = pngBytes(1, 1, 1, {0});
    huge.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17));
    for (int k = 0; k < 4; k++) huge[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
    d.put("doc/huge.png", huge);
    d.put("doc/thin.bmp", bmpHeader(0, 4));
    // Two frames of 8 × 8, as Pillow saves them with save_all.
    d.put("doc/anim.webp", std::string(
        "\x52\x49\x46\x46\x94\x00\x00\x00\x57\x45\x42\x50\x56\x50\x38\x58\x0a\x00\x00\x00\x02\x00\x00\x00"
        "\x07\x00\x00\x07\x00\x00\x41\x4e\x49\x4d\x06\x00\x00\x00\x00\x00\x00\x00\x00\x00\x41\x4e\x4d\x46"
        "\x30\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x07\x00\x00\x64\x00\x00\x02\x56\x50\x38\x20"
        "\x18\x00\x00\x00\x30\x01\x00\x9d\x01\x2a\x08\x00\x08\x00\x01\x40\x26\x25\xa4\x00\x03\x70\x00\xfe"
        "\xfd\x36\x68\x00\x41\x4e\x4d\x46\x30\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x07\x00\x00"
        "\x64\x00\x00\x00\x56\x50\x38\x20\x18\x00\x00\x00\x34\x01\x00\x9d\x01\x2a\x08\x00\x08\x00\x00\x00"
        "\x26\x25\xa4\x00\x03\x70\x00\xfe\xfc\xf4\x00\x00", 156));
    d.put("home/x", "");
    setenv("HOME", d.path("home").c_str(), 1);

    Options o;
    o.Art = {{"mascot", "scrivlet:photo"}};
    Loading l(d.path("doc"), o);
    const std::string at = "blocks[0]: ";
    const std::string line = " [line 3]";
    const std::string looked = "a relative path is looked for beside the file that names it, then in assets/ of the "
                               "config folders; looked in " +
                               d.path("doc") + ", " + d.path("more");
    const std::string decode = " (use PNG, JPEG, GIF, BMP, TIFF or WebP)" + line;
    const std::string notPicture = " (use a PNG, JPEG, GIF, BMP, TIFF or WebP file)" + line;
    const struct {
        std::string src;
        std::string want;
    } rows[] = {
        {"scrivlet:nothing",
         "no built-in picture \"nothing\" (built-in pictures: scrivlet:mascot, scrivlet:photo)" + line},
        {"scrivlet:Photo", "no built-in picture \"Photo\" (built-in pictures: scrivlet:mascot, scrivlet:photo)" + line},
        {"scrivlet:", "no built-in picture \"\" (built-in pictures: scrivlet:mascot, scrivlet:photo)" + line},
        {"scrivlet:../art/photo", "no built-in picture \"../art/photo\" (built-in pictures: scrivlet:mascot, "
                                  "scrivlet:photo)" + line},
        // A stand-in is not looked up as a built-in again.
        {"scrivlet:mascot", "can't read the image scrivlet:photo: no such file" + line},
        {"data:image/png,iVBORw0KGgo=", "only base64 data: URIs are supported (write data:image/png;base64,...)" + line},
        {"data:image/png;base64", "only base64 data: URIs are supported (write data:image/png;base64,...)" + line},
        {"data:image/png,;base64,AAAA", "only base64 data: URIs are supported (write data:image/png;base64,...)" + line},
        {"data:;BASE64,AAAA", "only base64 data: URIs are supported (write data:image/png;base64,...)" + line},
        {"data:;base64,iVBO w0", "the data: URI isn't valid base64: illegal base64 data at input byte 4" + line},
        {"data:;base64,iVBORw", "the data: URI isn't valid base64: illegal base64 data at input byte 6" + line},
        {"data:;base64," + text::Base64Encode(png.substr(0, 60)), "can't decode the image: png: unexpected end of file" + decode},
        {"data:;base64,", "the data: URI isn't an image scrivlet can read" + notPicture},
        {"https://example.com/a.png",
         "URLs aren't supported for images (scrivlet doesn't download them) (download it and use the file's path, a "
         "data: URI or a built-in scrivlet: picture)" + line},
        {"HTTP://EXAMPLE.COM/A.PNG",
         "URLs aren't supported for images (scrivlet doesn't download them) (download it and use the file's path, a "
         "data: URI or a built-in scrivlet: picture)" + line},
        {"gone.png", "can't read the image gone.png: no such file (" + looked + ")" + line},
        {"folder.png", "can't read the image folder.png: it is a folder, not a file (" + looked + ")" + line},
        {"notes.txt", "notes.txt isn't an image scrivlet can read" + notPicture},
        {"anim.webp", "anim.webp is an animated WebP; scrivlet prints still pictures only (save one frame of it as a PNG "
                      "or a still WebP)" + line},
        {"cut.png", "can't decode the image cut.png: png: unexpected end of file" + decode},
        // A picture past a bound is no fault of its format: no other kind of file is asked for.
        {"huge.png", "can't decode the image huge.png: the picture has more than 89478485 pixels (scale it down to "
                     "fewer pixels)" + line},
        {"thin.bmp", "can't decode the image thin.bmp: it is 0 × 4 pixels" + decode},
        {"pipe.png", "can't read the image pipe.png: not a regular file (" + looked + ")" + line},
        {"/dev/zero", "can't read the image /dev/zero: not a regular file" + line},
        {"~/x", "~/x isn't an image scrivlet can read" + notPicture},
        {"~/gone.png", "can't read the image ~/gone.png: no such file" + line},
    };
    for (const auto& r : rows) EXPECT_EQ(l.load(r.src, {d.path("more")}), at + r.want) << r.src;
}

TEST(LoadImage, WidthInDots) {
    struct Row {
        const char* width;
        int64_t paper;  // mm
        int64_t avail;
        int64_t want;
    };
    const Row rows[] = {
        {"80%", 80, 520, 416},     {"80%", 58, 336, 269},  // 268.8 rounds up
        {"50%", 80, 5, 3},                                   // 2.5 rounds away from zero
        {"200", 80, 520, 200},     {"200", 58, 336, 144},   // D(200) at scale 0.72
        {"200.7", 80, 520, 200},   {"900", 80, 520, 520},   {"900", 58, 336, 336},
        {"full", 80, 520, 520},    {"native", 58, 336, 336}, {"0.4", 80, 520, 0},
        {"0.05%", 80, 520, 0},     {"full", 80, 0, 0},
    };
    for (const Row& r : rows) {
        Options o;
        o.Paper = r.paper;
        Document doc = Parse(std::string("version: 1\nblocks:\n  - {type: image, src: x, width: '") + r.width + "'}\n");
        Ctx ctx = NewCtx(doc, o);
        const Width& w = dynamic_cast<Image&>(doc.Blocks[0]).Width;
        EXPECT_EQ(w.px(ctx, r.avail), r.want) << r.width << " at " << r.paper << " mm";
    }
}

// ---- The image block ----

// A picture of w × h pixels made by fn(x, y), as a data: URI of a grey PNG.
template <class F>
std::string picture(uint32_t w, uint32_t h, F fn) {
    std::vector<uint8_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) px[size_t(y) * w + x] = static_cast<uint8_t>(fn(x, y));
    return dataURI(pngBytes(1, w, h, px));
}

std::string black(uint32_t w, uint32_t h) { return dataURI(flatPNG(w, h, 0)); }

// The ink box of the rendered page: left, right (excluded), width, height.
struct Box {
    int64_t x0 = -1, x1 = -1, w = 0, h = 0;
};
Box inkBox(const pil::Image& page) {
    const auto [c0, c1] = inkCols(page);
    const auto [r0, r1] = inkRows(page, 0, page.H);
    if (c0 < 0) return {};
    return {c0, c1 + 1, c1 - c0 + 1, r1 - r0 + 1};
}

Box rendered(const std::string& block, Options o) {
    return inkBox(Render(Parse("version: 1\nblocks:\n  - " + block + "\n"), o).Page);
}

// The picture's pixels as painted by the test harness: the block's first w × h dots at the
// left margin (the block must be aligned left).
pil::Image painted(const Painted& p, int64_t w, int64_t h) {
    return p.img.Crop(p.left, static_cast<int64_t>(p.y0), p.left + w, static_cast<int64_t>(p.y0) + h);
}

std::string values(const pil::Image& im) {
    std::set<int> seen;
    for (uint8_t v : im.Bytes()) seen.insert(v);
    std::string out;
    for (int v : seen) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

// Sizes at both papers, the paper's margins, native pictures and the edge; a long thin
// picture is still a row tall.
TEST(ImageBlock, Sizes) {
    struct Row {
        int64_t mm;
        std::string block;
        Box want;
    };
    const std::string wide = black(1000, 500);
    const Row rows[] = {
        {80, "width: 80%", {80, 496, 416, 208}},
        {58, "width: 80%", {57, 326, 269, 135}},  // 268.8 and 134.5 round up
        {80, "width: 200", {188, 388, 200, 100}},
        {58, "width: 200", {120, 264, 144, 72}},  // D(200) = 144
        {80, "width: 200.7", {188, 388, 200, 100}},
        {80, "width: 900", {28, 548, 520, 260}},
        {80, "width: full", {28, 548, 520, 260}},
        {58, "edge: true", {0, 384, 384, 192}},
        {80, "{src: '" + black(256, 256) + "', width: native}", {160, 416, 256, 256}},
        {80, "{src: '" + black(576, 10) + "', width: native}", {28, 548, 520, 9}},
        {80, "{src: '" + black(576, 10) + "', width: native, edge: true}", {0, 576, 576, 10}},
        {80, "{src: '" + black(5000, 2) + "'}", {28, 548, 520, 1}},
    };
    for (const Row& r : rows) {
        std::string fields = r.block;
        if (fields.front() != '{') fields = "{src: '" + wide + "', " + fields + "}";
        const std::string block = "{type: image, " + fields.substr(1);
        const Box got = rendered(block, paper(r.mm));
        EXPECT_EQ(std::vector<int64_t>({got.x0, got.x1, got.w, got.h}),
                  std::vector<int64_t>({r.want.x0, r.want.x1, r.want.w, r.want.h}))
            << r.block << " at " << r.mm << " mm";
    }
}

TEST(ImageBlock, Placing) {
    struct Row {
        const char* fields;
        int64_t x0;
    };
    const Row rows[] = {
        {"align: left", 28},          {"align: right", 348},          {"", 188},
        {"align: center", 188},       {"align: left, edge: true", 0}, {"align: right, edge: true", 376},
        {"edge: true", 188},
    };
    for (const Row& r : rows) {
        const Box got = rendered("{type: image, src: '" + black(200, 20) + "', width: 200, " + r.fields + "}",
                                 paper(80));
        EXPECT_EQ(got.x0, r.x0) << r.fields;
    }
}

// Right to left, the painter swaps left and right and the engine mirrors the block: an
// explicit side keeps its place, and the picture is not mirrored.
TEST(ImageBlock, RightToLeft) {
    const std::string half = picture(200, 20, [](uint32_t x, uint32_t) { return x < 50 ? 0 : 255; });
    for (const char* dir : {"ltr", "rtl"}) {
        for (const char* align : {"left", "right"}) {
            const std::string doc = std::string("version: 1\ndir: ") + dir +
                                    "\nblocks:\n  - {type: image, width: 200, align: " + align + ", src: '" + half +
                                    "'}\n";
            const Box got = inkBox(Render(Parse(doc), paper(80)).Page);
            const int64_t at = std::string_view(align) == "left" ? 28 : 348;
            EXPECT_EQ(std::vector<int64_t>({got.x0, got.w}), std::vector<int64_t>({at, 50})) << dir << " " << align;
        }
    }
}

TEST(ImageBlock, TallPictures) {
    const std::string tall = dataURI(flatPNG(1000, 50000, 0));
    EXPECT_EQ(failure("blocks:\n  - {type: image, src: '" + tall + "'}\n", paper(80)),
              "blocks[0]: the picture would be 26000 dots tall (crop it or set a smaller width) [line 3]");
    const Box got = rendered("{type: image, width: 300, src: '" + tall + "'}", paper(80));
    EXPECT_EQ(got.w, 300);
    EXPECT_EQ(got.h, 15000);
}

TEST(ImageBlock, UnderADot) {
    const std::string src = black(100, 100);
    const std::string hint = " (set a larger width, or give the picture a wider column) [line 3]";
    EXPECT_EQ(failure("blocks:\n  - {type: image, width: 0.05%, src: '" + src + "'}\n", paper(80)),
              "blocks[0]: the picture would be 0 dots wide" + hint);
    EXPECT_EQ(failure("blocks:\n  - {type: image, width: 0.4, src: '" + src + "'}\n", paper(80)),
              "blocks[0]: the picture would be 0 dots wide" + hint);
    EXPECT_EQ(failure("blocks:\n  - {type: image, width: 0.6, src: '" + src + "'}\n", paper(58)),
              "blocks[0]: the picture would be 0 dots wide" + hint);  // D(0.6) = round(0.432)
    EXPECT_EQ(failure("blocks:\n  - {type: image, width: 0.7, src: '" + src + "'}\n", paper(58)), "");
}

TEST(ImageBlock, Threshold) {
    EXPECT_EQ(problems("blocks:\n  - {type: image, src: x, threshold: 256}\n"),
              "blocks[0].threshold: 256 is out of range (use a number from 0 to 255) [line 2]");
    EXPECT_EQ(problems("blocks:\n  - type: image\n    src: x\n    threshold: -1\n"),
              "blocks[0].threshold: -1 is out of range (use a number from 0 to 255) [line 4]");
    EXPECT_EQ(problems("blocks:\n  - {type: image, src: x, threshold: 255}\n"), "");

    // A hard cut: grey under the cut-off prints; 0 means the style's own (150).
    const std::string ramp = picture(256, 2, [](uint32_t x, uint32_t) { return x; });
    struct Row {
        const char* fields;
        int want;  // greys 0 .. want-1 print
    };
    const Row rows[] = {
        {"dither: threshold", 150},
        {"dither: threshold, threshold: 0", 150},
        {"dither: threshold, threshold: 200", 200},
        {"dither: none, threshold: 200", 200},
        {"dither: none, threshold: 1", 1},
        {"dither: none, threshold: 255", 255},
    };
    for (const Row& r : rows) {
        const Painted p =
            paint(std::string("blocks:\n  - {type: image, width: native, align: left, src: '") + ramp + "', " +
                      r.fields + "}\n",
                  paper(80));
        const pil::Image got = painted(p, 256, 2);
        for (int v = 0; v < 256; v++) {
            EXPECT_EQ(got.row(1)[v], v < r.want ? 0 : 255) << r.fields << " grey " << v;
        }
    }
}

// Black-and-white art prints as it is under auto, scaled by nearest neighbour, inverted or
// not; one grey pixel makes it a picture to dither.
TEST(ImageBlock, BlackAndWhite) {
    std::mt19937 rng(3);
    std::vector<uint8_t> px(100 * 60);
    for (uint8_t& v : px) v = (rng() & 1) ? 255 : 0;
    const std::string art = dataURI(pngBytes(1, 100, 60, px));
    const auto at = [&](int64_t x, int64_t y) { return px[size_t(y) * 100 + size_t(x)]; };

    const Painted same = paint("blocks:\n  - {type: image, width: native, align: left, src: '" + art + "'}\n", paper(80));
    EXPECT_EQ(painted(same, 100, 60).Bytes(), px);
    EXPECT_EQ(same.y - same.y0, 60 + 8);

    const Painted inverted =
        paint("blocks:\n  - {type: image, width: native, align: left, invert: true, src: '" + art + "'}\n", paper(80));
    std::vector<uint8_t> neg(px);
    for (uint8_t& v : neg) v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(painted(inverted, 100, 60).Bytes(), neg);

    // Half as wide: each dot is the picture pixel nearest its centre.
    const Painted half = paint("blocks:\n  - {type: image, width: 50, align: left, src: '" + art + "'}\n", paper(80));
    const pil::Image h = painted(half, 50, 30);
    int wrong = 0;
    for (int64_t y = 0; y < 30; y++)
        for (int64_t x = 0; x < 50; x++) wrong += h.row(y)[x] != at(2 * x + 1, 2 * y + 1);
    EXPECT_EQ(wrong, 0);

    // An explicit dither is applied to art too.
    const Painted floyd =
        paint("blocks:\n  - {type: image, width: 50, align: left, dither: floyd, src: '" + art + "'}\n", paper(80));
    EXPECT_NE(painted(floyd, 50, 30).Bytes(), h.Bytes());
}

// A screen page keeps the greys; native pictures show each pixel as u × u dots.
TEST(ImageBlock, ScreenPage) {
    Options o = paper(80);
    o.Screen = 2;
    const std::string grey = dataURI(flatPNG(100, 60, 128));
    const Painted p = paint("blocks:\n  - {type: image, width: native, align: left, src: '" + grey + "'}\n", o);
    EXPECT_EQ(values(painted(p, 200, 120)), "128");
    EXPECT_EQ(p.y - p.y0, 120 + 16);  // D(8) on the magnified page
    const Painted wide =
        paint("blocks:\n  - {type: image, width: native, align: left, src: '" + dataURI(flatPNG(600, 6, 128)) + "'}\n", o);
    EXPECT_EQ(wide.img.row(static_cast<int64_t>(wide.y0))[wide.left + 1039], 128);
    EXPECT_EQ(wide.img.row(static_cast<int64_t>(wide.y0))[wide.left + 1040], 255);  // 1040 dots: the page's width
}

TEST(ImageBlock, Caption) {
    const std::string src = black(100, 50);
    for (const int64_t mm : {80, 58}) {
        Options o = paper(mm);
        const Painted bare = paint("blocks:\n  - {type: image, width: 100, src: '" + src + "'}\n", o);
        const double d8 = mm == 80 ? 8 : 6, d6 = mm == 80 ? 6 : 4;
        const int64_t h = mm == 80 ? 50 : 36;
        EXPECT_EQ(bare.y - bare.y0, h + d8) << mm;
        EXPECT_TRUE(bare.texts.empty());

        const Painted cap = paint("blocks:\n  - {type: image, width: 100, src: '" + src + "', caption: View}\n", o);
        ASSERT_EQ(cap.of("caption").size(), 1u) << mm;
        const Drawn line = cap.of("caption")[0];
        EXPECT_EQ(line.text, "View");
        EXPECT_GE(line.y0, cap.y0 + h + d6);
        EXPECT_LE(std::abs((line.x0 + line.x1) - (cap.left + cap.right)), 4) << mm;  // centred
        EXPECT_GE(cap.y - line.y1, d8);
    }
    // An edge picture keeps its caption inside the margins.
    const std::string words = "A long caption under a picture that runs from one edge of the paper to the other";
    const pil::Image page =
        Render(Parse("version: 1\nblocks:\n  - {type: image, edge: true, src: '" + black(576, 40) + "', caption: '" +
                     words + "'}\n"),
               paper(80))
            .Page;
    const auto [r0, r1] = inkRows(page, 0, page.H);
    const pil::Image below = page.Crop(0, r0 + 41, page.W, page.H);
    const auto [c0, c1] = inkCols(below);
    EXPECT_GE(c0, 28);
    EXPECT_LT(c1, 548);
    EXPECT_GT(c1 - c0, 400);  // it wrapped across the inner width
}

// Photos go through the same steps as Pillow's exif_transpose, convert("L"), LANCZOS and
// convert("1"), bit for bit: a PNG in colour, a JPEG stored on its side, art with one grey pixel.
TEST(ImageBlock, AsPillowDoes) {
    PictureDir d;
    pillow("make " + d.root);
    const struct {
        const char* name;
        int64_t w;
    } rows[] = {{"photo.png", 520}, {"photo.png", 333}, {"turned.jpg", 300}, {"onegrey.png", 60}};
    std::string specs;
    for (const auto& r : rows) specs += std::string(" ") + r.name + ":" + std::to_string(r.w);
    pillow("image " + d.root + specs);
    for (const auto& r : rows) {
        const pil::Image want = readPGM(d.path(std::string(r.name) + "." + std::to_string(r.w) + ".pgm"));
        const Painted p = paint(text::Format("blocks:\n  - {type: image, align: left, width: %d, src: %s}\n", r.w,
                                             d.path(r.name)),
                                paper(80));
        EXPECT_EQ(p.y - p.y0, want.H + 8) << r.name;
        EXPECT_TRUE(painted(p, want.W, want.H).Bytes() == want.Bytes()) << r.name << " at " << r.w;
    }
}

// OCR reads the caption of a rendered page.
TEST(ImageBlock, CaptionReads) {
    PictureDir d;
    const pil::Image page =
        Render(Parse("version: 1\nblocks:\n  - {type: image, src: 'scrivlet:photo', caption: 'Morning over the lake'}\n"),
               paper(80))
            .Page;
    // The caption alone: the dithered photo above it is noise to the reader.
    const int64_t top = inkRows(page, 0, page.H).first + 325;
    d.put("page.png", PNG(page.Crop(0, top, page.W, page.H)));
    pillow("ocr " + d.path("page.png") + " " + d.path("page.txt"));
    EXPECT_NE(d.read("page.txt").find("Morning over the lake"), std::string::npos) << d.read("page.txt");
}

// ---- The render's work budget, spent on pictures ----

// Pictures that would cost seconds or hundreds of megabytes if decoded whole or once for every
// width they are named at: the kinds a hostile probe sends, made once for the suite in a few
// kilobytes each (flat colour, so that what prints is a dither of one grey), and an ordinary
// photograph of 2000 x 2000, read whole, to weigh their cost against.
class PictureWork : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new support::TempDir("scrivlet-picture-work");
        dir->put("make.py", std::string(support::kRepeatedScansPy) + R"(
import base64, io, struct, sys, zlib
from PIL import Image
out = sys.argv[1]
colour = (200, 30, 60)
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
def png(name, w, h, depth=8):
    px = bytes(v for c in colour + (255,) for v in ((c, c) if depth == 16 else (c,)))
    co = zlib.compressobj(9)
    row = b'\0' + px * w
    data = b''.join(co.compress(row) for _ in range(h)) + co.flush()
    ihdr = struct.pack('>IIBBBBB', w, h, depth, 6, 0, 0, 0)
    open(out + '/' + name, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', data) +
                                       chunk(b'IEND', b''))
png('square.png', 9400, 9400)
png('deep.png', 9400, 9400, 16)
png('long16.png', 600, 20800, 16)
png('long8.png', 1150, 39900)
png('small.png', 94, 94)
png('small-long.png', 29, 1000)
pal = Image.new('P', (1150, 39900), 0)
pal.putpalette(list(colour) * 256)
pal.save(out + '/long.gif')
buf = io.BytesIO()
Image.new('RGB', (9400, 9400), colour).save(buf, 'WEBP', lossless=True)
open(out + '/square.webp.b64', 'w').write(base64.b64encode(buf.getvalue()).decode())
Image.radial_gradient('L').resize((2000, 2000)).convert('RGB').save(out + '/photo.png')
# A progressive JPEG whose last scan is repeated: 490 scans (under the cap) and 520.
for n in (490, 520):
    open(out + '/scans%d.jpg' % n, 'wb').write(repeatedScans(6800, n))
print('ok')
)");
        const support::Ran r = support::python(dir->read("make.py"), {dir->root});
        if (r.out != "ok\n") {
            ADD_FAILURE() << r.out;
            delete dir;
            dir = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (dir == nullptr) GTEST_SKIP() << "the pictures could not be made";
    }

    // What a render of the document costs, done in a child of its own: its result ("W H" of
    // the page, or the error), the units it spent, the pictures it decoded.
    struct Cost {
        support::Usage usage;
        std::string page;
        int64_t spent = -1, decodes = -1, decoded = -1, pictures = -1;
    };
    static Cost render(const std::string& yaml) {
        Cost c;
        c.usage = support::MeasureForked([&] {
            Document d = Parse(yaml);
            d.Dir = dir->root;
            pil::Budget b;
            Options o = paper(80);
            o.Work = &b;
            std::string page;
            try {
                const Rendered r = Render(d, o);
                const auto [first, last] = inkRows(r.Page, 0, r.Page.H);
                int64_t black = 0;
                for (int64_t y = first; y >= 0 && y <= last; y++)
                    for (int64_t x = 0; x < r.Page.W; x++) black += r.Page.row(y)[x] < 128;
                page = text::Format("%d %d %d", r.Page.W, last - first + 1, black);
            } catch (const Error& e) {
                page = e.Text();
            }
            return text::Format("%d %d %d %d\n", b.Spent(), b.Decodes(), b.DecodedPixels(),
                                b.SpentOn(pil::Spend::Pictures)) +
                   page;
        });
        std::istringstream in(c.usage.result);
        in >> c.spent >> c.decodes >> c.decoded >> c.pictures;
        in.ignore();
        std::getline(in, c.page, '\0');
        return c;
    }
    // The render weighed against the photograph's: at most `times` its processor time.
    static Cost weighed(const std::string& yaml, double times, const std::string& name) {
        Cost c;
        const support::Weighed w = support::Weigh(
            [&] {
                c = render(yaml);
                return c.usage;
            },
            [&] { return render("version: 1\nblocks:\n  - {type: image, src: photo.png}\n").usage; }, times);
        if (!support::kSanitized) {
            EXPECT_TRUE(w.within()) << name << ": " << w.describe();
        }
        return c;
    }
    // The share of black dots in the inked rows of a rendered page ("W H BLACK").
    static double share(const std::string& page) {
        std::istringstream in(page);
        double w = 0, h = 0, black = 0;
        in >> w >> h >> black;
        return w > 0 && h > 0 ? black / (w * h) : -1;
    }

    static support::TempDir* dir;
};
support::TempDir* PictureWork::dir = nullptr;

// One picture named at 40 widths, by file and through a data: URI repeated by an alias, is
// decoded once for the render, at the largest size it is used, and resampled for every width.
TEST_F(PictureWork, APictureNamedAtManyWidthsIsDecodedOnce) {
    std::string files = "version: 1\nblocks:\n";
    for (int i = 1; i <= 40; i++) files += text::Format("  - {type: image, src: square.png, width: %d%%}\n", i);
    std::string uri = "version: 1\nblocks:\n  - {type: image, width: 1%, src: &p \"data:image/webp;base64," +
                      dir->read("square.webp.b64") + "\"}\n";
    for (int i = 2; i < 40; i++) uri += text::Format("  - {type: image, width: %d%%, src: *p}\n", i);
    ASSERT_LT(uri.size(), 16u << 10);
    // The same widths of a small picture of the colour.
    std::string small = files;
    for (size_t at; (at = small.find("square.png")) != std::string::npos;) small.replace(at, 10, "small.png");
    const Cost one = render(small);
    const int64_t before = support::residentBytes();
    for (const auto& [name, doc] : {std::pair{"40 widths of a 9400 x 9400 PNG", files},
                                    std::pair{"a data: WebP aliased into 39 widths", uri}}) {
        const Cost c = weighed(doc, 12, name);
        ASSERT_TRUE(c.usage.ok) << name;
        EXPECT_EQ(c.decodes, 1) << name << ": " << c.page;
        EXPECT_EQ(c.decoded, int64_t(9400) * 9400) << name;
        EXPECT_LE(c.spent, pil::kRenderBudget) << name;
        // Each width prints the picture's grey as a small picture of its colour does.
        EXPECT_NEAR(share(c.page), share(one.page), 0.03) << name << ": " << c.page << " against " << one.page;
        if (!support::kSanitized) {
            EXPECT_LT(c.usage.peakBytes - before, 150 << 20) << name;
        }
    }
}

// Pictures that print near the length limit and pictures of the most pixels there are, at 8
// and 16 bits a sample: read as grey a strip at a time, never whole in their samples, and
// printed as a small picture of the same colour and proportions prints.
TEST_F(PictureWork, LongAndDeepPicturesAreNeverHeldWhole) {
    const Cost squareLike = render("version: 1\nblocks:\n  - {type: image, src: small.png}\n");
    const Cost longLike = render("version: 1\nblocks:\n  - {type: image, src: small-long.png}\n");
    struct Row {
        std::string name, file;
        const Cost& like;
    } rows[] = {
        {"a 16-bit RGBA PNG 600 x 20800", "long16.png", longLike},
        {"an RGBA PNG 1150 x 39900", "long8.png", longLike},
        {"a GIF 1150 x 39900", "long.gif", longLike},
        {"a 16-bit RGBA PNG 9400 x 9400", "deep.png", squareLike},
    };
    const int64_t before = support::residentBytes();
    for (const Row& r : rows) {
        const Cost c = weighed("version: 1\nblocks:\n  - {type: image, src: " + r.file + "}\n", 12, r.name);
        ASSERT_TRUE(c.usage.ok) << r.name;
        EXPECT_EQ(c.decodes, 1) << r.name << ": " << c.page;
        EXPECT_LE(c.spent, pil::kRenderBudget) << r.name;
        EXPECT_NEAR(share(c.page), share(r.like.page), 0.03) << r.name << ": " << c.page << " against " << r.like.page;
        if (!support::kSanitized) {
            // Held whole in its samples and as colour, the first would take 200 MB.
            EXPECT_LT(c.usage.peakBytes - before, 100 << 20) << r.name;
        }
    }
}

// A progressive JPEG of 490 repeated scans (under the cap, 92 MB of coefficients) is refused
// for the work its scans would take, counted from its markers before anything is decoded; one
// of 520 says it has too many scans, not that it is damaged.
TEST_F(PictureWork, RepeatedScansAreRefusedBeforeDecoding) {
    struct Row {
        std::string file, want;
    } rows[] = {
        {"scans490.jpg", "blocks[0]: " + std::string(pil::kOverBudget) + " (" + pil::kOverBudgetHint + ")"},
        {"scans520.jpg", "blocks[0]: can't decode the image scans520.jpg: JPEG picture has more than 500 scans (save "
                         "it again as a baseline JPEG, not a progressive one)"},
    };
    for (const Row& r : rows) {
        ASSERT_LT(dir->read(r.file).size(), 400u << 10);
        const Cost c = weighed("version: 1\nblocks:\n  - {type: image, src: " + r.file + "}\n", 2, r.file);
        ASSERT_TRUE(c.usage.ok) << r.file;
        EXPECT_EQ(c.page.substr(0, c.page.find(" [line")), r.want) << r.file;
        EXPECT_EQ(c.decodes, 0) << r.file;
        // Nothing spent on the picture; the document's reading and its block's canvas only.
        EXPECT_EQ(c.pictures, 0) << r.file;
        EXPECT_LT(c.spent, pil::kRenderBudget / 1000) << r.file;
    }
}

// A picture named by one block is decoded for its own width, as it always was: a reading
// for a wider use would print other dots. Named by two, it is decoded once for both, and the
// full-width one prints as it does alone.
TEST_F(PictureWork, APictureNamedOnceKeepsItsPrint) {
    auto page = [](const std::string& yaml) {
        Document d = Parse(yaml);
        d.Dir = dir->root;
        return Render(d, paper(80)).Page;
    };
    auto inked = [](const pil::Image& im) {
        const auto [top, bottom] = inkRows(im, 0, im.H);
        const auto [left, right] = inkCols(im);
        return im.Crop(left, top, right + 1, bottom + 1);
    };
    // Noise of many pixels, so that it is read reduced.
    ASSERT_EQ(support::python("from PIL import Image\nImage.effect_noise((3000, 2400), 90).save('" +
                              dir->p("noise.png") + "')\n")
                  .status,
              0);
    // At half the width, alone: what a reading for 260 x 208 dots prints.
    const std::string bytes = dir->read("noise.png");
    pil::Image want = render::Decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, true,
                                     [](int64_t, int64_t, int64_t) { return render::Need{260, 208}; })
                          .Im;
    ASSERT_LT(want.W, 3000);
    want = render::To1Bit(want.Resize(260, 208, 1), "floyd", 150).ConvertDither("L", 0);
    const pil::Image half = inked(page("version: 1\nblocks:\n  - {type: image, src: noise.png, width: 50%}\n"));
    EXPECT_EQ(half.W, 260);
    EXPECT_EQ(half.H, 208);
    EXPECT_TRUE(half.Bytes() == inked(want).Bytes());
    // At full width, alone and first of two.
    const pil::Image full = inked(page("version: 1\nblocks:\n  - {type: image, src: noise.png}\n"));
    const pil::Image both = page(
        "version: 1\nblocks:\n  - {type: image, src: noise.png}\n  - {type: image, src: noise.png, width: 50%}\n");
    const auto [top, bottom] = inkRows(both, 0, both.H);
    ASSERT_GT(bottom - top, full.H);
    EXPECT_TRUE(inked(both.Crop(0, top, both.W, top + full.H)).Bytes() == full.Bytes());
}

}  // namespace
}  // namespace blocks
