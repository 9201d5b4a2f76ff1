// Small operations on node trees.
#include "yaml/internal.h"

namespace yaml {

namespace {

// Walks of trees that a program built are bounded too: a cycle in Content must raise,
// not overflow the stack.
constexpr int kMaxWalk = 2 * kMaxDepth;

void checkDepth(int depth) {
    if (depth > kMaxWalk) throw Error("yaml: node tree nested deeper than " + std::to_string(kMaxWalk));
}

// The first copy still shares its children, so the loop replaces each one with its own copy. Alias
// is not followed: a copied alias keeps pointing at the source's target, even when that target was
// copied too.
NodePtr copyAt(const Node& n, int depth) {
    checkDepth(depth);
    auto c = std::make_shared<Node>(n);  // every field; the children are copied below
    for (NodePtr& ch : c->Content) ch = ch ? copyAt(*ch, depth + 1) : nullptr;
    return c;
}

// Only the flow bit changes; other style bits such as TaggedStyle stay. Alias targets are not
// walked, just Content.
void setFlowAt(Node& n, bool on, int depth) {
    checkDepth(depth);
    if (n.Kind == MappingNode || n.Kind == SequenceNode) {
        if (on)
            n.Style |= FlowStyle;
        else
            n.Style &= ~FlowStyle;
    }
    for (const NodePtr& ch : n.Content)
        if (ch) setFlowAt(*ch, on, depth + 1);
}

void clearAt(Node& n, int depth) {
    checkDepth(depth);
    n.Line = 0;
    n.Column = 0;
    for (const NodePtr& ch : n.Content)
        if (ch) clearAt(*ch, depth + 1);
}

NodePtr make(Kind k, std::string tag) {
    auto n = std::make_shared<Node>();
    n->Kind = k;
    n->Tag = std::move(tag);
    return n;
}

}  // namespace

std::string Node::ShortTag() const {
    const Node* n = this;
    // Each alias costs one hop, so aliases that point at each other end in "" instead of looping
    // forever.
    for (int hops = 0; hops <= kMaxWalk; ++hops) {
        // Quoted and block scalars, and the non-specific "!", are never resolved.
        if (n->Kind == ScalarNode && (n->Tag == "!" || (n->Tag.empty() && (n->Style & (DoubleQuotedStyle | SingleQuotedStyle |
                                                                                      LiteralStyle | FoldedStyle)))))
            return "!!str";
        // A scalar tagged "!" has returned above, so a "!" here falls through to the node's kind:
        // a sequence gives "!!seq".
        if (!n->Tag.empty() && n->Tag != "!") {
            constexpr std::string_view core = "tag:yaml.org,2002:";
            if (std::string_view(n->Tag).starts_with(core)) return "!!" + n->Tag.substr(core.size());
            return n->Tag;
        }
        switch (n->Kind) {
        case MappingNode: return "!!map";
        case SequenceNode: return "!!seq";
        case ScalarNode: return std::string(ResolvePlain(n->Value));
        case AliasNode:
            if (!n->Alias) return "";
            n = n->Alias.get();
            continue;
        case NoKind: return "!!null";
        default: return "";
        }
    }
    return "";
}

// Gives null for a null start, an alias without a target, a document without exactly one child, or
// a chain past the hop limit.
NodePtr Follow(NodePtr n) {
    for (int hops = 0; n && hops <= kMaxWalk; ++hops) {
        if (n->Kind == AliasNode)
            n = n->Alias;
        else if (n->Kind == DocumentNode)
            n = n->Content.size() == 1 ? n->Content[0] : nullptr;
        else
            return n;
    }
    return nullptr;
}

NodePtr DeepCopy(const Node& n) { return copyAt(n, 0); }

void SetFlow(Node& n, bool on) { setFlowAt(n, on, 0); }

void ClearPositions(Node& n) { clearAt(n, 0); }

// Keys sit at even indexes, each followed by its value: in a, 1, b, 2 the key b gives 2, and
// Lookup returns item 3. Only the text is compared, not the tag, and the first of duplicate keys
// wins. A last key without a value is ignored.
int KeyIndex(const Node& m, std::string_view key) {
    if (m.Kind != MappingNode) return -1;
    for (size_t i = 0; i + 1 < m.Content.size(); i += 2)
        if (m.Content[i] && m.Content[i]->Value == key) return int(i);
    return -1;
}

NodePtr Lookup(const Node& m, std::string_view key) {
    int i = KeyIndex(m, key);
    return i < 0 ? nullptr : m.Content[size_t(i) + 1];
}

// With an empty tag, ShortTag resolves the type from the value's text.
NodePtr NewScalar(std::string value, std::string tag) {
    auto n = make(ScalarNode, std::move(tag));
    n->Value = std::move(value);
    return n;
}

NodePtr NewMapping() { return make(MappingNode, "!!map"); }

NodePtr NewSequence() { return make(SequenceNode, "!!seq"); }

// A null top leaves the document empty, and Follow then gives null for it.
NodePtr NewDocument(NodePtr top) {
    auto n = make(DocumentNode, "");
    if (top) n->Content.push_back(std::move(top));
    return n;
}

}  // namespace yaml
