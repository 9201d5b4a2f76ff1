#pragma once
// Field tables: one declarative description per record type (the document, the common
// block fields, every kind's record and every item record). The decoder fills records
// through them; the field reference, the JSON Schema and the studio read the same tables.
//
// A record type R describes itself with
//   static void Describe(blocks::Fields<R>& f);
// calling f.Embed<Base>() for an embedded record and f.Add<&R::member>(name, {...}) for
// each field in declaration order. A value type that reads its own node has
//   void decodeNode(blocks::decoder&, const yaml::Node* node, const std::string& path);
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "yaml/yaml.h"

namespace json {
class Value;
}

namespace blocks {

class decoder;
struct FieldTable;

// What a field holds, as far as the decoder, the reference and the schema care.
enum class ValueKind : uint8_t {
    Bool,      // switch
    Int,       // whole number
    Float,     // number
    Text,      // text; a scalar of any kind is taken as its text
    Any,       // any YAML value (the `if` field)
    Dict,      // dictionary from text to elem
    List,      // list of elem
    Optional,  // elem that remembers whether it was set
    Record,    // a record with a field table
    Own,       // a value type that reads its own node
    // Never a field's own type; reached only by walking a field path (fieldpath.h).
    Block,     // one block of any kind: an element of a block list
    Row,       // one key-value row: a key and a value, both text
};

// The descriptor of one value type. Made once per C++ type by typeOf<V>().
struct TypeDesc {
    ValueKind kind = ValueKind::Text;
    std::string_view name;             // for messages: "text", "blocks.Count", ...
    const TypeDesc* elem = nullptr;    // Dict, List, Optional: the element type
    const FieldTable* (*table)() = nullptr;  // Record, and Own types that also have fields
    // A mapping given where a list of these is expected is one item, not a mistake.
    bool mapItem = false;
    // Reads node into the value at v; the node is already resolved.
    void (*decode)(decoder& d, const yaml::Node* node, void* v, const std::string& path) = nullptr;
    // The text a value holds (a text, or a set optional text), else null.
    const std::string* (*text)(const void* v) = nullptr;
    // Own types that say what they accept in JSON Schema terms: a fresh fragment.
    json::Value (*schema)() = nullptr;
};

// A field's documented default: a word, or the record's own constant (a number, a switch, a
// word) that its painter reads too, so the two never drift apart.
struct Default {
    std::string text;
    Default() = default;
    Default(const char* s) : text(s) {}
    Default(std::string_view s) : text(s) {}
    Default(bool b) : text(b ? "true" : "false") {}
    Default(int v) : text(formatDefault(static_cast<int64_t>(v))) {}
    Default(int64_t v) : text(formatDefault(v)) {}
    Default(double v) : text(formatDefault(v)) {}

private:
    // The shortest text that reads back as the same number: 150, 1.38.
    static std::string formatDefault(int64_t v);
    static std::string formatDefault(double v);
};

// Declared attributes of a field, in the order they are usually written.
struct Attrs {
    std::string_view desc = {};
    Default def = {};             // the documented default; never stored by the decoder
    std::string_view enums = {};  // allowed words, comma-separated
    std::string_view alias = {};  // other accepted keys, comma-separated
    bool req = false;
    bool file = false;
    // The value is a word of the format (a name, a size, an icon, path data), never printed.
    bool keyword = false;
};

// One entry of a field table.
struct Field {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<int> index;  // position; the embedded record's position first
    std::string desc;
    std::vector<std::string> enumWords;
    std::string def;
    bool req = false;
    bool file = false;
    bool keyword = false;
    const TypeDesc* typ = nullptr;

    // Whether the value never prints: a keyword, one of the allowed words, or a file name.
    bool Unprinted() const { return keyword || file || !enumWords.empty(); }

    // The field inside a record of the table's type.
    void* Ptr(void* record) const { return at(embed != nullptr ? embed(record) : record); }
    const void* Ptr(const void* record) const { return Ptr(const_cast<void*>(record)); }

    void* (*embed)(void*) = nullptr;  // record -> the embedded record holding the field
    void* (*at)(void*) = nullptr;     // (embedded) record -> the field
};

struct FieldTable {
    std::string_view type;  // the record type's name
    std::vector<Field> fields;
    // The entry named or aliased `key`, or null.
    const Field* Find(std::string_view key) const;
};

std::vector<std::string> SplitList(std::string_view commaSeparated);

// One field of a kind as the reference lists it (the blocks command, the studio's editor).
struct FieldInfo {
    std::string Name;
    std::string Type;  // in words (typeWords), or "one of" for a field with allowed values
    std::string Default;  // the documented default as written ("true", "150")
    std::vector<std::string> Enum;
    std::vector<std::string> Aliases;
    bool Required = false;
    std::string Desc;
    bool Common = false;  // one of the fields every block takes
    // A list of records (a drawing's shapes): the fields of one item.
    std::vector<FieldInfo> Items;

    // name and type always; the rest only when set (keys default, enum, aliases, required,
    // description, common, items).
    json::Value JSON() const;
};

// A value type in words for the reference: "boolean", "list", "true or text", ...
std::string typeWords(const TypeDesc& t);

template <class V>
const TypeDesc* typeOf();

// The builder a record's Describe receives.
template <class R>
class Fields {
public:
    explicit Fields(FieldTable& t) : t_(t) {}

    // The fields of an embedded record E (a base or the first member), at this place.
    template <class E>
    void Embed() {
        static_assert(std::is_base_of_v<E, R>);
        FieldTable inner;
        inner.type = E::kTypeName;
        Fields<E> sub(inner);
        E::Describe(sub);
        const int pos = next_++;
        for (Field f : inner.fields) {
            f.index.insert(f.index.begin(), pos);
            f.embed = &Up<E>;
            t_.fields.push_back(std::move(f));
        }
    }

    template <auto M>
    void Add(std::string_view name, const Attrs& a = {}) {
        using V = std::remove_cvref_t<decltype(std::declval<R&>().*M)>;
        Field f;
        f.name = std::string(name);
        f.aliases = SplitList(a.alias);
        f.index = {next_++};
        f.desc = std::string(a.desc);
        f.enumWords = SplitList(a.enums);
        f.def = a.def.text;
        f.req = a.req;
        f.file = a.file;
        f.keyword = a.keyword;
        f.typ = typeOf<V>();
        f.at = &At<M>;
        t_.fields.push_back(std::move(f));
    }

    // A member that is not part of the document format still takes a position.
    void Skip() { ++next_; }

private:
    template <class E>
    static void* Up(void* r) {
        return static_cast<E*>(static_cast<R*>(r));
    }
    template <auto M>
    static void* At(void* r) {
        return &(static_cast<R*>(r)->*M);
    }

    FieldTable& t_;
    int next_ = 0;
};

template <class R>
concept Described = requires(Fields<R>& f) { R::Describe(f); };

// The field table of R, built on first use; safe to call from several threads.
template <class R>
const FieldTable& fieldsOf() {
    static const FieldTable table = [] {
        FieldTable t;
        t.type = R::kTypeName;
        Fields<R> f(t);
        R::Describe(f);
        return t;
    }();
    return table;
}

}  // namespace blocks
