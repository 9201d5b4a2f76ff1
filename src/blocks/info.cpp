// The field reference of a kind: its fields in words, for the blocks command and the studio.
#include <algorithm>

#include "blocks/decoder.h"
#include "blocks/document.h"
#include "blocks/drawing.h"
#include "blocks/layout.h"
#include "blocks/lists.h"
#include "blocks/registry.h"
#include "blocks/text.h"
#include "blocks/values.h"
#include "json/value.h"

namespace blocks {

std::string typeWords(const TypeDesc& t) {
    if (&t == typeOf<Stamp>()) return "true or text";
    if (&t == typeOf<Count>()) return "auto, text or {label, n}";
    if (&t == typeOf<Width>()) return "full, dots or N%";
    if (&t == typeOf<Blocks>()) return "blocks";
    if (&t == typeOf<Columns>()) return "list of block lists";
    if (&t == typeOf<Rows>()) return "map or list of pairs";
    if (&t == typeOf<StrokeSize>()) return "word or dots";
    switch (t.kind) {
        case ValueKind::Bool:
            return "boolean";
        case ValueKind::Int:
            return "integer";
        case ValueKind::Float:
            return "number";
        case ValueKind::Dict:
            return "map";
        case ValueKind::Optional:
            return typeWords(*t.elem);
        case ValueKind::List:
            return "list";
        case ValueKind::Text:
            return "text";
        case ValueKind::Record:
        case ValueKind::Own:  // the items: records that also read a scalar
            return "object";
        case ValueKind::Any:
        case ValueKind::Block:
        case ValueKind::Row:
            return "any";
    }
    return "any";
}

json::Value FieldInfo::JSON() const {
    json::Value v = json::Record({{"name", Name}, {"type", Type}});
    v.SetOmitEmpty("default", Default);
    v.SetOmitEmpty("enum", json::Array(Enum));
    v.SetOmitEmpty("aliases", json::Array(Aliases));
    v.SetOmitEmpty("required", Required);
    v.SetOmitEmpty("description", Desc);
    v.SetOmitEmpty("common", Common);
    if (!Items.empty()) {
        json::Value items = json::Array();
        for (const FieldInfo& i : Items) items.Push(i.JSON());
        v.Set("items", std::move(items));
    }
    return v;
}

namespace {

// Lists of records inside items inside a block (a checklist's sections, their items) are
// listed this deep; no kind nests further.
constexpr int kItemDepth = 3;

FieldInfo infoOf(const Field& f, int depth = 0) {
    FieldInfo i;
    i.Name = f.name;
    i.Type = f.enumWords.empty() ? typeWords(*f.typ) : "one of";
    i.Default = f.def;
    i.Enum = f.enumWords;
    i.Aliases = f.aliases;
    i.Required = f.req;
    i.Desc = f.desc;
    // The items of a list of records have fields a reader can't guess, whether an item is
    // only ever a mapping (a drawing's shapes) or may also be a bare text or number (a
    // timeline's steps, an order's lines).
    const TypeDesc* elem = f.typ->kind == ValueKind::List ? f.typ->elem : nullptr;
    if (elem != nullptr && (elem->kind == ValueKind::Record || elem->kind == ValueKind::Own) &&
        elem->table != nullptr && depth < kItemDepth) {
        for (const Field& item : elem->table()->fields) i.Items.push_back(infoOf(item, depth + 1));
    }
    return i;
}

}  // namespace

std::vector<FieldInfo> Kind::Fields() const {
    std::vector<std::string_view> common;
    for (const Field& f : fieldsOf<blocks::Common>().fields) common.push_back(f.name);
    std::vector<FieldInfo> own, shared;
    for (const Field& f : fieldTable().fields) {
        FieldInfo i = infoOf(f);
        i.Common = std::find(common.begin(), common.end(), f.name) != common.end();
        (i.Common ? shared : own).push_back(std::move(i));
    }
    own.insert(own.end(), std::make_move_iterator(shared.begin()), std::make_move_iterator(shared.end()));
    return own;
}

std::vector<std::string> Kind::Aliases() const {
    std::vector<std::string> out;
    for (const auto& [name, a] : registry().aliases) {
        if (a.to == Name) out.push_back(name);
    }
    return out;  // the table is sorted by name
}

}  // namespace blocks
