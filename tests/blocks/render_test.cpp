// The render road with test painters: pages, crops, gaps, bleed, mirroring, seeds,
// failures, warnings, the fill check and the text hook.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "blocks/probe.h"
#include "blocks/render.h"
#include "blocks/render_internal.h"
#include "pil/draw.h"
#include "support/usage.h"
#include "sys/file.h"

namespace blocks {
namespace {

using PaintFn = std::function<void(Ctx&, render::Canvas&)>;

// A block whose painter is the test's function.
class Painter : public Record {
public:
    PaintFn paint;
    void Paint(Ctx& c, render::Canvas& canvas) override { paint(c, canvas); }
};
class TitledPainter : public Painter, public titled {};
class BleedPainter : public Painter, public bleeder {
public:
    double want = 0;
    double wantBleed(Ctx&) override { return want; }
};

void rect(render::Canvas& c, double x0, double y0, double x1, double y1, int fill = 0) {
    c.D.Exact().Rectangle({x0, y0, x1, y1}, fill, -1, 0);
}

// Ink h rows high across the content box, one white row above and below.
PaintFn inkBand(int64_t h) {
    return [h](Ctx&, render::Canvas& c) {
        c.Ensure(static_cast<double>(h + 2));
        rect(c, static_cast<double>(c.M), c.Y + 1, static_cast<double>(c.W - c.M - 1), c.Y + static_cast<double>(h));
        c.Y += static_cast<double>(h + 2);
    };
}

PaintFn blank(double h) {
    return [h](Ctx&, render::Canvas& c) { c.Space(h); };
}

template <class P = Painter>
P* add(Document& doc, PaintFn fn, std::string kind = "text") {
    auto p = std::make_unique<P>();
    p->paint = std::move(fn);
    p->kind = std::move(kind);
    p->path = "blocks[" + std::to_string(doc.Blocks.size()) + "]";
    p->line = static_cast<int>(doc.Blocks.size()) + 2;
    P* raw = p.get();
    doc.Blocks.Items.push_back(std::move(p));
    return raw;
}

// The rows of the page that hold ink, as runs [first, last].
std::vector<std::pair<int64_t, int64_t>> inkRuns(const pil::Image& im) {
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (int64_t y = 0; y < im.H; ++y) {
        bool ink = false;
        for (int64_t x = 0; x < im.W; ++x) ink = ink || im.row(y)[x] < 128;
        if (!ink) continue;
        if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
        else runs.push_back({y, y});
    }
    return runs;
}

Options screen(int64_t k) {
    Options o;
    o.Screen = k;
    return o;
}

TEST(Render, EmptyDocumentPage) {
    struct Case {
        int64_t paper, screen, w, h;
    };
    const Case cases[] = {{80, 0, 576, 8}, {58, 0, 384, 6}, {80, 3, 1728, 24}};
    for (const Case& c : cases) {
        Document doc;
        doc.Paper = c.paper;
        doc.Warnings.push_back(Error("title", 1, "odd title"));
        const Rendered r = Render(doc, screen(c.screen));
        EXPECT_EQ(r.Page.W, c.w);
        EXPECT_EQ(r.Page.H, c.h);
        EXPECT_EQ(r.Page.Mode, "L");
        EXPECT_TRUE(inkRuns(r.Page).empty());
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_EQ(r.Warnings[0].Msg, "odd title");
    }
}

TEST(Render, GapsBetweenInk) {
    struct Case {
        bool firstTitled, secondTitled;
        int64_t screen, gap;
    };
    const Case cases[] = {
        {false, false, 0, 4}, {true, false, 0, 6}, {false, true, 0, 6},
        {false, false, 3, 12}, {true, false, 3, 18},
    };
    for (const Case& c : cases) {
        Document doc;
        if (c.firstTitled) add<TitledPainter>(doc, inkBand(10), "heading");
        else add(doc, inkBand(10));
        if (c.secondTitled) add<TitledPainter>(doc, inkBand(10), "heading");
        else add(doc, inkBand(10));
        const Rendered r = Render(doc, screen(c.screen));
        const auto runs = inkRuns(r.Page);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].first, 1);  // the first inked block is never moved
        EXPECT_EQ(runs[1].first - runs[0].second - 1, c.gap) << c.firstTitled << c.secondTitled << c.screen;
        // The page ends the padding below the last block's pen.
        const int64_t k = std::max<int64_t>(1, c.screen);
        EXPECT_EQ(r.Page.H, runs[1].second + 2 + 8 * k);
    }
}

TEST(Render, WhiteAlreadyEnoughIsNotWidened) {
    struct Case {
        int64_t spacer, gap;
        const char* why;
    };
    const Case cases[] = {
        {10, 12, "a spacer adds its height to the white run; a gap that is already wide stays as it is"},
        {1, 4, "a spacer of 1 row still leaves the white short: the next block moves by 1"},
        {0, 4, "a block with neither ink nor height adds nothing"},
    };
    for (const Case& c : cases) {
        Document doc;
        add(doc, inkBand(10));
        add(doc, blank(c.spacer), "spacer");
        add(doc, inkBand(10));
        const auto runs = inkRuns(Render(doc, {}).Page);
        ASSERT_EQ(runs.size(), 2u) << c.why;
        EXPECT_EQ(runs[1].first - runs[0].second - 1, c.gap) << c.why;
    }
}

TEST(Raster, KeepsInkOutsideTheBox) {
    Document doc;
    // Ink 5 rows above the start row and 10 dots into the left pad.
    add(doc, [](Ctx&, render::Canvas& c) {
        rect(c, static_cast<double>(c.M - 10), c.Y - 5, static_cast<double>(c.M + 20), c.Y + 4);
        c.Y += 20;
    });
    add(doc, blank(12), "spacer");
    Ctx c = NewCtx(doc, {});
    c.bleed = c.St->Margin;
    const keptImage& k = c.raster(doc.Blocks[0], 520);
    EXPECT_EQ(k.Box.top, 155);
    EXPECT_EQ(k.Box.first, 0);
    EXPECT_EQ(k.Box.last, 9);
    EXPECT_EQ(k.Box.left, 10);  // the content edge, 10 columns into the kept image
    EXPECT_EQ(k.Img.W, 530);
    EXPECT_EQ(k.Img.H, 25);
    // Asked again: the same kept image, not painted again.
    EXPECT_EQ(&c.raster(doc.Blocks[0], 520), &k);

    // Nothing painted: the nominal box only, from row 160 to the pen, without the pad.
    const keptImage& e = c.raster(doc.Blocks[1], 520);
    EXPECT_EQ(e.Box.first, -1);
    EXPECT_EQ(e.Box.last, -1);
    EXPECT_EQ(e.Img.W, 520);
    EXPECT_EQ(e.Img.H, 12);
    EXPECT_EQ(e.Box.top, 160);

    // On the page the ink lands 10 dots left of the margin and at the very top.
    const Rendered r = Render(doc, {});
    EXPECT_LT(r.Page.row(0)[28 - 10], 128);
    EXPECT_EQ(r.Page.row(0)[28 - 11], 255);
}

TEST(Raster, BleedAndPad) {
    struct Case {
        bool bleeds;
        double want;
        int64_t screen, wantCanvas, wantM;
    };
    const Case cases[] = {
        {false, 0, 0, 520 + 32, 16},
        {false, 0, 3, 1728 - 2 * 84 + 96, 48},
        {true, 1000, 0, 576, 28},   // the whole margin, no pad
        {true, 5, 0, 530, 5},
        {true, -7, 0, 520, 0},
        {true, std::nan(""), 0, 520, 0},
    };
    for (const Case& t : cases) {
        Document doc;
        int64_t gotW = 0, gotM = 0;
        PaintFn fn = [&](Ctx&, render::Canvas& c) {
            gotW = c.W;
            gotM = c.M;
            rect(c, 0, c.Y, static_cast<double>(c.W - 1), c.Y + 3);
            c.Y += 4;
        };
        if (t.bleeds) add<BleedPainter>(doc, fn, "image")->want = t.want;
        else add(doc, fn);
        const Rendered r = Render(doc, screen(t.screen));
        EXPECT_EQ(gotW, t.wantCanvas);
        EXPECT_EQ(gotM, t.wantM);
        // Placed so that the content edge falls on the page margin.
        const auto margin = static_cast<int64_t>(28 * std::max<int64_t>(1, t.screen));
        int64_t first = -1;
        for (int64_t x = 0; x < r.Page.W && first < 0; ++x) first = r.Page.row(0)[x] < 128 ? x : -1;
        EXPECT_EQ(first, margin - gotM) << t.want;
    }
}

TEST(Raster, CanvasServices) {
    Document doc;
    std::string field;
    double startY = 0;
    std::string face;
    Painter* p = add(doc, [&](Ctx& c, render::Canvas& cv) {
        field = cv.D.Field;
        startY = cv.Y;
        face = c.Face;
        EXPECT_EQ(c.cur, &doc.Blocks[0].common());
        EXPECT_EQ(cv.K, 1);
    }, "signature");
    p->space = "m";
    p->face = "serif";
    Render(doc, {});
    EXPECT_EQ(field, "name");
    EXPECT_EQ(startY, 174);
    EXPECT_EQ(face, "serif");

    EXPECT_EQ(mainField("line-items"), "items");
    EXPECT_EQ(mainField("divider"), "");
}

// A pen in the handwritten style: a rectangle's strokes as the kept image shows them.
pil::Image strokes(Ctx& c, Block& b) { return c.raster(b, 300).Img; }

TEST(Raster, PenSeeds) {
    Document doc;
    doc.Style = "handwritten";
    PaintFn box = [](Ctx&, render::Canvas& c) {
        c.Ensure(80);
        c.D.Rectangle({static_cast<double>(c.M) + 10, c.Y + 10, static_cast<double>(c.M) + 200, c.Y + 60}, -1, 0, 3);
        c.Y += 70;
    };
    Painter* a = add(doc, box);
    add(doc, box);
    Painter* b = add(doc, box);
    a->id = "card";
    b->id = "card";
    Ctx c = NewCtx(doc, {});
    const pil::Image ia = strokes(c, doc.Blocks[0]);
    const pil::Image ib = strokes(c, doc.Blocks[2]);
    const pil::Image plain = strokes(c, doc.Blocks[1]);
    EXPECT_EQ(ia.Bytes(), ib.Bytes());      // same id: same strokes anywhere
    EXPECT_NE(ia.Bytes(), plain.Bytes());   // no id: the path is the seed
    Ctx other = NewCtx(doc, {});
    other.Seed = "another";
    EXPECT_NE(strokes(other, doc.Blocks[0]).Bytes(), ia.Bytes());
}

TEST(Render, PainterFailureStopsTheRender) {
    Document doc;
    for (int i = 0; i < 4; ++i) {
        add(doc, [](Ctx& c, render::Canvas& cv) {
            c.Warn("doubtful");
            inkBand(4)(c, cv);
        });
    }
    add(doc, [](Ctx& c, render::Canvas&) { c.Fail("try less", "can't draw %d things", 7); });
    try {
        Render(doc, {});
        FAIL() << "rendered";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "blocks[4]: can't draw 7 things (try less) [line 6]");
    }

    Document pilDoc;
    add(pilDoc, inkBand(3));
    add(pilDoc, [](Ctx&, render::Canvas&) { throw pil::Error("bad picture"); });
    try {
        Render(pilDoc, {});
        FAIL() << "rendered";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "blocks[1]: bad picture");
    }

    // A painter that asks for absurd room fails its block instead of allocating.
    Document huge;
    add(huge, [](Ctx&, render::Canvas& cv) { cv.Space(1e12); });
    try {
        Render(huge, {});
        FAIL() << "rendered";
    } catch (const Error& e) {
        EXPECT_EQ(e.Path, "blocks[0]");
    }
}

TEST(Render, WarningsOncePerPathAndMessage) {
    Document doc;
    doc.Warnings.push_back(Error("blocks[0]", 2, "decoded oddly"));
    for (int i = 0; i < 2; ++i) {
        add(doc, [](Ctx& c, render::Canvas& cv) {
            c.Warn("doubtful %d", 1);
            c.Warn("doubtful %d", 1);
            inkBand(4)(c, cv);
        });
    }
    const Rendered r = Render(doc, {});
    ASSERT_EQ(r.Warnings.size(), 3u);
    EXPECT_EQ(r.Warnings[0].Text(), "blocks[0]: decoded oddly [line 2]");
    EXPECT_EQ(r.Warnings[1].Text(), "blocks[0]: doubtful 1");
    EXPECT_EQ(r.Warnings[2].Text(), "blocks[1]: doubtful 1");
}

// A black fill of rows x (share of the content width), split down the middle by a white
// gap of that many dots when gap is above 0.
PaintFn fill(int64_t rows, double share, double gap = 0) {
    return [rows, share, gap](Ctx&, render::Canvas& c) {
        c.Ensure(static_cast<double>(rows));
        const double w = std::round(share * static_cast<double>(c.W - 2 * c.M));
        const double x0 = static_cast<double>(c.M), y1 = c.Y + static_cast<double>(rows - 1);
        rect(c, x0, c.Y, x0 + w - 1, y1);
        if (gap > 0) rect(c, x0 + std::round(w / 2), c.Y, x0 + std::round(w / 2) + gap - 1, y1, 255);
        c.Y += static_cast<double>(rows);
    };
}

// A container: stacks its children and pastes the result at its content edge.
class Box : public Painter, public container {
public:
    Blocks kids;
    std::vector<Blocks*> stacks() override { return {&kids}; }
};

TEST(Render, SolidFillWarning) {
    struct Case {
        int64_t rows;
        double share;
        int64_t screen;
        const char* want;  // empty: no warning
        double gap = 0;    // a white gap down the middle
    };
    const Case cases[] = {
        {104, 0.9, 0, "13 mm"}, {95, 0.9, 0, ""}, {100, 0.9, 0, "12 mm"},
        {200, 0.6, 0, ""},      {312, 0.9, 3, "13 mm"}, {104, 0.9, 3, ""},
        // Ink enough in every row, but no run of it long enough.
        {200, 0.95, 0, "", 2},
    };
    for (const Case& c : cases) {
        Document doc;
        add(doc, fill(c.rows, c.share, c.gap));
        const Rendered r = Render(doc, screen(c.screen));
        if (*c.want == 0) {
            EXPECT_TRUE(r.Warnings.empty()) << c.rows;
            continue;
        }
        ASSERT_EQ(r.Warnings.size(), 1u) << c.rows;
        EXPECT_EQ(r.Warnings[0].Text(), std::string("blocks[0]: ") + c.want +
                                            " of solid black; long fills can print faded or streaky and stick to "
                                            "the head (use an outline or a lighter block)");
    }

    // Inside a container the container's image is checked, under the container's path.
    Document doc;
    add(doc, inkBand(2));
    Box* box = add<Box>(doc, nullptr, "frame");
    auto kid = std::make_unique<Painter>();
    kid->paint = fill(104, 0.9);
    kid->kind = "text";
    kid->path = "blocks[1].blocks[0]";
    box->kids.Items.push_back(std::move(kid));
    box->paint = [box](Ctx& c, render::Canvas& cv) {
        const stacked s = c.stackImage(box->kids, cv.Inner(), 0);
        cv.Ensure(static_cast<double>(s.Img.H));
        cv.PutIn(s.Img, cv.M - s.left, static_cast<int64_t>(cv.Y), cv.M, cv.W - cv.M);
        cv.Y += static_cast<double>(s.Img.H);
    };
    const Rendered r = Render(doc, {});
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_EQ(r.Warnings[0].Path, "blocks[1]");
}

// A picture that shows which way round it is: its left third black.
pil::Image picture() {
    pil::Image im = pil::New("L", 12, 4, 200);
    for (int64_t y = 0; y < 4; ++y) {
        for (int64_t x = 0; x < 4; ++x) im.PutPixel(x, y, 0);
    }
    return im;
}

// Draws "Abc" at the left of the content box, a mark at its left edge and a picture.
PaintFn textAtLeft(double* width) {
    return [width](Ctx&, render::Canvas& c) {
        c.Ensure(60);
        *width = c.DrawText(static_cast<double>(c.M), c.Y + 30, "Abc", "sans", 30, 0, 0);
        rect(c, static_cast<double>(c.M), c.Y + 40, static_cast<double>(c.M) + 5, c.Y + 45);
        c.Put(picture(), c.M + 20, static_cast<int64_t>(c.Y) + 40, true);
        c.Y += 50;
    };
}

TEST(Render, MirroredBlocksKeepTheirTextUpright) {
    render::EnableBidi();
    double w = 0;
    Document rtlDoc;
    rtlDoc.Direction = "rtl";
    add(rtlDoc, textAtLeft(&w));
    const Rendered mirrored = Render(rtlDoc, {});

    // The same drawing at its mirrored place in a left-to-right document.
    Document ltr;
    add(ltr, [&](Ctx&, render::Canvas& c) {
        c.Ensure(60);
        c.DrawText(static_cast<double>(c.W - c.M) - w, c.Y + 30, "Abc", "sans", 30, 0, 0);
        // Pixel columns mirror as x to W - 1 - x.
        rect(c, static_cast<double>(c.W - c.M) - 6, c.Y + 40, static_cast<double>(c.W - c.M) - 1, c.Y + 45);
        // The picture covers columns M + 20 .. M + 31: mirrored, W - M - 32 .. W - M - 21.
        c.Put(picture(), c.W - c.M - 32, static_cast<int64_t>(c.Y) + 40, true);
        c.Y += 50;
    });
    const Rendered straight = Render(ltr, {});
    ASSERT_EQ(mirrored.Page.W, straight.Page.W);
    ASSERT_EQ(mirrored.Page.H, straight.Page.H);
    EXPECT_EQ(mirrored.Page.Bytes(), straight.Page.Bytes());

    // Kinds that are never mirrored are painted as they are.
    Document bar;
    bar.Direction = "rtl";
    add(bar, textAtLeft(&w), "barcode");
    Document barLtr;
    add(barLtr, textAtLeft(&w), "barcode");
    EXPECT_EQ(Render(bar, {}).Page.Bytes(), Render(barLtr, {}).Page.Bytes());
}

TEST(Render, MirroredContainerFlipsEachChildOnce) {
    double w = 0;
    Document doc;
    doc.Direction = "rtl";
    Box* box = add<Box>(doc, nullptr, "frame");
    auto kid = std::make_unique<Painter>();
    kid->paint = textAtLeft(&w);
    kid->kind = "text";
    kid->path = "blocks[0].blocks[0]";
    box->kids.Items.push_back(std::move(kid));
    box->paint = [box](Ctx& c, render::Canvas& cv) {
        const int64_t inner = cv.Inner() / 2;  // the children take the left half
        const stacked s = c.stackImage(box->kids, inner, 0);
        cv.Ensure(static_cast<double>(s.Img.H));
        cv.PutIn(s.Img, cv.M - s.left, static_cast<int64_t>(cv.Y), cv.M, cv.M + inner);
        cv.Y += static_cast<double>(s.Img.H);
    };
    const Rendered r = Render(doc, {});
    // The child's mark sits at the right edge of the content box, and its text reads upright
    // at the right: its leftmost ink is in the right half.
    int64_t left = r.Page.W, right = -1;
    for (int64_t y = 0; y < r.Page.H; ++y) {
        for (int64_t x = 0; x < r.Page.W; ++x) {
            if (r.Page.row(y)[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    EXPECT_EQ(right, 576 - 28 - 1);
    EXPECT_GT(left, 576 / 2);
}

TEST(Render, ShapesOnlyDropsText) {
    double w = 0;
    Document doc;
    add(doc, textAtLeft(&w));
    Probe probe;
    probe.ShapesOnly = true;
    Options o;
    o.Probe = &probe;
    const Rendered r = Render(doc, o);
    const auto runs = inkRuns(r.Page);
    ASSERT_EQ(runs.size(), 1u);  // only the mark
    EXPECT_EQ(runs[0].second - runs[0].first, 5);
}

// A sink that keeps the rows it is handed, as one image.
class KeepRows : public RowSink {
public:
    int64_t w = -1;
    std::vector<uint8_t> px;
    int64_t rows = 0;
    void Begin(int64_t width) override { w = width; }
    void Row(const uint8_t* row) override {
        px.insert(px.end(), row, row + w);
        ++rows;
    }
};

// A document with what the page road meets: ink in the side pad and above the start row,
// blocks that bleed into the margin and past the paper's edge, spacers, titled blocks, a
// solid fill that warns, and a block without height.
Document roadDocument() {
    Document doc;
    doc.Warnings.push_back(Error("title", 1, "odd title"));
    add(doc, [](Ctx&, render::Canvas& c) {
        rect(c, static_cast<double>(c.M - 10), c.Y - 5, static_cast<double>(c.M + 20), c.Y + 4);
        c.Y += 20;
    });
    add<TitledPainter>(doc, inkBand(30), "heading");
    add(doc, blank(3), "spacer");
    add(doc, inkBand(7));
    add<BleedPainter>(doc, [](Ctx&, render::Canvas& c) {
        rect(c, -40, c.Y, static_cast<double>(c.W + 40), c.Y + 2);
        c.Y += 9;
    }, "image")->want = 1000;
    add(doc, inkBand(120));  // 15 mm of solid black
    add(doc, blank(0), "spacer");
    add(doc, inkBand(2));
    return doc;
}

TEST(RenderTo, TheRowsOfRender) {
    for (const int64_t k : {0, 3}) {
        for (const int64_t paper : {80, 58}) {
            Document doc = roadDocument();
            doc.Paper = paper;
            const Rendered whole = Render(doc, screen(k));
            KeepRows rows;
            const RenderedRows r = RenderTo(doc, screen(k), rows);
            EXPECT_EQ(r.W, whole.Page.W);
            EXPECT_EQ(r.H, whole.Page.H);
            EXPECT_EQ(rows.w, whole.Page.W);
            EXPECT_EQ(rows.rows, whole.Page.H);
            EXPECT_TRUE(rows.px == whole.Page.Bytes()) << "paper " << paper << " screen " << k;
            ASSERT_EQ(r.Warnings.size(), whole.Warnings.size());
            for (size_t i = 0; i < r.Warnings.size(); ++i) EXPECT_EQ(r.Warnings[i].Text(), whole.Warnings[i].Text());
        }
    }
    // An empty document is the bottom padding; a probed one gives the same rows.
    Document empty;
    KeepRows none;
    EXPECT_EQ(RenderTo(empty, {}, none).H, 8);
    EXPECT_EQ(none.px, std::vector<uint8_t>(576 * 8, 255));
    Document doc = roadDocument();
    Probe probe;
    Options o;
    o.Probe = &probe;
    KeepRows probed;
    const RenderedRows r = RenderTo(doc, o, probed);
    EXPECT_TRUE(probed.px == Render(roadDocument(), {}).Page.Bytes());
    EXPECT_FALSE(probe.Blocks.empty());
    EXPECT_EQ(r.H, probed.rows);
}

TEST(RenderTo, FailuresAsRender) {
    Document doc = roadDocument();
    add(doc, [](Ctx& c, render::Canvas&) { c.Fail("a hint", "can't paint this"); });
    KeepRows rows;
    try {
        RenderTo(doc, {}, rows);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Path, "blocks[8]");
        EXPECT_EQ(e.Msg, "can't paint this");
    }
    // The page's bound, as a page canvas keeps it.
    KeepRows sink;
    pageRows page(4, 1, sink);
    page.Space(160000 - 50);
    try {
        page.Ensure(1);
        FAIL();
    } catch (const render::PageTooLong& e) {
        EXPECT_STREQ(e.what(), "the page would be more than 20.0 m long; a page can be at most 20.0 m");
    }
}

// A 3 m page magnified for screens is 125 MB of grey; handed on row by row it never is in
// memory whole.
TEST(RenderTo, ALongScreenPageIsNotHeld) {
    if (support::kSanitized) GTEST_SKIP() << "sanitizer builds count memory of their own";
    const support::Usage u = support::MeasureForked([] {
        Document doc;
        for (int i = 0; i < 80; ++i) add(doc, inkBand(900));
        struct Count : RowSink {
            int64_t rows = 0;
            void Begin(int64_t) override {}
            void Row(const uint8_t*) override { ++rows; }
        } count;
        const RenderedRows r = RenderTo(doc, screen(3), count);
        return std::to_string(r.W) + "x" + std::to_string(count.rows);
    });
    ASSERT_TRUE(u.ok);
    const auto x = u.result.find('x');
    ASSERT_NE(x, std::string::npos) << u.result;
    const int64_t w = std::stoll(u.result.substr(0, x)), h = std::stoll(u.result.substr(x + 1));
    EXPECT_EQ(w, 1728);
    EXPECT_GT(h, 3 * 8000 * 3);
    EXPECT_LT(u.peakBytes, w * h / 2) << "peak " << u.peakBytes << " bytes for a page of " << w * h;
}

// Under an ink probe too: the studio's long receipts are handed on, never held.
TEST(RenderTo, ALongProbedPageIsNotHeld) {
    if (support::kSanitized) GTEST_SKIP() << "sanitizer builds count memory of their own";
    const support::Usage u = support::MeasureForked([] {
        Document doc;
        for (int i = 0; i < 80; ++i) add(doc, inkBand(900));
        Probe probe;
        Options o = screen(3);
        o.Probe = &probe;
        struct Count : RowSink {
            int64_t rows = 0;
            void Begin(int64_t) override {}
            void Row(const uint8_t*) override { ++rows; }
        } count;
        const RenderedRows r = RenderTo(doc, o, count);
        return std::to_string(r.W) + "x" + std::to_string(count.rows) + "x" + std::to_string(probe.Blocks.size());
    });
    ASSERT_TRUE(u.ok);
    EXPECT_TRUE(u.result.ends_with("x80")) << u.result;
    const int64_t w = std::stoll(u.result), h = std::stoll(u.result.substr(u.result.find('x') + 1));
    EXPECT_EQ(w, 1728);
    EXPECT_GT(h, 3 * 8000 * 3);
    EXPECT_LT(u.peakBytes, w * h / 2) << "peak " << u.peakBytes << " bytes for a page of " << w * h;
}

TEST(TypeHook, HandFloorsAndKnockout) {
    Document doc;
    Painter* p = add(doc, blank(0));
    Ctx c = NewCtx(doc, {});
    c.cur = &p->common();
    const render::TypeFunc hook = c.typeHookFor(c.tune);
    ASSERT_TRUE(hook);
    struct Case {
        const char* face;
        double size;
        const char* wantFace;
        double wantSize;
    };
    const Case cases[] = {
        {"script", 10, "hand", 20},      {"script-bold", 30, "script-bold", 30}, {"hand-bold", 12, "hand-bold", 20},
        {"sans", 10, "sans", 10},        {"script", 27.5, "hand", 27.5},
    };
    for (const Case& k : cases) {
        const render::FaceSize fs = hook(k.face, k.size, 0);
        EXPECT_EQ(fs.Face, k.wantFace);
        EXPECT_EQ(fs.Size, k.wantSize);
    }
    EXPECT_TRUE(c.warnings->empty());
    hook("sans-bold", 14, 255);
    hook("sans-bold", 14, 255);
    hook("sans-bold", 60, 255);
    hook("sans-bold", 14, -1);
    ASSERT_EQ(c.warnings->size(), 1u);
    EXPECT_EQ((*c.warnings)[0].Text(),
              "blocks[0]: white-on-black text under 20 dots (capitals) fills in on thermal paper; make it bigger or "
              "print it dark on white");

    // Both floors off: no hook at all.
    tuning off;
    off.knockout = 0;
    off.hand = 0;
    EXPECT_FALSE(c.typeHookFor(off));

    // On a magnified page the message names printer dots.
    Ctx big = NewCtx(doc, screen(3));
    big.cur = &p->common();
    big.typeHookFor(big.tune)("sans-bold", 40, 255);
    ASSERT_EQ(big.warnings->size(), 1u);
    EXPECT_NE((*big.warnings)[0].Msg.find("under 20 dots"), std::string::npos);
}

TEST(KeepInk, Crops) {
    pil::Image im = pil::New("L", 40, 30, 255);
    struct Case {
        std::vector<std::pair<int64_t, int64_t>> ink;  // pixels (x, y)
        int64_t t, b, l, r;
        int64_t w, h, first, last, left, top, x0;
    };
    const Case cases[] = {
        {{}, 10, 20, 5, 35, 30, 10, -1, -1, 0, 10, 5},
        {{{7, 12}}, 10, 20, 5, 35, 30, 10, 2, 2, 0, 10, 5},
        {{{2, 3}, {38, 25}}, 10, 20, 5, 35, 37, 23, 0, 22, 3, 3, 2},
        {{{20, 15}}, 10, 8, 5, 35, 30, 6, 5, 5, 0, 10, 5},  // bottom above top: an empty box
    };
    for (const Case& c : cases) {
        pil::Image m = im.Copy();
        for (auto [x, y] : c.ink) m.PutPixel(x, y, 0);
        auto [kept, box] = keepInk(m, c.t, c.b, c.l, c.r);
        EXPECT_EQ(kept.W, c.w);
        EXPECT_EQ(kept.H, c.h);
        EXPECT_EQ(box.first, c.first);
        EXPECT_EQ(box.last, c.last);
        EXPECT_EQ(box.left, c.left);
        EXPECT_EQ(box.top, c.top);
        EXPECT_EQ(box.x0, c.x0);
    }
    pil::Image m = im.Copy();
    m.PutPixel(3, 4, 127);
    m.PutPixel(30, 9, 128);
    EXPECT_EQ(inkRows(m, 0, 30), std::make_pair(int64_t(4), int64_t(4)));
    EXPECT_EQ(inkRows(m, 5, 99), std::make_pair(int64_t(-1), int64_t(-1)));
    EXPECT_EQ(inkCols(m), std::make_pair(int64_t(3), int64_t(3)));
}

// A white w x h image with up to three dots of ink (0 or 127) where next() puts them, and a
// dot of 128, which is not ink, in row grey when that is not -1.
pil::Image dotted(int64_t w, int64_t h, int64_t grey, const std::function<uint32_t()>& next) {
    pil::Image m = pil::New("L", w, h, 255);
    const int dots = static_cast<int>(next() % 4);
    for (int i = 0; i < dots; ++i) {
        m.PutPixel(static_cast<int64_t>(next() % w), static_cast<int64_t>(next() % h),
                   static_cast<uint8_t>(next() % 2 == 0 ? 0 : 127));
    }
    if (grey >= 0) m.PutPixel(static_cast<int64_t>(next() % w), grey, 128);
    return m;
}

// The leftmost and rightmost ink columns wherever the ink lies: at either side of the eight
// bytes read at once, across them, at odd widths, and in rows that move only one edge.
TEST(KeepInk, InkColumnsAtEveryPlace) {
    uint32_t seed = 7;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (const int64_t w : {1, 7, 8, 9, 15, 16, 17, 40, 61, 608}) {
        for (int round = 0; round < 40; ++round) {
            const pil::Image m = dotted(w, 6, round % 5 == 0 ? 0 : -1, next);
            int64_t left = -1, right = -1;
            for (int64_t y = 0; y < m.H; ++y) {
                for (int64_t x = 0; x < w; ++x) {
                    if (m.row(y)[x] >= 128) continue;
                    if (left < 0 || x < left) left = x;
                    right = std::max(right, x);
                }
            }
            EXPECT_EQ(inkCols(m), std::make_pair(left, right)) << "width " << w << " round " << round;
        }
    }
}

// The first and last ink rows wherever the ink lies in a row: in the 32 bytes read at once,
// in the eight-byte steps after them, in the last few bytes, and over any range of rows.
TEST(KeepInk, InkRowsAtEveryPlace) {
    uint32_t seed = 11;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (const int64_t w : {1, 7, 8, 31, 32, 33, 40, 63, 64, 65, 608}) {
        for (int round = 0; round < 40; ++round) {
            const pil::Image m = dotted(w, 9, round % 5 == 0 ? 4 : -1, next);
            const int64_t from = static_cast<int64_t>(next() % 11) - 1, to = static_cast<int64_t>(next() % 11);
            int64_t first = -1, last = -1;
            for (int64_t y = std::max<int64_t>(from, 0); y < std::min<int64_t>(to, 9); ++y) {
                for (int64_t x = 0; x < w; ++x) {
                    if (m.row(y)[x] >= 128) continue;
                    if (first < 0) first = y;
                    last = y;
                }
            }
            EXPECT_EQ(inkRows(m, from, to), std::make_pair(first, last))
                << "width " << w << " round " << round << " rows " << from << ".." << to;
        }
    }
}

// The solid-fill check finds a run just long enough wherever it starts in the row, and never
// one a pixel too short.
TEST(Render, SolidFillRunAnywhereInTheRow) {
    Document probe;
    const double inner = static_cast<double>(NewCtx(probe, {}).St->Inner());
    const auto need = static_cast<int64_t>(std::ceil(0.7 * inner));
    for (const int64_t len : {need, need - 1}) {
        // Every 13th start, and the starts beside the columns the check reads first.
        std::vector<int64_t> starts = {1, 2, static_cast<int64_t>(inner) - len};
        for (int64_t at = 0; at + len <= static_cast<int64_t>(inner); at += 13) starts.push_back(at);
        for (const int64_t at : starts) {
            Document doc;
            add(doc, [len, at](Ctx&, render::Canvas& c) {
                c.Ensure(110);
                const double x0 = static_cast<double>(c.M + at);
                rect(c, x0, c.Y, x0 + static_cast<double>(len) - 1, c.Y + 103);
                c.Y += 104;
            });
            const Rendered r = Render(doc, {});
            EXPECT_EQ(r.Warnings.size(), len == need ? 1u : 0u) << "a run of " << len << " at " << at;
        }
    }
}

TEST(FlipUpright, KeepsTheSkipRecorder) {
    Document doc;
    Ctx c = NewCtx(doc, {});
    blockCanvas bc{newCanvas(20), nullptr, std::make_unique<pil::Upright>()};
    bc.up->Skip = true;
    bc.C.D.Up = bc.up.get();
    bc.C.D.Field = "text";
    rect(bc.C, 0, 0, 3, 3);
    flipUpright(bc);
    EXPECT_EQ(bc.C.Img.row(0)[19], 0);
    EXPECT_EQ(bc.C.Img.row(0)[0], 255);
    ASSERT_NE(bc.C.D.Up, nullptr);
    EXPECT_TRUE(bc.C.D.Up->Skip);
    EXPECT_EQ(bc.C.D.Field, "text");
    EXPECT_EQ(bc.C.D.Im, &bc.C.Img);
}

// One budget for each render: the receipts people print spend a sliver of it (half a percent,
// their text laid out and drawn, their rows handed on), and a hostile
// block inside others is named where it ran out, whatever holds it.
TEST(RenderBudget, OrdinaryReceiptsSpendASliver) {
    for (const char* file : {"docs/example.yaml", "examples/demo.yaml"}) {
        Document d = Parse(sys::ReadFile(std::string(SCRIVLET_SOURCE_DIR) + "/" + file));
        pil::Budget b;
        Options o;
        o.Work = &b;
        const Rendered r = Render(d, o);
        EXPECT_GT(r.Page.H, 0) << file;
        EXPECT_GT(b.SpentOn(pil::Spend::Glyphs), 0) << file;
        EXPECT_LT(b.Spent(), pil::kRenderBudget / 200) << file;
    }
}

TEST(RenderBudget, TheBlockThatRunsOutIsNamed) {
    std::string shapes = "[&t {shape: text, x: 0, y: 0, size: 576, text: " + std::string(35, 'W') + "}";
    for (int i = 0; i < 299; i++) shapes += ", *t";
    shapes += "]";
    struct Row {
        std::string name, doc, path;
    } rows[] = {
        {"at the top", "version: 1\nblocks:\n  - Hello\n  - {type: draw, shapes: " + shapes + "}\n", "blocks[1]: shapes["},
        {"in a row's column",
         "version: 1\nblocks:\n  - type: row\n    cols:\n      - [Left]\n      - [{type: draw, shapes: " + shapes + "}]\n",
         "blocks[0].cols[1][0]: shapes["},
        {"in a frame", "version: 1\nblocks:\n  - type: frame\n    blocks:\n      - {type: draw, shapes: " + shapes + "}\n",
         "blocks[0].blocks[0]: shapes["},
    };
    for (const Row& r : rows) {
        pil::Budget b;
        Options o;
        o.Work = &b;
        try {
            Render(Parse(r.doc), o);
            ADD_FAILURE() << r.name << ": rendered";
        } catch (const Error& e) {
            EXPECT_TRUE(e.Text().starts_with(r.path)) << r.name << ": " << e.Text();
            EXPECT_EQ(e.Hint, pil::kOverBudgetHint) << r.name;
        }
        EXPECT_LE(b.Spent(), b.Limit()) << r.name;
        EXPECT_GT(b.Spent(), b.Limit() * 9 / 10) << r.name;
    }
}

// A budget the caller hands in is the one spent, and may be shared: a second render spends
// what the first left.
TEST(RenderBudget, OneBudgetAcrossRenders) {
    const Document d = Parse("version: 1\nblocks:\n  - Hello\n  - {type: draw, shapes: [{shape: rect, x: 0, y: 0, w: 500, "
                             "h: 400, fill: black}]}\n");
    pil::Budget b;
    Options o;
    o.Work = &b;
    Render(d, o);
    const int64_t once = b.Spent();
    EXPECT_GT(b.SpentOn(pil::Spend::Shapes), 500 * 400 / 8);
    Render(d, o);
    EXPECT_EQ(b.Spent(), 2 * once);
    pil::Budget tight(once + once / 2);
    o.Work = &tight;
    Render(d, o);
    EXPECT_THROW(Render(d, o), Error);
}

}  // namespace
}  // namespace blocks
