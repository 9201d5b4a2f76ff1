// Records of the track kinds: tracker and timeline.
#include "blocks/decoder.h"
#include "blocks/lists.h"

namespace blocks {

void TrackItem::Describe(Fields<TrackItem>& f) {
    f.Add<&TrackItem::Text>("text", {.alias = "name", .req = true});
    f.Add<&TrackItem::Detail>("detail", {.desc = "The line under the name. Default: built from sets, reps, time, "
                                                 "weight and rest."});
    f.Add<&TrackItem::Note>("note", {.desc = "A small italic line.", .alias = "notes"});
    f.Add<&TrackItem::Sets>("sets");
    f.Add<&TrackItem::Reps>("reps");
    f.Add<&TrackItem::Time>("time");
    f.Add<&TrackItem::Weight>("weight");
    f.Add<&TrackItem::Rest>("rest");
    f.Add<&TrackItem::Count>("count", {.desc = "How many marks. Default: sets, else the block's count."});
    f.Add<&TrackItem::Done>("done", {.desc = "How many marks are already filled."});
}

void TrackItem::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        Text = node->Value;
        return;
    }
    d.decodeStruct(node, *this, path);
}

void Step::Describe(Fields<Step>& f) {
    f.Add<&Step::Title>("title");
    f.Add<&Step::Text>("text");
    f.Add<&Step::Note>("note");
    f.Add<&Step::Time>("time", {.desc = "For marker: time, the time on the left."});
}

void Step::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        Text = node->Value;
        return;
    }
    d.decodeStruct(node, *this, path);
}

void Tracker::Describe(Fields<Tracker>& f) {
    f.Embed<Common>();
    f.Add<&Tracker::Items>("items", {.req = true});
    f.Add<&Tracker::Marks>("marks", {.def = kMarks, .enums = "circle,box"});
    f.Add<&Tracker::Count>("count", {.desc = "Marks per row when a row doesn't say (default 1)."});
    f.Add<&Tracker::Rules>("rules", {.desc = "Dotted lines between rows.", .def = kRules});
    f.Add<&Tracker::Size>("size", {.desc = "Name size.", .def = kSize});
}

void Timeline::Describe(Fields<Timeline>& f) {
    f.Embed<Common>();
    f.Add<&Timeline::Items>("items", {.req = true});
    f.Add<&Timeline::Marker>("marker", {.desc = "number: each number in a heavy ring (a filled circle with --tune "
                                                "knockout=0); dot: small rings; time: each item's time on the left.",
                                        .def = kMarker,
                                        .enums = "number,dot,time"});
    f.Add<&Timeline::Start>("start", {.def = kStart});
    f.Add<&Timeline::Line>("line", {.desc = "Join the markers with a line.", .def = kLine});
}

}  // namespace blocks
