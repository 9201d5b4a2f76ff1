/*
 * Checks which shapes the pen takes, what ink it leaves and how many random draws it spends, since
 * one draw too many would change the wobble of what follows. Single shapes go straight to the pen
 * through offer. Whole scenes go two ways: render draws them with the pen hooked into the drawing
 * state, while runModel has a Python script turn them into exact drawing calls that replay carries
 * out. expectSame then compares pixels and generator state. The model tests are skipped when
 * Python cannot be run.
 */
#include "rough/pen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "pil/draw.h"
#include "pil/image.h"
#include "rough/internal.h"
#include "support/temp.h"

namespace rough {
namespace {


// How many draws lie between two states of one generator (-1: none within the limit).
int drawsBetween(PCG32 before, const PCG32& after) {
    // The generator to be stepped is a copy, so the caller's one stays where it is. The comparison
    // comes before the step, which makes equal states count as 0 draws.
    for (int n = 0; n <= 100000; n++) {
        if (before.state == after.state) return n;
        before.Uint32();
    }
    return -1;
}

int inkCount(const pil::Image& im) {
    int n = 0;
    // Grey ink counts as well as black: whatever differs from the white 255 the canvas starts
    // with.
    for (uint8_t v : im.Bytes()) n += v != 255;
    return n;
}

TEST(NewPen, SeededFromTheTexts) {
    Pen pen = NewPen({"abc"}, 1.5);
    EXPECT_EQ(pen.R.Uint32(), 1906916476u);
    EXPECT_EQ(pen.R.Uint32(), 4290933478u);
    EXPECT_EQ(pen.R.Uint32(), 3576013398u);
    // The pen keeps the amplitude as given. The limit that depends on a shape's size is applied
    // later, when newNoise is called for that shape.
    EXPECT_EQ(pen.Amp, 1.5);
    EXPECT_FALSE(pen.Hatch);
}

// One shape offered to the pen through a drawing state, as a painter would draw it.
struct Shape {
    const char* name;
    char kind;  // r(ect), o (rounded), e(llipse), p(olygon), l(ine)
    pil::Box box{};
    std::vector<pil::Point> points{};
    // -1 stands for no ink. A line takes its ink from fill, and its outline is not passed on.
    int fill = -1, outline = -1, width = 1;
    double radius = 0;
};

// What became of one offered shape: the pen's answer, the number of draws it spent (-1 if past the
// search limit) and the canvas afterwards.
struct Offered {
    bool taken;
    int draws;
    pil::Image im;
};

// Calls the pen directly instead of hooking it in, because the hook would draw a declined shape
// exactly and hide the answer. Here a declined shape leaves the canvas white.
Offered offer(const Shape& s, bool hatch = false, double amp = 1.5) {
    Offered out{false, 0, pil::New("L", 120, 120, 255)};
    Pen pen = NewPen({"shapes", "b1", "576"}, amp);
    pen.Hatch = hatch;
    // This copy must be taken before the shape is offered, as it is the starting point for
    // counting draws.
    const PCG32 before = pen.R;
    pil::Draw d = pil::NewDraw(out.im);
    pil::Draw exact = d.Exact();
    switch (s.kind) {
    case 'r':
    case 'o':
        out.taken = pen.Rect(exact, s.box, s.radius, s.fill, s.outline, s.width);
        break;
    case 'e':
        out.taken = pen.Ellipse(exact, s.box, s.fill, s.outline, s.width);
        break;
    case 'p':
        out.taken = pen.Polygon(exact, s.points, s.fill, s.outline, s.width);
        break;
    default:
        out.taken = pen.Line(exact, s.points, s.fill, s.width, "");
    }
    out.draws = drawsBetween(before, pen.R);
    return out;
}

TEST(Pen, WhichShapesItTakesAndTheirDraws) {
    struct Row {
        Shape shape;
        bool taken;
        int draws;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The draw counts tell how a shape was handled: 4 for a fill without outline, 8 once there is
    // an outline, 5 for a line. So the 30x3 bar is drawn as a line, while the 15x5 box is a fill.
    // An outline of width 0 or in the fill's own ink costs nothing extra. Lengths count along the
    // path: the bent line measures 6 + 6 = 12 and is taken, though its ends are only about 8.5
    // apart.
    const std::vector<Row> rows = {
        {{"outlined 12x40", 'r', {10, 10, 22, 50}, {}, -1, 0, 1}, true, 8},
        {{"outlined 13x13", 'r', {10, 10, 23, 23}, {}, -1, 0, 1}, false, 0},
        {{"outlined 30x3", 'r', {10, 10, 40, 13}, {}, -1, 0, 1}, false, 0},
        {{"filled bar 30x3", 'r', {10, 10, 40, 13}, {}, 0, -1, 1}, true, 5},
        {{"bar with own outline", 'r', {10, 10, 40, 13}, {}, 0, 9, 1}, false, 0},
        {{"filled 15x5", 'r', {10, 10, 25, 15}, {}, 0, -1, 1}, true, 4},
        {{"outline equals fill", 'r', {10, 10, 40, 40}, {}, 7, 7, 3}, true, 4},
        {{"fill and outline", 'r', {10, 10, 40, 40}, {}, 200, 0, 2}, true, 8},
        {{"outline of width 0", 'r', {10, 10, 40, 40}, {}, -1, 0, 0}, true, 4},
        {{"rounded", 'o', {10, 10, 60, 40}, {}, -1, 0, 2, 8}, true, 8},
        {{"ellipse 9.5x40", 'e', {10, 10, 19.5, 50}, {}, -1, 0, 1}, false, 0},
        {{"ellipse 20x20", 'e', {10, 10, 30, 30}, {}, -1, 0, 1}, true, 8},
        {{"polygon 13x13", 'p', {}, {{10, 10}, {23, 10}, {23, 23}}, -1, 0, 1}, false, 0},
        {{"polygon 14x2", 'p', {}, {{10, 10}, {24, 12}, {10, 12}}, -1, 0, 1}, true, 8},
        {{"line 11.9", 'l', {}, {{10, 10}, {21.9, 10}}, 0, -1, 2}, false, 0},
        {{"line 12", 'l', {}, {{10, 10}, {22, 10}}, 0, -1, 2}, true, 5},
        {{"bent line 6+6", 'l', {}, {{10, 10}, {16, 10}, {16, 16}}, 0, -1, 2}, true, 5},
        {{"empty polygon", 'p', {}, {}, 0, -1, 1}, false, 0},
        {{"empty line", 'l', {}, {}, 0, -1, 1}, false, 0},
        // Input the exact drawing must refuse or clip is left to it.
        {{"NaN box", 'r', {10, 10, NAN, 40}, {}, -1, 0, 1}, false, 0},
        {{"infinite ellipse", 'e', {-inf, 10, 40, 40}, {}, -1, 0, 1}, false, 0},
        {{"inverted box", 'r', {40, 10, 10, 40}, {}, 0, -1, 1}, false, 0},
        {{"inverted bar", 'r', {10, 40, 40, 37}, {}, 0, -1, 1}, false, 0},
        {{"NaN radius", 'o', {10, 10, 40, 40}, {}, 0, -1, 1, NAN}, false, 0},
        {{"NaN line", 'l', {}, {{10, 10}, {NAN, 50}}, 0, -1, 1}, false, 0},
        {{"line 10^7 long", 'l', {}, {{0, 5}, {1e7, 5}}, 0, -1, 1}, false, 0},
        {{"huge ellipse", 'e', {-1e6, -1e6, 1e6, 1e6}, {}, 0, -1, 1}, false, 0},
        {{"far polygon", 'p', {}, {{1e9, 0}, {1e9 + 20, 0}, {1e9, 20}}, 0, -1, 1}, false, 0},
        {{"very wide outline", 'r', {10, 10, 40, 40}, {}, -1, 0, 300}, false, 0},
    };
    for (const Row& r : rows) {
        Offered o = offer(r.shape);
        EXPECT_EQ(o.taken, r.taken) << r.shape.name;
        EXPECT_EQ(o.draws, r.draws) << r.shape.name;
        // A refusal must come before any ink is laid, or the exact drawing that follows would land
        // on top of a half-finished shape.
        if (!r.taken) {
            EXPECT_EQ(inkCount(o.im), 0) << r.shape.name;
        }
    }
}

TEST(Pen, ThinBarIsOneLineThroughItsMiddle) {
    // Amplitude 0.5 at most and a skew of at most 0.35: the width-4 line lies within
    // 1.5 + 2 + 0.85 dots of the middle row y = 21.5.
    Offered o = offer({"bar", 'r', {10, 20, 40, 23}, {}, 0, -1, 1}, false, 0);
    ASSERT_TRUE(o.taken);
    // The starting values lie outside the 120x120 canvas, so a blank image fails the checks on
    // height and on the left and right ends below.
    int lo = 1000, hi = -1, left = 1000, right = -1;
    for (int y = 0; y < o.im.H; y++)
        for (int x = 0; x < o.im.W; x++)
            if (o.im.row(y)[x] == 0) {
                lo = std::min(lo, y);
                hi = std::max(hi, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The reach of 4.35 around 21.5 runs from 17.15 to 25.85, which leaves the whole rows 18 to
    // 25.
    EXPECT_GE(lo, 18);
    EXPECT_LE(hi, 25);
    EXPECT_GE(hi - lo + 1, 4);
    EXPECT_LE(left, 10);
    EXPECT_GE(right, 39);
}

TEST(Pen, HatchingFromAShorterSideOf16) {
    // The two boxes differ by one dot in height, 15 against 16, and so stand on either side of the
    // hatching limit.
    const Shape r15{"15", 'r', {10, 10, 60, 25}, {}, 0, -1, 1};
    const Shape r16{"16", 'r', {10, 10, 60, 26}, {}, 0, -1, 1};
    Offered solid = offer(r15, true);
    EXPECT_EQ(solid.draws, 4);  // filled solid, no outline
    Offered hatched = offer(r16, true);
    // Noise, five per hatch line, then the outline in the fill ink.
    EXPECT_GT(hatched.draws, 8 + 5);
    // The 8 is four draws for the noise and four for the outline. Together with the check above,
    // the remainder of 0 means at least two hatch lines: 8 + 2 * 5 = 18 is the smallest count that
    // passes.
    EXPECT_EQ((hatched.draws - 8) % 5, 0);
    // Hatching leaves gaps that the solid fill would cover.
    Offered full = offer(r16, false);
    EXPECT_LT(inkCount(hatched.im), inkCount(full.im));
    // The lower bound catches hatching that has gone nearly blank, which the check for gaps alone
    // would accept.
    EXPECT_GT(inkCount(hatched.im), inkCount(full.im) / 4);
}

TEST(Pen, DeclinedThroughTheDrawingStateIsDrawnExactly) {
    pil::Image a = pil::New("L", 40, 40, 255), b = pil::New("L", 40, 40, 255);
    Pen pen = NewPen({"x"}, 2);
    pil::Draw da = pil::NewDraw(a), db = pil::NewDraw(b);
    da.Hook = &pen;
    // A filled 13x13 box is too small for the pen. With the hook set it must come out byte for
    // byte as it does from the drawing state without one.
    da.Rectangle({5, 5, 18, 18}, 0, -1, 1);
    db.Rectangle({5, 5, 18, 18}, 0, -1, 1);
    EXPECT_EQ(a.Bytes(), b.Bytes());
    // The exact drawing reports what the pen left to it.
    EXPECT_THROW(da.Rectangle({30, 5, 10, 18}, 0, -1, 1), pil::Error);
    EXPECT_THROW(da.Ellipse({NAN, 5, 30, 30}, 0, -1, 1), pil::Error);
    // A fresh pen from the same text gives the starting state. None of the three calls above,
    // including the two that threw, may have moved the generator.
    EXPECT_EQ(drawsBetween(NewPen({"x"}, 2).R, pen.R), 0);
}

TEST(Pen, DeclinedShapesLeaveLaterWobblesAlone) {
    // The optional rectangle sits between two shapes the pen does take. A draw spent on it would
    // shift the wobble of the last one, and the pictures would differ.
    auto draw = [](bool extra) {
        pil::Image im = pil::New("L", 100, 100, 255);
        Pen pen = NewPen({"seed"}, 2);
        pil::Draw d = pil::NewDraw(im);
        d.Hook = &pen;
        d.Ellipse({10, 10, 50, 40}, -1, 0, 2);
        if (extra) d.Rectangle({60, 60, 70, 70}, -1, -1, 1);  // under the limits, no ink
        d.Rectangle({20, 50, 90, 90}, 128, 0, 3);
        return im.Bytes();
    };
    EXPECT_EQ(draw(false), draw(true));
}

TEST(RoundedPath, CornersArcsAndDirection) {
    Path corners = roundedPath({0, 0, 12, 40}, 0);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_EQ(corners[1].X, 12);
    EXPECT_EQ(corners[1].Y, 0);
    EXPECT_EQ(roundedPath({0, 0, 12, 40}, 0.99).size(), 4u);

    // The radius of 10 is cut to half the shorter side, 12 / 2 = 6. Four arcs of 4 steps have 5
    // points each, which makes 20.
    Path p = roundedPath({0, 0, 12, 40}, 10);  // r = 6, arcs of 4 steps
    ASSERT_EQ(p.size(), 20u);
    EXPECT_NEAR(p[0].X, 6, 1e-12);  // the right end of the top side
    EXPECT_NEAR(p[0].Y, 0, 1e-12);
    EXPECT_NEAR(p[4].X, 12, 1e-12);
    EXPECT_NEAR(p[4].Y, 6, 1e-12);
    // The sum of cross products is twice the enclosed area. Just its sign matters here, as that
    // gives the direction in which the path runs.
    double area = 0;  // positive with y down: clockwise on the page
    for (std::size_t i = 0; i < p.size(); i++) {
        const pil::Point &a = p[i], &b = p[(i + 1) % p.size()];
        area += a.X * b.Y - b.X * a.Y;
        EXPECT_GE(a.X, -1e-12);
        EXPECT_LE(a.X, 12 + 1e-12);
    }
    EXPECT_GT(area, 0);
    // Large radii: at least three steps per arc.
    EXPECT_EQ(roundedPath({0, 0, 100, 3}, 1.5).size(), 16u);
}

TEST(EllipsePath, PointsOnTheEllipse) {
    // The circumference is about 62.8, so 21 points lie about 3 dots apart.
    Path p = ellipsePath({10, 10, 30, 30});
    ASSERT_EQ(p.size(), 21u);
    EXPECT_EQ(p[0].X, 30);
    EXPECT_EQ(p[0].Y, 20);
    EXPECT_GT(p[1].Y, 20);  // clockwise on the page
    for (const pil::Point& q : p) EXPECT_NEAR(std::hypot(q.X - 20, q.Y - 20), 10, 1e-12);
    // By that spacing an ellipse this small would get only a few points, yet it keeps 12 so that
    // it still looks round.
    EXPECT_EQ(ellipsePath({0, 0, 4, 2}).size(), 12u);
}

TEST(Bounds, SmallestAndLargest) {
    pil::Box b = bounds(std::vector<pil::Point>{{3, -1}, {-2, 5}, {7, 2}});
    EXPECT_EQ(b.X0, -2);
    EXPECT_EQ(b.Y0, -1);
    EXPECT_EQ(b.X1, 7);
    EXPECT_EQ(b.Y1, 5);
    // With no points the limits come back inverted, and the width X1 - X0 is minus infinity. That
    // is below whatever minimum size a caller asks for.
    pil::Box e = bounds({});
    EXPECT_EQ(e.X0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(e.X1, -std::numeric_limits<double>::infinity());
}

// A scene of operations for the drawing state with the pen as hook, and the same scene for
// the independent Pillow model.
struct Op {
    // Scenes fill these fields by position, so a field added or moved here shifts the values in
    // showcase. Each operation uses a part of them: radius serves rect and hatchbox, on serves
    // hatch, and ink, lw and gap serve hatchbox.
    std::string op;
    pil::Box box{};
    double radius = 0;
    std::vector<pil::Point> points{};
    int fill = -1, outline = -1, width = 1;
    bool on = false;
    int ink = 0, lw = 2;
    double gap = 6;
};

struct Scene {
    int w = 200, h = 160;
    // The pen's seed comes from these texts, so two scenes with equal operations but different
    // texts wobble differently.
    std::vector<std::string> texts;
    double amp = 1.5;
    std::vector<Op> ops;
};

struct Result {
    std::vector<uint8_t> pixels;
    uint64_t state;
    int hatched = 0;  // hatchings composited onto the canvas, in the model
};

Result render(const Scene& s) {
    pil::Image im = pil::New("L", s.w, s.h, 255);
    // The views point into the scene's own strings, which stay alive for the whole call.
    std::vector<std::string_view> texts(s.texts.begin(), s.texts.end());
    Pen pen = NewPen(texts, s.amp);
    pil::Draw d = pil::NewDraw(im);
    // The drawing state holds a plain pointer to the pen, so the pen has to stay in place until
    // the last operation is drawn.
    d.Hook = &pen;
    for (const Op& op : s.ops) {
        if (op.op == "rect") {
            // A radius of exactly 0 selects the plain rectangle call. Other values go through the
            // rounded one, even those below 1 that end up with square corners.
            if (op.radius == 0)
                d.Rectangle(op.box, op.fill, op.outline, op.width);
            else
                d.RoundedRectangle(op.box, op.radius, op.fill, op.outline, op.width);
        } else if (op.op == "ellipse") {
            d.Ellipse(op.box, op.fill, op.outline, op.width);
        } else if (op.op == "polygon") {
            d.Polygon(op.points, op.fill, op.outline, op.width);
        } else if (op.op == "line") {
            d.Line(op.points, op.fill, op.width, "");
        } else if (op.op == "hatch") {
            // The switch stays as set for the operations after it, so the order of a scene's list
            // matters.
            pen.Hatch = op.on;
        } else if (op.op == "hatchbox") {
            // Hatch boxes are asked of the pen by name and do not depend on the hatch switch.
            pen.HatchBox(d, op.box, op.radius, op.ink, op.lw, op.gap);
        }
    }
    return {im.Bytes(), pen.R.state};
}

json::Value box(const pil::Box& b) {
    return json::Array({json::Value(b.X0), json::Value(b.Y0), json::Value(b.X1), json::Value(b.Y1)});
}

json::Value toJson(const Scene& s) {
    json::Value ops = json::Array();
    for (const Op& op : s.ops) {
        // Each operation is written with the full set of fields, used or not, so the reader needs
        // no defaults. The keys are shared with pen_model.py and must change on both sides
        // together.
        json::Value j = json::Object({{"op", op.op}, {"box", box(op.box)}, {"radius", op.radius},
                                      {"fill", op.fill}, {"outline", op.outline}, {"width", op.width},
                                      {"on", op.on}, {"ink", op.ink}, {"lw", op.lw}, {"gap", op.gap}});
        json::Value pts = json::Array();
        for (const pil::Point& p : op.points) pts.Push(json::Array({json::Value(p.X), json::Value(p.Y)}));
        j.Set("points", pts);
        ops.Push(j);
    }
    return json::Object({{"w", s.w}, {"h", s.h}, {"texts", json::Array(s.texts)}, {"amp", s.amp}, {"ops", ops}});
}

// The same operations as the program's painters use them: fixed cases around every limit.
Scene showcase() {
    Scene s;
    s.texts = {"showcase", "blocks[2]", "576"};
    s.amp = 1.8;
    // Declined shapes stand between taken ones, so a stray draw shows up in what follows. The last
    // hatch box has a gap of 0, which must still come to an end.
    s.ops = {
        {"rect", {8, 8, 90, 50}, 0, {}, -1, 0, 2},
        {"rect", {100, 8, 190, 50}, 12, {}, 180, 0, 3},
        {"rect", {8, 60, 60, 63}, 0, {}, 0, -1, 1},      // a bar
        {"rect", {70, 60, 73, 100}, 0, {}, 90, 90, 1},   // an upright bar
        {"rect", {8, 70, 20, 82}, 0, {}, 0, -1, 1},      // declined
        {"ellipse", {80, 60, 140, 100}, 0, {}, 220, 0, 1},
        {"ellipse", {150, 60, 158, 90}, 0, {}, 0, -1, 1},  // declined
        {"polygon", {}, 0, {{20, 150}, {60, 110}, {100, 150}}, 60, 0, 2},
        {"line", {}, 0, {{110, 110}, {190, 150}, {195, 110}}, 0, -1, 3},
        {"line", {}, 0, {{110, 152}, {118, 152}}, 0, -1, 1},  // declined
        {"hatch", {}, 0, {}, -1, -1, 1, true},
        {"rect", {150, 100, 198, 158}, 0, {}, 0, -1, 1},
        {"ellipse", {-20, 120, 30, 170}, 0, {}, 40, 0, 2},  // hatched, partly off the canvas
        {"hatch", {}, 0, {}, -1, -1, 1, false},
        {"hatchbox", {120, 20, 180, 45}, 6, {}, -1, -1, 1, false, 0, 2, 5},
        {"hatchbox", {10, 100, 50, 140}, 0, {}, -1, -1, 1, false, 100, 1, 0},
    };
    return s;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ULL;
    // The byte is mixed in before the multiplication, which is the 1a order of FNV. The product
    // wraps at 64 bits, as unsigned arithmetic does.
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ULL;
    return h;
}

TEST(Pen, SameSeedSameBits) {
    Result a = render(showcase()), b = render(showcase());
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.state, b.state);
    // Pinned: every build and processor must give these bits.
    EXPECT_EQ(fnv1a(a.pixels), 11637324750980043896ULL) << std::hex << fnv1a(a.pixels);
    // Pinned apart from the pixels to tell two kinds of change apart: with the state still right
    // and the pixels wrong, the number of draws is intact and the shapes or their painting have
    // moved.
    EXPECT_EQ(a.state, 11345865313701198955ULL);
    Scene other = showcase();
    // One changed text out of three is enough to give a new seed and another picture.
    other.texts[1] = "blocks[3]";
    EXPECT_NE(render(other).pixels, a.pixels);
}

// Runs an empty program, so an interpreter that is present but cannot start also counts as absent.
bool havePython() { return std::system("/usr/bin/python3 -c pass 2>/dev/null") == 0; }

// A number of the model's program as the drawing call takes it.
int64_t whole(const json::Value& v) { return static_cast<int64_t>(v.AsFloat()); }

std::vector<pil::Point> pointsOf(const json::Value& j) {
    std::vector<pil::Point> pts;
    for (const json::Value& p : j.Items()) pts.push_back({p.At(0).AsFloat(), p.At(1).AsFloat()});
    return pts;
}

pil::Box boxOf(const json::Value& j) {
    return {j.At(0).AsFloat(), j.At(1).AsFloat(), j.At(2).AsFloat(), j.At(3).AsFloat()};
}

// Replays the model's program of exact drawing calls on a canvas of the scene's size.
std::vector<uint8_t> replay(const Scene& s, const json::Value& program) {
    std::vector<pil::Image> images;
    // The canvas must go in first. The program names images by number in order of creation: 0 is
    // the canvas and the first "new" makes image 1.
    images.push_back(pil::New("L", s.w, s.h, 255));
    for (const json::Value& c : program.Items()) {
        const std::string& op = c.At("op").AsString();
        if (op == "new") {
            images.push_back(pil::New("L", whole(c.At("w")), whole(c.At("h")), 255));
            continue;
        }
        if (op == "composite") {
            // These references hold because no image is added during a composite. A push onto the
            // vector could move the images.
            const pil::Image &m = images.at(static_cast<std::size_t>(whole(c.At("mask")))),
                             &l = images.at(static_cast<std::size_t>(whole(c.At("lines"))));
            const int64_t ox = whole(c.At("ox")), oy = whole(c.At("oy"));
            for (int64_t y = 0; y < m.H; y++)
                for (int64_t x = 0; x < m.W; x++) {
                    int64_t tx = x + ox, ty = y + oy;
                    // A dot is inked where mask and lines are both dark, so hatch lines are cut to
                    // the shape. The mask may hang over the canvas: with ox = -20 its column 0
                    // lands at -20 and is passed over, and column 20 is the first to show.
                    if (m.row(y)[x] < 128 && l.row(y)[x] < 128 && tx >= 0 && ty >= 0 &&
                        tx < images[0].W && ty < images[0].H)
                        images[0].PutPixel(tx, ty, static_cast<uint8_t>(whole(c.At("ink"))));
                }
            continue;
        }
        // No hook is set here, so these calls are drawn exactly. The wobble is already in the
        // points the model worked out.
        pil::Draw d = pil::NewDraw(images.at(static_cast<std::size_t>(whole(c.At("on")))));
        const int fill = static_cast<int>(whole(c.At("fill"))), width = static_cast<int>(whole(c.At("width")));
        if (op == "line") {
            d.Line(pointsOf(c.At("points")), fill, width, "");
        } else if (op == "ellipse") {
            d.Ellipse(boxOf(c.At("box")), fill, static_cast<int>(whole(c.At("outline"))), width);
        } else if (op == "polygon") {
            d.Polygon(pointsOf(c.At("points")), fill, static_cast<int>(whole(c.At("outline"))), width);
        } else if (op == "rectangle") {
            d.Rectangle(boxOf(c.At("box")), fill, static_cast<int>(whole(c.At("outline"))), width);
        } else if (op == "rounded") {
            d.RoundedRectangle(boxOf(c.At("box")), c.At("radius").AsFloat(), fill,
                               static_cast<int>(whole(c.At("outline"))), width);
        } else {
            ADD_FAILURE() << "unknown call " << op;
        }
    }
    return images[0].Bytes();
}

Result runModel(const Scene& s, const std::string& tag) {
    // The tag goes into the directory name to tell the scenes apart. The directory object has to
    // live until the output has been read.
    const support::TempDir tmp("rough_scene_" + tag);
    const std::string in = tmp.put("scene.json", json::Write(toJson(s)));
    const std::string out = tmp.p("scene.json.out");
    std::string cmd = std::string("/usr/bin/python3 ") + SCRIVLET_SOURCE_DIR +
                      "/tests/rough/pen_model.py " + in + " " + out;
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    // The failure is already recorded. The empty pixels then stop expectSame at its size check
    // instead of being compared dot by dot.
    if (rc != 0) return {{}, 0};
    const std::string text = tmp.read("scene.json.out");
    const json::Value j = json::Read(text);
    // The state travels as a string because a JSON number read as a double is exact only up to
    // 2^53, and the state uses 64 bits.
    Result r{replay(s, j.At("program")), std::stoull(j.At("state").AsString())};
    for (const json::Value& c : j.At("program").Items()) r.hatched += c.At("op").AsString() == "composite";
    return r;
}

void expectSame(const Result& ours, const Result& model, int w, const std::string& what) {
    // This must stop the function, since the loop below indexes both buffers by the length of the
    // first.
    ASSERT_EQ(ours.pixels.size(), model.pixels.size()) << what;
    int diff = 0, first = -1;
    for (std::size_t i = 0; i < ours.pixels.size(); i++)
        if (ours.pixels[i] != model.pixels[i]) {
            if (first < 0) first = static_cast<int>(i);
            diff++;
        }
    // The index is turned back into a position row by row: in a scene 200 wide, index 1234 is x
    // 34, y 6.
    EXPECT_EQ(diff, 0) << what << ": first at x " << first % w << " y " << first / w;
    EXPECT_EQ(ours.state, model.state) << what;
}

TEST(PenModel, ShowcaseMatchesModel) {
    if (!havePython()) GTEST_SKIP() << "no /usr/bin/python3";
    Scene s = showcase();
    Result model = runModel(s, "showcase");
    expectSame(render(s), model, s.w, "showcase");
    // Four hatchings are expected: the rectangle and the ellipse drawn while the switch is on, and
    // the two hatch boxes.
    EXPECT_EQ(model.hatched, 4);
}

// Seeded random scenes with sizes around every limit (declined shapes included, which the
// drawing state then offers again or draws exactly), inks, widths, radii, hatching on and
// off, and shapes reaching over the canvas edges.
Scene randomScene(uint32_t seed) {
    // A seed may give another scene with another compiler or standard library, as the language
    // fixes neither the distributions nor the order of draws within one sum. The comparison still
    // holds, because both sides get the same Scene.
    std::mt19937 rng(seed);
    auto pick = [&](std::initializer_list<double> v) {
        return *(v.begin() + std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng));
    };
    auto coord = [&](double lo, double hi) {
        double v = std::uniform_real_distribution<double>(lo, hi)(rng);
        // About a third of the values are rounded to quarter dots, so 12.37 becomes 12.25. Exact
        // halves and whole numbers, where rounding in the painting is most delicate, would hardly
        // turn up otherwise.
        return rng() % 3 == 0 ? std::round(v * 4) / 4 : v;
    };
    Scene s;
    s.w = 160;
    s.h = 120;
    s.texts = {"random", std::to_string(seed)};
    s.amp = pick({0, 0.8, 1.5, 3, 6});
    int n = 12 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; i++) {
        Op op;
        int kind = static_cast<int>(rng() % 7);
        double x = coord(-20, 160), y = coord(-20, 120);
        // The listed sizes sit closely around the limits 12, 14 and 16, and the extra fraction,
        // added about half the time, pushes some of them just over.
        double w = pick({2, 3.5, 6, 9.5, 12, 13.9, 14, 15, 16, 20, 40, 70}) + coord(0, 1) * (rng() % 2);
        double h = pick({2, 3.5, 6, 9.5, 12, 13.9, 14, 15, 16, 20, 40, 70}) + coord(0, 1) * (rng() % 2);
        op.box = {x, y, x + w, y + h};
        op.fill = static_cast<int>(pick({-1, 0, 80, 160}));
        op.outline = static_cast<int>(pick({-1, 0, 80, 200}));
        // Equal inks would be rare by chance, and they take a path of their own, in which the
        // outline is dropped.
        if (rng() % 4 == 0) op.outline = op.fill;
        op.width = static_cast<int>(pick({0, 1, 2, 3, 5}));
        switch (kind) {
        case 0:
        case 1:
            op.op = "rect";
            if (kind == 1) op.radius = pick({1, 3, 6, 10, 40});
            break;
        case 2:
            op.op = "ellipse";
            break;
        case 3: {
            op.op = "polygon";
            int k = 3 + static_cast<int>(rng() % 4);
            op.points.push_back({x, y});
            for (int j = 1; j < k; j++) op.points.push_back({x + coord(0, w), y + coord(0, h)});
            break;
        }
        case 4: {
            op.op = "line";
            // A line without ink or width would show nothing, so both get a usable value here.
            if (op.fill == -1) op.fill = 0;
            if (op.width == 0) op.width = 1;
            int k = 2 + static_cast<int>(rng() % 3);
            for (int j = 0; j < k; j++) op.points.push_back({x + coord(0, w), y + coord(0, h)});
            break;
        }
        case 5:
            op.op = "hatch";
            op.on = rng() % 2 == 0;
            break;
        default:
            op.op = "hatchbox";
            // A radius of 30 is more than half of many of these boxes, so it has to be cut down.
            op.radius = pick({0, 4, 30});
            op.ink = static_cast<int>(pick({0, 100}));
            op.lw = static_cast<int>(pick({1, 2, 3}));
            // Gaps of zero and below are included on purpose: the spacing must still move forward,
            // and in the same way as in the model.
            op.gap = pick({-3, 0, 0.3, 1, 2.5, 6});
            break;
        }
        s.ops.push_back(op);
    }
    return s;
}

TEST(PenModel, RandomScenesMatchModel) {
    if (!havePython()) GTEST_SKIP() << "no /usr/bin/python3";
    int hatched = 0;
    for (uint32_t seed = 1; seed <= 40; seed++) {
        Scene s = randomScene(seed);
        Result model = runModel(s, std::to_string(seed));
        expectSame(render(s), model, s.w, "scene " + std::to_string(seed));
        hatched += model.hatched;
    }
    EXPECT_GE(hatched, 20);  // the scenes do reach the hatching
}

}  // namespace
}  // namespace rough
