// The studio's document tree: reading the browser's text, and writing it back with the
// tidy rule that decides which flow collections stay on one line.
#include "studio/doc.h"
#include "studio/tree.h"

#include "text/error.h"
#include "text/format.h"
#include "text/strings.h"

namespace studio {

namespace {

using tree::isNull;
using tree::kMaxWalk;

// Bounds the recursion of tidy: nesting past kMaxWalk raises text::Error before the stack can run
// out.
void checkDepth(int depth) {
    if (depth > kMaxWalk) throw text::Error(text::Format("the document is nested deeper than %d", kMaxWalk));
}

// Only clears flow flags, never sets one, so block form stays block form. used is the column where
// the node would start if written inline, col the column where its block lines begin.
void tidy(yaml::Node& n, int used, int col, int depth) {
    checkDepth(depth);
    switch (n.Kind) {
    case yaml::DocumentNode:
        if (!n.Content.empty() && n.Content[0]) tidy(*n.Content[0], 0, 0, depth + 1);
        return;
    case yaml::SequenceNode:
    case yaml::MappingNode: break;
    default: return;
    }
    // A collection that fits is left whole; fitsInline has already looked at what lies inside it.
    if ((n.Style & yaml::FlowStyle) && fitsInline(n, used)) return;
    n.Style &= ~yaml::FlowStyle;
    if (n.Kind == yaml::SequenceNode) {
        for (const yaml::NodePtr& item : n.Content)
            if (item) tidy(*item, col, item->Kind == yaml::SequenceNode ? col + 2 : col, depth + 1);
        return;
    }
    for (const auto& [k, v] : yaml::Pairs(n)) {
        if (!v) continue;
        const int keyLen = k ? int(k->Value.size()) : 0;
        // An inline value starts after the key, a colon and a space: for the key size at column 4,
        // used is 4 + 4 + 2 = 10, which leaves 34 bytes up to kInlineColumns. A list's items begin
        // two columns deeper than a mapping's keys, past the dash.
        tidy(*v, col + keyLen + 2, v->Kind == yaml::SequenceNode ? col + 4 : col + 2, depth + 1);
    }
}

bool hasComments(const yaml::Node& n) {
    return !n.HeadComment.empty() || !n.LineComment.empty() || !n.FootComment.empty();
}

bool oneLine(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

StudioDoc parseStudioDoc(std::string_view text) {
    yaml::NodePtr root;
    try {
        root = yaml::Parse(text);
    } catch (const yaml::Error& e) {
        std::string msg = e.what();
        if (msg.starts_with("yaml: ")) msg.erase(0, 6);
        // The reader refuses a second document; dropping it would lose it on the next write.
        if (msg.ends_with("but found another document")) throw text::Error("expected one YAML document");
        throw text::Error("not valid YAML: " + msg);
    }
    // Text without any node becomes an empty document, so that blocks has a list to point at.
    if (root->Kind == yaml::NoKind) root = yaml::Parse("version: 1\nblocks: []\n");
    if (root->Kind != yaml::DocumentNode || root->Content.size() != 1 || !root->Content[0])
        throw text::Error("expected one YAML document");

    StudioDoc d;
    d.root = root;
    yaml::NodePtr n = root->Content[0];
    if (n->Kind == yaml::SequenceNode) {
        // A bare list of blocks.
        yaml::NodePtr m = yaml::NewMapping();
        m->Tag.clear();
        m->Content = {yaml::NewScalar("version"), yaml::NewScalar("1", "!!int"), yaml::NewScalar("blocks"), n};
        root->Content[0] = m;
        n = m;
    } else if (n->Kind != yaml::MappingNode) {
        throw text::Error("a document is a mapping with blocks:, not " + n->ShortTag());
    }
    d.top = n;

    const int k = yaml::KeyIndex(*n, "blocks");
    yaml::NodePtr v = k < 0 ? nullptr : n->Content[std::size_t(k) + 1];
    if (v && v->Kind == yaml::SequenceNode) {
        d.blocks = v;
    } else if (!v || isNull(v)) {
        // The new list is linked into the tree, at the end or in place of the null, because an
        // edit of blocks reaches the written text only through root.
        d.blocks = yaml::NewSequence();
        d.blocks->Tag.clear();
        if (k < 0) {
            n->Content.push_back(yaml::NewScalar("blocks"));
            n->Content.push_back(d.blocks);
        } else {
            n->Content[std::size_t(k) + 1] = d.blocks;
        }
    } else {
        throw text::Error("blocks: must be a list");
    }
    return d;
}

std::string StudioDoc::String() {
    tidyAt(*root, 0, 0);
    // A non-empty block list is one block per line, however short.
    if (!blocks->Content.empty()) blocks->Style &= ~yaml::FlowStyle;
    return yaml::Emit(*root, 2);
}

void tidyAt(yaml::Node& n, int used, int col) { tidy(n, used, col, 0); }

// Writes the node alone and measures it: [a, b] is 6 bytes, so from column 10 it ends at 16 and
// fits. The shape check goes first and spares that work for nodes that cannot pass.
bool fitsInline(const yaml::Node& n, int used) {
    if (!plainInline(n, 1)) return false;
    const std::string text = yaml::Emit(n, 2);
    const std::string_view line = text::TrimSpace(text);
    return oneLine(line) && used + int64_t(line.size()) <= kInlineColumns;
}

// A mapping's Content alternates keys and values, so an odd i is a value. {size: [1, 2]} passes,
// the list using up the one level of depth; [[1, 2]] and {a: {b: 1}} fail, as do an alias, a
// commented child and a scalar with a line break. An empty collection passes.
bool plainInline(const yaml::Node& n, int depth) {
    for (std::size_t i = 0; i < n.Content.size(); ++i) {
        const yaml::NodePtr& c = n.Content[i];
        if (!c || hasComments(*c)) return false;
        if (c->Kind == yaml::ScalarNode && oneLine(c->Value)) continue;
        // A flow list may stand as a value of a one-line mapping, one level deep.
        if (c->Kind == yaml::SequenceNode && (c->Style & yaml::FlowStyle) && n.Kind == yaml::MappingNode && i % 2 == 1 &&
            depth > 0 && plainInline(*c, depth - 1))
            continue;
        return false;
    }
    return true;
}

}  // namespace studio
