// What a template's blocks do with the names they mention: which parameters they use, which
// keys of a value and of the items they loop over, and the words conditions compare them with.
// Expansion holds the values given against it; Lint tells the author of what no block uses.
#include <re2/re2.h>

#include <algorithm>

#include "blocks/decoder.h"
#include "blocks/template_internal.h"
#include "text/format.h"
#include "text/strings.h"

namespace blocks {

namespace {

// The walk of the blocks, with the loop variables in scope and a bound on the nodes it visits
// (aliases may make a small file stand for a large tree).
struct Walk {
    Uses& out;
    int64_t left = kMaxExpandNodes;
    std::vector<std::pair<std::string, Use*>> scope;  // loop variables, innermost last

    Use& root(std::string_view name) {
        for (auto it = scope.rbegin(); it != scope.rend(); ++it)
            if (it->first == name) return *it->second;
        auto& u = out.names[std::string(name)];
        if (!u) u = std::make_unique<Use>();
        return *u;
    }

    // The use of a dotted name: its first part a loop variable or a top-level name.
    Use& at(std::string_view dotted) {
        const std::vector<std::string_view> parts = text::Split(dotted, ".");
        Use* u = &root(parts.front());
        for (size_t i = 1; i < parts.size(); ++i) {
            auto& k = u->keys[std::string(parts[i])];
            if (!k) k = std::make_unique<Use>();
            u = k.get();
        }
        return *u;
    }

    void placeholders(std::string_view text) {
        if (text.find("{{") == std::string_view::npos) return;
        re2::StringPiece in(text.data(), text.size()), name;
        while (re2::RE2::FindAndConsume(&in, placeholder(), &name))
            at(std::string_view(name.data(), name.size())).whole = true;
    }

    // A condition, read as evalIf reads it.
    void condition(const yaml::Node* c) {
        c = deref(c);
        if (c == nullptr) return;
        if (c->Kind == yaml::SequenceNode) {
            for (const yaml::NodePtr& p : c->Content) condition(p.get());
            return;
        }
        if (c->Kind != yaml::ScalarNode) return;
        for (std::string_view part : text::Split(text::TrimSpace(c->Value), " and ")) {
            const CondPart p = readCondPart(part);
            if (p.kind == CondPart::Equals && !p.name.empty()) {
                std::vector<std::string>& words = at(p.name).words;
                if (std::find(words.begin(), words.end(), p.word) == words.end()) words.push_back(p.word);
            } else if (p.kind == CondPart::Set) {
                at(p.name).whole = true;  // tested for being set: any value will do
            }
        }
    }

    void loop(const yaml::Node& m, int depth) {
        if (yaml::NodePtr c = yaml::Lookup(m, "if")) condition(c.get());
        const yaml::NodePtr src = yaml::Follow(yaml::Lookup(m, "each"));
        Use spare;  // the items of a literal list, or of a name that is no list
        Use* items = &spare;
        if (src != nullptr && src->Kind == yaml::ScalarNode) {
            const auto w = wholePlaceholder(src->Value);
            Use& list = at(w ? std::string_view(*w) : std::string_view(src->Value));
            if (!list.items) list.items = std::make_unique<Use>();
            items = list.items.get();
        }
        std::string var = "it";
        if (const int i = yaml::KeyIndex(m, "as"); i >= 0 && m.Content[size_t(i) + 1] != nullptr)
            var = m.Content[size_t(i) + 1]->Value;
        const yaml::NodePtr body = yaml::Lookup(m, "do");
        if (body == nullptr) return;
        scope.emplace_back(var, items);
        node(body.get(), depth + 1);
        scope.pop_back();
    }

    void node(const yaml::Node* n, int depth) {
        n = deref(n);
        if (n == nullptr || depth > kMaxSubstDepth || --left < 0) {
            out.complete = false;
            return;
        }
        switch (n->Kind) {
        case yaml::ScalarNode:
            placeholders(n->Value);
            return;
        case yaml::SequenceNode:
            for (const yaml::NodePtr& c : n->Content) node(c.get(), depth + 1);
            return;
        case yaml::MappingNode:
            if (yaml::KeyIndex(*n, "each") >= 0) return loop(*n, depth);
            for (const auto& [k, v] : yaml::Pairs(*n)) {
                if (k->Value == "if") {
                    condition(v.get());
                } else {
                    node(v.get(), depth + 1);
                }
            }
            return;
        default:
            return;
        }
    }
};

std::vector<std::string> keysOf(const Use& u) {
    std::vector<std::string> names;
    for (const auto& [k, v] : u.keys) names.push_back(k);
    return names;
}

// A parameter written with single braces, {name} or {name.key}, where the double ones were meant.
const re2::RE2& singleBraces() {
    static const re2::RE2 re(R"((?:^|[^{])\{\s*([A-Za-z_][A-Za-z0-9_]*)(?:\.[A-Za-z0-9_]+)*\s*\}(?:$|[^}]))");
    return re;
}

// Every text of the blocks that holds a declared parameter in single braces, at its place.
void singles(const Template& t, const yaml::Node* n, const std::string& path, int depth, int64_t& left,
             std::vector<Error>& out) {
    n = deref(n);
    if (n == nullptr || depth > kMaxSubstDepth || --left < 0) return;
    if (n->Kind == yaml::ScalarNode) {
        re2::StringPiece in(n->Value), name;
        while (re2::RE2::FindAndConsume(&in, singleBraces(), &name)) {
            const std::string p(name.data(), name.size());
            if (t.Find(p) == nullptr) continue;
            out.emplace_back(path, n->Line, text::Format("{%s} prints as written", p),
                             text::Format("write {{%s}} to use the parameter", p));
            return;  // once a text
        }
    } else if (n->Kind == yaml::SequenceNode) {
        for (size_t i = 0; i < n->Content.size(); ++i)
            singles(t, n->Content[i].get(), text::Format("%s[%d]", path, i), depth + 1, left, out);
    } else if (n->Kind == yaml::MappingNode) {
        for (const auto& [k, v] : yaml::Pairs(*n)) singles(t, v.get(), path + "." + k->Value, depth + 1, left, out);
    }
}

}  // namespace

Uses usesOf(const yaml::NodePtr& blocks) {
    Uses u;
    Walk w{u};
    if (blocks != nullptr) w.node(blocks.get(), 0);
    return u;
}

const Use* Uses::of(std::string_view name) const {
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second.get();
}

void checkUse(const yaml::Node* v, const Use& u, const std::string& path, int depth, std::vector<Error>& out) {
    v = deref(v);
    if (v == nullptr || u.whole || depth > kMaxSubstDepth) return;
    switch (v->Kind) {
    case yaml::ScalarNode:
        // Conditions compare with their words; a value near one of them, and none, was that word
        // mistyped (any other value takes the branch for none).
        if (!u.words.empty() && std::find(u.words.begin(), u.words.end(), v->Value) == u.words.end()) {
            if (auto c = closest(v->Value, u.words))
                out.emplace_back(path, 0, text::Format("%q is not allowed", v->Value), "did you mean " + *c + "?");
        }
        return;
    case yaml::MappingNode:
        if (u.keys.empty()) return;
        for (const auto& [k, val] : yaml::Pairs(*v)) {
            const std::string at = path + "." + k->Value;
            if (auto it = u.keys.find(k->Value); it != u.keys.end()) {
                checkUse(val.get(), *it->second, at, depth + 1, out);
            } else {
                out.emplace_back(at, 0, "unknown field", suggest(k->Value, keysOf(u)));
            }
        }
        return;
    case yaml::SequenceNode:
        if (!u.items) return;
        for (size_t i = 0; i < v->Content.size(); ++i)
            checkUse(v->Content[i].get(), *u.items, text::Format("%s[%d]", path, i), depth + 1, out);
        return;
    default:
        return;
    }
}

std::vector<Error> Template::Lint() const {
    std::vector<Error> braces, out;
    int64_t left = kMaxExpandNodes;
    if (Blocks != nullptr) singles(*this, Blocks.get(), "blocks", 0, left, braces);
    const Uses worked = Used == nullptr ? usesOf(Blocks) : Uses{};
    const Uses& u = Used == nullptr ? worked : *Used;
    // A template that hands over may declare what the others use; a parameter written in
    // single braces is said there.
    if (u.complete && !Delegate) {
        for (const Param& p : Params) {
            const Use* use = u.of(p.Name);
            if ((use != nullptr && use->any()) || !p.Sets.empty()) continue;
            const std::string single = "{" + p.Name + "} prints as written";
            if (std::any_of(braces.begin(), braces.end(), [&](const Error& e) { return e.Msg == single; })) continue;
            out.emplace_back("params." + p.Name, 0, "no block uses it",
                             text::Format("write {{%s}} where it should print", p.Name));
        }
    }
    out.insert(out.end(), braces.begin(), braces.end());
    return out;
}

}  // namespace blocks
