// The generic record decoder: fills any record from a mapping by its field table, and
// every value type the tables use.
#include "blocks/decoder.h"

#include <algorithm>
#include <cmath>

#include "blocks/fieldpath.h"
#include "sys/number.h"
#include "text/strings.h"
#include "text/suggest.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace blocks {

namespace {
bool judgedByPainter(std::string_view type, std::string_view key);
}

const std::vector<std::string> kSizeSteps = {"xs", "s", "m", "lead", "l", "xl", "xxl"};
const std::vector<std::string> kSpaceSteps = {"xs", "s", "m", "l", "xl"};

void decoder::add(const yaml::Node* node, std::string path, std::string hint, std::string msg) {
    // A hostile document could hold a million mistakes; their texts would fill the memory.
    if (errs.size() >= kMaxProblems) {
        ++dropped;
        return;
    }
    errs.List.emplace_back(std::move(path), node != nullptr ? node->Line : 0, std::move(msg), std::move(hint));
}

void decoder::addAt(const yaml::Node* node, const std::string& path, const TypeDesc* type, std::string_view rel,
                    std::string hint, std::string msg) {
    std::string at = rel.starts_with("[") ? path + std::string(rel) : joinPath(path, rel);
    add(NodeAt(node, type, rel), std::move(at), std::move(hint), std::move(msg));
}

const yaml::Node* deref(const yaml::Node* n) {
    // Aliases point back to earlier anchors, so a chain ends; the bound is for safety.
    for (int i = 0; n != nullptr && i < 1000; ++i) {
        if (n->Kind == yaml::AliasNode) {
            n = n->Alias.get();
        } else if (n->Kind == yaml::DocumentNode && n->Content.size() == 1) {
            n = n->Content[0].get();
        } else {
            return n;
        }
    }
    return n != nullptr && (n->Kind == yaml::AliasNode || n->Kind == yaml::DocumentNode) ? nullptr : n;
}

bool isNull(const yaml::Node* n) {
    return n != nullptr && n->Kind == yaml::ScalarNode && n->ShortTag() == "!!null";
}

std::optional<bool> parseBool(const yaml::Node* n) {
    if (n == nullptr || n->Kind != yaml::ScalarNode) return std::nullopt;
    if (isNull(n)) return false;
    const std::string t = text::Lower(n->Value);
    if (t == "true" || t == "yes" || t == "on") return true;
    if (t == "false" || t == "no" || t == "off" || t.empty()) return false;
    return std::nullopt;
}

std::string kindName(const yaml::Node* n) {
    if (n == nullptr) return "nothing";
    if (n->Kind == yaml::SequenceNode) return "a list";
    if (n->Kind == yaml::MappingNode) return "an object";
    if (n->Kind != yaml::ScalarNode || isNull(n)) return "nothing";
    return text::Quote(n->Value);
}

namespace {

// The placeholder an unquoted {{name}} stood for: a mapping of one key, itself a mapping of one
// name, neither with a value.
std::optional<std::string> unquotedPlaceholder(const yaml::Node* n) {
    n = deref(n);
    if (n == nullptr || n->Kind != yaml::MappingNode || n->Content.size() != 2) return std::nullopt;
    const yaml::Node* key = deref(n->Content[0].get());
    if (!isNull(deref(n->Content[1].get())) || key == nullptr || key->Kind != yaml::MappingNode ||
        key->Content.size() != 2 || !isNull(deref(key->Content[1].get())))
        return std::nullopt;
    const yaml::Node* name = deref(key->Content[0].get());
    if (name == nullptr || name->Kind != yaml::ScalarNode || name->Value.empty()) return std::nullopt;
    return "{{" + name->Value + "}}";
}

}  // namespace

std::string bracesHint(const yaml::Node* n, bool textWanted) {
    n = deref(n);
    if (n == nullptr || n->Kind != yaml::MappingNode || !(n->Style & yaml::FlowStyle)) return "";
    const std::string hint = "a value that starts with \"{\" needs quotes";
    if (auto p = unquotedPlaceholder(n)) return hint + ": \"" + *p + "\"";
    return textWanted ? hint : "";
}

bool decoder::unquoted(const yaml::Node* node, const std::string& path) {
    const std::optional<std::string> p = unquotedPlaceholder(node);
    if (p) fail(node, path, bracesHint(node, false), "%s without quotes reads as an object", *p);
    return p.has_value();
}

std::string joinPath(const std::string& parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    std::string p = parent;
    p += '.';
    p += name;
    return p;
}

std::string indexPath(const std::string& parent, size_t i) {
    return parent + "[" + std::to_string(i) + "]";
}

std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& candidates) {
    // Words longer than any name would only cost time; nothing can be close to them.
    if (word.size() > 256) return std::nullopt;
    // Longer words may stray further; case does not count.
    const text::Near near{.maxEdits = word.size() <= 8 ? 2 : int(word.size() / 3), .foldCase = true};
    const int i = text::Closest(word, std::span<const std::string>(candidates), near);
    if (i < 0) return std::nullopt;
    return candidates[size_t(i)];
}

std::string suggest(std::string_view word, const std::vector<std::string>& names) {
    // Words that mean a field without looking like it: spelling alone would point elsewhere
    // (by is two letters from id).
    static const std::pair<std::string_view, std::string_view> kMeant[] = {
        {"by", "cite"}, {"author", "cite"}, {"attribution", "cite"}, {"source", "cite"},
    };
    for (const auto& [w, field] : kMeant)
        if (word == w && std::find(names.begin(), names.end(), field) != names.end())
            return "did you mean " + std::string(field) + "?";
    if (auto c = closest(word, names)) return "did you mean " + *c + "?";
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    return "fields here: " + text::Join(sorted, ", ");
}

void decoder::decodeStruct(const yaml::Node* node, void* record, const FieldTable& t, const std::string& path,
                           std::initializer_list<std::string_view> skip) {
    if (node == nullptr || node->Kind != yaml::MappingNode) {
        fail(node, path, "", "expected an object, got %s", kindName(node));
        return;
    }
    if (unquoted(node, path) || !detail::enter(*this, node, path)) return;
    std::vector<std::string> names;
    names.reserve(t.fields.size());
    for (const Field& f : t.fields) names.push_back(f.name);
    std::vector<bool> set(t.fields.size(), false);

    for (const auto& [rawKey, rawValue] : yaml::Pairs(*node)) {
        const yaml::Node* key = rawKey.get();
        const yaml::Node* val = rawValue.get();
        const std::string& k = key->Value;
        if (std::find(skip.begin(), skip.end(), std::string_view(k)) != skip.end()) continue;
        const Field* f = t.Find(k);
        if (f == nullptr) {
            fail(key, joinPath(path, k), suggest(k, names), "unknown field");
            continue;
        }
        const size_t at = size_t(f - t.fields.data());
        if (set[at]) {
            fail(key, joinPath(path, k), "", "set twice");
            continue;
        }
        set[at] = true;
        const std::string fpath = joinPath(path, f->name);
        void* v = f->Ptr(record);
        const size_t before = count();
        painterBounds = judgedByPainter(t.type, f->name);
        decodeValue(val, v, *f->typ, fpath);
        painterBounds = false;
        if (count() != before) continue;
        const std::string* s = f->typ->text != nullptr ? f->typ->text(v) : nullptr;
        const yaml::Node* vn = deref(val);
        if (s != nullptr && !f->enumWords.empty() && !s->empty() &&
            std::find(f->enumWords.begin(), f->enumWords.end(), *s) == f->enumWords.end()) {
            std::string hint = "one of " + text::Join(f->enumWords, ", ");
            if (auto c = closest(*s, f->enumWords)) hint += "; did you mean " + *c + "?";
            fail(vn, fpath, hint, "%q is not allowed", *s);
            continue;
        }
        if (s != nullptr && (f->name == "size" || f->name == "space")) {
            // A spacer's size is a space step.
            checkSize(vn, fpath, t.type == "blocks.Spacer" ? "space" : f->name, *s);
        }
        checkRange(vn, fpath, *f, v, t.type);
    }
    for (size_t i = 0; i < t.fields.size(); ++i) {
        if (t.fields[i].req && !set[i]) fail(node, joinPath(path, t.fields[i].name), "", "required");
    }
    --depth;
}

void decoder::decodeValue(const yaml::Node* node, void* v, const TypeDesc& t, const std::string& path) {
    node = deref(node);
    if (!spend(node, path)) return;
    t.decode(*this, node, v, path);
}

bool decoder::spend(const yaml::Node* node, const std::string& path) {
    // Aliases let a small file stand for gigabytes of text; once the budget is spent nothing
    // more is read, so the rest of the walk costs nothing.
    if (read > kMaxRead) return false;
    read += 1 + (node != nullptr ? static_cast<int64_t>(node->Value.size()) : 0);
    if (read > kMaxRead) {
        fail(node, path, "repeat less through & anchors and * aliases",
             "the document is too large once its aliases are followed (more than %d MB of text)", kMaxRead >> 20);
        return false;
    }
    return true;
}

void decoder::checkSize(const yaml::Node* node, const std::string& path, std::string_view name,
                        const std::string& s) {
    if (s.empty() || s.starts_with("{{")) return;
    if (auto x = sys::ParseFloat(s); x && *x >= 0) {
        // A size over the paper's width gets the style's own message when it is painted.
        if (name == "space" && *x > kMaxDots)
            fail(node, path, text::Format("use at most %d dots", int(kMaxDots)), "%q is too large", s);
        return;
    }
    const std::vector<std::string>& steps = name == "space" ? kSpaceSteps : kSizeSteps;
    if (std::find(steps.begin(), steps.end(), s) != steps.end()) return;
    std::string hint = "use " + text::Join(steps, ", ") + " or a number of dots";
    if (auto c = closest(s, steps)) hint += "; did you mean " + *c + "?";
    fail(node, path, hint, "%q isn't a size", s);
}

namespace {

// Keys whose numbers are lengths in dots, and keys whose whole numbers are counts of things drawn.
bool isDotsKey(std::string_view key, std::string_view type) {
    static const std::vector<std::string_view> keys = {"pad",    "gap",    "bleed", "length", "height",
                                                       "module", "weight", "size",  "width",  "min"};
    if (key == "max") return type == "blocks.Fit";  // a chart's or progress bar's max is a value
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool isCountKey(std::string_view key) {
    return key == "count" || key == "done" || key == "segments" || key == "cols" || key == "lines";
}

// Which sides of a number the decoder bounds. The bounds guard memory and loops; where a
// painter answers a value itself (a message of its own, a clamp, a default for 0 or less),
// that side is left to it, so its message is the one the user sees.
enum class Sides { Both, Above, None };

Sides sidesOf(std::string_view type, std::string_view key, bool count) {
    struct Rule {
        std::string_view type, key;
        Sides sides;
    };
    static constexpr Rule rules[] = {
        {"blocks.Fit", "max", Sides::None},        // "isn't a text size" under 0 and over 576
        {"blocks.Fit", "min", Sides::None},
        {"blocks.QR", "size", Sides::Above},       // "isn't a QR size" under 0
        {"blocks.Barcode", "module", Sides::None}, // 0 or less is automatic; too wide "needs %d modules"
        {"blocks.Barcode", "height", Sides::Above},  // 0 or less is the default
        {"blocks.Chart", "height", Sides::Above},
        {"blocks.Lines", "gap", Sides::Above},
        {"blocks.Lines", "count", Sides::None},    // "is a lot of paper" over 60; none drawn under 0
        {"blocks.Tracker", "count", Sides::None},  // marks are held to 1 to 8, with a warning over 8
        {"blocks.TrackItem", "count", Sides::None},
        {"blocks.TrackItem", "done", Sides::None},
        {"blocks.Rotate", "length", Sides::Above},  // 0 or less runs the box's width
    };
    for (const Rule& r : rules)
        if (r.type == type && r.key == key) return r.sides;
    // Every painter takes a count of 0 or less as none, one or its default.
    return count ? Sides::Above : Sides::Both;
}

// Numbers no bound of the decoder's applies to: a rotate's angle is any whole number until its
// check says which are supported; a length of 0 or less, however far, runs the box's width.
bool judgedByPainter(std::string_view type, std::string_view key) {
    return type == "blocks.Rotate" && (key == "angle" || key == "length");
}

bool outside(double x, double most, Sides sides) {
    if (sides == Sides::None) return false;
    return x > most || (sides == Sides::Both && x < -most);
}

}  // namespace

void decoder::checkRange(const yaml::Node* node, const std::string& path, const Field& f, const void* v,
                         std::string_view type) {
    const TypeDesc* t = f.typ;
    const std::string dotsHint = text::Format("use at most %d dots", int(kMaxDots));
    if (t->kind == ValueKind::Float && isDotsKey(f.name, type)) {
        const double x = *static_cast<const double*>(v);
        if (outside(x, kMaxDots, sidesOf(type, f.name, false))) fail(node, path, dotsHint, "%v is too large", x);
    } else if (t->kind == ValueKind::Optional && t->elem->kind == ValueKind::Float && isDotsKey(f.name, type)) {
        const auto& o = *static_cast<const std::optional<double>*>(v);
        if (o && outside(*o, kMaxDots, sidesOf(type, f.name, false))) fail(node, path, dotsHint, "%v is too large", *o);
    } else if (t->kind == ValueKind::Int && t->decode == &detail::decodeInt && isCountKey(f.name)) {
        const int64_t n = *static_cast<const int64_t*>(v);
        if (outside(static_cast<double>(n), static_cast<double>(kMaxCount), sidesOf(type, f.name, true)))
            fail(node, path, text::Format("use at most %d", kMaxCount), "%d is too many", n);
    }
}

Errors decoder::finish() && {
    Errors out = std::move(errs);
    if (dropped > 0) out.List.emplace_back("", 0, text::Format("%d more problems not shown", dropped));
    return out;
}

namespace detail {

bool enter(decoder& d, const yaml::Node* n, const std::string& path) {
    if (d.depth >= kMaxValueDepth) {
        d.fail(n, path, "flatten the document", "nested more than %d deep", kMaxValueDepth);
        return false;
    }
    ++d.depth;
    return true;
}

void decodeBool(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    if (auto b = parseBool(n)) {
        *static_cast<bool*>(v) = *b;
        return;
    }
    const std::string braces = bracesHint(n, false);
    d.fail(n, path, braces.empty() ? "use true or false" : "use true or false; " + braces,
           "expected true or false, got %s", kindName(n));
}

namespace {

// A whole number from a scalar: decimal digits, or a number without a fraction that fits.
std::optional<int64_t> wholeNumber(const yaml::Node* n) {
    if (n == nullptr || n->Kind != yaml::ScalarNode) return std::nullopt;
    if (auto i = sys::ParseInt(n->Value)) return i;
    auto f = sys::ParseFloat(n->Value);
    // Numbers beyond 2^63 do not fit; they are refused rather than clamped.
    if (!f || *f != std::trunc(*f) || *f >= 9223372036854775808.0 || *f < -9223372036854775808.0) {
        return std::nullopt;
    }
    return int64_t(*f);
}

// A number past kMaxNumber either way is refused; true when it was.
bool tooLarge(decoder& d, const yaml::Node* n, const std::string& path, double x) {
    if (std::fabs(x) <= kMaxNumber || d.painterBounds) return false;
    d.fail(n, path, kMaxNumberHint, "%s is too large",
           n->Value);
    return true;
}

}  // namespace

void decodeInt(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    if (auto i = wholeNumber(n)) {
        if (tooLarge(d, n, path, double(*i))) return;
        *static_cast<int64_t*>(v) = *i;
        return;
    }
    d.fail(n, path, bracesHint(n, false), "expected a whole number, got %s", kindName(n));
}

void decodeInt32(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    auto i = wholeNumber(n);
    if (i && *i >= INT32_MIN && *i <= INT32_MAX) {
        if (tooLarge(d, n, path, double(*i))) return;
        *static_cast<int*>(v) = int(*i);
        return;
    }
    d.fail(n, path, bracesHint(n, false), "expected a whole number, got %s", kindName(n));
}

void decodeFloat(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    // Infinities and NaN are refused: every number here ends up as pixels.
    if (n != nullptr && n->Kind == yaml::ScalarNode) {
        if (auto f = sys::ParseFloat(n->Value)) {
            if (tooLarge(d, n, path, *f)) return;
            *static_cast<double*>(v) = *f;
            return;
        }
    }
    d.fail(n, path, bracesHint(n, false), "expected a number, got %s", kindName(n));
}

void decodeText(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    if (n != nullptr && n->Kind == yaml::ScalarNode) {
        if (!isNull(n)) *static_cast<std::string*>(v) = n->Value;
        return;
    }
    d.fail(n, path, bracesHint(n, true), "expected text, got %s", kindName(n));
}

void decodeAny(decoder& d, const yaml::Node* n, void* v, const std::string& path) {
    if (n == nullptr) return;
    try {
        *static_cast<yaml::Value*>(v) = yaml::Decode(*n);
    } catch (const yaml::Error& e) {
        d.fail(n, path, "", "%v", e);
    }
}

const std::string* textOf(const void* v) { return static_cast<const std::string*>(v); }

const std::string* optionalTextOf(const void* v) {
    const auto& o = *static_cast<const std::optional<std::string>*>(v);
    return o ? &*o : nullptr;
}

Items listItems(decoder& d, const yaml::Node* n, const TypeDesc& t, const std::string& path) {
    Items it;
    if (n == nullptr || isNull(n)) return it;
    if (n->Kind == yaml::SequenceNode) {
        if (n->Content.size() > kMaxListItems) {
            d.fail(n, path, "", "more than %d items", kMaxListItems);
            return it;
        }
        for (const auto& c : n->Content) it.nodes.push_back(c.get());
    } else if (n->Kind == yaml::MappingNode && !t.elem->mapItem) {
        d.fail(n, path, bracesHint(n, false), "expected a list, got an object");
        return it;
    } else {
        it.nodes.push_back(n);
        it.single = true;
    }
    it.ok = true;
    return it;
}

bool enterMap(decoder& d, const yaml::Node* n, const std::string& path) {
    if (n == nullptr || n->Kind != yaml::MappingNode) {
        d.fail(n, path, "", "expected an object, got %s", kindName(n));
        return false;
    }
    return true;
}

}  // namespace detail
}  // namespace blocks
