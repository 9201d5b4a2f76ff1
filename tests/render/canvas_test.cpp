// The canvas record: growth, the pen, finishing, and text.
#include "render/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "pil/draw.h"
#include "pil/image.h"
#include "pil/font.h"
#include "pil/upright.h"
#include "render/chain.h"
#include "render/rich.h"

namespace {

uint8_t px(const pil::Image& im, int64_t x, int64_t y) { return im.row(y)[x]; }

TEST(Canvas, StartsWhiteWithItsMeasures) {
    render::Canvas c(576, 24, 128, 0);
    EXPECT_EQ(c.Img.Mode, "L");
    EXPECT_EQ(c.Img.W, 576);
    EXPECT_EQ(c.Img.H, 128);
    EXPECT_EQ(c.Img.Bytes(), std::vector<uint8_t>(576 * 128, 255));
    EXPECT_EQ(c.D.Im, &c.Img);
    EXPECT_EQ(c.k(), 1);
    EXPECT_EQ(c.Left(), 24);
    EXPECT_EQ(c.Right(), 552);
    EXPECT_EQ(c.Inner(), 528);
    c.K = 3;
    EXPECT_EQ(c.k(), 3);
}

TEST(Canvas, EnsureGrowsByDoublingOrToTheNeed) {
    struct Row {
        double k;
        double y;
        double h;
        int64_t rows;  // height after the call, from 128
    };
    const Row rows[] = {
        {1, 0, 78, 128},  // needs exactly 128
        {1, 0, 79, 256},
        {1, 40, 100, 256},  // needs 190
        {1, 40, 500, 590},
        {3, 0, 0, 256},     // the room margin is 50 k: 150 rows, doubled
        {3, 0, 300, 450},
        {1, 0, -500, 128},
        {1, 10.9, 67.2, 128},  // 128.1 truncates to 128
    };
    for (const Row& r : rows) {
        render::Canvas c(20, 0, 128, r.k);
        c.D.Rectangle({0, 0, 19, 127}, 77, -1, 1);
        c.Y = r.y;
        c.Ensure(r.h);
        EXPECT_EQ(c.Img.H, r.rows) << r.h;
        EXPECT_EQ(c.Img.W, 20);
        EXPECT_EQ(c.Y, r.y);
        for (int64_t y = 0; y < c.Img.H; y++) ASSERT_EQ(px(c.Img, 5, y), y < 128 ? 77 : 255) << y;
    }
}

TEST(Canvas, DrawingStatesAndReferencesOutliveGrowth) {
    render::Canvas c(30, 0, 16, 1);
    pil::Upright up;
    c.D.Up = &up;
    c.D.Field = "blocks[0].text";
    pil::Image& img = c.Img;
    pil::Draw& d = c.D;
    const pil::Draw copy = c.D;
    c.Space(1000);
    ASSERT_GE(c.Img.H, 1050);
    EXPECT_EQ(&img, &c.Img);
    EXPECT_EQ(d.Im, &c.Img);
    EXPECT_EQ(d.Up, &up);
    EXPECT_EQ(d.Field, "blocks[0].text");
    d.Rectangle({0, 1040, 3, 1041}, 0, -1, 1);
    pil::Draw again = copy;
    again.Rectangle({10, 1045, 10, 1045}, 0, -1, 1);
    EXPECT_EQ(px(img, 2, 1041), 0);
    EXPECT_EQ(px(c.Img, 10, 1045), 0);

    // A moved canvas draws on its own image.
    render::Canvas moved = std::move(c);
    EXPECT_EQ(moved.D.Im, &moved.Img);
    moved.Ensure(5000);
    moved.D.Rectangle({1, 5900, 1, 5900}, 0, -1, 1);
    EXPECT_EQ(px(moved.Img, 1, 5900), 0);
    render::Canvas other(5, 0, 5, 1);
    other = std::move(moved);
    EXPECT_EQ(other.D.Im, &other.Img);
    EXPECT_EQ(px(other.Img, 1, 5900), 0);
}

TEST(Canvas, AbsurdHeightsFailInsteadOfAllocating) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double h : {std::nan(""), inf, -inf, 1e300}) {
        render::Canvas c(4, 0, 16, 1);
        EXPECT_THROW(c.Ensure(h), pil::Error) << h;
        EXPECT_EQ(c.Img.H, 16);
    }
    render::Canvas c(4, 0, 16, 1);
    c.Ensure(48000 - 50);
    EXPECT_EQ(c.Img.H, 48000);
    try {
        c.Ensure(48000 - 49);
        FAIL();
    } catch (const pil::Error& e) {
        EXPECT_EQ(std::string(e.what()), "the block would be 48001 rows tall, more than 6 m of paper (48000 rows)");
    }
    // At the screen factor the limit is three times as many rows.
    render::Canvas s(2, 0, 16, 3);
    s.Ensure(3 * 48000 - 150);
    EXPECT_EQ(s.Img.H, 3 * 48000);
    EXPECT_THROW(s.Space(3 * 48000), pil::Error);
    render::Canvas y(2, 0, 16, 1);
    y.Y = std::nan("");
    EXPECT_THROW(y.Ensure(1), pil::Error);
}

// A canvas wider than the paper needs (a group turned to run along the strip) holds at most
// the pixels of 6 m of the widest one: 608 dots by 48000 rows, times the screen factor squared.
TEST(Canvas, AWideBlockIsBoundedByItsPixels) {
    render::Canvas paperWide(608, 16, 16, 1);
    paperWide.Ensure(48000 - 50);  // the rows' bound meets first
    EXPECT_EQ(paperWide.Img.H, 48000);

    render::Canvas c(20032, 0, 16, 1);
    const int64_t most = 608 * 48000 / 20032;  // 1456
    c.Ensure(static_cast<double>(most - 50));
    EXPECT_EQ(c.Img.H, most);
    try {
        c.Ensure(static_cast<double>(most - 49));
        FAIL();
    } catch (const pil::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the block would be 1457 rows of 20032 dots, more paper than 6 m at 80 mm (1456 rows at this width)");
    }
    EXPECT_EQ(c.Img.H, most);
    render::Canvas s(3 * 20032, 0, 16, 3);
    s.Ensure(static_cast<double>(3 * most - 150));
    EXPECT_EQ(s.Img.H, 3 * most);
    EXPECT_THROW(s.Ensure(static_cast<double>(3 * most)), pil::Error);
}

TEST(Canvas, APageHasABoundOfItsOwn) {
    // A page past a block's 6 m grows on; 20 m of paper is its end.
    render::Canvas p(4, 0, 16, 1);
    p.Page = true;
    p.Ensure(48000);
    EXPECT_EQ(p.Img.H, 48050);
    p.Ensure(160000 - 50);
    EXPECT_EQ(p.Img.H, 160000);
    try {
        p.Ensure(160000);
        FAIL();
    } catch (const render::PageTooLong& e) {
        EXPECT_STREQ(e.what(), "the page would be more than 20.0 m long; a page can be at most 20.0 m");
    }
    EXPECT_EQ(p.Img.H, 160000);
    // A wide magnified page stops at 256 MB of pixels: 3 x 576 wide, 155344 rows, 6.5 m of paper.
    render::Canvas s(1728, 0, 16, 3);
    s.Page = true;
    s.Ensure(155344 - 150);
    EXPECT_EQ(s.Img.H, 155344);
    try {
        s.Ensure(155344 - 149);
        FAIL();
    } catch (const render::PageTooLong& e) {
        EXPECT_STREQ(e.what(), "the page would be more than 6.5 m long; a page can be at most 6.5 m");
    }
}

TEST(Canvas, FinishCutsBelowThePenAndPadding) {
    render::Canvas c(50, 5, 128, 1);
    c.Y = 200.5;
    const pil::Image out = c.Finish(16);
    EXPECT_EQ(out.W, 50);
    EXPECT_EQ(out.H, 216);
    render::Canvas d(50, 5, 128, 1);
    d.Space(10);
    d.D.Rectangle({0, 9, 49, 9}, 0, -1, 1);
    const pil::Image e = d.Finish(0);
    EXPECT_EQ(e.H, 10);
    EXPECT_EQ(px(e, 30, 9), 0);
}

// A finished page is cut where it lies: the same pixels as the copying cut, no copy.
TEST(Canvas, FinishingADoneCanvasCutsInPlace) {
    for (double pad : {0.0, 16.0, 300.0}) {
        render::Canvas c(40, 5, 128, 1);
        c.Space(500);
        c.D.Rectangle({3, 7, 30, 480}, 0, -1, 1);
        c.Y = 480.5;
        const pil::Image copied = c.Finish(pad);
        const uint8_t* pixels = c.Img.data();
        const pil::Image cut = std::move(c).Finish(pad);
        EXPECT_EQ(cut.W, 40);
        EXPECT_EQ(cut.H, static_cast<int64_t>(480.5 + pad));
        EXPECT_EQ(cut.Bytes(), copied.Bytes()) << pad;
        EXPECT_EQ(cut.data(), pixels) << "moved, not copied";
        EXPECT_EQ(c.Img.H, 0);  // NOLINT(bugprone-use-after-move): a finished canvas is empty
        EXPECT_EQ(c.D.Im, &c.Img);
    }
}

// A page grows to what it needs, not by doubling: the rows past the need would only be cut
// off again.
TEST(Canvas, APageGrowsToTheNeed) {
    render::Canvas p(8, 0, 1200, 1);
    p.Page = true;
    p.D.Rectangle({0, 0, 7, 1199}, 9, -1, 1);
    p.Y = 1190;
    p.Ensure(100);
    EXPECT_EQ(p.Img.H, 1340);
    for (int64_t y = 0; y < p.Img.H; y++) ASSERT_EQ(px(p.Img, 4, y), y < 1200 ? 9 : 255) << y;
    p.Ensure(90);  // room enough already
    EXPECT_EQ(p.Img.H, 1340);
}

TEST(Canvas, TypedAsksTheHook) {
    render::Canvas c(50, 5, 128, 1);
    EXPECT_EQ(c.Typed("serif", 20, 0).Face, "serif");
    EXPECT_EQ(c.Typed("serif", 20, 0).Size, 20);
    std::vector<int> inks;
    c.Type = [&](std::string_view face, double size, int ink) {
        inks.push_back(ink);
        return render::FaceSize{std::string(face) + "-bold", size * 2};
    };
    const auto fs = c.Typed("sans", 11, -1);
    EXPECT_EQ(fs.Face, "sans-bold");
    EXPECT_EQ(fs.Size, 22);
    EXPECT_EQ(inks, std::vector<int>{-1});
}

// Rows and columns that hold ink.
struct Ink {
    int64_t top = -1, bottom = -1, left = -1, right = -1, count = 0;
};
Ink inkOf(const pil::Image& im, int64_t x0 = 0, int64_t x1 = -1) {
    if (x1 < 0) x1 = im.W;
    Ink k;
    for (int64_t y = 0; y < im.H; y++)
        for (int64_t x = x0; x < x1; x++)
            if (px(im, x, y) < 255) {
                if (k.top < 0) k.top = y;
                k.bottom = y;
                if (k.left < 0 || x < k.left) k.left = x;
                k.right = std::max(k.right, x);
                k.count++;
            }
    return k;
}

// Bands of rows with ink, as (first, last) pairs.
std::vector<std::pair<int64_t, int64_t>> inkBands(const pil::Image& im) {
    std::vector<std::pair<int64_t, int64_t>> out;
    bool prev = false;
    for (int64_t y = 0; y < im.H; y++) {
        bool on = false;
        for (int64_t x = 0; x < im.W && !on; x++) on = px(im, x, y) < 255;
        if (on && !prev) out.push_back({y, y});
        if (on) out.back().second = y;
        prev = on;
    }
    return out;
}

double len(const char* face, double size, std::string_view text) { return render::Font(face, size)->GetLength(text); }

TEST(Paragraph, EmptyOrBlankTextIsOneEmptyLine) {
    for (const char* text : {"", "   ", "\t \t"}) {
        render::Canvas c(300, 10, 128, 1);
        c.Y = 5;
        const double h = c.Paragraph(text, render::P());
        EXPECT_EQ(h, 32);  // 24 x 1.32 = 31.68
        EXPECT_EQ(c.Y, 37);
        EXPECT_EQ(c.LastLineWidths, std::vector<double>{0});
        EXPECT_EQ(inkOf(c.Img).count, 0);
        render::Para still = render::P();
        still.Advance = false;
        EXPECT_EQ(c.Paragraph(text, still), 32);
        EXPECT_EQ(c.Y, 37);
    }
}

TEST(Paragraph, PitchRoundsHalfToEven) {
    struct Row {
        double size;
        double lineHeight;
        double pitch;
    };
    for (const Row& r : {Row{18, 1.25, 22}, Row{30, 1.25, 38}, Row{24, 1.32, 32}, Row{10, 1.25, 12}}) {
        render::Canvas c(300, 10, 128, 1);
        render::Para p = render::P();
        p.Size = r.size;
        p.LineHeight = r.lineHeight;
        EXPECT_EQ(c.Paragraph("Hi", p), r.pitch) << r.size;
        // Two lines sit one pitch apart whatever their ink.
        EXPECT_EQ(c.Paragraph("Hi\nHi", p), 2 * r.pitch) << r.size;
    }
}

TEST(Paragraph, RichRunsAreSetInTheirFaces) {
    render::Canvas c(576, 24, 128, 1);
    c.Paragraph("**Bold** and *slanted* `code`", render::P());
    const double want = len("sans-bold", 24, "Bold") + len("sans", 24, " and ") + len("sans-italic", 24, "slanted") +
                        len("sans", 24, " ") + len("mono", 24, "code");
    ASSERT_EQ(c.LastLineWidths.size(), 1u);
    EXPECT_DOUBLE_EQ(c.LastLineWidths[0], want);

    // Not rich: the markers stay and the text is plain.
    render::Canvas plain(576, 24, 128, 1);
    render::Para p = render::P();
    p.Rich = false;
    plain.Paragraph("**Bold** and *slanted* `code`", p);
    EXPECT_DOUBLE_EQ(plain.LastLineWidths[0], len("sans", 24, "**Bold** and *slanted* `code`"));

    // Bold ink is heavier than the same word plain.
    render::Canvas b(300, 0, 128, 1), n(300, 0, 128, 1);
    b.Paragraph("**Word**", render::P());
    n.Paragraph("Word", render::P());
    EXPECT_GT(inkOf(b.Img).count, inkOf(n.Img).count * 11 / 10);
    EXPECT_EQ(inkOf(b.Img).left, inkOf(n.Img).left);
}

TEST(Paragraph, WrapsAndRecordsEveryLineWidth) {
    render::Canvas c(200, 10, 128, 1);
    render::Para p = render::P();
    p.Size = 20;
    const double h = c.Paragraph("one two three four five six seven", p);
    const double pitch = 26;  // 26.4
    ASSERT_GE(c.LastLineWidths.size(), 2u);
    EXPECT_EQ(h, pitch * static_cast<double>(c.LastLineWidths.size()));
    for (double w : c.LastLineWidths) EXPECT_LE(w, 180);
    EXPECT_EQ(inkBands(c.Img).size(), c.LastLineWidths.size());
    const Ink ink = inkOf(c.Img);
    EXPECT_GE(ink.left, 9);  // a glyph may reach a dot left of its pen
    EXPECT_LE(ink.right, 190);
    EXPECT_GE(c.Img.H, static_cast<int64_t>(h) + 50);
}

TEST(Paragraph, TextPastTheCanvasBoundIsRefusedBeforeItIsLaidOut) {
    // 48000 rows of 26: 1844 lines below the pen at 0, less the room margin. A word of 3
    // million letters would take some 300,000; twelve MB of words more still.
    render::Canvas c(200, 10, 128, 1);
    EXPECT_EQ(c.LinesLeft(26), size_t((48000 - 50) / 26));
    EXPECT_EQ(c.LinesLeft(0.25), size_t(48000 - 50)) << "a line takes a row at least";
    std::string words;
    for (int i = 0; i < 2'000'000; ++i) words += "word ";
    render::Para p = render::P();
    p.Size = 20;
    for (const std::string& text : {std::string(3'000'000, 'x'), words}) {
        try {
            c.Paragraph(text, p);
            ADD_FAILURE() << "no error";
        } catch (const pil::Error& e) {
            EXPECT_EQ(std::string(e.what()), "the block would be more than 48020 rows tall, more than 6 m of paper "
                                             "(48000 rows)");
        }
        EXPECT_EQ(c.Img.H, 128) << "nothing grew";
        EXPECT_EQ(c.Y, 0);
    }
    // What fits below the pen is set as ever: a pen further down leaves fewer lines.
    c.Y = 47000;
    EXPECT_EQ(c.LinesLeft(26), size_t((48000 - 50 - 47000) / 26));
    EXPECT_EQ(c.Paragraph(std::string(10, 'x'), p), 26);
    EXPECT_THROW(c.Paragraph(std::string(50000, 'x'), p), pil::Error);
    // A page's bound is a page's.
    render::Canvas page(200, 10, 128, 1);
    page.Page = true;
    EXPECT_THROW(page.Paragraph(words, p), render::PageTooLong);
}

TEST(Paragraph, AlignsLeftCentreOrRight) {
    struct Row {
        const char* align;
        double share;  // of the free room left of the line
    };
    for (const Row& r : {Row{"left", 0}, Row{"center", 0.5}, Row{"right", 1}, Row{"", 1}, Row{"middle", 1}}) {
        render::Canvas c(400, 20, 128, 1);
        render::Para p = render::P();
        p.Align = r.align;
        c.Paragraph("IIII", p);
        const double lw = c.LastLineWidths[0];
        const double start = 20 + (360 - lw) * r.share;
        const Ink ink = inkOf(c.Img);
        EXPECT_NEAR(static_cast<double>(ink.left), start, 4) << r.align;
        EXPECT_NEAR(static_cast<double>(ink.right), start + lw, 5) << r.align;
    }
    // An own left edge and width.
    render::Canvas c(400, 20, 128, 1);
    render::Para p = render::P();
    p.X = 100;
    p.W = 100;
    p.Align = "right";
    c.Paragraph("IIII", p);
    EXPECT_NEAR(static_cast<double>(inkOf(c.Img).right), 200, 5);
}

TEST(Paragraph, MinGapKeepsWhiteBetweenInkOfLines) {
    // A tight pitch: capitals over descenders would touch.
    render::Para p = render::P();
    p.Size = 30;
    p.LineHeight = 0.8;
    p.W = 60;
    const char* text = "Hgy Hgy Hgy";
    render::Canvas tight(200, 10, 128, 1);
    const double h0 = tight.Paragraph(text, p);
    EXPECT_EQ(h0, 3 * 24);
    p.MinGap = 3;
    render::Canvas spaced(200, 10, 128, 1);
    const double h3 = spaced.Paragraph(text, p);
    EXPECT_GT(h3, h0);
    const auto bands = inkBands(spaced.Img);
    ASSERT_EQ(bands.size(), 3u);
    for (std::size_t i = 1; i < bands.size(); i++) EXPECT_GE(bands[i].first - bands[i - 1].second - 1, 3);
    EXPECT_LT(inkBands(tight.Img).size(), 3u);  // without the gap the lines run into each other
}

TEST(Paragraph, TheTextHookSetsTheWholeParagraphInItsLargestSize) {
    render::Canvas c(400, 20, 128, 1);
    std::vector<std::string> asked;
    c.Type = [&](std::string_view face, double size, int ink) {
        asked.push_back(std::string(face) + "/" + std::to_string(ink));
        if (face == "sans-bold") return render::FaceSize{"serif-bold", 30};
        return render::FaceSize{std::string(face), size};
    };
    render::Para p = render::P();
    p.Ink = 7;
    const double h = c.Paragraph("**big** small", p);
    EXPECT_EQ(h, 40);  // 30 x 1.32 = 39.6
    EXPECT_EQ(asked, (std::vector<std::string>{"sans-bold/7", "sans/7", "sans/-1"}));
    EXPECT_DOUBLE_EQ(c.LastLineWidths[0], len("serif-bold", 30, "big") + len("sans", 30, " small"));
}

TEST(Paragraph, EachLineIsOneItemInAMirroredBlock) {
    render::Canvas c(200, 10, 128, 1);
    pil::Upright up;
    up.Mirror = true;
    c.D.Up = &up;
    c.Paragraph("**a** b\nc *d* e", render::P());
    EXPECT_EQ(up.Items.size(), 2u);
    EXPECT_FALSE(up.GroupOpen());
    EXPECT_EQ(inkOf(c.Img).count, 0);
}

TEST(Measure, TrackingAddsGapsBetweenUnits) {
    render::Canvas c(200, 10, 128, 3);
    EXPECT_EQ(c.Measure("", "sans", 24, 2), 0);
    EXPECT_EQ(c.Measure("", "sans", 24, 0), 0);
    const double units = len("sans", 24, "a") + len("sans", 24, "b") + len("sans", 24, "c") + len("sans", 24, "d");
    EXPECT_DOUBLE_EQ(c.Measure("abcd", "sans", 24, 2), units + 18);
    EXPECT_DOUBLE_EQ(c.Measure("abcd", "sans", 24, 0), len("sans", 24, "abcd"));
    c.K = 1;
    EXPECT_DOUBLE_EQ(c.Measure("abcd", "sans", 24, 2), units + 6);
    EXPECT_THROW(c.Measure("a", "sans", std::nan(""), 0), pil::Error);
    EXPECT_THROW(c.DrawText(std::numeric_limits<double>::infinity(), 10, "a", "sans", 24, 0, 0), pil::Error);
    render::Para p = render::P();
    p.LineHeight = std::nan("");
    EXPECT_THROW(c.Paragraph("a", p), pil::Error);
}

TEST(DrawText, TrackedRunsSpreadAndReturnTheirAdvance) {
    render::Canvas c(400, 10, 128, 1);
    const double plain = c.DrawText(10, 40, "HHHH", "sans", 24, 0, 0);
    EXPECT_DOUBLE_EQ(plain, len("sans", 24, "HHHH"));
    render::Canvas t(400, 10, 128, 1);
    const double tracked = t.DrawText(10, 40, "HHHH", "sans", 24, 0, 10);
    EXPECT_DOUBLE_EQ(tracked, 4 * len("sans", 24, "H") + 30);
    EXPECT_NEAR(static_cast<double>(inkOf(t.Img).right - inkOf(c.Img).right), 30, 2);
    // The run sits on its baseline.
    EXPECT_LE(inkOf(t.Img).bottom, 40);
    EXPECT_GE(inkOf(t.Img).bottom, 38);

    render::Canvas m(400, 10, 128, 1);
    pil::Upright up;
    up.Mirror = true;
    m.D.Up = &up;
    m.DrawText(10, 40, "HHHH", "sans", 24, 0, 10);
    ASSERT_EQ(up.Items.size(), 1u);
    EXPECT_EQ(up.Items[0].draws.size(), 4u);
    EXPECT_FALSE(up.GroupOpen());
}

TEST(TextLine, FitsOnOneLineWrapsOrRunsPastWhenTracked) {
    render::Canvas c(300, 10, 128, 1);
    render::LineOpts o = render::L(18);
    EXPECT_EQ(c.TextLine("short", o), 22);
    EXPECT_EQ(c.Y, 22);
    const char* longText = "a text much too long for the narrow width";
    o.W = 100;
    render::Canvas w(300, 10, 128, 1);
    const double h = w.TextLine(longText, o);
    EXPECT_GT(h, 22);
    EXPECT_EQ(static_cast<int64_t>(h) % 22, 0);
    EXPECT_EQ(w.Y, h);
    EXPECT_LE(inkOf(w.Img).right, 111);
    o.Tracking = 1;
    render::Canvas t(400, 10, 128, 1);
    EXPECT_EQ(t.TextLine(longText, o), 22);
    EXPECT_GT(inkOf(t.Img).right, 200);

    // Capitals, and the hook's face for the measure.
    render::Canvas up(300, 10, 128, 1), caps(300, 10, 128, 1);
    render::LineOpts u = render::L(18);
    u.Upper = true;
    up.TextLine("hello \xce\xac", u);  // Greek alpha with tonos loses its accent
    caps.TextLine("HELLO \xce\x91", render::L(18));
    EXPECT_EQ(up.Img.Bytes(), caps.Img.Bytes());
}

TEST(TextLine, AlignsInItsWidth) {
    render::Canvas c(300, 10, 128, 1);
    render::LineOpts o = render::L(20);
    o.Align = "right";
    c.TextLine("III", o);
    EXPECT_NEAR(static_cast<double>(inkOf(c.Img).right), 290, 4);
}

TEST(FitSize, LowersByOneUntilTheTextFits) {
    render::Canvas c(300, 10, 128, 1);
    const char* text = "Fitting text";
    const double size = c.FitSize(text, "sans", 60, 8, 100);
    EXPECT_LE(c.Measure(text, "sans", size, 0), 100);
    EXPECT_GT(c.Measure(text, "sans", size + 1, 0), 100);
    EXPECT_EQ(size, std::trunc(size));
    EXPECT_EQ(c.FitSize(text, "sans", 7.5, 8, 10), 7.5);  // at or below least: unchanged
    EXPECT_EQ(c.FitSize(text, "sans", 8, 8, 10), 8);
    EXPECT_EQ(c.FitSize(text, "sans", 10.5, 8, 10), 7.5);  // may end one unit below least
    // No font is under a pixel: a text that never fits ends at least quickly.
    EXPECT_EQ(c.FitSize(text, "sans", 20.5, -1e9, -5), -1e9 - 0.5);
    EXPECT_THROW(c.FitSize(text, "sans", std::nan(""), 8, 10), pil::Error);
}

// Characters with no look of their own, on a page as it is rendered (right-to-left text on,
// a fallback chain installed, so that a face's visible glyph for one could be found): they are
// never drawn and never missing, while joiners still join and direction marks still steer.
class Invisible : public ::testing::Test {
protected:
    static constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    void SetUp() override {
        // The system's DejaVu Sans (Debian's fonts-dejavu-core) draws the Arabic and Hebrew.
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no " << kDejaVu;
        render::EnableBidi();
        render::Chain chain;
        chain.Files = {kDejaVu};
        render::SetChain(chain);
        (void)render::TakeMissing();
    }
    void TearDown() override {
        render::Bidi = false;
        pil::LayoutHook = nullptr;
        render::ClearChain();
    }
    static std::vector<uint8_t> page(const std::string& text) {
        render::Canvas c(576, 24, 128, 1);
        c.Paragraph(text, render::P());
        return c.Img.Bytes();
    }
};

TEST_F(Invisible, NeverDrawnNorMissing) {
    struct Case {
        const char* name;
        std::string text, same;
    } cases[] = {
        {"zero width non-joiner", "a\u200Cb", "ab"},
        {"zero width joiner", "a\u200Db", "ab"},
        {"left-to-right mark", "a\u200Eb", "ab"},
        {"right-to-left mark", "a\u200Fb", "ab"},
        {"zero width space", "zero\u200Bwidth", "zerowidth"},
        {"soft hyphen", "soft\u00ADhyphen", "softhyphen"},
        {"word joiner", "word\u2060joiner", "wordjoiner"},
        {"byte order mark", "bom\uFEFFx", "bomx"},
        {"variation selector", "\u2764\uFE0F", "\u2764"},
        {"Mongolian vowel separator", "a\u180Eb", "ab"},
        {"Hangul filler", "a\u3164b", "ab"},
        {"tag", "a\U000E0041b", "ab"},
        // ZWJ after beh: the initial form, here in a left-to-right line and alone.
        {"beh and a joiner among Latin", "x \u0628\u200D y", "x \uFE91 y"},
        {"beh and a joiner", "\u0628\u200D", "\uFE91"},
        // The Persian word "mikhaham" keeps its two parts apart, with no mark between them.
        {"Persian with a non-joiner", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
         "\uFEE3\uFBFD\uFEA7\uFEEE\uFE8D\uFEEB\uFEE2"},
        {"beh, non-joiner, beh", "\u0628\u200C\u0628", "\uFE8F\uFE8F"},
        {"beh, joiner, beh", "\u0628\u200D\u0628", "\uFE91\uFE90"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(page(c.text) == page(c.same)) << c.name;
        EXPECT_EQ(render::TakeMissing(), std::vector<char32_t>{}) << c.name;
    }
    // A soft hyphen never breaks a line: the word moves whole, unhyphenated.
    render::Canvas narrow(120, 0, 128, 1);
    narrow.Paragraph("a soft\u00ADhyphen", render::P());
    render::Canvas plain(120, 0, 128, 1);
    plain.Paragraph("a softhyphen", render::P());
    EXPECT_TRUE(narrow.Img.Bytes() == plain.Img.Bytes());
    EXPECT_EQ(narrow.LastLineWidths, plain.LastLineWidths);
}

TEST_F(Invisible, DirectionMarksStillSteer) {
    // A right-to-left mark first makes the paragraph right to left: the "!" that ends it goes to
    // the left of the Latin word, as in the same line with a Hebrew letter first.
    const auto laid = render::LayoutSpans({{"\u200Fabc!", "sans"}}, 24, 500);
    ASSERT_EQ(laid.size(), 1u);
    std::string drawn;
    for (const render::Piece& p : laid[0]) drawn += p.Text;
    EXPECT_EQ(drawn.substr(0, 1), "!");
    EXPECT_EQ(render::StartAlign("\u200Fabc"), "right");
    EXPECT_EQ(render::StartAlign("\u200Eabc"), "left");
    // Its glyph is gone, its steering stays: the line is drawn "!abc", not "abc!".
    EXPECT_FALSE(page("\u200Fabc!") == page("abc!"));
    const auto again = render::LayoutSpans({{"\u200Fabc!", "sans"}}, 24, 500);
    EXPECT_EQ(render::LineWidth(again[0], 24), render::LineWidth(render::LayoutSpans({{"abc!", "sans"}}, 24, 500)[0], 24));
}

TEST_F(Invisible, SpacingOpensNoGapAroundThem) {
    using Units = std::vector<std::string>;
    EXPECT_EQ(render::trackUnits("a\u200Bb"), (Units{"a\u200B", "b"}));
    EXPECT_EQ(render::trackUnits("\u00ADab"), (Units{"\u00ADa", "b"}));
    EXPECT_EQ(render::trackUnits("a\u200B\u2060"), (Units{"a\u200B\u2060"}));
    // A joiner keeps joined letters one unit; a non-joiner lets them part.
    EXPECT_EQ(render::trackUnits("\u0628\u200D\u0628"), (Units{"\u0628\u200D\u0628"}));
    EXPECT_EQ(render::trackUnits("\u0628\u200C\u0628"), (Units{"\u0628", "\u0628\u200C"}));
}

}  // namespace
