// Loading pictures, widths in dots, and the image block's painter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/pictures.h"
#include "picture_files.h"
#include "problems.h"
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
    const std::string decode = " (use PNG, JPEG, GIF or BMP)" + line;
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
        {"data:;base64,", "can't decode the image: image: unknown format" + decode},
        {"https://example.com/a.png",
         "URLs aren't supported for images (scrivlet doesn't download them) (download it and use the file's path, a "
         "data: URI or a built-in scrivlet: picture)" + line},
        {"HTTP://EXAMPLE.COM/A.PNG",
         "URLs aren't supported for images (scrivlet doesn't download them) (download it and use the file's path, a "
         "data: URI or a built-in scrivlet: picture)" + line},
        {"gone.png", "can't read the image gone.png: no such file (" + looked + ")" + line},
        {"folder.png", "can't read the image folder.png: it is a folder, not a file (" + looked + ")" + line},
        {"notes.txt", "can't decode the image: image: unknown format" + decode},
        {"cut.png", "can't decode the image: png: unexpected end of file" + decode},
        {"huge.png", "can't decode the image: the picture has more than 89478485 pixels" + decode},
        {"thin.bmp", "can't decode the image: it is 0 × 4 pixels" + decode},
        {"pipe.png", "can't read the image pipe.png: not a regular file (" + looked + ")" + line},
        {"/dev/zero", "can't read the image /dev/zero: not a regular file" + line},
        {"~/x", "can't decode the image: image: unknown format" + decode},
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

}  // namespace
}  // namespace blocks
