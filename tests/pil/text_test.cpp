/*
 * Draws text on small grey pictures and compares the resulting bytes with independent references:
 * Pillow run through Python, masks rendered directly by the font and pasted by hand, or a second
 * drawing that must come out the same. Most cases go through a canvas that ties a picture to a
 * drawing state and logs what the text callback receives, so both pixels and reported positions
 * can be checked. The last group hangs a recorder on the drawing state before drawing; text is
 * then dropped or held back, and appears when the recorder is replayed or asked for a draft. A
 * recorder and its settings must therefore be in place before the text call they are meant to
 * affect.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pil/draw.h"
#include "pil/font.h"
#include "pil/internal.h"
#include "pil/upright.h"
#include "support/errors.h"
#include "support/run.h"

namespace {

using support::errorText;

// The root comes from a macro fixed when the test is built, so the working directory of the run
// does not matter.
std::string assetPath(const std::string& rel) { return std::string(SCRIVLET_SOURCE_DIR) + "/assets/" + rel; }

// Each font file is read once and its bytes are kept in a static map until the program ends; every
// call still opens a new font at the requested size. Map entries do not move when others are
// added, so the bytes passed on stay at one address.
pil::FontPtr open(const std::string& rel, double size) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(rel);
    if (it == cache.end()) {
        std::ifstream f(assetPath(rel), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        it = cache.emplace(rel, ss.str()).first;
    }
    return pil::OpenFont(it->second, size);
}

// The length is passed explicitly because pixels of value 0 are common and would otherwise end the
// string early.
std::string bytesOf(const pil::Image& im) { return std::string(reinterpret_cast<const char*>(im.data()), im.size()); }

// One call of the text callback. Text and mask are stored as copies, since the callback receives
// only a view and a reference, which need not outlive the call.
struct Seen {
    std::string text;
    std::string mask;
    int64_t w, h, x, y;
    std::string field;
};

// A drawing state whose text callback writes down what it was shown.
struct Canvas {
    // Must stay declared before the drawing state: members are initialised in declaration order,
    // and the state is built from this picture.
    pil::Image im;
    pil::Draw d;
    std::vector<Seen> seen;
    Canvas(int64_t w, int64_t h, uint32_t bg = 255) : im(pil::New("L", w, h, bg)), d(pil::NewDraw(im)) {
        d.OnText = [this](std::string_view t, const pil::Image& m, int64_t x, int64_t y) {
            seen.push_back({std::string(t), bytesOf(m), m.W, m.H, x, y, d.Field});
        };
    }
    // The callback holds the address of this object, so a copied canvas would go on logging into
    // the original's list.
    Canvas(const Canvas&) = delete;
};

// ---- against Pillow's ImageDraw.text ----

const std::string kPillowScript = std::string(support::kPyStripHinting) + R"PY(
import io, struct, sys
from PIL import Image, ImageDraw, ImageFont
for line in sys.stdin:
    path, size, x, y, text, anchor, fill = line.rstrip('\n').split('\t')
    f = ImageFont.truetype(io.BytesIO(strip(open(path, 'rb').read())), int(size), layout_engine=ImageFont.Layout.BASIC)
    im = Image.new('L', (160, 120), 200)
    ImageDraw.Draw(im).text((float(x), float(y)), bytes.fromhex(text).decode('utf-8'), fill=int(fill), font=f, anchor=anchor)
    print(im.tobytes().hex())
)PY";

// Hex keeps line feeds and tabs inside a text from breaking the tab-separated rows sent to Python;
// a line feed travels as 0a. Reading the bytes as unsigned keeps values from 0x80 up at two
// digits.
std::string toHex(const std::string& s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

// Anchors, fractional pen positions and multi-line spacing, pixel for pixel as Pillow 9.4
// draws them on the same FreeType (texts whose glyphs do not overlap, where the two agree).
TEST(TextPillow, DrawsAsPillow) {
    struct Row {
        const char* font;
        int size;
        double x, y;
        std::string text;
        const char* anchor;
        int fill;
    };
    const Row rows[] = {
        {"fonts/Inter-Regular.ttf", 20, 10, 10, "Hello", "la", 0},
        {"fonts/Inter-Regular.ttf", 20, 80.75, 60.25, "Middle", "mm", 30},
        {"fonts/Inter-Regular.ttf", 15, 150.5, 100.5, "Right d", "rd", 0},
        {"fonts/Inter-Regular.ttf", 15, 5.5, 50, "baseline", "ls", 90},
        {"fonts/Inter-Bold.ttf", 18, 10.3, 10.6, "Two\nlines here", "la", 0},
        {"fonts/JetBrainsMono-Regular.ttf", 14, 80, 60, "one\nlonger line\nx", "mm", 0},
        {"fonts/JetBrainsMono-Regular.ttf", 14, 150, 110, "a\nbb\nccc", "rd", 10},
        {"fonts/Inter-Regular.ttf", 16, 80, 20, "centre\nme", "ma", 0},
        {"fonts/Inter-Regular.ttf", 16, 150.25, 60, "right\naligned lines\n", "rs", 0},
        {"fonts/Inter-Regular.ttf", 12, -3.25, -2.75, "clipped at the edge", "la", 0},
        {"fonts/NotoSans-CondensedBold.ttf", 22, 100, 90, "CONDENSED", "mb", 0},
    };
    std::string input;
    for (const Row& r : rows) {
        char num[64];
        // Seventeen significant digits bring back the same double in Python, so both sides start
        // from an identical pen position: 10.3 is sent as 10.300000000000001.
        std::snprintf(num, sizeof num, "%.17g\t%.17g", r.x, r.y);
        // The field order must match the split in the Python script: path, size, x, y, text,
        // anchor, fill. The number buffer already holds x and y with the tab between them.
        input += assetPath(r.font) + "\t" + std::to_string(r.size) + "\t" + num + "\t" + toHex(r.text) + "\t" +
                 r.anchor + "\t" + std::to_string(r.fill) + "\n";
    }
    auto out = support::pillowCheck(kPillowScript, input);
    if (out.empty()) GTEST_SKIP() << "no Python with Pillow";
    ASSERT_EQ(out.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); i++) {
        const Row& r = rows[i];
        // Size and background must equal those in the script, because the whole picture is
        // compared and not just the letters.
        pil::Image im = pil::New("L", 160, 120, 200);
        pil::Draw d = pil::NewDraw(im);
        d.Text(r.x, r.y, r.text, *open(r.font, r.size), r.fill, r.anchor, 0, -1);
        EXPECT_EQ(toHex(bytesOf(im)), out[i]) << r.text << " " << r.anchor;
    }
}

// ---- drawing ----

TEST(Text, AnchorErrors) {
    auto f = open("fonts/Inter-Regular.ttf", 16);
    Canvas c(100, 60);
    struct Row {
        std::string text, anchor, err;
    };
    // The rows also fix the order of the checks. Length comes first, then the ban on t and b for
    // several lines, then whether the letters are known: "xs" passes the first two and fails on
    // the x. An empty expected message means that nothing was thrown.
    const Row rows[] = {
        {"a", "l", "anchor must be a 2 character string"},
        {"a", "lll", "anchor must be a 2 character string"},
        {"a\nb", "lt", "anchor not supported for multiline text"},
        {"a\nb", "rb", "anchor not supported for multiline text"},
        {"a", "lt", ""},
        {"a", "qq", "bad anchor specified"},
        {"a\nb", "xs", "bad anchor specified"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(errorText<pil::Error>([&] { c.d.Text(50, 30, r.text, *f, 0, r.anchor, 0, -1); }), r.err) << r.anchor;
    EXPECT_EQ(errorText<pil::Error>([&] { c.d.Text(NAN, 30, "a", *f, 0, "la", 0, -1); }),
              "coordinate is not a finite number");
    // 1e300 is finite, so it passes the check before this one and has to be caught by the range
    // check.
    EXPECT_EQ(errorText<pil::Error>([&] { c.d.Text(1e300, 30, "a", *f, 0, "la", 0, -1); }),
              "text position out of range");
}

// The empty string is the one exception to the two-character rule; a single "l" is still refused.
TEST(Text, EmptyAnchorIsLeftAscender) {
    auto f = open("fonts/Inter-Regular.ttf", 16);
    Canvas a(100, 60), b(100, 60);
    a.d.Text(10, 10, "Ag", *f, 0, "", 0, -1);
    b.d.Text(10, 10, "Ag", *f, 0, "la", 0, -1);
    EXPECT_EQ(bytesOf(a.im), bytesOf(b.im));
}

TEST(Text, InksAreClamped) {
    auto f = open("fonts/Inter-Bold.ttf", 30);
    struct Row {
        int fill;
        uint8_t want;
    };
    // Clamping differs visibly from keeping the low byte, which would turn 300 into 44 and -5 into
    // 251. The background of 128 equals none of the wanted values, so a pixel left undrawn fails
    // too.
    for (Row r : {Row{300, 255}, Row{-5, 0}, Row{77, 77}}) {
        Canvas c(100, 60, 128);
        c.d.Text(10, 10, "I", *f, r.fill, "la", 0, -1);
        auto m = f->render("I", 0, "la", 0, 0);
        // A fully covered mask pixel takes the ink exactly.
        bool found = false;
        // Partly covered pixels mix ink and background, so only those with mask value 255 are
        // compared. Mask pixel (x, y) lies on the canvas at the pen position plus the mask's own
        // offset.
        for (int64_t y = 0; y < m.Mask.H; y++)
            for (int64_t x = 0; x < m.Mask.W; x++)
                if (m.Mask.row(y)[x] == 255) {
                    found = true;
                    EXPECT_EQ(c.im.row(10 + m.Y + y)[10 + m.X + x], r.want) << r.fill;
                }
        // Without this the test would pass even if no pixel was fully covered and nothing had been
        // compared.
        EXPECT_TRUE(found);
    }
}

// What a pass leaves: the ink pasted through the font's mask at the whole-pixel place.
pil::Image expected(pil::Image im, pil::Font& f, double x, double y, std::string_view text,
                    std::initializer_list<std::pair<int, double>> passes, std::string_view anchor = "la") {
    // Each pass is an ink and a stroke width, laid over the ones before it, so the order matters.
    // The pen is split by truncation: for x = 10.5 the mask is placed from 10 and the remaining
    // 0.5 goes into rendering the glyphs.
    for (auto [ink, s] : passes) {
        double ix = std::trunc(x), iy = std::trunc(y);
        auto m = f.render(text, s, anchor, x - ix, y - iy);
        pil::fill2(im, uint32_t(ink), m.Mask, int64_t(ix) + m.X, int64_t(iy) + m.Y);
    }
    return im;
}

TEST(Text, StrokePasses) {
    auto f = open("fonts/Inter-Bold.ttf", 24);
    pil::Image grey = pil::New("L", 120, 60, 128);
    {
        // Stroke fill -1: one pass in the fill ink with the stroked mask.
        Canvas c(120, 60, 128);
        c.d.Text(10, 10, "Ab", *f, 40, "la", 2, -1);
        EXPECT_EQ(bytesOf(c.im), bytesOf(expected(grey, *f, 10, 10, "Ab", {{40, 2}})));
        ASSERT_EQ(c.seen.size(), 1u);
        EXPECT_EQ(c.seen[0].mask, bytesOf(f->render("Ab", 2, "la", 0, 0).Mask));
    }
    {
        // Stroke in 0 under a fill in 255; the callback sees the stroked mask once.
        Canvas c(120, 60, 128);
        // Two passes are drawn but one callback is expected. The mask checks show that it gets the
        // wider, stroked shape, rendered with the same half-pixel offset as the drawing.
        c.d.Text(10.5, 10, "Ab", *f, 255, "la", 2, 0);
        EXPECT_EQ(bytesOf(c.im), bytesOf(expected(grey, *f, 10.5, 10, "Ab", {{0, 2}, {255, 0}})));
        ASSERT_EQ(c.seen.size(), 1u);
        EXPECT_EQ(c.seen[0].mask, bytesOf(f->render("Ab", 2, "la", 0.5, 0).Mask));
        EXPECT_NE(c.seen[0].mask, bytesOf(f->render("Ab", 0, "la", 0.5, 0).Mask));
    }
    {
        // Stroke ink equal to the fill: only the stroke pass.
        Canvas c(120, 60, 128);
        // A fill of 300 counts as 255, which makes it equal to the stroke ink, so a single stroked
        // pass is expected.
        c.d.Text(10, 10, "Ab", *f, 300, "la", 1, 255);
        EXPECT_EQ(bytesOf(c.im), bytesOf(expected(grey, *f, 10, 10, "Ab", {{255, 1}})));
    }
    {
        // Stroke width 0 ignores the stroke fill.
        Canvas c(120, 60, 128);
        c.d.Text(10, 10, "Ab", *f, 0, "la", 0, 200);
        EXPECT_EQ(bytesOf(c.im), bytesOf(expected(grey, *f, 10, 10, "Ab", {{0, 0}})));
    }
}

TEST(Text, FractionalPenPositions) {
    auto f = open("fonts/Inter-Regular.ttf", 20);
    struct Row {
        double x, y;
        int64_t ix, iy;
        double fx, fy;
    };
    // The negative rows separate truncation from rounding down: -0.25 splits into 0 and -0.25, not
    // into -1 and 0.75. The fraction handed to the font can thus be negative.
    const Row rows[] = {{10.75, 5.5, 10, 5, 0.75, 0.5}, {-0.25, 3, 0, 3, -0.25, 0}, {-2.5, -1.75, -2, -1, -0.5, -0.75}};
    for (const Row& r : rows) {
        Canvas c(100, 50);
        c.d.Text(r.x, r.y, "Pen", *f, 0, "la", 0, -1);
        auto m = f->render("Pen", 0, "la", r.fx, r.fy);
        ASSERT_EQ(c.seen.size(), 1u);
        EXPECT_EQ(c.seen[0].x, r.ix + m.X) << r.x;
        EXPECT_EQ(c.seen[0].y, r.iy + m.Y) << r.y;
        EXPECT_EQ(c.seen[0].mask, bytesOf(m.Mask));
    }
}

TEST(Text, MultipleLines) {
    auto f = open("fonts/Inter-Regular.ttf", 16);
    // The distance between lines is the bottom edge of the box around "A" plus 4 pixels, whatever
    // letters the lines themselves hold.
    double spacing = f->GetBBox("A", "L", 0, "")[3] + 4;
    {
        Canvas c(200, 100);
        c.d.Text(10, 5, "a\nb", *f, 0, "la", 0, -1);
        ASSERT_EQ(c.seen.size(), 2u);
        auto first = f->render("a", 0, "la", 0, 0), second = f->render("b", 0, "la", 0, 0);
        EXPECT_EQ(c.seen[0].y, 5 + first.Y);
        EXPECT_EQ(c.seen[1].y, 5 + int64_t(spacing) + second.Y);
    }
    {
        // A final line feed gives an empty last line, which calls nothing.
        Canvas c(200, 100);
        c.d.Text(10, 5, "a\n", *f, 0, "la", 0, -1);
        ASSERT_EQ(c.seen.size(), 1u);
        EXPECT_EQ(c.seen[0].text, "a");
    }
    {
        // Blank lines draw (nothing) without calling back; stroke width joins the spacing.
        Canvas c(200, 100);
        // The second line holds a space and an em space, the third is empty. Both still take up
        // height, so "four" sits three spacings below the first line although it is only the
        // second callback.
        c.d.Text(10, 5, "one\n \xe2\x80\x83\n\nfour", *f, 0, "la", 2, -1);
        ASSERT_EQ(c.seen.size(), 2u);
        EXPECT_EQ(c.seen[1].text, "four");
        double sp = f->GetBBox("A", "L", 2, "")[3] + 2 + 4;
        EXPECT_EQ(c.seen[1].y, int64_t(5 + 3 * sp) + f->render("four", 2, "la", 0, 0).Y);
    }
    {
        // Right anchor: shorter lines move right by the difference in length.
        Canvas c(200, 100);
        c.d.Text(150, 50, "wide line\nab", *f, 0, "rd", 0, -1);
        double diff = f->GetLength("wide line") - f->GetLength("ab");
        // With the d anchor the last line stays at y = 50, so the first of the two lines goes one
        // spacing higher.
        double top = 50 - spacing;
        // The shorter line is also drawn with the right anchor, but its pen stands at 150 minus
        // the difference. Both lines therefore begin at the same left edge, 150 minus the longer
        // length.
        double left2 = 150 - diff;
        auto m = f->render("ab", 0, "rd", left2 - std::trunc(left2), 0);
        ASSERT_EQ(c.seen.size(), 2u);
        EXPECT_EQ(c.seen[1].x, int64_t(std::trunc(left2)) + m.X);
        EXPECT_EQ(c.seen[0].y, int64_t(std::trunc(top)) + f->render("wide line", 0, "rd", 0, top - std::trunc(top)).Y);
    }
}

TEST(Text, ALineFarLongerThanItsImageIsMadeOnlyWhereItLands) {
    // 200,000 letters: a mask of some 10 million by 50 pixels, were it made whole.
    auto f = open("fonts/Inter-Regular.ttf", 40);
    const std::string many(200000, 'W'), few(200, 'W');
    // The short line can stand in for the long one only if it covers the picture from both pen
    // positions. From -1000.25 a length over 1400 still reaches beyond 399, past the right edge at
    // 300.
    ASSERT_GT(f->GetLength(few), 1400);  // the few already run past the image
    for (double x : {-1000.25, 3.5}) {
        Canvas whole(300, 80), part(300, 80);
        part.d.Text(x, 10, many, *f, 0, "la", 0, -1);
        whole.d.Text(x, 10, few, *f, 0, "la", 0, -1);
        EXPECT_EQ(bytesOf(part.im), bytesOf(whole.im)) << x;
        ASSERT_EQ(part.seen.size(), 1u);
        // The text callback sees the part that was made, where it lies on the image.
        EXPECT_LE(part.seen[0].w, 300) << x;
        // The line starts at -1000.25 in the first round, so this shows that the part left of the
        // picture is cut off as well.
        EXPECT_GE(part.seen[0].x, 0) << x;
    }
    // Off the image entirely, nothing is made and nothing drawn.
    Canvas off(300, 80);
    // y = 500 lies far below the 80 rows of the picture.
    off.d.Text(0, 500, many, *f, 0, "la", 0, -1);
    EXPECT_EQ(bytesOf(off.im), std::string(300 * 80, char(255)));
}

// ---- the upright recorder ----

TEST(Upright, SkipDropsEverything) {
    auto f = open("fonts/Inter-Regular.ttf", 16);
    // Skip wins over Mirror: even with mirroring on, nothing is recorded for later.
    for (bool mirror : {false, true}) {
        Canvas c(100, 50);
        pil::Upright up;
        up.Skip = true;
        up.Mirror = mirror;
        c.d.Up = &up;
        std::string before = bytesOf(c.im);
        c.d.Text(10, 10, "gone", *f, 0, "l", 0, -1);  // not even the anchor is checked
        EXPECT_EQ(bytesOf(c.im), before);
        EXPECT_TRUE(c.seen.empty());
        EXPECT_TRUE(up.Items.empty());
    }
}

TEST(Upright, MirrorRecordsExtentsAndReplaysAtTheMirroredPlace) {
    auto f = open("fonts/Inter-Regular.ttf", 16);
    Canvas c(200, 50);
    pil::Upright up;
    up.Mirror = true;
    c.d.Up = &up;
    std::string blank = bytesOf(c.im);
    c.d.Field = "blocks[0].text";
    c.d.Text(40, 10, "centred\nlonger line", *f, 0, "mm", 0, -1);
    c.d.Field = "blocks[1].title";
    c.d.Text(190, 30, "right", *f, 0, "rs", 1, 0);
    // Changed before the replay on purpose: the callbacks must report the field that was set when
    // each text was recorded, not the current one.
    c.d.Field = "other";
    EXPECT_EQ(bytesOf(c.im), blank);
    EXPECT_TRUE(c.seen.empty());
    ASSERT_EQ(up.Items.size(), 2u);
    // The extent comes from the longest line alone. Around 40 it is split in half by the m anchor,
    // and with the r anchor it ends at 190; the stroke width of 1 is not added.
    double w1 = f->GetLength("longer line"), w2 = f->GetLength("right");
    EXPECT_EQ(up.Items[0].X0, 40 - 0.5 * w1);
    EXPECT_EQ(up.Items[0].X1, 40 - 0.5 * w1 + w1);
    EXPECT_EQ(up.Items[1].X0, 190 - w2);
    EXPECT_EQ(up.Items[1].X1, 190);

    // Replayed on a fresh state: each item lands at width - X1 .. width - X0.
    Canvas flipped(200, 50);
    up.Replay(flipped.d, 200);
    // Three callbacks from two items: one for each line of the first text, and one for the second,
    // whose stroke and fill passes count once.
    ASSERT_EQ(flipped.seen.size(), 3u);
    EXPECT_EQ(flipped.seen[0].field, "blocks[0].text");
    EXPECT_EQ(flipped.seen[2].field, "blocks[1].title");
    Canvas direct(200, 50);
    // The shift carries the old left edge to the mirrored one. Adding it to the original pen
    // position and drawing normally gives the same picture, so the letters are moved but not
    // reversed.
    double shift0 = (200 - up.Items[0].X1) - up.Items[0].X0;
    double shift1 = (200 - up.Items[1].X1) - up.Items[1].X0;
    direct.d.Text(40 + shift0, 10, "centred\nlonger line", *f, 0, "mm", 0, -1);
    direct.d.Text(190 + shift1, 30, "right", *f, 0, "rs", 1, 0);
    EXPECT_EQ(bytesOf(flipped.im), bytesOf(direct.im));
    EXPECT_EQ(shift1, 10 - (190 - w2));  // "right" now starts at 10
}

TEST(Upright, ReplayShift) {
    pil::Upright up;
    up.Mirror = true;
    std::vector<double> shifts;
    // The callback receives the distance to move, not the new position: (200 - 50) - 10 = 140.
    up.Defer(10, 50, [&](pil::Draw&, double s) { shifts.push_back(s); });
    pil::Image im = pil::New("L", 200, 10, 255);
    pil::Draw d = pil::NewDraw(im);
    up.Replay(d, 200);
    EXPECT_EQ(shifts, std::vector<double>{140});  // 10..50 becomes 150..190
}

TEST(Upright, BadAnchorRaisesOnlyOnReplay) {
    auto f = open("fonts/Inter-Regular.ttf", 16);
    Canvas c(100, 50);
    pil::Upright up;
    up.Mirror = true;
    c.d.Up = &up;
    // While mirroring, the call only records the text, so the faulty anchor goes unnoticed until
    // something really draws it, be it a replay or a draft.
    EXPECT_EQ(errorText<pil::Error>([&] { c.d.Text(10, 10, "x", *f, 0, "l", 0, -1); }), "");
    ASSERT_EQ(up.Items.size(), 1u);
    EXPECT_EQ(up.Items[0].X0, 10);  // an anchor that is not 2 bytes keeps x
    Canvas flipped(100, 50);
    EXPECT_EQ(errorText<pil::Error>([&] { up.Replay(flipped.d, 100); }), "anchor must be a 2 character string");
    pil::Image scratch;
    EXPECT_EQ(errorText<pil::Error>([&] { up.Draft(c.im, scratch); }), "anchor must be a 2 character string");
}

TEST(Upright, GroupsMoveAsOneUnit) {
    pil::Upright up;
    std::vector<std::pair<int, double>> calls;
    // Logs which recorded drawing ran and with what shift. The id is captured by value because the
    // parameter is gone by the time the drawing is replayed.
    auto rec = [&](int id) { return [&calls, id](pil::Draw&, double s) { calls.push_back({id, s}); }; };
    up.Group();  // not mirroring: no group
    EXPECT_FALSE(up.GroupOpen());
    up.Mirror = true;
    up.Group();
    up.Defer(20, 30, rec(1));
    // Groups are not counted: this second call opens no inner group, so the first End closes the
    // whole unit.
    up.Group();  // joins the open group
    up.Defer(5, 12, rec(2));
    up.End();
    up.End();  // nothing open: nothing happens
    up.Group();
    up.End();  // an empty group adds nothing
    up.Defer(60, 70, rec(3));
    ASSERT_EQ(up.Items.size(), 2u);
    // The group spans the smallest left and the largest right edge of its members, 5 and 30, and
    // not the edges of the one recorded first.
    EXPECT_EQ(up.Items[0].X0, 5);
    EXPECT_EQ(up.Items[0].X1, 30);
    EXPECT_EQ(up.Items[0].draws.size(), 2u);
    pil::Image im = pil::New("L", 100, 10, 255);
    pil::Draw d = pil::NewDraw(im);
    up.Replay(d, 100);
    // Both members of the group share the shift (100 - 30) - 5 = 65, which keeps their distance
    // from each other. The single item gets (100 - 70) - 60 = -30.
    std::vector<std::pair<int, double>> want = {{1, 65}, {2, 65}, {3, -30}};
    EXPECT_EQ(calls, want);
    // A group still open at replay time is not replayed.
    calls.clear();
    up.Group();
    up.Defer(0, 1, rec(4));
    up.Replay(d, 100);
    // The three finished drawings ran again, so a replay does not empty the list, and the fourth
    // was left out.
    EXPECT_EQ(calls.size(), 3u);
}

TEST(Upright, DraftDrawsRecordedTextOnACopy) {
    auto f = open("fonts/Inter-Regular.ttf", 16);
    Canvas c(120, 40);
    pil::Upright up;
    c.d.Up = &up;
    pil::Image scratch;
    // Comparing addresses shows whether a copy was made: with nothing to add, the canvas itself
    // comes back and scratch is not used.
    EXPECT_EQ(&up.Draft(c.im, scratch), &c.im);  // not mirroring
    up.Mirror = true;
    EXPECT_EQ(&up.Draft(c.im, scratch), &c.im);  // nothing recorded
    c.d.Text(10, 10, "draft", *f, 0, "la", 0, -1);
    // Left open on purpose. Unlike a replay, a draft also shows the text of an unfinished group.
    up.Group();
    c.d.Text(60, 10, "open", *f, 0, "la", 0, -1);
    std::string before = bytesOf(c.im);
    const pil::Image& out = up.Draft(c.im, scratch);
    EXPECT_EQ(&out, &scratch);
    EXPECT_EQ(bytesOf(c.im), before);  // the canvas itself is untouched
    // The draft puts the text at the positions it was recorded with, without the mirror shift, so
    // plain drawing at 10 and 60 is the reference.
    Canvas direct(120, 40);
    direct.d.Text(10, 10, "draft", *f, 0, "la", 0, -1);
    direct.d.Text(60, 10, "open", *f, 0, "la", 0, -1);
    EXPECT_EQ(bytesOf(out), bytesOf(direct.im));
    // The recorder is left as it was: one item, the group still open.
    EXPECT_EQ(up.Items.size(), 1u);
    EXPECT_TRUE(up.GroupOpen());
    // An open group alone is enough for a draft.
    pil::Upright only;
    only.Mirror = true;
    only.Group();
    EXPECT_EQ(&only.Draft(c.im, scratch), &scratch);
}

}  // namespace
