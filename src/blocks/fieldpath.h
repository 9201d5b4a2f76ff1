#pragma once
// Field paths (blocks[2].items[0].text, rows[1].key) and the walk that tells which value type
// lives at a place inside one block kind. The walk reads the field tables only, never a
// document, so items[99] is as good as items[0]. A walk ends at a nested block: the fields of
// a block inside a container are reached by a new walk from that block's own kind.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/fields.h"
#include "yaml/yaml.h"

namespace blocks {

// One step of a field path: a key, or a list position when Key is empty.
struct PathStep {
    std::string Key;
    int64_t Index = 0;

    bool isIndex() const { return Key.empty(); }
    bool operator==(const PathStep&) const = default;
};

// Paths come from callers such as the studio's editor: bounded so that no request can make
// the walk or its messages costly. Real paths are far shorter (a value nests at most
// kMaxValueDepth deep, a few steps per level).
inline constexpr size_t kMaxPathBytes = 4096;
inline constexpr size_t kMaxPathSteps = 256;

// The steps of a path. Dots separate keys and may lead, double or trail; "[N]" is a list
// position of 0 or more; any other run of characters up to "." or "[" is a key. Raises
// blocks::Error (no path) for an unclosed "[", an index that is not a whole number of 0 or
// more, and a path longer or deeper than the bounds above.
std::vector<PathStep> SplitPath(std::string_view path);

// The value type at the steps inside a block of that kind (an alias names its kind), or null
// when the kind is unknown or the steps do not fit its fields. Optional values are looked
// through. With no steps, the kind's record.
const TypeDesc* typeAt(std::string_view kind, const std::vector<PathStep>& steps);

// The node that the field path leads to below node, a value of type t (null for none known:
// keys are then taken as written), aliases and documents followed. A key is found under its
// field's name or any of its aliases, a list position in a sequence. The deepest node reached:
// a step that names nothing there (a key left out, a path that doesn't split) stops the walk,
// so a problem is said at the nearest line there is.
const yaml::Node* NodeAt(const yaml::Node* node, const TypeDesc* t, std::string_view path);

// The type of the field of a record's table that has that name or alias, or null.
const TypeDesc* jsonFieldType(const FieldTable& t, std::string_view name);

// Whether the place at the steps is a record with a field of that name or alias.
bool HasField(std::string_view kind, const std::vector<PathStep>& steps, std::string_view name);

// Whether the place at the steps holds one whole block (blocks[0] of a frame, cols[1][0] of
// a row); a block list, a failing walk and an unknown kind give false.
bool IsBlockAt(std::string_view kind, const std::vector<PathStep>& steps);

// The field that a bare scalar fills where a value of type t is expected (an item's text, a
// line item's name, a point's value, a block's text); empty when t has no such shorthand.
std::string_view shorthand(const TypeDesc* t);

// The walk's own types: one block of any kind (the element of a block list), and one row of
// key and value texts (the element of a kv block's rows).
const TypeDesc* blockType();
const TypeDesc* rowType();

}  // namespace blocks
