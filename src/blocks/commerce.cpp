// The commerce group's records: chips and line-items, with their chips and line items.
#include "blocks/commerce.h"
#include "blocks/decoder.h"

namespace blocks {

void Chip::Describe(Fields<Chip>& f) {
    f.Add<&Chip::Text>("text", {.req = true});
    // Left unset, the chip follows the block's style; an explicit false keeps it outlined even
    // under style: inverted, since paintChips asks the style only when this has no value.
    f.Add<&Chip::Inverted>("inverted", {.desc = "Filled: dark with a dot by default (tune.chip). Overrides the "
                                                "block's style."});
    f.Add<&Chip::Icon>("icon", {.desc = "An icon before the text.", .keyword = true});
}

// A bare scalar is shorthand for the text alone: "- New" sets Text to "New" and leaves Inverted
// and Icon as they were. It returns before decodeStruct, which handles the other nodes, a null one
// included.
void Chip::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        Text = node->Value;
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
    f.Add<&LineItem::Qty>("qty", {.def = kQty});
    f.Add<&LineItem::Price>("price", {.desc = "Unit price. The line shows price × qty."});
}

// The same shorthand as a chip's: a bare scalar becomes the name, and the quantity, price and
// chips keep the values they already had.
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
    // paintChips compares these words itself and outlines on one it doesn't know, so a new style
    // needs a branch there too.
    f.Add<&Chips::Style>("style", {.desc = "first fills the first chip only.",
                                   .def = kStyle,
                                   .enums = "outline,inverted,first"});
    // A starting size: paintChips may raise it for filled chips in the bold look, or shrink a chip
    // wider than the row.
    f.Add<&Chips::Size>("size", {.def = kSize, .keyword = true});
}

void LineItems::Describe(Fields<LineItems>& f) {
    f.Embed<Common>();
    f.Add<&LineItems::Items>("items", {.req = true});
    f.Add<&LineItems::Currency>(
        "currency",
        {.desc = "$, £, ¥, ₹, A$, C$ and US$ print first ($1,234.56); others after (1.234,56 €).", .def = kCurrency});
    f.Add<&LineItems::Header>("header", {.desc = "The ITEM · N ITEMS / PRICE header.", .def = kHeader});
    f.Add<&LineItems::Check>("check", {.desc = "A tick box before each item, for packing.", .def = kCheck});
    // Shipping, discount, tax and total declare no default, unlike the switches around them.
    f.Add<&LineItems::Shipping>("shipping");
    f.Add<&LineItems::Discount>("discount", {.desc = "Subtracted from the total."});
    f.Add<&LineItems::Tax>("tax");
    f.Add<&LineItems::Total>("total", {.desc = "Overrides the computed total."});
    f.Add<&LineItems::Totals>("totals", {.desc = "Print subtotal, extras and the total box.", .def = kTotals});
}

}  // namespace blocks
