#pragma once
// The drawing group: draw, with its shapes and line widths, and banner. Each record
// describes its fields once (Describe) and names its defaults once (the k constants), for the
// decoder, the reference and its painter alike.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"
#include "blocks/values.h"
#include "pil/draw.h"
#include "style/paper.h"

namespace json {
class Value;
}

namespace blocks {

class Ctx;

// A line width: a token (none, hairline, thin, rule, bold, heavy) or dots; unset when left out.
struct StrokeSize {
    static constexpr std::string_view kTypeName = "blocks.StrokeSize";
    bool set = false;
    std::string token;
    double dots = 0;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    // The width in dots for the render's style: 0 for none and for exactly 0 dots, else at
    // least a dot; unset is the rule's weight.
    int px(const Ctx& ctx) const;
    // A number of dots (0 or more) or one of the width names.
    static json::Value jsonSchema();
};

// Shapes in one document, aliases followed: each costs some tens of microseconds to draw
// however small, and a page of pixel art is a few thousand.
inline constexpr size_t kMaxDocumentShapes = 10000;

struct Shape {
    static constexpr std::string_view kTypeName = "blocks.Shape";
    // Defaults of fields left out.
    static constexpr std::string_view kRole = "body";
    static constexpr std::string_view kAlign = "left";
    std::string Shape_;
    std::vector<std::vector<double>> Points;
    double X = 0, Y = 0, W = 0, H = 0, R = 0, Radius = 0;
    std::string D, Text, Size, Role, Icon;
    StrokeSize Stroke;
    std::string Fill;
    bool Dash = false;
    std::string Align;
    static void Describe(Fields<Shape>& f);
};

struct Draw : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Draw";
    // Defaults of fields left out.
    static constexpr std::string_view kWidth = "full";
    static constexpr std::string_view kStroke = "rule";
    std::vector<Shape> Shapes;
    std::vector<double> View;
    double Height = 0;
    blocks::Width Width;
    StrokeSize Stroke;
    bool Exact = false;
    static void Describe(Fields<Draw>& f);
    void check(decoder& d, const yaml::Node* node) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
    // The lowest extent of the shapes in the drawing's own units, plus 2.
    double bottom(const Ctx& ctx) const;
};

// Strokes the polyline (canvas dots) in black at width sw: one line with rounded joints, or
// dashes of max(6, 3 sw) and gaps of max(5, 2.5 sw) running on around its corners, each dash
// piece a line of its own. Nothing for a width of 0 or fewer than two points. Stretches of a
// dashed line beyond the image (grown by sw) are stepped over, keeping the pattern's phase.
void strokePts(pil::Draw& d, std::span<const pil::Point> pts, int sw, bool dash);

struct Banner : Record, titled, bleeder {
    static constexpr std::string_view kTypeName = "blocks.Banner";
    // Defaults of fields left out.
    static constexpr std::string_view kStyle = "bold";
    static constexpr bool kBorder = true;
    static constexpr std::string_view kDirection = "down";
    std::string Text, Style;
    std::optional<bool> Border;
    std::string Ornament, Direction;
    std::optional<bool> Caps;
    static void Describe(Fields<Banner>& f);
    // Edge to edge: all the side margin there is.
    double wantBleed(Ctx& ctx) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

}  // namespace blocks
