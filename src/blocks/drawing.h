#pragma once
// The drawing group: draw, with its shapes and line widths, and banner. Each record
// describes its fields once (Describe) and names its defaults once (the k constants), for the
// decoder, the reference and its painter alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"
#include "blocks/values.h"

namespace blocks {

// A line width: a token (none, hairline, thin, rule, bold, heavy) or dots; unset when left out.
struct StrokeSize {
    static constexpr std::string_view kTypeName = "blocks.StrokeSize";
    bool set = false;
    std::string token;
    double dots = 0;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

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
};

struct Banner : Record, titled {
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
};

}  // namespace blocks
