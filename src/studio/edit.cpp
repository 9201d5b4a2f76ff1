// The studio's edit operations on the document tree: moving, deleting, duplicating and
// inserting blocks, setting fields and document settings, the list edits, and the ids that
// blocks get in the handwritten style.
#include <algorithm>
#include <map>
#include <set>

#include "blocks/document.h"
#include "json/value.h"
#include "studio/doc.h"
#include "studio/server.h"
#include "studio/tree.h"
#include "text/error.h"
#include "text/format.h"

namespace studio {

namespace {

using tree::refuse;
using tree::setKey;
using tree::kMaxWalk;

// The parser's own prefix is dropped because callers put the message behind a label of their own.
std::string withoutPrefix(const yaml::Error& e) {
    std::string msg = e.what();
    if (msg.starts_with("yaml: ")) msg.erase(0, 6);
    return msg;
}

// The message of a YAML text sent with an edit. A fault found only at the end of the text (an
// unclosed "[" or "{") is placed by the parser on the line after the last one, which the user
// cannot find in the field: it names the last line instead.
std::string faultIn(const yaml::Error& e, std::string_view text) {
    std::string msg = withoutPrefix(e);
    if (!msg.starts_with("line ")) return msg;
    std::size_t i = 5, n = 0;
    while (i < msg.size() && msg[i] >= '0' && msg[i] <= '9' && n < 100000000) n = n * 10 + (msg[i++] - '0');
    if (i == 5 || i >= msg.size() || msg[i] != ':') return msg;
    std::size_t lines = std::count(text.begin(), text.end(), '\n');
    // A last line without a line break counts too, and an empty text counts as one line.
    if (!text.empty() && text.back() != '\n') ++lines;
    lines = std::max<std::size_t>(lines, 1);
    if (n <= lines) return msg;
    return "line " + std::to_string(lines) + msg.substr(i);
}

// Positions are 64-bit all the way: a number past 32 bits is out of range, never another block.
void checkBlock(std::string_view name, int64_t i, int64_t n) {
    // Must run before an index is cast to size_t or added to an iterator: a negative one would
    // otherwise land far outside the list.
    if (i < 0 || i >= n) refuse("%s: no block %d (there are %d)", name, i, n);
}

// A bare-text block as the mapping {type: text, text: ...}. The comment above the block and
// the one after it stay with it.
yaml::NodePtr textMapping(const yaml::Node& old) {
    // Builds a new node and leaves the old one alone; the caller has to put the result in the
    // block's slot. The comment beside the bare text moves to the text value, so it still stands
    // on the line of that text.
    yaml::NodePtr m = yaml::NewMapping();
    m->Tag.clear();
    yaml::NodePtr text = yaml::NewScalar(old.Value);
    text->LineComment = old.LineComment;
    text->LineCommentGap = old.LineCommentGap;
    m->HeadComment = old.HeadComment;
    m->FootComment = old.FootComment;
    m->Content = {yaml::NewScalar("type"), yaml::NewScalar("text"), yaml::NewScalar("text"), text};
    return m;
}

// The kind a block's fields are read against: its type (an alias names its kind), else text.
std::string kindName(const yaml::Node& block) {
    // Two kinds of alias are resolved here: Follow goes from a YAML alias to the node it names,
    // FindAlias from another name of a kind to the kind itself. A type that isn't a scalar gives
    // an empty name, and a name FindKind doesn't know is returned as it is.
    std::string name = "text";
    if (yaml::KeyIndex(block, "type") >= 0) {
        yaml::NodePtr t = yaml::Follow(yaml::Lookup(block, "type"));
        name = t && t->Kind == yaml::ScalarNode ? t->Value : "";
    }
    if (const blocks::alias* a = blocks::FindAlias(name)) name = a->to;
    if (const blocks::Kind* k = blocks::FindKind(name)) return k->Name;
    return name;
}

// The nodes and bytes of text a copy adds.
void weigh(const yaml::Node& n, int64_t& nodes, int64_t& bytes, int depth) {
    // Adds to the caller's counters, which must be set beforehand. The walk follows Content and
    // not Alias, so an alias weighs as one node and not as the tree it points at.
    if (depth > kMaxWalk) refuse("the document is nested deeper than %d", kMaxWalk);
    ++nodes;
    bytes += int64_t(n.Value.size() + n.HeadComment.size() + n.LineComment.size() + n.FootComment.size());
    for (const yaml::NodePtr& c : n.Content)
        if (c) weigh(*c, nodes, bytes, depth + 1);
}

// A copy names no anchor: the anchor would stand twice, and the aliases of the copy keep
// pointing at the original.
void dropAnchors(yaml::Node& n, int depth) {
    if (depth > kMaxWalk) refuse("the document is nested deeper than %d", kMaxWalk);
    if (n.Kind != yaml::AliasNode) n.Anchor.clear();
    for (const yaml::NodePtr& c : n.Content)
        if (c) dropAnchors(*c, depth + 1);
}

// Walks the tree in the order the text is written: every alias must come after the anchor
// of the node it names, with no other node taking that anchor's name in between.
class AliasCheck {
public:
    // anchors_ holds the latest node seen under each name, as a reader of the text would. If a
    // move puts another &x between an anchor &x and its *x, the name is found but belongs to a
    // different node, and the edit is refused.
    void walk(const yaml::Node& n, int depth) {
        if (depth > kMaxWalk) refuse("the document is nested deeper than %d", kMaxWalk);
        if (n.Kind == yaml::AliasNode) {
            // The target's present anchor name counts; the alias's own text is used when there is
            // no target or the target has lost its anchor.
            const std::string& name = n.Alias && !n.Alias->Anchor.empty() ? n.Alias->Anchor : n.Value;
            auto it = anchors_.find(name);
            if (it == anchors_.end() || (n.Alias && it->second != n.Alias.get()))
                refuse("that edit would leave *%s without its anchor; change it in the YAML", name);
            return;
        }
        // Entered before the children are walked, since an anchor is written ahead of its node's
        // content.
        if (!n.Anchor.empty()) anchors_[n.Anchor] = &n;
        for (const yaml::NodePtr& c : n.Content)
            if (c) walk(*c, depth + 1);
    }

private:
    std::map<std::string, const yaml::Node*, std::less<>> anchors_;
};

// JSON as the YAML facility's plain value, for encoding into a node.
yaml::Value plainOf(const json::Value& v, int depth) {
    // Object members become pairs in their order, with each key a string, so a key such as 1 or
    // true doesn't turn into a number or a boolean.
    if (depth > kMaxWalk) refuse("a value is nested deeper than %d", kMaxWalk);
    using K = json::Value::Kind;
    switch (v.kind()) {
    case K::Null: return yaml::Value::Null();
    case K::Bool: return yaml::Value::Bool(v.AsBool());
    case K::Int: return yaml::Value::Int(v.AsInt());
    case K::Float: return yaml::Value::Float(v.AsFloat());
    case K::String: return yaml::Value::String(v.AsString());
    case K::Array: {
        std::vector<yaml::Value> items;
        for (const json::Value& it : v.Items()) items.push_back(plainOf(it, depth + 1));
        return yaml::Value::MakeList(std::move(items));
    }
    case K::Object: {
        std::vector<std::pair<yaml::Value, yaml::Value>> pairs;
        for (const json::Member& m : v.Members()) pairs.emplace_back(yaml::Value::String(m.key), plainOf(m.value, depth + 1));
        return yaml::Value::MakeMap(std::move(pairs));
    }
    }
    return yaml::Value::Null();
}

}  // namespace

// The YAML text wins over Value when both are given. Callers take nullptr as a request to remove
// the field; it comes from YAML text without a node, a missing Value or a JSON null.
yaml::NodePtr opValue(const EditOp& op, std::string_view label) {
    if (!op.YAML.empty()) {
        yaml::NodePtr doc;
        try {
            doc = yaml::Parse(op.YAML);
        } catch (const yaml::Error& e) {
            refuse("%s: %s", label, faultIn(e, op.YAML));
        }
        if (doc->Kind != yaml::DocumentNode || doc->Content.empty() || !doc->Content[0]) return nullptr;
        yaml::NodePtr n = doc->Content[0];
        // The positions count lines of the edit's own text and would mean nothing inside the
        // document.
        yaml::ClearPositions(*n);
        return n;
    }
    if (!op.Value || op.Value->IsNull()) return nullptr;
    yaml::NodePtr n = yaml::Encode(plainOf(*op.Value, 0));
    // Collections from JSON start out in flow form; the tidy pass in String turns those that don't
    // fit on one line into block form.
    if (n->Kind == yaml::MappingNode || n->Kind == yaml::SequenceNode) n->Style |= yaml::FlowStyle;
    return n;
}

// The count is checked before anything changes. Each index refers to the list as the edits before
// it left it: on [a, b, c], deleting 0 and then 1 leaves [b].
void StudioDoc::apply(std::span<const EditOp> ops) {
    if (ops.size() > kMaxEdits) refuse("an edit request holds at most %d edits", kMaxEdits);
    for (const EditOp& op : ops) applyOne(op);
}

std::string StudioDoc::edit(std::span<const EditOp> ops) {
    apply(ops);
    std::string out = String();
    // Reading the text back is not enough: an alias that now falls to another anchor of the same
    // name parses without an error but means something else. This walk compares the nodes
    // themselves.
    AliasCheck().walk(*root, 0);
    try {
        yaml::Parse(out);
    } catch (const yaml::Error& e) {
        refuse("that edit would make YAML that doesn't read back (%s); change it in the YAML", withoutPrefix(e));
    }
    return out;
}

void StudioDoc::applyOne(const EditOp& op) {
    // Counted anew for every edit, since the one before may have changed the length. Giving ids
    // below changes blocks but not their number, so n stays right.
    const int64_t n = int64_t(blocks->Content.size());
    const std::string& name = op.Op;
    if (ids && (name == "move" || name == "delete" || name == "insert" || name == "duplicate")) {
        // The first block edit reads the ids in use before it gives any, so a new id cannot repeat
        // one that stands further down the list.
        if (!idsGiven_) {
            taken_ = takenIDs();
            for (const yaml::NodePtr& b : blocks->Content)
                if (b) giveID(*b, taken_);
            idsGiven_ = true;
        }
        // A block may wait here twice or have got an id since; giveID leaves a block with an id as
        // it is.
        for (const yaml::NodePtr& b : needID_) giveID(*b, taken_);
        needID_.clear();
    }
    if (name == "move") {
        move(op, n);
    } else if (name == "delete") {
        checkBlock(name, op.Index, n);
        blocks->Content.erase(blocks->Content.begin() + op.Index);
    } else if (name == "duplicate") {
        duplicate(op, n);
    } else if (name == "insert") {
        insert(op, n);
    } else if (name == "set") {
        set(op, n);
        // Read after set has run, because set may have put a new mapping in the slot of a bare
        // text. set has also checked the index.
        const yaml::NodePtr& b = blocks->Content[std::size_t(op.Index)];
        // Before the first pass there is nothing to record, as takenIDs will read the whole list.
        // After it, an id the user wrote is reserved in taken_, and a block left without one is
        // queued.
        if (idsGiven_ && b->Kind == yaml::MappingNode) {
            if (yaml::NodePtr id = yaml::Lookup(*b, "id"))
                taken_.insert(id->Value);
            else
                needID_.push_back(b);
        }
    } else if (name == "doc") {
        doc(op);
    } else if (name == "list-add" || name == "list-remove" || name == "list-move") {
        listOp(op, n);
    } else {
        refuse("unknown edit %q", name);
    }
}

void StudioDoc::move(const EditOp& op, int64_t n) {
    checkBlock("move", op.From, n);
    // To is the block's index in the finished list, not a gap: on [a, b, c], From 0 and To 2 first
    // leave [b, c] and then give [b, c, a]. After the erase, To = n - 1 is the end of the list, so
    // the insert stays in range.
    if (op.To < 0 || op.To >= n) refuse("move: no place %d (there are %d blocks)", op.To, n);
    auto& c = blocks->Content;
    yaml::NodePtr b = c[std::size_t(op.From)];
    c.erase(c.begin() + op.From);
    c.insert(c.begin() + op.To, b);
}

void StudioDoc::duplicate(const EditOp& op, int64_t n) {
    checkBlock("duplicate", op.Index, n);
    const yaml::Node& block = *blocks->Content[std::size_t(op.Index)];
    int64_t nodes = 0, bytes = 0;
    // Weighed before the copy is made, so a refused duplicate costs no memory. The totals are
    // members and add up over the edits applied to this document.
    weigh(block, nodes, bytes, 0);
    copiedNodes_ += nodes;
    copiedBytes_ += bytes;
    if (copiedNodes_ > kMaxCopiedNodes || copiedBytes_ > kMaxCopiedBytes)
        refuse("duplicate: the copies would make the document too large");
    yaml::NodePtr copy = yaml::DeepCopy(block);
    yaml::ClearPositions(*copy);
    dropAnchors(*copy, 0);
    if (copy->Kind == yaml::MappingNode) {
        // The copy must not share the original's id, and giveID would skip a block that still has
        // one. Without ids the copy simply goes without.
        setKey(*copy, "id", nullptr);
        if (ids) giveID(*copy, taken_);
    }
    blocks->Content.insert(blocks->Content.begin() + op.Index + 1, copy);
}

void StudioDoc::insert(const EditOp& op, int64_t n) {
    // At names a gap, not a block: 0 is before the first block and n after the last, so n is
    // allowed here where checkBlock would refuse it.
    if (op.At < 0 || op.At > n) refuse("insert: no gap %d (there are %d blocks)", op.At, n);
    yaml::NodePtr doc;
    try {
        doc = yaml::Parse(op.YAML);
    } catch (const yaml::Error& e) {
        refuse("insert: %s", faultIn(e, op.YAML));
    }
    std::vector<yaml::NodePtr> fresh;
    // A list inserts each of its items as a block; any other node is one block. Text without a
    // node, or an empty list, leaves fresh empty and is refused.
    if (doc->Kind == yaml::DocumentNode && !doc->Content.empty() && doc->Content[0]) {
        const yaml::NodePtr& top = doc->Content[0];
        if (top->Kind == yaml::SequenceNode)
            fresh = top->Content;
        else
            fresh.push_back(top);
    }
    if (fresh.empty()) refuse("insert: no blocks");
    for (const yaml::NodePtr& b : fresh) yaml::ClearPositions(*b);
    blocks->Content.insert(blocks->Content.begin() + op.At, fresh.begin(), fresh.end());
    // Ids after the blocks are in: new blocks never share one.
    if (ids)
        for (const yaml::NodePtr& b : fresh) giveID(*b, taken_);
}

void StudioDoc::set(const EditOp& op, int64_t n) {
    checkBlock("set", op.Index, n);
    std::string key = op.Key;
    std::string path = op.Path;
    // A path without "." or "[" is just a top-level key and takes the place of Key: "title" goes
    // the short way, "items[2].text" through setPath.
    if (!path.empty() && path.find_first_of(".[") == std::string::npos) {
        key = path;
        path.clear();
    }
    // A reference to the pointer in the list, so assigning to slot replaces the block in the tree.
    yaml::NodePtr& slot = blocks->Content[std::size_t(op.Index)];
    if (path.empty()) {
        if (key.empty() || key == "type") refuse("set: pick a field other than type");
        yaml::NodePtr value = opValue(op, key);
        if (slot->Kind == yaml::ScalarNode) {
            // New text for a bare block keeps it bare, with its comments in place. The !!str tag
            // keeps a value such as 12 a text. Any other field, or a text that is removed or not a
            // scalar, needs the mapping form made below.
            if (key == "text" && value && value->Kind == yaml::ScalarNode) {
                slot->Value = value->Value;
                slot->Tag = "!!str";
                slot->Style = value->Style;
                return;
            }
            slot = textMapping(*slot);
        }
        if (slot->Kind != yaml::MappingNode) refuse("set: block %d isn't a mapping", op.Index);
        setKey(*slot, key, value);
        return;
    }
    std::vector<blocks::PathStep> steps;
    try {
        steps = blocks::SplitPath(path);
    } catch (const text::Error& e) {
        refuse("set: %s", e.what());
    }
    // The first step has to be a key, since a block is a mapping and has no index of its own, and
    // type is closed to edits on this way too.
    if (steps.empty() || steps[0].isIndex() || steps[0].Key == "type") refuse("set: pick a field other than type");
    yaml::NodePtr value = opValue(op, path);
    if (slot->Kind == yaml::ScalarNode) slot = textMapping(*slot);
    if (slot->Kind != yaml::MappingNode) refuse("set: block %d isn't a mapping", op.Index);
    // The kind is read after a bare text has become a mapping, which then counts as text.
    setPath(*slot, kindName(*slot), steps, value);
}

void StudioDoc::doc(const EditOp& op) {
    if (std::find(std::begin(kSettingKeys), std::end(kSettingKeys), op.Key) == std::end(kSettingKeys))
        refuse("doc: %q isn't a document setting the studio changes", op.Key);
    yaml::NodePtr value = opValue(op, op.Key);
    // An existing or new setting goes through setTop, which places a new key ahead of blocks; a
    // null value takes the setting out.
    if (!value)
        setKey(*top, op.Key, nullptr);
    else
        setTop(op.Key, value);
}

void StudioDoc::listOp(const EditOp& op, int64_t n) {
    const std::string& name = op.Op;
    checkBlock(name, op.Index, n);
    std::vector<blocks::PathStep> steps;
    try {
        steps = blocks::SplitPath(op.Path);
    } catch (const text::Error&) {
        refuse("%s: no list %q", name, op.Path);
    }
    if (steps.empty() || steps[0].Key == "type") refuse("%s: no list %q", name, op.Path);
    yaml::NodePtr value;
    // Only list-add carries a value. Without one it adds an empty text, because nullptr would
    // leave no node to add.
    if (name == "list-add") {
        value = opValue(op, op.Path);
        if (!value) value = yaml::NewScalar("");
    }
    yaml::Node& block = *blocks->Content[std::size_t(op.Index)];
    // Unlike set, a list edit doesn't turn a bare text into a mapping: such a block is refused.
    if (block.Kind != yaml::MappingNode) refuse("%s: block %d has no lists", name, op.Index);
    listEdit(block, steps, name, op.At, op.From, op.To, value);
}

void StudioDoc::setTop(std::string_view key, yaml::NodePtr value) {
    auto& c = top->Content;
    const int k = yaml::KeyIndex(*top, key);
    // Only the value node is exchanged; the key node stays with its place and its comments.
    if (k >= 0) {
        c[std::size_t(k) + 1] = std::move(value);
        return;
    }
    const int b = yaml::KeyIndex(*top, "blocks");
    // Key and value go in as a pair, so the alternation of Content holds: with [version, 1,
    // blocks, list], b is 2 and the new pair stands between 1 and blocks.
    const auto at = b < 0 ? c.end() : c.begin() + b;
    c.insert(at, {yaml::NewScalar(std::string(key)), std::move(value)});
}

std::set<std::string, std::less<>> StudioDoc::takenIDs() const {
    std::set<std::string, std::less<>> taken;
    for (const yaml::NodePtr& b : blocks->Content)
        if (b && b->Kind == yaml::MappingNode)
            if (yaml::NodePtr id = yaml::Lookup(*b, "id")) taken.insert(id->Value);
    return taken;
}

// Reads the ids of the whole list on each call and doesn't touch taken_; applyOne uses the form
// below to avoid that.
void StudioDoc::giveID(yaml::Node& block) {
    std::set<std::string, std::less<>> taken = takenIDs();
    giveID(block, taken);
}

void StudioDoc::giveID(yaml::Node& block, std::set<std::string, std::less<>>& taken) {
    // An id key counts whatever its value, even null. Bare texts have no place for an id and are
    // left alone.
    if (block.Kind != yaml::MappingNode || yaml::KeyIndex(block, "id") >= 0) return;
    std::string prefix = "block";
    if (yaml::NodePtr t = yaml::Lookup(block, "type"); t && t->Kind == yaml::ScalarNode && !t->Value.empty()) {
        prefix = t->Value;
        // A block of type x-chart gets an id that begins with "chart-"; one without a usable type
        // begins with "block-".
        if (prefix.starts_with("x-")) prefix.erase(0, 2);
    }
    std::string id;
    do {
        id = prefix + "-" + randomWord(4);
    } while (taken.contains(id));
    taken.insert(id);
    // Two entries are skipped, the type key and its value. When type isn't the first key, the id
    // goes to the very front.
    const bool typeFirst = block.Content.size() >= 2 && block.Content[0] && block.Content[0]->Value == "type";
    block.Content.insert(block.Content.begin() + (typeFirst ? 2 : 0), {yaml::NewScalar("id"), yaml::NewScalar(id)});
}

}  // namespace studio
