#pragma once
// The one YAML facility: a node tree that keeps tags, styles, anchors, comments and
// positions; read through libyaml and written back by our own emitter, so that a
// document edited as a tree keeps the user's comments, key order and quoting.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/error.h"

namespace yaml {

// Every failure of the facility. Reading errors read "yaml: line N: " and the reason.
class Error : public text::Error {
public:
    explicit Error(const std::string& msg) : text::Error(msg) {}
    std::string Msg() const { return what(); }
};

enum Kind : uint8_t {
    NoKind = 0,  // a node that holds nothing (empty input)
    DocumentNode,
    SequenceNode,
    MappingNode,
    ScalarNode,
    AliasNode,
};

// Style flags: how the node was written, or how it should be.
enum Style : uint8_t {
    NoStyle = 0,
    TaggedStyle = 1,  // the tag was written explicitly
    DoubleQuotedStyle = 2,
    SingleQuotedStyle = 4,
    LiteralStyle = 8,
    FoldedStyle = 16,
    FlowStyle = 32,  // a collection written on one line in brackets or braces
};
constexpr Style operator|(Style a, Style b) { return Style(uint8_t(a) | uint8_t(b)); }
constexpr Style operator&(Style a, Style b) { return Style(uint8_t(a) & uint8_t(b)); }
constexpr Style operator~(Style a) { return Style(uint8_t(~uint8_t(a))); }
inline Style& operator|=(Style& a, Style b) { return a = a | b; }
inline Style& operator&=(Style& a, Style b) { return a = a & b; }

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct Node {
    yaml::Kind Kind = NoKind;
    yaml::Style Style = NoStyle;
    // Short tag: "!!str", "!!int", "!!float", "!!bool", "!!null", "!!map", "!!seq", or an
    // explicit tag as written ("!join"). Empty on nodes the program makes untagged.
    std::string Tag;
    std::string Value;   // a scalar's text; an alias's anchor name
    std::string Anchor;  // "&name" without the "&"
    NodePtr Alias;       // an alias's target: the anchored node itself, not a copy
    // Documents: the one top node. Sequences: the items. Mappings: key, value, key,
    // value ... in file order; duplicate keys are kept.
    std::vector<NodePtr> Content;
    // Comment lines as written ("# text"), several joined by "\n"; an empty line stands
    // for a blank line kept around the comment. Reading gives the comment at the end of
    // a `key: value` line to the key, so that replacing the value keeps it; full-line
    // comments before a key or item to that key or item; those after the last entry of a
    // collection (indented past its parent's key) to the collection.
    std::string HeadComment;  // lines before the node (before the key of a pair)
    std::string LineComment;  // at the end of the node's line
    // The blanks between the node's text and its line comment as written, so that writing
    // the line back keeps its layout; empty stands for one space.
    std::string LineCommentGap;
    std::string FootComment;  // lines after the last entry of a collection
    int Line = 0;    // 1-based; 0 for nodes the program makes
    int Column = 0;  // 1-based, in characters

    // The tag, resolved from the node when it has none (or the non-specific "!").
    std::string ShortTag() const;
};

// Reading (parse.cpp). Returns a document node holding the one top node, or a node of
// NoKind when the text holds no document (empty, blanks and comments only). JSON reads
// as YAML; a byte-order mark is skipped (UTF-16 with one is read too). A second
// document is an error. Errors read "yaml: line N: " and libyaml's reason, or one of
// ours: "found undefined alias", "anchor ... is used inside its own node", "exceeded
// max depth of 1000", "document contains excessive aliasing", "*k is an alias used as a
// mapping key ..." (an alias is a value only). The nodes of one reading
// share one arena, freed when the last of them is.
NodePtr Parse(std::string_view text);
// As Parse, but reading stops at the end of the first document; what follows it is
// not parsed (for files of which only the first document counts).
NodePtr ParseFirst(std::string_view text);

// Nesting deeper than this many collections, more nodes, more items in one list or keys in
// one mapping (no list the program reads takes more), aliases that would expand a document
// beyond these bounds, or a longer input, are refused when reading: a node takes hundreds of
// bytes, so a long list costs a hundred times its text before anything can look at it.
// The longest document prints 20 m of paper, 160,000 rows of dots: filled with the smallest
// things that print (list items, table cells, chart values) it holds some tens of thousands
// of nodes, and text of a few megabytes even with pictures in data: URIs; these bounds keep
// reading any text well under a second and 200 MB.
inline constexpr int kMaxDepth = 1000;
inline constexpr int64_t kMaxNodes = 250'000;
inline constexpr int64_t kMaxItems = 10'000;
inline constexpr int64_t kMaxExpanded = 2'000'000;
inline constexpr int64_t kMaxInput = int64_t(16) << 20;  // bytes

// Writing (emit.cpp). Block style unless a collection carries FlowStyle, `indent`
// spaces per level (2 to 9), comments, key order, styles, anchors and tags kept, no
// "---". A document is written as its top node; any other node is written alone.
// The text ends with a line break (empty for an empty document).
std::string Emit(const Node& node, int indent = 4);

// Tree helpers (node.cpp).
// Passes through aliases and documents with exactly one child; nullptr when nothing is
// left (a null pointer, an empty document, an alias without target).
NodePtr Follow(NodePtr n);
// A new tree with every field copied; alias targets are shared, not copied.
NodePtr DeepCopy(const Node& n);
// Sets or clears FlowStyle on every mapping and sequence of the subtree.
void SetFlow(Node& n, bool on);
// Line and column become 0 on the node and every node below it.
void ClearPositions(Node& n);
// Index in Content of the first key of a mapping whose text is `key`, or -1.
int KeyIndex(const Node& mapping, std::string_view key);
// The value of the first such key, or nullptr.
NodePtr Lookup(const Node& mapping, std::string_view key);

// A key and its value in a mapping.
struct Pair {
    const NodePtr& Key;
    const NodePtr& Value;
};

// The keys and values of a mapping in order, for a range-for:
//   for (const auto& [key, value] : yaml::Pairs(*mapping)) ...
// It walks the node's Content two at a time (a last key without a value is left out); the
// caller has checked that the node is a mapping, keeps it alive (a node held by a NodePtr
// made in the loop's own line is gone before the loop starts) and leaves its Content alone
// meanwhile.
class Pairs {
public:
    explicit Pairs(const Node& mapping) : c_(&mapping.Content) {}

    class iterator {
    public:
        explicit iterator(const NodePtr* p) : p_(p) {}
        Pair operator*() const { return {p_[0], p_[1]}; }
        iterator& operator++() {
            p_ += 2;
            return *this;
        }
        bool operator!=(const iterator& o) const { return p_ != o.p_; }

    private:
        const NodePtr* p_;
    };
    iterator begin() const { return iterator(c_->data()); }
    iterator end() const { return iterator(c_->data() + (c_->size() & ~size_t(1))); }

private:
    const std::vector<NodePtr>* c_;
};

NodePtr NewScalar(std::string value, std::string tag = "!!str");
NodePtr NewMapping();
NodePtr NewSequence();
NodePtr NewDocument(NodePtr top);

// The YAML 1.2 core-schema tag of a plain scalar's text (resolve.cpp).
std::string_view ResolvePlain(std::string_view text);

// Plain values (value.cpp).
struct Value {
    enum class Type : uint8_t { Null, Bool, Int, Float, String, List, Map };
    Type T = Type::Null;
    bool B = false;
    int64_t I = 0;
    double F = 0;
    std::string S;
    std::vector<Value> List;
    std::vector<std::pair<Value, Value>> Map;  // in file order, duplicates kept

    static Value Null() { return Value(); }
    static Value Bool(bool b);
    static Value Int(int64_t i);
    static Value Float(double f);
    static Value String(std::string s);
    static Value MakeList(std::vector<Value> items);
    static Value MakeMap(std::vector<std::pair<Value, Value>> pairs);
    bool operator==(const Value& o) const;
};

// A node as a plain value by its resolved tag: "!!null" null, "!!bool" a boolean,
// "!!int" a whole number (a float when it does not fit 64 bits), "!!float" a number,
// any other scalar its text; aliases are followed. A scalar whose text does not fit its
// explicit tag ("!!int abc") raises.
Value Decode(const Node& n);
// A plain value as a node: maps with their keys sorted, strings tagged "!!str" (the
// emitter quotes those that would read as another type), numbers in their shortest
// decimal form (80.0 gives 80), null as "null". No styles are set.
NodePtr Encode(const Value& v);

}  // namespace yaml
