// Records of the list kinds: list, checklist, kv and table, with their items, columns and rows.
#include "blocks/decoder.h"
#include "blocks/lists.h"

namespace blocks {

namespace {

// A scalar in an item's place is its main text; anything else is the item's record.
template <class R>
void scalarOrRecord(decoder& d, const yaml::Node* node, const std::string& path, R& r, std::string& main) {
    if (node != nullptr && node->Kind == yaml::ScalarNode) {
        main = node->Value;
        return;
    }
    d.decodeStruct(node, r, path);
}

}  // namespace

void Item::Describe(Fields<Item>& f) {
    f.Add<&Item::Text>("text", {.req = true});
    f.Add<&Item::Icon>("icon", {.desc = "Icon for marker: icon."});
    f.Add<&Item::Qty>("qty", {.desc = "Quantity on the right (checklist)."});
    f.Add<&Item::Note>("note", {.desc = "A small italic line under the item (checklist)."});
    f.Add<&Item::Done>("done", {.desc = "Ticked and struck through (checklist)."});
    f.Add<&Item::Priority>("priority", {.desc = "Bold with a star (checklist)."});
}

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

struct pairRecord {
    static constexpr std::string_view kTypeName = "blocks.pair";
    std::string key, value;
    static void Describe(Fields<pairRecord>& f) {
        f.Add<&pairRecord::key>("key", {.req = true});
        f.Add<&pairRecord::value>("value");
    }
};

std::string scalarText(const yaml::Node* n) {
    n = deref(n);
    return n != nullptr && n->Kind == yaml::ScalarNode ? n->Value : std::string();
}

}  // namespace

void Rows::decodeNode(decoder& d, const yaml::Node* node, const std::string& path) {
    if (node != nullptr && node->Kind == yaml::MappingNode) {
        for (size_t i = 0; i + 1 < node->Content.size(); i += 2) {
            const yaml::Node* k = node->Content[i].get();
            const yaml::Node* v = deref(node->Content[i + 1].get());
            if (v != nullptr && v->Kind == yaml::ScalarNode) {
                Pairs.emplace_back(k->Value, v->Value);
            } else {
                d.fail(v, joinPath(path, k->Value), "", "expected a value, got %s", kindName(v));
            }
        }
        return;
    }
    if (node != nullptr && node->Kind == yaml::SequenceNode) {
        if (node->Content.size() > kMaxListItems) {
            d.fail(node, path, "", "more than %d items", kMaxListItems);
            return;
        }
        for (size_t i = 0; i < node->Content.size(); ++i) {
            const yaml::Node* item = deref(node->Content[i].get());
            const std::string ipath = indexPath(path, i);
            if (item != nullptr && item->Kind == yaml::SequenceNode && item->Content.size() == 2) {
                Pairs.emplace_back(scalarText(item->Content[0].get()), scalarText(item->Content[1].get()));
            } else if (item != nullptr && item->Kind == yaml::MappingNode && yaml::KeyIndex(*item, "key") >= 0) {
                pairRecord r;
                d.decodeStruct(item, r, ipath);
                Pairs.emplace_back(r.key, r.value);
            } else if (item != nullptr && item->Kind == yaml::MappingNode && item->Content.size() == 2) {
                Pairs.emplace_back(item->Content[0]->Value, scalarText(item->Content[1].get()));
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
    f.Add<&List::Marker>("marker", {.def = kMarker, .enums = "bullet,number,ring,q,icon,check,none"});
    f.Add<&List::Trailing>("trailing", {.desc = "box adds an empty tick box on the right of each item.",
                                        .def = kTrailing,
                                        .enums = "box,none"});
    f.Add<&List::Size>("size", {.def = kSize});
    f.Add<&List::Start>("start", {.desc = "First number for marker: number or q.", .def = kStart});
}

void Checklist::Describe(Fields<Checklist>& f) {
    f.Embed<Common>();
    f.Add<&Checklist::Items>("items", {.desc = "The items. Use this or sections."});
    f.Add<&Checklist::Sections>("sections", {.desc = "Titled groups of items, each with a count."});
    f.Add<&Checklist::Rules>("rules", {.desc = "Dotted lines between items.", .def = kRules});
    f.Add<&Checklist::Count>("count", {.desc = "Show left/total beside section titles.", .def = kCount});
    f.Add<&Checklist::Size>("size", {.desc = "Item text size: a step or dots.", .def = kSize});
}

void Checklist::check(decoder& d, const yaml::Node* node) {
    if (!Items.empty() && !Sections.empty()) {
        d.fail(node, joinPath(path, "sections"), "move the loose items into a section", "use items or sections, not both");
    } else if (Items.empty() && Sections.empty()) {
        d.fail(node, joinPath(path, "items"), "", "required (or sections)");
    }
}

void KV::Describe(Fields<KV>& f) {
    f.Embed<Common>();
    f.Add<&KV::Rows>("rows", {.alias = "items", .req = true});
    f.Add<&KV::Leader>("leader", {.desc = "Dot leaders between key and value.", .def = kLeader});
    f.Add<&KV::Mono>("mono", {.desc = "Values in the monospace face."});
    f.Add<&KV::Size>("size", {.def = kSize});
}

void Table::Describe(Fields<Table>& f) {
    f.Embed<Common>();
    f.Add<&Table::Columns>("columns", {.req = true});
    f.Add<&Table::Rows>("rows", {.req = true});
    f.Add<&Table::Total>("total", {.desc = "A bold row under a rule."});
    f.Add<&Table::Size>("size", {.def = kSize});
    f.Add<&Table::Lines>("lines", {.desc = "Dotted lines between rows.", .def = kLines});
}

void Table::check(decoder& d, const yaml::Node* node) {
    const std::string rows = joinPath(path, "rows");
    const yaml::Node* list = deref(node != nullptr && node->Kind == yaml::MappingNode
                                       ? yaml::Lookup(*node, "rows").get()
                                       : nullptr);
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (Rows[i].size() <= Columns.size()) continue;
        // The row's own line when it was written as a list of rows.
        const yaml::Node* at = node;
        if (list != nullptr && list->Kind == yaml::SequenceNode && i < list->Content.size()) {
            at = list->Content[i].get();
        }
        d.fail(at, indexPath(rows, i), "", "has %d cells but there are %d columns", Rows[i].size(), Columns.size());
    }
}

}  // namespace blocks
