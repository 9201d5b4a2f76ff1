// The draw kind: shapes, line widths and the check of the shapes.
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/records.h"

namespace blocks {
namespace {

std::string problems(const std::string& doc) {
    try {
        Parse(doc);
    } catch (const Errors& e) {
        return e.Text();
    }
    return "";
}

TEST(DrawKind, Problems) {
    struct Row {
        const char* block;
        const char* want;
    };
    const char* hint = "(use none, hairline, thin, rule, bold, heavy or a number of dots)";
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
        {"{type: draw, shapes: [{shape: icon}, {shape: text}, {shape: circle}, {shape: ellipse, w: 3}]}",
         "blocks[0].shapes[0]: icon needs icon: NAME (run scrivlet icons for names) [line 2]\n"
         "blocks[0].shapes[1]: text needs text [line 2]\n"
         "blocks[0].shapes[2]: circle needs a positive r (set r) [line 2]\n"
         "blocks[0].shapes[3]: ellipse needs a positive w and h (set w and h) [line 2]"},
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

TEST(DrawKind, Fields) {
    Document d = Parse("blocks:\n  - type: draw\n    width: 50%\n    shapes:\n"
                       "      - {shape: text, text: Hi, role: bold, name: x, stroke: 2.5}\n      - {shape: circle, r: 3}\n");
    auto& dr = dynamic_cast<Draw&>(d.Blocks[0]);
    EXPECT_EQ(dr.Width.pct, 50);
    EXPECT_FALSE(dr.Stroke.set);
    ASSERT_EQ(dr.Shapes.size(), 2u);
    EXPECT_EQ(dr.Shapes[0].Role, "bold");
    EXPECT_EQ(dr.Shapes[0].Icon, "x");
    EXPECT_TRUE(dr.Shapes[0].Stroke.set);
    EXPECT_EQ(dr.Shapes[0].Stroke.dots, 2.5);
    EXPECT_EQ(dr.Shapes[1].R, 3);
}

}  // namespace
}  // namespace blocks
