// List edits inside a block: whole entries are inserted, removed and moved, so that each
// keeps its own comments and style. A mapping serves as a list of rows (a kv block's rows).
#include "studio/doc.h"
#include "studio/tree.h"
#include "text/error.h"
#include "text/format.h"

namespace studio {

namespace {

using tree::refuse;
using tree::follow;
using tree::isNull;

using blocks::PathStep;

bool hasKey(const yaml::Node& m, std::string_view key) { return yaml::KeyIndex(m, key) >= 0; }

}  // namespace

// Walks steps from start and returns the list's node, which still belongs to the tree, so a change
// through the pointer changes the document. The result is a sequence or a mapping; any other path
// ends in refuse. With create, only the last step may be missing: for steps body, items an absent
// items is made, but an absent body is refused.
yaml::Node* listAt(yaml::Node& start, const std::vector<PathStep>& steps, bool create) {
    yaml::Node* node = &start;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PathStep& step = steps[i];
        node = follow(node);
        if (!step.isIndex() && node->Kind == yaml::MappingNode) {
            const int k = yaml::KeyIndex(*node, step.Key);
            yaml::NodePtr child = k >= 0 ? node->Content[std::size_t(k) + 1] : nullptr;
            // A key written with a null value, such as "items:" with nothing after it, counts as
            // missing, so an add can turn it into a list.
            if (child && !isNull(child)) {
                node = child.get();
                continue;
            }
            if (!create || i + 1 != steps.size()) refuse("no list %s", pathString(steps));
            child = yaml::NewSequence();
            child->Tag.clear();
            // Mapping content alternates key and value. A key that exists keeps its place and gets
            // the new list as its value; otherwise both nodes are appended together, since a lone
            // one would shift each later pair.
            if (k >= 0) {
                node->Content[std::size_t(k) + 1] = child;
            } else {
                node->Content.push_back(yaml::NewScalar(step.Key));
                node->Content.push_back(child);
            }
            node = child.get();
            continue;
        }
        // The value of a row written as a two-item list.
        if (!step.isIndex() && step.Key == "value" && node->Kind == yaml::SequenceNode && node->Content.size() == 2) {
            node = node->Content[1].get();
            continue;
        }
        // An index leads only into a sequence, and must be below its size: with three items, 3 is
        // refused here even when create is set.
        if (step.isIndex() && node->Kind == yaml::SequenceNode && int64_t(node->Content.size()) > step.Index) {
            node = node->Content[std::size_t(step.Index)].get();
            continue;
        }
        refuse("no list %s", pathString(steps));
    }
    // The loop calls follow only before taking a step, so the node it ends on still needs it. With
    // no steps this is start itself.
    node = follow(node);
    if (node->Kind != yaml::SequenceNode && node->Kind != yaml::MappingNode) refuse("%s isn't a list", pathString(steps));
    return node;
}

void listEdit(yaml::Node& block, const std::vector<PathStep>& steps, std::string_view name, int64_t at, int64_t from,
              int64_t to, const yaml::NodePtr& given) {
    yaml::Node* list = listAt(block, steps, name == "list-add");
    const bool rows = list->Kind == yaml::MappingNode;
    // All positions count entries, not nodes. A mapping of three rows holds six nodes, so n is 3
    // and row 2 starts at node 4.
    const std::size_t width = rows ? 2 : 1;
    auto& c = list->Content;
    const auto n = int64_t(c.size() / width);

    if (name == "list-add") {
        // An add never fails on its position: with three entries, -1 and 9 both become 3, the end.
        const int64_t p = at >= 0 && at <= n ? at : n;
        // No value is an empty text, as the edit makes it.
        const yaml::NodePtr value = given ? given : yaml::NewScalar("");
        std::vector<yaml::NodePtr> entry;
        if (!rows) {
            entry = {value};
        } else {
            // A row may arrive as {Milk: 2}, as [Milk, 2] or as plain Milk, which gets an empty
            // value.
            const yaml::Node* v = follow(value.get());
            yaml::NodePtr key, val;
            if (v->Kind == yaml::MappingNode && v->Content.size() == 2) {
                key = v->Content[0];
                val = v->Content[1];
            } else if (v->Kind == yaml::SequenceNode && v->Content.size() == 2) {
                key = v->Content[0];
                val = v->Content[1];
            } else if (v->Kind == yaml::ScalarNode) {
                key = value;
                val = yaml::NewScalar("");
            } else {
                refuse("list-add: a row is a key and a value");
            }
            // A key the rows have already gets primes until it is new: Milk, Milk', Milk''.
            std::string k = key->Value;
            while (hasKey(*list, k)) k += '\'';
            // The key is rebuilt from its text, because primes may have been added; the value node
            // goes in as given.
            entry = {yaml::NewScalar(k), val};
        }
        c.insert(c.begin() + std::ptrdiff_t(std::size_t(p) * width), entry.begin(), entry.end());
    } else if (name == "list-remove") {
        if (from < 0 || from >= n) refuse("list-remove: no item %d (there are %d)", from, n);
        const auto first = c.begin() + std::ptrdiff_t(std::size_t(from) * width);
        c.erase(first, first + std::ptrdiff_t(width));
    } else if (name == "list-move") {
        if (from < 0 || from >= n || to < 0 || to >= n) refuse("list-move: no item %d or %d (there are %d)", from, to, n);
        const auto first = c.begin() + std::ptrdiff_t(std::size_t(from) * width);
        std::vector<yaml::NodePtr> entry(first, first + std::ptrdiff_t(width));
        c.erase(first, first + std::ptrdiff_t(width));
        // The target counts positions after the removal: moving 0 to 2 in A, B, C, D leaves B, C,
        // D and then gives B, C, A, D. The copied pointers in entry keep the nodes alive between
        // the two steps.
        c.insert(c.begin() + std::ptrdiff_t(std::size_t(to) * width), entry.begin(), entry.end());
    }

    // One line cannot hold a mapping entry: the list goes to block form.
    if (list->Style & yaml::FlowStyle)
        for (const yaml::NodePtr& e : c)
            if (e && e->Kind == yaml::MappingNode) {
                list->Style &= ~yaml::FlowStyle;
                break;
            }
}

}  // namespace studio
