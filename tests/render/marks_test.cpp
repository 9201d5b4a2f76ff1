// Rules, checkboxes, pills, pattern fills, pastes in plain and mirrored blocks, and icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pil/draw.h"
#include "pil/image.h"
#include "pil/upright.h"
#include "render/canvas.h"
#include "render/icons.h"
#include "render/chain.h"
#include "i18n/i18n.h"

namespace {

// Reads one byte per pixel without a bounds check, so it suits single-channel images and
// coordinates inside them.
uint8_t px(const pil::Image& im, int64_t x, int64_t y) { return im.row(y)[x]; }

// Counts pixels darker than white in a box whose right and bottom ends are excluded. The box is
// clipped to the image, so callers may pass limits beyond it; an empty box gives 0.
int64_t inkIn(const pil::Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    int64_t n = 0;
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y1, im.H); y++)
        for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x1, im.W); x++) n += px(im, x, y) < 255;
    return n;
}

// The two paper widths (80 mm and 58 mm, with the styles' margins) and both screen factors.
struct Paper {
    // Width and side margin in the canvas's own dots, then the factor k from paper dots to those
    // dots.
    int64_t w;
    int64_t m;
    double k;
};
const Paper kPapers[] = {{576, 24, 1}, {384, 17, 1}, {576 * 3, 72, 3}, {384 * 3, 51, 3}};

TEST(Rule, EveryStyleMovesThePenAndInksItsBand) {
    struct Row {
        const char* style;
        double w;
        double g;
        double extra;  // pen move beyond 2 * gap + weight, in units of k (weight counted apart)
        bool extraWeight;
    };
    // A zigzag needs 5 k more height for its swing; a double rule needs 4 k of white and a second
    // weight. "wavy" isn't a known style.
    const Row rows[] = {
        {"solid", 2, 4, 0, false},  {"dashed", 2, 4, 0, false}, {"dotted", 3, 5, 0, false},
        {"zigzag", 2, 3, 5, false}, {"double", 2, 4, 4, true},  {"wavy", 2, 4, 0, false},
    };
    for (const Paper& p : kPapers) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.style) + " at " + std::to_string(p.w) + " k " + std::to_string(p.k));
            render::Canvas c(p.w, p.m, 128, p.k);
            c.Y = 10;
            const double w = r.w * p.k, g = r.g * p.k;
            c.Rule(w, g, r.style);
            const double extra = r.extra * p.k + (r.extraWeight ? w : 0);
            // For double at k = 1 the pen goes 10 + 4 + (4 + 2) + 2 + 4 = 26.
            EXPECT_EQ(c.Y, 10 + g + extra + w + g);
            const int64_t top = static_cast<int64_t>(10 + g);
            const int64_t bottom = static_cast<int64_t>(10 + g + extra + w);
            // Nothing outside the band and the ends; ink inside unless the style is unknown.
            // A zigzag line is centred on its points, so half its width rises above.
            EXPECT_EQ(inkIn(c.Img, 0, 0, p.w, top - static_cast<int64_t>(w)), 0);
            EXPECT_EQ(inkIn(c.Img, 0, bottom + 2, p.w, c.Img.H), 0);
            EXPECT_EQ(inkIn(c.Img, 0, 0, p.m - 2, c.Img.H), 0);
            EXPECT_EQ(inkIn(c.Img, p.w - p.m + 8 + static_cast<int64_t>(w), 0, p.w, c.Img.H), 0);
            if (std::string(r.style) == "wavy") {
                // An unknown style takes its space, as the pen check above has shown, but draws
                // nothing, so the ink checks below don't apply.
                EXPECT_EQ(inkIn(c.Img, 0, 0, p.w, c.Img.H), 0);
                continue;
            }
            // Looks for ink within 30 k dots of both ends, so a rule that stops short of either
            // margin is caught.
            EXPECT_GT(inkIn(c.Img, p.m, top, p.m + 30 * static_cast<int64_t>(p.k), bottom + 1), 0);
            EXPECT_GT(inkIn(c.Img, p.w - p.m - 30 * static_cast<int64_t>(p.k), top, p.w - p.m + 1, bottom + 1), 0);
            const std::string s = r.style;
            if (s == "solid") {
                // The count equals the area, so the band has no holes. Both end columns are inked,
                // hence the + 1: on 576 dots that is 576 - 48 + 1 = 529 columns by 2 rows, or
                // 1058.
                EXPECT_EQ(inkIn(c.Img, p.m, top, p.w - p.m + 1, top + static_cast<int64_t>(w)),
                          (p.w - 2 * p.m + 1) * static_cast<int64_t>(w));
            }
            if (s == "double") {
                // Two bands of the weight with 4 k rows of white between.
                const int64_t iw = static_cast<int64_t>(w), gap = static_cast<int64_t>(4 * p.k);
                const int64_t span = p.w - 2 * p.m + 1;
                EXPECT_EQ(inkIn(c.Img, p.m, top, p.w - p.m + 1, top + iw), span * iw);
                EXPECT_EQ(inkIn(c.Img, p.m, top + iw, p.w - p.m + 1, top + iw + gap), 0);
                EXPECT_EQ(inkIn(c.Img, p.m, top + iw + gap, p.w - p.m + 1, top + 2 * iw + gap), span * iw);
            }
        }
    }
}

// Columns of a row that hold ink.
std::vector<bool> inkRow(const pil::Image& im, int64_t y) {
    std::vector<bool> out;
    for (int64_t x = 0; x < im.W; x++) out.push_back(px(im, x, y) < 255);
    return out;
}

TEST(Rule, DashesAreTenOnSevenOffAndCutAtTheEnd) {
    for (double right : {100.0, 90.0}) {
        // No margin, no gap and a weight of 1 put the whole rule on row 0, which is the row read
        // below.
        render::Canvas c(120, 0, 64, 1);
        c.Rule(1, 0, "dashed", 0.0, right);
        std::vector<bool> want(120, false);
        // Dashes start every 17 dots and include both of their end columns, so a full one inks 11
        // columns and leaves 6 blank. The loop stops at the last start before the right end.
        for (int x0 = 0; x0 < right; x0 += 17)
            for (int x = x0; x <= std::min<double>(x0 + 10, right); x++) want[x] = true;
        EXPECT_EQ(inkRow(c.Img, 0), want) << right;
        // The last dash: 85 to 95, or 85 to 90 when the rule ends at 90.
        EXPECT_TRUE(want[85]);
        EXPECT_EQ(want[95], right == 100);
        EXPECT_FALSE(want[96]);
        EXPECT_FALSE(want[91] && right == 90);
    }
}

// Starts of the runs of ink columns in the rows y0..y1.
std::vector<int64_t> runStarts(const pil::Image& im, int64_t y0, int64_t y1) {
    std::vector<int64_t> starts;
    // Starting from false makes ink in column 0 count as the start of a run.
    bool prev = false;
    for (int64_t x = 0; x < im.W; x++) {
        // A column counts as inked when one of its rows is, so a round dot is one run whatever its
        // outline.
        const bool on = inkIn(im, x, y0, x + 1, y1) > 0;
        if (on && !prev) starts.push_back(x);
        prev = on;
    }
    return starts;
}

TEST(Rule, DotsSitEverySevenDotsOrThreeWeights) {
    struct Row {
        double weight;
        double k;
        int64_t step;
    };
    // The step is the larger of 7 k and three weights. Weight 2 at k 1 gives 7 against 6, so 7;
    // weight 9 at k 3 gives 21 against 27, so 27. The weight is in canvas dots already and isn't
    // multiplied by k.
    const Row rows[] = {{2, 1, 7}, {4, 1, 12}, {2, 3, 21}, {9, 3, 27}};
    for (const Row& r : rows) {
        render::Canvas c(300, 10, 64, r.k);
        c.Rule(r.weight, 0, "dotted");
        const auto starts = runStarts(c.Img, 0, 40);
        // Stops the test before front() is called on an empty list.
        ASSERT_GE(starts.size(), 5u) << r.weight;
        EXPECT_EQ(starts.front(), 10) << r.weight;
        for (std::size_t i = 1; i < starts.size(); i++) EXPECT_EQ(starts[i] - starts[i - 1], r.step) << r.weight;
    }
}

TEST(Rule, ZigzagBelowOneDotDrawsNothingButTakesItsSpace) {
    render::Canvas c(200, 10, 64, 3);
    c.Y = 7;
    c.Rule(0.5, 2, "zigzag");
    // Start 7, gap 2, swing 5 × 3 = 15, weight 0.5, gap 2: the pen ends at 26.5, fraction kept.
    EXPECT_EQ(c.Y, 7 + 2 + 15 + 0.5 + 2);
    EXPECT_EQ(inkIn(c.Img, 0, 0, 200, c.Img.H), 0);
    // A real zigzag reaches both its top row and 5 k rows lower.
    render::Canvas z(200, 10, 64, 1);
    z.Rule(1, 0, "zigzag");
    EXPECT_GT(inkIn(z.Img, 0, 0, 200, 1), 0);
    EXPECT_GT(inkIn(z.Img, 0, 5, 200, 6), 0);
    // The turning points lie 10 dots apart and alternate between the top row and 5 rows lower,
    // starting at the margin.
    EXPECT_EQ(px(z.Img, 10, 0), 0);
    EXPECT_EQ(px(z.Img, 20, 5), 0);
    EXPECT_EQ(px(z.Img, 30, 0), 0);
}

TEST(Rule, FarEndsAndNonNumbersStayBounded) {
    // Ten billion dots from end to end: only those near the image are drawn.
    for (const char* style : {"dotted", "dashed", "zigzag", "solid"}) {
        render::Canvas r(100, 0, 64, 1);
        r.Rule(2, 0, style, -1e11, 1e11);
        EXPECT_GT(inkIn(r.Img, 0, 0, 10, 64), 0) << style;
        EXPECT_GT(inkIn(r.Img, 90, 0, 100, 64), 0) << style;
    }
    render::Canvas c(100, 0, 64, 1);
    // NaN and infinity are refused with an error, as they have no pixel position to be turned
    // into.
    EXPECT_THROW(c.Rule(std::nan(""), 0, "solid"), pil::Error);
    EXPECT_THROW(c.Rule(1, 0, "solid", std::numeric_limits<double>::infinity()), pil::Error);
}

// A shape hook that records what it was offered and draws nothing.
struct Recorder : pil::Hook {
    std::vector<std::string> calls;
    bool Ellipse(pil::Draw&, const pil::Box&, int, int, int) override { return note("ellipse"); }
    bool Line(pil::Draw&, std::span<const pil::Point>, int, int, std::string_view) override { return note("line"); }
    bool Polygon(pil::Draw&, std::span<const pil::Point>, int, int, int) override { return note("polygon"); }
    bool Rect(pil::Draw&, const pil::Box&, double, int, int, int) override { return note("rect"); }
    // Returning true tells the caller that the shape is taken care of, so the normal drawing is
    // left out and the image stays white.
    bool note(const char* s) {
        calls.push_back(s);
        return true;
    }
};

TEST(Checkbox, OutlineOrBlackWithAWhiteTickAtEveryPaperAndFactor) {
    for (const Paper& p : kPapers) {
        for (bool round : {false, true}) {
            SCOPED_TRACE(std::to_string(p.w) + " k " + std::to_string(p.k) + (round ? " round" : " square"));
            const double s = 24 * p.k, x = p.m, y = 20;
            // The same box is drawn twice on separate canvases, empty here and ticked below, so
            // their ink can be compared.
            render::Canvas empty(p.w, p.m, 128, p.k);
            empty.Checkbox(x, y, s, false, 2, round);
            const auto cx = static_cast<int64_t>(x + s / 2), cy = static_cast<int64_t>(y + s / 2);
            EXPECT_EQ(px(empty.Img, cx, cy), 255);                              // hollow
            EXPECT_EQ(px(empty.Img, cx, static_cast<int64_t>(y)), 0);           // top edge
            // With y = 20 and k = 1 the outline covers rows 20 and 21, and row 23 is white again.
            // Row 22 is left unchecked.
            EXPECT_EQ(px(empty.Img, cx, static_cast<int64_t>(y + 2 * p.k) - 1), 0);  // outline width 2 k
            EXPECT_EQ(px(empty.Img, cx, static_cast<int64_t>(y + 2 * p.k) + 1), 255);

            render::Canvas ticked(p.w, p.m, 128, p.k);
            ticked.Checkbox(x, y, s, true, 2, round);
            // The tick's corner point is white; the box's inside near its corner is black.
            EXPECT_EQ(px(ticked.Img, static_cast<int64_t>(x + 0.43 * s), static_cast<int64_t>(y + 0.70 * s)), 255);
            // A point low in the box, below the tick, where the black fill must show.
            EXPECT_EQ(px(ticked.Img, static_cast<int64_t>(x + 0.5 * s), static_cast<int64_t>(y + 0.88 * s)), 0);
            EXPECT_GT(inkIn(ticked.Img, 0, 0, p.w, 128), inkIn(empty.Img, 0, 0, p.w, 128));
            // Leaves a row or two of slack around the box and checks that no ink strays further up
            // or down.
            EXPECT_EQ(inkIn(ticked.Img, 0, 0, p.w, static_cast<int64_t>(y) - 1), 0);
            EXPECT_EQ(inkIn(ticked.Img, 0, static_cast<int64_t>(y + s) + 2, p.w, 128), 0);
        }
    }
}

TEST(Checkbox, ShapesGoThroughTheHook) {
    Recorder pen;
    render::Canvas c(200, 10, 128, 1);
    c.D.Hook = &pen;
    c.Checkbox(10, 10, 20, false, 2, false);
    c.Checkbox(40, 10, 20, true, 2, true);
    c.Rule(2, 2, "dotted", 0.0, 20.0);
    // The plain square box gives the rect, and the round ticked one an ellipse and a line for its
    // tick. The dotted rule from 0 to 20 steps by 7, so its dots at 0, 7 and 14 are the last three
    // ellipses.
    EXPECT_EQ(pen.calls, (std::vector<std::string>{"rect", "ellipse", "line", "ellipse", "ellipse", "ellipse"}));
    EXPECT_EQ(inkIn(c.Img, 0, 0, 200, 128), 0);
}

// Flips the block as the document engine does, then replays its records.
pil::Image flipAndReplay(render::Canvas& c, const pil::Upright& up) {
    // Operation 0 swaps left and right. The replay must come after it: recorded pictures would
    // otherwise be flipped along with the block. The canvas width is what turns a recorded extent
    // x0..x1 into its mirrored place, W - x1..W - x0.
    pil::Image flipped = c.Img.TransposeOp(0);
    pil::Draw d = pil::NewDraw(flipped);
    up.Replay(d, c.W);
    return flipped;
}

pil::Image halves(int64_t w, int64_t h) {
    // Left half black, right half grey: a picture that shows whether it is mirrored.
    pil::Image im = pil::New("L", w, h, 128);
    for (int64_t y = 0; y < h; y++)
        for (int64_t x = 0; x < w / 2; x++) im.PutPixel(x, y, 0);
    return im;
}

TEST(Put, MirroredPicturesBlankNowAndComeBackUpright) {
    render::Canvas c(100, 0, 64, 1);
    pil::Upright up;
    up.Mirror = true;
    c.D.Up = &up;
    // Ink under the picture's place is blanked now...
    c.D.Rectangle({20, 10, 29, 14}, 40, -1, 1);
    // ...and ink at the mirrored place survives the darkening replay.
    c.D.Rectangle({24, 30, 24, 30}, 0, -1, 1);
    c.Put(halves(10, 5), 20, 10, true);
    // The place is white again, so the grey drawn there earlier won't shine through after the
    // flip.
    EXPECT_EQ(inkIn(c.Img, 20, 10, 30, 15), 0);
    // The record keeps the unmirrored extent, 20 to 30 for a picture 10 wide; the mirroring
    // happens at replay.
    ASSERT_EQ(up.Items.size(), 1u);
    EXPECT_EQ(up.Items[0].X0, 20);
    EXPECT_EQ(up.Items[0].X1, 30);

    // Column 74 becomes 99 - 74 = 25, which lies in the picture's unmirrored place. Replay must
    // leave it alone.
    c.D.Rectangle({74, 10, 74, 10}, 0, -1, 1);  // lands at 25 after the flip: stays black
    const pil::Image out = flipAndReplay(c, up);
    // Mirrored place 70..79, left half black and right half grey: upright.
    for (int64_t x = 70; x < 80; x++)
        for (int64_t y = 10; y < 15; y++) EXPECT_EQ(px(out, x, y), x < 75 ? 0 : 128) << x << "," << y;
    EXPECT_EQ(px(out, 25, 10), 0);
    // The single inked pixel left of the picture is that dot, so nothing else was drawn at the old
    // place.
    EXPECT_EQ(inkIn(out, 0, 10, 70, 15), 1);
}

TEST(Put, PlainSkippedAndColumnPastes) {
    struct Row {
        bool hasRecorder;
        bool mirror;
        bool skip;
        bool picture;
        bool drawnNow;
        bool recorded;
    };
    // Without a recorder, or with one that neither mirrors nor skips, a paste is drawn at once.
    // Skip drops pictures but not child blocks, which are still drawn or, when mirrored, recorded.
    const Row rows[] = {
        {false, false, false, true, true, false}, {true, false, false, true, true, false},
        {true, false, true, true, false, false},  {true, false, true, false, true, false},
        {true, true, false, true, false, true},   {true, true, false, false, false, true},
        {true, true, true, true, false, false},   {true, true, true, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.hasRecorder << r.mirror << r.skip << r.picture);
        render::Canvas c(100, 0, 64, 1);
        pil::Upright up;
        up.Mirror = r.mirror;
        up.Skip = r.skip;
        if (r.hasRecorder) c.D.Up = &up;
        const pil::Image pic = halves(10, 4);
        // The picture call takes its extent from the image; the block call is given a column of 0
        // to 50 to mirror within.
        if (r.picture) c.Put(pic, 5, 5, true);
        else c.PutIn(pic, 5, 5, 0, 50);
        EXPECT_EQ(inkIn(c.Img, 5, 5, 15, 9) > 0, r.drawnNow);
        // A dropped picture leaves no record either, so a later replay can't bring it back.
        EXPECT_EQ(up.Items.size(), r.recorded ? 1u : 0u);
        if (r.recorded) {
            // A child block keeps its column's extent, a picture its own.
            EXPECT_EQ(up.Items[0].X0, r.picture ? 5 : 0);
            EXPECT_EQ(up.Items[0].X1, r.picture ? 15 : 50);
        }
    }
}

TEST(PutColor, PaintsThroughTheMaskAndReplaysWithoutBlanking) {
    pil::Image mask = pil::New("L", 4, 4, 0);
    // A mask value of 255 paints the full colour, 128 about half of it and 0 nothing.
    mask.PutPixel(0, 0, 255);
    mask.PutPixel(3, 3, 128);

    render::Canvas plain(50, 0, 64, 1);
    plain.PutColor(0, 10, 10, mask);
    EXPECT_EQ(px(plain.Img, 10, 10), 0);
    // Black at 128 of 255 over white leaves 255 - 128 = 127.
    EXPECT_EQ(px(plain.Img, 13, 13), 127);
    EXPECT_EQ(inkIn(plain.Img, 0, 0, 50, 64), 2);

    render::Canvas c(50, 0, 64, 1);
    pil::Upright up;
    up.Mirror = true;
    c.D.Up = &up;
    // A grey ground shows the difference from Put: a mask has see-through parts, so the ground
    // beneath must stay until the replay.
    c.D.Rectangle({10, 10, 13, 13}, 90, -1, 1);
    c.PutColor(0, 10, 10, mask);
    EXPECT_EQ(px(c.Img, 10, 10), 90);  // nothing blanked, nothing painted yet
    const pil::Image out = flipAndReplay(c, up);
    // Extent 10..14 mirrors to 36..40; the mask is not flipped.
    EXPECT_EQ(px(out, 36, 10), 0);
    // Mask pixel 3,3 lands at 36 + 3 = 39 and keeps 127/255 of the ground: 90 × 127 / 255 is 44.8,
    // rounded to 45.
    EXPECT_EQ(px(out, 39, 13), 45);  // half of the 90 beneath
    EXPECT_EQ(px(out, 39, 10), 90);

    render::Canvas col(50, 0, 64, 1);
    pil::Upright up2;
    up2.Mirror = true;
    col.D.Up = &up2;
    // The column limits replace the mask's own extent of 10 to 14, so the mask mirrors within its
    // column and keeps its offset there.
    col.PutColorIn(0, 10, 10, mask, 0, 30);
    ASSERT_EQ(up2.Items.size(), 1u);
    EXPECT_EQ(up2.Items[0].X1, 30);
}

TEST(Checkbox, TickIsDeferredInMirroredBlocks) {
    render::Canvas c(100, 0, 64, 1);
    pil::Upright up;
    up.Mirror = true;
    c.D.Up = &up;
    c.Checkbox(10, 10, 20, true, 2, false);
    // The box is black now with no tick in it yet.
    EXPECT_EQ(px(c.Img, static_cast<int64_t>(10 + 0.43 * 20), static_cast<int64_t>(10 + 0.70 * 20)), 0);
    // The tick alone is recorded; the box is symmetrical and can go through the flip as it is.
    ASSERT_EQ(up.Items.size(), 1u);
    const pil::Image out = flipAndReplay(c, up);
    // The tick's corner lands at its unmirrored offset inside the mirrored box (70..90).
    EXPECT_EQ(px(out, static_cast<int64_t>(70 + 0.43 * 20), static_cast<int64_t>(10 + 0.70 * 20)), 255);
}

TEST(Checkbox, ShapesOnlyRendersKeepTheBoxAndDropTheTick) {
    render::Canvas c(100, 0, 64, 1);
    pil::Upright up;
    up.Skip = true;
    c.D.Up = &up;
    c.Checkbox(10, 10, 20, true, 2, false);
    // The spot where a drawn tick would be white is black, so the box was filled and the tick left
    // out.
    EXPECT_EQ(px(c.Img, static_cast<int64_t>(10 + 0.43 * 20), static_cast<int64_t>(10 + 0.70 * 20)), 0);
    EXPECT_TRUE(up.Items.empty());
    int calls = 0;
    // Upright runs the callback according to the recorder's state. With Skip set it isn't called
    // at all; with neither Skip nor Mirror it runs at once on the canvas's own Draw with a shift
    // of 0.
    c.Upright(0, 10, [&](pil::Draw&, double) { calls++; });
    EXPECT_EQ(calls, 0);
    up.Skip = false;
    c.Upright(0, 10, [&](pil::Draw& d, double shift) {
        calls++;
        EXPECT_EQ(&d, &c.D);
        EXPECT_EQ(shift, 0);
    });
    EXPECT_EQ(calls, 1);
}

TEST(PasteMask, GrowsTheCanvasAndPaintsBelowThePen) {
    render::Canvas c(40, 0, 64, 1);
    c.Y = 10;
    const pil::Image mask = pil::New("L", 5, 5, 255);
    // Positions are cut to whole dots, so the mask lands at 3,100. That is below the 64 rows of
    // the canvas, which must grow to the mask's end at 105 plus 50 spare rows.
    c.PasteMask(mask, 3.9, 100.7, 0);
    EXPECT_GE(c.Img.H, 100 + 5 + 50);
    // Exactly the 25 pixels of the mask are inked, so the rows gained by growing are white.
    EXPECT_EQ(inkIn(c.Img, 0, 0, 40, c.Img.H), 25);
    EXPECT_EQ(px(c.Img, 3, 100), 0);
    EXPECT_EQ(px(c.Img, 7, 104), 0);
}

TEST(Icon, PaintsTheCachedMaskInTheInk) {
    render::Canvas c(60, 0, 64, 1);
    // Row 70 lies below the initial 64 rows, so this also checks that drawing an icon grows the
    // canvas.
    c.Icon("star", 24, 10, 70, 0);
    // Built to the grown height, since Bytes() must match in length as well as content.
    pil::Image want = pil::New("L", 60, c.Img.H, 255);
    want.PasteColor(0, render::Icon("star", 24), 10, 70);
    EXPECT_EQ(c.Img.Bytes(), want.Bytes());
    EXPECT_GT(inkIn(c.Img, 10, 70, 34, 94), 50);
    try {
        c.Icon("no-such-icon", 24, 0, 0, 0);
        FAIL();
    } catch (const pil::Error& e) {
        EXPECT_EQ(std::string(e.what()), "missing built-in image icons/no-such-icon.png");
    }
}

TEST(Pill, SizeFromTheTextAndPaddingAtEveryPaperAndFactor) {
    for (const Paper& p : kPapers) {
        for (bool filled : {true, false}) {
            SCOPED_TRACE(std::to_string(p.w) + " k " + std::to_string(p.k) + (filled ? " filled" : " outline"));
            render::Canvas c(p.w, p.m, 128, p.k);
            render::PillOpts o = render::PillDefaults();
            o.Size = 18 * p.k;
            o.PadX = 12 * p.k;
            o.PadY = 6 * p.k;
            o.Filled = filled;
            const double x = p.m, y = 10;
            const auto [wp, hp] = c.Pill(x, y, "new", o);
            // The pill draws capitals by default, so its width must come from NEW and the
            // tracking, not from the text as given.
            const double tw = c.Measure("NEW", "sans-bold", o.Size, 0.6);
            // Padding and text are added before the fraction is cut, so the width is cut once. The
            // height comes from the padding and the font size: 12 + 18 = 30 at k = 1.
            EXPECT_EQ(wp, static_cast<int64_t>(2 * o.PadX + tw));
            EXPECT_EQ(hp, static_cast<int64_t>(2 * o.PadY) + static_cast<int64_t>(o.Size));
            // Rounded ends: the box's corner is white, the middle of its top edge black.
            EXPECT_EQ(px(c.Img, static_cast<int64_t>(x), static_cast<int64_t>(y)), 255);
            EXPECT_EQ(px(c.Img, static_cast<int64_t>(x) + wp / 2, static_cast<int64_t>(y)), 0);
            EXPECT_EQ(px(c.Img, static_cast<int64_t>(x), static_cast<int64_t>(y) + hp / 2), 0);
            EXPECT_EQ(inkIn(c.Img, static_cast<int64_t>(x) + wp + 2, 0, p.w, 128), 0);
            EXPECT_EQ(inkIn(c.Img, 0, static_cast<int64_t>(y) + hp + 2, p.w, 128), 0);
            // The text is the other colour of the pill, between the paddings.
            const int64_t tx0 = static_cast<int64_t>(x + o.PadX), tx1 = static_cast<int64_t>(x + o.PadX + tw);
            int64_t other = 0;
            // Counts inside the paddings, clear of the outline: light pixels on a filled pill,
            // dark ones on an outlined pill.
            for (int64_t yy = static_cast<int64_t>(y + o.PadY); yy < static_cast<int64_t>(y) + hp - static_cast<int64_t>(o.PadY); yy++)
                for (int64_t xx = tx0; xx < tx1; xx++) other += filled ? px(c.Img, xx, yy) > 128 : px(c.Img, xx, yy) < 128;
            // Ink grows with the area of the letters, so the bound scales with k squared.
            EXPECT_GT(other, 20 * p.k * p.k);
            // Pill leaves the pen where it was; moving on is left to the caller, who gets the size
            // back.
            EXPECT_EQ(c.Y, 0);
        }
    }
}

TEST(Pill, DefaultsAndCapitals) {
    const render::PillOpts d = render::PillDefaults();
    EXPECT_EQ(d.Size, 18);
    EXPECT_EQ(d.Face, "sans-bold");
    EXPECT_TRUE(d.Filled);
    EXPECT_EQ(d.PadX, 12);
    EXPECT_EQ(d.PadY, 6);
    EXPECT_EQ(d.Tracking, 0.6);
    EXPECT_TRUE(d.Upper);
    EXPECT_EQ(d.Width, 2);
    render::Canvas a(300, 10, 64, 1), b(300, 10, 64, 1);
    // With Upper set, both spellings must give the same size and the same pixels.
    EXPECT_EQ(a.Pill(10, 10, "sale", d), b.Pill(10, 10, "SALE", d));
    EXPECT_EQ(a.Img.Bytes(), b.Img.Bytes());
    // A text of width 40 with the defaults: 64 x 30, corner radius 15.
    render::Canvas c(300, 10, 64, 1);
    // This Type hook returns the face and size it was given, so the measuring and the drawing use
    // sans-bold at 18.
    c.Type = [](std::string_view face, double size, int) { return render::FaceSize{std::string(face), size}; };
    render::PillOpts o = d;
    o.Tracking = 0;
    o.Upper = false;
    // Grow a text until it measures at least 40 wide, then pad the pill to exactly that.
    std::string text = "I";
    while (c.Measure(text, "sans-bold", 18, 0) < 40) text += "I";
    // The padding takes up what the text has beyond 40: 2 × PadX + text = 24 + 40 - text + text =
    // 64.
    o.PadX = 12 + (40 - c.Measure(text, "sans-bold", 18, 0)) / 2;
    const auto [w, h] = c.Pill(10, 20, text, o);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 30);
    // On the box's top row, 3 dots from its left edge is still outside the curve, while 15 dots
    // in, one radius, is on the edge.
    EXPECT_EQ(px(c.Img, 10 + 15, 20), 0);   // the straight top edge starts at the radius
    EXPECT_EQ(px(c.Img, 10 + 3, 20), 255);  // inside the round corner
    // A pill below the canvas grows it.
    render::Canvas g(200, 10, 64, 1);
    g.Pill(0, 100, "x", d);
    // The pill ends at 100 + 30 = 130, and 50 spare rows are kept below it.
    EXPECT_GE(g.Img.H, 130 + 50);
}

TEST(PatternRect, PrintDotsFollowTheCellAndTheCanvasRows) {
    struct Row {
        double density;
        int64_t n;
    };
    // A lower density gives a wider cell: 2 dots down to 0.5, 3 at 0.3 and 0.25, and 4 at 0.1 and
    // 0.
    const Row rows[] = {{0.9, 2}, {0.5, 2}, {0.3, 3}, {0.25, 3}, {0.1, 4}, {0, 4}};
    for (const Row& r : rows) {
        // The second start column is odd, which shows that the pattern counts columns from the
        // box's left edge but rows from the top of the canvas.
        for (int64_t x0 : {0, 5}) {
            render::Canvas c(40, 0, 30, 1);
            const int64_t y0 = 1, x1 = x0 + 13, y1 = 20;
            // The fractions on the right and bottom are cut off, and those ends are excluded.
            c.PatternRect({static_cast<double>(x0), static_cast<double>(y0), x1 + 0.7, y1 + 0.2}, r.density);
            for (int64_t y = 0; y < 30; y++) {
                for (int64_t x = 0; x < 40; x++) {
                    bool dot = false;
                    if (x >= x0 && x < x1 && y >= y0 && y < y1) {
                        // A cell of 2 is a checkerboard: with x0 = 5, row 1 has its first dot at
                        // column 6. Larger cells have dots on rows divisible by n, and each second
                        // dotted row is shifted by n / 2: for n = 4, row 4 starts 2 columns in.
                        if (r.n == 2) dot = (x - x0) % 2 == y % 2;
                        else dot = y % r.n == 0 && (x - x0 - ((y / r.n) % 2 ? r.n / 2 : 0)) % r.n == 0 &&
                                   x - x0 >= ((y / r.n) % 2 ? r.n / 2 : 0);
                    }
                    ASSERT_EQ(px(c.Img, x, y), dot ? 0 : 255) << r.density << " " << x0 << ": " << x << "," << y;
                }
            }
        }
    }
}

TEST(PatternRect, NegativeRowsCountFromTheBottomAndStrayDotsRaise) {
    render::Canvas c(10, 0, 10, 1);
    // Row -2 is even and takes column 0, row -1 is odd and takes column 1, so two dots appear at
    // the bottom.
    c.PatternRect({0, -2, 2, 0}, 0.9);  // rows -2 and -1 are rows 8 and 9
    EXPECT_EQ(px(c.Img, 0, 8), 0);
    EXPECT_EQ(px(c.Img, 1, 9), 0);
    EXPECT_EQ(inkIn(c.Img, 0, 0, 10, 10), 2);

    render::Canvas d(10, 0, 10, 1);
    try {
        // The box runs past the 10 columns: on row 0 the dots fall at 6, 8 and then 10, which is
        // the first outside.
        d.PatternRect({6, 0, 14, 2}, 0.9);
        FAIL();
    } catch (const pil::Error& e) {
        EXPECT_EQ(std::string(e.what()), "image index out of range");
    }
    // The dots before the stray one stay: 6 and 8 on row 0.
    EXPECT_EQ(px(d.Img, 6, 0), 0);
    EXPECT_EQ(px(d.Img, 8, 0), 0);
    EXPECT_EQ(inkIn(d.Img, 0, 0, 10, 10), 2);

    // An empty box over a huge span of rows sets nothing, at once.
    render::Canvas e(10, 0, 10, 1);
    // The left and right ends are equal, so there is no column to fill; going through 200 billion
    // rows to find that out would stall the test.
    e.PatternRect({5, -1e11, 5, 1e11}, 0.1);
    EXPECT_EQ(inkIn(e.Img, 0, 0, 10, 10), 0);
}

TEST(PatternRect, ScreenCanvasesGetAnEvenGrey) {
    struct Row {
        double density;
        uint8_t grey;
    };
    // The grey matches the share of paper the print pattern leaves white: half for a cell of 2
    // (127.5, so 128), 8/9 for 3 (226.7, so 227) and 15/16 for 4 (239.06, so 239).
    for (const Row& r : {Row{0.5, 128}, Row{0.3, 227}, Row{0.1, 239}}) {
        render::Canvas c(30, 0, 30, 3);
        c.D.Rectangle({4, 4, 4, 4}, 50, -1, 1);
        // The box sticks out on the left and at the bottom, and is clipped there instead of
        // raising an error as print dots do.
        c.PatternRect({-5, 2, 10, 50}, r.density);
        for (int64_t y = 0; y < 30; y++)
            for (int64_t x = 0; x < 30; x++) {
                uint8_t want = (x < 10 && y >= 2) ? r.grey : 255;
                // The pixel drawn beforehand is darker than the grey and keeps its 50, so the fill
                // darkens and doesn't overwrite.
                if (x == 4 && y == 4) want = 50;
                ASSERT_EQ(px(c.Img, x, y), want) << x << "," << y;
            }
    }
}

}  // namespace
