// Template arguments: command-line words, flags and key=value pairs into parameter values.
#include <algorithm>

#include "blocks/decoder.h"
#include "blocks/template_internal.h"
#include "text/format.h"

namespace blocks {

namespace {

// Sets key in the mapping: a key already there keeps its place and takes the new value.
void setKey(yaml::Node& m, const std::string& key, yaml::NodePtr value) {
    // Content alternates keys and values, so a key's value sits one past its index.
    if (const int i = yaml::KeyIndex(m, key); i >= 0) {
        m.Content[size_t(i) + 1] = std::move(value);
        return;
    }
    m.Content.push_back(yaml::NewScalar(key, "!!str"));
    m.Content.push_back(std::move(value));
}

// Tells whether --name alone picks an Enum value of a Flags parameter. Args asks this first, so
// such a flag never swallows the next word, even when a parameter has the same name.
bool isFlagValue(const Template& t, std::string_view name) {
    for (const Param& p : t.Params) {
        if (p.Flags && std::find(p.Enum.begin(), p.Enum.end(), name) != p.Enum.end()) return true;
    }
    return false;
}

}  // namespace

// Only words that open a list or mapping, or are exactly true or false, reach the YAML parser. The
// rest stay strings: 12 becomes the text "12", not a number. A null or empty parse falls through
// to text too.
yaml::NodePtr argValue(const std::string& name, const std::string& word) {
    if (word.starts_with("[") || word.starts_with("{") || word == "true" || word == "false") {
        try {
            yaml::NodePtr n = yaml::Follow(yaml::Parse(word));
            if (n != nullptr && n->Kind != yaml::NoKind) return n;
        } catch (const yaml::Error& e) {
            // Printed as text, a list with a missing bracket would look like one item.
            // The parser's words without its place: the value is one line of its own.
            std::string why = e.what();
            if (why.starts_with("yaml: ")) why.erase(0, 6);
            if (why.starts_with("line ")) {
                if (const size_t colon = why.find(": "); colon != std::string::npos) why.erase(0, colon + 2);
            }
            const bool list = word.starts_with("[");
            throw Error("", 0, text::Format("%s=%s: not a %s: %s (close the %s, or give text that starts with %s in a "
                                            "-d file)",
                                            name, word, list ? "list" : "mapping", why, list ? "brackets" : "braces",
                                            list ? "[" : "{"));
        }
    }
    return yaml::NewScalar(word, "!!str");
}

// Builds the tail of the unknown-flag message: the closest flag if there is one, else the whole
// list, or nothing when the template has no flags.
std::string flagHint(const Template& t, std::string_view name) {
    std::vector<std::string> flags;
    for (const Param& p : t.Params) {
        if (p.Flags) {
            for (const std::string& e : p.Enum) flags.push_back("--" + e);
        }
        if (p.Type == "boolean") flags.push_back("--" + p.Name);
    }
    if (flags.empty()) return {};
    if (auto c = closest("--" + std::string(name), flags)) return "; did you mean " + *c + "?";
    std::string out = "; flags:";
    for (const std::string& f : flags) out += " " + f;
    return out;
}

// Each word is tried as a flag or pair, in the order below, and falls through to bare if nothing
// claims it. Repeated keys go through setKey, so the last value wins.
yaml::NodePtr Template::Args(const std::vector<std::string>& words) const {
    yaml::NodePtr m = yaml::NewMapping();
    std::vector<std::string> bare;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Everything after "--" is bare, even words with dashes or an equals sign.
        if (w == "--") {
            bare.insert(bare.end(), words.begin() + long(i) + 1, words.end());
            break;
        }
        const bool dashes = w.starts_with("--");
        const bool eq = w.find('=') != std::string::npos;
        if (dashes && !eq) {
            const std::string name = w.substr(2);
            const Param* p = Find(name);
            if (!isFlagValue(*this, name) && p != nullptr && p->Type != "boolean") {
                if (i + 1 >= words.size()) {
                    throw Error("", 0, text::Format("%s needs a value: %s VALUE or %s=VALUE", w, w, name));
                }
                // The next word is consumed whatever it looks like, dashes included.
                setKey(*m, name, argValue(name, words[++i]));
                continue;
            }
        }
        // Tested after the branch above, so a non-boolean parameter whose own name starts with
        // "no-" still takes its value.
        if (w.starts_with("--no-")) {
            setKey(*m, w.substr(5), yaml::NewScalar("false", "!!bool"));
            continue;
        }
        if (dashes && !eq) {
            const std::string name = w.substr(2);
            bool done = false;
            // The first parameter that matches wins. With a Flags parameter tone whose Enum holds
            // tip, --tip sets tone to "tip".
            for (const Param& p : Params) {
                if (p.Flags && std::find(p.Enum.begin(), p.Enum.end(), name) != p.Enum.end()) {
                    setKey(*m, p.Name, yaml::NewScalar(name, "!!str"));
                    done = true;
                } else if (p.Name == name && p.Type == "boolean") {
                    setKey(*m, p.Name, yaml::NewScalar("true", "!!bool"));
                    done = true;
                }
                if (done) break;
            }
            if (!done) throw Error("", 0, text::Format("template %s has no --%s flag%s", Name, name, flagHint(*this, name)));
            continue;
        }
        if (eq && !w.starts_with("=")) {
            std::string_view kv = w;
            if (kv.starts_with("--")) kv.remove_prefix(2);
            // Split at the first equals sign, so a=b=c gives key a and value "b=c".
            const size_t at = kv.find('=');
            const std::string key(kv.substr(0, at));
            setKey(*m, key, argValue(key, std::string(kv.substr(at + 1))));
            continue;
        }
        bare.push_back(w);
    }
    if (bare.empty()) return m;
    if (Positional.empty()) throw Error("", 0, text::Format("template %s takes no bare words; use key=value", Name));
    // Bare words are stored last and so replace a value given by name for the same parameter. A
    // list gets one item per word; any other type, or an undeclared name, gets the words joined by
    // spaces.
    const Param* pos = Find(Positional);
    if (pos != nullptr && pos->Type == "list") {
        yaml::NodePtr l = yaml::NewSequence();
        l->Tag.clear();
        for (const std::string& b : bare) l->Content.push_back(yaml::NewScalar(b, "!!str"));
        setKey(*m, Positional, l);
    } else {
        std::string joined;
        for (size_t i = 0; i < bare.size(); ++i) joined += (i ? " " : "") + bare[i];
        setKey(*m, Positional, yaml::NewScalar(joined, "!!str"));
    }
    return m;
}

}  // namespace blocks
