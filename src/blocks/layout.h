#pragma once
// The layout group: row, frame, rotate and cut. Each record describes its fields once
// (Describe) and names its defaults once (the k constants), for the decoder, the reference
// and its painter alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"

namespace blocks {

// A row's columns, each a list of blocks.
struct Columns {
    static constexpr std::string_view kTypeName = "blocks.Columns";
    std::vector<Blocks> Cols;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

struct Row : Record, checker, container {
    static constexpr std::string_view kTypeName = "blocks.Row";
    // Defaults of fields left out.
    static constexpr double kGap = 20;
    static constexpr std::string_view kVAlign = "top";
    Columns Cols;
    std::vector<double> Ratio;
    double Gap = 0;
    bool Rule = false;
    std::string VAlign;
    static void Describe(Fields<Row>& f);
    void check(decoder& d, const yaml::Node* node) override;
    std::vector<blocks::Blocks*> stacks() override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Frame : Record, checker, container, bleeder {
    static constexpr std::string_view kTypeName = "blocks.Frame";
    // Defaults of fields left out.
    static constexpr std::string_view kStyle = "door";
    static constexpr double kPad = 26;
    static constexpr double kBleed = 10;
    blocks::Blocks Blocks;
    std::string Style;
    double Pad = 0;
    std::optional<double> Bleed;
    static void Describe(Fields<Frame>& f);
    void check(decoder& d, const yaml::Node* node) override;
    std::vector<blocks::Blocks*> stacks() override;
    double wantBleed(Ctx& ctx) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Rotate : Record, checker, container {
    static constexpr std::string_view kTypeName = "blocks.Rotate";
    // Defaults of fields left out.
    static constexpr int64_t kAngle = 180;
    blocks::Blocks Blocks;
    int64_t Angle = 0;
    std::string Label;
    double Length = 0;
    static void Describe(Fields<Rotate>& f);
    void check(decoder& d, const yaml::Node* node) override;
    std::vector<blocks::Blocks*> stacks() override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Cut : Record, bleeder {
    static constexpr std::string_view kTypeName = "blocks.Cut";
    std::string Label;
    static void Describe(Fields<Cut>& f);
    double wantBleed(Ctx& ctx) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

}  // namespace blocks
