// The template file format: reading a template with every problem collected.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "blocks/decoder.h"
#include "blocks/template_internal.h"
#include "sys/number.h"
#include "text/format.h"
#include "text/strings.h"

namespace blocks {

namespace {

// Turns the bytes of a YAML or JSON template into a Template, or throws one TemplateError.
// ParseTemplate walks the root mapping key by key, handing the params mapping to parseParams, and
// both report into the same decoder, so one bad field doesn't stop the rest from being read.
// Checks that span several keys wait until the walk is over, because keys may come in any order.
// Only when the decoder has counted no problem are the uses of the blocks worked out and the
// template returned.
const std::vector<std::string> kTopKeys = {"version",  "kind",   "name",     "description", "positional",
                                           "params",   "delegate", "blocks", "examples"};
// Read only for the spelling hint of an unknown field; the branches in parseParams decide what is
// accepted, so a new key belongs in both places. They also take "description" for "desc".
const std::vector<std::string> kParamKeys = {"type", "desc", "required", "flags", "default",
                                             "enum", "sets", "min",      "max"};

// The text of a node as written; a collection has none.
std::string textOf(const yaml::Node* n) {
    return n != nullptr && n->Kind == yaml::ScalarNode ? n->Value : std::string();
}

// The key/value pairs of a mapping; anything else has none.
template <class F>
void eachPair(const yaml::Node* m, F f) {
    // Callers pass whatever the file held without testing it first: null, a scalar or a list
    // simply yields no pairs.
    if (m == nullptr || m->Kind != yaml::MappingNode) return;
    for (const auto& [k, v] : yaml::Pairs(*m)) f(k.get(), v);
}

// Appends one Param for each pair, in the order of the file. A value is either a bare type word
// (count: integer) or a mapping of fields.
void parseParams(Template& t, decoder& d, const yaml::Node* params) {
    eachPair(params, [&](const yaml::Node* key, const yaml::NodePtr& raw) {
        const yaml::NodePtr def = yaml::Follow(raw);
        Param p;
        p.Name = key->Value;
        const std::string prefix = "params." + p.Name;
        bool bounded = false;  // a min or max was read, an infinite one too
        if (def != nullptr && def->Kind == yaml::ScalarNode) {
            p.Type = def->Value;
        } else {
            eachPair(def.get(), [&](const yaml::Node* k, const yaml::NodePtr& rawVal) {
                const yaml::NodePtr v = yaml::Follow(rawVal);
                const std::string& name = k->Value;
                if (name == "min" || name == "max") {
                    std::optional<double> x;
                    // A list, a mapping or a word that isn't a number leaves x empty, so all of
                    // them get the same message below.
                    if (v != nullptr && v->Kind == yaml::ScalarNode) x = readFloat64(v->Value);
                    if (!x) {
                        d.fail(v.get(), prefix + "." + name, "", "should be a number");
                    } else if (std::isnan(*x)) {
                        // A bound of nan would refuse nothing while looking like a bound.
                        d.fail(v.get(), prefix + "." + name, "leave it out for no bound", "should be a number, not %s",
                               v->Value);
                    } else {
                        // An infinite bound is kept: min inf (or max -inf) refuses every value.
                        (name == "min" ? p.Min : p.Max) = *x;
                        bounded = true;
                    }
                } else if (name == "desc" || name == "description") {
                    p.Desc = textOf(v.get());
                } else if (name == "enum") {
                    if (v != nullptr && v->Kind == yaml::SequenceNode) {
                        // An item that is itself a list or mapping goes in as an empty string,
                        // since textOf gives text for scalars only.
                        for (const auto& item : v->Content) p.Enum.push_back(textOf(deref(item.get())));
                    }
                } else if (name == "sets") {
                    p.Sets.clear();
                    eachPair(v.get(), [&](const yaml::Node* sk, const yaml::NodePtr& sv) {
                        std::map<std::string, yaml::NodePtr> inner;
                        eachPair(deref(sv.get()), [&](const yaml::Node* ik, const yaml::NodePtr& iv) {
                            inner[ik->Value] = iv;
                        });
                        p.Sets[sk->Value] = std::move(inner);
                    });
                } else if (name == "type") {
                    p.Type = textOf(v.get());
                } else if (name == "flags") {
                    // Only the exact text true switches this on; any other value reads as false
                    // without an error. The same holds for required.
                    p.Flags = textOf(v.get()) == "true";
                } else if (name == "default") {
                    p.Default = v;
                } else if (name == "required") {
                    p.Required = textOf(v.get()) == "true";
                } else {
                    d.fail(k, prefix + "." + name, suggest(name, kParamKeys), "unknown field");
                }
            });
        }
        // Waits until all fields are read. A param without a type keeps the default "string" and
        // passes, while a type that is a list has become an empty text and is refused.
        if (std::find(kParamTypes.begin(), kParamTypes.end(), p.Type) == kParamTypes.end()) {
            d.fail(def.get(), prefix + ".type", "one of " + text::Join(kParamTypes, ", "), "unknown type %q",
                   p.Type);
        }
        // The type may be written after the bounds, so this can't be judged inside the loop. With
        // {min: 1} alone the type is still "string", and the bound is refused.
        if (bounded && p.Type != "integer" && p.Type != "number") {
            d.fail(def.get(), prefix, "", "min and max are for integer and number params");
        }
        // Kept even when it had problems, so that a positional naming it is not reported as
        // unknown on top of them.
        t.Params.push_back(std::move(p));
    });
}

}  // namespace

TemplateError::TemplateError(std::string source, std::string msg, Errors list)
    : text::Error(""), Source(std::move(source)), Msg(std::move(msg)), List(std::move(list)) {
    // The text is put together here because it needs the members, which the base class is built
    // before, and because what() is noexcept and can only hand out a finished string. It reads the
    // members, as the arguments have been moved from.
    what_ = Source + ": " + (List.empty() ? Msg : List.Text());
}

// The pointer goes into Params and holds only until that vector changes.
const Param* Template::Find(std::string_view name) const {
    for (const Param& p : Params) {
        if (p.Name == name) return &p;
    }
    return nullptr;
}

std::optional<double> readFloat64(std::string_view s) {
    if (auto x = sys::ParseFloat(s)) return x;
    // The words inf, infinity and nan read; a number too large for 64 bits does not.
    std::string_view w = s;
    // The sign is dropped from w for the letter test only; s keeps it, so "-inf" is tested as
    // "inf" but parsed with its minus.
    if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.remove_prefix(1);
    // Only letters may go on to the second parse: "1e999" holds digits and is refused here instead
    // of being read as infinity. The cast matters because isalpha is undefined for negative char
    // values.
    if (w.empty() || !std::all_of(w.begin(), w.end(), [](char c) { return std::isalpha((unsigned char)c); })) {
        return std::nullopt;
    }
    return sys::ParseFloat(s, true);
}

std::shared_ptr<Template> ParseTemplate(std::string_view bytes, const std::string& source) {
    yaml::NodePtr doc;
    try {
        doc = yaml::Parse(bytes);
    } catch (const yaml::Error& e) {
        throw TemplateError(source, "", yamlError(e.Msg()));
    }
    const yaml::NodePtr root = yaml::Follow(doc);
    // Without a mapping there are no fields to collect problems from, so this ends at once with a
    // plain message instead of a list.
    if (root == nullptr || root->Kind != yaml::MappingNode) {
        throw TemplateError(source, "a template is an object with name, params and blocks");
    }
    auto t = std::make_shared<Template>();
    t->Source = source;
    decoder d;
    bool hasDelegate = false;
    eachPair(root.get(), [&](const yaml::Node* key, const yaml::NodePtr& raw) {
        const yaml::NodePtr v = yaml::Follow(raw);
        const std::string& k = key->Value;
        if (k == "kind") {
            if (textOf(v.get()) != "template") d.fail(v.get(), "kind", "", "expected kind: template");
        } else if (k == "name") {
            t->Name = textOf(v.get());
        } else if (k == "blocks") {
            t->Blocks = v;
        } else if (k == "params") {
            parseParams(*t, d, v.get());
        } else if (k == "version") {
            // Compares the text, so a quoted "1" is accepted too, and a file without a version
            // never gets here.
            if (textOf(v.get()) != "1") {
                d.fail(v.get(), "version", "", "template version %s needs a newer scrivlet", textOf(v.get()));
            }
        } else if (k == "delegate") {
            hasDelegate = true;
            // Must come before the walk, whose lambda writes through t->Delegate.
            t->Delegate.emplace();
            eachPair(v.get(), [&](const yaml::Node* dk, const yaml::NodePtr& dv) {
                if (dk->Value == "param") {
                    t->Delegate->Param = textOf(dv.get());
                } else if (dk->Value == "to") {
                    eachPair(deref(dv.get()), [&](const yaml::Node* tk, const yaml::NodePtr& tv) {
                        t->Delegate->To[tk->Value] = textOf(tv.get());
                    });
                } else {
                    d.fail(dk, "delegate." + dk->Value, "fields: param, to", "unknown field");
                }
            });
        } else if (k == "examples") {
            eachPair(v.get(), [&](const yaml::Node* ek, const yaml::NodePtr& ev) {
                t->Examples.push_back(Example{ek->Value, ev});
            });
        } else if (k == "positional") {
            t->Positional = textOf(v.get());
        } else if (k == "description") {
            t->Description = textOf(v.get());
        } else {
            d.fail(key, k, suggest(k, kTopKeys), "unknown field");
        }
    });
    if (t->Name.empty()) d.fail(root.get(), "name", "", "required");
    // A template that hands over to others needs no blocks of its own.
    if (t->Blocks == nullptr && !hasDelegate) d.fail(root.get(), "blocks", "", "required");
    // Find needs the full list of params, and positional may stand above params in the file.
    if (!t->Positional.empty() && t->Find(t->Positional) == nullptr) {
        d.addAt(root.get(), "", nullptr, "positional", "",
                text::Format("names %q, which isn't a param", t->Positional));
    }
    // Takes the list out of the decoder, so d can't be used after this.
    if (d.count() > 0) throw TemplateError(source, "", std::move(d).finish());
    // Has to be filled in before the template is shared as read-only. Blocks may be null here,
    // when there is only a delegate, and usesOf accepts that.
    t->Used = std::make_shared<const Uses>(usesOf(t->Blocks));
    return t;
}

}  // namespace blocks
