// The ink probe: the records of painted blocks and their texts, the measures of spilled,
// lost and overrun ink, lead-ins, and the texts that follow composed images through crops,
// turns and pastes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>

#include "blocks/ctx.h"
#include "blocks/layout.h"
#include "blocks/probe.h"
#include "blocks/render.h"
#include "blocks/render_internal.h"
#include "painting.h"
#include "pil/image.h"
#include "pil/upright.h"
#include "render/canvas.h"

namespace blocks {
namespace {

TextInk box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    TextInk t;
    t.Text = "hi";
    t.Field = "blocks[0].text";
    t.Box = {x0, y0, x1, y1};
    t.Ink.assign(static_cast<size_t>((x1 - x0) * (y1 - y0)), true);
    return t;
}

// A block whose painting the test writes.
struct Scripted : Record {
    std::function<void(Ctx&, render::Canvas&)> paint;
    void Paint(Ctx& ctx, render::Canvas& c) override { paint(ctx, c); }
};

// A document of scripted blocks, paths and kinds set as the decoder would.
Document scripted(std::vector<std::function<void(Ctx&, render::Canvas&)>> painters) {
    Document doc = Parse("blocks: []");
    for (auto& fn : painters) {
        auto b = std::make_unique<Scripted>();
        b->paint = std::move(fn);
        b->kind = "scripted";
        b->path = "blocks[" + std::to_string(doc.Blocks.size()) + "]";
        doc.Blocks.Items.push_back(std::move(b));
    }
    return doc;
}

Rendered probed(const Document& doc, Probe& p, Options o = {}) {
    o.Probe = &p;
    return Render(doc, o);
}

Rendered probed(const std::string& yaml, Probe& p, Options o = {}) { return probed(Parse(yaml), p, std::move(o)); }

void fill(render::Canvas& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    c.D.Rectangle({static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1 - 1),
                   static_cast<double>(y1 - 1)},
                  0, -1, 0);
}

TEST(TextInk, TheMasksInkBoxAndPixels) {
    pil::Image mask = pil::New("L", 6, 5, 0);
    mask.row(1)[2] = 200;
    mask.row(3)[4] = 128;
    mask.row(2)[3] = 127;  // not ink
    const std::optional<TextInk> t = textInk(mask, 10, 20);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->Box, (PixelBox{12, 21, 15, 24}));
    const std::vector<uint8_t> want = {1, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(t->Ink, want);
    EXPECT_TRUE(t->Text.empty() && t->Field.empty() && t->Turn == 0);
    EXPECT_FALSE(textInk(pil::New("L", 6, 5, 127), 0, 0).has_value());
    EXPECT_FALSE(textInk(pil::New("L", 0, 0, 0), 0, 0).has_value());
}

// Only the part of a mask on the canvas is read: a line of large letters running far past it
// is recorded as the ink that prints, at the cost of the canvas, not of the line.
TEST(TextInk, OnlyWhatLandsOnTheCanvas) {
    pil::Image mask = pil::New("L", 6, 5, 0);
    mask.row(1)[2] = 200;
    mask.row(3)[4] = 128;
    mask.row(4)[5] = 255;
    const PixelBox canvas{0, 0, 15, 24};  // the mask lands at (10, 20): its columns 0-4, rows 0-3
    const std::optional<TextInk> t = textInk(mask, 10, 20, &canvas);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->Box, (PixelBox{12, 21, 15, 24}));
    EXPECT_EQ(t->Ink, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1}));
    const PixelBox past{0, 0, 10, 20};  // the mask lands wholly outside it
    EXPECT_FALSE(textInk(mask, 10, 20, &past).has_value());
    const PixelBox far{-1000000, -1000000, 1000000, 1000000};
    EXPECT_EQ(textInk(mask, 10, 20, &far)->Box, (PixelBox{12, 21, 16, 25}));
}

TEST(BoxInk, ReadsTheImageRowByRow) {
    pil::Image im = pil::New("L", 4, 3, 255);
    im.row(0)[1] = 127;
    im.row(2)[2] = 0;
    im.row(1)[1] = 128;  // not ink
    EXPECT_EQ(boxInk(im, {1, 0, 3, 3}), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(inkCount(im), 2);
}

// Masks and images of many widths (the word-at-a-time paths, their tails and rows of more
// than 255 words) with grey values on both sides of the ink line, against a plain reading.
TEST(TextInk, EveryWidthMatchesAPlainReading) {
    std::mt19937 rng(7);
    const uint8_t greys[] = {0, 1, 126, 127, 128, 129, 254, 255};
    for (int64_t w : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 600, 4100}) {
        for (int64_t h : {1, 3}) {
            pil::Image mask = pil::New("L", w, h, 0);
            int64_t top = -1, bottom = -1, left = w, right = -1;
            for (int64_t y = 0; y < h; ++y) {
                for (int64_t x = 0; x < w; ++x) {
                    const uint8_t v = rng() % 5 == 0 ? greys[rng() % 8] : 0;
                    mask.row(y)[x] = v;
                    if (v <= 127) continue;
                    if (top < 0) top = y;
                    bottom = y;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            SCOPED_TRACE(std::to_string(w) + " by " + std::to_string(h));
            const std::optional<TextInk> t = textInk(mask, 3, 4);
            ASSERT_EQ(t.has_value(), top >= 0);
            if (!t) continue;
            EXPECT_EQ(t->Box, (PixelBox{3 + left, 4 + top, 4 + right, 5 + bottom}));
            std::vector<uint8_t> want;
            for (int64_t y = top; y <= bottom; ++y)
                for (int64_t x = left; x <= right; ++x) want.push_back(mask.row(y)[x] > 127);
            EXPECT_EQ(t->Ink, want);
        }
        // One ink byte at either end of a row, and none at all.
        pil::Image one = pil::New("L", w, 2, 0);
        one.row(1)[w - 1] = 128;
        EXPECT_EQ(textInk(one, 0, 0)->Box, (PixelBox{w - 1, 1, w, 2}));
        one.row(0)[0] = 255;
        EXPECT_EQ(textInk(one, 0, 0)->Box, (PixelBox{0, 0, w, 2}));
        EXPECT_FALSE(textInk(pil::New("L", w, 2, 127), 0, 0).has_value());
    }
}

TEST(BoxInk, EveryWidthMatchesAPlainCount) {
    std::mt19937 rng(11);
    for (int64_t w : {1, 7, 8, 9, 17, 64, 65, 2040, 2041, 4100}) {
        SCOPED_TRACE(w);
        // All ink: more than 255 words of a row count in full.
        EXPECT_EQ(inkCount(pil::New("L", w, 3, 0)), 3 * w);
        EXPECT_EQ(inkCount(pil::New("L", w, 3, 128)), 0);
        pil::Image im = pil::New("L", w, 4, 255);
        int64_t want = 0;
        for (int64_t y = 0; y < 4; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                im.row(y)[x] = static_cast<uint8_t>(rng() % 256);
                want += im.row(y)[x] < 128;
            }
        }
        EXPECT_EQ(inkCount(im), want);
        const PixelBox b{w / 3, 1, w, 4};
        std::vector<uint8_t> ink;
        for (int64_t y = b.Y0; y < b.Y1; ++y)
            for (int64_t x = b.X0; x < b.X1; ++x) ink.push_back(im.row(y)[x] < 128);
        EXPECT_EQ(boxInk(im, b), ink);
    }
}

// Ink the kept cut leaves behind on the canvas, on every side of it.
TEST(ProbeFinish, InkOutsideTheKeptCutIsLost) {
    struct Case {
        std::string where;
        int64_t x, y;
        int64_t lost;
    };
    // The cut: columns 10 to 29 and rows 5 to 19 of a 40 by 30 canvas, with ink of its own.
    const Case cases[] = {{"inside", 12, 6, 0},  {"corner inside", 29, 19, 0}, {"above", 15, 4, 1},
                          {"below", 15, 20, 1},  {"left", 9, 10, 1},           {"right", 30, 10, 1},
                          {"far corner", 39, 29, 1}, {"first pixel", 0, 0, 1}};
    for (const Case& k : cases) {
        Probe p;
        render::Canvas c(40, 0, 30, 1);
        ASSERT_EQ(c.Img.H, 30);
        c.Img.row(8)[20] = 0;
        c.Img.row(k.y)[k.x] = 0;
        const pil::Image kept = c.Img.Crop(10, 5, 30, 20);
        p.Blocks.push_back({});
        p.finish(0, c, kept, 0, 14, 10, 5, 20);
        EXPECT_EQ(p.Blocks[0].Lost, k.lost) << k.where;
    }
    // A cut reaching past the canvas holds black it never had: the count of all ink less the
    // kept image's.
    Probe p;
    render::Canvas c(40, 0, 30, 1);
    c.Img.row(0)[0] = 0;
    const pil::Image kept = c.Img.Crop(35, 25, 42, 31);
    p.Blocks.push_back({});
    p.finish(0, c, kept, -1, -1, 35, 25, 31);
    EXPECT_EQ(p.Blocks[0].Lost, 1 - (7 * 6 - 5 * 5));
}

TEST(ProbeRecords, ATextBlocksLinesInDrawingOrder) {
    Probe p;
    const Rendered r = probed("blocks:\n  - {type: text, text: \"First line\\n\\nSecond line\"}\n  - {type: spacer}\n", p);
    ASSERT_EQ(p.Blocks.size(), 2u);
    const ProbeBlock& b = p.Blocks[0];
    EXPECT_EQ(b.Path, "blocks[0]");
    EXPECT_EQ(b.Kind, "text");
    EXPECT_FALSE(b.Title);
    // Each run of text the paragraph draws, in order.
    ASSERT_EQ(b.Text.size(), 4u);
    EXPECT_EQ(b.Text[0].Text, "First");
    EXPECT_EQ(b.Text[1].Text, "line");
    EXPECT_EQ(b.Text[2].Text, "Second");
    EXPECT_EQ(b.Text[3].Text, "line");
    EXPECT_LT(b.Text[0].Box.X1, b.Text[1].Box.X0);
    for (const TextInk& t : b.Text) {
        EXPECT_EQ(t.Field, "text");
        EXPECT_EQ(t.Turn, 0);
        EXPECT_EQ(t.Ink.size(), static_cast<size_t>((t.Box.X1 - t.Box.X0) * (t.Box.Y1 - t.Box.Y0)));
        // Inside the kept image, and where the page has its ink.
        EXPECT_GE(t.Box.X0, 0);
        EXPECT_GE(t.Box.Y0, 0);
        EXPECT_LE(t.Box.X1, b.W);
        EXPECT_LE(t.Box.Y1, b.H);
        const InkBox ink = inkIn(r.Page, b.X + t.Box.X0, b.X + t.Box.X1, b.Y + t.Box.Y0, b.Y + t.Box.Y1);
        EXPECT_EQ(ink.x0, b.X + t.Box.X0);
        EXPECT_EQ(ink.x1, b.X + t.Box.X1 - 1);
        EXPECT_EQ(ink.y0, b.Y + t.Box.Y0);
        EXPECT_EQ(ink.y1, b.Y + t.Box.Y1 - 1);
    }
    EXPECT_LT(b.Text[1].Box.Y1, b.Text[2].Box.Y0);
    EXPECT_GE(b.FirstInk, 0);
    EXPECT_EQ(b.SpillTop, 0);
    EXPECT_EQ(b.Lost, 0);
    EXPECT_TRUE(b.Inner.empty());
    // Nothing spills left of the box: placed at the page margin; the spacer right below it.
    EXPECT_EQ(b.X, 28);
    EXPECT_EQ(p.Blocks[1].Y, b.Y + b.H);
    ASSERT_EQ(p.Stacks.size(), 1u);
    EXPECT_EQ(p.Stacks[0], (std::vector<size_t>{0, 1}));

    // A block that draws nothing.
    const ProbeBlock& spacer = p.Blocks[1];
    EXPECT_EQ(spacer.Kind, "spacer");
    EXPECT_EQ(spacer.FirstInk, -1);
    EXPECT_EQ(spacer.LastInk, -1);
    EXPECT_EQ(spacer.SpillTop, 0);
    EXPECT_EQ(spacer.SpillBottom, 0);
    EXPECT_EQ(spacer.Lost, 0);
    EXPECT_TRUE(spacer.Text.empty());
    EXPECT_GT(spacer.H, 0);
}

TEST(ProbeRecords, HeadingsAreTitles) {
    Probe p;
    probed("blocks: [{type: heading, text: Hi}, {type: divider}]", p);
    ASSERT_EQ(p.Blocks.size(), 2u);
    EXPECT_TRUE(p.Blocks[0].Title);
    EXPECT_FALSE(p.Blocks[1].Title);
}

TEST(ProbeRecords, SpillAboveTheBoxAndBelowThePen) {
    Probe p;
    const Document doc = scripted({[](Ctx&, render::Canvas& c) {
        // 5 rows above the head-room line, and 7 below where the pen stops.
        fill(c, 40, 155, 60, 172);
        c.Y = 165;
    }});
    probed(doc, p);
    ASSERT_EQ(p.Blocks.size(), 1u);
    const ProbeBlock& b = p.Blocks[0];
    EXPECT_EQ(b.SpillTop, 5);
    EXPECT_EQ(b.SpillBottom, 7);
    EXPECT_EQ(b.H, 172 - 155);
    EXPECT_EQ(b.FirstInk, 0);
    EXPECT_EQ(b.LastInk, 172 - 155 - 1);
    EXPECT_EQ(b.Overrun, 0);
    EXPECT_EQ(b.Lost, 0);
}

TEST(ProbeRecords, ThePenRunningPastTheCanvasIsAnOverrun) {
    Probe p;
    int64_t height = 0;
    const Document doc = scripted({[&](Ctx&, render::Canvas& c) {
        height = c.Img.H;
        c.Y = static_cast<double>(height + 40) + 0.7;
    }});
    probed(doc, p);
    ASSERT_EQ(p.Blocks.size(), 1u);
    EXPECT_EQ(p.Blocks[0].Overrun, 40);
    EXPECT_EQ(p.Blocks[0].H, height + 40 - 160);
}

TEST(ProbePlaced, InkPastTheCanvasEdgesIsLost) {
    struct Case {
        int64_t x;
        int64_t lost;
    };
    // 10 columns of ink, 3 rows each, in a 20 wide image: columns 5 to 14.
    const Case cases[] = {{0, 0}, {90, 0}, {95, 0}, {96, 3}, {100, 15}, {105, 30}, {200, 30}, {-5, 0}, {-6, 3},
                          {-20, 30}};
    for (const Case& k : cases) {
        Probe p;
        render::Canvas page(110, 0, 50, 1);
        pil::Image kept = pil::New("L", 20, 3, 255);
        for (int64_t y = 0; y < 3; ++y)
            for (int64_t x = 5; x < 15; ++x) kept.row(y)[x] = 0;
        p.Blocks.push_back({});
        p.byImg[&kept] = 0;
        p.placed(page, kept, k.x, 7);
        EXPECT_EQ(p.Blocks[0].Lost, k.lost) << k.x;
        EXPECT_EQ(p.Blocks[0].X, k.x);
        EXPECT_EQ(p.Blocks[0].Y, 7);
    }
}

TEST(ProbePlaced, ABlockFromTheCacheKeepsItsOneRecord) {
    Probe p;
    Document doc = Parse("blocks: [{type: text, text: Again}]");
    Options o;
    o.Probe = &p;
    Ctx c = NewCtx(doc, o);
    render::Canvas page(c.St->Paper, c.St->Margin, 400, 1);
    c.place(page, doc.Blocks[0], page.M, 300);
    const int64_t firstY = p.Blocks[0].Y;
    c.place(page, doc.Blocks[0], page.M, 300);
    ASSERT_EQ(p.Blocks.size(), 1u);
    ASSERT_EQ(p.Stacks.size(), 1u);
    EXPECT_EQ(p.Stacks[0], (std::vector<size_t>{0, 0}));
    EXPECT_EQ(p.Blocks[0].Y, firstY + p.Blocks[0].H);
    // Each placement lands the block's texts on the page, under the block's path.
    ASSERT_EQ(p.onCanvas[&page].size(), 2u);
    EXPECT_EQ(p.onCanvas[&page][1].Field, "blocks[0].text");
    EXPECT_EQ(p.onCanvas[&page][1].Box.Y0 - p.onCanvas[&page][0].Box.Y0, p.Blocks[0].H);
}

TEST(ProbeText, LeadInsTakeTheirLettersFirst) {
    Document doc = Parse("blocks: []");
    Ctx ctx = NewCtx(doc, {});
    Scripted b;
    b.path = "blocks[0]";
    struct Case {
        std::string lead;
        std::vector<std::string> lines;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"Note", {"Note", "Body", "More"}, {"label", "text", "text"}},
        {"Note", {"No", "te", "Body"}, {"label", "label", "text"}},
        {"No te*", {"Note and more", "Body"}, {"label", "text"}},
        {"", {"Body"}, {"text"}},
    };
    for (const Case& k : cases) {
        Probe p;
        render::Canvas c(400, 0, 300, 1);
        p.start(b, c);
        c.D.Field = "text";
        p.lead(c, "label", k.lead);
        for (const std::string& line : k.lines) c.TextLine(line, render::L(20));
        const auto& texts = p.Blocks[0].Text;
        ASSERT_EQ(texts.size(), k.fields.size()) << k.lead;
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].Text, k.lines[i]);
            EXPECT_EQ(texts[i].Field, k.fields[i]) << k.lead << " " << i;
        }
    }
}

TEST(ProbeText, ShapesOnlyDrawsAndRecordsNoText) {
    Probe p;
    p.ShapesOnly = true;
    const Rendered r = probed(
        "blocks:\n  - {type: heading, text: Hi}\n  - type: row\n    cols: [[{type: text, text: a}], [b]]\n", p);
    ASSERT_EQ(p.Blocks.size(), 4u);
    for (const ProbeBlock& b : p.Blocks) {
        EXPECT_TRUE(b.Text.empty()) << b.Path;
        EXPECT_TRUE(b.Inner.empty()) << b.Path;
    }
    EXPECT_EQ(p.Blocks[2].Path, "blocks[1].cols[0][0]");
}

TEST(ProbeInner, ChildrensTextsRelativeToTheContainer) {
    Probe p;
    probed("blocks:\n"
           "  - type: row\n"
           "    cols: [[{type: text, text: Left}], [{type: text, text: Right}]]\n"
           "  - type: frame\n"
           "    blocks:\n"
           "      - type: frame\n"
           "        blocks: [{type: heading, text: Deep}]\n",
           p);
    std::vector<std::string> paths;
    for (const ProbeBlock& b : p.Blocks) paths.push_back(b.Path);
    // A container's record opens before its children's.
    EXPECT_EQ(paths, (std::vector<std::string>{"blocks[0]", "blocks[0].cols[0][0]", "blocks[0].cols[1][0]", "blocks[1]",
                                               "blocks[1].blocks[0]", "blocks[1].blocks[0].blocks[0]"}));
    const ProbeBlock& row = p.Blocks[0];
    ASSERT_EQ(row.Inner.size(), 2u);
    EXPECT_EQ(row.Inner[0].Field, "cols[0][0].text");
    EXPECT_EQ(row.Inner[0].Text, "Left");
    EXPECT_EQ(row.Inner[1].Field, "cols[1][0].text");
    EXPECT_EQ(row.Inner[1].Text, "Right");
    EXPECT_LT(row.Inner[0].Box.X1, row.Inner[1].Box.X0);
    EXPECT_TRUE(row.Text.empty());
    const ProbeBlock& outer = p.Blocks[3];
    ASSERT_EQ(outer.Inner.size(), 1u);
    EXPECT_EQ(outer.Inner[0].Field, "blocks[0].blocks[0].text");
    EXPECT_EQ(p.Blocks[4].Inner.at(0).Field, "blocks[0].text");
    // A group per canvas in the order each got its first block: the row's columns, the page,
    // the inner frame's stack, the outer one's.
    EXPECT_EQ(p.Stacks, (std::vector<std::vector<size_t>>{{1}, {2}, {0, 3}, {5}, {4}}));
}

// A new canvas or image where an earlier one was inherits none of its texts.
TEST(ProbeIdentity, ALaterImageAtAnEarlierAddressStartsEmpty) {
    Probe p;
    render::Canvas c(100, 0, 50, 1);
    const pil::Image im = pil::New("L", 50, 20, 255);
    p.inImg[Probe::key(im)] = {box(1, 1, 5, 5)};
    p.cropped(c, im, 0, 0);
    EXPECT_TRUE(p.inImg[Probe::key(im)].empty());

    const pil::Image from = pil::New("L", 50, 20, 255);
    const pil::Image to = pil::New("L", 50, 20, 255);
    p.inImg[Probe::key(to)] = {box(1, 1, 5, 5)};
    p.derived(from, to, 0, 0, 0);
    EXPECT_EQ(p.inImg.count(Probe::key(to)), 0u);

    // A stack canvas's texts go to its image, moved by the crop.
    p.land(c, {box(10, 10, 20, 20)}, 0, 0);
    p.cropped(c, im, 4, 6);
    ASSERT_EQ(p.inImg[Probe::key(im)].size(), 1u);
    EXPECT_EQ(p.inImg[Probe::key(im)][0].Box, (PixelBox{6, 4, 16, 14}));
    EXPECT_EQ(p.onCanvas.count(&c), 0u);

    Scripted b;
    p.leads[&c] = {"label", 4};
    p.onCanvas[&c] = {box(1, 1, 5, 5)};
    p.start(b, c);
    EXPECT_EQ(p.leads.count(&c), 0u);
    EXPECT_EQ(p.onCanvas.count(&c), 0u);
}

TEST(ProbeDerived, CutsAndTurnsMoveTheBoxes) {
    struct Case {
        int64_t w, h, dx, dy, turn;
        int64_t x0, y0, x1, y1;  // where (10, 20, 30, 40) goes
        int64_t toW, toH;
    };
    const Case cases[] = {
        {100, 50, 0, 0, 90, 20, 70, 40, 90, 50, 100},
        {100, 50, 0, 0, 180, 70, 10, 90, 30, 100, 50},
        {100, 50, 0, 0, 270, 10, 10, 30, 30, 50, 100},
        {100, 50, 5, 15, 0, 5, 5, 25, 25, 60, 30},
        // Clipped to the new image.
        {100, 50, 20, 0, 0, 0, 20, 10, 40, 60, 50},
    };
    for (const Case& k : cases) {
        Probe p;
        const pil::Image from = pil::New("L", k.w, k.h, 255);
        const pil::Image to = pil::New("L", k.toW, k.toH, 255);
        TextInk t = box(10, 20, 30, 40);
        t.Turn = 270;
        p.inImg[Probe::key(from)].push_back(t);
        p.derived(from, to, k.dx, k.dy, k.turn);
        const auto& got = p.inImg[Probe::key(to)];
        ASSERT_EQ(got.size(), 1u) << k.turn;
        EXPECT_EQ(got[0].Box.X0, k.x0) << k.turn << " " << k.dx;
        EXPECT_EQ(got[0].Box.Y0, k.y0) << k.turn << " " << k.dx;
        EXPECT_EQ(got[0].Box.X1, k.x1) << k.turn << " " << k.dx;
        EXPECT_EQ(got[0].Box.Y1, k.y1) << k.turn << " " << k.dx;
        EXPECT_EQ(got[0].Turn, (270 + k.turn) % 360);
        EXPECT_EQ(got[0].Field, "blocks[0].text");
    }
}

TEST(ProbeDerived, DropsWhatFallsOutsideAndIgnoresTheSameImage) {
    Probe p;
    const pil::Image from = pil::New("L", 100, 50, 255);
    const pil::Image to = pil::New("L", 20, 50, 255);
    p.inImg[Probe::key(from)] = {box(10, 20, 30, 40), box(60, 0, 90, 10)};
    p.derived(from, to, 40, 0, 0);  // columns 40 to 60 of the source
    EXPECT_TRUE(p.inImg[Probe::key(to)].empty());
    p.derived(from, from, 0, 0, 0);
    EXPECT_EQ(p.inImg[Probe::key(from)].size(), 2u);
}

TEST(ProbePut, TextsLandAtThePasteAndAtTheMirroredColumn) {
    for (bool mirrored : {false, true}) {
        Probe p;
        render::Canvas c(300, 16, 100, 1);
        pil::Upright up;
        up.Mirror = mirrored;
        c.D.Up = &up;
        const pil::Image im = pil::New("L", 80, 40, 255);
        p.inImg[Probe::key(im)] = {box(10, 20, 30, 40)};
        p.put(c, im, 50, 7, 60, 140);
        const auto& got = p.onCanvas[&c];
        ASSERT_EQ(got.size(), 1u);
        const int64_t x = mirrored ? 50 + 300 - 60 - 140 : 50;
        EXPECT_EQ(got[0].Box.X0, x + 10) << mirrored;
        EXPECT_EQ(got[0].Box.X1, x + 30) << mirrored;
        EXPECT_EQ(got[0].Box.Y0, 27);
        EXPECT_EQ(got[0].Box.Y1, 47);
        EXPECT_TRUE(got[0].Ink.empty());
    }
}

// The same page handed on row by row: the same rows and the same records, although each
// top-level block's image goes as soon as it is on the page.
TEST(ProbeRows, APageHandedOnRecordsWhatAWholePageDoes) {
    const std::string yaml =
        "blocks:\n"
        "  - {type: heading, text: Week 44}\n"
        "  - type: row\n"
        "    cols: [[{type: text, text: Left}], [{type: text, text: Right}]]\n"
        "  - {type: checklist, items: [Milk, Eggs, Bread]}\n"
        "  - type: frame\n"
        "    blocks: [{type: frame, blocks: [{type: text, text: Deep}]}, {type: kv, items: {a: one}}]\n"
        "  - type: frame\n"
        "    blocks: [{type: text, text: Again}]\n"
        "  - {type: spacer, size: 40}\n"
        "  - {type: text, text: \"The end of it\"}\n";
    for (const int64_t k : {0, 2}) {
        Options o;
        o.Screen = k;
        Probe whole;
        const Rendered page = probed(yaml, whole, o);
        struct Keep : RowSink {
            int64_t w = 0;
            std::vector<uint8_t> px;
            void Begin(int64_t width) override { w = width; }
            void Row(const uint8_t* row) override { px.insert(px.end(), row, row + w); }
        } rows;
        Probe handed;
        o.Probe = &handed;
        const RenderedRows r = RenderTo(Parse(yaml), o, rows);
        EXPECT_EQ(r.W, page.Page.W);
        EXPECT_EQ(r.H, page.Page.H);
        EXPECT_TRUE(rows.px == page.Page.Bytes()) << "screen " << k;

        ASSERT_EQ(handed.Blocks.size(), whole.Blocks.size());
        auto same = [](const std::vector<TextInk>& a, const std::vector<TextInk>& b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i) {
                if (a[i].Text != b[i].Text || a[i].Field != b[i].Field || !(a[i].Box == b[i].Box) ||
                    a[i].Ink != b[i].Ink || a[i].Turn != b[i].Turn)
                    return false;
            }
            return true;
        };
        for (size_t i = 0; i < whole.Blocks.size(); ++i) {
            const ProbeBlock &a = handed.Blocks[i], &b = whole.Blocks[i];
            EXPECT_EQ(a.Path, b.Path);
            EXPECT_EQ(a.Kind, b.Kind);
            EXPECT_EQ(a.Title, b.Title);
            EXPECT_EQ(std::vector<int64_t>({a.W, a.H, a.FirstInk, a.LastInk, a.SpillTop, a.SpillBottom, a.Lost,
                                            a.Overrun, a.X, a.Y}),
                      std::vector<int64_t>({b.W, b.H, b.FirstInk, b.LastInk, b.SpillTop, b.SpillBottom, b.Lost,
                                            b.Overrun, b.X, b.Y}))
                << b.Path << " screen " << k;
            EXPECT_TRUE(same(a.Text, b.Text)) << b.Path;
            EXPECT_TRUE(same(a.Inner, b.Inner)) << b.Path;
        }
        EXPECT_EQ(handed.Stacks, whole.Stacks);
        // The texts of the nested blocks reached their containers, on the page where they are.
        EXPECT_EQ(handed.Blocks.at(1).Inner.size(), 2u);
        EXPECT_GT(handed.Blocks.back().Y, handed.Blocks.at(1).Y);
    }
}

// An image the road let go leaves nothing behind for a later image at its address.
TEST(ProbeIdentity, AForgottenImageIsNoLongerKnown) {
    Probe p;
    render::Canvas page(100, 0, 50, 1);
    const pil::Image kept = pil::New("L", 20, 3, 0);
    p.Blocks.push_back({});
    p.byImg[&kept] = 0;
    p.inImg[Probe::key(kept)] = {box(1, 1, 5, 5)};
    p.forget(kept);
    p.placed(page, kept, 30, 7);
    p.put(page, kept, 0, 0, 0, 100);
    EXPECT_EQ(p.Blocks[0].Y, 0);
    EXPECT_TRUE(p.Stacks.empty());
    EXPECT_TRUE(p.onCanvas[&page].empty());
}

}  // namespace
}  // namespace blocks
