// The catalogue of block kinds and aliases: each kind's name, tier, texts, main field and
// mirror rule beside its record type (the records live in their group's header: text.h,
// lists.h, layout.h, data.h, commerce.h, pictures.h, drawing.h), and the start-up that
// registers them. The groups run in one fixed order from Init, never from static constructors.
#include <memory>
#include <mutex>
#include <stdexcept>

#include "blocks/decoder.h"
#include "blocks/records.h"
#include "blocks/registry.h"

namespace blocks {

namespace {

// Makes a fresh record of kind R and hands it over as a Block, so a caller that holds only the
// pointer in Kind::New can build any kind without knowing its type. R must be constructible with
// no arguments and derive from Block. The caller owns the result.
template <class R>
std::unique_ptr<Block> make() {
    return std::make_unique<R>();
}

// Wraps the table lookup in a plain function, because Kind::Table is filled with a function's
// address. fieldsOf runs when that function is called, not while the kind is being registered. The
// result points at the table fieldsOf returns by reference, so the caller must not delete it.
template <class R>
const FieldTable* tableOf() {
    return &fieldsOf<R>();
}

// The fixed texts of a kind; registration copies them and attaches the constructor.
struct KindText {
    // Views that own nothing: here they look at string literals, which live as long as the
    // program. The initialisers below name the members and must keep this order, as the language
    // demands. One left out is no error: it silently stays an empty view, so a new kind needs all
    // four written.
    std::string_view name, tier, desc, example;
    std::string_view main = {};  // the field its drawn texts belong to
    // Only banner, barcode and draw turn this off; a kind that says nothing is mirrored.
    bool mirror = true;          // painted mirrored in a right-to-left document
};

// Joins the texts in t to the record type R. The two meet only in the call, and the compiler
// accepts any pairing, so each constant must be passed with its own record: with the wrong R, a
// name would construct and describe another kind's fields.
template <class R>
void add(Registry& r, const KindText& t) {
    Kind k;
    k.Name = std::string(t.name);
    k.Tier = std::string(t.tier);
    k.Desc = std::string(t.desc);
    k.Example = std::string(t.example);
    k.MainField = std::string(t.main);
    k.Mirror = t.mirror;
    // These three store addresses of functions and call none of them. R is used up here, which
    // lets Kind be one ordinary type for every record and lets the registry treat all kinds alike.
    k.New = &make<R>;
    k.Table = &tableOf<R>;
    k.Type = &typeOf<R>;
    r.Register(k);
}

constexpr KindText kBanner = {
    .name = "banner",
    .tier = "base",
    .desc =
        "Huge sideways lettering that runs along the paper, edge to edge, for signs and banners. Lines stack across "
        "the paper.",
    .example = "type: banner\ntext: Happy birthday\nornament: heart",
    .main = "text",
    .mirror = false};

// The example is YAML cut into several literals, which the compiler joins with nothing between
// them. Each piece must therefore carry its own line break, and each list entry its two leading
// spaces, or the joined text no longer parses as the same document. Inside braces a comma ends a
// value, which is why the meta text separates its words with a dot.
constexpr KindText kLineItems = {
    .name = "line-items",
    .tier = "data",
    .desc =
        "An order's items with prices, quantities and chips, then subtotal, shipping, discount, tax and a boxed total.",
    .example =
        "type: line-items\ncurrency: $\nshipping: 4.5\nitems:\n  - {name: Notebook, price: 12, qty: 2}\n"
        "  - {name: Pen, meta: Blue · fine, price: 3.25}",
    .main = "items"};
// The example's data has letters and a hyphen, so it can only be drawn as Code 128: EAN-13 holds
// digits alone.
constexpr KindText kBarcode = {.name = "barcode",
                               .tier = "data",
                               .desc = "A Code 128 or EAN-13 barcode with the text under it.",
                               .example = "type: barcode\ndata: SCRIV-2026",
                               .main = "data",
                               .mirror = false};
constexpr KindText kLogo = {
    .name = "logo",
    .tier = "data",
    .desc =
        "A logo from a brand kit (brands/NAME.yaml) or an image file: the logo, the small mark with a name, or the "
        "name in type.",
    .example = "type: logo\nsrc: scrivlet:mascot\nwidth: 200",
    .main = "text"};

constexpr KindText kChips = {
    .name = "chips",
    .tier = "data",
    .desc = "A row of rounded labels that wraps: outlined, filled (dark with a dot), or the first one filled.",
    .example = "type: chips\nitems: [45 min, Serves 4, Vegetarian]",
    .main = "items"};
// The kind is named in the singular while its record is Metrics. The second delta begins with a
// real minus sign, not a hyphen, so YAML reads it as text and not as a number; the first is text
// too, because of its percent sign.
constexpr KindText kMetric = {.name = "metric",
                              .tier = "data",
                              .desc = "Big numbers with a label, a change (+ or −) and a note, in boxes side by side.",
                              .example =
                                  "type: metric\nitems:\n  - {label: Revenue, value: $48.2k, delta: +12%}\n"
                                  "  - {label: Churn, value: 2.1%, delta: −0.4}",
                              .main = "items"};
// The kind key in the example is a field of the chart itself and has nothing to do with the Kind
// class. The aliases sparkline and bars, registered below, work by presetting this field.
constexpr KindText kChart = {
    .name = "chart",
    .tier = "data",
    .desc = "A bar chart, a column chart or a sparkline from numbers or {label, value} points.",
    .example =
        "type: chart\nkind: bar\ndata:\n  - {label: Mon, value: 4}\n  - {label: Tue, value: 7}\n"
        "  - {label: Wed, value: 3}",
    .main = "data"};
constexpr KindText kProgress = {.name = "progress",
                                .tier = "data",
                                .desc = "A progress bar or row of segments with a label and a value.",
                                .example = "type: progress\nlabel: Savings\nvalue: 62",
                                .main = "label"};
// No main field is named, so it stays empty, as it does for row, frame, divider and spacer.
constexpr KindText kLines = {
    .name = "lines", .tier = "data", .desc = "Ruled lines to write on.", .example = "type: lines\ncount: 3"};

// The example's numbers are in units of its view, 200 by 60. The rectangle starts at 4 and is 192
// wide, so it ends at 196, and 4 + 52 puts its lower edge at 56: a margin of 4 on every side.
// Changing the view means changing these too.
constexpr KindText kDraw = {
    .name = "draw",
    .tier = "base",
    .desc =
        "Free drawing: lines, polylines, polygons, rectangles, circles, ellipses, SVG-style paths, text and icons in "
        "a box. Coordinates are dots at 80 mm, or units of view: [w, h] stretched to the width. The handwritten style "
        "(or face: hand) draws it with a pen wobble.",
    .example =
        "type: draw\nview: [200, 60]\nshapes:\n  - {shape: rect, x: 4, y: 4, w: 192, h: 52, radius: 10}\n"
        "  - {shape: path, d: \"M 20 40 Q 60 0 100 30 T 180 20\", stroke: bold}\n"
        "  - {shape: text, x: 100, y: 44, text: Hello, size: m, align: center}",
    .main = "shapes",
    .mirror = false};

// A column is itself a list, so cols is a list of lists: the dash opens a column and the square
// brackets hold its blocks. The ratio has one number for each of the two columns.
constexpr KindText kRow = {
    .name = "row",
    .tier = "base",
    .desc = "Columns side by side. Each column is a list of blocks.",
    .example =
        "type: row\nratio: [2, 1]\ncols:\n  - [{type: text, text: Left side}]\n  - [{type: qr, data: hi, size: 120}]"};
constexpr KindText kFrame = {
    .name = "frame",
    .tier = "base",
    .desc = "A border around blocks: door (thick rounded), tape (dashed with tape), double, dashed, inverted or none.",
    .example =
        "type: frame\nstyle: door\nblocks:\n  - {type: kicker, text: Back soon}\n  - {type: fit, text: Out for lunch}"};
// The label is quoted because YAML does not allow a plain value to begin with an at sign; the
// examples of cut and header need their quotes for the same reason.
constexpr KindText kRotate = {
    .name = "rotate",
    .tier = "base",
    .desc =
        "Blocks turned upside down (180) or sideways (90, 270), with an optional hint line. Sideways, a group longer "
        "than the paper is wide keeps its start; the rest is cut off.",
    .example = "type: rotate\nangle: 180\nlabel: \"@flip_it\"\nblocks: [{type: text, text: The answer, weight: black}]",
    .main = "hint"};
constexpr KindText kCut = {.name = "cut",
                           .tier = "base",
                           .desc = "A dashed cut-here line with scissors.",
                           .example = "type: cut\nlabel: \"@cut_here\"",
                           .main = "label"};

constexpr KindText kList = {
    .name = "list",
    .tier = "base",
    .desc = "A list with bullets, numbers, rings, Q1 Q2 or icons, and optional answer boxes on the right.",
    .example = "type: list\nmarker: number\nitems: [Preheat the oven, Mix, Bake 25 min]",
    .main = "items"};
// The items mix a bare text with mappings, to show that one list may hold both forms.
constexpr KindText kChecklist = {
    .name = "checklist",
    .tier = "base",
    .desc = "Tick boxes with optional quantities, notes, done and priority marks; or sections of them.",
    .example = "type: checklist\nitems:\n  - Milk\n  - {text: Eggs, qty: 12}\n  - {text: Bread, done: true}",
    .main = "items"};
constexpr KindText kKV = {.name = "kv",
                          .tier = "base",
                          .desc = "Key and value rows with dot leaders.",
                          .example = "type: kv\nrows:\n  Network: Home\n  Password: mossy47",
                          .main = "rows"};
// The total of 10.50 is 7.00 + 3.50, the Price cells added as they stand and not multiplied by
// Qty. It is written out in the example, so a changed price must be carried into it by hand.
constexpr KindText kTable = {
    .name = "table",
    .tier = "base",
    .desc = "A table with a header row; numbers align right; an optional total row.",
    .example =
        "type: table\ncolumns: [Item, Qty, Price]\nrows:\n  - [Coffee, 2, 7.00]\n  - [Bagel, 1, 3.50]\n"
        "total: [Total, \"\", 10.50]",
    .main = "rows"};

constexpr KindText kImage = {.name = "image",
                             .tier = "base",
                             .desc = "A picture from a file path or a data: URI, dithered to black and white.",
                             .example = "type: image\nsrc: scrivlet:photo\nwidth: 80%\ncaption: The view",
                             .main = "caption"};
// The main field is the caption, while barcode, which prints its text under the bars, names data.
constexpr KindText kQR = {.name = "qr",
                          .tier = "base",
                          .desc = "A QR code with an optional caption.",
                          .example = "type: qr\ndata: https://scrivlet.example/menu\ncaption: scrivlet.example",
                          .main = "caption"};
constexpr KindText kCallout = {
    .name = "callout",
    .tier = "base",
    .desc = "A boxed aside: note (dashed, serif), tip (rounded, bulb), goal (side bar) or alert (inverted).",
    .example = "type: callout\ntone: tip\ntext: Soak the beans overnight.",
    .main = "text"};
constexpr KindText kQuote = {
    .name = "quote",
    .tier = "base",
    .desc = "A pull quote: a big mark, centred serif italic set to fit, a short rule, and who said it.",
    .example = "type: quote\ntext: Simplicity is the ultimate sophistication.\ncite: Leonardo da Vinci",
    .main = "text"};

constexpr KindText kHeader = {
    .name = "header",
    .tier = "base",
    .desc =
        "The top of a receipt: an icon and small-caps kicker, a date or meta on the right, a big title and a heavy "
        "rule.",
    .example = "type: header\nicon: list-checks\nkicker: \"@todo\"\nmeta: true\ntitle: Saturday",
    .main = "title"};
// The words in the description match the branches of Kicker::Paint, which compares the style with
// bar, plain and rules and sends any other value to mark. A style added there has to be added here
// as well.
constexpr KindText kKicker = {.name = "kicker",
                              .tier = "base",
                              .desc =
                                  "A small-caps label with an optional icon: mark (a short bar under it), bar "
                                  "(inverted full width), rules or plain.",
                              .example = "type: kicker\ntext: Do not disturb\nicon: bell",
                              .main = "text"};
constexpr KindText kHeading = {.name = "heading",
                               .tier = "base",
                               .desc = "A heading, level 1 to 3.",
                               .example = "type: heading\ntext: Network",
                               .main = "text"};
// The value needs no quotes because it starts with a letter. A plain YAML value that starts with
// an asterisk would be taken as a reference to an anchor.
constexpr KindText kText = {.name = "text",
                            .tier = "base",
                            .desc = "A paragraph. **bold** and *italic* work.",
                            .example = "type: text\ntext: Hello **there**",
                            .main = "text"};
constexpr KindText kFit = {.name = "fit",
                           .tier = "base",
                           .desc = "Text set as large as it fits in a few lines.",
                           .example = "type: fit\ntext: Back in 10 minutes",
                           .main = "text"};
constexpr KindText kSection = {
    .name = "section",
    .tier = "base",
    .desc = "A section title in dark capitals with a rule to the right and an optional count.",
    .example = "type: section\ntext: Produce\ncount: auto",
    .main = "text"};
constexpr KindText kDivider = {.name = "divider",
                               .tier = "base",
                               .desc = "A horizontal rule: solid, dotted, dashed, double, zigzag, wave or stars.",
                               .example = "type: divider\nstyle: dotted"};
constexpr KindText kSpacer = {
    .name = "spacer", .tier = "base", .desc = "Empty space.", .example = "type: spacer\nsize: l"};
constexpr KindText kEnd = {.name = "end",
                           .tier = "base",
                           .desc = "The bottom of a receipt: three dots and an optional line of text.",
                           .example = "type: end\ntext: Have a good day",
                           .main = "text"};
constexpr KindText kSignature = {.name = "signature",
                                 .tier = "base",
                                 .desc = "A sign-off: \"— name\" and an optional time.",
                                 .example = "type: signature\nname: Mum\ntime: true",
                                 .main = "name"};

constexpr KindText kTracker = {
    .name = "tracker",
    .tier = "data",
    .desc =
        "Rows to tick off as you go: an exercise, habit or task with circles or boxes on the right, one per set or "
        "day.",
    .example =
        "type: tracker\nitems:\n  - {text: Squats, sets: 3, reps: 10, weight: 60 kg, rest: 90s}\n"
        "  - {text: Plank, time: 45s, count: 3}",
    .main = "items"};
constexpr KindText kTimeline = {
    .name = "timeline",
    .tier = "data",
    .desc = "Numbered steps or timed events joined by a line, each with a title, text and note.",
    .example =
        "type: timeline\nitems:\n  - {title: Preheat, text: Oven to 220°C.}\n"
        "  - {title: Bake, text: 25 minutes., note: Until golden.}",
    .main = "items"};

}  // namespace

// The group functions stand outside the unnamed namespace so that the start-up can call them from
// another source file; the texts and templates above can be reached only through them.
void registerBanner(Registry& r) { add<Banner>(r, kBanner); }

void registerCommerce(Registry& r) {
    add<LineItems>(r, kLineItems);
    add<Barcode>(r, kBarcode);
    add<Logo>(r, kLogo);
}

void registerData(Registry& r) {
    add<Chips>(r, kChips);
    add<Metrics>(r, kMetric);
    add<Chart>(r, kChart);
    add<Progress>(r, kProgress);
    add<Lines>(r, kLines);
    // The target must be spelled exactly like the name in the kind's texts, since Kind::Aliases
    // finds a kind's aliases by comparing the two. The empty braces mean that no field is preset:
    // kpi is just another word for metric.
    r.registerAlias("kpi", {"metric", {}});
    // An alias may carry field values along with its target: a block of type sparkline stands for
    // a chart with kind set to sparkline. Asked for its aliases, chart lists bars before
    // sparkline, in name order and not in the order of these calls.
    r.registerAlias("sparkline", {"chart", {{"kind", "sparkline"}}});
    r.registerAlias("bars", {"chart", {{"kind", "bar"}}});
}

void registerDraw(Registry& r) { add<Draw>(r, kDraw); }

void registerLayout(Registry& r) {
    add<Row>(r, kRow);
    add<Frame>(r, kFrame);
    add<Rotate>(r, kRotate);
    add<Cut>(r, kCut);
}

void registerLists(Registry& r) {
    add<List>(r, kList);
    add<Checklist>(r, kChecklist);
    add<KV>(r, kKV);
    add<Table>(r, kTable);
    // Stands for a list with marker set to number, the same setting the example of list writes
    // out.
    r.registerAlias("numbered", {"list", {{"marker", "number"}}});
}

void registerMedia(Registry& r) {
    add<Image>(r, kImage);
    add<QR>(r, kQR);
    add<Callout>(r, kCallout);
    add<Quote>(r, kQuote);
}

// The kinds are added before the aliases, so fit and divider are already in the registry when big
// and rule name them. The data and list groups keep the same order.
void registerText(Registry& r) {
    add<Header>(r, kHeader);
    add<Kicker>(r, kKicker);
    add<Heading>(r, kHeading);
    add<Text>(r, kText);
    add<Fit>(r, kFit);
    add<Section>(r, kSection);
    add<Divider>(r, kDivider);
    add<Spacer>(r, kSpacer);
    add<End>(r, kEnd);
    add<Signature>(r, kSignature);
    r.registerAlias("big", {"fit", {{"lines", "2"}, {"min", "28"}, {"max", "140"}}});
    r.registerAlias("rule", {"divider", {}});
}

// A kind's tier comes from its texts and not from the function that adds it, so moving a kind to
// another group leaves its tier as it was.
void registerTrack(Registry& r) {
    add<Tracker>(r, kTracker);
    add<Timeline>(r, kTimeline);
}

}  // namespace blocks
