// The data group's records: metric, chart, progress and lines, with their metrics and points.
#include <cmath>

#include "blocks/data.h"
#include "blocks/decoder.h"
#include "sys/number.h"
#include "text/strings.h"

namespace blocks {

// Each Describe binds document keys to record members, together with what is required, the
// defaults, the allowed words and the help text. Point also accepts a short form: its decodeNode
// reads a scalar as the bare value and leaves other nodes to decodeStruct. Chart adds a check on
// how its kind and the length of its data fit together.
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

// A scalar 12 sets Value to 12 and leaves Label and Note alone; {label: A, value: 12} goes through
// the field table, as does a null node. A scalar that fails is not tried as a mapping, and Value
// stays as it was.
void Point::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        // Finite numbers only: a value ends up as a bar length.
        if (auto v = sys::ParseFloat(text::TrimSpace(node->Value))) {
            // The limit holds for both signs, and a value of exactly kMaxNumber passes.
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

// Cols has no def because its fallback depends on the paper width; a fixed one here would be wrong
// for one of the widths.
void Metrics::Describe(Fields<Metrics>& f) {
    f.Embed<Common>();
    f.Add<&Metrics::Items>("items", {.req = true});
    f.Add<&Metrics::Cols>("cols", {.desc = "Boxes per row. Default: up to 3 on 80 mm, 2 on 58 mm."});
    f.Add<&Metrics::Size>("size",
                          {.desc = "Largest value size; long values shrink to fit.", .def = kSize, .keyword = true});
    f.Add<&Metrics::Boxed>("boxed", {.desc = "Draw a box around each number.", .def = kBoxed});
}

// Height and Max have no def either, since their fallbacks hang on the kind and on the data.
void Chart::Describe(Fields<Chart>& f) {
    f.Embed<Common>();
    f.Add<&Chart::Kind>("kind", {.def = kKind, .enums = "bar,columns,sparkline"});
    f.Add<&Chart::Data>("data", {.req = true});
    f.Add<&Chart::Height>("height", {.desc = "Plot height in dots for columns and sparkline (default 150 and 70)."});
    f.Add<&Chart::Max>("max", {.desc = "The value a full bar stands for. Default: the largest value."});
    f.Add<&Chart::Unit>("unit", {.desc = "Appended to printed values, e.g. % or k."});
    f.Add<&Chart::Values>("values", {.desc = "Print the values.", .def = kValues});
}

// Reads Data and Kind, so both must be decoded first. Empty data is reported once, whatever the
// kind; a single point passes for bar and columns but not for a sparkline.
void Chart::check(decoder& d, const yaml::Node* node) {
    if (Data.empty()) {
        d.failAt(*this, node, "data", "", "needs at least one value");
    } else if (Kind == "sparkline" && Data.size() == 1) {
        d.failAt(*this, node, "data", "", "a sparkline needs two or more values");
    }
}

void Progress::Describe(Fields<Progress>& f) {
    f.Embed<Common>();
    f.Add<&Progress::Value>("value", {.req = true});
    f.Add<&Progress::Max>("max", {.def = kMax});
    f.Add<&Progress::Label>("label");
    f.Add<&Progress::Text>("text", {.desc = "Printed on the right instead of the percentage, e.g. 3 of 5."});
    f.Add<&Progress::Style>("style", {.def = kStyle, .enums = "bar,segments"});
    f.Add<&Progress::Segments>("segments", {.desc = "How many segments for style: segments.", .def = kSegments});
}

// None of the fields added here is required, so count, style and gap can all come from the
// record's constants.
void Lines::Describe(Fields<Lines>& f) {
    f.Embed<Common>();
    f.Add<&Lines::Count>("count", {.def = kCount});
    f.Add<&Lines::Style>("style", {.def = kStyle, .enums = "dotted,solid,dashed"});
    f.Add<&Lines::Gap>("gap", {.desc = "Dots between lines.", .def = kGap});
}

}  // namespace blocks
