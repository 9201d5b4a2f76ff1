// The drawing state: the hook, inks and outlines, errors, polylines with joints, wide polygon
// outlines and rounded rectangles.
#include "pil/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pil/image.h"
#include "support/errors.h"
#include "support/rows.h"

namespace pil {
namespace {

using support::errorText;

using support::rows;

// Counts non-zero bytes, not pixels, so the two agree only for one-byte modes such as "L", and a
// shape drawn with ink 0 on a zero image counts as nothing.
int inked(const Image& im) {
    int n = 0;
    for (uint8_t b : im.Bytes()) n += b != 0;
    return n;
}

// Records what it is offered and answers as told.
struct FakeHook : Hook {
    // True tells Draw that the hook has drawn the shape; false, the default, declines it and Draw
    // goes on to draw the shape itself.
    bool answer = false;
    std::vector<std::string> calls;
    // Only Rect appends here, so there is one entry for each "rect" in calls, in the same order.
    std::vector<double> radii;
    // Stays true once any call was handed a Draw with a hook, whereas copyImage keeps only the
    // last call's image.
    bool copyHadHook = false;
    Image* copyImage = nullptr;

    // The Draw handed to a hook is expected to have no hook of its own, so that a hook can draw
    // through it without being called again.
    void seen(Draw& d, const std::string& what) {
        calls.push_back(what);
        copyHadHook |= d.Hook != nullptr;
        copyImage = d.Im;
    }
    bool Ellipse(Draw& d, const Box&, int, int, int) override {
        seen(d, "ellipse");
        return answer;
    }
    bool Line(Draw& d, std::span<const Point>, int, int, std::string_view) override {
        seen(d, "line");
        return answer;
    }
    bool Polygon(Draw& d, std::span<const Point>, int, int, int) override {
        seen(d, "polygon");
        return answer;
    }
    // Serves plain and rounded rectangles alike: a plain one arrives with radius 0.
    bool Rect(Draw& d, const Box&, double radius, int, int, int) override {
        seen(d, "rect");
        radii.push_back(radius);
        return answer;
    }
};

TEST(NewDraw, FontModeFollowsTheImage) {
    struct Row {
        const char* mode;
        const char* want;
    };
    for (Row r : {Row{"1", "1"}, Row{"P", "1"}, Row{"L", "L"}, Row{"RGB", "L"}, Row{"LA", "L"}}) {
        Image im = New(r.mode, 2, 2, 0);
        Draw d = NewDraw(im);
        EXPECT_EQ(d.FontMode, r.want) << r.mode;
        EXPECT_EQ(d.Im, &im);
        EXPECT_EQ(d.Hook, nullptr);
        EXPECT_FALSE(d.OnText);
        EXPECT_EQ(d.Up, nullptr);
        EXPECT_EQ(d.Field, "");
    }
}

TEST(Draw, ExactKeepsImageFontModeAndRecorderOnly) {
    Image im = New("L", 2, 2, 0);
    FakeHook hook;
    Draw d = NewDraw(im);
    d.FontMode = "1";
    d.Hook = &hook;
    // A non-empty function, so that its absence from the Exact copy shows it was dropped rather
    // than never set.
    d.OnText = [](std::string_view, const Image&, int64_t, int64_t) {};
    d.Up = reinterpret_cast<Upright*>(&hook);  // only the pointer is copied
    d.Field = "blocks[0].text";
    Draw e = d.Exact();
    EXPECT_EQ(e.Im, &im);
    EXPECT_EQ(e.FontMode, "1");
    EXPECT_EQ(e.Up, d.Up);
    EXPECT_EQ(e.Hook, nullptr);
    EXPECT_FALSE(e.OnText);
    EXPECT_EQ(e.Field, "");
}

TEST(Draw, HookIsOfferedEveryShapeFirst) {
    Image im = New("L", 20, 20, 0);
    FakeHook hook;
    hook.answer = true;
    Draw d = NewDraw(im);
    d.Hook = &hook;
    const Point pts[] = {{1, 1}, {10, 3}, {4, 12}};
    d.Rectangle({1, 1, 8, 8}, 0, 0, 1);
    d.RoundedRectangle({1, 1, 8, 8}, 2.5, 0, 0, 1);
    d.Ellipse({1, 1, 8, 8}, 0, 0, 1);
    d.Polygon(pts, 0, 0, 1);
    d.Line(pts, 0, 1, "");
    // Both rectangle calls arrive as "rect", and the radii tell them apart: 0 for the plain one,
    // 2.5 for the rounded one.
    EXPECT_EQ(hook.calls, (std::vector<std::string>{"rect", "rect", "ellipse", "polygon", "line"}));
    EXPECT_EQ(hook.radii, (std::vector<double>{0, 2.5}));
    EXPECT_FALSE(hook.copyHadHook);
    EXPECT_EQ(hook.copyImage, &im);
    EXPECT_EQ(inked(im), 0);  // the hook drew them (here: nothing)

    // Asked before anything is checked: a backwards box raises nothing when the hook draws it.
    EXPECT_EQ(errorText<pil::Error>([&] { d.Rectangle({9, 1, 2, 8}, 5, -1, 1); }), "");
    EXPECT_EQ(errorText<pil::Error>([&] { d.RoundedRectangle({9, 1, 2, 8}, 1, 5, -1, 1); }), "");
}

TEST(Draw, DecliningHookLeavesTheExactShape) {
    Image with = New("L", 20, 20, 0), without = New("L", 20, 20, 0);
    FakeHook hook;
    Draw a = NewDraw(with), b = NewDraw(without);
    a.Hook = &hook;
    for (Draw* d : {&a, &b}) {
        // The declined shapes must match the unhooked ones byte for byte: first a fill with an
        // outline of width 2, then an ellipse whose fill of -1 means outline only.
        d->Rectangle({1, 1, 8, 8}, 30, 200, 2);
        d->Ellipse({3, 9, 18, 17}, -1, 90, 3);
    }
    EXPECT_EQ(with.Bytes(), without.Bytes());
    // Without this, two blank images would pass the comparison.
    EXPECT_GT(inked(with), 0);
}

TEST(Draw, LineWithoutInkOrWidthDoesNotAskTheHook) {
    Image im = New("L", 10, 10, 0);
    FakeHook hook;
    Draw d = NewDraw(im);
    d.Hook = &hook;
    const Point pts[] = {{1, 1}, {8, 8}};
    // An ink of -1 or a width of 0 leaves nothing to draw, and Line returns before the hook is
    // offered anything.
    d.Line(pts, -1, 3, "");
    d.Line(pts, 7, 0, "");
    EXPECT_TRUE(hook.calls.empty());
    EXPECT_EQ(inked(im), 0);
}

TEST(Draw, OutlineDrawnOnlyWhenItDiffersAndHasWidth) {
    // Each call starts from a blank 10 by 10 image, so the results differ only through fill,
    // outline and width.
    auto draw = [](int fill, int outline, int width) {
        Image im = New("L", 10, 10, 0);
        NewDraw(im).Rectangle({1, 1, 8, 8}, fill, outline, width);
        return im.Bytes();
    };
    auto fillOnly = draw(10, -1, 3);
    // An outline in the fill's own ink changes nothing, and neither does one of width 0, so both
    // equal the fill alone.
    EXPECT_EQ(draw(10, 10, 3), fillOnly);
    EXPECT_EQ(draw(10, 99, 0), fillOnly);
    EXPECT_NE(draw(10, 99, 3), fillOnly);
    EXPECT_EQ(draw(-1, -1, 3), std::vector<uint8_t>(100, 0));
}

TEST(Draw, InksAreClamped) {
    Image im = New("L", 4, 1, 0);
    Draw d = NewDraw(im);
    // Both corners belong to the box, so each of these covers exactly one pixel. 300 is cut to
    // 255, -2 reads back as 0 and 77 passes unchanged.
    d.Rectangle({0, 0, 0, 0}, 300, -1, 0);
    d.Rectangle({1, 0, 1, 0}, -2, -1, 0);
    d.Rectangle({2, 0, 2, 0}, 77, -1, 0);
    EXPECT_EQ(im.Bytes(), (std::vector<uint8_t>{255, 0, 77, 0}));
}

TEST(Draw, Errors) {
    Image im = New("L", 10, 10, 0);
    Image rgb = New("RGB", 10, 10, 0);
    Draw d = NewDraw(im), c = NewDraw(rgb);
    const Point one[] = {{1, 1}};
    const Point two[] = {{1, 1}, {5, 5}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::string name;
        std::function<void()> f;
        std::string want;
    };
    // An empty message means that the call must not raise. x is checked before y, so a box
    // backwards both ways reports x1. With both inks -1, Rectangle accepts a backwards box and
    // Ellipse the wrong mode as well, but RoundedRectangle still checks its box. 1e300 is finite
    // as a double yet too large for a float, so that angle is refused like infinity.
    const Row table[] = {
        {"x backwards", [&] { d.Rectangle({5, 1, 4, 8}, 1, -1, 0); }, "x1 must be greater than or equal to x0"},
        {"y backwards", [&] { d.Ellipse({1, 5, 4, 4}, 1, -1, 0); }, "y1 must be greater than or equal to y0"},
        {"x before y", [&] { d.Rectangle({5, 5, 4, 4}, 1, -1, 0); }, "x1 must be greater than or equal to x0"},
        {"rounded x", [&] { d.RoundedRectangle({5, 1, 4, 8}, 2, -1, -1, 1); }, "x1 must be greater than or equal to x0"},
        {"rounded y", [&] { d.RoundedRectangle({1, 5, 4, 4}, 2, -1, -1, 1); }, "y1 must be greater than or equal to y0"},
        {"rgb rectangle", [&] { c.Rectangle({1, 1, 4, 4}, 1, -1, 0); }, "image has wrong mode"},
        {"rgb line", [&] { c.Line(two, 1, 1, ""); }, "image has wrong mode"},
        {"rgb polygon", [&] { c.Polygon(two, 1, -1, 0); }, "image has wrong mode"},
        {"one point", [&] { d.Polygon(one, 1, -1, 0); }, "wrong number of coordinates"},
        {"one point outline", [&] { d.Polygon(one, -1, 1, 3); }, "wrong number of coordinates"},
        {"no inks", [&] { d.Rectangle({5, 5, 4, 4}, -1, -1, 3); }, ""},
        {"no inks ellipse", [&] { c.Ellipse({5, 5, 4, 4}, -1, -1, 3); }, ""},
        {"nan box", [&] { d.Rectangle({nan, 1, 4, 4}, 1, -1, 0); }, "coordinate is not a finite number"},
        {"inf point", [&] { d.Line(std::vector<Point>{{1, 1}, {inf, 2}}, 1, 3, ""); }, "coordinate is not a finite number"},
        {"nan radius", [&] { d.RoundedRectangle({1, 1, 8, 8}, nan, 1, -1, 1); }, ""},
        {"inf angle", [&] { d.Pieslice({1, 1, 8, 8}, 0, inf, 1); }, "angle is not a finite number"},
        {"angle beyond float", [&] { d.Pieslice({1, 1, 8, 8}, 0, 1e300, 1); }, "angle is not a finite number"},
        {"huge ellipse", [&] { d.Ellipse({0, 0, 5e6, 10}, 1, -1, 0); }, "ellipse is too large"},
    };
    for (const Row& r : table) EXPECT_EQ(errorText<pil::Error>(r.f), r.want) << r.name;
    // The refused calls on the RGB image must leave no trace on it either.
    EXPECT_EQ(inked(rgb), 0);
}

// Coordinates are truncated toward zero, and beyond 32 bits they saturate.
TEST(Draw, CoordinatesTruncateTowardZero) {
    Image a = New("L", 8, 8, 0), b = New("L", 8, 8, 0);
    // -0.9 becomes 0, 1.9 becomes 1, 5.99 becomes 5 and 3.5 becomes 3, so both rectangles cover
    // columns 0 to 5 and rows 1 to 3.
    NewDraw(a).Rectangle({-0.9, 1.9, 5.99, 3.5}, 1, -1, 0);
    NewDraw(b).Rectangle({0, 1, 5, 3}, 1, -1, 0);
    EXPECT_EQ(a.Bytes(), b.Bytes());
    Image c = New("L", 8, 8, 0);
    // 1e12 does not fit in 32 bits. The ends are held at the limits instead of wrapping round, so
    // row 2 is covered from edge to edge.
    NewDraw(c).Rectangle({-1e12, 2, 1e12, 2}, 1, -1, 0);
    EXPECT_EQ(rows(c)[2], "########");
}

// Far-out coordinates and huge widths are clipped, not walked: each call returns at once.
TEST(Draw, HugeInputsStayCheap) {
    Image im = New("L", 20, 20, 0);
    Draw d = NewDraw(im);
    d.Line(std::vector<Point>{{-1e9, 10}, {1e9, 10}}, 1, 2000000000, "");
    EXPECT_EQ(inked(im), 400);  // the band covers everything
    Image thin = New("L", 20, 20, 0);
    // Both axes saturate to the same values, so the line still passes through x = y, with one
    // pixel in each of the 20 rows.
    NewDraw(thin).Line(std::vector<Point>{{-3e9, -3e9}, {3e9, 3e9}}, 1, 1, "");
    EXPECT_EQ(inked(thin), 20);  // the diagonal, through saturated ends
    Image ring = New("L", 20, 20, 0);
    // The box is 4e6 across, less than the 5e6 that the Errors table expects to be refused, and
    // the width exceeds it, so the ring has no hole.
    NewDraw(ring).Ellipse({-2e6, -2e6, 2e6, 2e6}, -1, 1, 2000000000);
    EXPECT_EQ(inked(ring), 400);
    Image rect = New("L", 20, 20, 0);
    // The outline grows inward from 2e9 by 1e6 and so ends near 1.999e9, still far from the image,
    // and a fill of -1 leaves the middle empty.
    NewDraw(rect).Rectangle({-2e9, -2e9, 2e9, 2e9}, -1, 1, 1000000);
    EXPECT_EQ(inked(rect), 0);  // the outline lies far outside
    Image poly = New("L", 20, 20, 0);
    // Around row 0 the slanted sides are about 1e9 columns away, so the image sees only the fill
    // and nothing of the outline of width 50.
    NewDraw(poly).Polygon(std::vector<Point>{{-2e9, -2e9}, {2e9, -2e9}, {0, 2e9}}, 1, 2, 50);
    EXPECT_EQ(inked(poly), 400);
    Image pie = New("L", 20, 20, 0);
    NewDraw(pie).RoundedRectangle({-1e6, -1e6, 1e6, 1e6}, 1e5, 1, 2, 3);
    EXPECT_EQ(inked(pie), 400);
}

TEST(Draw, Polyline) {
    Image im = New("L", 5, 2, 0);
    Draw d = NewDraw(im);
    d.Line(std::vector<Point>{{0, 0}, {3, 0}}, 1, 1, "");
    EXPECT_EQ(rows(im), (std::vector<std::string>{"####.", "....."}));  // end pixel added
    Image dot = New("L", 5, 2, 0);
    // A single point makes no segment: nothing is drawn and nothing is raised, with a joint or
    // without.
    NewDraw(dot).Line(std::vector<Point>{{2, 1}}, 1, 1, "");
    NewDraw(dot).Line(std::vector<Point>{{2, 1}}, 1, 4, "curve");
    EXPECT_EQ(inked(dot), 0);
}

// Counts the polylines offered, so the joints' gap lines can be seen.
struct LineCounter : Hook {
    // Includes the caller's own polyline, so a drawing without gap lines gives 1.
    int lines = 0;
    bool Ellipse(Draw&, const Box&, int, int, int) override { return false; }
    // Declining lets the real drawing go on, and only then are the gap lines drawn and offered
    // here in turn.
    bool Line(Draw&, std::span<const Point>, int, int, std::string_view) override {
        lines++;
        return false;
    }
    bool Polygon(Draw&, std::span<const Point>, int, int, int) override { return false; }
    bool Rect(Draw&, const Box&, double, int, int, int) override { return false; }
};

TEST(Draw, JointsFromWidthFiveGapsFromWidthNine) {
    // The path turns sharply at both inner points, so each of them is a candidate for a joint.
    const std::vector<Point> zig = {{4, 30}, {20, 6}, {36, 30}, {52, 8}};
    auto draw = [&](int width, std::string_view joint, int* lines) {
        Image im = New("L", 60, 40, 0);
        LineCounter counter;
        Draw d = NewDraw(im);
        d.Hook = &counter;
        d.Line(zig, 200, width, joint);
        // The pointer may be null when the caller only compares pixels.
        if (lines) *lines = counter.lines;
        return im.Bytes();
    };
    EXPECT_EQ(draw(4, "curve", nullptr), draw(4, "", nullptr));
    EXPECT_NE(draw(5, "curve", nullptr), draw(5, "", nullptr));
    EXPECT_EQ(draw(5, "miter", nullptr), draw(5, "", nullptr));  // only "curve" joins
    int lines = 0;
    draw(8, "curve", &lines);
    EXPECT_EQ(lines, 1);
    draw(9, "curve", &lines);
    EXPECT_EQ(lines, 3);  // one gap line for each of the two inner points
}

// A straight-on inner point needs no joint.
TEST(Draw, NoJointOnAStraightLine) {
    Image a = New("L", 30, 10, 0), b = New("L", 30, 10, 0);
    // Width 7 is enough for joints, so the equal pixels come from the three points lying on one
    // row, not from too small a width.
    NewDraw(a).Line(std::vector<Point>{{2, 5}, {12, 5}, {27, 5}}, 1, 7, "curve");
    NewDraw(b).Line(std::vector<Point>{{2, 5}, {12, 5}, {27, 5}}, 1, 7, "");
    EXPECT_EQ(a.Bytes(), b.Bytes());
}

TEST(Draw, WidePolygonOutlineStaysInside) {
    const std::vector<Point> tri = {{3, 3}, {36, 6}, {12, 27}};
    Image fill = New("L", 40, 30, 0), outline = New("L", 40, 30, 0), wide = New("L", 40, 30, 0);
    NewDraw(fill).Polygon(tri, 1, -1, 0);
    NewDraw(outline).Polygon(tri, -1, 1, 3);
    // The same sides as plain wide lines of width 2 * 3 - 1, unmasked.
    std::vector<Point> closed = tri;
    // Line does not return to its first point by itself, so the start is repeated to get the third
    // side.
    closed.push_back(tri[0]);
    // Width 5 reaches two pixels to either side of a level edge. Cut to the fill, the edge and its
    // two inner rows make the outline's 3.
    NewDraw(wide).Line(closed, 1, 5, "");
    int inside = 0;
    for (int64_t i = 0; i < 40 * 30; i++) {
        if (outline.data()[i]) {
            EXPECT_TRUE(fill.data()[i]) << "outline outside the fill at " << i;
            EXPECT_TRUE(wide.data()[i]) << "outline off the wide sides at " << i;
        }
        // Counts pixels that lie in both the fill and the wide sides but that the outline missed.
        // With the two checks above, a total of 0 means the outline is exactly the overlap of the
        // two.
        inside += fill.data()[i] && wide.data()[i] && !outline.data()[i];
    }
    EXPECT_EQ(inside, 0);  // every pixel of the wide sides within the fill is drawn
    EXPECT_GT(inked(outline), 40);
}

TEST(Draw, PiesliceWithoutInkDrawsNothing) {
    Image im = New("L", 10, 10, 0);
    NewDraw(im).Pieslice({0, 0, 9, 9}, 0, 90, -1);
    EXPECT_EQ(inked(im), 0);
    // The same slice with a real ink does draw, so the blank image before it is due to the ink and
    // not to the angles.
    NewDraw(im).Pieslice({0, 0, 9, 9}, 0, 90, 5);
    EXPECT_GT(inked(im), 0);
}

TEST(RoundedRectangle, FilledAndOutline) {
    Image filled = New("L", 13, 9, 0), outline = New("L", 13, 9, 0);
    // The box includes both ends, columns 0 to 12 and rows 0 to 8, so it fills the 13 by 9 image
    // exactly.
    NewDraw(filled).RoundedRectangle({0, 0, 12, 8}, 3, 1, -1, 1);
    NewDraw(outline).RoundedRectangle({0, 0, 12, 8}, 3, -1, 1, 1);
    EXPECT_EQ(rows(filled), (std::vector<std::string>{
                                "..#########..",
                                ".###########.",
                                "#############",
                                "#############",
                                "#############",
                                "#############",
                                "#############",
                                ".###########.",
                                "..#########..",
                            }));
    EXPECT_EQ(rows(outline), (std::vector<std::string>{
                                 "..#########..",
                                 ".#.........#.",
                                 "#...........#",
                                 "#...........#",
                                 "#...........#",
                                 "#...........#",
                                 "#...........#",
                                 ".#.........#.",
                                 "..#########..",
                             }));
}

// Which shape a rounded rectangle becomes, seen through the hook's calls.
TEST(RoundedRectangle, BecomesEllipseOrRectangle) {
    struct Row {
        Box box;
        double radius;
        std::vector<std::string> calls;
    };
    // The first "rect" is the rounded rectangle itself; a second call is the simpler shape it
    // turned into. Radius 5 makes corners 10 across, which span a 10 by 10 box both ways, hence
    // the ellipse. Radius 10 would make them 20 across, yet they are held to the short side of 6,
    // which leaves straight sides and so a capsule. The last box is first truncated to 0 to 10 and
    // then behaves like the first row.
    const Row table[] = {
        {{0, 0, 10, 10}, 5, {"rect", "ellipse"}},
        {{0, 0, 10, 10}, 0, {"rect", "rect"}},
        {{0, 0, 6, 12}, 10, {"rect"}},           // capsule: drawn from its own pieces
        {{0, 0, 12, 1}, 0, {"rect"}},            // two rows high: even radius 0 rounds the ends
        {{0.4, 0, 10.6, 10}, 5, {"rect", "ellipse"}},
    };
    for (const Row& r : table) {
        Image im = New("L", 16, 16, 0);
        FakeHook hook;
        Draw d = NewDraw(im);
        // The hook keeps its default answer of false. If it accepted the first "rect", the shape
        // drawn in its place would never be offered.
        d.Hook = &hook;
        d.RoundedRectangle(r.box, r.radius, 1, -1, 1);
        EXPECT_EQ(hook.calls, r.calls) << r.box.X1 << "x" << r.box.Y1 << " r" << r.radius;
    }
}

TEST(RoundedRectangle, Capsule) {
    Image im = New("L", 7, 13, 0);
    NewDraw(im).RoundedRectangle({0, 0, 6, 12}, 10, 1, -1, 1);
    std::vector<std::string> got = rows(im);
    // Each row must read the same backwards, and the next loop mirrors row y onto row 12 - y about
    // the middle row 6.
    for (const std::string& row : got) EXPECT_EQ(row, std::string(row.rbegin(), row.rend()));
    for (int y = 0; y < 13; y++) EXPECT_EQ(got[y], got[12 - y]) << y;
    EXPECT_EQ(got[0], "..###..");
    // The end circles are 6 across, so the upper one reaches its full width at row 3 and the lower
    // one at row 12 - 3 = 9.
    for (int y = 3; y <= 9; y++) EXPECT_EQ(got[y], "#######") << y;
    // The outline is the two half rings joined by the straight sides.
    Image ring = New("L", 7, 13, 0);
    NewDraw(ring).RoundedRectangle({0, 0, 6, 12}, 10, -1, 1, 1);
    std::vector<std::string> r = rows(ring);
    EXPECT_EQ(r[0], "..###..");
    for (int y = 4; y <= 8; y++) EXPECT_EQ(r[y], "#.....#") << y;
}

// Corners that meet across a short side leave no straight piece between them; drawing the
// outline must not turn that into a backwards box.
TEST(RoundedRectangle, CornersMeetingAcrossTheWidth) {
    Image im = New("L", 12, 12, 0);
    // Fill 5 and outline 1 differ and the width is 1, so both the filling and the outlining of the
    // corners are run.
    EXPECT_EQ(errorText<pil::Error>([&] { NewDraw(im).RoundedRectangle({0, 0, 9, 8}, 3.6, 5, 1, 1); }), "");
    EXPECT_GT(inked(im), 0);
}

}  // namespace
}  // namespace pil
