// Field paths: splitting, and walking the field tables of a kind along them.
#include "blocks/fieldpath.h"

#include <algorithm>
#include <limits>

#include "blocks/commerce.h"
#include "blocks/data.h"
#include "blocks/decoder.h"
#include "blocks/document.h"
#include "blocks/layout.h"
#include "blocks/lists.h"

namespace blocks {

namespace {

// A decimal whole number of 0 or more, with an optional sign ("-0" is 0); false otherwise.
bool parseIndex(std::string_view s, int64_t& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Both "[]" and a lone sign, as in "[-]", end here: at least one digit is needed.
    if (s.empty()) return false;
    uint64_t v = 0;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        const auto d = static_cast<uint64_t>(ch - '0');
        // Tested before multiplying, so v * 10 + d can't pass kMax. With v at 922337203685477580,
        // a digit 7 gives exactly kMax and passes; for 8 the limit drops to 922337203685477579 and
        // the number is refused.
        if (v > (kMax - d) / 10) return false;  // beyond 64 bits, even when negative
        v = v * 10 + d;
    }
    if (negative && v != 0) return false;
    out = static_cast<int64_t>(v);
    return true;
}

// Leaves table null, so hasFields is false for these types. The name is kept as a view, so it must
// outlive the descriptor; both callers pass literals.
TypeDesc makeWalkType(ValueKind kind, std::string_view name) {
    TypeDesc t;
    t.kind = kind;
    t.name = name;
    return t;
}

// Records, and the items that also read a bare scalar, have fields; nothing else does.
bool hasFields(const TypeDesc* t) {
    return t->table != nullptr && (t->kind == ValueKind::Record || t->kind == ValueKind::Own);
}

// Where one step leads from the type t; null when it leads nowhere.
const TypeDesc* step(const TypeDesc* t, const PathStep& s) {
    // Expects t non-null and already unwrapped: an Optional matches no case here and would lead
    // nowhere. Types are told apart by address, which works because each has a single descriptor.
    // The index value is never read.
    if (s.isIndex()) {
        if (t->kind == ValueKind::List) return t->elem;
        if (t == typeOf<Blocks>()) return blockType();
        // Two index steps reach a block through columns: cols[1][0] goes from Columns to Blocks,
        // then to blockType().
        if (t == typeOf<Columns>()) return typeOf<Blocks>();
        if (t == typeOf<Rows>()) return rowType();
        if (t == rowType()) return typeOf<std::string>();  // rows[1][0], rows[1][1]
        return nullptr;
    }
    // Must come before the hasFields test, which a row fails for want of a table.
    if (t == rowType()) return s.Key == "key" || s.Key == "value" ? typeOf<std::string>() : nullptr;
    if (!hasFields(t)) return nullptr;
    return jsonFieldType(*t->table(), s.Key);
}

const TypeDesc* unwrap(const TypeDesc* t) {
    while (t != nullptr && t->kind == ValueKind::Optional) t = t->elem;
    return t;
}

}  // namespace

std::vector<PathStep> SplitPath(std::string_view path) {
    if (path.size() > kMaxPathBytes) {
        throw Error("", 0, text::Format("field path is too long (%d bytes; at most %d)", path.size(), kMaxPathBytes));
    }
    std::vector<PathStep> steps;
    std::string_view rest = path;
    while (!rest.empty()) {
        if (rest[0] == '.') {
            rest.remove_prefix(1);
            continue;
        }
        PathStep s;
        if (rest[0] == '[') {
            // For "[12].a" close is 3, so digits is the 2 characters from position 1, and the rest
            // starts at ".a".
            const size_t close = rest.find(']');
            if (close == std::string_view::npos) throw Error("", 0, "unclosed [ in field path");
            const std::string_view digits = rest.substr(1, close - 1);
            if (!parseIndex(digits, s.Index)) throw Error("", 0, text::Format("bad index %q in field path", digits));
            rest.remove_prefix(close + 1);
        } else {
            // rest[0] is neither "." nor "[" here, so the key has at least one character.
            // PathStep::isIndex relies on that, as it takes an empty Key for a list position.
            const size_t end = rest.find_first_of(".[");
            s.Key = std::string(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        }
        // Checked before the push, so exactly kMaxPathSteps steps still pass and the next one
        // raises.
        if (steps.size() == kMaxPathSteps) {
            throw Error("", 0, text::Format("field path is too deep (more than %d steps)", kMaxPathSteps));
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

const TypeDesc* jsonFieldType(const FieldTable& t, std::string_view name) {
    // Embedded records' fields stand in the table in their place, so one pass finds them.
    const Field* f = t.Find(name);
    return f != nullptr ? f->typ : nullptr;
}

const TypeDesc* typeAt(std::string_view kind, const std::vector<PathStep>& steps) {
    if (const alias* a = FindAlias(kind)) kind = a->to;
    const Kind* k = FindKind(kind);
    if (k == nullptr || k->Type == nullptr) return nullptr;
    const TypeDesc* t = k->Type();
    for (const PathStep& s : steps) {
        // Unwrapping before each step lets a path run through an optional list or record as if it
        // were plain.
        t = step(unwrap(t), s);
        if (t == nullptr) return nullptr;
    }
    // The last type is unwrapped too, so callers can compare the result by address, as IsBlockAt
    // does.
    return unwrap(t);
}

const yaml::Node* NodeAt(const yaml::Node* node, const TypeDesc* t, std::string_view path) {
    std::vector<PathStep> steps;
    try {
        steps = SplitPath(path);
    } catch (const Error&) {
        return node;
    }
    const yaml::Node* at = node;
    for (const PathStep& s : steps) {
        // Only n is resolved; at stays the node as reached, and that is what an early return hands
        // back.
        const yaml::Node* n = deref(at);
        if (n == nullptr) return at;
        t = t != nullptr ? unwrap(t) : nullptr;
        const yaml::Node* next = nullptr;
        if (s.isIndex()) {
            // The cast is sound because parseIndex refuses negative numbers. For items[3] on a
            // list of three, the list's own node is returned.
            if (n->Kind != yaml::SequenceNode || size_t(s.Index) >= n->Content.size()) return at;
            next = n->Content[size_t(s.Index)].get();
        } else {
            if (n->Kind != yaml::MappingNode) return at;
            // The names the field answers to; the first key written under any of them.
            const Field* f = t != nullptr && hasFields(t) ? t->table()->Find(s.Key) : nullptr;
            // Path and document may use different spellings of one field: Find accepts either,
            // then any of that field's names matches. Without a known field only the literal key
            // does.
            const auto named = [&](const std::string& key) {
                if (f == nullptr) return key == s.Key;
                return key == f->name || std::find(f->aliases.begin(), f->aliases.end(), key) != f->aliases.end();
            };
            for (const auto& [k, v] : yaml::Pairs(*n)) {
                if (named(k->Value)) {
                    next = v.get();
                    break;
                }
            }
            if (next == nullptr) return at;
        }
        // Losing the type doesn't stop the walk. In blocks[0].text the step from the block yields
        // null, yet the node walk goes on, matching any later keys as written.
        t = t != nullptr ? step(t, s) : nullptr;
        at = next;
    }
    return at;
}

bool HasField(std::string_view kind, const std::vector<PathStep>& steps, std::string_view name) {
    const TypeDesc* t = typeAt(kind, steps);
    // A nested block also gives false, since its walk type has no table.
    if (t == nullptr || !hasFields(t)) return false;
    return jsonFieldType(*t->table(), name) != nullptr;
}

bool IsBlockAt(std::string_view kind, const std::vector<PathStep>& steps) {
    return typeAt(kind, steps) == blockType();
}

std::string_view shorthand(const TypeDesc* t) {
    if (t == nullptr) return {};
    // Optional types are not looked through here, so t should come unwrapped, as typeAt returns
    // it.
    if (t == typeOf<Item>() || t == typeOf<Chip>() || t == typeOf<Column>() || t == typeOf<TrackItem>() ||
        t == typeOf<Step>() || t == blockType()) {
        return "text";
    }
    if (t == typeOf<LineItem>()) return "name";
    if (t == typeOf<Point>()) return "value";
    return {};
}

const TypeDesc* blockType() {
    // One static object gives one address for the whole run, which the pointer comparisons in
    // step, IsBlockAt and shorthand depend on.
    static const TypeDesc t = makeWalkType(ValueKind::Block, "block");
    return &t;
}

const TypeDesc* rowType() {
    static const TypeDesc t = makeWalkType(ValueKind::Row, "row");
    return &t;
}

}  // namespace blocks
