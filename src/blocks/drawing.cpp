// The drawing group's records: draw, with its shapes, line widths and the decode-time check
// of the shapes, and banner.
#include <algorithm>
#include <cmath>

#include "blocks/ctx.h"
#include "blocks/decoder.h"
#include "blocks/path.h"
#include "blocks/drawing.h"
#include "json/value.h"
#include "sys/number.h"
#include "text/strings.h"

namespace blocks {

namespace {

// Reads draw and banner blocks from a document: field tables for the decoder, a line width with
// its own reading, and a check of the decoded shapes. StrokeSize::decodeNode stores a width as a
// name or a number, and px turns it into whole pen dots later, once the style is known.
// Draw::check reports what a block can't draw through the decoder, which also carries the counts
// of shapes and path points from block to block. kStrokeTokens feeds the hint, the reading and the
// schema, while px has its own branch for each name but rule.
const std::vector<std::string> kStrokeTokens = {"none", "hairline", "thin", "rule", "bold", "heavy"};

}  // namespace

// One of two forms ends up stored: a name in token, or a number in dots with token empty, which is
// how px tells them apart. A null or refused value leaves set at false, so a shape falls back on
// its block's width and a block on the rule's weight.
void StrokeSize::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    const std::string hint = "use " + text::Join(kStrokeTokens, ", ") + " or a number of dots";
    if (node == nullptr || node->Kind != yaml::ScalarNode) {
        d.fail(node, path, hint, "expected a line width");
        return;
    }
    // A null is a left-out line width, as for text fields.
    if (isNull(node)) return;
    const std::string v(text::TrimSpace(node->Value));
    // Finite only: the width becomes a pen size.
    if (auto x = sys::ParseFloat(v); x && *x >= 0) {
        if (*x > kMaxDots) {
            d.fail(node, path, text::Format("use at most %d dots", int(kMaxDots)), "%q is too large", v);
            return;
        }
        set = true;
        token.clear();
        dots = *x;
        return;
    }
    // A negative number gets here too, matches no name and ends at the message below.
    if (std::find(kStrokeTokens.begin(), kStrokeTokens.end(), v) != kStrokeTokens.end()) {
        set = true;
        token = v;
        dots = 0;
        return;
    }
    d.fail(node, path, hint, "%q isn't a line width", v);
}

int StrokeSize::px(const Ctx& ctx) const {
    const style::Style& st = *ctx.St;
    // Half away from zero, and never thinner than a dot once there is a line at all.
    auto dots1 = [](double v) { return std::max(1, static_cast<int>(std::round(v))); };
    // Only an exact 0 means no line: a width that scales to 0.2 rounds to 0 and is raised to 1
    // dot.
    if (set && token.empty()) return dots == 0 ? 0 : dots1(st.D(dots));
    if (token == "none") return 0;
    if (token == "hairline") return 1;
    // With a rule weight of 3, thin is 1.5 and rounds to 2 dots; with a weight of 1 it is 0.5 and
    // gives 1.
    if (token == "thin") return dots1(0.5 * st.T("rule.weight"));
    if (token == "bold") return dots1(st.T("rule.header"));
    if (token == "heavy") return dots1(2 * st.T("rule.header"));
    // Both the name rule and an unset width end here, and so would a name added to kStrokeTokens
    // without a branch above.
    return dots1(st.T("rule.weight"));
}

json::Value StrokeSize::jsonSchema() {
    // oneOf demands that exactly one form matches, which holds because one is a number and the
    // other a string.
    return json::Object({{"oneOf", json::Array({json::Object({{"type", "number"}, {"minimum", 0}}),
                                                json::Object({{"type", "string"}, {"enum", json::Array(kStrokeTokens)}})})}});
}

// One table serves all kinds of shape, so only the kind itself is required here; what a kind needs
// besides, such as a radius or points, is left to Draw::check.
void Shape::Describe(Fields<Shape>& f) {
    f.Add<&Shape::Shape_>("shape", {.enums = "line,polyline,polygon,rect,circle,ellipse,path,text,icon", .req = true});
    f.Add<&Shape::Points>("points", {.desc = "[[x, y], ...] for line, polyline and polygon."});
    f.Add<&Shape::X>("x", {.desc = "Left (rect), centre (circle, ellipse), or anchor (text, icon)."});
    f.Add<&Shape::Y>("y", {.desc = "Top (rect, text, icon) or centre (circle, ellipse)."});
    f.Add<&Shape::W>("w", {.desc = "Width of a rect or ellipse."});
    f.Add<&Shape::H>("h", {.desc = "Height of a rect or ellipse."});
    f.Add<&Shape::R>("r", {.desc = "Radius of a circle."});
    f.Add<&Shape::Radius>("radius", {.desc = "Corner radius of a rect."});
    f.Add<&Shape::D>("d", {.desc = "Path data: M L H V C S Q T Z, upper case absolute, lower case relative.",
                            .keyword = true});
    f.Add<&Shape::Text>("text", {.desc = "For text."});
    // Kept as text because its meaning hangs on the kind: the painter reads a step or dots for
    // text, and dots for an icon.
    f.Add<&Shape::Size>("size", {.desc = "Text: a size step or dots (default m). Icon: dots (default the icon token).",
                                  .keyword = true});
    f.Add<&Shape::Role>("font", {.desc = "Text font role: body, bold, black, mono, italic, heading, display.",
                                 .def = kRole,
                                 .alias = "role",
                                 .keyword = true});
    f.Add<&Shape::Icon>("icon", {.desc = "Icon name (scrivlet icons).", .alias = "name", .keyword = true});
    // No default is named: an unset width makes the painter take the block's stroke, while none is
    // a set width and draws no line.
    f.Add<&Shape::Stroke>("stroke", {.desc = "Line width: hairline, thin, rule, bold, heavy, none or dots. Default: "
                                             "the block's.",
                                     .keyword = true});
    // Left out and none both leave a closed shape unfilled; text and icons come out black for
    // whatever isn't white.
    f.Add<&Shape::Fill>("fill", {.desc = "Fill a closed shape. Text and icons default to black.",
                                 .enums = "none,black,white"});
    // A closed path of more than two points is dashed only while it has no fill; with one, its
    // outline is drawn solid as a polygon.
    f.Add<&Shape::Dash>("dash", {.desc = "Dashed lines (line, polyline, path)."});
    f.Add<&Shape::Align>("align", {.desc = "Text and icons: which side x is.",
                                   .def = kAlign,
                                   .enums = "left,center,right"});
}

void Draw::Describe(Fields<Draw>& f) {
    f.Embed<Common>();
    f.Add<&Draw::Shapes>("shapes", {.desc = "Drawn in order; later shapes paint over earlier ones.",
                                    .alias = "items",
                                    .req = true});
    // A view of [200, 100] on a drawing 400 dots wide makes each unit 2 dots, so the drawing is
    // 200 dots tall unless height is set.
    f.Add<&Draw::View>("view", {.desc = "[width, height] of the coordinate space, stretched to the drawing's width. "
                                        "Without it coordinates are dots at 80 mm."});
    // A height of 0 counts as left out.
    f.Add<&Draw::Height>("height", {.desc = "Height in dots at 80 mm. Default: from view, or the lowest shape."});
    f.Add<&Draw::Width>("width", {.desc = "full, dots, or a percentage of the column.", .def = kWidth});
    f.Add<&Draw::Stroke>("stroke", {.desc = "Default line width for the shapes.", .def = kStroke, .keyword = true});
    f.Add<&Draw::Exact>("exact", {.desc = "Keep lines exact in the handwritten style."});
}

void Draw::check(decoder& d, const yaml::Node* node) {
    // The painter divides by View[0], so a zero must not get that far. Written as !(x > 0), the
    // test also refuses a value that isn't a number. An empty view is one left out.
    if (!View.empty() && (View.size() != 2 || !(View[0] > 0) || !(View[1] > 0))) {
        d.failAt(*this, node, "view", "write view: [width, height]", "view needs two positive numbers");
    }
    // The pen would go up by it, into the blocks above.
    if (Height < 0) {
        d.failAt(*this, node, "height", "leave height out to fit the shapes, or give a number of dots",
                 "height can't be negative");
    }
    // Said once, at the block that goes past the bound.
    const bool within = d.shapes <= kMaxDocumentShapes;
    // With 9990 shapes so far, a block of 20 brings 10010 and is reported; for the next block
    // within is already false, so it stays silent.
    d.shapes += Shapes.size();
    if (within && d.shapes > kMaxDocumentShapes) {
        d.failAt(*this, node, "shapes", "repeat less through & anchors and * aliases, or draw fewer shapes",
                 "the document has more than %d shapes once its aliases are followed (%d with this block's)",
                 kMaxDocumentShapes, d.shapes);
    }
    for (size_t i = 0; i < Shapes.size(); ++i) {
        const Shape& s = Shapes[i];
        const std::string at = indexPath("shapes", i);  // said at the shape's own line
        const std::string& k = s.Shape_;
        if (k == "icon" && s.Icon.empty()) {
            d.failAt(*this, node, at, "run scrivlet icons for names", "icon needs icon: NAME");
        } else if (k == "text" && s.Text.empty()) {
            d.failAt(*this, node, at, "", "text needs text");
        } else if (k == "path") {
            // Past the document's bound nothing more is flattened; it was said once.
            if (d.pathPoints > kMaxDocumentPathPoints) continue;
            // Declared outside the try so that whatever parsePath counted before an error still
            // goes towards the document's total.
            size_t added = 0;
            try {
                // The parsed result is dropped: this call is made for its error and its count, and
                // the painter parses the data again.
                parsePath(s.D, &added);
            } catch (const Error& e) {
                d.failAt(*this, node, at, "M x y L x y ... (M L H V C S Q T Z)", "path: %s", e.Msg);
            }
            d.pathPoints += added;
            if (d.pathPoints > kMaxDocumentPathPoints) {
                d.failAt(*this, node, at, "repeat less through & anchors and * aliases, or simplify the paths",
                         "the document's paths have more than %d points once its aliases are followed",
                         kMaxDocumentPathPoints);
            }
        } else if (k == "circle" && !(s.R > 0)) {
            d.failAt(*this, node, at, "set r", "circle needs a positive r");
        } else if ((k == "rect" || k == "ellipse") && (!(s.W > 0) || !(s.H > 0))) {
            d.failAt(*this, node, at, "set w and h", "%s needs a positive w and h", k);
        } else if (k == "line" || k == "polyline" || k == "polygon") {
            // The painter skips a point that hasn't exactly two numbers, so it is refused here
            // rather than quietly vanishing. Two points are enough, even for a polygon.
            bool ok = s.Points.size() >= 2;
            for (const auto& p : s.Points) ok = ok && p.size() == 2;
            if (!ok) {
                d.failAt(*this, node, at, "points: [[x, y], [x, y], ...]", "%s needs two or more [x, y] points", k);
            }
        }
    }
}

void Banner::Describe(Fields<Banner>& f) {
    f.Embed<Common>();
    f.Add<&Banner::Text>("text", {.desc = "New lines stack the words across the paper.", .req = true});
    f.Add<&Banner::Style>("style", {.def = kStyle, .enums = "bold,outline,inverted,serif"});
    f.Add<&Banner::Border>("border", {.desc = "Double rails along both edges.", .def = kBorder});
    // No default is named for ornament, nor for caps below, because each depends on the style.
    f.Add<&Banner::Ornament>("ornament", {.desc = "At both ends. Default: star, or sparkle for serif.",
                                          .enums = "star,sparkle,diamond,heart,dot,none"});
    f.Add<&Banner::Direction>("direction", {.desc = "Which way the text reads as the paper comes out.",
                                            .def = kDirection,
                                            .enums = "down,up"});
    f.Add<&Banner::Caps>("caps", {.desc = "Capitals. Default: on, off for serif."});
}

}  // namespace blocks
