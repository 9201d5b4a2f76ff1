#pragma once
// The studio's document: the YAML node tree of the text in the browser, edited in place so
// that comments, key order, quoting and tags of what an edit does not touch survive, and
// written back with a tidy rule for one-line collections. The typed document model is never
// used to change a document; the inspector reads the same tree.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/fieldpath.h"
#include "json/value.h"
#include "studio/records.h"
#include "yaml/yaml.h"

namespace studio {

// A flow collection stays on one line when it ends by this column (bytes of UTF-8).
inline constexpr int kInlineColumns = 44;

// Duplicates are the one edit that grows a document beyond what its request carries: the
// copies of one request may add at most this many nodes and bytes of text, so that a list of
// duplicates cannot exhaust memory. A written text of more nodes would not read back anyway.
inline constexpr int64_t kMaxCopiedNodes = yaml::kMaxNodes;
inline constexpr int64_t kMaxCopiedBytes = int64_t(16) << 20;

// The edits of one request: the page sends those of one gesture. Each edit may cost a pass
// over the block list, so a request may not hold more.
inline constexpr std::size_t kMaxEdits = 256;

// One block of the inspector: its kind as written, its fields as JSON values (mappings in
// the order of the text) and the YAML text of every field that is not a scalar.
struct BlockInfo {
    std::string Type;    // "text" for a bare text or a mapping without type
    bool Short = false;  // a bare text
    int64_t Line = 0;    // the block's first line
    int64_t End = 0;     // the last line before the next block; 0 for the last block
    json::Value Fields = json::Object();
    json::Value YAML = json::Object();

    // {"type", "short" (only when true), "line", "end", "fields", "yaml"}
    json::Value JSON() const;
};

// The document settings the inspector shows and the doc edit changes.
inline constexpr std::string_view kSettingKeys[] = {"style", "paper", "seed", "lang", "dir", "brand"};

class StudioDoc {
public:
    yaml::NodePtr root;    // the document node; owned
    yaml::NodePtr top;     // the mapping inside root
    yaml::NodePtr blocks;  // the sequence under top's first blocks key
    bool ids = false;      // edits give blocks an id (the handwritten style)

    // The text: one-line collections tidied (the flow flags change), a non-empty block list
    // one block per line, two spaces of indentation. Writing twice gives the same text.
    std::string String();

    // Applies the edits in order (at most kMaxEdits); the first failure is raised (text::Error)
    // and the tree is then half changed: the caller drops it.
    void apply(std::span<const EditOp> ops);

    // apply, then the text written, checked to read back: an alias left before its anchor or
    // without one, or a text the reader refuses, fails the edit.
    std::string edit(std::span<const EditOp> ops);

    // A top-level key set in place, else put before blocks (else last).
    void setTop(std::string_view key, yaml::NodePtr value);
    // A mapping block without id gets one: its type (without x-), "-" and four random
    // characters, unique among the top-level blocks, right after type.
    void giveID(yaml::Node& block);

    // The inspector data of every block, and the settings the document has (kSettingKeys).
    std::vector<BlockInfo> info() const;
    json::Value settings() const;

private:
    void applyOne(const EditOp& op);
    void move(const EditOp& op, int64_t n);
    void duplicate(const EditOp& op, int64_t n);
    void insert(const EditOp& op, int64_t n);
    void set(const EditOp& op, int64_t n);
    void doc(const EditOp& op);
    void listOp(const EditOp& op, int64_t n);
    // The ids the top-level blocks have; giveID with them at hand, adding the new one.
    std::set<std::string, std::less<>> takenIDs() const;
    void giveID(yaml::Node& block, std::set<std::string, std::less<>>& taken);

    int64_t copiedNodes_ = 0, copiedBytes_ = 0;
    // With ids, the first block edit gives every mapping block one; after that only a set can
    // leave a block without: those wait in needID_ for the next block edit. taken_ holds the
    // ids in use from the first pass on, so no edit reads the whole list for them again.
    bool idsGiven_ = false;
    std::vector<yaml::NodePtr> needID_;
    std::set<std::string, std::less<>> taken_;
};

// The browser's text as a studio document. Raises text::Error with the reason: "not valid
// YAML: ...", "expected one YAML document", "a document is a mapping with blocks:, not
// TAG", "blocks: must be a list".
StudioDoc parseStudioDoc(std::string_view text);

// The tidy rule: a flow collection keeps its one-line form while it fits in kInlineColumns
// from `used` and holds only plain one-line scalars (a flow list may sit as a value one level
// deep); anything else is written in block form. col is where the node's block lines begin.
void tidyAt(yaml::Node& n, int used, int col);
bool fitsInline(const yaml::Node& n, int used);
bool plainInline(const yaml::Node& n, int depth);

// An edit's value: its YAML text when it has one, else its JSON value; nullptr for null.
// label names the edit in messages.
yaml::NodePtr opValue(const EditOp& op, std::string_view label);

// Field edits below a block's top-level keys: walks the steps from the block (a mapping of
// the kind named), expanding shorthand scalars and making missing containers, and sets,
// replaces or (value nullptr) removes what the last step names. Raises "set: ...".
void setPath(yaml::Node& block, std::string_view kind, const std::vector<blocks::PathStep>& steps,
             const yaml::NodePtr& value);
// The mapping form of a shorthand scalar: {type: text} first at a block position, then the
// field and a copy of the scalar.
yaml::NodePtr expand(const yaml::Node& scalar, std::string_view field, std::string_view kind,
                     const std::vector<blocks::PathStep>& steps);
// items[2].text; "the block" for no steps.
std::string pathString(std::span<const blocks::PathStep> steps);

// List edits: the list (a sequence, or a mapping of rows) at the steps, made when create is
// on and the last key is missing or null; and list-add, list-remove, list-move on it.
yaml::Node* listAt(yaml::Node& node, const std::vector<blocks::PathStep>& steps, bool create);
void listEdit(yaml::Node& block, const std::vector<blocks::PathStep>& steps, std::string_view name, int64_t at,
              int64_t from, int64_t to, const yaml::NodePtr& value);

// A node's value for JSON with mappings in the order of the text (records; a repeated key
// stands twice); scalars by their resolved tag, a float JSON cannot hold as its YAML text.
json::Value orderedValue(const yaml::Node& n);
// As orderedValue, but mappings are dictionaries whose keys are the text forms of the keys'
// values (1, true, null).
json::Value jsonable(const yaml::Node& n);

}  // namespace studio
