// Reading one locale file: a strict decoder over the YAML node tree, so that a mistyped key
// or a value of the wrong shape is reported with its line instead of being ignored.
#include <exception>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "locale/internal.h"
#include "locale/locale.h"
#include "sys/path.h"
#include "text/error.h"
#include "text/format.h"
#include "text/suggest.h"
#include "yaml/yaml.h"

namespace locale {

namespace {

// A problem inside the file; Parse puts the file's name in front.
class ShapeError : public text::Error {
public:
    using text::Error::Error;
};

// The line prefix is formatted apart from the message, so fmt needs no place for it. As this never
// returns, the code after a failed check can rely on what was checked, such as a key node not
// being null.
template <class... Args>
[[noreturn]] void fail(int line, std::string_view fmt, const Args&... args) {
    throw ShapeError(text::Format("line %d: ", line) + text::Format(fmt, args...));
}

// What a node is, for messages.
std::string describe(const yaml::Node& n) {
    switch (n.Kind) {
    case yaml::SequenceNode: return "a list";
    case yaml::MappingNode: return "a mapping";
    case yaml::ScalarNode: return text::Quote(n.Value);
    default: return "nothing";
    }
}

// One Decoder serves one file, because the count of nodes reached builds up in it. Its methods
// expect nodes that have already been through follow(), and take the dotted path of the value only
// to name it in messages.
class Decoder {
public:
    // The node with aliases and documents passed through. Every node reached counts
    // against one budget, so aliases cannot make a small file expand without end.
    const yaml::Node* follow(const yaml::NodePtr& p) {
        yaml::NodePtr n = yaml::Follow(p);
        if (!n) return nullptr;
        // Visits are counted, not distinct nodes: a list of 10 items reached through 5 aliases
        // adds its items 5 times, 50 in all, besides the visits to the list itself.
        if (++seen_ > yaml::kMaxExpanded) fail(n->Line, "the file expands to too many values through aliases");
        // Follow keeps the tree alive; the nodes are owned by the parsed document.
        return n.get();
    }

    static bool isNull(const yaml::Node& n) {
        return n.Kind == yaml::ScalarNode && n.ShortTag() == "!!null";
    }

    // A scalar as written; null gives "".
    std::string text(const yaml::Node& n, std::string_view path) {
        // Any scalar passes, whatever its type, and keeps its spelling: a name written as 12
        // becomes the text "12".
        if (n.Kind != yaml::ScalarNode) fail(n.Line, "%s must be a text, not %s", path, describe(n));
        return isNull(n) ? std::string() : n.Value;
    }

    std::vector<std::string> texts(const yaml::Node& n, std::string_view path) {
        if (n.Kind != yaml::SequenceNode) fail(n.Line, "%s must be a list of texts, not %s", path, describe(n));
        std::vector<std::string> out;
        out.reserve(n.Content.size());
        for (size_t i = 0; i < n.Content.size(); ++i) {
            const yaml::Node* item = follow(n.Content[i]);
            // An item that cannot be reached still takes its place as "". Dropping it would shift
            // the later ones, and the position in a list of days or months decides which name is
            // used.
            if (item == nullptr) {
                out.emplace_back();
                continue;
            }
            // The index in the path counts from 0, so the third day is reported as dates.days[2].
            out.push_back(text(*item, text::Format("%s[%d]", path, i)));
        }
        return out;
    }

    // Calls each(key, value node, key path) for the pairs of a mapping, refusing a key given
    // twice and, when `known` is given, a key that is not one of them.
    template <class Fn>
    void pairs(const yaml::Node& n, std::string_view path, const std::vector<std::string_view>* known, Fn each) {
        if (n.Kind != yaml::MappingNode)
            fail(n.Line, "%s must be a mapping, not %s", path.empty() ? "the file" : path, describe(n));
        // Remembers the line where each key first stood, to find a repeated key and to point at
        // its first place in the message.
        std::map<std::string, int> lines;
        for (const auto& [rawKey, rawValue] : yaml::Pairs(n)) {
            const yaml::Node* k = follow(rawKey);
            if (k == nullptr || k->Kind != yaml::ScalarNode)
                fail(k ? k->Line : n.Line, "a key of %s must be a text", path.empty() ? "the file" : path);
            // A null key is treated as "". A list of known keys then refuses it, while a mapping
            // without such a list takes it as a key.
            std::string key = isNull(*k) ? std::string() : k->Value;
            std::string keyPath = path.empty() ? key : std::string(path) + "." + key;
            if (known != nullptr) {
                bool ok = false;
                for (std::string_view w : *known) ok = ok || w == key;
                if (!ok) {
                    std::string where = path.empty() ? std::string() : " under " + std::string(path);
                    fail(k->Line, "unknown key %q%s%s", key, where, text::DidYouMean(key, *known));
                }
            }
            // The checks for unknown and repeated keys come before null values are skipped, so a
            // key with nothing after it is still refused when it is misspelt or given twice.
            auto [it, fresh] = lines.emplace(key, k->Line);
            if (!fresh) fail(k->Line, "%s is given twice (first at line %d)", keyPath, it->second);
            const yaml::Node* v = follow(rawValue);
            // A key with nothing after it reads as null; so does a value we cannot reach.
            if (v == nullptr || isNull(*v)) continue;
            each(key, *v, keyPath);
        }
    }

    std::map<std::string, std::string, std::less<>> textMap(const yaml::Node& n, std::string_view path) {
        std::map<std::string, std::string, std::less<>> out;
        if (n.Kind != yaml::MappingNode) fail(n.Line, "%s must be a mapping, not %s", path, describe(n));
        // Unlike pairs(), a null value is kept: a form or a format written empty is still there.
        std::map<std::string, int> lines;
        for (const auto& [rawKey, rawValue] : yaml::Pairs(n)) {
            const yaml::Node* k = follow(rawKey);
            if (k == nullptr || k->Kind != yaml::ScalarNode) fail(k ? k->Line : n.Line, "a key of %s must be a text", path);
            std::string key = isNull(*k) ? std::string() : k->Value;
            std::string keyPath = std::string(path) + "." + key;
            auto [it, fresh] = lines.emplace(key, k->Line);
            if (!fresh) fail(k->Line, "%s is given twice (first at line %d)", keyPath, it->second);
            const yaml::Node* v = follow(rawValue);
            if (v == nullptr || isNull(*v)) {
                // Indexing alone creates the entry with an empty text. Its presence matters later:
                // an empty plural form is used as it is instead of falling back to "other", and an
                // empty format gives an empty date instead of having its name read as a pattern.
                out[key];
                continue;
            }
            out[key] = text(*v, keyPath);
        }
        return out;
    }

    Label label(const yaml::Node& n, std::string_view path) {
        Label l;
        if (n.Kind == yaml::ScalarNode) {
            l.Text = isNull(n) ? std::string() : n.Value;
        } else if (n.Kind == yaml::MappingNode) {
            // Set even when the mapping has no entries, so that Locale::Plural looks for a form
            // and does not treat the label as a plain text.
            l.HasForms = true;
            l.Forms = textMap(n, path);
        } else {
            fail(n.Line, "a label is a string or a map of plural forms");
        }
        return l;
    }

    File file(const yaml::Node& top);

private:
    // Never reset, so the labels, dates, fonts and all other parts of a file draw on the same
    // budget.
    int64_t seen_ = 0;
};

// These keys must match the branches in Decoder::file. A key with a branch but no entry here is
// refused as unknown; one with an entry but no branch is accepted and its value dropped.
const std::vector<std::string_view> kTopKeys = {"version", "locale", "name",  "fallback", "sample", "labels",
                                                "plural",  "caps",   "dates", "numbers",  "fonts"};
// The callback for caps tests only for "scripts" and puts any other key in StripMarks, so a key
// added here needs a branch of its own there.
const std::vector<std::string_view> kCapsKeys = {"scripts", "strip_marks"};
// The last branch for dates takes whatever the others leave as months_short; a new key must be
// tested before it.
const std::vector<std::string_view> kDatesKeys = {"days",         "days_short", "months",  "months_genitive",
                                                  "months_short", "first_day",  "formats"};
// Here too the last choice, Currency, takes every key that is neither decimal nor group.
const std::vector<std::string_view> kNumbersKeys = {"decimal", "group", "currency"};

File Decoder::file(const yaml::Node& top) {
    File f;
    // A file holding only null is accepted and leaves every field at its default; Parse then fills
    // in the tag and the source.
    if (isNull(top)) return f;
    pairs(top, "", &kTopKeys, [&](const std::string& key, const yaml::Node& v, const std::string& path) {
        if (key == "version") {
            yaml::Value val;
            // Only a scalar tagged as an integer is decoded. For anything else val keeps its
            // initial type and the next test refuses it, so a text or a list is reported as the
            // wrong shape.
            if (v.Kind == yaml::ScalarNode && v.ShortTag() == "!!int") val = yaml::Decode(v);
            if (val.T != yaml::Value::Type::Int) fail(v.Line, "version must be a whole number, not %s", describe(v));
            f.Version = val.I;
        } else if (key == "locale") {
            f.Locale = text(v, path);
        } else if (key == "name") {
            f.Name = text(v, path);
        } else if (key == "fallback") {
            f.Fallback = text(v, path);
        } else if (key == "sample") {
            f.Sample = text(v, path);
        } else if (key == "labels") {
            // Labels are walked here and not with pairs(), because pairs() skips null values and a
            // null label has to be stored. The check for repeated keys is therefore made again.
            if (v.Kind != yaml::MappingNode) fail(v.Line, "labels must be a mapping, not %s", describe(v));
            std::map<std::string, int> lines;
            for (const auto& [rawKey, rawValue] : yaml::Pairs(v)) {
                const yaml::Node* k = follow(rawKey);
                if (k == nullptr || k->Kind != yaml::ScalarNode) fail(k ? k->Line : v.Line, "a key of labels must be a text");
                std::string name = isNull(*k) ? std::string() : k->Value;
                auto [it, fresh] = lines.emplace(name, k->Line);
                if (!fresh) fail(k->Line, "labels.%s is given twice (first at line %d)", name, it->second);
                // A null scalar goes through label() and becomes an empty text; nullptr, a value
                // that cannot be reached, gives the same empty Label directly.
                const yaml::Node* lv = follow(rawValue);
                // A null label is kept: it blanks the label for the language.
                f.Labels[name] = lv == nullptr ? Label{} : label(*lv, "labels." + name);
            }
        } else if (key == "plural") {
            // A category with nothing after it arrives as an empty rule. That passes here, but
            // Parse refuses it below because it has no = or !=.
            f.Plural = textMap(v, path);
        } else if (key == "caps") {
            locale::Caps c;
            pairs(v, path, &kCapsKeys, [&](const std::string& k, const yaml::Node& cv, const std::string& p) {
                (k == "scripts" ? c.Scripts : c.StripMarks) = texts(cv, p);
            });
            // Assigned even when the mapping was empty, so "caps: {}" is present without rules,
            // while "caps:" with nothing after it never gets here and stays absent.
            f.Caps = std::move(c);
        } else if (key == "dates") {
            locale::Dates d;
            pairs(v, path, &kDatesKeys, [&](const std::string& k, const yaml::Node& dv, const std::string& p) {
                if (k == "first_day") d.FirstDay = text(dv, p);
                else if (k == "formats") d.Formats = textMap(dv, p);
                else if (k == "days") d.Days = texts(dv, p);
                else if (k == "days_short") d.DaysShort = texts(dv, p);
                else if (k == "months") d.Months = texts(dv, p);
                else if (k == "months_genitive") d.MonthsGenitive = texts(dv, p);
                else d.MonthsShort = texts(dv, p);
            });
            f.Dates = std::move(d);
        } else if (key == "numbers") {
            locale::Numbers num;
            pairs(v, path, &kNumbersKeys, [&](const std::string& k, const yaml::Node& nv, const std::string& p) {
                (k == "decimal" ? num.Decimal : k == "group" ? num.Group : num.Currency) = text(nv, p);
            });
            f.Numbers = std::move(num);
        } else if (key == "fonts") {
            // No list of known keys is passed, so any script code is accepted as a key.
            pairs(v, path, nullptr, [&](const std::string& k, const yaml::Node& fv, const std::string& p) {
                f.Fonts[k] = texts(fv, p);
            });
        }
    });
    return f;
}

}  // namespace

File Parse(std::string_view data, std::string_view name) {
    File f;
    try {
        // doc owns the nodes that the decoder handles as plain pointers, so it must outlive
        // d.file(). The File holds its own strings and needs none of them afterwards.
        yaml::NodePtr doc = yaml::Parse(data);
        // Input without any document is an error, unlike a document whose content is null. Thrown
        // as a ShapeError, it gets the file's name in the handler below.
        if (!doc || doc->Kind == yaml::NoKind) throw ShapeError("EOF");
        Decoder d;
        const yaml::Node* top = d.follow(doc);
        if (top != nullptr) f = d.file(*top);
    } catch (const ShapeError& e) {
        throw Error(text::Format("%s: %s", name, e.what()), std::current_exception());
    } catch (const yaml::Error& e) {
        throw Error(text::Format("%s: %s", name, e.what()), std::current_exception());
    }
    // A file without a version has 0 here and passes, like version 1; only higher numbers are
    // refused.
    if (f.Version > 1)
        throw Error(text::Format("%s: locale version %d is newer than this Scrivlet understands (1)", name, f.Version));
    if (f.Locale.empty()) {
        // Used when the file gives no tag or an empty one: "locales/de-AT.yaml" has the base
        // "de-AT.yaml", and without its extension that leaves "de-AT".
        const std::string base = sys::Base(name);
        f.Locale = base.substr(0, base.size() - sys::Ext(base).size());
    }
    // The parsed rules are thrown away, since File keeps them as text. Parsing them now reports a
    // bad rule with its file and category on loading, not when a count is first shown.
    for (const auto& [category, rule] : f.Plural) {
        try {
            parseRule(rule);
        } catch (const Error& e) {
            throw Error(text::Format("%s: plural.%s: %s", name, category, e.what()), std::current_exception());
        }
    }
    f.Source = std::string(name);
    return f;
}

}  // namespace locale
