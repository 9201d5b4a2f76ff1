// The catalogue of block kinds and aliases, and the start-up that registers them. The
// groups run in one fixed order from Init, never from static constructors.
#include <memory>
#include <mutex>
#include <stdexcept>

#include "blocks/records.h"
#include "blocks/registry.h"

namespace blocks {

namespace {

template <class R>
std::unique_ptr<Block> make() {
    return std::make_unique<R>();
}

template <class R>
const FieldTable* tableOf() {
    return &fieldsOf<R>();
}

// The fixed texts of a kind; registration copies them and attaches the constructor.
struct KindText {
    std::string_view name, tier, desc, example;
};

template <class R>
void add(Registry& r, const KindText& t) {
    Kind k;
    k.Name = std::string(t.name);
    k.Tier = std::string(t.tier);
    k.Desc = std::string(t.desc);
    k.Example = std::string(t.example);
    k.New = &make<R>;
    k.Table = &tableOf<R>;
    r.Register(k);
}

constexpr KindText kBanner = {
    "banner", "base",
    "Huge sideways lettering that runs along the paper, edge to edge, for signs and banners. Lines stack across "
    "the paper.",
    "type: banner\ntext: Happy birthday\nornament: heart"};

constexpr KindText kLineItems = {
    "line-items", "data",
    "An order's items with prices, quantities and chips, then subtotal, shipping, discount, tax and a boxed total.",
    "type: line-items\ncurrency: $\nshipping: 4.5\nitems:\n  - {name: Notebook, price: 12, qty: 2}\n"
    "  - {name: Pen, meta: Blue · fine, price: 3.25}"};
constexpr KindText kBarcode = {"barcode", "data", "A Code 128 or EAN-13 barcode with the text under it.",
                               "type: barcode\ndata: SCRIV-2026"};
constexpr KindText kLogo = {
    "logo", "data",
    "A logo from a brand kit (brands/NAME.yaml) or an image file: the logo, the small mark with a name, or the "
    "name in type.",
    "type: logo\nsrc: scrivlet:mascot\nwidth: 200"};

constexpr KindText kChips = {
    "chips", "data",
    "A row of rounded labels that wraps: outlined, filled (dark with a dot), or the first one filled.",
    "type: chips\nitems: [45 min, Serves 4, Vegetarian]"};
constexpr KindText kMetric = {
    "metric", "data", "Big numbers with a label, a change (+ or −) and a note, in boxes side by side.",
    "type: metric\nitems:\n  - {label: Revenue, value: $48.2k, delta: +12%}\n"
    "  - {label: Churn, value: 2.1%, delta: −0.4}"};
constexpr KindText kChart = {
    "chart", "data", "A bar chart, a column chart or a sparkline from numbers or {label, value} points.",
    "type: chart\nkind: bar\ndata:\n  - {label: Mon, value: 4}\n  - {label: Tue, value: 7}\n"
    "  - {label: Wed, value: 3}"};
constexpr KindText kProgress = {"progress", "data", "A progress bar or row of segments with a label and a value.",
                                "type: progress\nlabel: Savings\nvalue: 62"};
constexpr KindText kLines = {"lines", "data", "Ruled lines to write on.", "type: lines\ncount: 3"};

constexpr KindText kDraw = {
    "draw", "base",
    "Free drawing: lines, polylines, polygons, rectangles, circles, ellipses, SVG-style paths, text and icons in "
    "a box. Coordinates are dots at 80 mm, or units of view: [w, h] stretched to the width. The handwritten style "
    "(or face: hand) draws it with a pen wobble.",
    "type: draw\nview: [200, 60]\nshapes:\n  - {shape: rect, x: 4, y: 4, w: 192, h: 52, radius: 10}\n"
    "  - {shape: path, d: \"M 20 40 Q 60 0 100 30 T 180 20\", stroke: bold}\n"
    "  - {shape: text, x: 100, y: 44, text: Hello, size: m, align: center}"};

constexpr KindText kRow = {
    "row", "base", "Columns side by side. Each column is a list of blocks.",
    "type: row\nratio: [2, 1]\ncols:\n  - [{type: text, text: Left side}]\n  - [{type: qr, data: hi, size: 120}]"};
constexpr KindText kFrame = {
    "frame", "base",
    "A border around blocks: door (thick rounded), tape (dashed with tape), double, dashed, inverted or none.",
    "type: frame\nstyle: door\nblocks:\n  - {type: kicker, text: Back soon}\n  - {type: fit, text: Out for lunch}"};
constexpr KindText kRotate = {
    "rotate", "base", "Blocks turned upside down (180) or sideways (90, 270), with an optional hint line.",
    "type: rotate\nangle: 180\nlabel: \"@flip_it\"\nblocks: [{type: text, text: The answer, weight: black}]"};
constexpr KindText kCut = {"cut", "base", "A dashed cut-here line with scissors.",
                           "type: cut\nlabel: \"@cut_here\""};

constexpr KindText kList = {
    "list", "base",
    "A list with bullets, numbers, rings, Q1 Q2 or icons, and optional answer boxes on the right.",
    "type: list\nmarker: number\nitems: [Preheat the oven, Mix, Bake 25 min]"};
constexpr KindText kChecklist = {
    "checklist", "base", "Tick boxes with optional quantities, notes, done and priority marks; or sections of them.",
    "type: checklist\nitems:\n  - Milk\n  - {text: Eggs, qty: 12}\n  - {text: Bread, done: true}"};
constexpr KindText kKV = {"kv", "base", "Key and value rows with dot leaders.",
                          "type: kv\nrows:\n  Network: Home\n  Password: mossy47"};
constexpr KindText kTable = {
    "table", "base", "A table with a header row; numbers align right; an optional total row.",
    "type: table\ncolumns: [Item, Qty, Price]\nrows:\n  - [Coffee, 2, 7.00]\n  - [Bagel, 1, 3.50]\n"
    "total: [Total, \"\", 10.50]"};

constexpr KindText kImage = {"image", "base", "A picture from a file path or a data: URI, dithered to black and white.",
                             "type: image\nsrc: scrivlet:photo\nwidth: 80%\ncaption: The view"};
constexpr KindText kQR = {"qr", "base", "A QR code with an optional caption.",
                          "type: qr\ndata: https://scrivlet.example/menu\ncaption: scrivlet.example"};
constexpr KindText kCallout = {
    "callout", "base",
    "A boxed aside: note (dashed, serif), tip (rounded, bulb), goal (side bar) or alert (inverted).",
    "type: callout\ntone: tip\ntext: Soak the beans overnight."};
constexpr KindText kQuote = {
    "quote", "base", "A pull quote: a big mark, centred serif italic set to fit, a short rule, and who said it.",
    "type: quote\ntext: Simplicity is the ultimate sophistication.\ncite: Leonardo da Vinci"};

constexpr KindText kHeader = {
    "header", "base",
    "The top of a receipt: an icon and small-caps kicker, a date or meta on the right, a big title and a heavy rule.",
    "type: header\nicon: list-checks\nkicker: \"@todo\"\nmeta: true\ntitle: Saturday"};
constexpr KindText kKicker = {
    "kicker", "base",
    "A small-caps label with an optional icon: mark (a short bar under it), bar (inverted full width), rules or plain.",
    "type: kicker\ntext: Do not disturb\nicon: bell"};
constexpr KindText kHeading = {"heading", "base", "A heading, level 1 to 3.", "type: heading\ntext: Network"};
constexpr KindText kText = {"text", "base", "A paragraph. **bold** and *italic* work.",
                            "type: text\ntext: Hello **there**"};
constexpr KindText kFit = {"fit", "base", "Text set as large as it fits in a few lines.",
                           "type: fit\ntext: Back in 10 minutes"};
constexpr KindText kSection = {"section", "base",
                               "A section title in dark capitals with a rule to the right and an optional count.",
                               "type: section\ntext: Produce\ncount: auto"};
constexpr KindText kDivider = {"divider", "base",
                               "A horizontal rule: solid, dotted, dashed, double, zigzag, wave or stars.",
                               "type: divider\nstyle: dotted"};
constexpr KindText kSpacer = {"spacer", "base", "Empty space.", "type: spacer\nsize: l"};
constexpr KindText kEnd = {"end", "base", "The bottom of a receipt: three dots and an optional line of text.",
                           "type: end\ntext: Have a good day"};
constexpr KindText kSignature = {"signature", "base", "A sign-off: \"— name\" and an optional time.",
                                 "type: signature\nname: Mum\ntime: true"};

constexpr KindText kTracker = {
    "tracker", "data",
    "Rows to tick off as you go: an exercise, habit or task with circles or boxes on the right, one per set or day.",
    "type: tracker\nitems:\n  - {text: Squats, sets: 3, reps: 10, weight: 60 kg, rest: 90s}\n"
    "  - {text: Plank, time: 45s, count: 3}"};
constexpr KindText kTimeline = {
    "timeline", "data", "Numbered steps or timed events joined by a line, each with a title, text and note.",
    "type: timeline\nitems:\n  - {title: Preheat, text: Oven to 220°C.}\n"
    "  - {title: Bake, text: 25 minutes., note: Until golden.}"};

}  // namespace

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
    r.registerAlias("kpi", {"metric", {}});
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
    r.registerAlias("numbered", {"list", {{"marker", "number"}}});
}

void registerMedia(Registry& r) {
    add<Image>(r, kImage);
    add<QR>(r, kQR);
    add<Callout>(r, kCallout);
    add<Quote>(r, kQuote);
}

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

void registerTrack(Registry& r) {
    add<Tracker>(r, kTracker);
    add<Timeline>(r, kTimeline);
}

}  // namespace blocks
