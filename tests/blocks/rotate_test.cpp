// The rotate painter: the turned group equals its upright stack turned, at both widths, in
// both styles and directions, nested in a frame and a row; the hint above it; crops to the
// ink and to the box; placement across the box; tesseract's orientation check; and hostile
// angles and lengths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../support/usage.h"
#include "blocks/layout.h"
#include "painting.h"
#include "picture_files.h"
#include "problems.h"
#include "text/format.h"

namespace blocks {
namespace {

double D(double n, int64_t mm) { return mm == 80 ? n : std::round(n * 0.72); }

// The group as the page would stack it at width w: the render's own stack, cut to its box.
pil::Image upright(const std::string& doc, const Options& o, int64_t w) {
    Document d = Parse(doc);
    Ctx ctx = NewCtx(d, o);
    auto& r = dynamic_cast<Rotate&>(d.Blocks[0]);
    ctx.cur = &r.common();
    const stacked s = ctx.stackImage(r.Blocks, w, 0);
    return s.Img.Crop(s.left, 0, s.left + w, s.Img.H);
}

// Where the image `want` lies in `page`, searched over the rows at column x; -1 if nowhere.
int64_t findAt(const pil::Image& page, const pil::Image& want, int64_t x) {
    if (x < 0 || x + want.W > page.W) return -1;
    for (int64_t y = 0; y + want.H <= page.H; ++y) {
        bool same = true;
        for (int64_t r = 0; r < want.H && same; ++r) {
            for (int64_t c = 0; c < want.W; ++c) {
                if (page.row(y + r)[x + c] != want.row(r)[c]) {
                    same = false;
                    break;
                }
            }
        }
        if (same) return y;
    }
    return -1;
}

const char* kGroup =
    "    blocks:\n"
    "      - type: frame\n"
    "        style: double\n"
    "        blocks:\n"
    "          - {type: row, rule: true, cols: [[{type: heading, text: Left}, Some words here], "
    "[{type: kicker, text: Right}, More words]]}\n";

// Turned back, the group on the page equals its upright stack pixel for pixel: a row in a
// frame, at 80 and 58 mm, in both styles and both directions.
TEST(RotatePaint, TurnedBackEqualsTheUprightStack) {
    for (const char* style : {"modern", "handwritten"}) {
        for (int64_t mm : {80, 58}) {
            for (const char* dir : {"ltr", "rtl"}) {
                for (int angle : {180, 90, 270}) {
                    const std::string at = text::Format("%s %d %s %d", style, mm, dir, angle);
                    // A quarter turn runs 300 dots (scaled), kept whole: no crop to the ink.
                    const std::string doc =
                        text::Format("version: 1\ndir: %s\nblocks:\n  - type: rotate\n    angle: %d\n    length: 300\n",
                                     dir, angle) +
                        kGroup;
                    const Options o = paper(mm, style);
                    const pil::Image page = Render(Parse(doc), o).Page;
                    const int64_t margin = mm == 80 ? 28 : 24, w = (mm == 80 ? 576 : 384) - 2 * margin;
                    const int64_t run = angle == 180 ? w : static_cast<int64_t>(D(300, mm));
                    const pil::Image up = upright(doc, o, run);
                    pil::Image want;
                    if (angle == 180) want = up.TransposeOp(3);
                    else want = up.Crop(0, 0, up.W, std::min(up.H, w)).Rotate(angle, true);
                    // Centred across the box (180 fills it); mirrored, an odd rest may put it a
                    // dot to the right.
                    const int64_t x = margin + (w - want.W) / 2;
                    EXPECT_TRUE(findAt(page, want, x) >= 0 || findAt(page, want, x + 1) >= 0) << at;
                }
            }
        }
    }
}

TEST(RotatePaint, HintAboveTheGroup) {
    struct Case {
        const char* keys;
        const char* line;  // the hint drawn, or nothing
    };
    const Case cases[] = {
        {"label: '@flip_it'", "↓  FLIP IT  ↓"},
        {"label: read me, upper: false", "↓  READ ME  ↓"},  // capitals whatever upper says
        {"label: '  '", "↓      ↓"},                         // spaces still draw the arrows
        {"label: '@blank'", nullptr},                      // expands to nothing: no line, no gap
        {"label: ''", nullptr},
        {"", nullptr},
    };
    for (int64_t mm : {80, 58}) {
        for (const Case& k : cases) {
            const std::string doc = std::string("labels: {blank: ''}\nblocks:\n  - {type: rotate, ") + k.keys +
                                    (*k.keys ? ", " : "") + "blocks: [{type: spacer, size: 50}]}\n";
            const Painted p = paint(doc, paper(mm));
            // The group is a 50-dot spacer: the block is the hint, its gap, and the group.
            const double line = k.line ? std::round(D(15, mm) * 1.25) + D(6, mm) : 0;
            EXPECT_EQ(p.y - p.y0, line + D(50, mm)) << k.keys << " " << mm;
            if (k.line == nullptr) {
                EXPECT_TRUE(p.texts.empty()) << k.keys;
                continue;
            }
            ASSERT_EQ(p.texts.size(), 1u) << k.keys;
            // Drawn a tracked letter at a time: the pieces join without the spaces.
            std::string shown = k.line;
            std::erase(shown, ' ');
            EXPECT_EQ(p.texts[0].text, shown);
            EXPECT_EQ(p.texts[0].field, "label");
            // Centred in the box.
            EXPECT_NEAR(p.texts[0].x0 - p.left, p.right - p.texts[0].x1, 3) << k.keys << " " << mm;
        }
    }
}

// What a turned group measures: 180 fills the box whatever align says; a quarter turn is as
// tall as the run (a length), the whole box (a negative length), or the ink and D(4) around
// it; a group too long for the box is cut, its start kept, with one warning.
TEST(RotatePaint, Measures) {
    struct Case {
        const char* keys;
        const char* blocks;
        int64_t mm;
        int64_t h;     // the image's height; -1: the ink across plus D(4) on each side
        int64_t w;     // its width; -1: not checked
        int64_t x;     // its left edge; -1: centred
        bool cutOff;
    };
    const std::string word = "[{type: text, text: Hi there}]";
    const std::string spacer = "[{type: spacer, size: 600}]";
    const Case cases[] = {
        {"", "[{type: spacer, size: 40}]", 80, 40, 520, 16, false},
        {"angle: 0, align: right", "[{type: spacer, size: 40}]", 80, 40, 520, 16, false},
        {"angle: 180, align: left", "[{type: spacer, size: 40}]", 58, 29, 336, 16, false},
        {"angle: 90", "[{type: spacer, size: 40}]", 80, 520, 40, -1, false},  // no ink: the whole run
        {"angle: 90", word.c_str(), 80, -1, -1, -1, false},
        {"angle: 270, align: left", word.c_str(), 58, -1, -1, 16, false},
        {"angle: 90, align: right", word.c_str(), 80, -1, -1, -1, false},
        {"angle: 90, length: 300", word.c_str(), 80, 300, -1, -1, false},
        {"angle: 270, length: 300", word.c_str(), 58, 216, -1, -1, false},
        {"angle: 90, length: -5", word.c_str(), 80, 520, -1, -1, false},
        {"angle: 270, length: -30000", word.c_str(), 58, 336, -1, -1, false},
        {"angle: 90, length: 20000", spacer.c_str(), 80, 20000, 520, 16, true},
        {"angle: 270", spacer.c_str(), 58, 336, 336, 16, true},
    };
    for (const Case& k : cases) {
        const std::string at = std::string(k.keys) + " " + std::to_string(k.mm);
        const std::string doc = std::string("blocks:\n  - {type: rotate, ") + k.keys + (*k.keys ? ", " : "") +
                                "blocks: " + k.blocks + "}\n";
        const Painted p = paint(doc, paper(k.mm));
        const int64_t box = p.right - p.left;
        int64_t h = k.h;
        if (h < 0) {
            // The text's ink across the box, measured on its own stack.
            Document d = Parse("version: 1\n" + doc);
            Ctx ctx = NewCtx(d, paper(k.mm));
            const stacked s = ctx.stackImage(dynamic_cast<Rotate&>(d.Blocks[0]).Blocks, box, 0);
            const inkSpan ink = inkColumns(s.Img.Crop(s.left, 0, s.left + box, s.Img.H));
            ASSERT_TRUE(ink.found) << at;
            const int64_t pad = static_cast<int64_t>(D(4, k.mm));
            h = std::min(box, ink.end + pad) - std::max<int64_t>(0, ink.first - pad);
        }
        EXPECT_EQ(p.y - p.y0, h) << at;
        const auto [c0, c1] = inkCols(p.img);
        const std::string keys = k.keys;
        if (k.w >= 0 && std::string(k.blocks) != word) {
            // Blank groups: nothing to see; the pen says it all.
            EXPECT_EQ(c0, -1) << at;
        } else if (k.x >= 0) {
            EXPECT_GE(c0, k.x) << at;
            EXPECT_LE(c0, k.x + 30) << at;
        } else if (keys.find("right") != std::string::npos) {
            EXPECT_LE(c1, p.right - 1) << at;
            EXPECT_GE(c1, p.right - 31) << at;
        } else {
            EXPECT_NEAR(c0 - p.left, p.right - 1 - c1, 30) << at;
        }
        const std::vector<std::string> warned = p.warned();
        if (k.cutOff) {
            ASSERT_EQ(warned.size(), 1u) << at;
            EXPECT_EQ(warned[0], text::Format("the turned blocks are %d dots wide but only %d fit; they are cut off",
                                              static_cast<int64_t>(D(600, k.mm)), box))
                << at;
        } else {
            EXPECT_TRUE(warned.empty()) << at;
        }
    }
}

// A long group turned a quarter keeps its start, whichever way it turns, and is said once.
TEST(RotatePaint, ALongGroupKeepsItsStart) {
    std::string items;
    for (int i = 1; i <= 60; ++i) items += text::Format("%sItem %d", i > 1 ? ", " : "", i);
    for (int angle : {90, 270}) {
        const std::string doc =
            text::Format("version: 1\nblocks:\n  - {type: rotate, angle: %d, length: 200, blocks: [{type: list, items: "
                         "[%s]}]}\n",
                         angle, items);
        const Rendered r = Render(Parse(doc), paper(80));
        const pil::Image up = upright(doc, paper(80), 200);
        ASSERT_GT(up.H, 520);
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_EQ(r.Warnings[0].Path, "blocks[0]");
        EXPECT_EQ(r.Warnings[0].Msg,
                  text::Format("the turned blocks are %d dots wide but only 520 fit; they are cut off", up.H));
        // The first 520 rows of the list: its first items, turned.
        const pil::Image want = up.Crop(0, 0, up.W, 520).Rotate(angle, true);
        EXPECT_GE(findAt(r.Page, want, 28), 0) << angle;
    }
    // The kind's description tells a user so.
    const Kind* k = FindKind("rotate");
    ASSERT_NE(k, nullptr);
    EXPECT_NE(k->Desc.find("Sideways, a group longer than the paper is wide keeps its start; the rest is cut off."),
              std::string::npos)
        << k->Desc;
}

// Tesseract's orientation check sees each turn of a paragraph (and none of it upright).
TEST(RotatePaint, TesseractSeesEachTurn) {
    for (int angle : {0, 90, 180, 270}) {
        std::string doc = "version: 1\nblocks:\n";
        const std::string para = "{type: text, size: l, text: The quick brown fox jumps over the lazy dog. Pack my box "
                                 "with five dozen liquor jugs. How vexingly quick daft zebras jump.}";
        if (angle == 0) doc += "  - " + para + "\n";
        else doc += text::Format("  - {type: rotate, angle: %d, length: 400, blocks: [%s]}\n", angle, para);
        PictureDir d;
        d.put("page.png", PNG(Render(Parse(doc), paper(80)).Page));
        const std::string py = "from PIL import Image\nim = Image.open('" + d.path("page.png") +
                               "').convert('L')\nim.resize((im.width * 3, im.height * 3), Image.LANCZOS).save('" +
                               d.path("big.png") + "')\n";
        d.put("big.py", py);
        const std::string cmd = "/usr/bin/python3 " + d.path("big.py") + " && OMP_THREAD_LIMIT=1 tesseract " +
                                d.path("big.png") + " - --psm 0 > " + d.path("osd.txt") + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "tesseract failed (tools/setup-deps installs it)";
        const std::string osd = d.read("osd.txt");
        EXPECT_NE(osd.find(text::Format("Rotate: %d\n", angle)), std::string::npos) << angle << "\n" << osd;
    }
}

TEST(RotatePaint, HostileAnglesAndLengths) {
    struct Case {
        const char* keys;
        const char* want;
    };
    const Case cases[] = {
        {"angle: 45", "blocks[0].angle: 45 isn't a supported angle (use 90, 180 or 270) [line 2]"},
        {"angle: -90", "blocks[0].angle: -90 isn't a supported angle (use 90, 180 or 270) [line 2]"},
        {"angle: 1e16", "blocks[0].angle: 10000000000000000 isn't a supported angle (use 90, 180 or 270) [line 2]"},
        {"angle: -1e18", "blocks[0].angle: -1000000000000000000 isn't a supported angle (use 90, 180 or 270) [line 2]"},
        {"angle: 90, length: -30000", ""},  // runs the full width
        {"angle: 90, length: -1e300", ""},
        {"angle: 90, length: 1e16", "blocks[0].length: 1e+16 is too large (use at most 20000 dots) [line 2]"},
        {"angle: 90, length: 20001", "blocks[0].length: 20001 is too large (use at most 20000 dots) [line 2]"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(problems(std::string("blocks:\n  - {type: rotate, ") + k.keys + ", blocks: [a]}\n"), k.want)
            << k.keys;
    }
    // A length of 0 or less, however far below, runs the box's width.
    EXPECT_EQ(failure("blocks:\n  - {type: rotate, angle: 90, length: -1e300, blocks: [a]}\n", paper(80)), "");
    // A run under a dot is said at the block.
    EXPECT_EQ(failure("blocks:\n  - {type: rotate, angle: 90, length: 0.5, blocks: [a]}\n", paper(80)),
              "blocks[0]: the turned blocks would run 0 dots (use a length of at least a dot) [line 3]");
}

// Placement across the box: align names the side of the paper in either direction; the
// turned image is as wide as the group is tall.
TEST(RotatePaint, AlignNamesTheSideOfThePaper) {
    auto doc = [](const char* dir, const char* align) {
        return text::Format("version: 1\ndir: %s\nblocks:\n  - {type: rotate, angle: 90, align: %s, blocks: "
                            "[{type: heading, text: Up}]}\n",
                            dir, align);
    };
    std::map<std::string, std::pair<int64_t, int64_t>> ink;
    for (const char* align : {"left", "right", "center"}) {
        const pil::Image ltr = Render(Parse(doc("ltr", align)), paper(80)).Page;
        const pil::Image rtl = Render(Parse(doc("rtl", align)), paper(80)).Page;
        EXPECT_EQ(ltr.Bytes(), rtl.Bytes()) << align;
        ink[align] = inkCols(ltr);
    }
    const int64_t iw = upright(doc("ltr", "left"), paper(80), 520).H;
    const int64_t shift = 520 - iw;
    EXPECT_EQ(ink["right"].first - ink["left"].first, shift);
    EXPECT_EQ(ink["right"].second - ink["left"].second, shift);
    EXPECT_EQ(ink["center"].first - ink["left"].first, shift / 2);
}

// Quarter turns of long groups run 20000 dots at most, on canvases of a bounded size: a long
// list either renders cut to the box or stops with the canvas's message, in bounded memory.
TEST(RotatePaint, LongTurnsStayBounded) {
    if (support::kSanitized) GTEST_SKIP() << "memory is not measured under the sanitizers";
    for (int angle : {90, 270}) {
        for (int items : {30, 3000}) {
            std::string list;
            for (int i = 0; i < items; ++i) list += text::Format("%sItem number %d", i ? ", " : "", i);
            const std::string doc = text::Format(
                "version: 1\nblocks:\n  - {type: rotate, angle: %d, length: 20000, blocks: [{type: list, items: [%s]}]}\n",
                angle, list);
            const support::Usage u = support::MeasureForked([&] {
                try {
                    const Rendered r = Render(Parse(doc), paper(80));
                    return text::Format("rendered %d", r.Page.H);
                } catch (const Error& e) {
                    return e.Text();
                }
            });
            ASSERT_TRUE(u.ok) << angle << " " << items;
            if (items == 30) EXPECT_EQ(u.result.rfind("rendered ", 0), 0u) << u.result;
            else EXPECT_NE(u.result.find("more paper than 6 m at 80 mm"), std::string::npos) << u.result;
            EXPECT_LT(u.peakBytes, int64_t(300) << 20) << angle << " " << items;
        }
    }
}

}  // namespace
}  // namespace blocks
