// Records of the data and commerce kinds: chips, metric, chart, progress, lines and
// line-items, with their chips, metrics, points and line items.
#include <cmath>

#include "blocks/decoder.h"
#include "blocks/records.h"
#include "sys/number.h"
#include "text/strings.h"

namespace blocks {

void Chip::Describe(Fields<Chip>& f) {
    f.Add<&Chip::Text>("text", {.req = true});
    f.Add<&Chip::Inverted>("inverted", {.desc = "Filled: dark with a dot by default (tune.chip). Overrides the "
                                                "block's style."});
    f.Add<&Chip::Icon>("icon", {.desc = "An icon before the text."});
}

void Chip::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        Text = node->Value;
        return;
    }
    d.decodeStruct(node, *this, path);
}

void Metric::Describe(Fields<Metric>& f) {
    f.Add<&Metric::Label>("label", {.req = true});
    f.Add<&Metric::Value>("value", {.req = true});
    f.Add<&Metric::Delta>("delta", {.desc = "A change: +12% points up, −3 or -3 points down."});
    f.Add<&Metric::Note>("note", {.desc = "A small line under the value."});
}

void Point::Describe(Fields<Point>& f) {
    f.Add<&Point::Label>("label");
    f.Add<&Point::Value>("value", {.req = true});
    f.Add<&Point::Note>("note", {.desc = "Text printed instead of the value."});
}

void Point::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        // Finite numbers only: a value ends up as a bar length.
        if (auto v = sys::ParseFloat(text::TrimSpace(node->Value))) {
            if (std::fabs(*v) > kMaxNumber) {
                d.fail(node, path, kMaxNumberHint,
                       "%s is too large", node->Value);
                return;
            }
            Value = *v;
        } else {
            d.fail(node, path, "use a number or {label, value}", "expected a number, got %q", node->Value);
        }
        return;
    }
    d.decodeStruct(node, *this, path);
}

void LineItem::Describe(Fields<LineItem>& f) {
    f.Add<&LineItem::Name>("name", {.alias = "text", .req = true});
    f.Add<&LineItem::Meta>("meta", {.desc = "A line under the name, e.g. 2023 · Series 2 · #12."});
    f.Add<&LineItem::Variant>("variant", {.desc = "An italic line, e.g. a colour or size."});
    f.Add<&LineItem::Badge>("badge", {.desc = "An inverted chip before the others, e.g. a grade."});
    f.Add<&LineItem::Chips>("chips", {.desc = "Outlined chips."});
    f.Add<&LineItem::Qty>("qty", {.def = "1"});
    f.Add<&LineItem::Price>("price", {.desc = "Unit price. The line shows price × qty."});
}

void LineItem::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        Name = node->Value;
        return;
    }
    d.decodeStruct(node, *this, path);
}

void Chips::Describe(Fields<Chips>& f) {
    f.Embed<Common>();
    f.Add<&Chips::Items>("items", {.req = true});
    f.Add<&Chips::Style>("style", {.desc = "first fills the first chip only.",
                                   .def = "outline",
                                   .enums = "outline,inverted,first"});
    f.Add<&Chips::Size>("size", {.def = "17"});
}

void Metrics::Describe(Fields<Metrics>& f) {
    f.Embed<Common>();
    f.Add<&Metrics::Items>("items", {.req = true});
    f.Add<&Metrics::Cols>("cols", {.desc = "Boxes per row. Default: up to 3 on 80 mm, 2 on 58 mm."});
    f.Add<&Metrics::Size>("size", {.desc = "Largest value size; long values shrink to fit.", .def = "xl"});
    f.Add<&Metrics::Boxed>("boxed", {.desc = "Draw a box around each number.", .def = "true"});
}

void Chart::Describe(Fields<Chart>& f) {
    f.Embed<Common>();
    f.Add<&Chart::Kind>("kind", {.def = "bar", .enums = "bar,columns,sparkline"});
    f.Add<&Chart::Data>("data", {.req = true});
    f.Add<&Chart::Height>("height", {.desc = "Plot height in dots for columns and sparkline (default 150 and 70)."});
    f.Add<&Chart::Max>("max", {.desc = "The value a full bar stands for. Default: the largest value."});
    f.Add<&Chart::Unit>("unit", {.desc = "Appended to printed values, e.g. % or k."});
    f.Add<&Chart::Values>("values", {.desc = "Print the values.", .def = "true"});
}

void Chart::check(decoder& d, const yaml::Node* node) {
    if (Data.empty()) {
        d.fail(node, joinPath(path, "data"), "", "needs at least one value");
    } else if (Kind == "sparkline" && Data.size() == 1) {
        d.fail(node, joinPath(path, "data"), "", "a sparkline needs two or more values");
    }
}

void Progress::Describe(Fields<Progress>& f) {
    f.Embed<Common>();
    f.Add<&Progress::Value>("value", {.req = true});
    f.Add<&Progress::Max>("max", {.def = "100"});
    f.Add<&Progress::Label>("label");
    f.Add<&Progress::Text>("text", {.desc = "Printed on the right instead of the percentage, e.g. 3 of 5."});
    f.Add<&Progress::Style>("style", {.def = "bar", .enums = "bar,segments"});
    f.Add<&Progress::Segments>("segments", {.desc = "How many segments for style: segments.", .def = "10"});
}

void Lines::Describe(Fields<Lines>& f) {
    f.Embed<Common>();
    f.Add<&Lines::Count>("count", {.def = "4"});
    f.Add<&Lines::Style>("style", {.def = "dotted", .enums = "dotted,solid,dashed"});
    f.Add<&Lines::Gap>("gap", {.desc = "Dots between lines.", .def = "38"});
}

void LineItems::Describe(Fields<LineItems>& f) {
    f.Embed<Common>();
    f.Add<&LineItems::Items>("items", {.req = true});
    f.Add<&LineItems::Currency>("currency", {.desc = "$ and £ print first (\\$1,234.56); others after (1.234,56 €).",
                                             .def = "$"});
    f.Add<&LineItems::Header>("header", {.desc = "The ITEM · N ITEMS / PRICE header.", .def = "true"});
    f.Add<&LineItems::Check>("check", {.desc = "A tick box before each item, for packing.", .def = "true"});
    f.Add<&LineItems::Shipping>("shipping");
    f.Add<&LineItems::Discount>("discount", {.desc = "Subtracted from the total."});
    f.Add<&LineItems::Tax>("tax");
    f.Add<&LineItems::Total>("total", {.desc = "Overrides the computed total."});
    f.Add<&LineItems::Totals>("totals", {.desc = "Print subtotal, extras and the total box.", .def = "true"});
}

}  // namespace blocks
