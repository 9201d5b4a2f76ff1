// The pictures group's records: barcode, logo, image and qr, and widths.
#include "blocks/barcode.h"
#include "blocks/decoder.h"
#include "blocks/pictures.h"
#include "sys/number.h"
#include "text/strings.h"

namespace blocks {

// Ties the document keys of the barcode, logo, image and QR blocks to the members of their
// records, with the help text, defaults and permitted words of each key. Each Describe embeds
// Common and then adds the block's own keys. Two values need more than a table entry: barcode data
// is tried out by check, and a width is read by Width::decodeNode, which sorts it into full,
// native, a percentage or dots. Both report problems through the decoder, against the node
// concerned.
void Barcode::Describe(Fields<Barcode>& f) {
    f.Embed<Common>();
    f.Add<&Barcode::Data>("data", {.req = true});
    f.Add<&Barcode::Kind>("kind", {.desc = "ean13 takes 12 digits (the check digit is added) or 13.",
                                   .def = kKind,
                                   .enums = "code128,ean13"});
    f.Add<&Barcode::Height>("height", {.desc = "Bar height in dots.", .def = kHeight});
    // No default is passed, just described in words, so the text must stay in step with the code
    // that picks the module width.
    f.Add<&Barcode::Module>("module", {.desc = "Dots per bar module. Default: as wide as fits, up to 4."});
    f.Add<&Barcode::Text>("text", {.desc = "Print the data under the bars.", .def = kText});
}

// Data with a placeholder is only known when painted, and is tested then.
void Barcode::check(decoder& d, const yaml::Node* node) {
    // A single "{" anywhere puts the test off, whether or not it is ever closed.
    if (Data.find('{') != std::string::npos) return;
    try {
        // Called for its exception alone; the modules it returns are dropped.
        barcodeModules(Kind, Data);
    } catch (const Error& e) {
        // The message goes in as an argument, so a percent sign in the user's data is not taken
        // for a format verb.
        d.failAt(*this, node, "data", "", "%v", e.Msg);
    }
}

// No key is required here, unlike src of an image. The fallbacks for brand and text stand in their
// descriptions instead of in a default, so a change of fallback has to change the words too.
void Logo::Describe(Fields<Logo>& f) {
    f.Embed<Common>();
    f.Add<&Logo::Brand>("brand", {.desc = "A brand kit name. Default: the document's brand.", .keyword = true});
    f.Add<&Logo::Src>("src", {.desc = "An image file instead of a brand kit (beside the file that names it, then "
                                      "assets/).",
                              .file = true});
    f.Add<&Logo::Show>("show", {.desc = "logo: the full logo; mark: the small mark and a name or URL; name: the "
                                        "brand name in type.",
                                .def = kShow,
                                .enums = "logo,mark,name"});
    f.Add<&Logo::Width>("width", {.desc = "Logo width in dots.", .def = kWidth});
    f.Add<&Logo::Text>("text", {.desc = "The words beside the mark. Default: the brand's URL, else its name."});
}

// Sets at most one of full, native, pct and dots. A null or a refused value sets none of them, so
// whoever uses the width must cope with that.
void Width::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    const char* use = "use full, native, a number of dots, or a percentage like 60%";
    if (node == nullptr || node->Kind != yaml::ScalarNode) {
        d.fail(node, path, use, "expected a width");
        // Leaves before the lines below read through node, which may be null here.
        return;
    }
    // A null is a left-out width, as for text fields.
    if (isNull(node)) return;
    const std::string v(text::TrimSpace(node->Value));
    // The words must match exactly, in lower case; anything else falls through to the number
    // tests. An empty text that is not null counts as full.
    if (v.empty() || v == "full") {
        full = true;
    } else if (v == "native") {
        native = true;
    } else if (v.ends_with("%")) {
        // Finite only: an endless percentage would be an endless picture.
        auto p = sys::ParseFloat(std::string_view(v).substr(0, v.size() - 1));
        if (!p || *p <= 0 || *p > 100) {
            d.fail(node, path, "a percentage from 1% to 100%", "%q isn't a width", v);
        } else {
            // Kept in percent, not as a fraction: "60%" stores 60.
            pct = *p;
        }
    } else {
        auto x = sys::ParseFloat(v);
        if (!x || *x <= 0) {
            d.fail(node, path, use, "%q isn't a width", v);
        } else if (*x > kMaxDots) {
            d.fail(node, path, text::Format("use at most %d dots", int(kMaxDots)), "%q is too large", v);
        } else {
            dots = *x;
        }
    }
}

void Image::Describe(Fields<Image>& f) {
    f.Embed<Common>();
    // The three kinds of source named here are those loadImage accepts; it refuses web addresses.
    f.Add<&Image::Src>("src", {.desc = "A file path (beside the file that names it, then assets/), a data: URI, or a "
                                       "built-in picture: scrivlet:mascot, scrivlet:photo.",
                               .alias = "path",
                               .req = true,
                               .file = true});
    // These forms are the ones Width::decodeNode reads, so a new form there needs a mention here
    // and in its hint.
    f.Add<&Image::Width>("width", {.desc = "full, dots at 80 mm, a percentage, or native: one picture pixel per dot.",
                                   .def = kWidth});
    // Each word in enums is a choice the painter has to handle; auto is the one that looks at the
    // picture first.
    f.Add<&Image::Dither>("dither", {.desc = "auto passes black-and-white pictures through untouched and dithers the "
                                             "rest with floyd.",
                                     .def = kDither,
                                     .enums = "auto,floyd,atkinson,ordered,threshold,none"});
    f.Add<&Image::Threshold>("threshold", {.desc = "Cut-off for dither: threshold (0-255).", .def = kThreshold});
    f.Add<&Image::Invert>("invert", {.desc = "Swap black and white."});
    f.Add<&Image::Caption>("caption", {.desc = "A small line under the picture."});
    f.Add<&Image::Edge>("edge", {.desc = "Run to the paper edge (into the margin)."});
}

void QR::Describe(Fields<QR>& f) {
    f.Embed<Common>();
    f.Add<&QR::Data>("data", {.desc = "The text or URL to encode.", .req = true, .keyword = true});
    f.Add<&QR::Size>("size", {.desc = "Side in dots.", .def = kSize});
    f.Add<&QR::Caption>("caption", {.desc = "A mono line under the code."});
    // From L to H a code survives more damage but can need more modules for the same data, which
    // makes each module smaller at an unchanged size.
    f.Add<&QR::EC>("ec", {.desc = "Error correction.", .def = kEC, .enums = "L,M,Q,H"});
    f.Add<&QR::Title>("title", {.desc = "A bold line beside (layout: side) or above the caption."});
    f.Add<&QR::Layout>("layout", {.desc = "side puts the title and caption to the right of the code.",
                                  .def = kLayout,
                                  .enums = "below,side"});
}

}  // namespace blocks
