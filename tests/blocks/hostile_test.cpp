// Hostile documents drawn from every block kind: lists multiplied by aliases, layout blocks
// nested by aliases, long texts of every sort (words, one word, text no font has, stacked
// combining marks, right to left), pictures at many widths, many and long codes, long labels,
// nested template loops, drawings. Each is rendered in a child of its own and must finish or
// be refused within the render's budget: no more processor time than a few renders of a
// reference document that spends much of the budget honestly, weighed beside it, and no more
// than 200 MB, with every warning quoting only a short excerpt of its text.
//
// CI runs the fixed seeds, one for each kind of document; SCRIVLET_HOSTILE_SEEDS=1,2,3 runs
// chosen ones and SCRIVLET_HOSTILE_RUNS=200 that many random ones (each failure names its
// seed and what it drew).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/render.h"
#include "blocks/template.h"
#include "pil/budget.h"
#include "support/run.h"
#include "support/temp.h"
#include "support/usage.h"
#include "text/format.h"
#include "text/strings.h"

namespace blocks {
namespace {

// Kinds of hostile document; a seed draws one kind and everything else about it.
enum Kind {
    kAliasedList,   // a list-like block whose items, and the block, repeat one text by alias
    kNestedLayout,  // rows, frames and rotates each holding the level below twice
    kLongText,      // one long text, repeated by alias, in a block that prints text
    kPictures,      // pictures at many widths, by file and by data: URI
    kCodes,         // many QR Codes and barcodes of long data
    kLabels,        // long labels of charts, progress bars, cuts, sections and rotates
    kLoops,         // a template's nested each loops
    kDrawing,       // drawing shapes repeated by alias
    kHeader,        // a long header title and kicker
    kKinds
};

const char* const kKindNames[] = {"aliased list", "nested layout", "long text", "pictures", "codes",
                                  "labels",       "loops",         "drawing",   "header"};

class Draw {
public:
    explicit Draw(uint64_t seed) : rng_(seed) {}
    int64_t between(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng_); }
    template <class T>
    const T& of(const std::vector<T>& v) {
        return v[static_cast<size_t>(between(0, static_cast<int64_t>(v.size()) - 1))];
    }
    // A text of about n bytes of one sort, written as a double-quoted YAML scalar's content.
    std::string text(int64_t n) {
        std::string out;
        switch (between(0, 6)) {
        case 0:  // words
            while (static_cast<int64_t>(out.size()) < n) out += of(words()) + " ";
            break;
        case 1:  // one word
            out.assign(static_cast<size_t>(n), of(std::vector<char>{'W', 'i', '8', 'm'}));
            break;
        case 2:  // stacked combining marks
            while (static_cast<int64_t>(out.size()) < n) {
                out += "a";
                for (int64_t k = between(1, 400); k > 0; --k) out += "\\u0301";
            }
            break;
        case 3:  // text no font has: private use and unassigned code points
            while (static_cast<int64_t>(out.size()) < n)
                out += text::Format("\\U%08X", static_cast<unsigned>(between(0, 1) ? between(0xF0000, 0xFFFFD)
                                                                                     : between(0x2FFF0, 0x2FFFD)));
            break;
        case 4:  // right to left
            while (static_cast<int64_t>(out.size()) < n) out += of(std::vector<std::string>{"שלום ", "مرحبا ", "עולם "});
            break;
        case 5:  // markup
            while (static_cast<int64_t>(out.size()) < n) out += of(std::vector<std::string>{"**b** ", "*i* ", "`m` ", "x "});
            break;
        default:  // labels and date tokens
            while (static_cast<int64_t>(out.size()) < n)
                out += of(std::vector<std::string>{"@todo ", "{today} ", "{date:+1d} ", "@nolabel ", "{date:x} "});
        }
        return out;
    }
    std::mt19937_64& rng() { return rng_; }

private:
    static const std::vector<std::string>& words() {
        static const std::vector<std::string> w = {"milk", "bread", "Saturday", "receipt", "a", "extraordinarily",
                                                   "3.50", "—", "tea", "Ünïcödé"};
        return w;
    }
    std::mt19937_64 rng_;
};

// A hostile document of the kind the seed draws: its text, what it is, and whether it is a
// template to expand.
struct Hostile {
    std::string yaml;
    std::string what;
    bool templ = false;
};

std::string repeat(const std::string& s, int64_t n) {
    std::string out;
    for (int64_t i = 0; i < n; ++i) out += s;
    return out;
}

Hostile aliasedList(Draw& d) {
    const int64_t len = d.between(1, 60000), items = d.between(1, 2000), blocks = d.between(1, 300);
    const std::string t = "\"" + d.text(len) + "\"";
    const std::string kind = d.of(std::vector<std::string>{"list", "checklist", "kv", "table", "chips", "timeline",
                                                           "tracker", "line-items", "metric", "chart", "bars"});
    std::string items0;
    if (kind == "kv") {
        items0 = "[[&t " + t + ", *t]" + repeat(", [*t, *t]", items - 1) + "]";
    } else if (kind == "table") {
        return {"version: 1\nblocks:\n  - &b {type: table, columns: [&t " + t + ", *t, *t], rows: [[*t, *t, *t]" +
                    repeat(", [*t, *t, *t]", items - 1) + "]}\n" + repeat("  - *b\n", blocks),
                text::Format("a table of %d rows of a %d-byte text, %d times", items, len, blocks)};
    } else if (kind == "timeline" || kind == "tracker" || kind == "line-items") {
        const std::string item = kind == "timeline"   ? "{time: *t, text: *t}"
                                 : kind == "tracker"  ? "{text: *t, weight: *t}"
                                                      : "{name: *t, qty: 2, price: 3}";
        items0 = "[" + item + repeat(", " + item, items - 1) + "]";
        return {"version: 1\nblocks:\n  - {type: text, if: false, text: &t " + t + "}\n  - &b {type: " + kind +
                    ", items: " + items0 + "}\n" + repeat("  - *b\n", blocks),
                text::Format("%s of %d items of a %d-byte text, %d times", kind, items, len, blocks)};
    } else if (kind == "metric" || kind == "chart" || kind == "bars") {
        const std::string item = kind == "metric" ? "{label: *t, value: *t}" : "{label: *t, value: 5, note: *t}";
        items0 = "[" + item + repeat(", " + item, std::min<int64_t>(items, 400) - 1) + "]";
        const std::string field = kind == "metric" ? "items" : "data";
        return {"version: 1\nblocks:\n  - {type: text, if: false, text: &t " + t + "}\n  - &b {type: " + kind + ", " +
                    field + ": " + items0 + "}\n" + repeat("  - *b\n", blocks),
                text::Format("%s of %d points of a %d-byte text, %d times", kind, items, len, blocks)};
    } else {
        items0 = "[&t " + t + repeat(", *t", items - 1) + "]";
    }
    const std::string field = kind == "kv" ? "rows" : "items";
    return {"version: 1\nblocks:\n  - &b {type: " + kind + ", " + field + ": " + items0 + "}\n" + repeat("  - *b\n", blocks),
            text::Format("%s of %d items of a %d-byte text, %d times", kind, items, len, blocks)};
}

Hostile nestedLayout(Draw& d) {
    const int64_t depth = d.between(3, 14);
    const std::string leaf = d.of(std::vector<std::string>{
        "{type: text, text: \"" + d.text(d.between(1, 3000)) + "\"}", "{type: qr, data: hello}",
        "{type: image, src: scrivlet:photo}", "{type: divider}", "{type: fit, text: \"" + d.text(d.between(1, 500)) + "\"}"});
    std::string b = "&l0 " + leaf;
    std::string kinds;
    for (int64_t i = 1; i <= depth; ++i) {
        const std::string kind = d.of(std::vector<std::string>{"row", "frame", "rotate90", "rotate180"});
        kinds += kind + " ";
        const std::string prev = "*l" + std::to_string(i - 1);
        if (kind == "row") {
            b = "&l" + std::to_string(i) + " {type: row, cols: [[" + b + "], [" + prev + "]]}";
        } else if (kind == "frame") {
            b = "&l" + std::to_string(i) + " {type: frame, style: " +
                d.of(std::vector<std::string>{"door", "tape", "double", "dashed", "inverted", "none"}) + ", blocks: [" + b +
                ", " + prev + "]}";
        } else {
            b = "&l" + std::to_string(i) + " {type: rotate, angle: " + (kind == "rotate90" ? "90" : "180") +
                ", blocks: [" + b + ", " + prev + "]}";
        }
    }
    const int64_t copies = d.between(1, 50);
    return {"version: 1\nblocks:\n  - " + b + "\n" + repeat("  - *l" + std::to_string(depth) + "\n", copies - 1),
            text::Format("%d levels (%s) of %s, %d times", depth, kinds, leaf.substr(0, 40), copies)};
}

Hostile longText(Draw& d) {
    const int64_t len = d.between(1000, 390000), copies = d.between(1, 400);
    const std::string kind = d.of(std::vector<std::string>{"text", "heading", "fit", "callout", "quote", "banner",
                                                           "kicker", "section", "signature", "end", "big"});
    const std::string field = kind == "signature" ? "name" : "text";
    std::string extra;
    if (kind == "text") extra = ", size: " + d.of(std::vector<std::string>{"xs", "8", "xxl", "200"});
    if (kind == "fit") extra = text::Format(", lines: %d, min: %d", d.between(1, 50), d.between(1, 30));
    return {"version: 1\nblocks:\n  - &b {type: " + kind + extra + ", " + field + ": \"" + d.text(len) + "\"}\n" +
                repeat("  - *b\n", copies - 1),
            text::Format("%s of a %d-byte text%s, %d times", kind, len, extra, copies)};
}

Hostile pictures(Draw& d) {
    const int64_t n = d.between(1, 400);
    const std::string src = d.of(std::vector<std::string>{"noise.jpg", "noise.png", "tall.png", "scrivlet:photo", "data"});
    std::string doc = "version: 1\nblocks:\n";
    const bool uri = src == "data";
    for (int64_t i = 0; i < n; ++i) {
        const std::string width = d.of(std::vector<std::string>{
            text::Format("%d", d.between(1, 700)), text::Format("%d%%", d.between(1, 100)), "full", "native"});
        const std::string dither = d.of(std::vector<std::string>{"auto", "floyd", "atkinson", "ordered", "none"});
        std::string s = uri ? (i == 0 ? "&p \"data:image/png;base64,SMALLPNG\"" : "*p") : src;
        doc += "  - {type: image, src: " + s + ", width: " + width + ", dither: " + dither +
               (d.between(0, 3) == 0 ? ", invert: true" : "") + (d.between(0, 3) == 0 ? ", edge: true" : "") + "}\n";
    }
    return {doc, text::Format("%d image blocks of %s at many widths", n, src)};
}

Hostile codes(Draw& d) {
    const int64_t n = d.between(1, 700), len = d.between(1, 7089);
    std::string data;
    const bool digits = d.between(0, 1) == 0;
    for (int64_t i = 0; i < len; ++i) data += digits ? char('0' + d.between(0, 9)) : char('A' + d.between(0, 25));
    const std::string kind = d.of(std::vector<std::string>{"qr", "barcode", "row"});
    std::string block;
    if (kind == "qr") {
        block = "&b {type: qr, data: \"" + data + "\", ec: L, size: " + text::Format("%d", d.between(1, 576)) +
                ", caption: \"" + data.substr(0, 2000) + "\", layout: " + d.of(std::vector<std::string>{"below", "side"}) +
                "}";
    } else if (kind == "barcode") {
        block = "&b {type: barcode, data: \"" + data.substr(0, static_cast<size_t>(d.between(1, 3000))) + "\"}";
    } else {
        block = "&b {type: row, cols: [[{type: qr, data: \"" + data + "\", ec: L}], [{type: qr, data: \"" + data +
                "\", ec: L}], [{type: qr, data: \"" + data + "\", ec: L}]]}";
    }
    return {"version: 1\nblocks:\n  - " + block + "\n" + repeat("  - *b\n", n - 1),
            text::Format("%d %s blocks of %d %s", n, kind, len, digits ? "digits" : "letters")};
}

Hostile labels(Draw& d) {
    const int64_t len = d.between(100, 200000), n = d.between(1, 300);
    std::string doc = "version: 1\nblocks:\n  - {type: text, if: false, text: &w \"" + d.text(len) + "\"}\n";
    std::string kinds;
    for (int64_t i = 0; i < n; ++i) {
        const std::string kind = d.of(std::vector<std::string>{"chart", "progress", "cut", "section", "rotate", "sparkline", "columns"});
        if (i < 8) kinds += kind + " ";
        if (kind == "chart") doc += "  - {type: chart, data: [{label: *w, value: 1}, {label: *w, value: 2}]}\n";
        if (kind == "sparkline") doc += "  - {type: sparkline, data: [{label: *w, value: 1}, {label: *w, value: 2}]}\n";
        if (kind == "columns") doc += "  - {type: chart, kind: columns, data: [{label: *w, value: 1}, {label: *w, value: 2}]}\n";
        if (kind == "progress") doc += "  - {type: progress, value: 3, label: *w, text: *w}\n";
        if (kind == "cut") doc += "  - {type: cut, label: *w}\n";
        if (kind == "section") doc += "  - {type: section, text: *w, count: *w}\n";
        if (kind == "rotate") doc += "  - {type: rotate, angle: 90, label: *w, blocks: [{type: text, text: a}]}\n";
    }
    return {doc, text::Format("%d blocks (%s...) labelled with one %d-byte text", n, kinds, len)};
}

Hostile loops(Draw& d) {
    const int64_t items = d.between(2, 60), depth = d.between(2, 5);
    std::string list;
    for (int64_t i = 0; i < items; ++i) list += (i ? ", " : "") + std::string("w") + std::to_string(i);
    std::string body = "{type: text, text: \"" + d.text(d.between(1, 2000)) + " {{a1}}\"}";
    std::string indent = "    ";
    std::string doc = "version: 1\nkind: template\nname: loops\nparams:\n  l: {type: list, default: [" + list + "]}\nblocks:\n";
    std::string loops;
    for (int64_t k = 1; k <= depth; ++k) {
        loops += std::string(static_cast<size_t>(2 * k), ' ') + "- each: \"{{l}}\"\n" +
                 std::string(static_cast<size_t>(2 * k + 2), ' ') + "as: a" + std::to_string(k) + "\n" +
                 std::string(static_cast<size_t>(2 * k + 2), ' ') + "do:\n";
    }
    loops += std::string(static_cast<size_t>(2 * depth + 2), ' ') + "- " + body + "\n";
    return {doc + loops, text::Format("%d loops of %d items", depth, items), true};
}

Hostile drawing(Draw& d) {
    const int64_t n = d.between(1, 9000);
    const std::string shape = d.of(std::vector<std::string>{
        text::Format("{shape: text, x: 0, y: 0, size: %d, text: \"%s\"}", d.between(1, 576), d.text(d.between(1, 200))),
        text::Format("{shape: circle, x: 200, y: 200, r: %d}", d.between(1, 5000)),
        text::Format("{shape: rect, x: 0, y: 0, w: %d, h: %d, fill: true}", d.between(1, 20000), d.between(1, 20000)),
        text::Format("{shape: line, x1: 0, y1: 0, x2: %d, y2: %d, width: %d}", d.between(1, 20000), d.between(1, 20000),
                     d.between(1, 40))});
    return {"version: 1\nblocks:\n  - type: draw\n    height: " + text::Format("%d", d.between(1, 20000)) +
                "\n    shapes:\n      - &s " + shape + "\n" + repeat("      - *s\n", n - 1),
            text::Format("a drawing of %d shapes like %s", n, shape.substr(0, 60))};
}

Hostile header(Draw& d) {
    const int64_t len = d.between(1000, 390000), n = d.between(1, 100);
    return {"version: 1\nblocks:\n  - &h {type: header, icon: list-checks, kicker: \"" + d.text(d.between(1, 5000)) +
                "\", meta: \"" + d.text(d.between(1, 5000)) + "\", title: \"" + d.text(len) + "\"}\n" +
                repeat("  - *h\n", n - 1),
            text::Format("a header of a %d-byte title, %d times", len, n)};
}

Hostile hostile(uint64_t seed, Kind kind) {
    Draw d(seed * 7919 + static_cast<uint64_t>(kind));
    Hostile h;
    switch (kind) {
    case kAliasedList: h = aliasedList(d); break;
    case kNestedLayout: h = nestedLayout(d); break;
    case kLongText: h = longText(d); break;
    case kPictures: h = pictures(d); break;
    case kCodes: h = codes(d); break;
    case kLabels: h = labels(d); break;
    case kLoops: h = loops(d); break;
    case kDrawing: h = drawing(d); break;
    default: h = header(d); break;
    }
    h.what = std::string(kKindNames[kind]) + ": " + h.what;
    return h;
}

// What a render of a hostile document came to, in a child of its own.
struct Outcome {
    support::Usage usage;
    int64_t spent = -1, held = -1, warnings = -1, longestWarning = -1;
    std::string error;  // empty when it rendered
};

class HostileDocuments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new support::TempDir();
        // A photograph's worth of noise as a JPEG and a PNG, a long thin PNG, and a small PNG
        // for data: URIs.
        const support::Ran r = support::python(
            "import base64, io, os, sys\nfrom PIL import Image\nd = sys.argv[1]\n"
            "Image.frombytes('RGB', (2400, 1800), os.urandom(2400 * 1800 * 3)).save(d + '/noise.jpg', quality=92)\n"
            "Image.frombytes('L', (1500, 1500), os.urandom(1500 * 1500)).save(d + '/noise.png')\n"
            "Image.frombytes('L', (40, 20000), os.urandom(40 * 20000)).save(d + '/tall.png')\n"
            "b = io.BytesIO()\nImage.frombytes('L', (300, 300), os.urandom(300 * 300)).save(b, 'PNG')\n"
            "open(d + '/small.b64', 'w').write(base64.b64encode(b.getvalue()).decode())\n",
            {dir->root});
        ASSERT_EQ(r.status, 0) << r.out;
        small = new std::string(dir->read("small.b64"));
    }
    static void TearDownTestSuite() {
        delete small;
        delete dir;
    }

    static Outcome render(const Hostile& h) {
        Outcome o;
        o.usage = support::MeasureForked([&] {
            pil::Budget b;
            Options opts;
            opts.Work = &b;
            std::string error;
            int64_t warnings = 0, longest = 0;
            try {
                std::string yaml = h.yaml;
                for (size_t at; (at = yaml.find("SMALLPNG")) != std::string::npos;) yaml.replace(at, 8, *small);
                Document doc;
                if (h.templ) {
                    const std::shared_ptr<Template> t = ParseTemplate(yaml, "hostile");
                    doc = FromNode(t->Expand(yaml::NewMapping()));
                } else {
                    doc = Parse(yaml);
                }
                doc.Dir = dir->root;
                NoRows none;
                for (const Error& w : RenderTo(doc, opts, none).Warnings) {
                    ++warnings;
                    longest = std::max<int64_t>(longest, static_cast<int64_t>(w.Text().size()));
                }
            } catch (const Error& e) {
                error = e.Text();
            } catch (const Errors& e) {
                error = e.Text();
            } catch (const std::exception& e) {
                error = std::string("(raised) ") + e.what();
            }
            return text::Format("%d %d %d %d\n", b.Spent(), b.Held()->Peak(), warnings, longest) + error;
        });
        std::istringstream in(o.usage.result);
        in >> o.spent >> o.held >> o.warnings >> o.longestWarning;
        in.ignore();
        std::getline(in, o.error, '\0');
        return o;
    }

    // Prose that spends much of the budget as documents mostly do: text laid out and drawn.
    static const Hostile& reference() {
        static const Hostile r = [] {
            std::string words;
            for (int i = 0; i < 900; ++i) words += "receipt of milk and bread " + std::to_string(i) + " ";
            std::string doc = "version: 1\nblocks:\n";
            for (int i = 0; i < 24; ++i) doc += "  - {type: text, size: s, text: \"" + words + "\"}\n";
            return Hostile{doc, "reference"};
        }();
        return r;
    }

    static void check(uint64_t seed, Kind kind) {
        const Hostile h = hostile(seed, kind);
        const std::string name = text::Format("seed %d, %s", seed, h.what);
        ASSERT_LT(h.yaml.size(), size_t(8) << 20) << name;
        Outcome o;
        const support::Weighed w = support::Weigh(
            [&] {
                o = render(h);
                return o.usage;
            },
            [&] { return render(reference()).usage; }, kTimes, 3);
        // A run of chosen or random seeds says what each document drew and cost.
        if (std::getenv("SCRIVLET_HOSTILE_SEEDS") != nullptr || std::getenv("SCRIVLET_HOSTILE_RUNS") != nullptr) {
            std::fprintf(stderr, "%s\n  %.2f s (reference %.2f s), %lld MB, %lld units, %lld MB held: %s\n",
                         name.c_str(), w.workCpu, w.referenceCpu,
                         static_cast<long long>((o.usage.peakBytes - baseline()) >> 20),
                         static_cast<long long>(o.spent), static_cast<long long>(o.held >> 20),
                         o.error.empty() ? "rendered" : o.error.substr(0, 160).c_str());
        }
        ASSERT_TRUE(o.usage.ok) << name << ": the render didn't end (" << o.usage.result.substr(0, 300) << ")";
        EXPECT_EQ(o.error.find("(raised)"), std::string::npos) << name << ": " << o.error.substr(0, 300);
        EXPECT_LE(o.spent, pil::kRenderBudget) << name;
        EXPECT_LE(o.held, pil::kHeldBytes) << name;
        // A warning quotes a short excerpt of any user text, never the text.
        EXPECT_LT(o.longestWarning, 1000) << name;
        if (!support::kSanitized) {
            EXPECT_TRUE(w.within()) << name << ": " << w.describe() << "; " << o.error.substr(0, 300);
            EXPECT_LT(o.usage.peakBytes - baseline(), int64_t(200) << 20) << name << "; " << o.error.substr(0, 300);
        }
    }

    // The resident memory a child starts with.
    static int64_t baseline() {
        static const int64_t b = support::MeasureForked([] { return std::string(); }).peakBytes;
        return b;
    }

    // A hostile render may take this many times the reference's processor time: the
    // reference spends about a third of the budget, so this is about two budgets' worth of
    // work, where uncharged work comes to ten or a hundred times it.
    static constexpr double kTimes = 6;

    static support::TempDir* dir;
    static std::string* small;
};
support::TempDir* HostileDocuments::dir = nullptr;
std::string* HostileDocuments::small = nullptr;

// The seeds a run checks: SCRIVLET_HOSTILE_SEEDS (a list), else SCRIVLET_HOSTILE_RUNS random
// ones, else the fixed ones.
std::vector<uint64_t> seeds(const std::vector<uint64_t>& fixed) {
    std::vector<uint64_t> out;
    if (const char* s = std::getenv("SCRIVLET_HOSTILE_SEEDS")) {
        for (const std::string_view part : text::Split(s, ","))
            if (!part.empty()) out.push_back(std::stoull(std::string(part)));
        return out;
    }
    if (const char* n = std::getenv("SCRIVLET_HOSTILE_RUNS")) {
        std::random_device rd;
        for (int i = std::atoi(n); i > 0; --i) out.push_back(rd());
        return out;
    }
    return fixed;
}

// Every kind of hostile document, each at fixed seeds: CI's draw of the class, one test a kind
// so that the kinds run side by side.
class HostileKind : public HostileDocuments, public ::testing::WithParamInterface<int> {};

TEST_P(HostileKind, FinishOrAreRefusedWithinTheBudget) {
    for (const uint64_t seed : seeds({1, 2})) check(seed, static_cast<Kind>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileKind, ::testing::Range(0, static_cast<int>(kKinds)),
                         [](const ::testing::TestParamInfo<int>& i) {
                             std::string name;
                             for (const char c : std::string(kKindNames[i.param]))
                                 if (c != ' ') name += c;
                             return name;
                         });

}  // namespace
}  // namespace blocks
