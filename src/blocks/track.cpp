// The track kinds: tracker (rows to tick off) and timeline (numbered or timed steps joined by a
// rail), their records and painters.
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "blocks/ctx.h"
#include "blocks/decoder.h"
#include "blocks/lists.h"
#include "blocks/paint.h"
#include "blocks/tune.h"
#include "sys/number.h"
#include "text/format.h"
#include "text/strings.h"

namespace blocks {

// Sets, reps, time, weight and rest are texts, so a range such as "8-12" or a weight with its unit
// can be printed as written. Count and Done are numbers, and Paint reads a count of 0 as not
// given.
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

// A bare scalar is shorthand for a row with only a name. Any other node, null included, goes to
// decodeStruct, which works from the fields in Describe.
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

// A bare scalar becomes the step's Text, not its Title, so it prints in the body face beside the
// marker.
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
    f.Add<&Tracker::Size>("size", {.desc = "Name size.", .def = kSize, .keyword = true});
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

// ---- painters ------------------------------------------------------------------------------

namespace blocks {

namespace {

// Marks a tracker row may hold.
constexpr int64_t kMostMarks = 8;

// False for an empty text, a sign, a space or a range, so "12" goes on to be counted as reps while
// "8-12" prints unchanged.
bool digitsOnly(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A black rectangle, both corner rows and columns included.
void fill(render::Canvas& c, double x0, double y0, double x1, double y1) { c.D.Rectangle({x0, y0, x1, y1}, 0, -1, 1); }

}  // namespace

// A written Detail wins outright; otherwise the line is built from the row's values. Sets "3",
// reps "12", weight "20 kg" and rest "60 s" give "3 × 12 @ 20 kg", the separator, then the rest
// label and "60 s". Sets alone add nothing here and show only as the number of marks. The result
// is empty when there is nothing to say, and Paint then skips the line.
std::string TrackItem::detail(Ctx& ctx) const {
    if (!Detail.empty()) return ctx.Text(Detail);
    std::vector<std::string> parts;
    bool timeUsed = false;
    if (!Sets.empty() && !Reps.empty()) {
        parts.push_back(Sets + " × " + Reps);
    } else if (!Sets.empty() && !Time.empty()) {
        parts.push_back(Sets + " × " + Time);
        timeUsed = true;
    } else if (Sets.empty() && !Reps.empty()) {
        // "12" reads "12 reps" where the locale counts reps; a number too long to count stays as written.
        const std::optional<int64_t> n = digitsOnly(Reps) ? sys::ParseInt(Reps) : std::nullopt;
        parts.push_back(n && ctx.Loc->HasLabel("reps") ? ctx.Loc->Plural("reps", *n) : Reps);
    }
    // Time gets its own part unless it was already joined to the sets. With sets, reps and time
    // all given, reps take the sets and time follows separately.
    if (!Time.empty() && !timeUsed) parts.push_back(Time);
    // The weight joins whichever part is last, or stands alone if there is none. It has to come
    // before the rest, or it would be attached to the rest period.
    if (!Weight.empty()) {
        if (parts.empty()) parts.push_back(Weight);
        else parts.back() += " @ " + Weight;
    }
    if (!Rest.empty()) parts.push_back(ctx.Loc->Label("rest") + " " + Rest);
    return text::Join(parts, "  ·  ");
}

// Each row paints its text first, in a column kept clear of the marks, and then the marks at the
// right, because their height on the page depends on how tall the text turned out.
void Tracker::Paint(Ctx& ctx, render::Canvas& c) {
    const double nameSize = ctx.Size(Size, kSize);
    const double s = ctx.D(22), g = ctx.D(7);
    // Any value but "box", empty included, draws circles.
    const bool box = Marks == "box";
    const int outline = std::max(2, static_cast<int>(std::trunc(ctx.D(3))));
    for (size_t i = 0; i < Items.size(); ++i) {
        const TrackItem& it = Items[i];
        // The row's own count, else its sets as a whole number, else the block's; at least one.
        int64_t marks = it.Count;
        // Zero means not given, so each test passes on to the next source. A negative count skips
        // both fallbacks and ends as one mark.
        if (marks == 0) marks = sys::ParseInt(it.Sets).value_or(0);
        if (marks == 0) marks = Count;
        if (marks <= 0) marks = 1;
        // The cap also bounds the width taken from the text: eight marks need 8 × 22 + 7 × 7 = 225
        // in D units. The warning comes before the assignment so that it can name the number asked
        // for.
        if (marks > kMostMarks) {
            ctx.Warn("items[%d] has %d marks; printing %d", i, marks, kMostMarks);
            marks = kMostMarks;
        }
        const double n = static_cast<double>(marks);
        const double mw = n * s + (n - 1) * g;
        const double tw = static_cast<double>(c.Inner()) - mw - ctx.D(16);
        const double top = c.Y;

        render::Para name = ctx.Para(nameSize, "bold");
        name.X = static_cast<double>(c.M);
        name.W = tw;
        name.LineHeight = 1.25;
        name.Rich = false;
        c.D.Field = text::Format("items[%d].text", i);
        c.Paragraph(ctx.T(*this, it.Text), name);

        if (const std::string d = it.detail(ctx); !d.empty()) {
            render::Para p = ctx.Para(ctx.D(19), "mono");
            p.X = static_cast<double>(c.M);
            p.W = tw;
            p.LineHeight = 1.35;
            p.Rich = false;
            // clearInk gets the same text and settings that are painted next, so changes to p
            // belong above this call.
            clearInk(c, d, p);
            // A built line belongs to the row as a whole.
            c.D.Field = it.Detail.empty() ? text::Format("items[%d]", i) : text::Format("items[%d].detail", i);
            c.Paragraph(d, p);
        }
        if (!it.Note.empty()) {
            render::Para p = ctx.Para(ctx.D(18), "italic");
            p.X = static_cast<double>(c.M);
            p.W = tw;
            p.LineHeight = 1.3;
            p.Rich = false;
            const std::string note = ctx.T(*this, it.Note);
            clearInk(c, note, p);
            c.D.Field = text::Format("items[%d].note", i);
            c.Paragraph(note, p);
        }

        // Marks at the right, D(4) below a short row's top or in the middle of a tall one.
        const double h = c.Y - top;
        // With sizes unscaled, a row 26 high gives max(4, 2) = 4, and one 80 high gives max(4, 29)
        // = 29.
        const double y = top + std::max(ctx.D(4), std::floor((h - s) / 2));
        // Marks can reach below a short row's text: at 26 high they end at 4 + 22 + 3 = 29, so 3
        // more are asked for. A tall row asks for 0.
        c.Ensure(std::max(0.0, y + s + outline - c.Y));
        double x = static_cast<double>(c.Right()) - mw;
        for (int64_t j = 0; j < marks; ++j) {
            // Marks fill from the left: done 2 of 3 fills j = 0 and 1. A Done above the number of
            // marks fills the whole row, and zero or less fills none.
            const int ink = it.Done > j ? 0 : -1;
            if (box) c.D.RoundedRectangle({x, y, x + s, y + s}, ctx.D(4), ink, 0, outline);
            else c.D.Ellipse({x, y, x + s, y + s}, ink, 0, outline);
            x += s + g;
        }
        if (i + 1 < Items.size() && Rules.value_or(kRules)) c.Rule(ctx.P(2), ctx.D(7), "dotted");
    }
    c.Space(ctx.D(6));
}

// The columns are fixed once for the whole block, so that markers and rail share one centre line.
// Each row then draws its marker, its text beside it, and last the rail to the next row, whose
// length depends on both.
void Timeline::Paint(Ctx& ctx, render::Canvas& c) {
    const double R = ctx.D(22);
    const double u = ctx.P(1);
    // Resolved once, as the value is compared several times below. Whatever is neither "dot" nor
    // "time" is drawn as a number.
    const std::string marker = Marker.empty() ? std::string(kMarker) : Marker;
    const std::string black = ctx.Font("black"), monoBold = ctx.Font("mono.bold");
    const double M = static_cast<double>(c.M);

    // A time is drawn only as the time marker: given with another marker it would vanish unsaid.
    if (marker != "time") {
        std::vector<size_t> timed;
        for (size_t i = 0; i < Items.size(); ++i)
            if (!Items[i].Time.empty()) timed.push_back(i);
        if (timed.size() == 1) {
            ctx.Warn("items[%d].time doesn't print: times print only with marker: time", timed[0]);
        } else if (!timed.empty()) {
            ctx.Warn("items[%d].time and %d more don't print: times print only with marker: time", timed[0],
                     timed.size() - 1);
        }
    }
    double tw = 0;
    if (marker == "time") {
        // The widest time sets the column. Font and size must match those used to draw the times
        // below, or they would no longer end at the column's right edge.
        for (const Step& st : Items) tw = std::max(tw, c.Measure(ctx.T(*this, st.Time), monoBold, ctx.D(20), 0));
    }
    // For numbers the disc touches the left margin, and text starts at 44 + 18 = 62 in D units.
    // With times 60 wide, the ring's centre is at 78 and text starts at 100.
    double cx = M + R, textX = M + 2 * R + ctx.D(18);
    if (marker == "dot") {
        cx = M + ctx.D(9);
        textX = M + ctx.D(34);
    } else if (marker == "time") {
        cx = M + tw + ctx.D(18);
        textX = cx + ctx.D(22);
    }
    // Dark digits in a heavy ring where white ones on a disc would fall under the knockout floor
    // (judged on the face and size the canvas really draws).
    const render::FaceSize num = c.Typed(black, ctx.D(24), -1);
    // Decided once at the full digit size, so a block never mixes rings and discs, even where a
    // long number shrinks. A knockout of 20 gives a ring at a cap height of 19.4 and a disc at
    // 19.5; a knockout of 0 always gives discs.
    const bool ring = ctx.tune.knockout > 0 && capHeight(num.Face, num.Size) < ctx.tune.knockout - 0.5;
    // Zero stands for left out, so numbering then begins at kStart.
    const int64_t start = Start == 0 ? kStart : Start;

    c.Space(ctx.D(4));
    for (size_t i = 0; i < Items.size(); ++i) {
        const Step& st = Items[i];
        c.Ensure(2 * R + ctx.D(10));
        const double rowTop = c.Y;
        double markBottom = 0;
        if (marker == "dot" || marker == "time") {
            const double r = ctx.D(8), cy = rowTop + ctx.D(15);
            c.D.Ellipse({cx - r, cy - r, cx + r, cy + r}, 255, 0, std::max(2, static_cast<int>(std::trunc(ctx.D(3)))));
            markBottom = cy + r;
            if (marker == "time") {
                const std::string t = ctx.T(*this, st.Time);
                c.D.Field = text::Format("items[%d].time", i);
                c.DrawText(M + tw - c.Measure(t, monoBold, ctx.D(20), 0), rowTop + ctx.D(22), t, monoBold, ctx.D(20), 0,
                           0);
            }
        } else {
            const pil::Box disc{cx - R, rowTop, cx + R, rowTop + 2 * R};
            if (ring) c.D.Ellipse(disc, 255, 0, std::max(3, static_cast<int>(std::trunc(ctx.D(3)))));
            else c.D.Ellipse(disc, 0, -1, 1);
            // Start is bounded when decoded; saturate rather than wrap for a record made in code.
            int64_t n = 0;
            if (__builtin_add_overflow(start, static_cast<int64_t>(i), &n)) n = INT64_MAX;
            const std::string label = std::to_string(n);
            // Long numbers come down in size to stay on the disc, inside a ring's line.
            double size = ctx.D(24);
            // The line width is taken off for discs too, so a label's size doesn't depend on the
            // look. Unscaled, the room is 44 - 6 - 4 = 34.
            const double room = 2 * R - 2 * std::max(3.0, std::trunc(ctx.D(3))) - ctx.D(4);
            while (size > ctx.D(10) && c.Measure(label, black, size, 0) > room) size -= 1;
            const double nw = c.Measure(label, black, size, 0);
            // The printed number comes from the block's start key, not from a key of the item.
            c.D.Field = "start";
            // The offset follows the reduced size, so a smaller label keeps its place around the
            // disc's middle.
            c.DrawText(cx - nw / 2, rowTop + R + 0.37 * size, label, black, size, ring ? 0 : 255, 0);
            markBottom = rowTop + 2 * R;
            // Text starts a little below the disc's top. The dot and time markers leave c.Y at
            // rowTop.
            c.Y = rowTop + ctx.D(6);
        }
        if (!st.Title.empty()) {
            render::Para p = ctx.Para(ctx.D(25), "black");
            p.X = textX;
            p.LineHeight = 1.2;
            p.Rich = false;
            c.D.Field = text::Format("items[%d].title", i);
            c.Paragraph(ctx.T(*this, st.Title), p);
            c.Space(ctx.D(2));
        }
        if (!st.Text.empty()) {
            render::Para p = ctx.Para(ctx.D(23), "body");
            p.X = textX;
            p.LineHeight = 1.36;
            c.D.Field = text::Format("items[%d].text", i);
            c.Paragraph(ctx.T(*this, st.Text), p);
        }
        if (!st.Note.empty()) {
            c.Space(ctx.D(2));
            render::Para p = ctx.Para(ctx.D(19), "italic");
            p.X = textX;
            p.LineHeight = 1.3;
            c.D.Field = text::Format("items[%d].note", i);
            c.Paragraph(ctx.T(*this, st.Note), p);
        }
        // A lone one-line title ends at about 6 + 30 + 2 = 38, above the disc's bottom at 44, so
        // the marker can decide where the row ends.
        const double bottom = std::max(c.Y, markBottom);
        if (i + 1 < Items.size() && Line.value_or(kLine)) {
            c.Ensure(std::max(0.0, bottom + ctx.D(14) - c.Y));
            // The rail leaves D(6) free below this marker and stops D(6) above the next row, which
            // starts D(20) below bottom. As fill includes both corners, it is 3 * u wide: u = 2
            // covers cx - 2 to cx + 3, six columns.
            fill(c, cx - u, markBottom + ctx.D(6), cx + 2 * u - 1, bottom + ctx.D(14));
        }
        // Moved only now, because the Ensure above measures from the end of the text.
        c.Y = bottom;
        c.Space(ctx.D(20));
    }
    // The block ends D(12) below the last row.
    if (!Items.empty()) c.Y -= ctx.D(8);
}

}  // namespace blocks
