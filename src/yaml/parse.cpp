// Reading: libyaml's events become our node tree; tags are resolved by the core schema,
// nesting and alias expansion are bounded, and comments are collected on the way.
#include <yaml.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "yaml/internal.h"

namespace yaml {

using internal::CommentScanner;
using internal::Pos;
using internal::Span;

namespace {

struct ParserHandle {
    yaml_parser_t p;
    ParserHandle() {
        if (!yaml_parser_initialize(&p)) throw Error("yaml: out of memory");
    }
    ~ParserHandle() { yaml_parser_delete(&p); }
    ParserHandle(const ParserHandle&) = delete;
    ParserHandle& operator=(const ParserHandle&) = delete;
};

struct EventHandle {
    yaml_event_t e;
    bool live = false;
    ~EventHandle() {
        if (live) yaml_event_delete(&e);
    }
};

[[noreturn]] void failAt(size_t line0, const std::string& msg) {
    throw Error("yaml: line " + std::to_string(line0 + 1) + ": " + msg);
}

std::string shortTag(const char* t) {
    std::string_view s(t);
    constexpr std::string_view core = "tag:yaml.org,2002:";
    if (s.starts_with(core)) return "!!" + std::string(s.substr(core.size()));
    return std::string(s);
}

std::string str(const yaml_char_t* p) { return p ? std::string(reinterpret_cast<const char*>(p)) : std::string(); }

// UTF-16 with a byte-order mark becomes UTF-8, so that libyaml's character positions
// count the same characters as our scan of the text. False when the text is not valid.
bool utf16ToUtf8(std::string_view in, bool big, std::string& out) {
    auto unit = [&](size_t i) -> uint32_t {
        auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
        return big ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a);
    };
    if (in.size() % 2) return false;
    out.reserve(in.size() * 3 / 2);
    for (size_t i = 2; i < in.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 2 >= in.size()) return false;
            uint32_t lo = unit(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

// The nodes of one reading come from one arena: a bump allocator whose chunks are freed
// when the last node made from it is. Each node's control block holds the arena.
class Arena {
public:
    void* take(size_t n, size_t align) {
        used_ = (used_ + align - 1) & ~(align - 1);
        if (chunks_.empty() || used_ + n > kChunk) {
            chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(std::max(n, kChunk)));
            used_ = 0;
        }
        void* p = chunks_.back().get() + used_;
        used_ += n;
        return p;
    }

private:
    static constexpr size_t kChunk = 64 * 1024;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    size_t used_ = 0;
};

template <class T>
struct ArenaAlloc {
    using value_type = T;
    std::shared_ptr<Arena> arena;
    explicit ArenaAlloc(std::shared_ptr<Arena> a) : arena(std::move(a)) {}
    template <class U>
    ArenaAlloc(const ArenaAlloc<U>& o) : arena(o.arena) {}
    T* allocate(size_t n) { return static_cast<T*>(arena->take(n * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) noexcept {}
    template <class U>
    bool operator==(const ArenaAlloc<U>& o) const {
        return arena == o.arena;
    }
};

uint64_t satAdd(uint64_t a, uint64_t b) {
    uint64_t cap = uint64_t(kMaxExpanded) + 1;
    return std::min(cap, std::min(cap, a) + std::min(cap, b));
}

std::atomic<int64_t> nodesBuilt{0};

// Reads libyaml's events into a node tree, refusing what passes the bounds. Without `build`
// it only checks: it keeps no node, span or comment, only what the bounds need (the open
// collections, their sizes and the anchors' sizes), so that a text far past the bounds is
// refused for about what reading it costs. Both ways apply every bound at the same event, so
// a text is refused with the same message either way.
class Builder {
public:
    // What take made of an event.
    enum class Step { More, Done, Large };

    Builder(std::string_view text, bool firstOnly, bool build, int64_t buildAtMost)
        : sc_(text), firstOnly_(firstOnly), build_(build), buildAtMost_(buildAtMost) {}
    ~Builder() {
        if (build_) nodesBuilt += count_;
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Takes one event: Done once the stream has ended, or the first document when only that
    // one is wanted; Large, taking nothing, once the tree holds `buildAtMost` nodes.
    Step take(const yaml_event_t& e) {
        if (build_ && count_ >= buildAtMost_) return Step::Large;
        if (build_) sc_.Scan(e.start_mark.index);
        switch (e.type) {
        case YAML_DOCUMENT_START_EVENT: {
            if (seenDoc_) failAt(e.start_mark.line, "expected a single document in the stream, but found another document");
            seenDoc_ = true;
            if (build_) {
                doc_ = std::allocate_shared<Node>(alloc_);
                doc_->Kind = DocumentNode;
                doc_->Line = int(e.start_mark.line) + 1;
                doc_->Column = int(e.start_mark.column) + 1;
                spans_.push_back(Span{doc_.get(), pos(e.start_mark), pos(e.start_mark), 1, -1});
            }
            frames_.push_back(Frame(doc_.get(), DocumentNode, 0, int(e.start_mark.line)));
            break;
        }
        case YAML_DOCUMENT_END_EVENT:
            if (!frames_.empty()) {
                if (build_) {
                    spans_[0].end = pos(e.end_mark);
                    spans_[0].size = uint32_t(spans_.size());
                }
                frames_.pop_back();
            }
            if (firstOnly_) {
                if (build_) sc_.Scan(e.end_mark.index);
                return Step::Done;
            }
            break;
        case YAML_SCALAR_EVENT: {
            const auto& d = e.data.scalar;
            auto [n, span] = add(e, ScalarNode, d.anchor);
            if (n) {
                n->Value.assign(reinterpret_cast<const char*>(d.value), d.length);
                switch (d.style) {
                case YAML_SINGLE_QUOTED_SCALAR_STYLE: n->Style = SingleQuotedStyle; break;
                case YAML_DOUBLE_QUOTED_SCALAR_STYLE: n->Style = DoubleQuotedStyle; break;
                case YAML_LITERAL_SCALAR_STYLE: n->Style = LiteralStyle; break;
                case YAML_FOLDED_SCALAR_STYLE: n->Style = FoldedStyle; break;
                default: break;
                }
                if (d.tag && std::strcmp(reinterpret_cast<const char*>(d.tag), "!") != 0) {
                    n->Tag = shortTag(reinterpret_cast<const char*>(d.tag));
                    n->Style |= TaggedStyle;
                } else if (d.tag || n->Style != NoStyle) {
                    n->Tag = "!!str";
                } else {
                    n->Tag = std::string(ResolvePlain(n->Value));
                }
                if (n->Style & (LiteralStyle | FoldedStyle)) sc_.BlockHeader();
            }
            finish(n.get(), span, e.end_mark, 1, 0);
            break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
            const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
            if (int(frames_.size()) > kMaxDepth) failAt(e.start_mark.line, "exceeded max depth of " + std::to_string(kMaxDepth));
            const yaml_char_t* anchor = seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
            const yaml_char_t* tag = seq ? e.data.sequence_start.tag : e.data.mapping_start.tag;
            auto [np, span] = add(e, seq ? SequenceNode : MappingNode, nullptr);
            Node* n = np.get();
            if (n) {
                if (seq ? e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                        : e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE)
                    n->Style = FlowStyle;
                if (tag && std::strcmp(reinterpret_cast<const char*>(tag), "!") != 0) {
                    n->Tag = shortTag(reinterpret_cast<const char*>(tag));
                    n->Style |= TaggedStyle;
                } else {
                    n->Tag = seq ? "!!seq" : "!!map";
                }
            }
            Frame f(n, seq ? SequenceNode : MappingNode, span, int(e.start_mark.line));
            if (anchor) {
                f.anchor = str(anchor);
                if (n) n->Anchor = f.anchor;
                anchors_[f.anchor] = AnchorInfo{np, 0, 0, true};
            }
            frames_.push_back(std::move(f));
            break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
            Frame f = std::move(frames_.back());
            frames_.pop_back();
            uint64_t count = satAdd(f.count, 1);
            int height = f.height + 1;
            if (!f.anchor.empty()) {
                auto it = anchors_.find(f.anchor);
                if (it != anchors_.end() && it->second.open) {
                    it->second.count = count;
                    it->second.height = height;
                    it->second.open = false;
                }
            }
            finish(f.node, f.span, e.end_mark, count, height);
            break;
        }
        case YAML_ALIAS_EVENT: {
            std::string name = str(e.data.alias.anchor);
            auto it = anchors_.find(name);
            if (it == anchors_.end()) failAt(e.start_mark.line, "found undefined alias \"" + name + "\"");
            if (it->second.open) failAt(e.start_mark.line, "anchor \"" + name + "\" is used inside its own node");
            // A key made by an alias slips past every check of keys given twice, and readers
            // disagree on what it is (its text, its anchor's name, the node): keys are written.
            if (!frames_.empty() && frames_.back().kind == MappingNode && frames_.back().held % 2 == 0)
                failAt(e.start_mark.line, "*" + name + " is an alias used as a mapping key; write the key itself "
                                                       "(an alias stands only for a value)");
            auto [n, span] = add(e, AliasNode, nullptr);
            if (n) {
                n->Value = name;
                n->Alias = it->second.node;
            }
            if (int(frames_.size()) - 1 + it->second.height > kMaxDepth)
                failAt(e.start_mark.line, "document contains excessive aliasing");
            finish(n.get(), span, e.end_mark, it->second.count, it->second.height);
            break;
        }
        case YAML_STREAM_END_EVENT:
            return Step::Done;
        default:
            break;
        }
        // A scalar's text is its own; the other events cover indicators, tags and anchors,
        // after which a comment may stand (`key: &a  # c`).
        if (!build_)
            ;
        else if (e.type == YAML_SCALAR_EVENT || e.type == YAML_ALIAS_EVENT)
            sc_.Skip(e.end_mark.index);
        else
            sc_.Scan(e.end_mark.index);
        return Step::More;
    }

    NodePtr result() {
        if (!doc_) return std::make_shared<Node>();
        if (spans_[0].size < spans_.size()) spans_[0].size = uint32_t(spans_.size());
        internal::AttachComments(*doc_, spans_, ends_, sc_);
        return doc_;
    }

private:
    // An open collection (or the document). `node` and `span` only when building.
    struct Frame {
        Frame(Node* n, Kind k, uint32_t s, int l) : node(n), kind(k), span(s), line0(l) {}
        Node* node;
        Kind kind;
        uint32_t span;
        int line0;                // where it starts, 0-based
        size_t held = 0;          // nodes directly in it: items, or keys and values
        uint64_t count = 0;       // nodes below, aliases expanded
        int height = 0;           // collections below, aliases expanded
        int32_t lastChild = -1;
        std::string anchor;       // its own anchor's name, if it has one
    };
    struct AnchorInfo {
        NodePtr node;  // null when only checking
        uint64_t count;
        int height;
        bool open;  // still being read: an alias to it would make a cycle
    };

    static Pos pos(const yaml_mark_t& m) { return Pos{uint32_t(m.index), int32_t(m.line), int32_t(m.column)}; }

    std::pair<NodePtr, uint32_t> add(const yaml_event_t& e, Kind kind, const yaml_char_t* anchor) {
        if (frames_.empty()) failAt(e.start_mark.line, "node outside a document");
        if (++count_ > kMaxNodes)
            failAt(e.start_mark.line, "document has more than " + std::to_string(kMaxNodes) + " nodes");
        Frame& parent = frames_.back();
        // Refused at the first item past the bound, with the collection's own line.
        const bool map = parent.kind == MappingNode;
        const size_t held = parent.held;
        if ((map ? held % 2 == 0 && held / 2 >= size_t(kMaxItems) : held >= size_t(kMaxItems)) &&
            parent.kind != DocumentNode)
            failAt(size_t(parent.line0), "more than " + std::to_string(kMaxItems) +
                                             (map ? " keys in one mapping" : " items in one list"));
        ++parent.held;
        if (!build_) {
            if (anchor) anchors_[str(anchor)] = AnchorInfo{nullptr, 1, 0, false};
            return {nullptr, 0};
        }
        auto n = std::allocate_shared<Node>(alloc_);
        n->Kind = kind;
        n->Line = int(e.start_mark.line) + 1;
        n->Column = int(e.start_mark.column) + 1;
        parent.node->Content.push_back(n);
        uint32_t span = uint32_t(spans_.size());
        Span sp{n.get(), pos(e.start_mark), pos(e.start_mark), 1, -1};
        if (map && parent.held % 2 == 0) sp.key = parent.lastChild;
        parent.lastChild = int32_t(span);
        spans_.push_back(sp);
        if (anchor) {
            n->Anchor = str(anchor);
            anchors_[n->Anchor] = AnchorInfo{n, 1, 0, false};
        }
        return {n, span};
    }

    void finish(const Node* n, uint32_t span, const yaml_mark_t& end, uint64_t count, int height) {
        if (n) {
            spans_[span].end = pos(end);
            spans_[span].size = uint32_t(spans_.size() - span);
            // A block collection ends where the next token begins, a block scalar at the start
            // of the line after its text: their ends say nothing about the line they fall on.
            bool blockEnd = n->Kind == MappingNode || n->Kind == SequenceNode ? !(n->Style & FlowStyle)
                                                                             : (n->Style & (LiteralStyle | FoldedStyle)) != NoStyle;
            if (!blockEnd) ends_.push_back(span);
        }
        Frame& parent = frames_.back();
        parent.count = satAdd(parent.count, count);
        parent.height = std::max(parent.height, height);
        if (parent.count > uint64_t(kMaxExpanded)) failAt(end.line, "document contains excessive aliasing");
    }

    ArenaAlloc<Node> alloc_{std::make_shared<Arena>()};
    CommentScanner sc_;
    NodePtr doc_;
    bool seenDoc_ = false;
    std::vector<Span> spans_;
    std::vector<uint32_t> ends_;
    std::vector<Frame> frames_;
    std::unordered_map<std::string, AnchorInfo> anchors_;
    int64_t count_ = 0;
    bool firstOnly_;
    bool build_;
    int64_t buildAtMost_;
};

constexpr std::string_view kBadEscape = "found invalid Unicode character escape code";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at s[i], or -1.
int32_t unitAt(std::string_view s, size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int32_t v = 0;
    for (size_t k = i + 2; k < i + 6; k++) {
        const int h = hexValue(s[k]);
        if (h < 0) return -1;
        v = v << 4 | h;
    }
    return v;
}

bool high(int32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(int32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// JSON writes a character beyond U+FFFF as the escapes of its two UTF-16 halves
// ("\ud83d\ude00"), which YAML's escapes don't take: each such pair becomes the one escape
// "\U0001F600". An escaped backslash is stepped over whole. False when there is no pair.
bool joinSurrogateEscapes(std::string_view in, std::string& out) {
    bool any = false;
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        const int32_t a = unitAt(in, i), b = unitAt(in, i + 6);
        if (high(a) && low(b)) {
            char esc[11];
            std::snprintf(esc, sizeof esc, "\\U%08X", unsigned(0x10000 + ((a - 0xD800) << 10) + (b - 0xDC00)));
            out += esc;
            i += 11;
            any = true;
            continue;
        }
        out += in[i];
        if (i + 1 < in.size()) out += in[++i];
    }
    return any;
}

// The byte where a 0-based line of the text starts (its size past the last line).
size_t lineStart(std::string_view text, size_t line0) {
    size_t line = 0, i = 0;
    while (i < text.size() && line < line0) {
        const int br = internal::BreakAt(text, i);
        if (br) ++line;
        i += br ? size_t(br) : 1;
    }
    return i;
}

// The first escape of half a surrogate pair on line line0 (0-based) of the text, or "".
std::string loneHalfOn(std::string_view text, size_t line0) {
    for (size_t i = lineStart(text, line0); i < text.size() && internal::BreakAt(text, i) == 0; i++) {
        if (text[i] != '\\') continue;
        const int32_t u = unitAt(text, i);
        if (high(u) && low(unitAt(text, i + 6))) {
            i += 11;  // a whole pair
            continue;
        }
        if (high(u) || low(u)) return std::string(text.substr(i, 6));
        i++;  // the escaped character
    }
    return "";
}

// The character at a 0-based line and column (in characters) of the text; 0 past its end.
char charAt(std::string_view text, size_t line0, size_t col) {
    size_t i = lineStart(text, line0);
    for (size_t c = 0; i < text.size() && c < col; c++) {
        i++;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) i++;
    }
    return i < text.size() ? text[i] : 0;
}

// Whether the line holds ": " (or ":" and a tab) before a 0-based column (in characters): a
// plain text that says "key: a: b" rather than a key indented too far.
bool colonBefore(std::string_view text, size_t line0, size_t col) {
    size_t i = lineStart(text, line0);
    for (size_t c = 0; i + 1 < text.size() && c < col && internal::BreakAt(text, i) == 0; c++) {
        if (text[i] == ':' && (text[i + 1] == ' ' || text[i + 1] == '\t')) return true;
        i++;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) i++;
    }
    return false;
}

[[noreturn]] void failParser(const yaml_parser_t& p, std::string_view text) {
    std::string msg = p.error == YAML_MEMORY_ERROR ? "out of memory"
                      : p.problem                  ? p.problem
                                                   : "unknown problem parsing YAML content";
    size_t line = p.problem_mark.line;
    const std::string_view context = p.context ? p.context : "";
    if (msg == "found unexpected end of stream" && context.starts_with("while scanning a quoted scalar")) {
        // Where the text ran out says nothing: the quote that was never closed is the fault.
        line = p.context_mark.line;
        msg = "the quote opened here is never closed";
    } else if (msg == "found character that cannot start any token" &&
               charAt(text, p.problem_mark.line, p.problem_mark.column) == '\t') {
        msg = "found a tab where YAML wants spaces (YAML indents with spaces, not tabs)";
    } else if (msg == "found a tab character that violates indentation") {
        msg += " (YAML indents with spaces, not tabs)";
    } else if (msg == "mapping values are not allowed in this context") {
        msg += colonBefore(text, p.problem_mark.line, p.problem_mark.column)
                   ? " (a text holding ': ' needs quotes)"
                   : " (check the indentation of line " + std::to_string(p.problem_mark.line + 1) + ")";
    }
    if (msg == kBadEscape) {
        if (const std::string half = loneHalfOn(text, line); !half.empty())
            msg = "found " + half +
                  ", half of a UTF-16 surrogate pair without its other half (a character beyond "
                  "U+FFFF is escaped as both halves, like \\ud83d\\ude00, or as \\U0001F600)";
    }
    if (p.error == YAML_READER_ERROR) {
        line = 0;
        size_t end = std::min(p.problem_offset, text.size());
        for (size_t i = 0; i < end;) {
            int br = internal::BreakAt(text, i);
            if (br) {
                ++line;
                i += size_t(br);
            } else {
                ++i;
            }
        }
    }
    failAt(line, msg);
}

NodePtr readText(std::string_view text, bool firstOnly, bool utf8);

NodePtr read(std::string_view input, bool firstOnly) {
    if (input.size() > size_t(kMaxInput))
        throw Error("yaml: input of " + std::to_string(input.size()) + " bytes is larger than " +
                    std::to_string(kMaxInput));
    std::string converted;
    std::string_view text = input;
    bool utf8 = true;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    } else if (text.size() >= 2 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
        // A text that is not valid UTF-16 goes to libyaml as it is, to fail there.
        if (utf16ToUtf8(text, text[0] == '\xFE', converted))
            text = converted;
        else
            utf8 = false;
    }
    try {
        return readText(text, firstOnly, utf8);
    } catch (const Error& e) {
        // Read again with the escapes of surrogate pairs joined, when they are what failed:
        // a text without them reads as it always did.
        std::string joined;
        if (!std::string_view(e.what()).ends_with(kBadEscape) || !joinSurrogateEscapes(text, joined)) throw;
        return readText(joined, firstOnly, utf8);
    }
}

// Reads the text through a builder made by its arguments; what the builder's last step was.
template <class Take>
void parseEvents(std::string_view text, bool utf8, Take take) {
    ParserHandle ph;
    static const unsigned char empty[1] = {0};
    yaml_parser_set_input_string(&ph.p, text.empty() ? empty : reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    if (utf8) yaml_parser_set_encoding(&ph.p, YAML_UTF8_ENCODING);
    for (;;) {
        EventHandle ev;
        if (!yaml_parser_parse(&ph.p, &ev.e)) failParser(ph.p, text);
        ev.live = true;
        if (!take(ev.e)) break;
    }
}

NodePtr readText(std::string_view text, bool firstOnly, bool utf8) {
    {
        Builder b(text, firstOnly, true, internal::kBuildBeforeChecking);
        Builder::Step last = Builder::Step::More;
        parseEvents(text, utf8, [&](const yaml_event_t& e) { return (last = b.take(e)) == Builder::Step::More; });
        if (last != Builder::Step::Large) return b.result();
    }
    // A large text: checked whole first, then built.
    Builder check(text, firstOnly, false, 0);
    parseEvents(text, utf8, [&](const yaml_event_t& e) { return check.take(e) == Builder::Step::More; });
    Builder b(text, firstOnly, true, kMaxNodes + 1);
    parseEvents(text, utf8, [&](const yaml_event_t& e) { return b.take(e) == Builder::Step::More; });
    return b.result();
}

}  // namespace

NodePtr Parse(std::string_view input) { return read(input, false); }

NodePtr ParseFirst(std::string_view input) { return read(input, true); }

int64_t internal::NodesBuilt() { return nodesBuilt.load(); }

}  // namespace yaml
