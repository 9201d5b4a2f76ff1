#pragma once
// The state of one decoding call and the generic record decoder driven by field tables.
// Kinds' checks and value types that read their own node report through it.
#include <concepts>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"
#include "text/format.h"
#include "yaml/yaml.h"

namespace blocks {

// Bounds that keep a hostile document from exhausting the stack or memory.
inline constexpr int kMaxValueDepth = 64;     // records and lists inside one another
inline constexpr size_t kMaxListItems = 10000;  // elements of one list
inline constexpr size_t kMaxBlocks = 5000;    // blocks in one document
inline constexpr size_t kMaxProblems = 1000;  // problems kept; the rest are only counted
// Numbers end up as pixels or loop counts: absurd ones are refused before they get there.
inline constexpr double kMaxNumber = 1e15;    // any number or whole number, either sign: room for
                                              // real amounts, exact as a double
inline constexpr const char* kMaxNumberHint = "use a number from -1e15 to 1e15";
inline constexpr double kMaxDots = 20000;     // a length in dots (2.5 m of paper at 80 mm)
inline constexpr int64_t kMaxCount = 1000;    // marks, lines, columns and segments

class decoder {
public:
    Errors errs;
    int nest = 0;                   // x- blocks around the current node
    std::vector<std::string> dirs;  // their folders, innermost first
    size_t blocks = 0;              // blocks made so far in this call
    std::map<std::string, int64_t> pictures;  // image blocks made, by their src
    size_t dropped = 0;             // problems past kMaxProblems

    // Every problem found so far, kept or not; compare it to see whether a step failed.
    size_t count() const { return errs.size() + dropped; }
    // The kept problems, and one line for the ones left out.
    Errors finish() &&;

    // Records a problem at the field rel of a record decoded from node ("threshold",
    // "shapes[2]"), at the line of the value rel names there (NodeAt), or of the nearest node
    // above it that is written.
    template <Described R, class... A>
    void failAt(const R& record, const yaml::Node* node, std::string_view rel, std::string hint,
                std::string_view fmt, const A&... args) {
        std::string path;
        if constexpr (requires { record.path; }) path = record.path;
        addAt(node, path, typeOf<R>(), rel, std::move(hint), text::Format(fmt, args...));
    }
    // The same below a value of type t (null: keys as written) at path.
    void addAt(const yaml::Node* node, const std::string& path, const TypeDesc* t, std::string_view rel,
               std::string hint, std::string msg);

    // Records a problem at path with the node's line (0 without a node).
    template <class... A>
    void fail(const yaml::Node* node, std::string path, std::string hint, std::string_view fmt,
              const A&... args) {
        add(node, std::move(path), std::move(hint), text::Format(fmt, args...));
    }
    void add(const yaml::Node* node, std::string path, std::string hint, std::string msg);
    // Records a placeholder written without its quotes ({{title}} reads as an object) where a
    // record or a block was read; true when it was one.
    bool unquoted(const yaml::Node* node, const std::string& path);

    // Fills a record from a mapping by its field table, skipping the keys in skip.
    void decodeStruct(const yaml::Node* node, void* record, const FieldTable& t, const std::string& path,
                      std::initializer_list<std::string_view> skip = {});
    template <Described R>
    void decodeStruct(const yaml::Node* node, R& record, const std::string& path,
                      std::initializer_list<std::string_view> skip = {}) {
        decodeStruct(node, &record, fieldsOf<R>(), path, skip);
    }

    // Fills one value of any supported type.
    void decodeValue(const yaml::Node* node, void* v, const TypeDesc& t, const std::string& path);
    template <class V>
    void decodeValue(const yaml::Node* node, V& v, const std::string& path) {
        decodeValue(node, &v, *typeOf<V>(), path);
    }

    // A size (name "size") or space (name "space") text: a step, a number of dots, empty,
    // or a placeholder.
    void checkSize(const yaml::Node* node, const std::string& path, std::string_view name,
                   const std::string& text);

    // A number field's value against the bounds above, by its key.
    void checkRange(const yaml::Node* node, const std::string& path, const Field& f, const void* v,
                    std::string_view type);

    int depth = 0;  // records and lists being decoded around the current value
    // Set while decoding a number whose painter judges every value itself, so that its own
    // message, not the general "too large", is the one the user sees.
    bool painterBounds = false;
    int64_t read = 0;  // values read and bytes of their text, aliases followed
    size_t pathPoints = 0;  // points of the draw paths checked so far, aliases followed
    size_t shapes = 0;      // draw shapes checked so far, aliases followed
    // Charges one value read (the node, resolved) to the document's budget; false, with one
    // problem at path, once the budget is spent. Value types that read nodes themselves call it
    // for every node whose text they keep.
    bool spend(const yaml::Node* node, const std::string& path);

    // x- blocks: the blocks that replace the one at path (userblocks.cpp).
    std::vector<std::unique_ptr<Block>> composite(const yaml::Node* mapping, const yaml::Node* typeNode,
                                                  const std::string& typeName, const std::string& path);
    size_t expansions = 0;        // x- blocks expanded in this call
    int64_t expandedNodes = 0;    // nodes their expansions made
    int64_t expandedBytes = 0;    // and bytes of text
    // Records an error made elsewhere (an expansion's), within the problem bound.
    void addError(Error e);
};

// Bounds on x- blocks: nesting, and the uses in one document (a block used k times at every
// level would otherwise multiply to k^8 expansions).
inline constexpr int kMaxNest = 8;
// What one document may amount to once its aliases are followed, values plus bytes of text:
// no more than the largest document file holds written out, so aliases make a document no
// larger than one can be written.
inline constexpr int64_t kMaxRead = int64_t(16) << 20;
inline constexpr size_t kMaxExpansions = 2000;

// One item of a block list to zero or more blocks (decode.cpp).
std::vector<std::unique_ptr<Block>> decodeBlocks(decoder& d, const yaml::Node* node, const std::string& path);

// Following aliases and documents of one child; null when nothing is left.
const yaml::Node* deref(const yaml::Node* n);
// A boolean read from a scalar (true, yes, on / false, no, off, empty; any case).
std::optional<bool> parseBool(const yaml::Node* n);
// "a list", "an object", "nothing", or the scalar's text quoted.
std::string kindName(const yaml::Node* n);
// The hint for a value written in braces where something else was wanted: a text or a
// placeholder that starts with "{" and lost its quotes ({{title}} reads as an object whose key is
// an object). Any braced value when text was wanted, else only the placeholder's shape; empty
// for every other node.
std::string bracesHint(const yaml::Node* n, bool textWanted);
bool isNull(const yaml::Node* n);

std::string joinPath(const std::string& parent, std::string_view name);
std::string indexPath(const std::string& parent, size_t i);

// The hint for a key that names no field.
std::string suggest(std::string_view word, const std::vector<std::string>& names);
// The candidate closest to word, compared in lower case, or nothing.
std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& candidates);

extern const std::vector<std::string> kSizeSteps;
extern const std::vector<std::string> kSpaceSteps;

// ---- value type descriptors -------------------------------------------------------------

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

template <class V>
concept OwnNode = requires(V& v, decoder& d, const yaml::Node* n, const std::string& p) {
    v.decodeNode(d, n, p);
};

void decodeBool(decoder& d, const yaml::Node* n, void* v, const std::string& path);
void decodeInt(decoder& d, const yaml::Node* n, void* v, const std::string& path);
void decodeInt32(decoder& d, const yaml::Node* n, void* v, const std::string& path);
void decodeFloat(decoder& d, const yaml::Node* n, void* v, const std::string& path);
void decodeText(decoder& d, const yaml::Node* n, void* v, const std::string& path);
void decodeAny(decoder& d, const yaml::Node* n, void* v, const std::string& path);
const std::string* textOf(const void* v);
const std::string* optionalTextOf(const void* v);

// Lists and dictionaries: the items of node, or a problem; see decoder.cpp.
struct Items {
    std::vector<const yaml::Node*> nodes;
    bool single = false;  // one item given in place of a list
    bool ok = false;
};
Items listItems(decoder& d, const yaml::Node* n, const TypeDesc& t, const std::string& path);
bool enterMap(decoder& d, const yaml::Node* n, const std::string& path);
bool enter(decoder& d, const yaml::Node* n, const std::string& path);

template <class V>
void decodeList(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    Items it = listItems(d, n, *typeOf<V>(), path);
    if (!it.ok) return;
    using E = typename V::value_type;
    V out(it.nodes.size());
    for (size_t i = 0; i < it.nodes.size(); ++i) {
        d.decodeValue(it.nodes[i], &out[i], *typeOf<E>(), it.single ? path : indexPath(path, i));
    }
    *static_cast<V*>(v) = std::move(out);
}

template <class V>
void decodeDict(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    if (!enterMap(d, n, path)) return;
    using E = typename V::mapped_type;
    V out;
    for (const auto& [k, val] : yaml::Pairs(*n)) {
        const std::string& key = k->Value;
        E e{};
        d.decodeValue(val.get(), &e, *typeOf<E>(), joinPath(path, key));
        out[key] = std::move(e);
    }
    *static_cast<V*>(v) = std::move(out);
}

template <class V>
void decodeOptional(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    if (n == nullptr || isNull(n)) return;
    typename V::value_type e{};
    d.decodeValue(n, &e, *typeOf<typename V::value_type>(), path);
    *static_cast<V*>(v) = std::move(e);
}

template <class V>
void decodeRecord(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    d.decodeStruct(n, v, fieldsOf<V>(), path);
}

template <class V>
void decodeOwn(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    static_cast<V*>(v)->decodeNode(d, n, path);
}

template <class V>
const FieldTable* tableOf() {
    return &fieldsOf<V>();
}

template <class V>
TypeDesc makeDesc() {
    TypeDesc t;
    if constexpr (OwnNode<V>) {
        t.kind = ValueKind::Own;
        t.name = V::kTypeName;
        t.decode = &decodeOwn<V>;
        if constexpr (requires { &V::jsonSchema; }) t.schema = &V::jsonSchema;
        if constexpr (Described<V>) {
            t.table = &tableOf<V>;
            t.mapItem = true;
        }
    } else if constexpr (std::is_same_v<V, bool>) {
        t.kind = ValueKind::Bool;
        t.name = "switch";
        t.decode = &decodeBool;
    } else if constexpr (std::is_same_v<V, int64_t>) {
        t.kind = ValueKind::Int;
        t.name = "whole number";
        t.decode = &decodeInt;
    } else if constexpr (std::is_same_v<V, int>) {
        t.kind = ValueKind::Int;
        t.name = "whole number";
        t.decode = &decodeInt32;
    } else if constexpr (std::is_same_v<V, double>) {
        t.kind = ValueKind::Float;
        t.name = "number";
        t.decode = &decodeFloat;
    } else if constexpr (std::is_same_v<V, std::string>) {
        t.kind = ValueKind::Text;
        t.name = "text";
        t.decode = &decodeText;
        t.text = &textOf;
    } else if constexpr (std::is_same_v<V, yaml::Value>) {
        t.kind = ValueKind::Any;
        t.name = "any";
        t.decode = &decodeAny;
        t.mapItem = true;
    } else if constexpr (IsOptional<V>::value) {
        t.kind = ValueKind::Optional;
        t.name = "optional";
        t.elem = typeOf<typename V::value_type>();
        t.decode = &decodeOptional<V>;
        if constexpr (std::is_same_v<typename V::value_type, std::string>) t.text = &optionalTextOf;
    } else if constexpr (IsVector<V>::value) {
        t.kind = ValueKind::List;
        t.name = "list";
        t.elem = typeOf<typename V::value_type>();
        t.decode = &decodeList<V>;
    } else if constexpr (IsTextMap<V>::value) {
        t.kind = ValueKind::Dict;
        t.name = "dictionary";
        t.elem = typeOf<typename V::mapped_type>();
        t.decode = &decodeDict<V>;
    } else if constexpr (Described<V>) {
        t.kind = ValueKind::Record;
        t.name = V::kTypeName;
        t.table = &tableOf<V>;
        t.mapItem = true;
        t.decode = &decodeRecord<V>;
    } else {
        static_assert(sizeof(V) == 0, "blocks: no field decoding for this type");
    }
    return t;
}

}  // namespace detail

template <class V>
const TypeDesc* typeOf() {
    static const TypeDesc d = detail::makeDesc<V>();
    return &d;
}

}  // namespace blocks
