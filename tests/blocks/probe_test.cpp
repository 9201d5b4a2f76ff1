// The probe's side of composed images: texts follow crops and turns, and land where a
// container pastes the image, at the mirrored place on a mirrored canvas.
#include <gtest/gtest.h>

#include "blocks/probe.h"
#include "pil/image.h"
#include "pil/upright.h"
#include "render/canvas.h"

namespace blocks {
namespace {

TextInk box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    TextInk t;
    t.Text = "hi";
    t.Field = "blocks[0].text";
    t.X0 = x0;
    t.Y0 = y0;
    t.X1 = x1;
    t.Y1 = y1;
    t.Ink.assign(static_cast<size_t>((x1 - x0) * (y1 - y0)), true);
    return t;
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
        EXPECT_EQ(got[0].X0, k.x0) << k.turn << " " << k.dx;
        EXPECT_EQ(got[0].Y0, k.y0) << k.turn << " " << k.dx;
        EXPECT_EQ(got[0].X1, k.x1) << k.turn << " " << k.dx;
        EXPECT_EQ(got[0].Y1, k.y1) << k.turn << " " << k.dx;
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
        EXPECT_EQ(got[0].X0, x + 10) << mirrored;
        EXPECT_EQ(got[0].X1, x + 30) << mirrored;
        EXPECT_EQ(got[0].Y0, 27);
        EXPECT_EQ(got[0].Y1, 47);
        EXPECT_TRUE(got[0].Ink.empty());
    }
}

}  // namespace
}  // namespace blocks
