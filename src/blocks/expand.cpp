// Template expansion: parameter values checked against their declarations, defaults, sets
// and delegation, then the template's blocks anchored and substituted into a document tree.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "blocks/decoder.h"
#include "blocks/files.h"
#include "blocks/template_internal.h"
#include "sys/number.h"
#include "text/format.h"
#include "text/strings.h"

namespace blocks {

namespace {

// Turns a template and its given parameters into a plain document tree of version, settings and
// blocks. Template::Expand and Build go through expandWithin to expandTemplate, which settles the
// form of the parameters, and on to own, which does the work or delegates by calling
// expandTemplate again. A value coerce can't take raises std::invalid_argument, which own files
// under the parameter's name and throws together with the other problems. When the tree doesn't
// decode, Build expands once more with provenance recorded, so that blame can trace problems back
// to given values. One ExpandBudget is shared by a whole expansion, delegations included.
[[noreturn]] void refuse(const std::string& msg) { throw std::invalid_argument(msg); }

// Wraps a lone problem as a list, so callers catch the same type whether one thing went wrong or
// several.
Errors one(std::string path, int line, std::string msg, std::string hint = {}) {
    return Errors({Error(std::move(path), line, std::move(msg), std::move(hint))});
}

std::string textOf(const yaml::Node* n) {
    return n != nullptr && n->Kind == yaml::ScalarNode ? n->Value : std::string();
}

// The nodes of one expansion: the given parameters, then the blocks.
yaml::NodePtr own(const Template& t, const yaml::Node* m, const TemplateFinder& finder,
                  ExpandBudget& b, int delegations) {
    // The given values by name, in order; a repeated key keeps its place and takes the last value.
    std::vector<std::string> keys;
    std::map<std::string, std::pair<yaml::NodePtr, const yaml::Node*>, std::less<>> given;
    if (m != nullptr) {
        for (const auto& [key, value] : yaml::Pairs(*m)) {
            const std::string& k = key->Value;
            if (given.find(k) == given.end()) keys.push_back(k);
            given[k] = {yaml::Follow(value), value.get()};
        }
    }

    // Delegation is settled before anything is checked, so the given values reach the target as
    // written and are held against its declarations, not this template's. A choice that matches no
    // entry in To falls through to this template's own blocks.
    if (t.Delegate) {
        yaml::NodePtr choice;
        if (auto it = given.find(t.Delegate->Param); it != given.end()) {
            // A parameter given as null still counts as given, so the default isn't consulted.
            choice = it->second.first;
        } else if (const Param* p = t.Find(t.Delegate->Param)) {
            choice = p->Default;
        }
        if (choice != nullptr) {
            if (auto to = t.Delegate->To.find(textOf(choice.get())); to != t.Delegate->To.end()) {
                if (!finder) {
                    throw one(t.Delegate->Param, 0,
                              text::Format("%s delegates to the template %s, and an x- block can't delegate", t.Name,
                                           to->second));
                }
                // Each hop drops the deciding parameter, but a default can still choose the next
                // target, so templates may lead back to one another. This bound ends such a
                // recursion.
                if (delegations >= kMaxDelegations) {
                    throw one("", 0,
                              text::Format("template %s delegates more than %d times in a row", t.Name,
                                           kMaxDelegations),
                              "check the delegate: of the templates for a loop");
                }
                std::shared_ptr<const Template> target = finder(to->second);
                if (target == nullptr) {
                    throw one("", 0, text::Format("template %s delegates to %s, which doesn't exist", t.Name,
                                                  to->second));
                }
                // A new mapping is built rather than the given one changed, since Build may expand
                // the same parameters a second time. The deciding parameter stays behind; its job
                // is done, and a target that doesn't declare it would refuse it.
                yaml::NodePtr rest = yaml::NewMapping();
                if (m != nullptr) {
                    for (const auto& [k, v] : yaml::Pairs(*m)) {
                        if (k->Value == t.Delegate->Param) continue;
                        rest->Content.push_back(k);
                        rest->Content.push_back(v);
                    }
                }
                return expandTemplate(*target, rest, finder, b, delegations + 1);
            }
        }
    }

    yaml::NodePtr out = yaml::NewMapping();
    out->Content.push_back(yaml::NewScalar("version", "!!str"));
    out->Content.push_back(yaml::NewScalar("1", "!!int"));
    Errors errs;
    Values values;
    std::vector<std::string> names;
    for (const Param& p : t.Params) names.push_back(p.Name);

    for (const std::string& k : keys) {
        // The lookup can't miss: keys holds just the names put into given.
        const auto& [val, raw] = given.find(k)->second;
        const int line = val != nullptr ? val->Line : 0;
        if (const Param* p = t.Find(k)) {
            try {
                // When coerce throws, values gets no entry for the name. A null is stored as a
                // null pointer, a name without a value.
                values[k] = coerce(*p, val);
            } catch (const std::invalid_argument& e) {
                errs.List.emplace_back(k, line, e.what());
            }
        } else if (std::find(kDocSettings.begin(), kDocSettings.end(), k) != kDocSettings.end()) {
            // A document setting is passed through to the output unchecked, for the document's
            // decoder to judge. A parameter declared under the same name takes precedence, as it
            // is looked up first.
            out->Content.push_back(yaml::NewScalar(k, "!!str"));
            out->Content.push_back(val != nullptr ? val : yaml::NewScalar("", "!!null"));
        } else {
            std::string hint = suggest(k, names);
            // The first 12 characters are exactly "fields here:", wording meant for blocks; the
            // list after them is kept.
            if (hint.starts_with("fields here:")) hint = "params:" + hint.substr(12);
            errs.List.emplace_back(k, line, text::Format("template %s has no param %q", t.Name, k), hint);
        }
    }
    for (const Param& p : t.Params) {
        // Looking in given as well keeps a refused value from being reported a second time as
        // missing, or from being replaced by the default.
        if (values.count(p.Name) > 0 || given.count(p.Name) > 0) continue;
        if (p.Required) {
            // How to give it where the values come from: the block's fields, or the command line.
            std::string hint = text::Format("give it as %s=...", p.Name);
            if (b.block) {
                hint = text::Format("give the block %s: ...", p.Name);
            } else if (p.Name == t.Positional) {
                hint = text::Format("scrivlet %s \"...\"", t.Name);
            }
            errs.List.emplace_back(p.Name, 0, text::Format("template %s needs %s", t.Name, p.Name), hint);
        } else if (p.Default != nullptr) {
            try {
                values[p.Name] = coerce(p, p.Default);
            } catch (const std::invalid_argument&) {
                values[p.Name] = nullptr;  // a default of the wrong type leaves the name without a value
            }
        }
    }
    // Values the blocks read by key or compare with words are held against those uses, as the
    // decoder holds a block's fields: a mistyped key or word would otherwise print nothing.
    Uses worked;
    const Uses* uses = t.Used.get();
    // The uses are worked out on the spot when the template carries none; worked is declared
    // outside so that the pointer stays valid for the loop below.
    if (uses == nullptr) uses = &(worked = usesOf(t.Blocks));
    if (uses->complete) {
        // Only given values are held against the uses, not defaults.
        for (const std::string& k : keys) {
            const auto v = values.find(k);
            if (v == values.end() || v->second == nullptr) continue;
            if (const Use* use = uses->of(k)) checkUse(v->second.get(), *use, k, 0, errs.List);
        }
    }
    // Everything wrong with the parameters is reported at once, and substitution below starts only
    // when nothing is.
    if (!errs.empty()) throw errs;
    if (b.prov != nullptr) {
        // The coerced node is indexed, not the one given, because that is what substitution works
        // with. Defaults and the values of sets are left out, as nobody gave them.
        for (const std::string& k : keys)
            if (auto v = values.find(k); v != values.end() && v->second != nullptr) b.prov->index(v->second, k);
    }

    // A parameter's value can set other names: if kind: big sets size to 3, a default size of 1
    // becomes 3, while a size given as 2 stays 2. Declaration order matters: a later parameter
    // overwrites what an earlier one set, and a value set here can trigger the sets of a parameter
    // declared further down, but not of one already passed. Values set this way don't go through
    // coerce.
    for (const Param& p : t.Params) {
        if (p.Sets.empty()) continue;
        auto v = values.find(p.Name);
        if (v == values.end() || v->second == nullptr) continue;
        auto entry = p.Sets.find(scalarText(v->second.get()));
        if (entry == p.Sets.end()) continue;
        for (const auto& [name, node] : entry->second) {
            if (given.count(name) > 0) continue;
            values[name] = node;
        }
    }

    // A delegating template gets here when its deciding parameter has no value or one that To
    // doesn't list.
    if (t.Blocks == nullptr) {
        const std::string msg = text::Format("template %s has no blocks of its own", t.Name);
        if (!t.Delegate) throw one("", 0, msg);
        // A template that only hands over, given nothing to hand over on.
        std::vector<std::string> choices;
        for (const auto& [k, v] : t.Delegate->To) choices.push_back(k);
        throw one(t.Delegate->Param, 0, msg, "give " + t.Delegate->Param + " one of " + text::Join(choices, ", "));
    }
    std::vector<yaml::NodePtr> r = substAll(anchored(t.Blocks, t.Dir, b), values, b);
    yaml::NodePtr list;
    // Blocks that come out as a single sequence are the list already; wrapping them would nest a
    // list in a list. Anything else, such as three separate blocks or none, becomes the content of
    // a new sequence.
    if (r.size() == 1 && r[0]->Kind == yaml::SequenceNode) {
        list = r[0];
    } else {
        list = yaml::NewSequence();
        list->Tag.clear();
        list->Content = std::move(r);
    }
    out->Content.push_back(yaml::NewScalar("blocks", "!!str"));
    out->Content.push_back(list);
    return out;
}

}  // namespace

yaml::NodePtr expandTemplate(const Template& t, const yaml::NodePtr& params, const TemplateFinder& finder,
                             ExpandBudget& b, int delegations) {
    // Missing, empty and null parameters all mean that nothing was given, and own takes a null
    // pointer for that. Aliases are followed first, so an alias to a mapping is as good as the
    // mapping.
    yaml::NodePtr m = yaml::Follow(params);
    if (m != nullptr && (m->Kind == yaml::NoKind || isNull(m.get()))) m = nullptr;
    if (m != nullptr && m->Kind != yaml::MappingNode) {
        throw one("", m->Line,
                  text::Format("template %s expects an object of params, got %s", t.Name, kindName(m.get())));
    }
    return own(t, m.get(), finder, b, delegations);
}

namespace {

yaml::NodePtr expandWithin(const Template& t, const yaml::NodePtr& params, const TemplateFinder& finder,
                           ExpandBudget& b) {
    // The budget can run out at any depth of delegation, yet the message names the template first
    // asked for, since only this outermost call catches it.
    try {
        return expandTemplate(t, params, finder, b, 0);
    } catch (const BudgetExceeded& e) {
        throw one("", 0, text::Format("template %s is too large to expand: %s", t.Name, e.what()),
                  "use fewer or shorter values");
    }
}

// The steps of a problem's path: keys, and list places as "[n]".
std::vector<std::string> pathSteps(std::string_view path) {
    // "items[2].name" gives "items", "[2]" and "name". The brackets stay on a list place so that
    // stepInto can tell it from a mapping key.
    std::vector<std::string> steps;
    std::string cur;
    for (char c : path) {
        if (c == '.' || c == '[') {
            // After a "]" nothing is pending, so the dot in "[2].name" adds no empty step.
            if (!cur.empty()) steps.push_back(std::move(cur));
            cur.clear();
            if (c == '[') cur = "[";
        } else if (c == ']') {
            steps.push_back(cur + "]");
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) steps.push_back(std::move(cur));
    return steps;
}

// The child a step leads to; null when there is none.
yaml::NodePtr stepInto(const yaml::NodePtr& n, const std::string& step) {
    const yaml::NodePtr f = yaml::Follow(n);
    if (f == nullptr) return nullptr;
    if (step.starts_with("[")) {
        // The brackets are cut off, "[2]" to "2". A place that isn't a number or lies past the end
        // leads nowhere, as does a list step into something that isn't a list.
        const std::optional<int64_t> i = sys::ParseInt(std::string_view(step).substr(1, step.size() - 2));
        if (f->Kind != yaml::SequenceNode || !i || *i < 0 || size_t(*i) >= f->Content.size()) return nullptr;
        return f->Content[size_t(*i)];
    }
    if (f->Kind != yaml::MappingNode) return nullptr;
    return yaml::Lookup(*f, step);
}

// The problem said of the parameter whose value it lies in: the value's place with the path
// under it, or, for what the template made for an item of a given list, the item and what the
// template missed in it. None for a problem of the template's own making.
std::optional<Error> blame(const Template& t, const yaml::NodePtr& tree, const Provenance& prov, const Error& e) {
    // Walks from the root along the problem's path and remembers the deepest node with a recorded
    // origin. The node is looked up before each step and once after the last, so the root and the
    // final node count too. When the path leads to something absent, such as a missing field, the
    // origin found so far stands.
    const std::vector<std::string> steps = pathSteps(e.Path);
    const Provenance::Made* origin = nullptr;
    size_t at = 0;  // the steps taken to the origin
    yaml::NodePtr n = tree;
    for (size_t i = 0;; ++i) {
        if (auto it = prov.made.find(yaml::Follow(n).get()); it != prov.made.end()) {
            origin = &it->second;
            at = i;
            if (origin->copy) break;  // inside a copy, the rest of the path is the value's own
        }
        if (i == steps.size()) break;
        n = stepInto(n, steps[i]);
        if (n == nullptr) break;
    }
    if (origin == nullptr) return std::nullopt;
    const std::string place = prov.path(origin->given);
    std::string rest;
    // Joins the steps below the origin back into a path: "items", "[1]", "name" becomes
    // "items[1].name".
    for (size_t i = at; i < steps.size(); ++i) rest += (steps[i].starts_with("[") || rest.empty() ? "" : ".") + steps[i];
    if (origin->copy) {
        // For an origin at rows[1] and a rest of "name" this gives rows[1].name; a rest that
        // starts with a bracket, or is empty, needs no dot.
        const std::string path = place + (rest.empty() || rest.starts_with("[") ? "" : ".") + rest;
        return Error(path, 0, e.Msg, e.Hint);
    }
    const yaml::Node* v = origin->given;
    const std::string shown = v != nullptr && v->Kind == yaml::ScalarNode ? text::Quote(v->Value) : kindName(v);
    std::string hint = e.Hint;
    // The parameter's own name is what comes before the first dot or bracket: rows for
    // rows[1].name. Its description, if it has one, replaces the hint, which speaks of the
    // template's blocks rather than of the value given.
    const std::string name = place.substr(0, place.find_first_of(".["));
    if (const Param* p = t.Find(name); p != nullptr && !p->Desc.empty()) hint = name + ": " + p->Desc;
    return Error(place, 0,
                 text::Format("the template can't use %s: %s%s", shown, rest.empty() ? "" : rest + ": ", e.Msg), hint);
}

}  // namespace

yaml::NodePtr Template::Expand(const yaml::NodePtr& params, const TemplateFinder& finder) const {
    ExpandBudget b;
    return expandWithin(*this, params, finder, b);
}

Document Template::Build(const yaml::NodePtr& params, const TemplateFinder& finder) const {
    const yaml::NodePtr plain = Expand(params, finder);
    try {
        return FromNode(plain);
    } catch (const Errors& e) {
        // Where the nodes came from is worked out again only for a tree that didn't decode.
        ExpandBudget b;
        // A fresh budget is used because the first expansion spent from its own. The paths in e
        // were made against plain, so they fit this tree only if the finder hands out the same
        // templates again. The tree has to outlive the calls to blame, which look its nodes up by
        // address.
        Provenance prov;
        b.prov = &prov;
        const yaml::NodePtr tree = expandWithin(*this, params, finder, b);
        Errors given, fault;
        for (const Error& err : e.List) {
            if (std::optional<Error> p = blame(*this, tree, prov, err)) {
                // What the template missed in one item is said once for it.
                Error* same = nullptr;
                // Problems join only when place and hint agree and both messages open alike: "the
                // template can't use "milk": qty: A" followed by one on price ends as "... qty: A;
                // price: B".
                for (Error& g : given.List)
                    if (g.Path == p->Path && g.Hint == p->Hint && p->Msg.starts_with("the template can't use ")) same = &g;
                const size_t colon = p->Msg.find(": ");
                if (same != nullptr && colon != std::string::npos && same->Msg.starts_with(p->Msg.substr(0, colon + 2))) {
                    same->Msg += "; " + p->Msg.substr(colon + 2);
                } else {
                    given.List.push_back(std::move(*p));
                }
            } else {
                fault.List.push_back(err);
            }
        }
        // Plain Errors mean that the given values alone are to blame. A single problem of the
        // template's own making turns the whole into a TemplateFault, with the template's problems
        // listed first.
        if (fault.empty()) throw given;
        fault.List.insert(fault.List.end(), given.List.begin(), given.List.end());
        throw TemplateFault(std::move(fault.List));
    }
}

// Checks a value against its declared type and returns the node to use, or null for no value. Most
// types hand back the node itself, aliases followed; a lone list item, a boolean and a date of
// true are replaced by new nodes. A refusal leaves as std::invalid_argument.
yaml::NodePtr coerce(const Param& p, const yaml::NodePtr& value) {
    const yaml::NodePtr v = yaml::Follow(value);
    if (v == nullptr || v->Kind == yaml::NoKind || isNull(v.get())) return nullptr;
    const bool scalar = v->Kind == yaml::ScalarNode;
    const std::string& t = p.Type;
    if (t == "date") {
        if (!scalar) refuse(text::Format("%s should be a date or true, got %s", p.Name, kindName(v.get())));
        // Only a bare true stands for today: a quoted "true" is tagged as text and stays as it is.
        // With an Enum, true has to be among its words like any other value.
        if (v->ShortTag() != "!!str" && parseBool(v.get()) == true && p.Enum.empty()) return todayValue();
    } else if (t == "list") {
        if (scalar) {
            // A single value stands for a list of one, so milk becomes [milk]. The position is
            // copied so that later problems can still name its line.
            yaml::NodePtr l = yaml::NewSequence();
            l->Tag.clear();
            l->Line = v->Line;
            l->Column = v->Column;
            l->Content.push_back(v);
            return l;
        }
        if (v->Kind != yaml::SequenceNode) {
            refuse(text::Format("%s should be a list, got %s", p.Name, kindName(v.get())));
        }
    } else if (t == "text" || t == "string") {
        if (!scalar) refuse(text::Format("%s should be text, got %s", p.Name, kindName(v.get())));
    } else if (t == "number") {
        // Checked but not converted: the node keeps the spelling it was given in.
        if (!scalar || !readFloat64(v->Value)) {
            refuse(text::Format("%s should be a number, got %s", p.Name, kindName(v.get())));
        }
        if (std::string e = inRange(p, v->Value); !e.empty()) refuse(e);
    } else if (t == "integer") {
        if (!scalar || !sys::ParseInt(v->Value)) {
            refuse(text::Format("%s should be a whole number, got %s", p.Name, kindName(v.get())));
        }
        if (std::string e = inRange(p, v->Value); !e.empty()) refuse(e);
    } else if (t == "boolean") {
        std::optional<bool> bv = parseBool(v.get());
        if (!bv) refuse(text::Format("%s should be true or false, got %s", p.Name, kindName(v.get())));
        // Whatever spellings parseBool takes, the template sees just true or false.
        yaml::NodePtr out = yaml::NewScalar(*bv ? "true" : "false", "!!bool");
        out->Line = v->Line;
        out->Column = v->Column;
        return out;
    }
    if (!p.Enum.empty()) {
        // The comparison is with the text as written, so 1.0 doesn't match a choice of 1.
        const std::string s = scalar ? v->Value : std::string();
        if (std::find(p.Enum.begin(), p.Enum.end(), s) == p.Enum.end()) {
            std::string tail;
            if (auto c = closest(s, p.Enum)) tail = "; did you mean " + *c + "?";
            refuse(text::Format("%s can't be %q; use one of %s%s", p.Name, s, text::Join(p.Enum, ", "), tail));
        }
    }
    return v;
}

// Gives the complaint, or an empty string when the value fits. Bounds are inclusive: from 1 to 5,
// 5 passes and 5.5 doesn't. Text that isn't a number passes, since coerce refuses it before
// asking.
std::string inRange(const Param& p, std::string_view t) {
    const std::optional<double> x = readFloat64(t);
    if (!x) return {};
    if (p.Min && p.Max) {
        if (*x < *p.Min || *x > *p.Max) {
            return text::Format("%s should be from %g to %g, got %s", p.Name, *p.Min, *p.Max, t);
        }
    } else if (p.Min) {
        if (*x < *p.Min) return text::Format("%s should be at least %g, got %s", p.Name, *p.Min, t);
    } else if (p.Max) {
        if (*x > *p.Max) return text::Format("%s should be at most %g, got %s", p.Name, *p.Max, t);
    }
    return {};
}

}  // namespace blocks
