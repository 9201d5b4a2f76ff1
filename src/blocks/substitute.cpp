// Template substitution: placeholders, conditions, loops and joined texts filled from a
// dictionary of values. Never reports: what is missing or false disappears, and the
// decoder reports what is left at the template's lines.
#include <re2/re2.h>

#include "blocks/decoder.h"
#include "blocks/template_internal.h"
#include "text/strings.h"

namespace blocks {

// Charges before anything is built. The budget may be spent down to exactly zero; the charge that
// takes it below zero throws, so callers charge first and create the node after.
void ExpandBudget::take(int64_t n) {
    nodes -= n;
    if (nodes < 0) throw BudgetExceeded(text::Format("it makes more than %d nodes", kMaxExpandNodes));
}

void ExpandBudget::takeText(size_t size) {
    bytes -= int64_t(size);
    if (bytes < 0) throw BudgetExceeded(text::Format("it makes more than %d bytes of text", kMaxExpandBytes));
}

// Each name lives in its own heap string, because the places recorded by under() point at it and
// have to stay valid while names_ grows.
void Provenance::index(const yaml::NodePtr& value, const std::string& name) {
    names_.push_back(std::make_unique<std::string>(name));
    under(value, Place{nullptr, names_.back().get(), 0}, 0);
}

// Records where each node of a given value sits, keyed by the address of the followed node. Places
// hold raw pointers to parents and to the mapping's key strings, so the value's tree has to
// outlive this index. Nodes deeper than kMaxSubstDepth get no place.
void Provenance::under(const yaml::NodePtr& n, Place place, int depth) {
    const yaml::NodePtr f = yaml::Follow(n);
    if (f == nullptr || depth > kMaxSubstDepth) return;
    // An aliased node met again keeps its first place.
    if (!given.emplace(f.get(), place).second) return;
    if (f->Kind == yaml::SequenceNode) {
        for (size_t i = 0; i < f->Content.size(); ++i) under(f->Content[i], Place{f.get(), nullptr, i}, depth + 1);
    } else if (f->Kind == yaml::MappingNode) {
        for (const auto& [k, v] : yaml::Pairs(*f)) under(v, Place{f.get(), &k->Value, 0}, depth + 1);
    }
}

// Climbs from the node to its root by parent links, gathering steps leaf first, then writes them
// in reverse. A node at index 2 under "items" of the value "order" gathers "[2]", ".items",
// "order" and gives "order.items[2]". A node that was not indexed gives an empty string.
std::string Provenance::path(const yaml::Node* n) const {
    std::vector<std::string> steps;
    for (auto it = given.find(n); it != given.end(); it = given.find(it->second.parent)) {
        const Place& p = it->second;
        steps.push_back(p.key == nullptr ? "[" + std::to_string(p.at) + "]"
                                         : (p.parent == nullptr ? "" : ".") + *p.key);
        if (p.parent == nullptr) break;
    }
    std::string out;
    for (auto s = steps.rbegin(); s != steps.rend(); ++s) out += *s;
    return out;
}

// Group 1 is the dotted name without its spaces. The first step can't begin with a digit, later
// ones can: "{{ a.1 }}" matches, "{{ 1.a }}" doesn't. braceRuns reads names by the same rule, so
// the two have to change together.
const re2::RE2& placeholder() {
    static const re2::RE2 re(R"(\{\{\s*([A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z0-9_]+)*)\s*\}\})");
    return re;
}

namespace {

// The same characters as \s in RE2, so that braceRuns skips the space that placeholder() skips.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

// The longest inside of braces looked at; longer runs are no placeholder anyone meant.
constexpr size_t kMaxBraceInside = 200;

}  // namespace

// Finds brace runs that hold a name even if they are malformed, so it accepts more than
// placeholder() does. "{{ a.b | x }" gives open 2, name "a.b", rest "| x" and close 1. A
// well-formed placeholder has open 2, close 2 and an empty rest.
std::vector<BraceRun> braceRuns(std::string_view t) {
    std::vector<BraceRun> out;
    size_t i = 0;
    while ((i = t.find('{', i)) != std::string_view::npos) {
        const size_t start = i;
        while (i < t.size() && t[i] == '{') ++i;
        BraceRun r;
        r.open = int(i - start);
        size_t k = i;
        while (k < t.size() && isSpace(t[k])) ++k;
        // i already stands behind the opening braces, so the search moves on.
        if (k == t.size() || !nameStart(t[k])) continue;
        // The dotted name as the placeholder pattern reads it: steps of letters, digits and _.
        const size_t from = k;
        while (k < t.size() && nameChar(t[k])) ++k;
        // A dot counts only when a name character follows; in "{{a.}}" the name is "a" and the dot
        // lands in rest.
        while (k + 1 < t.size() && t[k] == '.' && nameChar(t[k + 1])) {
            ++k;
            while (k < t.size() && nameChar(t[k])) ++k;
        }
        r.name = t.substr(from, k - from);
        // Up to the closing braces; another opening brace or a line's end starts afresh.
        const size_t restFrom = k;
        while (k < t.size() && t[k] != '}' && t[k] != '{' && t[k] != '\n' && k - i < kMaxBraceInside) ++k;
        // Resuming at k rather than behind it keeps a brace that ended the scan: in "{{a {{b}}"
        // the first run is dropped and the second is still found. k is past i here, since the name
        // has at least one character, so the loop can't stall.
        if (k == t.size() || t[k] != '}') {
            i = k;
            continue;
        }
        r.rest = text::TrimSpace(t.substr(restFrom, k - restFrom));
        const size_t close = k;
        while (k < t.size() && t[k] == '}') ++k;
        r.close = int(k - close);
        r.text = t.substr(start, k - start);
        out.push_back(r);
        i = k;
    }
    return out;
}

// One shared node, recognised by its address and not its content: replaceText compares pointers
// with it. A copy would be an ordinary true.
const yaml::NodePtr& todayValue() {
    static const yaml::NodePtr today = yaml::NewScalar("true", "!!bool");
    return today;
}

namespace {

// The leftmost match at or after pos: whole match and name.
bool nextMatch(std::string_view text, size_t pos, std::string_view& whole, std::string_view& name) {
    // Matches inside the full text from pos instead of cutting a substring, so whole and name are
    // views into text and callers can work out offsets by subtracting data pointers.
    re2::StringPiece m[2];
    if (!placeholder().Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), re2::RE2::UNANCHORED,
                             m, 2)) {
        return false;
    }
    whole = std::string_view(m[0].data(), m[0].size());
    name = std::string_view(m[1].data(), m[1].size());
    return true;
}

// The outermost call has depth 0, and a depth equal to kMaxSubstDepth still passes.
void checkDepth(int depth) {
    if (depth > kMaxSubstDepth) throw BudgetExceeded(text::Format("it nests more than %d deep", kMaxSubstDepth));
}

bool isScalar(const yaml::Node* n) { return n != nullptr && n->Kind == yaml::ScalarNode; }

yaml::NodePtr copyAt(const yaml::Node& n, ExpandBudget& b, int depth) {
    checkDepth(depth);
    b.take(1);
    // Until the loop below replaces them, the copy shares its children with the original.
    auto c = std::make_shared<yaml::Node>(n);  // every field; the children are copied below
    for (auto& ch : c->Content) ch = ch ? copyAt(*ch, b, depth + 1) : nullptr;
    return c;
}

// A new node of n's kind, tag, style and position, without children.
yaml::NodePtr shell(const yaml::Node& n, ExpandBudget& b) {
    b.take(1);
    auto c = std::make_shared<yaml::Node>();
    c->Kind = n.Kind;
    c->Tag = n.Tag;
    c->Style = n.Style;
    c->Line = n.Line;
    c->Column = n.Column;
    return c;
}

// The new node takes the position of the template node it came from, so that later reports point
// at the template.
yaml::NodePtr newText(std::string s, const yaml::Node& at, ExpandBudget& b) {
    b.take(1);
    b.takeText(s.size());
    yaml::NodePtr c = yaml::NewScalar(std::move(s), "!!str");
    c->Line = at.Line;
    c->Column = at.Column;
    return c;
}

// A part of a condition.
bool evalPart(std::string_view t, const Values& v) {
    // The negation flips the result of the whole part: "!paid=yes" holds when paid is "no". A
    // missing name reads as empty text, so "paid=" holds when paid is missing.
    const CondPart c = readCondPart(t);
    bool plain = c.value;
    if (c.kind == CondPart::Equals) plain = scalarText(lookup(v, c.name).get()) == c.word;
    else if (c.kind == CondPart::Set) plain = truthy(lookup(v, c.name).get());
    return plain != c.neg;
}

std::vector<yaml::NodePtr> subst(const yaml::NodePtr& node, const Values& v, ExpandBudget& b, int depth);

// The first item is the separator, the others are the parts. A part goes, fixed words included,
// when all its placeholders are empty: "Tel {{phone}}" vanishes without a phone. If nothing is
// left no node is returned, and a mapping then drops the key as well.
std::vector<yaml::NodePtr> joinNode(const yaml::Node& list, const Values& v, ExpandBudget& b) {
    if (list.Content.empty()) return {};
    const yaml::NodePtr first = yaml::Follow(list.Content[0]);
    // The separator is used as written, without substitution; one that isn't a scalar joins the
    // parts directly.
    const std::string sep = isScalar(first.get()) ? first->Value : std::string();
    std::vector<std::string> parts;
    for (size_t i = 1; i < list.Content.size(); ++i) {
        const yaml::NodePtr c = yaml::Follow(list.Content[i]);
        const std::string_view t = isScalar(c.get()) ? std::string_view(c->Value) : std::string_view();
        bool any = false, allEmpty = true;
        std::string_view whole, name;
        for (size_t pos = 0; pos <= t.size() && nextMatch(t, pos, whole, name);) {
            any = true;
            if (!scalarText(lookup(v, name).get()).empty()) {
                allEmpty = false;
                break;
            }
            pos = size_t(whole.data() - t.data()) + whole.size();
        }
        // A part without placeholders has any == false and is kept as fixed text.
        if (any && allEmpty) continue;
        std::string r = replaceText(t, v, b);
        if (text::TrimSpace(r).empty()) continue;
        b.takeText(r.size() + sep.size());
        parts.push_back(std::move(r));
    }
    if (parts.empty()) return {};
    std::string joined = text::Join(parts, sep);
    b.take(1);
    yaml::NodePtr out = yaml::NewScalar(std::move(joined), "!!str");
    out->Line = list.Line;
    out->Column = list.Column;
    return {out};
}

std::vector<yaml::NodePtr> expandEach(const yaml::Node& m, const Values& v, ExpandBudget& b, int depth) {
    // Tested once in the outer scope, before the loop variable exists, so it can't depend on the
    // item.
    if (yaml::NodePtr cond = yaml::Lookup(m, "if"); cond != nullptr && !evalIf(cond.get(), v)) return {};
    const yaml::NodePtr src = yaml::Follow(yaml::Lookup(m, "each"));
    yaml::NodePtr list;
    // The source may be "{{items}}", the bare name "items" or a list written in place. A list
    // written in place is not substituted itself; its items are bound as they stand.
    if (isScalar(src.get())) {
        auto w = wholePlaceholder(src->Value);
        list = lookup(v, w ? std::string_view(*w) : std::string_view(src->Value));
    } else {
        list = src;
    }
    if (list == nullptr || list->Kind != yaml::SequenceNode) return {};
    // Whether a parameter gave the list, for what each of its items makes.
    const bool givenList = b.prov != nullptr && b.prov->given.contains(list.get());
    std::string var = "it";
    if (const int i = yaml::KeyIndex(m, "as"); i >= 0 && m.Content[size_t(i) + 1] != nullptr) {
        var = m.Content[size_t(i) + 1]->Value;
    }
    const yaml::NodePtr body = yaml::Lookup(m, "do");
    if (body == nullptr) return {};
    const yaml::NodePtr followed = yaml::Follow(body);
    const bool bodyIsList = followed != nullptr && followed->Kind == yaml::SequenceNode;
    std::vector<yaml::NodePtr> out;
    // One copy serves all turns, with the two loop entries overwritten each time. They shadow
    // outer values of the same name without changing v.
    Values scope = v;
    const std::string numName = var + "_n";
    for (size_t n = 0; n < list->Content.size(); ++n) {
        // Each turn costs a node even if its body yields nothing, which bounds long and nested
        // loops.
        b.take(1);
        scope[var] = list->Content[n];
        // Counts from 1: with the default variable the first item has it_n = 1.
        scope[numName] = yaml::NewScalar(std::to_string(n + 1), "!!int");
        const size_t first = out.size();
        for (yaml::NodePtr& r : subst(body, scope, b, depth + 1)) {
            // A body written as a list comes back wrapped in one sequence. Its children are lifted
            // out, so a body of two entries over three items gives six nodes and not three lists.
            if (bodyIsList && r->Kind == yaml::SequenceNode) {
                for (auto& c : r->Content) out.push_back(c);
            } else {
                out.push_back(std::move(r));
            }
        }
        if (givenList) {
            const yaml::Node* item = yaml::Follow(list->Content[n]).get();
            // emplace keeps an entry that a placeholder or an inner loop has already made for the
            // node, as that one names the closer source.
            for (size_t i = first; i < out.size(); ++i) b.prov->made.emplace(out[i].get(), Provenance::Made{item, false});
        }
    }
    return out;
}

// Returns no node for what disappears, one for most input and possibly several for a loop. Scalars
// without placeholders and mapping keys are shared with the template, not copied, so changing them
// in the result changes the template too.
std::vector<yaml::NodePtr> subst(const yaml::NodePtr& node, const Values& v, ExpandBudget& b, int depth) {
    checkDepth(depth);
    const yaml::NodePtr n = yaml::Follow(node);
    if (n == nullptr) return {};
    switch (n->Kind) {
    case yaml::SequenceNode: {
        if (n->Tag == "!join") return joinNode(*n, v, b);
        yaml::NodePtr out = shell(*n, b);
        for (const yaml::NodePtr& c : n->Content) {
            std::vector<yaml::NodePtr> r = subst(c, v, b, depth + 1);
            const yaml::NodePtr cf = yaml::Follow(c);
            // A lone placeholder that stands for a list is spliced in: [a, "{{more}}"] with more =
            // [b, c] gives [a, b, c]. A list nested in the template itself stays nested.
            if (isScalar(cf.get()) && r.size() == 1 && r[0]->Kind == yaml::SequenceNode &&
                wholePlaceholder(cf->Value)) {
                for (auto& item : r[0]->Content) out->Content.push_back(item);
            } else {
                for (auto& item : r) out->Content.push_back(std::move(item));
            }
        }
        return {out};
    }
    case yaml::MappingNode: {
        if (yaml::KeyIndex(*n, "each") >= 0) return expandEach(*n, v, b, depth);
        // The conditions come before any value is expanded, so a mapping that is left out costs
        // nothing from the budget.
        for (const auto& [k, cond] : yaml::Pairs(*n)) {
            if (k->Value == "if" && !evalIf(cond.get(), v)) return {};
        }
        yaml::NodePtr out = shell(*n, b);
        for (const auto& [k, value] : yaml::Pairs(*n)) {
            if (k->Value == "if") continue;
            std::vector<yaml::NodePtr> r = subst(value, v, b, depth + 1);
            // A key whose value disappeared goes with it, instead of staying with an empty value.
            if (r.empty()) continue;
            out->Content.push_back(k);
            // A key holds one value, so only the first node is taken even if a loop made more.
            out->Content.push_back(std::move(r[0]));
        }
        return {out};
    }
    case yaml::ScalarNode: {
        // A scalar that is nothing but a placeholder takes the value itself, so a list, mapping or
        // number keeps its kind and tag. Mixed with other text, as in "{{n}} pcs", it becomes a
        // string below.
        if (auto name = wholePlaceholder(n->Value)) {
            const yaml::NodePtr val = lookup(v, *name);
            if (val == nullptr) return {};
            if (val->Kind == yaml::ScalarNode) {
                const std::string tag = val->ShortTag();
                if (tag == "!!null" || (tag == "!!bool" && val->Value == "false")) return {};
            }
            yaml::NodePtr c = copyNode(*val, b);
            // Only the top node moves to the template's line; its children keep the lines of the
            // given value.
            c->Line = n->Line;
            if (b.prov != nullptr && b.prov->given.contains(val.get()))
                b.prov->made[c.get()] = Provenance::Made{val.get(), true};
            return {c};
        }
        if (n->Value.find("{{") != std::string::npos) return {newText(replaceText(n->Value, v, b), *n, b)};
        return {n};
    }
    default:
        return {n};
    }
}

}  // namespace

// The match has to cover the text from first to last byte: "{{a}} " with a trailing space and
// "{{a}}{{b}}" both give nullopt.
std::optional<std::string> wholePlaceholder(std::string_view text) {
    std::string_view whole, name;
    if (!nextMatch(text, 0, whole, name)) return std::nullopt;
    if (whole.data() != text.data() || whole.size() != text.size()) return std::nullopt;
    return std::string(name);
}

CondPart readCondPart(std::string_view t) {
    CondPart c;
    t = text::TrimSpace(t);
    // Declared outside the if because t goes on viewing it afterwards.
    std::string whole;
    if (auto w = wholePlaceholder(t)) {
        whole = *w;
        t = whole;
    }
    if (t.starts_with("!")) {
        c.neg = true;
        t = text::TrimSpace(t.substr(1));
    }
    if (t.empty() || t == "false") return c;
    if (t == "true") {
        c.value = true;
        return c;
    }
    // The first "=" splits, so "a=b=c" compares a with "b=c". Spaces around name and word don't
    // count.
    if (const size_t eq = t.find('='); eq != std::string_view::npos) {
        c.kind = CondPart::Equals;
        c.name = text::TrimSpace(t.substr(0, eq));
        c.word = text::TrimSpace(t.substr(eq + 1));
        return c;
    }
    c.kind = CondPart::Set;
    c.name = t;
    return c;
}

// Follows a dotted name through nested mappings, resolving aliases at each step. Any missing step
// gives null, and so does a step into a list or scalar: "items.0" finds nothing when items is a
// list.
yaml::NodePtr lookup(const Values& v, std::string_view name) {
    const std::vector<std::string_view> parts = text::Split(name, ".");
    auto it = v.find(parts[0]);
    if (it == v.end()) return nullptr;
    yaml::NodePtr cur = yaml::Follow(it->second);
    for (size_t i = 1; i < parts.size(); ++i) {
        if (cur == nullptr || cur->Kind != yaml::MappingNode) return nullptr;
        const int k = yaml::KeyIndex(*cur, parts[i]);
        if (k < 0) return nullptr;
        cur = yaml::Follow(cur->Content[size_t(k) + 1]);
    }
    return cur;
}

namespace {

// The size of the text first, so that a value whose aliases stand for gigabytes of text is
// refused after a walk of a few nodes, before anything is copied.
size_t textSize(const yaml::Node* n, size_t size) {
    // Has to count just what appendText writes: 2 bytes for each ", ", nothing for nulls and
    // mappings. The running total is passed down and checked at each node, so the walk stops as
    // soon as the limit is passed.
    n = deref(n);
    if (n == nullptr) return size;
    if (n->Kind == yaml::ScalarNode) {
        if (!isNull(n)) size += n->Value.size();
    } else if (n->Kind == yaml::SequenceNode) {
        for (size_t i = 0; i < n->Content.size(); ++i) size = textSize(n->Content[i].get(), size + (i > 0 ? 2 : 0));
    }
    if (size > size_t(kMaxExpandBytes)) {
        throw BudgetExceeded(text::Format("it makes more than %d bytes of text", kMaxExpandBytes));
    }
    return size;
}

// The separator depends on the index and not on the text before it, so [a, null, b] gives "a, ,
// b".
void appendText(const yaml::Node* n, std::string& out) {
    n = deref(n);
    if (n == nullptr) return;
    if (n->Kind == yaml::ScalarNode) {
        if (!isNull(n)) out += n->Value;
    } else if (n->Kind == yaml::SequenceNode) {
        for (size_t i = 0; i < n->Content.size(); ++i) {
            if (i > 0) out += ", ";
            appendText(n->Content[i].get(), out);
        }
    }
}

}  // namespace

// textSize throws before any text is written. This limits a single value only; charging the budget
// is left to the callers.
std::string scalarText(const yaml::Node* n) {
    std::string out;
    out.reserve(textSize(n, 0));
    appendText(n, out);
    return out;
}

bool truthy(const yaml::Node* n) {
    n = deref(n);
    if (n == nullptr || isNull(n)) return false;
    if (n->Kind == yaml::ScalarNode) {
        // The tag decides: a plain false is false, while a quoted "false" is a string and counts
        // as set because it isn't empty.
        if (auto bv = parseBool(n); bv && n->ShortTag() != "!!str") return *bv;
        return !n->Value.empty();
    }
    if (n->Kind == yaml::SequenceNode || n->Kind == yaml::MappingNode) return !n->Content.empty();
    return false;
}

// A list holds when one of its entries does, and " and " inside an entry demands all its parts:
// ["a and b", "c"] needs both a and b, or c alone. An empty list is false.
bool evalIf(const yaml::Node* cond, const Values& v) {
    cond = deref(cond);
    if (cond != nullptr && cond->Kind == yaml::SequenceNode) {
        for (const auto& c : cond->Content) {
            if (evalIf(c.get(), v)) return true;
        }
        return false;
    }
    const std::string_view t =
        text::TrimSpace(cond != nullptr && cond->Kind == yaml::ScalarNode ? std::string_view(cond->Value) : "");
    if (t.find(" and ") == std::string_view::npos) return evalPart(t, v);
    for (std::string_view part : text::Split(t, " and ")) {
        if (!evalPart(part, v)) return false;
    }
    return true;
}

// Depth starts again at 0, so the nesting limit applies to the copied value alone and not to its
// place in the template.
yaml::NodePtr copyNode(const yaml::Node& n, ExpandBudget& b) { return copyAt(n, b, 0); }

// Searches the template text and not the output, so braces inside an inserted value are not
// expanded again. Missing values leave nothing behind.
std::string replaceText(std::string_view text, const Values& v, ExpandBudget& b) {
    std::string out;
    size_t pos = 0;
    std::string_view whole, name;
    while (pos <= text.size() && nextMatch(text, pos, whole, name)) {
        const size_t at = size_t(whole.data() - text.data());
        out.append(text.substr(pos, at - pos));
        const yaml::NodePtr found = lookup(v, name);
        const std::string val = found == todayValue() ? "{today}" : scalarText(found.get());
        // Only inserted values are charged here; newText and joinNode charge the finished text.
        b.takeText(val.size());
        out += val;
        pos = at + whole.size();
    }
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

// The budget is the caller's and stays reduced afterwards, so several calls with the same b share
// one limit. On BudgetExceeded no partial result comes back.
std::vector<yaml::NodePtr> substAll(const yaml::NodePtr& n, const Values& v, ExpandBudget& b) {
    return subst(n, v, b, 0);
}

}  // namespace blocks
