// The draw block's painter: line widths, heights, where shapes land, dashes, texts and icons,
// the pixels against Pillow's ImageDraw, and drawings that ask for absurd work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/drawing.h"
#include "blocks/render.h"
#include "json/value.h"
#include "json/write.h"
#include "painting.h"
#include "picture_files.h"
#include "problems.h"
#include "style/style.h"
#include "support/run.h"
#include "support/strings.h"
#include "sys/file.h"
#include "text/format.h"

namespace blocks {
namespace {

std::string draw(const std::string& fields) { return "blocks:\n  - {type: draw, " + fields + "}\n"; }

// Takes every shape the drawing state offers it, drawing none, and writes each down.
struct Recorder : pil::Hook {
    std::vector<std::string> calls;
    static std::string pts(std::span<const pil::Point> p) {
        std::string s;
        // To a millionth of a dot, so that 0.6 × 6 reads 3.6.
        auto r = [](double v) { return std::round(v * 1e6) / 1e6; };
        for (const pil::Point& q : p) s += text::Format(" %v,%v", r(q.X), r(q.Y));
        return s;
    }
    bool Ellipse(pil::Draw&, const pil::Box& b, int fill, int outline, int width) override {
        calls.push_back(text::Format("ellipse %v,%v %v,%v fill %d outline %d width %d", b.X0, b.Y0, b.X1, b.Y1, fill,
                                     outline, width));
        return true;
    }
    bool Line(pil::Draw&, std::span<const pil::Point> p, int fill, int width, std::string_view joint) override {
        calls.push_back(text::Format("line%s ink %d width %d%s", pts(p), fill, width,
                                     joint.empty() ? "" : " " + std::string(joint)));
        return true;
    }
    bool Polygon(pil::Draw&, std::span<const pil::Point> p, int fill, int outline, int width) override {
        calls.push_back(text::Format("polygon%s fill %d outline %d width %d", pts(p), fill, outline, width));
        return true;
    }
    bool Rect(pil::Draw&, const pil::Box& b, double radius, int fill, int outline, int width) override {
        calls.push_back(text::Format("rect %v,%v %v,%v r%v fill %d outline %d width %d", b.X0, b.Y0, b.X1, b.Y1,
                                     radius, fill, outline, width));
        return true;
    }
};

// The shapes the block's painter offers its drawing state, on a canvas prepared as the road
// prepares one (side room 16, pen at row 100), joined by " | ".
std::string offered(const std::string& yaml, Options opts = paper(80)) {
    Document doc = Parse("version: 1\n" + yaml);
    Ctx ctx = NewCtx(doc, opts);
    Block& b = doc.Blocks[0];
    ctx.cur = &b.common();
    blockCanvas bc = ctx.canvasRoom(ctx.St->Inner(), 16);
    render::Canvas& c = bc.C;
    c.M = 16;
    c.Y = kPen;
    c.Ensure(kPen);
    Recorder rec;
    c.D.Hook = &rec;
    b.Paint(ctx, c);
    std::string out;
    for (const std::string& s : rec.calls) out += (out.empty() ? "" : " | ") + s;
    return out;
}

TEST(DrawPaint, StrokeWidths) {
    struct Row {
        const char* stroke;  // empty: left out
        int at80, at58, hand80;
    };
    const Row rows[] = {
        {"", 2, 1, 2},          {"none", 0, 0, 0},     {"hairline", 1, 1, 1}, {"thin", 1, 1, 1},
        {"rule", 2, 1, 2},      {"bold", 5, 4, 4},     {"heavy", 10, 8, 8},   {"0", 0, 0, 0},
        {"0.3", 1, 1, 1},       {"10", 10, 7, 10},     {"2.5", 3, 2, 3},      {"0.5", 1, 1, 1},
    };
    for (const Row& r : rows) {
        const std::string yaml =
            draw(std::string("shapes: [{shape: circle, r: 5}]") + (*r.stroke ? ", stroke: " + std::string(r.stroke) : ""));
        const Document doc = Parse("version: 1\n" + yaml);
        const StrokeSize& s = dynamic_cast<const Draw&>(doc.Blocks[0]).Stroke;
        const struct {
            Options o;
            int want;
        } on[] = {{paper(80), r.at80}, {paper(58), r.at58}, {paper(80, "handwritten"), r.hand80}};
        for (const auto& p : on) {
            const Ctx ctx = NewCtx(doc, p.o);
            EXPECT_EQ(s.px(ctx), p.want) << r.stroke << " " << p.o.Style << " " << p.o.Paper;
        }
    }
}

// The schema says what the decoder takes: a number of dots from 0 up, or one of the names.
TEST(DrawPaint, StrokeSchema) {
    const TypeDesc* t = typeOf<StrokeSize>();
    ASSERT_NE(t->schema, nullptr);
    const json::Value s = t->schema();
    EXPECT_EQ(json::Write(s, {.indent = 0, .newline = false}), R"({"oneOf":[{"minimum":0,"type":"number"},{"enum":["none","hairline","thin","rule","bold","heavy"],"type":"string"}]})");
    const json::Value& names = s.At("oneOf").At(1).At("enum");
    for (size_t i = 0; i < names.Size(); ++i) {
        EXPECT_EQ(problems("version: 1\n" + draw("stroke: " + names.At(i).AsString() + ", shapes: [{shape: circle, r: 5}]")),
                  "");
    }
    EXPECT_EQ(problems("version: 1\n" + draw("stroke: 0, shapes: [{shape: circle, r: 5}]")), "");
    EXPECT_NE(problems("version: 1\n" + draw("stroke: -0.5, shapes: [{shape: circle, r: 5}]")), "");
}

// How far the pen moves: the drawing's height, then the gap after it.
TEST(DrawPaint, Heights) {
    struct Row {
        const char* fields;
        double at80, at58;
    };
    const Row rows[] = {
        // The lowest extent + 2, times the scale, rounded up; then D(8).
        {"shapes: [{shape: circle, x: 5, y: 5, r: 5}]", 12 + 8, 9 + 6},
        {"shapes: [{shape: rect, y: 30, w: 5, h: 10}]", 42 + 8, 31 + 6},
        {"shapes: [{shape: ellipse, y: 30, w: 5, h: 10}]", 37 + 8, 27 + 6},
        {"shapes: [{shape: polygon, points: [[0, 0], [9, 33], [4, 2]]}]", 35 + 8, 26 + 6},
        {"shapes: [{shape: path, d: 'M 0 0 L 10 70'}, {shape: line, points: [[0, 0], [1, 5]]}]", 72 + 8, 52 + 6},
        // A text reaches 1.3 of its size below its top (m is 23 dots; 17 at 58 mm, unscaled again).
        {"shapes: [{shape: text, x: 0, y: 10, text: Hi}]", 42 + 8, 31 + 6},
        // An icon counts the style's icon token (26), whatever its own size.
        {"shapes: [{shape: icon, y: 4, icon: star, size: 60}]", 32 + 8, 24 + 6},
        // From the view: 520 dots wide at 80 mm (k = 2), 336 at 58 mm (k = 336 / 260).
        {"view: [260, 60], shapes: [{shape: circle, r: 5}]", 120 + 8, 78 + 6},
        {"view: [260, 60], width: 50%, shapes: [{shape: circle, r: 5}]", 60 + 8, 39 + 6},
        // height wins over both, in dots of 80 mm paper, rounded half away from zero.
        {"view: [260, 60], height: 50, shapes: [{shape: circle, r: 5}]", 50 + 8, 36 + 6},
        {"height: 10.5, shapes: [{shape: circle, y: 90, r: 5}]", 11 + 8, 8 + 6},
    };
    for (const Row& r : rows) {
        for (const int64_t mm : {80, 58}) {
            const Painted p = paint(draw(r.fields), paper(mm));
            EXPECT_EQ(p.y - p.y0, mm == 80 ? r.at80 : r.at58) << r.fields << " at " << mm;
        }
    }
}

// Where shapes land: dots of 80 mm paper from the drawing's corner (or view units times k);
// radii follow k, widths don't; a rect's far edges are its last dots, an ellipse's box isn't cut.
TEST(DrawPaint, Mapping) {
    struct Row {
        const char* fields;
        int64_t mm;
        const char* want;
    };
    const Row rows[] = {
        {"align: left, shapes: [{shape: rect, w: 10, h: 10, fill: black, stroke: 0}]", 80,
         "rect 16,100 25,109 r0 fill 0 outline -1 width 0"},
        {"align: left, shapes: [{shape: circle, x: 5, y: 5, r: 5}]", 80, "ellipse 16,100 26,110 fill -1 outline 0 width 2"},
        {"align: left, shapes: [{shape: ellipse, x: 50, y: 20, w: 30, h: 10, stroke: thin}]", 80,
         "ellipse 51,115 81,125 fill -1 outline 0 width 1"},
        {"align: left, shapes: [{shape: rect, x: 1, y: 2, w: 10, h: 10, radius: 4, fill: white, stroke: bold}]", 80,
         "rect 17,102 26,111 r4 fill 255 outline 0 width 5"},
        {"align: left, shapes: [{shape: polygon, points: [[0, 0], [10, 0], [5, 8]], stroke: 0}]", 80,
         "polygon 16,100 26,100 21,108 fill -1 outline -1 width 0"},
        {"align: left, shapes: [{shape: line, points: [[0, 0], [10, 0], [10, 4]], stroke: 3, fill: black}]", 80,
         "line 16,100 26,100 26,104 ink 0 width 3 curve"},
        {"align: left, shapes: [{shape: line, points: [[0, 0], [10, 0]], stroke: none}]", 80, ""},
        // A closed path of three or more points is a polygon; of two, a stroke.
        {"align: left, shapes: [{shape: path, d: 'M 0 0 L 10 0 L 10 10 Z', fill: black}]", 80,
         "polygon 16,100 26,100 26,110 16,100 fill 0 outline 0 width 2"},
        {"align: left, shapes: [{shape: path, d: 'M 5 5 Z M 0 0 L 3 4'}]", 80,
         "line 21,105 21,105 ink 0 width 2 curve | line 16,100 19,104 ink 0 width 2 curve"},
        // Unfilled and dashed, a closed path is stroked all the way round.
        {"align: left, shapes: [{shape: path, d: 'M 0 0 H 8 V 8 H 0 Z', dash: true, stroke: 1}]", 80,
         "line 16,100 22,100 ink 0 width 1 | line 24,103 24,108 ink 0 width 1 | line 24,108 23,108 ink 0 width 1 | "
         "line 18,108 16,108 ink 0 width 1 | line 16,108 16,104 ink 0 width 1"},
        {"align: left, shapes: [{shape: path, d: 'M 0 0 H 8 V 8 Z', dash: true, fill: white}]", 80,
         "polygon 16,100 24,100 24,108 16,100 fill 255 outline 0 width 2"},
        // The view: k = 200 / 100.
        {"align: left, view: [100, 50], width: 200, shapes: [{shape: rect, x: 1, y: 1, w: 10, h: 5, radius: 3, "
         "stroke: 1}]",
         80, "rect 18,102 37,111 r6 fill -1 outline 0 width 1"},
        // 58 mm: k = 0.72; a stroke of 10 is 7 dots.
        {"align: left, shapes: [{shape: rect, w: 10, h: 10, stroke: 10}]", 58,
         "rect 16,100 22.2,106.2 r0 fill -1 outline 0 width 7"},
        {"align: left, shapes: [{shape: circle, x: 5, y: 5, r: 5, stroke: 0.3}]", 58,
         "ellipse 16,100 23.2,107.2 fill -1 outline 0 width 1"},
        // The drawing's place across the column: 520 dots inside margins of 16.
        {"align: right, width: 100, shapes: [{shape: rect, w: 10, h: 10}]", 80,
         "rect 436,100 445,109 r0 fill -1 outline 0 width 2"},
        {"width: 100, shapes: [{shape: rect, w: 10, h: 10}]", 80, "rect 226,100 235,109 r0 fill -1 outline 0 width 2"},
        {"align: center, width: 101, shapes: [{shape: rect, w: 10, h: 10}]", 80,
         "rect 225,100 234,109 r0 fill -1 outline 0 width 2"},
        // A rect under a dot in view units is still a dot, not a box turned inside out.
        {"align: left, view: [1000, 10], shapes: [{shape: rect, w: 1, h: 1, fill: black}]", 80,
         "rect 16,100 16,100 r0 fill 0 outline 0 width 2"},
    };
    for (const Row& r : rows) EXPECT_EQ(offered(draw(r.fields), paper(r.mm)), r.want) << r.fields;
}

// Dash pieces along a polyline: a dash first, the pattern running on across corners (a dash
// round one is two pieces), segments of no length skipped.
TEST(DrawPaint, DashPieces) {
    struct Row {
        std::vector<pil::Point> pts;
        int sw;
        const char* want;
    };
    const Row rows[] = {
        // Width 2: dashes of 6, gaps of 5.
        {{{0, 0}, {14, 0}, {14, 20}}, 2,
         "line 0,0 6,0 | line 11,0 14,0 | line 14,0 14,3 | line 14,8 14,14 | line 14,19 14,20"},
        // Width 4: dashes of 12, gaps of 10.
        {{{0, 0}, {30, 0}, {30, 30}}, 4, "line 0,0 12,0 | line 22,0 30,0 | line 30,0 30,4 | line 30,14 30,26"},
        // Width 1 keeps the least dash and gap.
        {{{0, 0}, {0, 20}}, 1, "line 0,0 0,6 | line 0,11 0,17"},
        // Width 3: dashes of 9, gaps of 7.5.
        {{{0, 0}, {40, 0}}, 3, "line 0,0 9,0 | line 16.5,0 25.5,0 | line 33,0 40,0"},
        {{{0, 0}, {10, 0}, {10, 0}, {10, 10}}, 2, "line 0,0 6,0 | line 10,1 10,7"},
        // A diagonal: pieces along it, the last ending on the corner itself.
        {{{0, 0}, {30, 40}}, 2, "line 0,0 3.6,4.8 | line 6.6,8.8 10.2,13.6 | line 13.2,17.6 16.8,22.4 | "
                                "line 19.8,26.4 23.4,31.2 | line 26.4,35.2 30,40"},
        {{{0, 0}, {50, 0}}, 0, ""},
        {{{5, 5}}, 2, ""},
    };
    for (const Row& r : rows) {
        pil::Image im = pil::New("L", 100, 100, 255);
        pil::Draw d = pil::NewDraw(im);
        Recorder rec;
        d.Hook = &rec;
        strokePts(d, r.pts, r.sw, true);
        std::string got;
        for (const std::string& s : rec.calls) {
            EXPECT_TRUE(s.ends_with(text::Format(" ink 0 width %d", r.sw))) << s;
            got += (got.empty() ? "" : " | ") + s.substr(0, s.find(" ink"));
        }
        EXPECT_EQ(got, r.want) << r.sw;
    }
}

// Eighty steps of 0.3 along x: twenty of them make a whole dash although they add up to a
// hair under 6, so the next piece is a gap, not a sliver of dash.
TEST(DrawPaint, DashEndsWithinRounding) {
    std::vector<pil::Point> pts;
    for (int i = 0; i <= 80; ++i) pts.push_back({0.3 + i * 0.3, 0});
    pil::Image im = pil::New("L", 100, 100, 255);
    pil::Draw d = pil::NewDraw(im);
    Recorder rec;
    d.Hook = &rec;
    strokePts(d, pts, 2, true);
    // Dashes over 0..6 (20 steps), 11..17 (21 pieces) and 22..24 (7).
    EXPECT_EQ(rec.calls.size(), 48u);
    for (const std::string& s : rec.calls) {
        // "line A B ink ...": no piece starts where it ends.
        const size_t a = s.find(' ') + 1, b = s.find(' ', a) + 1;
        EXPECT_NE(s.substr(a, b - a - 1), s.substr(b, s.find(' ', b) - b)) << s;
    }
}

// Shapes drawn as Pillow's ImageDraw draws them through the same mapping, pixel for pixel.
const char* const kShapes =
    R"({"type": "draw", "shapes": [)"
    R"({"shape": "line", "points": [[10, 10], [200, 14]], "stroke": 3},)"
    R"({"shape": "polyline", "points": [[10, 30], [120, 30], [120, 80], [30, 95]], "dash": true, "stroke": 2},)"
    R"({"shape": "polyline", "points": [[150, 30], [260, 41], [200, 90]], "dash": true, "stroke": 4},)"
    R"({"shape": "polyline", "points": [[150, 95], [250, 99]], "dash": true, "stroke": 3},)"
    R"({"shape": "polyline", "points": [[280, 20], [300, 20], [300, 20], [330, 60], [420, 30]], "stroke": 6},)"
    R"({"shape": "polygon", "points": [[440, 10], [510, 30], [470, 90]], "fill": "black"},)"
    R"({"shape": "polygon", "points": [[20, 110], [90, 120], [60, 170]], "stroke": 5, "fill": "white"},)"
    R"({"shape": "rect", "x": 100, "y": 110, "w": 80, "h": 50, "stroke": 0, "fill": "black"},)"
    R"({"shape": "rect", "x": 190, "y": 110, "w": 80, "h": 50, "radius": 12, "stroke": 4},)"
    R"({"shape": "rect", "x": 120, "y": 120, "w": 40, "h": 30, "radius": 6, "fill": "white", "stroke": 1},)"
    R"({"shape": "rect", "x": 280, "y": 110, "w": 60, "h": 40, "fill": "white"},)"
    R"({"shape": "circle", "x": 390, "y": 135, "r": 25, "fill": "black", "stroke": 0},)"
    R"({"shape": "circle", "x": 390, "y": 135, "r": 12, "fill": "white", "stroke": 2},)"
    R"({"shape": "ellipse", "x": 470, "y": 135, "w": 70, "h": 40, "stroke": 3},)"
    R"({"shape": "path", "d": "M 20 190 C 60 150 100 230 140 190 S 220 150 260 190", "stroke": 3},)"
    R"({"shape": "path", "d": "M 280 180 Q 330 140 380 180 T 480 180 L 480 230 Z", "dash": true, "stroke": 2},)"
    R"({"shape": "path", "d": "m 20 240 l 60 0 l 0 40 l -60 0 z m 100 0 h 50 v 30 h -50 z", "fill": "white", "stroke": 4},)"
    R"({"shape": "path", "d": "M 200 250 L 260 250 Z", "dash": true},)"
    R"({"shape": "path", "d": "M 300 250 L 340 290 L 380 250 Z M 400 250 L 420 290", "fill": "black", "stroke": 1}]})";

// Pillow's picture of the painted block, drawn from the block as written.
struct Reference {
    pil::Image img;
    std::set<int64_t> vertexRows;  // rows of polygon vertices
};
Reference pillowDrawn(const std::string& block, const Painted& p, const Options& o) {
    const style::Style st = style::Get(o.Style, o.Paper);
    PictureDir d;
    d.put("spec.json", text::Format(R"({"W": %d, "H": %d, "M": %d, "Y0": %v, "scale": %v, )"
                                    R"("tokens": {"rule.weight": %v, "rule.header": %v}, "block": %s})",
                                    p.img.W, p.img.H, p.left, p.y0, st.Scale, st.T("rule.weight"),
                                    st.T("rule.header"), block));
    const support::Ran ran =
        support::runProgram({"/usr/bin/python3", std::string(SCRIVLET_SOURCE_DIR) + "/tests/blocks/draw_pillow.py",
                             d.path("spec.json"), d.path("want.pgm"), d.path("rows.txt")});
    EXPECT_EQ(ran.status, 0) << "draw_pillow.py failed (tools/setup-deps installs python3-pil)";
    Reference r{readPGM(d.path("want.pgm")), {}};
    std::istringstream rows(d.read("rows.txt"));
    for (int64_t y = 0; rows >> y;) r.vertexRows.insert(y);
    return r;
}

std::string withFields(const std::string& block, const std::string& fields) {
    return block.substr(0, block.size() - 1) + ", " + fields + "}";
}

TEST(DrawPaint, AsPillowDraws) {
    const std::string viewedShapes =
        R"({"shape": "rect", "x": 4, "y": 4, "w": 192, "h": 52, "radius": 10},)"
        R"({"shape": "path", "d": "M 20 40 Q 60 0 100 30 T 180 20", "dash": true},)"
        R"({"shape": "polyline", "points": [[10, 50], [190, 8]], "stroke": 1, "dash": true},)"
        R"({"shape": "circle", "x": 100, "y": 30, "r": 9, "fill": "black"},)"
        R"({"shape": "ellipse", "x": 150, "y": 40, "w": 30, "h": 11, "fill": "white", "stroke": 2},)"
        R"({"shape": "polygon", "points": [[30, 10], [50, 25], [20, 28]], "stroke": 2}]})";
    const std::string viewed = R"({"type": "draw", "view": [200, 60], "width": "70%", "align": "right", "stroke": 3, )"
                               R"("shapes": [)" + viewedShapes;
    const std::string viewedLeft = R"({"type": "draw", "view": [200, 60], "width": 333, "align": "left", "stroke": 3, )"
                                   R"("shapes": [)" + viewedShapes;
    const struct {
        std::string block;
        Options o;
    } rows[] = {
        {kShapes, paper(80)},
        {kShapes, paper(58)},
        {withFields(kShapes, R"("align": "left", "width": 400)"), paper(80)},
        {viewed, paper(80)},
        {viewed, paper(58)},
        {viewedLeft, paper(80)},
    };
    for (const auto& r : rows) {
        const Painted p = paint("blocks:\n  - " + r.block + "\n", r.o);
        const Reference want = pillowDrawn(r.block, p, r.o);
        ASSERT_EQ(want.img.W, p.img.W);
        ASSERT_EQ(want.img.H, p.img.H);
        // Pillow 9.4 may end a polygon's scan line through a vertex a pixel apart; anything
        // else is a fault.
        int64_t differ = 0, onVertexRows = 0;
        for (int64_t y = 0; y < want.img.H; ++y) {
            for (int64_t x = 0; x < want.img.W; ++x) {
                if (want.img.row(y)[x] == p.img.row(y)[x]) continue;
                (want.vertexRows.count(y) ? onVertexRows : differ) += 1;
            }
        }
        EXPECT_EQ(differ, 0) << r.block << " at " << r.o.Paper;
        EXPECT_LE(onVertexRows, int64_t(want.vertexRows.size())) << r.block << " at " << r.o.Paper;
        EXPECT_GT(inkIn(p.img, 0, p.img.W, 0, p.img.H).x0, -1);
    }
}

// With exact, the handwritten style draws the modern style's shapes; without it, it wobbles.
TEST(DrawPaint, ExactInTheHandStyle) {
    for (const std::string& block : {std::string(kShapes), std::string(R"({"type": "draw", "view": [100, 40], "shapes": [)"
                                                                       R"({"shape": "rect", "x": 5, "y": 5, "w": 90, "h": 30, "radius": 6},)"
                                                                       R"({"shape": "path", "d": "M 10 30 C 30 0 70 40 90 10"}]})")}) {
        // Numbers only: the styles' rule tokens differ.
        const std::string b = "blocks:\n  - " + block + "\n";
        const Painted plain = paint(b, paper(80));
        const Painted exact = paint("blocks:\n  - " + withFields(block, R"("exact": true)") + "\n", paper(80, "handwritten"));
        const Painted hand = paint(b, paper(80, "handwritten"));
        EXPECT_TRUE(exact.img.Bytes() == plain.img.Bytes());
        EXPECT_FALSE(hand.img.Bytes() == plain.img.Bytes());
    }
}

TEST(DrawPaint, Texts) {
    const std::string base = "align: left, shapes: [";
    const Painted p = paint(draw(base +
                                 "{shape: text, x: 200, y: 20, text: Right, align: right},"
                                 "{shape: text, x: 200, y: 60, text: Middle, align: center, fill: none},"
                                 "{shape: text, x: 200, y: 100, text: Left, font: bold, size: l}]"),
                            paper(80));
    ASSERT_EQ(p.texts.size(), 3u);
    const double x = 16 + 200;
    const Drawn r = p.of("shapes[0].text").at(0), m = p.of("shapes[1].text").at(0), l = p.of("shapes[2].text").at(0);
    EXPECT_EQ(r.text, "Right");
    EXPECT_LE(r.x1, x + 1);
    EXPECT_GE(r.x1, x - 3);
    EXPECT_NEAR((m.x0 + m.x1) / 2.0, x, 2);
    EXPECT_GE(l.x0, x);
    EXPECT_LE(l.x0, x + 4);
    // y is the top of the ascenders: capitals start a little below it.
    for (const auto& [t, y] : {std::pair{r, 20}, std::pair{m, 60}, std::pair{l, 100}}) {
        EXPECT_GE(t.y0, kPen + y) << t.text;
        EXPECT_LE(t.y0, kPen + y + 6) << t.text;
    }
    // Black unless white: there is dark ink where each text was drawn.
    for (const Drawn& t : p.texts) EXPECT_GE(inkIn(p.img, t.x0, t.x1, t.y0, t.y1).x0, 0) << t.text;
    // The bold role and the l size make a taller text than the m default.
    EXPECT_GT(l.h(), r.h());

    // White text punches through a black box; labels and dates are expanded.
    const Painted w = paint(draw("align: left, shapes: [{shape: rect, w: 300, h: 60, fill: black, stroke: 0},"
                                 "{shape: text, x: 20, y: 10, text: 'On {today:iso}', size: l, fill: white}]"),
                            paper(80));
    ASSERT_EQ(w.texts.size(), 1u);
    EXPECT_NE(w.texts[0].text.find("On 2025-12-16"), std::string::npos) << w.texts[0].text;
    const Drawn& t = w.texts[0];
    int64_t white = 0;
    for (int64_t y = t.y0; y < t.y1; ++y)
        for (int64_t q = t.x0; q < t.x1; ++q) white += w.img.row(y)[q] >= 128;
    EXPECT_GT(white, 50);
}

TEST(DrawPaint, Icons) {
    const std::string bar = "{shape: rect, w: 400, h: 80, fill: black, stroke: 0}";
    // White on black: light pixels inside the bar where the icon is.
    const Painted w = paint(draw("align: left, shapes: [" + bar + ", {shape: icon, icon: star, x: 10, y: 10, size: 50, "
                                 "fill: white}]"),
                            paper(80));
    int64_t light = 0;
    for (int64_t y = kPen + 10; y < kPen + 60; ++y)
        for (int64_t x = 16 + 10; x < 16 + 60; ++x) light += w.img.row(y)[x] >= 128;
    EXPECT_GT(light, 300);

    // Aligned right it ends at x, centred it straddles it; the token's size by default.
    for (const auto& [align, lo, hi] : {std::tuple{"right", 200 - 40, 200}, std::tuple{"center", 200 - 20, 200 + 20},
                                        std::tuple{"left", 200, 200 + 40}}) {
        const Painted p = paint(draw(std::string("align: left, shapes: [{shape: icon, icon: star, x: 200, y: 0, "
                                                 "size: 40, align: ") +
                                     align + "}]"),
                                paper(80));
        const InkBox b = inkIn(p.img, 0, p.img.W, 0, p.img.H);
        EXPECT_GE(b.x0, 16 + lo) << align;
        EXPECT_LE(b.x1, 16 + hi) << align;
        EXPECT_GT(b.x1 - b.x0, 30) << align;
    }
    const Painted d = paint(draw("align: left, shapes: [{shape: icon, icon: star}]"), paper(80));
    const InkBox b = inkIn(d.img, 0, d.img.W, 0, d.img.H);
    EXPECT_LE(b.x1 - b.x0 + 1, 26);
    EXPECT_GT(b.x1 - b.x0 + 1, 18);

    // An unknown icon is said and left out; the drawing keeps its room.
    const Painted u = paint(draw("shapes: [{shape: icon, icon: nosuch, y: 10}]"), paper(80));
    EXPECT_EQ(u.warned(), std::vector<std::string>{"no icon \"nosuch\"; leaving it out (run `scrivlet icons` for the list)"});
    EXPECT_EQ(inkIn(u.img, 0, u.img.W, 0, u.img.H).x0, -1);
    EXPECT_EQ(u.y - u.y0, 38 + 8);
}

// In the handwritten style with exact set, texts are still seen by the ink probe.
TEST(DrawPaint, ExactKeepsTextsInTheProbe) {
    const Painted p = paint(draw("exact: true, shapes: [{shape: rect, w: 200, h: 40}, {shape: text, x: 5, y: 5, "
                                 "text: Hi}, {shape: icon, icon: star, x: 100, y: 5}]"),
                            paper(80, "handwritten"));
    ASSERT_EQ(p.of("shapes[1].text").size(), 1u);
    EXPECT_EQ(p.of("shapes[1].text")[0].text, "Hi");
}

// A right-to-left document prints the drawing as written.
TEST(DrawPaint, NeverMirrored) {
    const std::string b = draw("align: left, shapes: [{shape: text, x: 0, y: 0, text: Left}, {shape: line, points: "
                               "[[0, 40], [100, 40]], stroke: 4}, {shape: icon, icon: star, x: 150, y: 0}]");
    const pil::Image ltr = Render(Parse("version: 1\n" + b), paper(80)).Page;
    const pil::Image rtl = Render(Parse("version: 1\ndir: rtl\n" + b), paper(80)).Page;
    EXPECT_TRUE(ltr.Bytes() == rtl.Bytes());
    EXPECT_LT(inkCols(rtl).first, 40);
}

TEST(DrawPaint, Failures) {
    struct Row {
        const char* fields;
        const char* want;
    };
    const Row rows[] = {
        {"view: [1e-300, 5], shapes: [{shape: circle, r: 5}]", "blocks[0]: view [1e-300, 5] stretched to 520 dots is "},
        {"view: [1e-300, 1e15], shapes: [{shape: circle, r: 5}]", "blocks[0]: view [1e-300, 1e+15] stretched to 520 dots is "},
        {"view: [1, 93], shapes: [{shape: circle, r: 5}]", "dots tall, more than 6 m of paper (48000 dots)"},
        {"shapes: [{shape: circle, y: 1e9, r: 5}]", "the lowest shape is more than 6 m of paper (48000 dots) down"},
        {"shapes: [{shape: text, y: 1e15, text: x}]", "the lowest shape is more than 6 m of paper (48000 dots) down"},
        {"view: [1e-300, 1e-300], shapes: [{shape: circle, r: 5}, {shape: line, points: [[0, 0], [1e15, 0]]}]",
         "shapes[0] lands"},
        {"view: [1e-300, 1e-300], shapes: [{shape: path, d: 'M 0 0 L 0 1e15'}]", "shapes[0] lands"},
        {"shapes: [{shape: icon, icon: star, size: 0.5}]", "shapes[0]: an icon of 0.5 dots is too small to draw"},
        {"shapes: [{shape: icon, icon: star, size: 900}]", "size 900 is more dots than 80 mm paper is wide"},
        {"height: 50, shapes: [{shape: circle, r: 1e9}]", "shapes[0]: ellipse is too large"},
        {"view: [100, 1], width: 0.01%, shapes: [{shape: circle, r: 5}]", "the drawing would be 0 dots wide"},
    };
    for (const Row& r : rows) {
        const std::string got = failure(draw(r.fields), paper(80));
        EXPECT_NE(got.find(r.want), std::string::npos) << r.fields << "\n" << got;
    }
}

// Far-off coordinates cost no more than near ones: a dashed line a thousand million million
// dots long prints what one to twice the width prints.
TEST(DrawPaint, FarLinesAreBounded) {
    const int64_t W = 552;
    const struct {
        std::string far, near;
    } rows[] = {
        {"[[0, 10], [1e15, 10]], dash: true", text::Format("[[0, 10], [%d, 10]], dash: true", 2 * W)},
        {"[[0, 10], [1e15, 10]], dash: true, stroke: 20000", text::Format("[[0, 10], [%d, 10]], dash: true, stroke: 20000", 2 * W)},
        {"[[0, 10], [1e15, 1e15]], dash: true", "[[0, 10], [1200, 1210]], dash: true"},
        {"[[0, 10], [1e15, 10]]", text::Format("[[0, 10], [%d, 10]]", 2 * W)},
        {"[[0, 10], [1e15, 10]], stroke: 9", text::Format("[[0, 10], [%d, 10]], stroke: 9", 2 * W)},
    };
    for (const auto& r : rows) {
        const std::string shape = "height: 40, align: left, shapes: [{shape: line, points: ";
        const Painted far = paint(draw(shape + r.far + "}]"), paper(80));
        const Painted near = paint(draw(shape + r.near + "}]"), paper(80));
        EXPECT_TRUE(far.img.Bytes() == near.img.Bytes()) << r.far;
        EXPECT_GE(inkIn(far.img, 0, far.img.W, 0, far.img.H).x0, 0) << r.far;
    }
    // Lines that come back from far away, polygons and paths out there, and texts: all finish.
    for (const std::string shapes : {"{shape: polyline, points: [[1e15, 10], [0, 10], [1e15, 20], [-1e15, 30]], dash: true}",
                                     "{shape: polygon, points: [[-1e15, -1e15], [1e15, 0], [0, 1e15]], fill: black}",
                                     "{shape: path, d: 'M -1e15 0 C 1e15 1e15 -1e15 1e15 1e15 0 Z', dash: true}",
                                     "{shape: path, d: 'M -1e15 0 Q 1e15 1e15 1e15 0 Z', fill: black}",
                                     "{shape: icon, icon: star, x: 1e15, y: -1e15}"}) {
        const std::string got = failure(draw("height: 40, shapes: [" + shapes + "]"), paper(80));
        EXPECT_EQ(got, "") << shapes;
    }
    EXPECT_NE(failure(draw("height: 40, shapes: [{shape: text, x: 1e15, text: far}]"), paper(80)).find("shapes[0]: "),
              std::string::npos);
    // Stretched by a view, points land farther out still.
    EXPECT_EQ(failure(draw("view: [0.001, 0.001], shapes: [{shape: icon, icon: star, x: 1e12, y: -1e12}, "
                           "{shape: line, points: [[-1e12, 0], [1e12, 0.0005]], dash: true}, "
                           "{shape: rect, x: -1e12, y: -1e12, w: 2e12, h: 2e12, radius: 1e11}]"),
                      paper(80)),
              "");
}

}  // namespace
}  // namespace blocks

namespace blocks {
namespace {

// The page of drawings in docs/blocks renders without a warning, and tesseract reads every
// text its drawings print. Each text is cut out of its drawing where the painter put it (a
// reader of the whole page takes words among curves for more drawing) and the cuttings are
// stacked on one page for tesseract.
TEST(DrawPage, TesseractReadsTheTexts) {
    const std::string yaml = sys::ReadFile(std::string(SCRIVLET_SOURCE_DIR) + "/docs/blocks/draw.yaml");
    EXPECT_TRUE(Render(Parse(yaml), paper(80)).Warnings.empty());
    std::vector<std::string> texts;
    std::vector<pil::Image> cuts;
    const Document all = Parse(yaml);
    for (size_t i = 0; i < all.Blocks.size(); ++i) {
        if (all.Blocks[i].common().kind != "draw") continue;
        Document one = Parse(yaml);
        std::swap(one.Blocks.Items[0], one.Blocks.Items[i]);
        const Painted p = paint(std::move(one), paper(80));
        for (const Drawn& t : p.texts) {
            pil::Image cut = p.img.Crop(t.x0 - 4, t.y0 - 4, t.x1 + 4, t.y1 + 4);
            // White on black reads as black on white.
            if (inkIn(cut, 0, 4, 0, 4).x0 >= 0) cut = invert(cut);
            texts.push_back(t.text);
            cuts.push_back(std::move(cut));
        }
    }
    ASSERT_EQ(texts.size(), 20u);
    int64_t w = 0, h = 20;
    for (const pil::Image& c : cuts) {
        w = std::max(w, c.W + 40);
        h += c.H + 20;
    }
    pil::Image page = pil::New("L", w, h, 255);
    int64_t y = 20;
    for (const pil::Image& c : cuts) {
        page.Paste(c, 20, y);
        y += c.H + 20;
    }
    PictureDir dir;
    dir.put("page.png", PNG(page));
    // Magnified three times for tesseract, which runs on one thread beside the other tests.
    const support::Ran big = support::python(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "im.resize((im.width * 3, im.height * 3), Image.LANCZOS).save(sys.argv[2])\n",
        {dir.path("page.png"), dir.path("big.png")});
    ASSERT_EQ(big.status, 0);
    const support::Ran ocr =
        support::runProgram({"env", "OMP_THREAD_LIMIT=1", "tesseract", dir.path("big.png"), "-", "--psm", "6"});
    ASSERT_EQ(ocr.status, 0) << "tesseract failed (tools/setup-deps installs tesseract-ocr)";
    const std::string& read = ocr.out;
    for (const std::string& want : texts) EXPECT_NE(read.find(want), std::string::npos) << want << " in:\n" << read;
}

// Text shapes spend the render's budget as they draw: a glyph of 576 dots costs its mask and
// its dots, however few of them land on the drawing. 300, 1,000 or 9,999 aliased shapes of 35
// such letters (a few kilobytes) all stop at the same shape, naming it (the longer documents,
// whose reading the budget pays for first, a shape sooner at most), having spent no more than
// the budget.
TEST(DrawPaint, TextShapesSpendTheRendersBudget) {
    const auto shapes = support::aliasedTextShapes;
    int64_t at = -1;  // the shape the first stops at
    for (const int n : {300, 1000, 9999}) {
        const std::string doc = shapes(n);
        const std::string name = std::to_string(n) + " text shapes";
        if (n == 300) {
            ASSERT_LT(doc.size(), 4u << 10);
        }
        const Spent s = spendingWeighed(doc, shapes(20), 8, name);
        ASSERT_TRUE(s.usage.ok) << name;
        const std::string want = ": " + std::string(pil::kOverBudget) + " (" + pil::kOverBudgetHint + ") [line 3]";
        ASSERT_TRUE(s.error.starts_with("blocks[0]: shapes[")) << name << ": " << s.error;
        EXPECT_TRUE(s.error.ends_with(want)) << name << ": " << s.error;
        const int64_t shape = std::stoll(s.error.substr(18, s.error.find("]:", 18) - 18));
        if (at < 0) at = shape;
        EXPECT_LE(shape, at) << name;
        EXPECT_GE(shape, at - 1) << name;
        EXPECT_LE(s.spent, pil::kRenderBudget) << name;
        EXPECT_GT(s.glyphs, s.spent * 9 / 10) << name;
    }
}

}  // namespace
}  // namespace blocks
