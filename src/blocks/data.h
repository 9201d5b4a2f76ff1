#pragma once
// The data group: metric, chart, progress and lines, with their metrics and points. Each
// record describes its fields once (Describe) and names its defaults once (the k constants),
// for the decoder, the reference and its painter alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"

namespace blocks {

struct Metric {
    static constexpr std::string_view kTypeName = "blocks.Metric";
    std::string Label, Value, Delta, Note;
    static void Describe(Fields<Metric>& f);
};

struct Point {
    static constexpr std::string_view kTypeName = "blocks.Point";
    std::string Label;
    double Value = 0;
    std::string Note;
    static void Describe(Fields<Point>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    static json::Value jsonSchema();  // what the value accepts, for the document schema
};

struct Metrics : Record {
    static constexpr std::string_view kTypeName = "blocks.Metrics";
    // Defaults of fields left out.
    static constexpr std::string_view kSize = "xl";
    static constexpr bool kBoxed = true;
    std::vector<Metric> Items;
    int64_t Cols = 0;
    std::string Size;
    std::optional<bool> Boxed;
    static void Describe(Fields<Metrics>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Chart : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Chart";
    // Defaults of fields left out.
    static constexpr std::string_view kKind = "bar";
    static constexpr bool kValues = true;
    std::string Kind;
    std::vector<Point> Data;
    double Height = 0, Max = 0;
    std::string Unit;
    std::optional<bool> Values;
    static void Describe(Fields<Chart>& f);
    void check(decoder& d, const yaml::Node* node) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;

    // The value a full bar or column stands for: max when above 0, else the largest value,
    // else 1.
    double top() const;
    // What a point prints for its value: its note, else the number and the unit.
    std::string label(Ctx& ctx, const Point& p) const;
    // Sets the probe field of the value text of point i.
    void valAt(render::Canvas& canvas, size_t i) const;

private:
    void bars(Ctx& ctx, render::Canvas& c, bool values);
    void columns(Ctx& ctx, render::Canvas& c, bool values);
    void sparkline(Ctx& ctx, render::Canvas& c, bool values);
};

// A chart's number: a whole number below 1e15 as an integer ("3", "-12", "0" for -0), any
// other the shortest decimal that reads back the same, never with an exponent.
std::string fmtNum(double v);

struct Progress : Record {
    static constexpr std::string_view kTypeName = "blocks.Progress";
    // Defaults of fields left out.
    static constexpr double kMax = 100;
    static constexpr std::string_view kStyle = "bar";
    static constexpr int64_t kSegments = 10;
    double Value = 0;
    std::optional<double> Max;
    std::string Label, Text, Style;
    int64_t Segments = 0;
    static void Describe(Fields<Progress>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Lines : Record {
    static constexpr std::string_view kTypeName = "blocks.Lines";
    // Defaults of fields left out.
    static constexpr int64_t kCount = 4;
    static constexpr std::string_view kStyle = "dotted";
    static constexpr double kGap = 38;
    // More lines than this are taken for a slip of the keyboard, not paper wanted.
    static constexpr int64_t kMost = 60;
    int64_t Count = 0;
    std::string Style;
    double Gap = 0;
    static void Describe(Fields<Lines>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

}  // namespace blocks
