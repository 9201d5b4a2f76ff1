// The draw kind: shapes, line widths and the check of the shapes.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "problems.h"
#include "blocks/drawing.h"
#include "blocks/path.h"
#include "text/format.h"

namespace blocks {
namespace {

TEST(DrawKind, Problems) {
    struct Row {
        const char* block;
        const char* want;
    };
    // The hint is the same for each line width problem, so those rows stop at "width " with the
    // trailing space and the loop at the end adds the rest.
    const char* hint = "(use none, hairline, thin, rule, bold, heavy or a number of dots)";
    // A block with several bad shapes gets one problem for each, joined by newlines in shape
    // order. Line widths are compared with case but without outer blanks: ' bold ' passes and Bold
    // doesn't. The key items can stand in for shapes. A view with one or three numbers gets the
    // same message as one with a zero or negative number, while a height of 0 passes.
    const Row rows[] = {
        {"{type: draw, shapes: [{shape: circle, r: 5}], stroke: 0}", ""},
        {"{type: draw, items: [{shape: rect, w: 1, h: 2, stroke: ' bold '}]}", ""},
        {"{type: draw, shapes: [{shape: star}]}",
         "blocks[0].shapes[0].shape: \"star\" is not allowed (one of line, polyline, polygon, rect, circle, ellipse, "
         "path, text, icon) [line 2]"},
        {"{type: draw, shapes: [{shape: circle, r: 5}], stroke: -1}", "blocks[0].stroke: \"-1\" isn't a line width "},
        {"{type: draw, shapes: [{shape: circle, r: 5}], stroke: Bold}", "blocks[0].stroke: \"Bold\" isn't a line width "},
        {"{type: draw, shapes: [{shape: circle, r: 5}], stroke: [1]}", "blocks[0].stroke: expected a line width "},
        {"{type: draw, view: [200], shapes: [{shape: circle, r: 5}]}",
         "blocks[0].view: view needs two positive numbers (write view: [width, height]) [line 2]"},
        {"{type: draw, view: [200, 60, 10], shapes: [{shape: circle, r: 5}]}",
         "blocks[0].view: view needs two positive numbers (write view: [width, height]) [line 2]"},
        {"{type: draw, view: [0, 60], shapes: [{shape: circle, r: 5}]}",
         "blocks[0].view: view needs two positive numbers (write view: [width, height]) [line 2]"},
        {"{type: draw, view: [200, -1], shapes: [{shape: circle, r: 5}]}",
         "blocks[0].view: view needs two positive numbers (write view: [width, height]) [line 2]"},
        // A negative height would move the pen up into the blocks above.
        {"{type: draw, height: -1, shapes: [{shape: circle, r: 5}]}",
         "blocks[0].height: height can't be negative (leave height out to fit the shapes, or give a number of dots) "
         "[line 2]"},
        {"{type: draw, height: 0, shapes: [{shape: circle, r: 5}]}", ""},
        {"{type: draw, shapes: [{shape: icon}, {shape: text}, {shape: circle}, {shape: ellipse, w: 3}]}",
         "blocks[0].shapes[0]: icon needs icon: NAME (run scrivlet icons for names) [line 2]\n"
         "blocks[0].shapes[1]: text needs text [line 2]\n"
         "blocks[0].shapes[2]: circle needs a positive r (set r) [line 2]\n"
         "blocks[0].shapes[3]: ellipse needs a positive w and h (set w and h) [line 2]"},
        {"{type: draw, shapes: [{shape: path, d: 'M 20 40 Q 60 0 100 30 T 180 20 Z'}, {shape: path, d: 'l 5 5 5 0'}]}",
         ""},
        {"{type: draw, shapes: [{shape: path, d: 'M 0 0 L 5'}, {shape: path}, {shape: path, d: 'M 0 0 A 1 1 0 0 1 2 2'}, "
         "{shape: path, d: 10 10}]}",
         "blocks[0].shapes[0]: path: missing a number after L (M x y L x y ... (M L H V C S Q T Z)) [line 2]\n"
         "blocks[0].shapes[1]: path: draws nothing (M x y L x y ... (M L H V C S Q T Z)) [line 2]\n"
         "blocks[0].shapes[2]: path: unknown command A (arcs aren't supported; use C or Q) (M x y L x y ... (M L H V "
         "C S Q T Z)) [line 2]\n"
         "blocks[0].shapes[3]: path: path must start with M (M x y L x y ... (M L H V C S Q T Z)) [line 2]"},
        // Path data of other shapes is not read.
        {"{type: draw, shapes: [{shape: circle, r: 1, d: 'M 1e'}]}", ""},
        {"{type: draw, shapes: [{shape: line, points: [[0, 0]]}, {shape: polygon, points: [[0, 0], [1, 2, 3]]}]}",
         "blocks[0].shapes[0]: line needs two or more [x, y] points (points: [[x, y], [x, y], ...]) [line 2]\n"
         "blocks[0].shapes[1]: polygon needs two or more [x, y] points (points: [[x, y], [x, y], ...]) [line 2]"},
    };
    for (const Row& r : rows) {
        std::string want = r.want;
        if (want.ends_with("width ")) {
            want += hint;
            want += " [line 2]";
        }
        EXPECT_EQ(problems(std::string("blocks:\n  - ") + r.block + "\n"), want) << r.block;
    }
}

// Minimal and full draw blocks, a required key, and shape problems reported at the shape's line.
TEST(DrawKind, Blocks) {
    const struct {
        const char* doc;
        const char* want;
    } cases[] = {
        {"blocks:\n  - {type: draw, shapes: [{shape: circle, r: 5}]}\n", ""},
        {"blocks:\n  - {type: draw, shapes: [{shape: text, points: [[0, 0], [1, 1]], x: 1, y: 2, w: 3, h: 4, r: 5, "
         "radius: 6, d: M 0 0, text: Hi, size: s, font: mono, icon: star, stroke: thin, fill: black, dash: true, "
         "align: right}], view: [100, 50], height: 80, width: 300, stroke: heavy, exact: true}\n",
         ""},
        {"blocks:\n  - {type: draw}\n", "blocks[0].shapes: required [line 2]"},
        {"blocks:\n  - {type: draw, shapes: [{shape: circle, r: 5, stroke: ~}], stroke: ~}\n", ""},
        {"blocks:\n  - {type: draw, shapes: [{shape: rect, w: 1, h: 1, fill: grey}]}\n",
         "blocks[0].shapes[0].fill: \"grey\" is not allowed (one of none, black, white) [line 2]"},
        {"blocks:\n  - {type: draw, shapes: [{shape: rect, w: 1, h: 1, align: middle}]}\n",
         "blocks[0].shapes[0].align: \"middle\" is not allowed (one of left, center, right) [line 2]"},
        {"blocks:\n  - {type: draw, shapes: [{shape: rect, w: 1, h: 1, font: mono, role: bold}]}\n",
         "blocks[0].shapes[0].role: set twice [line 2]"},
        {"blocks:\n  - {type: draw, shapes: [{shape: text, text: a, size: huge}]}\n",
         "blocks[0].shapes[0].size: \"huge\" isn't a size (use xs, s, m, lead, l, xl, xxl or a number of dots) "
         "[line 2]"},
        {"blocks:\n  - {type: draw, shapes: [a]}\n", "blocks[0].shapes[0]: expected an object, got \"a\" [line 2]"},
        {"blocks:\n  - type: draw\n    shapes:\n      - {shape: circle, r: 5}\n      - {shape: circle}\n",
         "blocks[0].shapes[1]: circle needs a positive r (set r) [line 5]"},
        {"blocks:\n  - type: draw\n    items:\n      - {shape: text}\n", "blocks[0].shapes[0]: text needs text [line 4]"},
        {"blocks:\n  - type: draw\n    view:\n      - 200\n    shapes: [{shape: circle, r: 5}]\n",
         "blocks[0].view: view needs two positive numbers (write view: [width, height]) [line 4]"},
        {"blocks:\n  - {type: draw, width: 0, shapes: [{shape: circle, r: 5}]}\n",
         "blocks[0].width: \"0\" isn't a width (use full, native, a number of dots, or a percentage like 60%) [line 2]"},
    };
    for (const auto& c : cases) EXPECT_EQ(problems(c.doc), c.want) << c.doc;
}

// The draw example decodes to what it says.
TEST(DrawKind, Example) {
    Document d = Parse(
        "blocks:\n  - type: draw\n    view: [200, 60]\n    shapes:\n"
        "      - {shape: rect, x: 4, y: 4, w: 192, h: 52, radius: 10}\n"
        "      - {shape: path, d: \"M 20 40 Q 60 0 100 30 T 180 20\", stroke: bold}\n"
        "      - {shape: text, x: 100, y: 44, text: Hello, size: m, align: center}\n");
    // The cast to a reference throws std::bad_cast if the block is of another kind, so the test
    // ends there instead of reading the wrong fields. dr refers into d, which has to outlive it.
    const auto& dr = dynamic_cast<Draw&>(d.Blocks[0]);
    EXPECT_EQ(dr.View, (std::vector<double>{200, 60}));
    // The example gives no width, so none of the four ways to state one may be filled.
    EXPECT_FALSE(dr.Width.full || dr.Width.native || dr.Width.dots != 0 || dr.Width.pct != 0);
    // ASSERT rather than EXPECT, because the shapes are indexed below and a shorter list must end
    // the test first.
    ASSERT_EQ(dr.Shapes.size(), 3u);
    const Shape& r = dr.Shapes[0];
    EXPECT_EQ(r.Shape_, "rect");
    EXPECT_EQ((std::vector<double>{r.X, r.Y, r.W, r.H, r.Radius}), (std::vector<double>{4, 4, 192, 52, 10}));
    // The rect has no stroke key. The set flag is what tells this from a written width of 0, which
    // the number of dots alone couldn't.
    EXPECT_FALSE(r.Stroke.set);
    EXPECT_EQ(dr.Shapes[1].D, "M 20 40 Q 60 0 100 30 T 180 20");
    EXPECT_TRUE(dr.Shapes[1].Stroke.set);
    // A named width is kept as its name in token; a number goes to dots instead.
    EXPECT_EQ(dr.Shapes[1].Stroke.token, "bold");
    const Shape& t = dr.Shapes[2];
    EXPECT_EQ(t.Text, "Hello");
    EXPECT_EQ(t.Size, "m");
    EXPECT_EQ(t.Align, "center");
    EXPECT_EQ(t.X, 100);
}

// A null line width is a left-out one; 0 is a set width of no dots.
TEST(DrawKind, NullStrokeIsUnset) {
    Document d = Parse("blocks:\n  - {type: draw, stroke: ~, shapes: [{shape: circle, r: 5, stroke: 0}]}\n");
    const auto& dr = dynamic_cast<Draw&>(d.Blocks[0]);
    EXPECT_FALSE(dr.Stroke.set);
    EXPECT_TRUE(dr.Shapes[0].Stroke.set);
    EXPECT_EQ(dr.Shapes[0].Stroke.dots, 0);
}

TEST(DrawKind, PathPointsOfTheWholeDocumentAreBounded) {
    // A path of 16001 points (a curve flattens into 16); six of them pass the bound.
    std::string d = "M 0 0";
    // Each relative q goes on from the last end point, so the same text can be repeated. With the
    // starting point this makes 1 + 1000 * 16 = 16001 points.
    for (int i = 0; i < 1000; ++i) d += " q 1 1 2 2";
    auto doc = [&](int blocks, int shapes) {
        std::string y = "blocks:\n  - type: draw\n    shapes:\n      - &p {shape: path, d: '" + d + "'}\n";
        for (int i = 1; i < shapes; ++i) y += "      - *p\n";
        for (int i = 1; i < blocks; ++i) y += "  - {type: draw, shapes: [*p]}\n";
        return y;
    };
    // The limit is printed from the constant, but the calls below also rely on its size: six
    // paths, 96006 points, must fit and seven, 112007 points, must not. A limit moved out of that
    // range needs other shape counts here.
    const std::string msg = text::Format(
        "the document's paths have more than %d points once its aliases are followed (repeat less through & anchors "
        "and * aliases, or simplify the paths)",
        kMaxDocumentPathPoints);
    EXPECT_EQ(problems(doc(1, 6)), "");
    EXPECT_EQ(problems(doc(1, 7)), "blocks[0].shapes[6]: " + msg + " [line 10]");  // the shape's own line
    // Counted across blocks, and said once however many follow.
    EXPECT_EQ(problems(doc(5, 3)), "blocks[4].shapes[0]: " + msg + " [line 10]");
    // Shapes 6 to 399 all lie past the limit, yet a single problem is expected, for the first of
    // them.
    EXPECT_EQ(problems(doc(1, 400)), "blocks[0].shapes[6]: " + msg + " [line 10]");
}

// Some keys have a second name that ends in the same field: here name fills Icon. The block also
// checks how numbers and percentages are stored.
TEST(DrawKind, Fields) {
    Document d = Parse("blocks:\n  - type: draw\n    width: 50%\n    shapes:\n"
                       "      - {shape: text, text: Hi, role: bold, name: x, stroke: 2.5}\n      - {shape: circle, r: 3}\n");
    auto& dr = dynamic_cast<Draw&>(d.Blocks[0]);
    // The percentage is kept as the number written, 50, not as 0.5.
    EXPECT_EQ(dr.Width.pct, 50);
    EXPECT_FALSE(dr.Stroke.set);
    ASSERT_EQ(dr.Shapes.size(), 2u);
    EXPECT_EQ(dr.Shapes[0].Role, "bold");
    EXPECT_EQ(dr.Shapes[0].Icon, "x");
    EXPECT_TRUE(dr.Shapes[0].Stroke.set);
    // A bare number is a count of dots, and its fraction is kept.
    EXPECT_EQ(dr.Shapes[0].Stroke.dots, 2.5);
    EXPECT_EQ(dr.Shapes[1].R, 3);
}

}  // namespace
}  // namespace blocks
