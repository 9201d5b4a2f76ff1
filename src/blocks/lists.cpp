// Records of the list kinds: list, checklist, kv and table, with their items, columns and rows.
#include <algorithm>

#include "blocks/decoder.h"
#include "blocks/lists.h"

namespace blocks {

namespace {

// A scalar in an item's place is its main text; anything else is the item's record.
template <class R>
void scalarOrRecord(decoder& d, const yaml::Node* node, const std::string& path, R& r, std::string& main) {
    // Lets "- Milk" stand for "- text: Milk". The scalar's text goes into `main` unchanged and
    // every other field of `r` keeps its initial value. A null node isn't a scalar, so it goes on
    // to decodeStruct.
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        main = node->Value;
        return;
    }
    d.decodeStruct(node, r, path);
}

}  // namespace

void Item::Describe(Fields<Item>& f) {
    f.Add<&Item::Text>("text", {.req = true});
    f.Add<&Item::Icon>("icon", {.desc = "Icon for marker: icon.", .keyword = true});
    f.Add<&Item::Qty>("qty", {.desc = "Quantity on the right (checklist)."});
    f.Add<&Item::Note>("note", {.desc = "A small italic line under the item (checklist)."});
    f.Add<&Item::Done>("done", {.desc = "Ticked and struck through (checklist)."});
    f.Add<&Item::Priority>("priority", {.desc = "Bold with a star (checklist)."});
}

// Text is passed as a member of the same object that is passed as the record, so whichever form
// was written, the result lands in this Item.
void Item::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    scalarOrRecord(d, node, path, *this, Text);
}

void ChecklistSection::Describe(Fields<ChecklistSection>& f) {
    f.Add<&ChecklistSection::Title>("title", {.desc = "Section label; it gets a left/total count."});
    f.Add<&ChecklistSection::Items>("items", {.req = true});
}

void Column::Describe(Fields<Column>& f) {
    f.Add<&Column::Text>("text");
    f.Add<&Column::Align>("align", {.desc = "Defaults to right for numbers.", .enums = "left,center,right"});
}

void Column::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    scalarOrRecord(d, node, path, *this, Text);
}

namespace {

// Serves only the long form of a row in Rows::decodeNode, "- key: a" with an optional "value: b".
// A missing value stays an empty string.
struct pairRecord {
    static constexpr std::string_view kTypeName = "blocks.pair";
    std::string key, value;
    static void Describe(Fields<pairRecord>& f) {
        f.Add<&pairRecord::key>("key", {.req = true});
        f.Add<&pairRecord::value>("value");
    }
};

}  // namespace

// Accepts a mapping of keys to values, or a list whose entries are pairs in one of three forms,
// and appends to Pairs in the order written. A malformed entry is reported and the loop goes on,
// so several can be reported in one run; a refused budget ends the decoding at once, keeping the
// pairs already added.
void Rows::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    // Every text kept is charged to the document's budget, so that aliases can't make a small
    // file into gigabytes of pairs.
    auto text = [&](const yaml::Node* n, const std::string& at, std::string& out) {
        n = deref(n);
        // The charge comes before the copy, so text that is over the budget is never stored. False
        // means just that: the budget refused the node.
        if (!d.spend(n, at)) return false;
        if (n != nullptr && n->Kind == yaml::ScalarNode) out = n->Value;
        return true;
    };
    auto add = [&](const yaml::Node* k, const yaml::Node* v, const std::string& at) {
        std::pair<std::string, std::string> p;
        // The pair is pushed only after both halves were charged, so a budget that ends between
        // key and value leaves no half-filled row behind.
        if (!text(k, at, p.first) || !text(v, at, p.second)) return false;
        Pairs.push_back(std::move(p));
        return true;
    };
    if (node != nullptr && (node->Kind == yaml::MappingNode || node->Kind == yaml::SequenceNode)) {
        // A mapping keeps keys and values alternately in Content, so six nodes are three rows; a
        // sequence has one node per row. Counting up front refuses an overlong value before any
        // text is copied.
        const size_t n = node->Kind == yaml::MappingNode ? node->Content.size() / 2 : node->Content.size();
        if (n > kMaxListItems) {
            d.fail(node, path, "", "more than %d items", kMaxListItems);
            return;
        }
    }
    if (node != nullptr && node->Kind == yaml::MappingNode) {
        for (const auto& [rawKey, rawValue] : yaml::Pairs(*node)) {
            const yaml::Node* k = rawKey.get();
            const yaml::Node* v = deref(rawValue.get());
            const std::string kpath = joinPath(path, k->Value);
            if (v != nullptr && v->Kind == yaml::ScalarNode) {
                if (!add(k, v, kpath)) return;
            } else {
                // Nested lists and mappings can't be printed as a value. There is no return here,
                // so the remaining keys are still read.
                d.fail(v, kpath, "", "expected a value, got %s", kindName(v));
            }
        }
        return;
    }
    if (node != nullptr && node->Kind == yaml::SequenceNode) {
        for (size_t i = 0; i < node->Content.size(); ++i) {
            const yaml::Node* item = deref(node->Content[i].get());
            const std::string ipath = indexPath(path, i);
            // A list entry must have exactly two elements; [a] and [a, b, c] both end in the
            // "expected a pair" message.
            if (item != nullptr && item->Kind == yaml::SequenceNode && item->Content.size() == 2) {
                if (!add(item->Content[0].get(), item->Content[1].get(), ipath)) return;
            } else if (item != nullptr && item->Kind == yaml::MappingNode && yaml::KeyIndex(*item, "key") >= 0) {
                // This case must come before the single-entry mapping below. "- key: Total" also
                // has just two nodes, and would otherwise become a row with the key "key" and the
                // value "Total" instead of the key "Total" with an empty value.
                pairRecord r;
                d.decodeStruct(item, r, ipath);
                // decodeStruct gives no result to test here, so the running count is compared with
                // its limit instead. Past the limit the record is dropped and decoding stops, as
                // it does when add fails.
                if (d.read > kMaxRead) return;
                Pairs.emplace_back(std::move(r.key), std::move(r.value));
            } else if (item != nullptr && item->Kind == yaml::MappingNode && item->Content.size() == 2) {
                // Two nodes in a mapping are one key and its value, as in "- Tea: 2.50". A mapping
                // with more entries and no "key" among them is refused below.
                if (!add(item->Content[0].get(), item->Content[1].get(), ipath)) return;
            } else {
                d.fail(item, ipath, "write [key, value] or key: value", "expected a pair");
            }
        }
        return;
    }
    d.fail(node, path, "write key: value lines", "expected rows, got %s", kindName(node));
}

void List::Describe(Fields<List>& f) {
    f.Embed<Common>();
    f.Add<&List::Items>("items", {.req = true});
    // List::Paint compares these names one by one, and its last branch draws the filled square for
    // whatever it doesn't recognise, "bullet" included. A name added here needs its own branch
    // there, or it prints as a bullet.
    f.Add<&List::Marker>("marker", {.def = kMarker, .enums = "bullet,number,ring,q,icon,check,none"});
    f.Add<&List::Trailing>("trailing", {.desc = "box adds an empty tick box on the right of each item.",
                                        .def = kTrailing,
                                        .enums = "box,none"});
    f.Add<&List::Size>("size", {.def = kSize, .keyword = true});
    // List::Paint takes 0 as "left out" and falls back to kStart, so a list can't be numbered from
    // 0.
    f.Add<&List::Start>("start", {.desc = "First number for marker: number or q.", .def = kStart});
}

void Checklist::Describe(Fields<Checklist>& f) {
    f.Embed<Common>();
    f.Add<&Checklist::Items>("items", {.desc = "The items. Use this or sections."});
    f.Add<&Checklist::Sections>("sections", {.desc = "Titled groups of items, each with a count."});
    f.Add<&Checklist::Rules>("rules", {.desc = "Dotted lines between items.", .def = kRules});
    f.Add<&Checklist::Count>("count", {.desc = "Show left/total beside section titles.", .def = kCount});
    f.Add<&Checklist::Size>("size", {.desc = "Item text size: a step or dots.", .def = kSize, .keyword = true});
}

// A rule across two fields, which Describe can't express by marking either one as required.
// Emptiness is what counts, so an empty "items" list beside filled sections passes, and two empty
// lists are reported as a missing "items".
void Checklist::check(decoder& d, const yaml::Node* node) {
    if (!Items.empty() && !Sections.empty()) {
        d.failAt(*this, node, "sections", "move the loose items into a section", "use items or sections, not both");
    } else if (Items.empty() && Sections.empty()) {
        d.fail(node, joinPath(path, "items"), "", "required (or sections)");
    }
}

void KV::Describe(Fields<KV>& f) {
    f.Embed<Common>();
    f.Add<&KV::Rows>("rows", {.alias = "items", .req = true});
    f.Add<&KV::Leader>("leader", {.desc = "Dot leaders between key and value.", .def = kLeader});
    f.Add<&KV::Mono>("mono", {.desc = "Values in the monospace face."});
    f.Add<&KV::Size>("size", {.def = kSize, .keyword = true});
}

void Table::Describe(Fields<Table>& f) {
    f.Embed<Common>();
    f.Add<&Table::Columns>("columns", {.req = true});
    f.Add<&Table::Rows>("rows", {.req = true});
    f.Add<&Table::Total>("total", {.desc = "A bold row under a rule."});
    f.Add<&Table::Size>("size", {.def = kSize, .keyword = true});
    f.Add<&Table::Lines>("lines", {.desc = "Dotted lines between rows.", .def = kLines});
}

// With a limit of 0, each row with more cells than there are columns is reported.
void Table::check(decoder& d, const yaml::Node* node) { checkCells(d, node, 0); }

// For a block that already has problems: only rows longer than kMaxListItems as well as wider than
// the columns are reported.
void Table::checkBroken(decoder& d, const yaml::Node* node) { checkCells(d, node, kMaxListItems); }

// Rows of more cells than columns; only those of more than `least` cells as written.
void Table::checkCells(decoder& d, const yaml::Node* node, size_t least) {
    const std::string rows = joinPath(path, "rows");
    // A node that is null or no mapping leaves both lookups null; the rows are then judged by
    // their decoded cells alone and reported at the block's node.
    const bool mapping = node != nullptr && node->Kind == yaml::MappingNode;
    const yaml::Node* list = mapping ? deref(yaml::Lookup(*node, "rows").get()) : nullptr;
    const yaml::Node* columns = mapping ? deref(yaml::Lookup(*node, "columns").get()) : nullptr;
    // On a block with problems the columns count only when every one of them decoded.
    if (least > 0 && (columns == nullptr || columns->Kind != yaml::SequenceNode ||
                      columns->Content.size() != Columns.size())) {
        // With three columns written but only two decoded, a correct row of three cells would be
        // blamed for being too wide.
        return;
    }
    for (size_t i = 0; i < Rows.size(); ++i) {
        // The row's own line when it was written as a list of rows; and its length as written,
        // for a row too long to be decoded.
        const yaml::Node* at = node;
        size_t cells = Rows[i].size();
        if (list != nullptr && list->Kind == yaml::SequenceNode && i < list->Content.size()) {
            // The node is kept as it stands in the list, before deref, so the message points at
            // the row's place in this table.
            at = list->Content[i].get();
            const yaml::Node* row = deref(at);
            // The larger count wins: a row written with 500 cells but decoded to none still counts
            // as 500.
            if (row != nullptr && row->Kind == yaml::SequenceNode) cells = std::max(cells, row->Content.size());
        }
        // Under check, 5 cells against 4 columns pass both tests and are reported. Under
        // checkBroken the same row is skipped as long as 5 doesn't exceed kMaxListItems. Shorter
        // rows are never a problem here.
        if (cells <= Columns.size() || cells <= least) continue;
        d.fail(at, indexPath(rows, i), "", "has %d cells but there are %d columns", cells, Columns.size());
    }
}

}  // namespace blocks
