#include "pil/font.h"
#include "support/errors.h"
#include "support/run.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using support::errorText;

std::string assetPath(const std::string& rel) { return std::string(SCRIVLET_SOURCE_DIR) + "/assets/" + rel; }

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const std::string& fontBytes(const std::string& rel) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(rel);
    if (it == cache.end()) it = cache.emplace(rel, readFile(assetPath(rel))).first;
    return it->second;
}

pil::FontPtr open(const std::string& rel, double size) { return pil::OpenFont(fontBytes(rel), size); }

std::string hex(const pil::Image& im) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < im.size(); i++) {
        s += d[im.data()[i] >> 4];
        s += d[im.data()[i] & 15];
    }
    return s;
}

std::string fmt(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Pillow is given copies of the fonts with their hinting programs renamed (see kPyStripHinting).
const std::string kPillowScript = std::string(support::kPyStripHinting) + R"PY(
import io, struct, sys
from PIL import ImageFont, features
fonts = {}
print(features.version('freetype2'))
for line in sys.stdin:
    path, size, text, anchor, stroke, sx, sy = line.rstrip('\n').split('\t')
    key = (path, int(size))
    if key not in fonts:
        fonts[key] = ImageFont.truetype(io.BytesIO(strip(open(path, 'rb').read())), int(size),
                                        layout_engine=ImageFont.Layout.BASIC)
    f = fonts[key]
    text = bytes.fromhex(text).decode('utf-8')
    stroke = float(stroke)
    st = int(stroke) if stroke == int(stroke) else stroke
    bbox = f.getbbox(text, anchor=anchor, stroke_width=st)
    im, off = f.getmask2(text, 'L', anchor=anchor, start=(float(sx), float(sy)))
    # Pillow strokes masks by whole pixels only.
    sm, soff = f.getmask2(text, 'L', anchor=anchor, start=(float(sx), float(sy)), stroke_width=st) if isinstance(st, int) else (None, None)
    print(repr(f.getlength(text)), ' '.join(repr(float(v)) for v in bbox), f.getmetrics()[0],
          im.size[0], im.size[1], off[0], off[1], bytes(im).hex() or '-',
          *((sm.size[0], sm.size[1], soff[0], soff[1], bytes(sm).hex() or '-') if sm else (-1, -1, 0, 0, '-')))
)PY";

struct PillowCase {
    std::string font;
    int size;
    std::string text;
    std::string anchor;
    double stroke;
    double sx, sy;
    bool overlap;  // glyphs overlap: Pillow keeps the larger coverage where we add
};

// Lengths, boxes at every anchor, metrics and masks of the basic layout, against Pillow 9.4
// on the same FreeType.
TEST(FontPillow, MeasuresAndMasksAsPillow) {
    std::vector<PillowCase> cases;
    const char* anchors[] = {"la", "lt", "lm", "ls", "lb", "ld", "ma", "mt", "mm", "ms", "mb", "md",
                             "ra", "rt", "rm", "rs", "rb", "rd"};
    int i = 0;
    for (const char* a : anchors) {
        cases.push_back({"fonts/Inter-Regular.ttf", 20, "Hello World", a, 0, 0, 0, false});
        cases.push_back({"fonts/JetBrainsMono-Bold.ttf", 15 + i, "Quick gy!", a, double(i % 3), 0.25 * (i % 4), -0.5 * (i % 2), false});
        i++;
    }
    std::vector<PillowCase> more = {
        {"fonts/Inter-Regular.ttf", 9, "Jump over", "ms", 0, 0.3, 0.75, false},
        {"fonts/Inter-Regular.ttf", 33, "Quick gy!", "rd", 1, -0.25, 0.5, false},
        {"fonts/Inter-Bold.ttf", 12, "A\xc3\xa9\xc3\x9f\xe2\x82\xac 1/2", "mm", 2, 0.5, 0.5, true},
        {"fonts/NotoSerifDisplay-Regular.ttf", 24, "Serif text", "ls", 0, 0.9, 0.1, false},
        {"fonts/NotoSans-CondensedBlack.ttf", 31, "CONDENSED", "md", 0, 0, 0, false},
        {"fonts/NotoSans-CondensedBold.ttf", 20, "Jump over", "mb", 0, 0.3, 0.75, false},
        {"fontpack/PlaypenSans-Regular.ttf", 18, "Hand 123", "lt", 0, 0, 0, false},
        {"fontpack/Caveat-Regular.ttf", 33, "Quick gy!", "rd", 0, -0.25, 0.5, false},
        {"fonts/Inter-Regular.ttf", 20, "", "la", 1.5, 0.25, 0, false},
        {"fonts/Inter-Regular.ttf", 20, "   ", "ra", 0, 0, 0, false},
        {"fonts/NotoSerifDisplay-Italic.ttf", 9, "Quick gy!", "rd", 0, -0.25, 0.5, true},
        {"fontpack/Caveat-Regular.ttf", 9, "Hello World", "la", 0, 0, 0, true},
    };
    cases.insert(cases.end(), more.begin(), more.end());

    std::string input;
    for (const auto& c : cases) {
        std::string th;
        for (unsigned char ch : c.text) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", ch);
            th += b;
        }
        input += assetPath(c.font) + "\t" + std::to_string(c.size) + "\t" + th + "\t" + c.anchor + "\t" +
                 fmt(c.stroke) + "\t" + fmt(c.sx) + "\t" + fmt(c.sy) + "\n";
    }
    auto out = support::pillowCheck(kPillowScript, input);
    if (out.empty()) GTEST_SKIP() << "no Python with Pillow";
    ASSERT_EQ(out.size(), cases.size() + 1);
    std::string ftVersion = std::to_string(FREETYPE_MAJOR) + "." + std::to_string(FREETYPE_MINOR) + "." +
                            std::to_string(FREETYPE_PATCH);
    ASSERT_EQ(out[0], ftVersion) << "Pillow links another FreeType: pixels are not comparable";

    for (std::size_t k = 0; k < cases.size(); k++) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.font + " " + std::to_string(c.size) + " '" + c.text + "' " + c.anchor);
        std::istringstream in(out[k + 1]);
        double len, b[4];
        int64_t ascent, w, h, ox, oy;
        std::string maskHex;
        int64_t sw, sh, sox, soy;
        std::string strokeHex;
        in >> len >> b[0] >> b[1] >> b[2] >> b[3] >> ascent >> w >> h >> ox >> oy >> maskHex >> sw >> sh >> sox >> soy >>
            strokeHex;
        auto f = open(c.font, c.size);
        EXPECT_EQ(f->GetLength(c.text), len);
        auto box = f->GetBBox(c.text, "L", c.stroke, c.anchor);
        for (int j = 0; j < 4; j++) EXPECT_EQ(box[j], b[j]) << j;
        EXPECT_EQ(f->GetMetrics(), ascent);
        auto m = f->render(c.text, 0, c.anchor, c.sx, c.sy);
        EXPECT_EQ(m.Mask.W, w);
        EXPECT_EQ(m.Mask.H, h);
        EXPECT_EQ(m.X, ox);
        EXPECT_EQ(m.Y, oy);
        std::string ours = hex(m.Mask);
        if (maskHex == "-") maskHex.clear();
        if (!c.overlap) {
            EXPECT_EQ(ours, maskHex);
        } else {
            // Where glyphs overlap we add coverage, Pillow takes the larger: never less ink.
            ASSERT_EQ(ours.size(), maskHex.size());
            int more = 0;
            for (std::size_t p = 0; p < ours.size(); p += 2) {
                int a = std::stoi(ours.substr(p, 2), nullptr, 16), e = std::stoi(maskHex.substr(p, 2), nullptr, 16);
                EXPECT_GE(a, e);
                more += a > e;
            }
            EXPECT_GT(more, 0);
        }
        // Stroked masks: the same size and place; Pillow strokes both borders of the outline
        // (a ring), we the outside one (the body filled too), so no less ink, but for a few
        // edge pixels where the inner border's edges shift the rasteriser's coverage a little.
        if (sw < 0) continue;
        auto sm = f->render(c.text, c.stroke, c.anchor, c.sx, c.sy);
        EXPECT_EQ(sm.Mask.W, sw);
        EXPECT_EQ(sm.Mask.H, sh);
        EXPECT_EQ(sm.X, sox);
        EXPECT_EQ(sm.Y, soy);
        std::string sours = hex(sm.Mask);
        if (strokeHex == "-") strokeHex.clear();
        ASSERT_EQ(sours.size(), strokeHex.size());
        int less = 0, inked = 0;
        for (std::size_t p = 0; p < sours.size(); p += 2) {
            int a = std::stoi(sours.substr(p, 2), nullptr, 16), e = std::stoi(strokeHex.substr(p, 2), nullptr, 16);
            ASSERT_GE(a + 4, e) << p / 2;
            less += a < e;
            inked += e > 0;
        }
        EXPECT_LE(less * 100, inked);
        if (c.stroke == 0) {
            EXPECT_EQ(sours, ours);
        }
    }
}

// ---- FreeType driven directly with the same flags ----

struct DirectFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    DirectFace(const std::string& bytes, double size) {
        EXPECT_EQ(FT_Init_FreeType(&lib), 0);
        EXPECT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face), 0);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_NOMINAL, FT_Long(size * 64), FT_Long(size * 64), 0, 0};
        EXPECT_EQ(FT_Request_Size(face, &req), 0);
    }
    ~DirectFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
};

struct Ref {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> px;
    FT_BBox cbox{};
};

// One glyph rendered straight through FreeType: optionally sheared, optionally stroked.
Ref direct(DirectFace& d, char32_t c, double slant, FT_Fixed radius) {
    FT_UInt gi = FT_Get_Char_Index(d.face, c);
    EXPECT_EQ(FT_Load_Glyph(d.face, gi, FT_LOAD_FORCE_AUTOHINT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL), 0);
    FT_Glyph g;
    EXPECT_EQ(FT_Get_Glyph(d.face->glyph, &g), 0);
    FT_Outline& o = reinterpret_cast<FT_OutlineGlyph>(g)->outline;
    for (int i = 0; i < o.n_points; i++) o.points[i].x += FT_Pos(std::round(double(o.points[i].y) * slant));
    Ref r;
    FT_Outline_Get_CBox(&o, &r.cbox);
    if (radius) {
        FT_Stroker s;
        FT_Stroker_New(d.lib, &s);
        FT_Stroker_Set(s, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        EXPECT_EQ(FT_Glyph_StrokeBorder(&g, s, 0, 1), 0);
        FT_Stroker_Done(s);
    }
    EXPECT_EQ(FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1), 0);
    auto* b = reinterpret_cast<FT_BitmapGlyph>(g);
    r.left = b->left;
    r.top = b->top;
    r.width = int(b->bitmap.width);
    r.rows = int(b->bitmap.rows);
    for (int y = 0; y < r.rows; y++)
        for (int x = 0; x < r.width; x++) r.px.push_back(b->bitmap.buffer[y * b->bitmap.pitch + x]);
    FT_Done_Glyph(g);
    return r;
}

// Every pixel of our mask, placed by its offsets relative to the glyph origin, is the
// FreeType pixel at that place (0 outside FreeType's bitmap), and no ink is lost.
void expectSameInk(const pil::FontMask& m, const Ref& r) {
    long sum = 0, refSum = 0;
    for (uint8_t v : r.px) refSum += v;
    for (int64_t y = 0; y < m.Mask.H; y++)
        for (int64_t x = 0; x < m.Mask.W; x++) {
            int64_t rx = m.X + x - r.left, ry = m.Y + y + r.top;
            int want = rx >= 0 && ry >= 0 && rx < r.width && ry < r.rows ? r.px[ry * r.width + rx] : 0;
            int got = m.Mask.row(y)[x];
            sum += got;
            ASSERT_EQ(got, want) << "at " << x << "," << y;
        }
    EXPECT_EQ(sum, refSum);
}

TEST(FontDirect, GlyphMasksAndBoxesMatchFreeType) {
    struct Row {
        const char* font;
        double size;
        double slant;
        double stroke;
    };
    const Row rows[] = {
        {"fonts/Inter-Regular.ttf", 20, 0, 0},       {"fonts/Inter-Regular.ttf", 11.5, 0, 0},
        {"fonts/NotoSerifDisplay-Italic.ttf", 27, 0, 0}, {"fontpack/Caveat-Bold.ttf", 40, 0, 0},
        {"fonts/Inter-Regular.ttf", 20, 0.18, 0},    {"fonts/JetBrainsMono-Regular.ttf", 16, 0.18, 0},
        {"fonts/Inter-Regular.ttf", 20, 0, 1},       {"fonts/NotoSans-CondensedBold.ttf", 30, 0, 2},
        {"fonts/Inter-Bold.ttf", 25, 0.18, 3},
    };
    const char32_t chars[] = {U'A', U'g', U'j', U'W', U'@', U'7', U'\u00e9', U'.'};
    for (const Row& row : rows) {
        auto base = open(row.font, row.size);
        auto f = row.slant != 0 ? base->Synthetic(0, row.slant) : base;
        DirectFace d(fontBytes(row.font), float(row.size));
        FT_Fixed radius = FT_Fixed(std::round(64.0f * float(row.stroke)));
        for (char32_t c : chars) {
            SCOPED_TRACE(std::string(row.font) + " " + std::to_string(row.size) + " U+" + std::to_string(unsigned(c)));
            std::string s;
            if (c < 0x80) {
                s = char(c);
            } else {
                s = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
            }
            Ref r = direct(d, c, row.slant, radius);
            auto m = f->render(s, row.stroke, "ls", 0, 0);
            expectSameInk(m, r);
            if (row.stroke == 0) {
                // The box of one glyph is its outline box in pixels, with the origin in it.
                auto b = f->GetBBox(s, "L", 0, "ls");
                int64_t adv = int64_t(f->GetLength(s) * 64);
                EXPECT_EQ(b[0], std::min<double>(0, std::floor(r.cbox.xMin / 64.0)));
                EXPECT_EQ(b[2], std::max<double>({0, std::ceil(r.cbox.xMax / 64.0), double((adv + 32) >> 6)}));
                EXPECT_EQ(b[1], -std::max<double>(0, std::ceil(r.cbox.yMax / 64.0)));
                EXPECT_EQ(b[3], -std::min<double>(0, std::floor(r.cbox.yMin / 64.0)));
            }
        }
    }
}

// Glyphs that overlap add their coverage: t + v(255 - t)/255 rather than the larger.
TEST(FontMask, OverlappingGlyphsAddCoverage) {
    // Ink of a mask at a place relative to the glyph origin.
    auto at = [](const pil::FontMask& m, int64_t x, int64_t y) -> uint32_t {
        x -= m.X;
        y -= m.Y;
        return x >= 0 && y >= 0 && x < m.Mask.W && y < m.Mask.H ? m.Mask.row(y)[x] : 0;
    };
    int overlaps = 0;
    // Large sizes too, whose glyph rows are added eight bytes at a time.
    for (const int size : {9, 40, 96})
    for (const char* font : {"fontpack/Caveat-Regular.ttf", "fonts/NotoSerifDisplay-Italic.ttf"})
        for (const char* pair : {"gy", "fj", "He", "ll", "Qu"}) {
            auto f = open(font, size);
            std::string a(pair, 1), b(pair + 1, 1);
            auto one = f->render(a, 0, "ls", 0, 0);
            auto two = f->render(b, 0, "ls", 0, 0);
            auto both = f->render(pair, 0, "ls", 0, 0);
            int64_t step = (int64_t(f->GetLength(a) * 64) + 32) >> 6;
            for (int64_t y = 0; y < both.Mask.H; y++)
                for (int64_t x = 0; x < both.Mask.W; x++) {
                    int64_t ax = x + both.X, ay = y + both.Y;
                    uint32_t t = at(one, ax, ay);
                    uint32_t v = at(two, ax - step, ay);
                    uint32_t m = t * (255 - v) + 128;
                    uint32_t want = v == 0 ? t : t == 0 ? v : std::min<uint32_t>(255, v + ((m + (m >> 8)) >> 8));
                    overlaps += t > 0 && v > 0;
                    ASSERT_EQ(both.Mask.row(y)[x], want) << font << " " << size << " " << pair << " " << x << "," << y;
                }
        }
    EXPECT_GT(overlaps, 0);
}

TEST(FontOpen, RefusesWhatIsNotATrueTypeOutlineFont) {
    std::string inter = fontBytes("fonts/Inter-Regular.ttf");
    std::string noGlyf = inter;
    noGlyf.replace(noGlyf.find("glyf"), 4, "gly_");
    std::string cff = inter;
    cff.replace(0, 4, "OTTO");
    std::string bigCount = inter.substr(0, 12);
    bigCount[4] = char(0xff);
    const std::string cases[] = {"", "true", std::string("\0\1\0\0", 4), fontBytes("fonts/OFL.txt"), noGlyf, cff,
                                 bigCount, inter.substr(0, 2000), std::string("ttcf\0\1\0\0\0\0\0\1\xff\xff\xff\xf0", 16)};
    for (const auto& c : cases)
        EXPECT_EQ(errorText<pil::Error>([&] { pil::OpenFont(c, 12); }),
                  "the font file isn't a TrueType or OpenType font")
            << c.size();
}

// A collection opens its first font.
TEST(FontOpen, CollectionOpensTheFirstFont) {
    std::string inter = fontBytes("fonts/Inter-Regular.ttf");
    // Prepend a collection header; every table offset moves by its 16 bytes.
    std::string ttc("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16);
    std::string body = inter;
    int n = (uint8_t(body[4]) << 8) | uint8_t(body[5]);
    for (int i = 0; i < n; i++) {
        std::size_t o = 12 + 16 * i + 8;
        uint32_t off = uint32_t(uint8_t(body[o])) << 24 | uint8_t(body[o + 1]) << 16 | uint8_t(body[o + 2]) << 8 | uint8_t(body[o + 3]);
        off += 16;
        for (int k = 0; k < 4; k++) body[o + k] = char(off >> (24 - 8 * k));
    }
    auto f = pil::OpenFont(ttc + body, 20);
    auto g = open("fonts/Inter-Regular.ttf", 20);
    EXPECT_EQ(f->GetLength("Collection"), g->GetLength("Collection"));
    EXPECT_EQ(hex(f->render("Ab", 0, "la", 0, 0).Mask), hex(g->render("Ab", 0, "la", 0, 0).Mask));
}

// The character map: a full-Unicode or BMP table under a Unicode encoding; any other table
// (here all records turned into Macintosh ones) gives no map, and every character glyph 0.
TEST(FontOpen, ChoosesOnlyUnicodeCharacterMaps) {
    std::string inter = fontBytes("fonts/Inter-Regular.ttf");
    auto be16 = [](const std::string& d, std::size_t at) { return (uint8_t(d[at]) << 8) | uint8_t(d[at + 1]); };
    auto be32 = [&](const std::string& d, std::size_t at) { return uint32_t(be16(d, at)) << 16 | be16(d, at + 2); };
    std::size_t cmap = 0;
    for (int i = 0; i < be16(inter, 4); i++)
        if (inter.compare(12 + 16 * i, 4, "cmap") == 0) cmap = be32(inter, 12 + 16 * i + 8);
    ASSERT_NE(cmap, 0u);
    // Rewrites the platform and encoding of every record that `keep` refuses.
    auto patched = [&](const std::function<bool(int, int, int)>& keep) {
        std::string d = inter;
        for (int r = 0; r < be16(d, cmap + 2); r++) {
            std::size_t rec = cmap + 4 + 8 * r;
            int p = be16(d, rec), e = be16(d, rec + 2), fmt = be16(d, cmap + be32(d, rec + 4));
            if (!keep(p, e, fmt)) d.replace(rec, 4, std::string("\0\1\0\0", 4));
        }
        return d;
    };
    auto plain = pil::OpenFont(inter, 20);
    auto none = pil::OpenFont(patched([](int, int, int) { return false; }), 20);
    EXPECT_TRUE(plain->Has('A'));
    EXPECT_FALSE(none->Has('A'));
    EXPECT_EQ(none->GetLength("AB"), 2 * plain->GetLength("\xef\xb7\x90"));  // two missing-glyph boxes
    // A BMP table under Windows Unicode alone serves.
    auto bmp = pil::OpenFont(patched([](int p, int e, int fmt) { return p == 3 && e == 1 && fmt == 4; }), 20);
    EXPECT_TRUE(bmp->Has('A'));
    EXPECT_EQ(bmp->GetLength("Abc"), plain->GetLength("Abc"));
}

// Damaged font files (a font named by path is outside input) either refuse to open, raise
// pil::Error, or draw something; never anything worse.
TEST(FontOpen, DamagedFontsFailCleanly) {
    const std::string inter = fontBytes("fonts/Inter-Regular.ttf");
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };
    int opened = 0;
    for (int round = 0; round < 60; round++) {
        std::string d = inter;
        int flips = 1 + int(next() % 64);
        for (int k = 0; k < flips; k++) {
            // Mostly the front of the file, where the directory and the small tables are.
            std::size_t at = round % 2 ? next() % 4096 : next() % d.size();
            d[at] = char(next());
        }
        if (round % 5 == 4) d.resize(next() % d.size());
        try {
            auto f = pil::OpenFont(d, 18);
            opened++;
            f->GetLength("Damaged font, 123");
            f->GetBBox("Ag", "L", 1, "mm");
            f->render("Damaged font, 123", 0, "la", 0.5, 0);
            f->render("Ag", 1.5, "rs", 0, 0);
        } catch (const pil::Error&) {
        }
    }
    EXPECT_GT(opened, 0);
}

TEST(FontOpen, RefusesSizesThatCannotBeRendered) {
    for (double s : std::vector<double>{0.0, -3.0, NAN, INFINITY, 1e9, 0.001})
        EXPECT_EQ(errorText<pil::Error>([&] { open("fonts/Inter-Regular.ttf", s); }), "invalid font size") << s;
    EXPECT_EQ(open("fonts/Inter-Regular.ttf", 12.5)->Size, 12.5);
}

TEST(FontAnchor, Errors) {
    auto f = open("fonts/Inter-Regular.ttf", 20);
    struct Row {
        std::string text, anchor, err;
    };
    const Row rows[] = {
        {"", "xy", ""},  // no glyphs: the letters are not looked at
        {"", "lll", "bad anchor specified"},
        {"A", "sa", "bad anchor specified"},
        {"A", "lx", "bad anchor specified"},
        {"A", "l", "bad anchor specified"},
        {"A", "", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(errorText<pil::Error>([&] { f->GetBBox(r.text, "L", 0, r.anchor); }), r.err) << r.anchor;
        EXPECT_EQ(errorText<pil::Error>([&] { f->render(r.text, 0, r.anchor, 0, 0); }), r.err) << r.anchor;
    }
    EXPECT_EQ(f->GetBBox("A", "L", 0, ""), f->GetBBox("A", "L", 0, "la"));
    // The baseline anchor puts the baseline at the anchor point.
    auto ls = f->GetBBox("x", "L", 0, "ls");
    EXPECT_EQ(ls[3], 0);
}

TEST(FontEmpty, EmptyTextHasNoLengthAndABlankMask) {
    auto f = open("fonts/Inter-Regular.ttf", 20);
    EXPECT_EQ(f->GetLength(""), 0);
    auto b = f->GetBBox("", "L", 1.5, "la");
    EXPECT_EQ(b, (std::array<double, 4>{-1.5, -1.5, 1.5, 1.5}));
    auto m = f->render("", 1.5, "la", 0.25, 0.5);
    EXPECT_EQ(m.Mask.W, 4);  // ceil(3 + 0.25)
    EXPECT_EQ(m.Mask.H, 4);  // ceil(3 + 0.5)
    EXPECT_EQ(m.X, -2);      // round(-1.5) away from zero
    EXPECT_EQ(hex(m.Mask), std::string(32, '0'));
}

TEST(FontFallback, FallbacksOwnTheirCharactersAndMissingOnesAreReported) {
    auto caveat = open("fontpack/Caveat-Regular.ttf", 20);
    auto mono = open("fonts/JetBrainsMono-Regular.ttf", 20);
    auto inter = open("fonts/Inter-Regular.ttf", 20);
    // Characters that only the later fonts have, found rather than assumed.
    char32_t monoOnly = 0, interOnly = 0;
    for (char32_t c = 0x2190; c < 0x2600 && (!monoOnly || !interOnly); c++) {
        if (caveat->Has(c)) continue;
        if (!monoOnly && mono->Has(c)) monoOnly = c;
        if (!interOnly && !mono->Has(c) && inter->Has(c)) interOnly = c;
    }
    ASSERT_NE(monoOnly, 0u);
    ASSERT_NE(interOnly, 0u);
    auto utf8 = [](char32_t c) {
        return std::string{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    };
    std::vector<char32_t> asked, missing;
    auto f = caveat->WithFallback(
        [&](char32_t c) {
            asked.push_back(c);
            return std::vector<pil::FontPtr>{mono, inter};
        },
        [&](char32_t c) { missing.push_back(c); });
    std::string pua = "\xef\xb7\x90";  // U+FDD0, a non-character: nobody has it
    ASSERT_FALSE(caveat->Has(0xFDD0) || mono->Has(0xFDD0) || inter->Has(0xFDD0));
    std::string text = "a" + utf8(monoOnly) + pua + utf8(interOnly) + pua;
    double want = caveat->GetLength("a") + mono->GetLength(utf8(monoOnly)) + caveat->GetLength(pua) +
                  inter->GetLength(utf8(interOnly)) + caveat->GetLength(pua);
    EXPECT_EQ(f->GetLength(text), want);
    EXPECT_EQ(asked, (std::vector<char32_t>{monoOnly, 0xFDD0, interOnly, 0xFDD0}));
    EXPECT_EQ(missing, (std::vector<char32_t>{0xFDD0, 0xFDD0}));
    // The fallback glyph is drawn from its own font.
    auto fm = f->render(utf8(monoOnly), 0, "ls", 0, 0);
    auto mm = mono->render(utf8(monoOnly), 0, "ls", 0, 0);
    EXPECT_EQ(hex(fm.Mask), hex(mm.Mask));
    // Without a fallback function nobody is told.
    missing.clear();
    auto lone = caveat->WithFallback(nullptr, [&](char32_t c) { missing.push_back(c); });
    lone->GetLength(pua);
    EXPECT_TRUE(missing.empty());
    // The copy keeps the face: same glyphs, same lengths.
    EXPECT_EQ(lone->GetLength("abc"), caveat->GetLength("abc"));
}

// Every default-ignorable code point (joiners, direction marks, the soft hyphen, variation
// selectors, tags, ...) between two letters leaves them as they are without it: no advance,
// no ink, whatever the face or a fallback draws for it, no fallback asked, nothing missing.
TEST(FontFallback, DefaultIgnorableCharactersAreNoGlyphs) {
    auto inter = open("fonts/Inter-Regular.ttf", 20);
    auto serif = open("fonts/NotoSerifDisplay-Regular.ttf", 20);
    ASSERT_TRUE(inter->Has(0x00AD) || serif->Has(0x200D)) << "a face that draws some of them";
    std::vector<char32_t> asked, missing;
    auto f = inter->WithFallback(
        [&](char32_t c) {
            asked.push_back(c);
            return std::vector<pil::FontPtr>{serif};
        },
        [&](char32_t c) { missing.push_back(c); });
    const double ab = f->GetLength("ab");
    const auto box = f->GetBBox("ab", "", 0, "ls");
    const std::string ink = hex(f->render("ab", 0, "ls", 0, 0).Mask);
    int n = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (!text::IsDefaultIgnorable(c)) continue;
        n++;
        std::string s = "a";
        text::AppendRune(s, c);
        s += "b";
        ASSERT_EQ(f->GetLength(s), ab) << std::hex << uint32_t(c);
        ASSERT_EQ(f->GetBBox(s, "", 0, "ls"), box) << std::hex << uint32_t(c);
        ASSERT_EQ(hex(f->render(s, 0, "ls", 0, 0).Mask), ink) << std::hex << uint32_t(c);
        // Alone it is nothing at all.
        std::string alone;
        text::AppendRune(alone, c);
        ASSERT_EQ(f->GetLength(alone), 0) << std::hex << uint32_t(c);
    }
    EXPECT_EQ(n, 4174);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(missing.empty());
}

TEST(FontFallback, MissingCharacterDrawsGlyphZeroOfTheFontItself) {
    auto inter = open("fonts/Inter-Regular.ttf", 20);
    EXPECT_FALSE(inter->Has(0xFDD0));
    EXPECT_TRUE(inter->Has('A'));
    auto m = inter->render("\xef\xb7\x90", 0, "la", 0, 0);
    int ink = 0;
    for (std::size_t i = 0; i < m.Mask.size(); i++) ink += m.Mask.data()[i] > 0;
    EXPECT_GT(ink, 0);  // the missing-glyph box
}

TEST(FontText, LongTextsMeasureInSixtyFourBits) {
    // At the largest size, ten thousand letters run past 2^31 units of 1/64 pixel.
    auto f = open("fonts/Inter-Regular.ttf", pil::kMaxFontSize);
    const double w = f->GetLength("W");
    ASSERT_GT(10000 * w * 64, 2147483648.0);
    EXPECT_EQ(f->GetLength(std::string(10000, 'W')), 10000 * w);
}

TEST(FontText, TextsOfMoreThanAMillionCharactersAreRefused) {
    auto f = open("fonts/Inter-Regular.ttf", 12);
    // A million characters of two bytes each are still measured.
    std::string e;
    for (int i = 0; i < 1'000'000; ++i) e += "\u00E9";
    EXPECT_EQ(f->GetLength(e), 1'000'000 * f->GetLength("\u00E9"));
    const std::string over(pil::kMaxTextLength + 1, 'a');
    for (const auto& [name, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"length", [&] { f->GetLength(over); }},
             {"box", [&] { f->GetBBox(over, "L", 0, "la"); }},
             {"mask", [&] { f->render(over, 0, "la", 0, 0); }},
         }) {
        try {
            call();
            ADD_FAILURE() << name << ": no error";
        } catch (const pil::Error& err) {
            EXPECT_EQ(std::string(err.what()), "too many characters in string") << name;
        }
    }
}

TEST(FontText, InvalidUTF8BecomesReplacementCharacters) {
    auto f = open("fonts/Inter-Regular.ttf", 20);
    double repl = f->GetLength("\xef\xbf\xbd");
    ASSERT_GT(repl, 0);
    EXPECT_EQ(f->GetLength("\xff"), repl);
    EXPECT_EQ(f->GetLength("\xe2\x82"), 2 * repl);           // truncated sequence: one per byte
    EXPECT_EQ(f->GetLength("\xed\xa0\x80"), 3 * repl);       // a surrogate is not UTF-8
    EXPECT_EQ(f->GetLength("\xc0\xaf"), 2 * repl);           // nor an overlong form
    EXPECT_EQ(f->GetLength("a\xffz"), f->GetLength("az") + repl);
}

TEST(FontText, LayoutHookRewritesEveryText) {
    auto f = open("fonts/Inter-Regular.ttf", 20);
    auto plain = hex(f->render("ab", 0, "la", 0, 0).Mask);
    auto reversed = hex(f->render("ba", 0, "la", 0, 0).Mask);
    pil::LayoutHook = [](std::string_view s) { return std::string(s.rbegin(), s.rend()); };
    auto hooked = hex(f->render("ab", 0, "la", 0, 0).Mask);
    double len = f->GetLength("ab");
    pil::LayoutHook = nullptr;
    EXPECT_EQ(hooked, reversed);
    EXPECT_NE(hooked, plain);
    EXPECT_EQ(len, f->GetLength("ba"));
}

TEST(FontSynthetic, BoldWidensAdvancesAndSmearsBitmaps) {
    auto plain = open("fonts/Inter-Regular.ttf", 24);
    auto bold = plain->Synthetic(2, 0);
    EXPECT_EQ(bold->Bolden(), 2);
    EXPECT_EQ(bold->GetLength("abc"), plain->GetLength("abc") + 6);
    EXPECT_EQ(bold->GetLength(" "), plain->GetLength(" ") + 2);
    auto space = bold->render(" ", 0, "la", 0, 0);
    for (std::size_t i = 0; i < space.Mask.size(); i++) EXPECT_EQ(space.Mask.data()[i], 0);

    for (const char* s : {"l", "O", "g"}) {
        auto p = plain->render(s, 0, "ls", 0, 0);
        auto b = bold->render(s, 0, "ls", 0, 0);
        ASSERT_EQ(b.X, p.X);
        ASSERT_EQ(b.Y, p.Y);
        ASSERT_EQ(b.Mask.H, p.Mask.H);
        ASSERT_GE(b.Mask.W, p.Mask.W + 2);
        for (int64_t y = 0; y < b.Mask.H; y++)
            for (int64_t x = 0; x < b.Mask.W; x++) {
                uint8_t want = 0;
                for (int64_t k = std::max<int64_t>(0, x - 2); k <= x && k < p.Mask.W; k++) want = std::max(want, p.Mask.row(y)[k]);
                ASSERT_EQ(b.Mask.row(y)[x], want) << s << " " << x << "," << y;
            }
    }
    // A copy with fallbacks keeps the synthetic style.
    auto fb = bold->WithFallback(nullptr, nullptr);
    EXPECT_EQ(fb->Bolden(), 2);
    EXPECT_EQ(fb->GetLength("abc"), bold->GetLength("abc"));
}

TEST(FontSynthetic, SlantShearsTheOutline) {
    auto plain = open("fonts/Inter-Regular.ttf", 40);
    auto slanted = plain->Synthetic(0, 0.18);
    EXPECT_EQ(slanted->Slant(), 0.18);
    EXPECT_EQ(slanted->GetLength("Il"), plain->GetLength("Il"));  // advances do not change
    // The ink of the stem's top row sits right of its bottom row by 0.18 of the rows between.
    auto centre = [](const pil::FontMask& m, int64_t y) {
        double sum = 0, w = 0;
        for (int64_t x = 0; x < m.Mask.W; x++) {
            sum += double(m.Mask.row(y)[x]) * double(x + m.X);
            w += m.Mask.row(y)[x];
        }
        return sum / w;
    };
    auto p = plain->render("l", 0, "ls", 0, 0);
    auto s = slanted->render("l", 0, "ls", 0, 0);
    ASSERT_EQ(s.Mask.H, p.Mask.H);
    int64_t top = 1, bottom = p.Mask.H - 2;
    EXPECT_NEAR(centre(p, top) - centre(p, bottom), 0, 0.5);
    EXPECT_NEAR(centre(s, top) - centre(s, bottom), 0.18 * double(bottom - top), 1);
}

TEST(FontSynthetic, OversizedRenderingFailsEveryTime) {
    auto f = open("fonts/Inter-Regular.ttf", 20)->Synthetic(0, 30);
    EXPECT_GT(f->GetLength("l"), 0);  // measuring does not render
    EXPECT_EQ(errorText<pil::Error>([&] { f->render("l", 0, "la", 0, 0); }), "freetype error");
    EXPECT_EQ(errorText<pil::Error>([&] { f->render("ll", 0, "la", 0, 0); }), "freetype error");
}

TEST(FontStroke, StrokeCoversTheBodyAndGrowsTheBox) {
    auto f = open("fonts/Inter-Bold.ttf", 40);
    auto plain = f->render("l", 0, "ls", 0, 0);
    auto stroked = f->render("l", 1, "ls", 0, 0);
    EXPECT_EQ(stroked.Mask.W, plain.Mask.W + 2);
    EXPECT_EQ(stroked.Mask.H, plain.Mask.H + 2);
    EXPECT_EQ(stroked.X, plain.X - 1);
    // Every fully covered pixel of the body stays covered under the outside stroke.
    for (int64_t y = 0; y < plain.Mask.H; y++)
        for (int64_t x = 0; x < plain.Mask.W; x++) {
            if (plain.Mask.row(y)[x] == 255) {
                ASSERT_EQ(stroked.Mask.row(y + 1)[x + 1], 255) << x << "," << y;
            }
        }
    auto b = f->GetBBox("l", "L", 2, "ls");
    auto b0 = f->GetBBox("l", "L", 0, "ls");
    EXPECT_EQ(b, (std::array<double, 4>{b0[0] - 2, b0[1] - 2, b0[2] + 2, b0[3] + 2}));
}

TEST(FontStroke, RefusesStrokeWidthsAndPositionsOutOfRange) {
    auto f = open("fonts/Inter-Regular.ttf", 20);
    for (double s : std::vector<double>{-1.0, NAN, INFINITY, 1e7})
        EXPECT_EQ(errorText<pil::Error>([&] { f->render("a", s, "la", 0, 0); }), "stroke width out of range") << s;
    for (double p : std::vector<double>{NAN, 1.5, -INFINITY})
        EXPECT_EQ(errorText<pil::Error>([&] { f->render("a", 0, "la", p, 0); }), "text position out of range") << p;
}

// Several threads measure and render with one font, its copies and their fallbacks at once;
// every result equals the one made alone.
TEST(FontThreads, SharedFontsGiveTheSameResults) {
    auto inter = open("fonts/Inter-Regular.ttf", 18);
    auto caveat = open("fontpack/Caveat-Regular.ttf", 22);
    auto chained = caveat->WithFallback([&](char32_t) { return std::vector<pil::FontPtr>{inter}; }, nullptr);
    auto bold = chained->Synthetic(1, 0.18);
    const std::vector<pil::FontPtr> fonts = {inter, caveat, chained, bold};
    const std::vector<std::string> texts = {"The quick brown fox", "\xe2\x86\x92 arrows \xe2\x86\x90", "0123456789",
                                            "Jumps over the lazy dog", "\xc3\xa9t\xc3\xa9"};
    // References from fresh fonts, so the threads start from empty caches.
    std::vector<std::string> want;
    {
        auto i2 = open("fonts/Inter-Regular.ttf", 18);
        auto c2 = open("fontpack/Caveat-Regular.ttf", 22);
        auto ch2 = c2->WithFallback([&](char32_t) { return std::vector<pil::FontPtr>{i2}; }, nullptr);
        std::vector<pil::FontPtr> fresh = {i2, c2, ch2, ch2->Synthetic(1, 0.18)};
        for (auto& f : fresh)
            for (auto& t : texts) want.push_back(fmt(f->GetLength(t)) + hex(f->render(t, 1, "mm", 0.5, 0.25).Mask));
    }
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int th = 0; th < 8; th++)
        threads.emplace_back([&, th] {
            for (int round = 0; round < 4; round++)
                for (std::size_t k = 0; k < want.size(); k++) {
                    std::size_t idx = (k + th * 3) % want.size();
                    auto& f = fonts[idx / texts.size()];
                    auto& t = texts[idx % texts.size()];
                    if (fmt(f->GetLength(t)) + hex(f->render(t, 1, "mm", 0.5, 0.25).Mask) != want[idx]) bad++;
                }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// Sizes opened from the same bytes share one parsed face. Whatever sizes were loaded before,
// and in whatever order, a glyph measures, boxes and draws as in a face opened for it alone;
// also while threads load sizes of the shared face at once.
TEST(FontShared, SizesOfOneFaceDrawAsFreshOnes) {
    const auto bytes = std::make_shared<const std::string>(fontBytes("fonts/Inter-Black.ttf"));
    const std::vector<double> sizes = {150, 12, 96, 13, 148, 40, 41, 7, 150, 25.5};
    const std::string text = "Back by 5 pm \xc3\x81g";
    auto result = [&](const pil::FontPtr& f) {
        const auto box = f->GetBBox(text, "", 0, "ls");
        return fmt(f->GetLength(text)) + " " + fmt(box[0]) + " " + fmt(box[1]) + " " + fmt(box[2]) + " " +
               fmt(box[3]) + " " + std::to_string(f->GetMetrics()) + " " +
               hex(f->render(text, 0, "ls", 0.25, 0.5).Mask) + hex(f->render("B5", 2, "la", 0, 0).Mask);
    };
    std::vector<std::string> want;
    for (double s : sizes) want.push_back(result(pil::OpenFont(*bytes, s)));  // a fresh face each

    std::vector<pil::FontPtr> shared;
    for (double s : sizes) shared.push_back(pil::OpenFont(bytes, s));
    // Half the glyphs of every size first, then the rest, in the other order.
    for (const auto& f : shared) f->GetLength("Bak 5");
    for (std::size_t i = sizes.size(); i-- > 0;) EXPECT_EQ(result(shared[i]), want[i]) << sizes[i];

    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int th = 0; th < 6; th++)
        threads.emplace_back([&, th] {
            for (std::size_t k = 0; k < sizes.size(); k++) {
                const std::size_t i = (k + 3 * th) % sizes.size();
                if (result(pil::OpenFont(bytes, sizes[i])) != want[i]) bad++;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// What a fit block's size search measures, at every size it may try: the advance widths of
// the sizes of one shared face equal those of faces opened for each size alone, so the search
// picks the sizes it picked when every size had a face of its own.
TEST(FontShared, EverySizeMeasuresAsAFreshFace) {
    const std::vector<std::string> faces = {"fonts/Inter-Black.ttf", "fonts/NotoSans-CondensedBlack.ttf",
                                            "fontpack/Caveat-Bold.ttf"};
    const std::vector<std::string> texts = {"Back in 10 minutes", "CLOSED", "Ωμέγα · Ünïcödé", "wifi: guest-5G",
                                            "1234567890", "Jiggly quartz"};
    for (const std::string& face : faces) {
        const auto bytes = std::make_shared<const std::string>(fontBytes(face));
        // Every size of the shared face open before any is measured, as in a long render.
        std::map<double, pil::FontPtr> sizes;
        for (double s = 150; s >= 20; s -= 2) sizes[s] = pil::OpenFont(bytes, s);
        // Downward from the largest, as the search goes, each size also opened anew.
        for (double s = 150; s >= 20; s -= 2) {
            const pil::FontPtr& shared = sizes[s];
            const pil::FontPtr fresh = pil::OpenFont(*bytes, s);
            for (const std::string& t : texts) {
                ASSERT_EQ(shared->GetLength(t), fresh->GetLength(t)) << face << " at " << s << ": " << t;
                for (const auto& w : {std::string("Back"), std::string("10"), t.substr(0, t.find(' '))})
                    ASSERT_EQ(shared->GetLength(w), fresh->GetLength(w)) << face << " at " << s << ": " << w;
            }
        }
    }
}

}  // namespace
