#pragma once
// Template internals shared by the template files and their tests: substitution, the
// expansion budget, value words and the few decoder helpers templates reuse.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "blocks/template.h"
#include "text/error.h"
#include "yaml/yaml.h"

namespace re2 {
class RE2;
}

namespace blocks {

// Parameter values by name; a name present with a null node counts as missing.
using Values = std::map<std::string, yaml::NodePtr, std::less<>>;

// Raised when an expansion makes more than its budget allows; Expand turns it into an error.
class BudgetExceeded : public text::Error {
public:
    using text::Error::Error;
};

// Where the nodes of an expansion came from, so that a value that doesn't decode can be
// blamed on the parameter that gave it: the place of every node of the given values, and for
// nodes the expansion made, the given value each one copies or the item of a given list it
// was made for. Places are links to the parent, spelt out ("items[0].price") only for a
// problem.
struct Provenance {
    struct Place {
        const yaml::Node* parent = nullptr;  // none for a parameter's value
        const std::string* key = nullptr;    // the key under a mapping, or the parameter's name
        size_t at = 0;                       // the place in a list
    };
    struct Made {
        const yaml::Node* given = nullptr;  // the given node
        bool copy = false;                  // a copy of it; else made by the template for it
    };
    std::unordered_map<const yaml::Node*, Place> given;
    std::unordered_map<const yaml::Node*, Made> made;
    // Records the value of the parameter of that name and everything under it.
    void index(const yaml::NodePtr& value, const std::string& name);
    // The place of a given node as a path.
    std::string path(const yaml::Node* n) const;

private:
    void under(const yaml::NodePtr& n, Place place, int depth);
    std::vector<std::unique_ptr<std::string>> names_;
};

// What one expansion (or all x- blocks of one document) may still make.
struct ExpandBudget {
    int64_t nodes = kMaxExpandNodes;
    int64_t bytes = kMaxExpandBytes;
    Provenance* prov = nullptr;  // kept only when asked for
    bool block = false;          // the values are an x- block's fields, not the command line's words
    void take(int64_t n);        // nodes
    void takeText(size_t size);  // bytes of made text
};

// Deepest tree that substitution builds or copies; deeper input is refused, not recursed.
inline constexpr int kMaxSubstDepth = 2 * yaml::kMaxDepth;

// Document settings a template's values may carry when it doesn't declare them; a param of
// the same name wins. seed, dir and brand are among them, so an example saved from the studio
// with them expands.
inline const std::vector<std::string> kDocSettings = {"lang",  "style", "paper", "labels",
                                                      "title", "seed",  "dir",   "brand"};

// {{name}} and {{name.key}}: group 1 is the dotted name.
const re2::RE2& placeholder();

// A run of text that looks like a placeholder: braces, however many, around a dotted name and
// perhaps more (a filter, "|upper"). Proper placeholders are among them; the rest print as
// written, or leave braces around the value.
struct BraceRun {
    std::string_view text;    // as written, braces included
    int open = 0, close = 0;  // braces on either side
    std::string_view name;    // the dotted name, without the white space around it
    std::string_view rest;    // what follows the name inside the braces, trimmed; empty for none
    // What substitution replaces: two braces either side and nothing but the name.
    bool placeholder() const { return open == 2 && close == 2 && rest.empty(); }
};
// Every such run of text, in order. Linear in the text's length.
std::vector<BraceRun> braceRuns(std::string_view text);

// The value a date parameter given true holds: today. It stands for true everywhere, and a text
// around a placeholder prints it as the date token {today}, in the document's language.
const yaml::NodePtr& todayValue();
// The dotted name when text is exactly one placeholder, else nothing.
std::optional<std::string> wholePlaceholder(std::string_view text);

// One part of an `if` (between its " and "s), as read: true or false written out (an empty
// part is false), a dotted name compared with a word (name=word), or a name tested for being
// set; neg when it starts with "!".
struct CondPart {
    enum Kind { Constant, Equals, Set } kind = Constant;
    bool neg = false;
    bool value = false;  // of a Constant
    std::string name, word;
};
CondPart readCondPart(std::string_view text);

yaml::NodePtr lookup(const Values& v, std::string_view name);
std::string scalarText(const yaml::Node* n);
bool truthy(const yaml::Node* n);
bool evalIf(const yaml::Node* cond, const Values& v);
yaml::NodePtr copyNode(const yaml::Node& n, ExpandBudget& b);
std::vector<yaml::NodePtr> substAll(const yaml::NodePtr& n, const Values& v, ExpandBudget& b);
// Every placeholder in text replaced by the text of its value.
std::string replaceText(std::string_view text, const Values& v, ExpandBudget& b);

// anchored (files.h) within a budget; aliases in the copy are replaced by copies of their
// targets so that rewriting it never reaches the template.
yaml::NodePtr anchored(const yaml::NodePtr& blocks, const std::string& dir, ExpandBudget& b);

// The expansion with a shared budget and the number of hand-overs so far.
yaml::NodePtr expandTemplate(const Template& t, const yaml::NodePtr& params, const TemplateFinder& finder,
                             ExpandBudget& b, int delegations);

// A parameter value checked and converted by its type; null for none. Raises
// std::invalid_argument with the message.
yaml::NodePtr coerce(const Param& p, const yaml::NodePtr& v);
// The bound message for text t, or empty.
std::string inRange(const Param& p, std::string_view t);

// One command-line value word of the named parameter as a node. A word that starts like a
// list or a mapping is one; raises Error naming the parameter when it doesn't parse.
yaml::NodePtr argValue(const std::string& name, const std::string& word);
// The hint after "template %s has no --%s flag".
std::string flagHint(const Template& t, std::string_view name);

// A 64-bit float as min, max and number parameters read it: inf and nan words included,
// values beyond the range refused.
std::optional<double> readFloat64(std::string_view s);

// How a template's blocks use one value: whole (placed, tested or looped over as it is), by
// key, compared with words in conditions (key=word), or item by item in an each.
struct Use {
    bool whole = false;
    std::map<std::string, std::unique_ptr<Use>, std::less<>> keys;
    std::vector<std::string> words;  // in the order the conditions name them
    std::unique_ptr<Use> items;
    bool any() const { return whole || !keys.empty() || !words.empty() || items != nullptr; }
};

// The uses of every top-level name the blocks mention (parameters, names sets fill, loop
// variables aside). Not complete when the walk stopped at its bound: then nothing may be
// judged by it.
struct Uses {
    std::map<std::string, std::unique_ptr<Use>, std::less<>> names;
    bool complete = true;
    const Use* of(std::string_view name) const;
};

// What the blocks (a template's Blocks, or null) do with the names they mention.
Uses usesOf(const yaml::NodePtr& blocks);

// The problems of a given value that the blocks use by key or compare with words: a key no
// block reads ("unknown field", with the decoder's suggestion) and a word that is near one a
// condition looks for but none of them ("%q is not allowed"). Paths start at path (the
// parameter's name); no line, as for every problem of a given value.
void checkUse(const yaml::Node* v, const Use& u, const std::string& path, int depth, std::vector<Error>& out);

// The error list of a YAML reader failure (decode.cpp).
Errors yamlError(const std::string& readerMsg);

}  // namespace blocks
