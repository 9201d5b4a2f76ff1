// What a template's blocks do with the names they mention: which parameters they use, which
// keys of a value and of the items they loop over, and the words conditions compare them with.
// Expansion holds the values given against it; Lint tells the author of what no block uses.
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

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

// The author's slips in the texts of a template's blocks: placeholders that name nothing or reach
// into a value without keys, and text that looks like a placeholder but isn't one ({title},
// {{title}, {{{title}}}, {{title|upper}}), each at its place and line. Names are known when the
// template declares them, a sets fills them or a loop around the text makes them.
class Slips {
public:
    // A template of many texts could hold a slip in each: enough are said to show the way.
    static constexpr size_t kMaxSlips = 100;

    explicit Slips(const Template& t) : t_(t) {
        for (const Param& p : t.Params) {
            known_.push_back(p.Name);
            declared_.push_back(p.Name);
            for (const auto& [value, names] : p.Sets)
                for (const auto& [name, node] : names) known_.push_back(name);
        }
    }

    std::vector<Error> out;
    std::set<std::string, std::less<>> meant;  // parameters a slip was meant to use
    bool complete = true;  // false when the walk stopped at its bound: then nothing is judged
    size_t more = 0;       // slips past kMaxSlips, only counted

    void node(const yaml::Node* n, const std::string& path, int depth) {
        n = deref(n);
        if (n == nullptr) return;
        if (depth > kMaxSubstDepth || --left_ < 0) {
            complete = false;
            return;
        }
        // A text met again through an alias is the same text, said once at its first place.
        if (n->Kind == yaml::ScalarNode) {
            if (seen_.insert(n).second) text(*n, path);
            return;
        }
        if (n->Kind == yaml::SequenceNode) {
            // A join's first item is its separator, used as written.
            for (size_t i = n->Tag == "!join" ? 1 : 0; i < n->Content.size(); ++i)
                node(n->Content[i].get(), text::Format("%s[%d]", path, i), depth + 1);
            return;
        }
        if (n->Kind != yaml::MappingNode) return;
        // {{title}} without quotes: the decoder says so; the name is used all the same.
        if (n->Content.size() == 2 && deref(n->Content[0].get()) != nullptr &&
            deref(n->Content[0].get())->Kind == yaml::MappingNode) {
            for (const auto& [k, v] : yaml::Pairs(*deref(n->Content[0].get())))
                if (k->Kind == yaml::ScalarNode) meant.insert(root(k->Value));
        }
        if (yaml::KeyIndex(*n, "each") >= 0) return loop(*n, path, depth);
        for (const auto& [k, v] : yaml::Pairs(*n))
            if (k->Value != "if") node(v.get(), path + "." + k->Value, depth + 1);
    }

private:
    const Template& t_;
    std::vector<std::string> known_, declared_;
    std::vector<std::string> scope_;  // loop variables, innermost last
    int64_t left_ = kMaxExpandNodes;
    std::unordered_set<const yaml::Node*> seen_;
    std::set<std::pair<std::string, std::string>> said_;  // path and message

    static bool textToken(std::string_view name) {
        return name == "today" || name == "now" || name == "time" || name == "date" || name == "label";
    }

    static std::string root(std::string_view dotted) { return std::string(dotted.substr(0, dotted.find('.'))); }

    bool knows(std::string_view name) const {
        const auto has = [name](const std::vector<std::string>& v) {
            return std::find(v.begin(), v.end(), name) != v.end();
        };
        return has(known_) || has(scope_);
    }

    std::vector<std::string> candidates() const {
        std::vector<std::string> c = scope_;
        c.insert(c.end(), known_.begin(), known_.end());
        return c;
    }

    void add(const std::string& path, int line, std::string msg, std::string hint) {
        if (!said_.emplace(path, msg).second) return;
        if (out.size() < kMaxSlips) out.emplace_back(path, line, std::move(msg), std::move(hint));
        else ++more;
    }

    // A name that is no parameter, written as shown: what it was likely meant to be.
    void noParam(std::string_view name, const std::string& shown, const std::string& path, int line) {
        std::string hint;
        if (auto c = closest(root(name), candidates())) {
            hint = "did you mean " + *c + std::string(name.substr(root(name).size())) + "?";
            meant.insert(*c);
        } else if (!declared_.empty()) {
            std::vector<std::string> sorted = declared_;
            std::sort(sorted.begin(), sorted.end());
            hint = "params: " + text::Join(sorted, ", ");
        }
        add(path, line, shown + " names no param", hint);
    }

    void text(const yaml::Node& n, const std::string& path) {
        if (n.Value.find('{') == std::string::npos) return;
        for (const BraceRun& r : braceRuns(n.Value)) {
            const std::string first = root(r.name);
            if (r.placeholder()) {
                if (!knows(first)) {
                    noParam(r.name, "{{" + std::string(r.name) + "}}", path, n.Line);
                } else if (r.name.size() > first.size()) {
                    keys(r.name, first, path, n.Line);
                }
                continue;
            }
            // One brace either side is a slip only around a name the template knows, and never a
            // text token ({today}, {date:+1d}, {label:total}), which prints as a date or a label.
            if (r.open == 1 && r.close == 1 && (!knows(first) || r.rest.starts_with(":") || textToken(r.name)))
                continue;
            std::string meantName(r.name);
            if (knows(first)) {
                meant.insert(first);
            } else if (auto c = closest(first, candidates())) {
                meantName = *c + std::string(r.name.substr(first.size()));
                meant.insert(*c);
            }
            const std::string fix = "{{" + meantName + "}}";
            if (!r.rest.empty()) {
                add(path, n.Line, text::Format("%s prints as written", r.text),
                    "a placeholder holds a name only: write " + fix);
            } else if (r.open >= 2 && r.close >= 2) {
                add(path, n.Line, text::Format("%s prints braces around the value", r.text), "write " + fix);
            } else {
                add(path, n.Line, text::Format("%s prints as written", r.text), "write " + fix + " to use the parameter");
            }
        }
    }

    // {{who.name}} where who is a parameter whose values have no keys.
    void keys(std::string_view name, const std::string& first, const std::string& path, int line) {
        if (std::find(scope_.begin(), scope_.end(), first) != scope_.end()) return;
        const Param* p = t_.Find(first);
        if (p == nullptr || p->Type == "any") return;
        add(path, line, text::Format("{{%s}} prints nothing: %s is a %s param, whose value has no keys", name, first,
                                     p->Type),
            text::Format("write {{%s}}, or make %s an any param", first, first));
    }

    void loop(const yaml::Node& m, const std::string& path, int depth) {
        if (const int i = yaml::KeyIndex(m, "each"); i >= 0) {
            const yaml::Node* src = deref(m.Content[size_t(i) + 1].get());
            if (src != nullptr && src->Kind == yaml::ScalarNode) {
                const auto w = wholePlaceholder(src->Value);
                const std::string name = w ? *w : src->Value;
                if (!name.empty() && !knows(root(name))) noParam(name, src->Value, path + ".each", src->Line);
            }
        }
        std::string var = "it";
        if (const int i = yaml::KeyIndex(m, "as"); i >= 0 && m.Content[size_t(i) + 1] != nullptr)
            var = m.Content[size_t(i) + 1]->Value;
        const int d = yaml::KeyIndex(m, "do");
        if (d < 0) return;
        scope_.push_back(var);
        scope_.push_back(var + "_n");
        node(m.Content[size_t(d) + 1].get(), path + ".do", depth + 1);
        scope_.resize(scope_.size() - 2);
    }
};

// What to write in place of a document setting declared as a parameter and used by no block.
const std::map<std::string, std::string, std::less<>>& settingExamples() {
    static const std::map<std::string, std::string, std::less<>> m = {
        {"paper", "paper=58"},   {"lang", "lang=el"}, {"style", "style=handwritten"},
        {"labels", "labels=\"{total: Sum}\""}, {"title", "title=Groceries"}, {"seed", "seed=7"},
        {"dir", "dir=rtl"},      {"brand", "brand=acme"},
    };
    return m;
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
    Slips slips(*this);
    if (Blocks != nullptr) slips.node(Blocks.get(), "blocks", 0);
    std::vector<Error> out;
    const Uses worked = Used == nullptr ? usesOf(Blocks) : Uses{};
    const Uses& u = Used == nullptr ? worked : *Used;
    // A template that hands over may declare what the others use; a parameter a slip was meant
    // to use is said there.
    if (u.complete && !Delegate) {
        for (const Param& p : Params) {
            const Use* use = u.of(p.Name);
            if ((use != nullptr && use->any()) || !p.Sets.empty() || slips.meant.contains(p.Name)) continue;
            if (auto s = settingExamples().find(p.Name); s != settingExamples().end()) {
                out.emplace_back("params." + p.Name, 0,
                                 text::Format("declaring %s keeps it from setting the document's %s", p.Name, p.Name),
                                 text::Format("leave it undeclared to let %s set it", s->second));
                continue;
            }
            out.emplace_back("params." + p.Name, 0, "no block uses it",
                             text::Format("write {{%s}} where it should print", p.Name));
        }
    }
    if (slips.complete) {
        out.insert(out.end(), slips.out.begin(), slips.out.end());
        if (slips.more > 0) out.emplace_back("blocks", 0, text::Format("and %d more such texts", slips.more));
    }
    return out;
}

}  // namespace blocks
