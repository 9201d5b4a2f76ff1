#pragma once
// The records of the block kinds and the item and value types they hold. Each record
// describes its fields once (Describe); the decoder, the reference and the schema read that.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"

namespace blocks {

// ---- value types --------------------------------------------------------------------------

// true prints today's date (or the time); any other text is printed as it is.
struct Stamp {
    static constexpr std::string_view kTypeName = "blocks.Stamp";
    std::string Text;
    bool On = false;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
    // What to print: nothing when off, the token (a date token such as {today}) for a bare
    // true, else the text.
    std::string value(std::string_view token) const;
};

// A section's count: auto, a text, or {label, n}.
struct Count {
    static constexpr std::string_view kTypeName = "blocks.Count";
    bool auto_ = false;
    std::string text;
    std::string label;
    int64_t n = 0;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

// Key and value rows, in the order written.
struct Rows {
    static constexpr std::string_view kTypeName = "blocks.Rows";
    std::vector<std::pair<std::string, std::string>> Pairs;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

// A row's columns, each a list of blocks.
struct Columns {
    static constexpr std::string_view kTypeName = "blocks.Columns";
    std::vector<Blocks> Cols;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

// A width: full, native, a percentage, or dots at 80 mm; nothing set means full.
struct Width {
    static constexpr std::string_view kTypeName = "blocks.Width";
    bool full = false;
    bool native = false;
    double dots = 0;
    double pct = 0;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

// A line width: a token (none, hairline, thin, rule, bold, heavy) or dots; unset when left out.
struct StrokeSize {
    static constexpr std::string_view kTypeName = "blocks.StrokeSize";
    bool set = false;
    std::string token;
    double dots = 0;
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

// ---- item records -------------------------------------------------------------------------

struct Item {
    static constexpr std::string_view kTypeName = "blocks.Item";
    std::string Text, Icon, Qty, Note;
    bool Done = false;
    bool Priority = false;
    static void Describe(Fields<Item>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

struct ChecklistSection {
    static constexpr std::string_view kTypeName = "blocks.ChecklistSection";
    std::string Title;
    std::vector<Item> Items;
    static void Describe(Fields<ChecklistSection>& f);
};

struct Column {
    static constexpr std::string_view kTypeName = "blocks.Column";
    std::string Text, Align;
    static void Describe(Fields<Column>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

struct TrackItem {
    static constexpr std::string_view kTypeName = "blocks.TrackItem";
    std::string Text, Detail, Note, Sets, Reps, Time, Weight, Rest;
    int64_t Count = 0;
    int64_t Done = 0;
    static void Describe(Fields<TrackItem>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

struct Step {
    static constexpr std::string_view kTypeName = "blocks.Step";
    std::string Title, Text, Note, Time;
    static void Describe(Fields<Step>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

struct LineItem {
    static constexpr std::string_view kTypeName = "blocks.LineItem";
    std::string Name, Meta, Variant, Badge;
    std::vector<std::string> Chips;
    int64_t Qty = 0;
    std::optional<double> Price;
    static void Describe(Fields<LineItem>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

struct Chip {
    static constexpr std::string_view kTypeName = "blocks.Chip";
    std::string Text;
    std::optional<bool> Inverted;
    std::string Icon;
    static void Describe(Fields<Chip>& f);
    void decodeNode(decoder& d, const yaml::Node* node, const std::string& path);
};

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
};

struct Shape {
    static constexpr std::string_view kTypeName = "blocks.Shape";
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

// ---- kinds: text group ---------------------------------------------------------------------

struct Header : Record, titled {
    static constexpr std::string_view kTypeName = "blocks.Header";
    std::string Icon, Kicker;
    Stamp Meta;
    std::string Title, Size;
    std::optional<bool> Rule;
    static void Describe(Fields<Header>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Kicker : Record, titled {
    static constexpr std::string_view kTypeName = "blocks.Kicker";
    std::string Text, Icon, Style;
    static void Describe(Fields<Kicker>& f);
};

struct Heading : Record, titled, checker {
    static constexpr std::string_view kTypeName = "blocks.Heading";
    std::string Text;
    int64_t Level = 0;
    std::string Size;
    static void Describe(Fields<Heading>& f);
    void check(decoder& d, const yaml::Node* node) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Text : Record {
    static constexpr std::string_view kTypeName = "blocks.Text";
    std::string text, Size, Weight;
    double LH = 0;
    static void Describe(Fields<Text>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Fit : Record, titled {
    static constexpr std::string_view kTypeName = "blocks.Fit";
    std::string Text;
    double Max = 0, Min = 0;
    int64_t Lines = 0;
    static void Describe(Fields<Fit>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Section : Record, titled {
    static constexpr std::string_view kTypeName = "blocks.Section";
    std::string Text;
    blocks::Count Count;
    std::string Icon;
    std::string countAt;  // the worked-out automatic count; no document key
    static void Describe(Fields<Section>& f);
};

struct Divider : Record {
    static constexpr std::string_view kTypeName = "blocks.Divider";
    std::string Style;
    double Weight = 0, Pad = 0;
    static void Describe(Fields<Divider>& f);
};

struct Spacer : Record {
    static constexpr std::string_view kTypeName = "blocks.Spacer";
    std::string Size;
    static void Describe(Fields<Spacer>& f);
};

struct End : Record {
    static constexpr std::string_view kTypeName = "blocks.End";
    std::string Text, Small;
    std::optional<bool> Mark;
    static void Describe(Fields<End>& f);
};

struct Signature : Record {
    static constexpr std::string_view kTypeName = "blocks.Signature";
    std::string Name;
    Stamp Time;
    std::optional<std::string> Prefix;
    static void Describe(Fields<Signature>& f);
};

// ---- kinds: lists group --------------------------------------------------------------------

struct List : Record {
    static constexpr std::string_view kTypeName = "blocks.List";
    std::vector<Item> Items;
    std::string Marker, Trailing, Size;
    int64_t Start = 0;
    static void Describe(Fields<List>& f);
};

struct Checklist : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Checklist";
    std::vector<Item> Items;
    std::vector<ChecklistSection> Sections;
    std::optional<bool> Rules, Count;
    std::string Size;
    static void Describe(Fields<Checklist>& f);
    void check(decoder& d, const yaml::Node* node) override;
};

struct KV : Record {
    static constexpr std::string_view kTypeName = "blocks.KV";
    blocks::Rows Rows;
    std::optional<bool> Leader;
    bool Mono = false;
    std::string Size;
    static void Describe(Fields<KV>& f);
};

struct Table : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Table";
    std::vector<Column> Columns;
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::string> Total;
    std::string Size;
    std::optional<bool> Lines;
    static void Describe(Fields<Table>& f);
    void check(decoder& d, const yaml::Node* node) override;
};

// ---- kinds: track group --------------------------------------------------------------------

struct Tracker : Record {
    static constexpr std::string_view kTypeName = "blocks.Tracker";
    std::vector<TrackItem> Items;
    std::string Marks;
    int64_t Count = 0;
    std::optional<bool> Rules;
    std::string Size;
    static void Describe(Fields<Tracker>& f);
};

struct Timeline : Record {
    static constexpr std::string_view kTypeName = "blocks.Timeline";
    std::vector<Step> Items;
    std::string Marker;
    int64_t Start = 0;
    std::optional<bool> Line;
    static void Describe(Fields<Timeline>& f);
};

// ---- kinds: layout group -------------------------------------------------------------------

struct Row : Record, checker, container {
    static constexpr std::string_view kTypeName = "blocks.Row";
    Columns Cols;
    std::vector<double> Ratio;
    double Gap = 0;
    bool Rule = false;
    std::string VAlign;
    static void Describe(Fields<Row>& f);
    void check(decoder& d, const yaml::Node* node) override;
    std::vector<blocks::Blocks*> stacks() override;
};

struct Frame : Record, container {
    static constexpr std::string_view kTypeName = "blocks.Frame";
    blocks::Blocks Blocks;
    std::string Style;
    double Pad = 0;
    std::optional<double> Bleed;
    static void Describe(Fields<Frame>& f);
    std::vector<blocks::Blocks*> stacks() override;
};

struct Rotate : Record, checker, container {
    static constexpr std::string_view kTypeName = "blocks.Rotate";
    blocks::Blocks Blocks;
    int64_t Angle = 0;
    std::string Label;
    double Length = 0;
    static void Describe(Fields<Rotate>& f);
    void check(decoder& d, const yaml::Node* node) override;
    std::vector<blocks::Blocks*> stacks() override;
};

struct Cut : Record {
    static constexpr std::string_view kTypeName = "blocks.Cut";
    std::string Label;
    static void Describe(Fields<Cut>& f);
};

// ---- kinds: data and commerce groups -------------------------------------------------------

struct Chips : Record {
    static constexpr std::string_view kTypeName = "blocks.Chips";
    std::vector<Chip> Items;
    std::string Style, Size;
    static void Describe(Fields<Chips>& f);
};

struct Metrics : Record {
    static constexpr std::string_view kTypeName = "blocks.Metrics";
    std::vector<Metric> Items;
    int64_t Cols = 0;
    std::string Size;
    std::optional<bool> Boxed;
    static void Describe(Fields<Metrics>& f);
};

struct Chart : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Chart";
    std::string Kind;
    std::vector<Point> Data;
    double Height = 0, Max = 0;
    std::string Unit;
    std::optional<bool> Values;
    static void Describe(Fields<Chart>& f);
    void check(decoder& d, const yaml::Node* node) override;
};

struct Progress : Record {
    static constexpr std::string_view kTypeName = "blocks.Progress";
    double Value = 0, Max = 0;
    std::string Label, Text, Style;
    int64_t Segments = 0;
    static void Describe(Fields<Progress>& f);
};

struct Lines : Record {
    static constexpr std::string_view kTypeName = "blocks.Lines";
    int64_t Count = 0;
    std::string Style;
    double Gap = 0;
    static void Describe(Fields<Lines>& f);
};

struct LineItems : Record {
    static constexpr std::string_view kTypeName = "blocks.LineItems";
    std::vector<LineItem> Items;
    std::string Currency;
    std::optional<bool> Header, Check;
    std::optional<double> Shipping, Discount, Tax, Total;
    std::optional<bool> Totals;
    static void Describe(Fields<LineItems>& f);
};

// ---- kinds: banner, commerce and media groups ----------------------------------------------

struct Banner : Record, titled {
    static constexpr std::string_view kTypeName = "blocks.Banner";
    std::string Text, Style;
    std::optional<bool> Border;
    std::string Ornament, Direction;
    std::optional<bool> Caps;
    static void Describe(Fields<Banner>& f);
};

struct Barcode : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Barcode";
    std::string Data, Kind;
    double Height = 0, Module = 0;
    std::optional<bool> Text;
    static void Describe(Fields<Barcode>& f);
    void check(decoder& d, const yaml::Node* node) override;
};

struct Logo : Record, fileBlock {
    static constexpr std::string_view kTypeName = "blocks.Logo";
    std::string Brand, Src, Show;
    double Width = 0;
    std::string Text;
    std::vector<std::string> dirs;  // search folders of the x- blocks around it
    static void Describe(Fields<Logo>& f);
    void addDirs(const std::vector<std::string>& d) override { dirs.insert(dirs.end(), d.begin(), d.end()); }
};

struct Image : Record, fileBlock {
    static constexpr std::string_view kTypeName = "blocks.Image";
    std::string Src;
    blocks::Width Width;
    std::string Dither;
    int64_t Threshold = 0;
    bool Invert = false;
    std::string Caption;
    bool Edge = false;
    std::vector<std::string> dirs;  // search folders of the x- blocks around it
    static void Describe(Fields<Image>& f);
    void addDirs(const std::vector<std::string>& d) override { dirs.insert(dirs.end(), d.begin(), d.end()); }
};

struct QR : Record {
    static constexpr std::string_view kTypeName = "blocks.QR";
    std::string Data;
    double Size = 0;
    std::string Caption, EC, Title, Layout;
    static void Describe(Fields<QR>& f);
};

struct Callout : Record {
    static constexpr std::string_view kTypeName = "blocks.Callout";
    std::string Text, Tone, Title, Icon;
    static void Describe(Fields<Callout>& f);
};

struct Quote : Record {
    static constexpr std::string_view kTypeName = "blocks.Quote";
    std::string Text, Cite, Source;
    Stamp Date;
    std::optional<bool> Mark;
    int64_t Lines = 0;
    static void Describe(Fields<Quote>& f);
};

struct Draw : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Draw";
    std::vector<Shape> Shapes;
    std::vector<double> View;
    double Height = 0;
    blocks::Width Width;
    StrokeSize Stroke;
    bool Exact = false;
    static void Describe(Fields<Draw>& f);
    void check(decoder& d, const yaml::Node* node) override;
};

}  // namespace blocks
