// The document's own fields and the fields every block takes.
#include "blocks/document.h"

#include "blocks/decoder.h"

namespace blocks {

// Binds document keys to record members by pointer, so that the generic decoder can fill them by
// table instead of by hand-written code for each record. A member with no entry has no key that
// sets it: Common's kind, path and line are left to the decoder. The fallback painter at the end
// reads those three to say which block failed and where.
void Common::Describe(Fields<Common>& f) {
    f.Add<&Common::id>("id", {.desc = "A name for this block, used in error messages and warnings. It also seeds "
                                      "hand-drawn strokes, so they stay put when the block moves.",
                              .keyword = true});
    // No default is given because the fallback belongs to each painter: Signature, for one, passes
    // "center" to ctx.align.
    f.Add<&Common::align>("align", {.desc = "Horizontal alignment where the block supports it.",
                                    .enums = "left,center,right"});
    // Held as text because one field takes either a step name such as "m" or a number of dots.
    f.Add<&Common::space>("space", {.desc = "Extra space before the block: xs, s, m, l, xl or dots.", .keyword = true});
    f.Add<&Common::upper>("upper", {.desc = "Print the text in capitals (Greek capitals drop their accents)."});
    f.Add<&Common::face>("face", {.desc = "Typeface family for this block and its children; auto (the default) "
                                          "inherits.",
                                  .enums = "auto,sans,serif,mono,condensed,hand"});
    // A raw YAML value, so a condition of any shape is kept as it was written.
    f.Add<&Common::if_>("if", {.desc = "Template condition. A false or empty value drops the block.", .keyword = true});
}

void Document::Describe(Fields<Document>& f) {
    // The member itself starts at 0, not 1; the default lives in this entry.
    f.Add<&Document::version>("version", {.desc = "Document format version. Always 1 for now.", .def = kVersion});
    f.Add<&Document::Style>("style", {.desc = "modern (Inter, crisp rules) or handwritten (Playpen Sans and "
                                              "Caveat, hand-drawn rules).",
                                      .def = kStyle,
                                      .enums = "modern,handwritten"});
    f.Add<&Document::lang>("lang", {.desc = "Language tag for labels, dates and capitals, e.g. en, el.", .def = kLang});
    f.Add<&Document::Paper>("paper", {.desc = "Paper width in mm: 80 or 58.", .def = kPaper});
    // The key "dir" fills Direction. The member named Dir is the folder of the document's file and
    // has no key.
    f.Add<&Document::Direction>(
        "dir", {.desc = "Reading direction. rtl mirrors the layout for Arabic and Hebrew: titles, list markers, "
                        "label columns and table columns start on the right. auto picks rtl for lang ar, he, fa "
                        "or ur, or when the title (or else the first text) starts in a right-to-left script.",
                .def = kDirection,
                .enums = "auto,rtl,ltr"});
    f.Add<&Document::labels>("labels", {.desc = "Label overrides for @key references."});
    f.Add<&Document::title>("title", {.desc = "A name for the document, shown by validate and in file names."});
    f.Add<&Document::brand>("brand", {.desc = "A brand kit (brands/NAME.yaml in a config layer) for logo blocks."});
    // The settings are keys of a text dictionary, not fields, so this table checks neither their
    // names nor their values, and a 20 is held as text.
    f.Add<&Document::tune>(
        "tune", {.desc = "Legibility settings: section (rule by default; tab, bar, outline, bold, pill), chip (dot "
                         "by default; heavy, bold, solid), knockout (smallest white-on-black capital height in "
                         "dots, 20 by default; 0 is off), hand (smallest handwriting size in dots, 20 by default; "
                         "0 is off), hand.script (Caveat under this size, 28 by default, prints in Playpen)."});
    f.Add<&Document::seed>("seed", {.desc = "Varies the hand-drawn strokes of the handwritten style and face: "
                                            "hand; the same seed prints the same strokes."});
    // Blocks has its own decodeNode, so makeDesc picks that over the generic list decoder.
    f.Add<&Document::Blocks>("blocks", {.desc = "The blocks, top to bottom.", .req = true});
}

void Record::Paint(Ctx&, render::Canvas&) {
    // The line is 0 when the block came from a made node, so the path may be the only locator.
    throw Error(path, line, "the " + kind + " block cannot be drawn yet");
}

}  // namespace blocks
