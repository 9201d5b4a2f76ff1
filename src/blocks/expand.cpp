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

// Document settings a template's values may carry; a param of the same name wins. seed, dir and
// brand are among them, so an example saved from the studio with them expands.
const std::vector<std::string> kSettings = {"lang", "style", "paper", "labels", "title", "seed", "dir", "brand"};

[[noreturn]] void refuse(const std::string& msg) { throw std::invalid_argument(msg); }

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

    if (t.Delegate) {
        yaml::NodePtr choice;
        if (auto it = given.find(t.Delegate->Param); it != given.end()) {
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
        const auto& [val, raw] = given.find(k)->second;
        const int line = val != nullptr ? val->Line : 0;
        if (const Param* p = t.Find(k)) {
            try {
                values[k] = coerce(*p, val);
            } catch (const std::invalid_argument& e) {
                errs.List.emplace_back(k, line, e.what());
            }
        } else if (std::find(kSettings.begin(), kSettings.end(), k) != kSettings.end()) {
            out->Content.push_back(yaml::NewScalar(k, "!!str"));
            out->Content.push_back(val != nullptr ? val : yaml::NewScalar("", "!!null"));
        } else {
            std::string hint = suggest(k, names);
            if (hint.starts_with("fields here:")) hint = "params:" + hint.substr(12);
            errs.List.emplace_back(k, line, text::Format("template %s has no param %q", t.Name, k), hint);
        }
    }
    for (const Param& p : t.Params) {
        if (values.count(p.Name) > 0 || given.count(p.Name) > 0) continue;
        if (p.Required) {
            std::string hint;
            if (p.Name == t.Positional) hint = text::Format("scrivlet %s \"...\"", t.Name);
            errs.List.emplace_back(p.Name, 0, text::Format("template %s needs %s", t.Name, p.Name), hint);
        } else if (p.Default != nullptr) {
            try {
                values[p.Name] = coerce(p, p.Default);
            } catch (const std::invalid_argument&) {
                values[p.Name] = nullptr;  // a default of the wrong type leaves the name without a value
            }
        }
    }
    if (!errs.empty()) throw errs;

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
    yaml::NodePtr m = yaml::Follow(params);
    if (m != nullptr && (m->Kind == yaml::NoKind || isNull(m.get()))) m = nullptr;
    if (m != nullptr && m->Kind != yaml::MappingNode) {
        throw one("", m->Line,
                  text::Format("template %s expects an object of params, got %s", t.Name, kindName(m.get())));
    }
    return own(t, m.get(), finder, b, delegations);
}

yaml::NodePtr Template::Expand(const yaml::NodePtr& params, const TemplateFinder& finder) const {
    ExpandBudget b;
    try {
        return expandTemplate(*this, params, finder, b, 0);
    } catch (const BudgetExceeded& e) {
        throw one("", 0, text::Format("template %s is too large to expand: %s", Name, e.what()),
                  "use fewer or shorter values");
    }
}

yaml::NodePtr coerce(const Param& p, const yaml::NodePtr& value) {
    const yaml::NodePtr v = yaml::Follow(value);
    if (v == nullptr || v->Kind == yaml::NoKind || isNull(v.get())) return nullptr;
    const bool scalar = v->Kind == yaml::ScalarNode;
    const std::string& t = p.Type;
    if (t == "date") {
        if (!scalar) refuse(text::Format("%s should be a date or true, got %s", p.Name, kindName(v.get())));
    } else if (t == "list") {
        if (scalar) {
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
        yaml::NodePtr out = yaml::NewScalar(*bv ? "true" : "false", "!!bool");
        out->Line = v->Line;
        out->Column = v->Column;
        return out;
    }
    if (!p.Enum.empty()) {
        const std::string s = scalar ? v->Value : std::string();
        if (std::find(p.Enum.begin(), p.Enum.end(), s) == p.Enum.end()) {
            std::string tail;
            if (auto c = closest(s, p.Enum)) tail = "; did you mean " + *c + "?";
            refuse(text::Format("%s can't be %q; use one of %s%s", p.Name, s, text::Join(p.Enum, ", "), tail));
        }
    }
    return v;
}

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
