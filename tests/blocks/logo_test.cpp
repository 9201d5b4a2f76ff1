// The logo block and brand kits in a render.
#include <gtest/gtest.h>

#include <memory>

#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/pictures.h"
#include "blocks/render.h"
#include "brand/brand.h"
#include "painting.h"
#include "picture_files.h"
#include "sys/file.h"
#include "text/format.h"

namespace blocks {
namespace {

// A grey PNG w × h made by fn(x, y).
template <class F>
std::string greyPNG(uint32_t w, uint32_t h, F fn) {
    std::vector<uint8_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) px[size_t(y) * w + x] = static_cast<uint8_t>(fn(x, y));
    return pngBytes(1, w, h, px);
}

// Kits in a folder of their own, found by name as the configuration's finder finds them.
struct Kits {
    PictureDir d;
    Kits() {
        d.put("brands/acme-logo.png", flatPNG(100, 20, 0));
        d.put("brands/acme-logo-576.png", flatPNG(576, 30, 0));
        d.put("brands/acme-mark.png", flatPNG(64, 64, 0));
        // The variants differ from each other and from the mark, so a test sees which printed.
        d.put("brands/acme-mark-128.png", greyPNG(128, 128, [](uint32_t x, uint32_t) { return x < 64 ? 255 : 0; }));
        d.put("brands/acme-mark-96.png", greyPNG(96, 96, [](uint32_t, uint32_t y) { return y < 48 ? 255 : 0; }));
        d.put("brands/acme.yaml",
              "name: Acme\nlogo: acme-logo.png\nmark: acme-mark.png\nurl: https://acme.example\ntagline: Best\n");
        d.put("brands/bare.yaml", "name: Bare Goods\n");
        d.put("brands/nameless.yaml", "mark: acme-mark.png\n");
        d.put("brands/dot.png", flatPNG(64, 64, 0));
        d.put("brands/dotted.yaml", "mark: dot.png\n");
        d.put("brands/web.yaml", "name: Web\nmark: acme-mark.png\nurl: http://web.example\n");
        d.put("brands/long.yaml", "name: Wonderful Neighbourhood Hardware\n");
        d.put("brands/longer.yaml",
              "name: The Wonderful Neighbourhood Hardware, Garden and Kitchen Supplies Company of the Valley\n");
        d.put("brands/broken.yaml", "name: X\ncolour: red\n");
    }
    BrandFinder finder() const {
        const std::string root = d.root;
        return [root](const std::string& name) {
            const std::string p = root + "/brands/" + name + ".yaml";
            if (!sys::IsRegular(p)) throw std::runtime_error(text::Format("no brand kit %q", name));
            return std::make_shared<const brand::Brand>(brand::ParseBrand(sys::ReadFile(p), p, {}));
        };
    }
    Options opts(int64_t mm, int64_t screen = 0) const {
        Options o = paper(mm);
        o.Brands = finder();
        o.Screen = screen;
        return o;
    }
};

std::string doc(const std::string& block, const std::string& brand = "") {
    return (brand.empty() ? "" : "brand: " + brand + "\n") + "blocks:\n  - " + block + "\n";
}

// Ink columns [x0, x1) and rows of a rendered page.
struct Ink {
    int64_t x0 = -1, x1 = -1, h = 0;
};
Ink pageInkBox(const std::string& text, const Options& o) {
    const pil::Image page = Render(Parse("version: 1\n" + text), o).Page;
    const auto [c0, c1] = inkCols(page);
    const auto [r0, r1] = inkRows(page, 0, page.H);
    if (c0 < 0) return {};
    return {c0, c1 + 1, r1 - r0 + 1};
}

// Ink of one dot of the painted block.
int at(const Painted& p, int64_t x, int64_t y) { return p.img.row(y)[x]; }

TEST(LogoMask, Ink) {
    Document d = Parse("version: 1\nblocks:\n  - {type: logo}\n");
    Ctx ctx = NewCtx(d, {});
    struct Row {
        uint8_t r, g, b, a;
        int want;
    };
    const Row rows[] = {
        {140, 140, 140, 255, 255},  // ink 115
        {150, 150, 150, 255, 0},    // ink 105
        {145, 145, 145, 255, 255},  // ink 110: the cut itself prints
        {146, 146, 146, 255, 0},    // ink 109
        {0, 0, 0, 128, 255},        // black at half transparency: ink 128
        {0, 0, 0, 110, 255},
        {0, 0, 0, 109, 0},
        {0, 0, 0, 0, 0},            // transparent
        {255, 255, 255, 255, 0},
        {200, 30, 30, 255, 255},    // red: luminance 80.8
        {30, 200, 30, 255, 255},    // green: luminance 129.8, ink 125
        {30, 230, 30, 255, 0},      // lighter green: luminance 147.4, ink 108
    };
    std::vector<uint8_t> px;
    for (const Row& r : rows) px.insert(px.end(), {r.r, r.g, r.b, r.a});
    const std::string png = pngBytes(4, static_cast<uint32_t>(std::size(rows)), 1, px);
    const render::Source src = decodeImage(ctx, png);
    const pil::Image m = logoMask(ctx, src, static_cast<int64_t>(std::size(rows)));
    ASSERT_EQ(m.H, 1);
    for (size_t i = 0; i < std::size(rows); i++) {
        const Row& r = rows[i];
        EXPECT_EQ(m.row(0)[i], r.want) << int(r.r) << "," << int(r.g) << "," << int(r.b) << "," << int(r.a);
    }
}

// The mask equals numpy's over Pillow's RGBA LANCZOS resize (premultiplied), halves rounded up.
TEST(LogoMask, AsPillowDoes) {
    PictureDir d;
    pillow("make " + d.root);
    const int64_t widths[] = {300, 128, 57, 500};
    std::string specs;
    for (int64_t w : widths) specs += " logo.png:" + std::to_string(w);
    pillow("mask " + d.root + specs);
    Document doc = Parse("version: 1\nblocks:\n  - {type: logo}\n");
    Ctx ctx = NewCtx(doc, {});
    const render::Source src = loadImage(ctx, d.path("logo.png"), {});
    for (int64_t w : widths) {
        const pil::Image want = readPGM(d.path("logo.png." + std::to_string(w) + ".pgm"));
        const pil::Image got = logoMask(ctx, src, w);
        EXPECT_EQ(got.W, want.W);
        EXPECT_EQ(got.H, want.H) << w;
        EXPECT_TRUE(got.Bytes() == want.Bytes()) << w;
    }
}

// The kit's logo for the paper runs edge to edge at the top level of a page; asked for a width
// or a picture of its own, or on a canvas narrower than the paper, the logo is 300 dots.
TEST(LogoBlock, PaperLogo) {
    Kits k;
    struct Row {
        int64_t mm;
        std::string block;
        Ink want;
    };
    const Row rows[] = {
        {80, "{type: logo}", {0, 576, 30}},
        {80, "{type: logo, show: logo}", {0, 576, 30}},
        {80, "{type: logo, width: 300}", {138, 438, 60}},
        {80, "{type: logo, width: 200, align: left}", {28, 228, 40}},
        {80, "{type: logo, src: '" + dataURI(flatPNG(50, 50, 0)) + "'}", {138, 438, 300}},
        {58, "{type: logo}", {84, 300, 43}},  // no 384 variant: D(300) = 216 dots of the plain logo
    };
    for (const Row& r : rows) {
        const Ink got = pageInkBox(doc(r.block, "acme"), k.opts(r.mm));
        EXPECT_EQ(std::vector<int64_t>({got.x0, got.x1, got.h}), std::vector<int64_t>({r.want.x0, r.want.x1, r.want.h}))
            << r.block << " at " << r.mm << " mm";
    }
    k.d.put("brands/acme-logo-384.png", flatPNG(384, 10, 0));
    const Ink small = pageInkBox(doc("{type: logo}", "acme"), k.opts(58));
    EXPECT_EQ(std::vector<int64_t>({small.x0, small.x1, small.h}), std::vector<int64_t>({0, 384, 10}));

    // Painted narrower than the paper (as in a row or a frame): the plain logo at 300 dots.
    Document d = Parse("version: 1\nbrand: acme\nblocks:\n  - {type: logo}\n");
    Ctx ctx = NewCtx(d, k.opts(80));
    EXPECT_EQ(dynamic_cast<Logo&>(d.Blocks[0]).paperLogo(ctx), k.d.path("brands/acme-logo-576.png"));
    const Painted p = paint(doc("{type: logo, align: left}", "acme"), k.opts(80));
    EXPECT_EQ(at(p, p.left, static_cast<int64_t>(p.y0) + 8), 0);
    EXPECT_EQ(at(p, p.left + 299, static_cast<int64_t>(p.y0) + 8), 0);
    EXPECT_EQ(at(p, p.left + 300, static_cast<int64_t>(p.y0) + 8), 255);
    EXPECT_EQ(p.y - p.y0, 8 + 60 + 10);
}

// The mark prints slot × u dots wide from the kit's variant for the slot, words beside it.
TEST(LogoBlock, MarkVariants) {
    Kits k;
    struct Row {
        int64_t mm, screen;
        int64_t side, pad;
        const char* variant;  // which half of the mark is white
    };
    const Row rows[] = {
        {80, 0, 128, 8, "left"},
        {58, 0, 96, 6, "top"},
        {80, 2, 256, 16, "left"},  // the 128-dot slot on a magnified page
    };
    for (const Row& r : rows) {
        const Painted p = paint(doc("{type: logo, show: mark, align: left}", "acme"), k.opts(r.mm, r.screen));
        const int64_t top = static_cast<int64_t>(p.y0) + r.pad, x = p.left;
        const int64_t s = r.side;
        const bool left = std::string_view(r.variant) == "left";
        EXPECT_EQ(at(p, x + s / 4, top + s * 3 / 4), left ? 255 : 0) << r.mm << " " << r.screen;
        EXPECT_EQ(at(p, x + s * 3 / 4, top + s / 4), left ? 0 : 255) << r.mm << " " << r.screen;
        EXPECT_EQ(at(p, x + s * 3 / 4, top + s * 3 / 4), 0);
        EXPECT_EQ(at(p, x + s - 1, top + s - 1), 0);
        EXPECT_EQ(at(p, x + s, top + s - 1), 255);  // the mark ends there: the words keep a gap
        EXPECT_EQ(p.y - p.y0, r.pad + s + (r.mm == 80 ? 10 : 7) * (r.screen > 1 ? 2 : 1));
        ASSERT_EQ(p.of("brand").size(), 1u);
        EXPECT_EQ(p.of("brand")[0].text, "acme.example");
        EXPECT_GE(p.of("brand")[0].x0, x + s + 1);
    }
}

// Which words print, under which probe field, and what prints without a picture.
TEST(LogoBlock, Words) {
    Kits k;
    struct Row {
        std::string block;
        std::string field, text;  // the one line drawn, or none
        bool picture;
    };
    const Row rows[] = {
        {"{type: logo, brand: acme, show: mark}", "brand", "acme.example", true},
        {"{type: logo, brand: web, show: mark}", "brand", "web.example", true},
        {"{type: logo, brand: acme, show: mark, text: Visit}", "text", "Visit", true},
        {"{type: logo, brand: acme, show: mark, text: 'https://shop.example', upper: true}", "text", "SHOP.EXAMPLE",
         true},
        {"{type: logo, brand: nameless, show: mark}", "", "", true},  // the mark alone
        {"{type: logo, brand: bare, show: mark}", "brand", "Bare Goods", false},
        {"{type: logo, brand: bare}", "brand", "Bare Goods", false},
        {"{type: logo, brand: bare, show: name, text: Hello}", "text", "Bare Goods", false},
        {"{type: logo, brand: nameless, show: name, text: Hello}", "text", "Hello", false},
        {"{type: logo, brand: acme, show: name}", "brand", "Acme", false},
        {"{type: logo, text: Hello}", "text", "Hello", false},
    };
    for (const Row& r : rows) {
        const Painted p = paint(doc(r.block), k.opts(80));
        if (r.text.empty()) {
            EXPECT_TRUE(p.texts.empty()) << r.block;
        } else {
            ASSERT_EQ(p.texts.size(), 1u) << r.block;
            EXPECT_EQ(p.texts[0].field, r.field) << r.block;
            EXPECT_EQ(p.texts[0].text, r.text) << r.block;
        }
        EXPECT_TRUE(p.warned().empty()) << r.block;
        // A picture is ink outside the words' boxes.
        int64_t pictureInk = 0;
        for (int64_t y = static_cast<int64_t>(p.y0); y < static_cast<int64_t>(p.y); y++) {
            for (int64_t x = 0; x < p.img.W; x++) {
                if (p.img.row(y)[x] >= 128) continue;
                bool inText = false;
                for (const Drawn& t : p.texts) inText |= x >= t.x0 && x < t.x1 && y >= t.y0 && y < t.y1;
                pictureInk += !inText;
            }
        }
        EXPECT_EQ(pictureInk > 0, r.picture) << r.block;
    }
}

// A name shrinks one size at a time to fit the inner width, and wraps at the floor.
TEST(LogoBlock, NameSizes) {
    Kits k;
    const Painted shortName = paint(doc("{type: logo, brand: acme, show: name}"), k.opts(80));
    const Painted longName = paint(doc("{type: logo, brand: long, show: name}"), k.opts(80));
    const Painted longest = paint(doc("{type: logo, brand: longer, show: name}"), k.opts(80));
    ASSERT_EQ(shortName.texts.size(), 1u);
    ASSERT_EQ(longName.texts.size(), 1u);
    const double capShort = drawnCap(shortName.display, 44, k.opts(80));
    EXPECT_NEAR(shortName.texts[0].h(), capShort, 1);  // "Acme": cap height at 44
    EXPECT_LT(longName.texts[0].h(), shortName.texts[0].h() - 3);
    EXPECT_GE(longName.texts[0].x0, longName.left);
    EXPECT_LE(longName.texts[0].x1, longName.right);
    EXPECT_GE(longName.texts[0].x1 - longName.texts[0].x0, 480);  // shrunk no more than it must
    EXPECT_GE(longest.texts.size(), 2u);  // too long even at the floor: wrapped
}

// Kits that can't be had: a warning, and a block that names a kit prints nothing, not even its
// pads, unless it has a picture of its own.
TEST(LogoBlock, MissingKits) {
    Kits k;
    const std::string own = dataURI(flatPNG(40, 40, 0));
    struct Row {
        std::string text;  // the document
        bool kits;
        std::vector<std::string> warned;
        double height;  // the pen's move; -1: more than the pads
    };
    const std::string none = "no brand kits are available here; brand \"acme\" is ignored";
    const Row rows[] = {
        {doc("{type: logo, brand: acme}"), false, {none}, 0},
        {doc("{type: logo, brand: acme, text: Hi, show: mark}"), false, {none}, 0},
        {doc("{type: logo}", "acme"), false, {none}, 0},
        {doc("{type: logo, brand: acme, src: '" + own + "'}"), false, {none}, -1},
        {doc("{type: logo, brand: nobody}"), true, {"no brand kit \"nobody\""}, 0},
        {doc("{type: logo, brand: broken}"), true,
         {"broken.yaml: line 2: unknown field colour (fields: name, logo, mark, tagline, url)"}, 0},
        {doc("{type: logo}"), true, {"logo has nothing to show: set src, or a brand kit with a logo or name"}, 8},
        {doc("{type: logo}"), false, {"logo has nothing to show: set src, or a brand kit with a logo or name"}, 8},
        {doc("{type: logo, src: '" + own + "'}"), false, {}, -1},
    };
    for (const Row& r : rows) {
        const Painted p = paint(r.text, r.kits ? k.opts(80) : paper(80));
        EXPECT_EQ(p.warned(), r.warned) << r.text;
        if (r.height >= 0) {
            EXPECT_EQ(p.y - p.y0, r.height) << r.text;
            EXPECT_TRUE(p.texts.empty()) << r.text;
        } else {
            EXPECT_EQ(p.y - p.y0, 8 + 300 + 10) << r.text;
        }
    }
    // Once per block, however often the kit is asked for.
    const Rendered twice = Render(Parse("version: 1\nbrand: acme\nblocks:\n  - {type: logo}\n  - {type: logo}\n"),
                                  paper(80));
    EXPECT_EQ(twice.Warnings.size(), 2u);
}

TEST(LogoBlock, Failures) {
    Kits k;
    struct Row {
        std::string block;
        std::string want;
    };
    const Row rows[] = {
        {"{type: logo, src: gone.png}",
         "blocks[0]: can't read the image gone.png: no such file (a relative path is looked for beside the file that "
         "names it, then in assets/ of the config folders; looked in .) [line 3]"},
        {"{type: logo, src: 'scrivlet:mascot', width: 0.4}",
         "blocks[0]: the logo would be 0 dots wide (set a larger width, or give the logo a wider column) [line 3]"},
        {"{type: logo, src: '" + dataURI(flatPNG(1, 30000, 0)) + "'}",
         "blocks[0]: the picture would be 9000000 dots tall (crop it or set a smaller width) [line 3]"},
        {"{type: logo, show: mark, src: 'data:,x'}",
         "blocks[0]: only base64 data: URIs are supported (write data:image/png;base64,...) [line 3]"},
    };
    for (const Row& r : rows) EXPECT_EQ(failure(doc(r.block), k.opts(80)), r.want) << r.block;
}

// Right to left, an explicit side keeps its place and the words of a mark stand to its left.
TEST(LogoBlock, RightToLeft) {
    Kits k;
    for (const char* dir : {"ltr", "rtl"}) {
        const std::string left = std::string("dir: ") + dir + "\nblocks:\n  - {type: logo, src: '" +
                                 dataURI(flatPNG(100, 20, 0)) + "', width: 100, align: left}\n";
        const Ink l = pageInkBox(left, k.opts(80));
        EXPECT_EQ(std::vector<int64_t>({l.x0, l.x1}), std::vector<int64_t>({28, 128})) << dir;

        const pil::Image page =
            Render(Parse(std::string("version: 1\ndir: ") + dir + "\nbrand: dotted\nblocks:\n  - {type: logo, "
                         "show: mark, text: Hello}\n"),
                   k.opts(80))
                .Page;
        // The mark is the run of wholly black columns; the words are the ink beside it.
        const auto [r0, r1] = inkRows(page, 0, page.H);
        int64_t m0 = -1, m1 = -1;
        for (int64_t x = 0; x < page.W; x++) {
            bool full = true;
            for (int64_t y = r0; y < r0 + 128 && full; y++) full = page.row(y)[x] < 128;
            if (full && m0 < 0) m0 = x;
            if (full) m1 = x;
        }
        ASSERT_EQ(m1 - m0 + 1, 128) << dir;
        const auto [c0, c1] = inkCols(page);
        if (std::string_view(dir) == "ltr") {
            EXPECT_EQ(c0, m0);
            EXPECT_GT(c1, m1 + 10);
        } else {
            EXPECT_EQ(c1, m1);
            EXPECT_LT(c0, m0 - 10);
        }
    }
}

}  // namespace
}  // namespace blocks
