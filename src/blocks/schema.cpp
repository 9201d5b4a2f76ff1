// The document JSON Schema, built from the kind registry and the field tables; and what the
// value types that read their own node accept (the line width's is beside its record).
#include "blocks/schema.h"

#include <charconv>
#include <cmath>

#include "blocks/decoder.h"
#include "blocks/records.h"
#include "blocks/registry.h"
#include "json/write.h"

namespace blocks {

namespace {

using json::Array;
using json::Object;
using json::Value;

// A single text also takes a number; the items of a list of texts take switches too.
Value textLike() { return Array({"string", "number"}); }
Value textLikeOrBool() { return Array({"string", "number", "boolean"}); }

// An item written as a bare text (its main field) or in full.
template <class T>
Value shorthandForm() {
    // The two branches differ in JSON type, a scalar against an object, so a value can match at
    // most one of them, as oneOf demands.
    return Object({{"oneOf", Array({Object({{"type", textLike()}}), objectOf(fieldsOf<T>())})}});
}

// A whole number when the type is one and the text reads as one, else any decimal number.
std::optional<Value> number(std::string_view s, bool whole) {
    // Both parses must use up the whole text, so "12 dots" gives nothing and an empty default is
    // never read as 0.
    if (s.empty()) return std::nullopt;
    const char* end = s.data() + s.size();
    if (whole) {
        int64_t n = 0;
        // A text that is not wholly an integer falls through: "1.5" stops at the point after
        // reading 1 and is then read as the decimal 1.5. Digits too large for 64 bits take the
        // same way.
        if (auto r = std::from_chars(s.data(), end, n); r.ec == std::errc() && r.ptr == end) return Value(n);
    }
    double f = 0;
    auto r = std::from_chars(s.data(), end, f);
    // from_chars also reads "inf" and "nan", which JSON can't write as numbers, so only finite
    // results pass.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(f)) return std::nullopt;
    return Value(f);
}

}  // namespace

Value defaultValue(std::string_view def, const TypeDesc& t) {
    const TypeDesc* v = &t;
    // The default of an optional field is written as its inner type's: "3" on an optional integer
    // becomes the number 3, not the text.
    if (v->kind == ValueKind::Optional) v = v->elem;
    if (v->kind == ValueKind::Bool) return def == "true";
    if (v->kind == ValueKind::Int || v->kind == ValueKind::Float) {
        if (std::optional<Value> n = number(def, v->kind == ValueKind::Int)) return *n;
    }
    // Reached by texts and also by numeric fields whose default is a word: "auto" on an integer is
    // no number, so it stays "auto".
    return def;
}

Value typeSchema(const TypeDesc& t) {
    // A type's own schema wins over its kind, so this test must come before the switch.
    if (t.schema != nullptr) return t.schema();
    switch (t.kind) {
        case ValueKind::Bool:
            return Object({{"type", "boolean"}});
        case ValueKind::Int:
            return Object({{"type", "integer"}});
        case ValueKind::Float:
            return Object({{"type", "number"}});
        case ValueKind::Dict:
            return Object({{"type", "object"}, {"additionalProperties", typeSchema(*t.elem)}});
        case ValueKind::Optional:
            // Optional shows only in the field being left out of "required"; null is not added to
            // the accepted types.
            return typeSchema(*t.elem);
        case ValueKind::List:
            // Taken apart from the general list because the item's own schema would leave out the
            // switches that a list of texts accepts.
            if (t.elem->kind == ValueKind::Text) {
                return Object({{"type", "array"}, {"items", Object({{"type", textLikeOrBool()}})}});
            }
            return Object({{"type", "array"}, {"items", typeSchema(*t.elem)}});
        case ValueKind::Text:
            return Object({{"type", textLike()}});
        case ValueKind::Record:
            // A record is expanded in place rather than by $ref, so a table that led back to
            // itself without a schema of its own on the way would recurse without end.
            return objectOf(*t.table());
        case ValueKind::Any:  // the template condition
        case ValueKind::Own:
        case ValueKind::Block:
        case ValueKind::Row:
            break;
    }
    // An empty schema accepts every value.
    return Object();
}

Value objectOf(const FieldTable& t) {
    Value props = Object();
    Value required = Array();
    for (const Field& f : t.fields) {
        Value s = typeSchema(*f.typ);
        // The word list replaces the type's schema whole, so it has to come before the description
        // and default are set, or they would be lost.
        if (!f.enumWords.empty()) s = Object({{"enum", Array(f.enumWords)}});
        if (!f.desc.empty()) s.Set("description", f.desc);
        if (!f.def.empty()) s.Set("default", defaultValue(f.def, *f.typ));
        props.Set(f.name, std::move(s));
        // Since other keys are refused, each alias needs a property of its own. Its entry holds
        // only notes and puts no constraint on the value.
        for (const std::string& a : f.aliases) {
            props.Set(a, Object({{"$comment", "alias of " + f.name}, {"description", "Same as " + f.name + "."}}));
        }
        if (f.req) required.Push(f.name);
    }
    Value out = Object({{"type", "object"}, {"properties", std::move(props)}, {"additionalProperties", false}});
    if (required.Size() > 0) out.Set("required", std::move(required));
    return out;
}

Value Schema() {
    const Registry& r = registry();
    Value defs = Object();
    Value refs = Array();
    for (const auto& [name, k] : r.kinds) {  // sorted by name, byte by byte
        Value e = objectOf(k.fieldTable());
        Value names = Array({name});
        for (const std::string& a : k.Aliases()) names.Push(a);
        // Relies on objectOf writing "properties" even for a kind without fields. The enum ties
        // this entry to one kind, under its name or an alias.
        e.Find("properties")->Set("type", Object({{"enum", std::move(names)}}));
        // A text block may be written without its type (the bare string aside).
        Value required = name == "text" ? Array() : Array({"type"});
        for (const Field& f : k.fieldTable().fields) {
            if (f.req) required.Push(f.name);
        }
        // Takes the place of the list objectOf made, which knows nothing of "type"; that is why
        // the fields' required names are gathered again above.
        e.Set("required", std::move(required));
        e.Set("title", name);
        e.Set("description", k.Desc);
        defs.Set(name, std::move(e));
        refs.Push(Object({{"$ref", "#/$defs/" + name}}));
    }
    // Matches a type with at least one character after "x-", so "x-" alone fails. Without
    // additionalProperties the template's params pass unchecked.
    refs.Push(Object({
        {"type", "object"},
        {"required", Array({"type"})},
        {"description", "An x- block from blocks/NAME.yaml in a config layer; its other keys are that template's params."},
        {"properties", Object({{"type", Object({{"type", "string"}, {"pattern", "^x-."}})}})},
    }));
    Value any = Array({Object({{"type", "string"}, {"description", "A paragraph of text."}})});
    // Moves the entries out, so refs is spent after this loop.
    for (Value& ref : refs.Items()) any.Push(std::move(ref));
    defs.Set("block", Object({{"anyOf", std::move(any)}}));
    defs.Set("blocks", Object({{"type", "array"}, {"items", Object({{"$ref", "#/$defs/block"}})}}));

    Value doc = objectOf(fieldsOf<Document>());
    // Refers into doc's own tree, so the two entries set below land in the finished schema.
    Value& props = *doc.Find("properties");
    props.Set("$schema", Object({{"type", "string"}}));  // a document may name its schema
    props.Set("paper", Object({{"enum", Array({80, 58})}, {"default", Document::kPaper},
                               {"description", "Paper width in mm."}}));
    doc.Set("required", Array({"blocks"}));
    doc.Set("$schema", "https://json-schema.org/draft/2020-12/schema");
    doc.Set("$id", "urn:scrivlet:schema:v1:document");
    doc.Set("title", "Scrivlet document, version 1");
    doc.Set("$defs", std::move(defs));
    return doc;
}

std::string SchemaJSON() {
    const std::string text = json::Write(Schema(), {.indent = 2, .newline = true, .escapeHTML = true});
    // Ampersands read plainly; "<" and ">" stay escaped.
    constexpr std::string_view kAmp = "\\u0026";
    std::string out;
    // Each replacement turns six characters into one, so the result never outgrows this.
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at; (at = text.find(kAmp, from)) != std::string::npos; from = at + kAmp.size()) {
        out.append(text, from, at - from);
        out += '&';
    }
    out.append(text, from);
    return out;
}

// ---- value types that read their own node ---------------------------------------------------

Value Stamp::jsonSchema() {
    return Object({{"type", Array({"boolean", "string"})}, {"description", "true for the default, or text."}});
}

Value Count::jsonSchema() {
    // Neither key is required, so either may stand alone.
    Value pair = Object({{"type", "object"},
                         {"properties", Object({{"label", Object({{"type", textLike()}})}, {"n", Object({{"type", "integer"}})}})},
                         {"additionalProperties", false}});
    return Object({{"oneOf", Array({Object({{"type", textLike()}}), std::move(pair)})}});
}

Value Width::jsonSchema() {
    // The text form takes "full", "native", "50" or "12.5%", but not ".5" or "-5": digits must
    // come first, and the pattern is anchored at both ends.
    return Object({{"oneOf", Array({Object({{"type", "number"}, {"exclusiveMinimum", 0}}),
                                    Object({{"type", "string"}, {"pattern", R"(^(full|native|\d+(\.\d+)?%?)$)"}})})}});
}

Value Item::jsonSchema() { return shorthandForm<Item>(); }
Value Column::jsonSchema() { return shorthandForm<Column>(); }
Value LineItem::jsonSchema() { return shorthandForm<LineItem>(); }
Value Chip::jsonSchema() { return shorthandForm<Chip>(); }
Value TrackItem::jsonSchema() { return shorthandForm<TrackItem>(); }
Value Step::jsonSchema() { return shorthandForm<Step>(); }

Value Point::jsonSchema() {
    return Object({{"oneOf", Array({Object({{"type", "number"}}), objectOf(fieldsOf<Point>())})}});
}

Value Rows::jsonSchema() {
    Value pair = Object({{"type", "array"}, {"items", Object({{"type", textLikeOrBool()}})}, {"minItems", 2},
                         {"maxItems", 2}});
    Value keyed = Object({{"type", "object"},
                          {"properties", Object({{"key", Object({{"type", textLike()}})},
                                                 {"value", Object({{"type", textLikeOrBool()}})}})},
                          {"required", Array({"key"})},
                          {"additionalProperties", false}});
    // Exactly one property, whose name serves as the row's key, as in {"Total": 5}.
    Value single = Object({{"type", "object"}, {"minProperties", 1}, {"maxProperties", 1},
                           {"additionalProperties", Object({{"type", textLikeOrBool()}})}});
    Value mapping = Object({{"type", "object"}, {"additionalProperties", Object({{"type", textLikeOrBool()}})}});
    // anyOf, because the forms overlap: {"key": "a"} is both a keyed row and a single-entry
    // mapping, and oneOf would refuse it. The outer choice can be oneOf, an object never being an
    // array.
    Value list = Object({{"type", "array"},
                         {"items", Object({{"anyOf", Array({std::move(pair), std::move(keyed), std::move(single)})}})}});
    return Object({{"oneOf", Array({std::move(mapping), std::move(list)})}});
}

// The $ref ends the recursion: kinds such as Row hold block lists themselves, so expanding the
// kinds here would never finish. It resolves only inside a document that carries the $defs Schema
// builds.
Value Blocks::jsonSchema() { return Object({{"type", "array"}, {"items", Object({{"$ref", "#/$defs/block"}})}}); }

Value Columns::jsonSchema() {
    return Object({{"type", "array"}, {"items", Object({{"$ref", "#/$defs/blocks"}})}});
}

}  // namespace blocks
