// Field edits below a block's top-level keys, in place on the node tree: shorthand scalars
// become mappings, missing containers are made on the way, rows of key-value lists are
// addressed by position and by key and value.
#include "studio/doc.h"
#include "studio/tree.h"
#include "text/error.h"
#include "text/format.h"

namespace studio {

namespace {

using tree::refuse;
using tree::follow;
using tree::isNull;
using tree::setKey;

using blocks::PathStep;

// Keys and filler values an edit adds: plain texts.
yaml::NodePtr emptyText() { return yaml::NewScalar(""); }

// The new node goes out with its tag blank, whatever the constructor put there. Used both for the
// mapping that replaces a shorthand scalar and for containers made on the way down.
yaml::NodePtr container(yaml::Kind k) {
    yaml::NodePtr n = k == yaml::MappingNode ? yaml::NewMapping() : yaml::NewSequence();
    n->Tag.clear();
    return n;
}

bool rowHalf(std::string_view k) { return k == "key" || k == "value"; }

// A row's key renamed keeps its node, style and comments. A number or other non-text tag the
// reader resolved from the old text goes: 5 renamed Milk must not be written !!int Milk.
void renameKey(yaml::Node& key, const std::string& text) {
    key.Value = text;
    // A tag written out in the source (TaggedStyle) stays, and so does !!str, which suits text of
    // any form.
    if (!(key.Style & yaml::TaggedStyle) && key.Tag != "!!str") key.Tag.clear();
}

}  // namespace

// Builds the place named in refusals: the steps items, 2, price give "items[2].price". The dot is
// left out only in front of a key that opens the text, and an empty path reads "the block".
std::string pathString(std::span<const PathStep> steps) {
    std::string s;
    for (const PathStep& st : steps) {
        if (st.isIndex()) {
            s += "[" + std::to_string(st.Index) + "]";
        } else {
            if (!s.empty()) s += '.';
            s += st.Key;
        }
    }
    return s.empty() ? "the block" : s;
}

// Builds the mapping a shorthand scalar stands for and leaves the scalar itself alone. Where steps
// lead to a block, "type: text" comes first, so a scalar Hi with the field f becomes {type: text,
// f: Hi}; elsewhere it is just {f: Hi}.
yaml::NodePtr expand(const yaml::Node& scalar, std::string_view field, std::string_view kind,
                     const std::vector<PathStep>& steps) {
    yaml::NodePtr m = container(yaml::MappingNode);
    if (blocks::IsBlockAt(kind, steps)) {
        m->Content.push_back(yaml::NewScalar("type"));
        m->Content.push_back(yaml::NewScalar("text"));
    }
    // A separate copy is needed because setPath moves the finished mapping over this very scalar;
    // linking the original node would make the mapping contain itself. The position in the source
    // is zeroed on the copy only.
    auto copy = std::make_shared<yaml::Node>(scalar);
    copy->Line = 0;
    copy->Column = 0;
    m->Content.push_back(yaml::NewScalar(std::string(field)));
    m->Content.push_back(copy);
    return m;
}

// Walks down from block one step at a time; each round writes and returns, moves node one level
// down, or refuses. A null value means removal for a list item or a whole row, but empty text for
// the value half of a row. A list item or row value is linked into the tree as the caller's node,
// not copied.
void setPath(yaml::Node& block, std::string_view kind, const std::vector<PathStep>& steps,
             const yaml::NodePtr& value) {
    if (steps.empty()) refuse("set: no field");
    yaml::Node* node = &block;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PathStep& step = steps[i];
        const bool last = i + 1 == steps.size();
        // The path down to node, without the current step: it names the container in refusals and
        // tells the blocks lookups where in the block they are.
        const std::vector<PathStep> before(steps.begin(), steps.begin() + std::ptrdiff_t(i));
        node = follow(node);

        if (!step.isIndex()) {
            const std::string& key = step.Key;
            if (node->Kind == yaml::ScalarNode) {
                // A shorthand scalar: the field it fills, and the mapping it stands for.
                const std::string_view field = blocks::shorthand(blocks::typeAt(kind, before));
                if (field.empty()) refuse("set: %s is a single value, it has no %s", pathString(before), key);
                // Writing the very field the scalar stands for keeps the shorthand: only text, tag
                // and style change on the existing node. A list or mapping as the value doesn't
                // fit in a scalar, so it falls through to the expansion below.
                if (key == field && last) {
                    if (!value) refuse("set: %s can't be empty", pathString(steps));
                    if (value->Kind == yaml::ScalarNode) {
                        node->Value = value->Value;
                        node->Tag = value->Tag;
                        node->Style = value->Style;
                        return;
                    }
                }
                // Overwritten in place: whatever holds the scalar now holds the mapping.
                *node = std::move(*expand(*node, field, kind, before));
            }
            // Not an else: a scalar expanded just above is a mapping by now and takes the same
            // step here.
            if (node->Kind == yaml::MappingNode) {
                // A row written as the one pair {Milk: 2}.
                if (rowHalf(key) && yaml::KeyIndex(*node, "key") < 0 && node->Content.size() == 2 &&
                    !blocks::HasField(kind, before, key)) {
                    // Content holds [Milk, 2] for this row, so writing Tea to "key" gives {Tea: 2}
                    // and writing 3 to "value" gives {Milk: 3}.
                    if (key == "key") {
                        if (!last || !value || value->Kind != yaml::ScalarNode) refuse("set: a key is a single value");
                        renameKey(*node->Content[0], value->Value);
                        return;
                    }
                    if (last) {
                        node->Content[1] = value ? value : emptyText();
                        return;
                    }
                    node = node->Content[1].get();
                    continue;
                }
                if (last) {
                    setKey(*node, key, value);
                    return;
                }
                const int k = yaml::KeyIndex(*node, key);
                yaml::NodePtr child = k >= 0 ? node->Content[std::size_t(k) + 1] : nullptr;
                // A key with a null value counts as missing, but its new container goes into the
                // old slot, so the key keeps its place among the others.
                if (!child || isNull(child)) {
                    // The next step decides the kind, and it exists because the last step returned
                    // above. With a missing, the path a[0] makes an empty list that the next round
                    // can append to.
                    child = container(steps[i + 1].isIndex() ? yaml::SequenceNode : yaml::MappingNode);
                    if (k >= 0) {
                        node->Content[std::size_t(k) + 1] = child;
                    } else {
                        node->Content.push_back(yaml::NewScalar(key));
                        node->Content.push_back(child);
                    }
                }
                // The raw pointer outlives child because the parent's Content holds the node too.
                node = child.get();
                continue;
            }
            if (node->Kind == yaml::SequenceNode && node->Content.size() == 2 && rowHalf(key)) {
                // A row written as the list [key, value].
                const std::size_t j = key == "key" ? 0 : 1;
                if (last) {
                    // Clearing a half writes empty text rather than erasing it: with one item
                    // left, the list would no longer pass the size test that marks it as a row.
                    node->Content[j] = value ? value : emptyText();
                    return;
                }
                node = node->Content[j].get();
                continue;
            }
            refuse("set: %s has no %s", pathString(before), key);
        }

        const int64_t at = step.Index;
        if (node->Kind == yaml::SequenceNode) {
            auto& c = node->Content;
            const auto size = int64_t(c.size());
            // With three items, index 3 appends when it is the last step, but is refused in the
            // middle of a path, where there is nothing to descend into.
            if (at > size || (at == size && !last)) refuse("set: %s has no item %d", pathString(before), at);
            if (!last) {
                node = c[std::size_t(at)].get();
                continue;
            }
            if (!value) {
                // Removing the item just past the end changes nothing.
                if (at < size) c.erase(c.begin() + at);
            } else if (at == size) {
                c.push_back(value);
            } else {
                c[std::size_t(at)] = value;
            }
            return;
        }
        if (node->Kind == yaml::MappingNode) {
            auto& c = node->Content;
            // Keys and values alternate in Content: six nodes are three rows, and row 1 has its
            // key at 2 and its value at 3.
            const auto rows = int64_t(c.size() / 2);
            if (at >= rows) refuse("set: %s has no row %d", pathString(before), at);
            const std::size_t k = std::size_t(at) * 2;
            if (last) {
                if (value) refuse("set: write a row's key or value");
                // Key and value go together, or the later pairs would shift by one.
                c.erase(c.begin() + std::ptrdiff_t(k), c.begin() + std::ptrdiff_t(k) + 2);
                return;
            }
            // This round uses up the next step as well, so exactly one more must follow, and it
            // must name a half of the row.
            if (i + 2 != steps.size() || !rowHalf(steps[i + 1].Key)) refuse("set: a row has a key and a value");
            if (steps[i + 1].Key == "value") {
                c[k + 1] = value ? value : emptyText();
                return;
            }
            if (!value || value->Kind != yaml::ScalarNode) refuse("set: a key is a single value");
            // An unchanged key has to leave before the duplicate check, which would find this same
            // row and refuse.
            if (value->Value == c[k]->Value) return;
            if (yaml::KeyIndex(*node, value->Value) >= 0) refuse("set: there is already a row %q", value->Value);
            renameKey(*c[k], value->Value);
            return;
        }
        refuse("set: %s isn't a list", pathString(before));
    }
}

}  // namespace studio
