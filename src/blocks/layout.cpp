// Records of the layout kinds: row, frame, rotate and cut.
#include "blocks/decoder.h"
#include "blocks/layout.h"

namespace blocks {

// Fills Cols from a list whose entries are themselves lists of blocks. Only the outer shape and
// length are tested here; each entry is handed to Blocks::decodeNode, which judges its own
// content. Both early returns leave Cols as it was.
void Columns::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node == nullptr || node->Kind != yaml::SequenceNode) {
        d.fail(node, path, "write cols: [[blocks...], [blocks...]]", "expected a list of columns");
        return;
    }
    // Tested before the loop, so an overlong list costs one message and no decoding. Exactly
    // kMaxListItems columns still pass.
    if (node->Content.size() > kMaxListItems) {
        d.fail(node, path, "", "more than %d items", kMaxListItems);
        return;
    }
    for (size_t i = 0; i < node->Content.size(); ++i) {
        Blocks col;
        col.decodeNode(d, deref(node->Content[i].get()), indexPath(path, i));
        Cols.push_back(std::move(col));
    }
}

void Row::Describe(Fields<Row>& f) {
    f.Embed<Common>();
    f.Add<&Row::Cols>("cols", {.alias = "columns", .req = true});
    f.Add<&Row::Ratio>("ratio", {.desc = "Relative column widths, e.g. [2, 1]. Equal by default."});
    f.Add<&Row::Gap>("gap", {.desc = "Dots between columns.", .def = kGap});
    f.Add<&Row::Rule>("rule", {.desc = "A vertical line between columns."});
    f.Add<&Row::VAlign>("valign", {.def = kVAlign, .enums = "top,middle,bottom"});
}

// The two tests are independent, so one row can be told about both its gap and its ratio. A ratio
// of [2, 1] over three columns reports 2 numbers for 3 columns.
void Row::check(decoder& d, const yaml::Node* node) {
    // A negative gap would make the columns wider than the row.
    if (Gap < 0) d.failAt(*this, node, "gap", "use 0 or more dots", "%v is negative", Gap);
    // An empty ratio means equal widths and is never a mismatch.
    if (!Ratio.empty() && Ratio.size() != Cols.Cols.size()) {
        d.failAt(*this, node, "ratio", "", "has %d numbers for %d columns", Ratio.size(), Cols.Cols.size());
    }
}

// The pointers lead into Cols.Cols itself, so a caller can change the columns in place. Adding or
// removing a column afterwards may move the elements and leave these pointers dangling.
std::vector<Blocks*> Row::stacks() {
    std::vector<Blocks*> out;
    for (Blocks& c : Cols.Cols) out.push_back(&c);
    return out;
}

void Frame::Describe(Fields<Frame>& f) {
    f.Embed<Common>();
    f.Add<&Frame::Blocks>("blocks", {.req = true});
    f.Add<&Frame::Style>("style", {.def = kStyle, .enums = "door,tape,double,dashed,inverted,none"});
    f.Add<&Frame::Pad>("pad", {.desc = "Dots between the border and the blocks.", .def = kPad});
    f.Add<&Frame::Bleed>("bleed", {.desc = "Dots the frame reaches into the margin.", .def = kBleed});
}

void Frame::check(decoder& d, const yaml::Node* node) {
    // A negative pad would make the blocks wider than the frame.
    if (Pad < 0) d.failAt(*this, node, "pad", "use 0 or more dots", "%v is negative", Pad);
}

// The one stack is the frame's own member, so the pointer lasts only as long as this Frame stays
// where it is.
std::vector<Blocks*> Frame::stacks() { return {&Blocks}; }

void Rotate::Describe(Fields<Rotate>& f) {
    f.Embed<Common>();
    f.Add<&Rotate::Blocks>("blocks", {.req = true});
    f.Add<&Rotate::Angle>("angle", {.desc = "180, 90 or 270 degrees.", .def = kAngle});
    f.Add<&Rotate::Label>("label", {.desc = "A hint printed upright above, between arrows, e.g. @flip_it."});
    f.Add<&Rotate::Length>("length", {.desc = "For 90 and 270: how long the turned blocks may run, in dots "
                                              "(default: the box width)."});
}

void Rotate::check(decoder& d, const yaml::Node* node) {
    // The angle is compared as written, with no wrapping: 360 and -90 are refused although they
    // equal accepted turns. 0 passes too, though the hint doesn't offer it.
    if (Angle != 0 && Angle != 90 && Angle != 180 && Angle != 270) {
        d.failAt(*this, node, "angle", "use 90, 180 or 270", "%d isn't a supported angle", Angle);
    }
}

std::vector<Blocks*> Rotate::stacks() { return {&Blocks}; }

void Cut::Describe(Fields<Cut>& f) {
    f.Embed<Common>();
    f.Add<&Cut::Label>("label", {.desc = "Small text on the line, e.g. @cut_here."});
}

}  // namespace blocks
