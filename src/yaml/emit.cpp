// Writing a node tree back as YAML: block style unless a collection carries the flow
// flag, with comments, key order, scalar styles, anchors and tags kept. Scalars are
// appended straight to the output: this runs once per node of every document written.
#include <cstdio>
#include <cstring>

#include "text/utf8.h"
#include "yaml/internal.h"

namespace yaml {

namespace {

using internal::ValidUtf8At;

constexpr int kMaxWalk = 2 * kMaxDepth;
constexpr size_t kMaxSimpleKey = 1024;  // longer keys take the explicit "? " form

// Where a scalar stands: a block value or item (may be empty, may be a block scalar),
// the top of the document, a key, or inside a flow collection.
enum class Ctx { Block, Top, Key, Flow };

enum class Form { Plain, Single, Double, Literal, Folded };

const Node& nullNode() {
    static const Node n = [] {
        Node x;
        x.Kind = ScalarNode;
        x.Tag = "!!null";
        return x;
    }();
    return n;
}

const Node& deref(const NodePtr& p) { return p ? *p : nullNode(); }

// A document inside a tree, or a node of no kind, stands for what it holds.
const Node& unwrap(const Node& n) {
    if (n.Kind == DocumentNode) return n.Content.empty() ? nullNode() : deref(n.Content[0]);
    if (n.Kind == NoKind) return nullNode();
    return n;
}

// YAML's printable characters, less the line separators U+2028 and U+2029 that YAML 1.1
// readers (libyaml, PyYAML) take for line breaks.
bool printable(uint32_t cp) {
    if (cp == 0x2028 || cp == 0x2029) return false;
    return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD && cp != 0xFEFF) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// What a scalar's text holds, for choosing how to write it.
struct Shape {
    bool invalid = false;     // not valid UTF-8
    bool newline = false;     // "\n"
    bool tab = false;         // "\t"
    bool special = false;     // characters no plain, single-quoted or block scalar can hold
    bool lineEdgeWS = false;  // a line that starts or ends with a blank
    bool colonBlank = false;  // ": "
    bool blankHash = false;   // " #"
    bool flowChar = false;    // any of ",[]{}:#?"
};

Shape shapeOf(std::string_view s) {
    Shape sh;
    size_t lineStart = 0;
    auto lineEnd = [&](size_t end) {
        if (end > lineStart) {
            char a = s[lineStart], b = s[end - 1];
            if (a == ' ' || a == '\t' || b == ' ' || b == '\t') sh.lineEdgeWS = true;
        }
    };
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '\n':
                sh.newline = true;
                lineEnd(i);
                lineStart = i + 1;
                break;
            case '\t': sh.tab = true; break;
            case ':':
                sh.flowChar = true;
                if (i + 1 < s.size() && s[i + 1] == ' ') sh.colonBlank = true;
                break;
            case '#':
                sh.flowChar = true;
                if (i > 0 && s[i - 1] == ' ') sh.blankHash = true;
                break;
            case '?':  // PyYAML ends a plain scalar at "?" inside brackets
            case ',':
            case '[':
            case ']':
            case '{':
            case '}': sh.flowChar = true; break;
            default:
                if (c < 0x20 || c == 0x7F) sh.special = true;
            }
            ++i;
            continue;
        }
        uint32_t cp;
        int n = ValidUtf8At(s, i, &cp);
        if (n == 0) {
            sh.invalid = true;
            ++i;
            continue;
        }
        if (!printable(cp)) sh.special = true;
        i += size_t(n);
    }
    lineEnd(s.size());
    return sh;
}

bool plainOK(std::string_view v, const Shape& sh, Ctx ctx) {
    if (v.empty()) return ctx == Ctx::Block;
    if (sh.newline || sh.tab || sh.special) return false;
    if (v.front() == ' ' || v.back() == ' ') return false;
    char c0 = v[0];
    if (std::strchr("#,[]{}&*!|>'\"%@`", c0)) return false;
    if ((c0 == '-' || c0 == '?' || c0 == ':') && (v.size() == 1 || v[1] == ' ')) return false;
    if (v.starts_with("---") || v.starts_with("...")) return false;
    if (v.back() == ':' || sh.colonBlank || sh.blankHash) return false;
    // In a flow collection "?" and ":" are indicators wherever they stand.
    if (ctx == Ctx::Flow && (c0 == '?' || sh.flowChar)) return false;
    return true;
}

bool singleOK(const Shape& sh) { return !sh.newline && !sh.tab && !sh.special; }
bool literalOK(const Shape& sh) { return !sh.special; }
bool foldedOK(const Shape& sh) { return !sh.special && !sh.tab && !sh.lineEdgeWS; }

void appendDoubleQuoted(std::string& o, std::string_view s) {
    o += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            o += char(c);
            ++i;
            continue;
        }
        uint32_t cp = c;
        int n = c < 0x80 ? 1 : ValidUtf8At(s, i, &cp);
        if (n == 0) {  // not reached: the text was made valid before
            o += "\\uFFFD";
            ++i;
            continue;
        }
        switch (cp) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case 0x00: o += "\\0"; break;
        case 0x07: o += "\\a"; break;
        case 0x08: o += "\\b"; break;
        case 0x09: o += "\\t"; break;
        case 0x0A: o += "\\n"; break;
        case 0x0B: o += "\\v"; break;
        case 0x0C: o += "\\f"; break;
        case 0x0D: o += "\\r"; break;
        case 0x1B: o += "\\e"; break;
        case 0x85: o += "\\N"; break;
        case 0x2028: o += "\\L"; break;
        case 0x2029: o += "\\P"; break;
        default:
            if (printable(cp)) {
                o.append(s, i, size_t(n));
            } else {
                char buf[16];
                std::snprintf(buf, sizeof buf, cp <= 0xFF ? "\\x%02X" : "\\u%04X", unsigned(cp));
                o += buf;
            }
        }
        i += size_t(n);
    }
    o += '"';
}

void appendSingleQuoted(std::string& o, std::string_view s) {
    o += '\'';
    for (char c : s) {
        if (c == '\'') o += '\'';
        o += c;
    }
    o += '\'';
}

std::string normTag(const std::string& t) {
    constexpr std::string_view core = "tag:yaml.org,2002:";
    if (std::string_view(t).starts_with(core)) return "!!" + t.substr(core.size());
    return t;
}

// The tag as written before a node: "!!int", "!join", or "!<uri>". Characters outside
// a tag's safe set are percent-encoded; readers decode them back.
std::string tagText(const std::string& t0) {
    if (t0 == "!") return t0;
    // Invalid UTF-8 would make a text no reader accepts: each bad byte becomes U+FFFD.
    std::string t = text::ValidUTF8(t0) ? t0 : text::ToValidUTF8(t0);
    auto enc = [](std::string_view s, bool verbatim = false) {
        std::string o;
        for (unsigned char c : s) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                (c && std::strchr("-_.~/:;?@&=+$*'()", c)) || (verbatim && c && std::strchr(",[]!", c))) {
                o += char(c);
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", unsigned(c));
                o += buf;
            }
        }
        return o;
    };
    if (t.starts_with("!!") && t.size() > 2) return "!!" + enc(std::string_view(t).substr(2));
    if (t.starts_with("!") && !t.starts_with("!!")) return "!" + enc(std::string_view(t).substr(1));
    if (t == "!!" || t.empty()) throw Error("yaml: cannot write the tag \"" + t + "\"");
    return "!<" + enc(t, true) + ">";
}

void checkAnchor(const std::string& a) {
    bool ok = !a.empty();
    for (char c : a)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            ok = false;
    if (!ok) throw Error("yaml: anchor value must contain alphanumerical characters only");
}

const std::string& aliasName(const Node& n) {
    const std::string& name = n.Alias && !n.Alias->Anchor.empty() ? n.Alias->Anchor : n.Value;
    if (name.empty()) throw Error("yaml: alias value must be specified");
    checkAnchor(name);
    return name;
}

std::string joinProps(const std::string& anchor, const std::string& tag) {
    std::string p;
    if (!anchor.empty()) {
        checkAnchor(anchor);
        p = "&" + anchor;
    }
    if (!tag.empty()) {
        if (!p.empty()) p += ' ';
        p += tagText(tag);
    }
    return p;
}

// How one scalar is written.
struct ScalarOut {
    Form form = Form::Plain;
    const std::string* src = nullptr;  // the node's text
    std::string fixed;                 // the text made valid UTF-8, when it was not
    bool useFixed = false;
    std::string props;      // anchor and tag
    bool nullWord = false;  // an empty null written as "null"

    std::string_view value() const { return useFixed ? std::string_view(fixed) : std::string_view(*src); }
    bool block() const { return form == Form::Literal || form == Form::Folded; }
    // Nothing at all is written for it on the line.
    bool blank() const { return form == Form::Plain && !nullWord && props.empty() && value().empty(); }
};

ScalarOut chooseScalar(const Node& n, Ctx ctx) {
    ScalarOut so;
    so.src = &n.Value;
    Shape sh = shapeOf(n.Value);
    if (sh.invalid) {
        so.fixed = text::ToValidUTF8(n.Value);
        so.useFixed = true;
        sh = shapeOf(so.fixed);
    }
    const std::string_view v = so.value();
    static const std::string none;
    std::string normalized;
    if (n.Tag.starts_with("tag:")) normalized = normTag(n.Tag);
    const std::string& stag = n.Tag == "!" ? none : normalized.empty() ? n.Tag : normalized;
    const bool explicitTag = (n.Style & TaggedStyle) && !stag.empty();
    const bool block = ctx == Ctx::Block || ctx == Ctx::Top;
    const bool pOK = plainOK(v, sh, ctx);
    const Style req = n.Style & (DoubleQuotedStyle | SingleQuotedStyle | LiteralStyle | FoldedStyle);

    if (v.empty() && ctx != Ctx::Block && req == NoStyle && (stag.empty() || stag == "!!null")) {
        // An empty null where nothing cannot stand.
        so.nullWord = true;
        so.props = joinProps(n.Anchor, explicitTag ? stag : "");
        return so;
    }
    Form f;
    if ((req & LiteralStyle) && block && literalOK(sh)) {
        f = Form::Literal;
    } else if ((req & FoldedStyle) && block && foldedOK(sh)) {
        f = Form::Folded;
    } else if ((req & FoldedStyle) && block && literalOK(sh)) {
        f = Form::Literal;
    } else if ((req & SingleQuotedStyle) && singleOK(sh)) {
        f = Form::Single;
    } else if (req != NoStyle) {
        f = Form::Double;
    } else if (pOK && (explicitTag || stag != "!!str" || ResolvePlain(v) == "!!str")) {
        f = Form::Plain;
    } else if (sh.newline && block && literalOK(sh)) {
        f = Form::Literal;
    } else if (stag == "!!str" && !explicitTag && ResolvePlain(v) != "!!str") {
        f = Form::Double;  // a text that would read as a number, a boolean or null
    } else if (singleOK(sh)) {
        f = Form::Single;
    } else {
        f = Form::Double;
    }
    so.form = f;
    std::string_view byForm = f == Form::Plain ? ResolvePlain(v) : std::string_view("!!str");
    bool writeTag = !stag.empty() && (explicitTag || stag != byForm);
    if (writeTag || !n.Anchor.empty()) so.props = joinProps(n.Anchor, writeTag ? stag : "");
    return so;
}

// Props and text of a scalar that is not a block scalar.
void appendInline(std::string& o, const ScalarOut& so) {
    o += so.props;
    std::string_view v = so.value();
    if (so.nullWord) {
        o += so.props.empty() ? "null" : " null";
        return;
    }
    if (!so.props.empty() && (so.form != Form::Plain || !v.empty())) o += ' ';
    switch (so.form) {
    case Form::Single: appendSingleQuoted(o, v); break;
    case Form::Double: appendDoubleQuoted(o, v); break;
    default: o += v; break;
    }
}

// A block scalar's header ("|", ">", with indentation and chomping indicators) and its
// lines at `col`; `rel` is that column counted from the parent's indentation.
void appendBlockScalar(std::string& out, const ScalarOut& so, int col, int rel, const std::string& lineComments) {
    std::string_view v = so.value();
    size_t end = v.size(), trailing = 0;
    while (end > 0 && v[end - 1] == '\n') --end, ++trailing;
    std::string_view body = v.substr(0, end);
    const bool folded = so.form == Form::Folded;
    if (!so.props.empty()) out += so.props + " ";
    out += folded ? '>' : '|';
    if (!body.empty() && (body[0] == ' ' || body[0] == '\t' || body[0] == '\n')) out += char('0' + rel);
    if (trailing == 0)
        out += '-';
    else if (trailing > 1 || body.empty())
        out += '+';
    out += lineComments;
    out += '\n';
    // Each line of the text at `col`, empty lines without blanks. Between two text lines
    // folded text needs one line break more, as folding takes one away.
    size_t i = 0;
    bool seenText = false;
    while (!body.empty()) {
        size_t nl = body.find('\n', i);
        std::string_view line = body.substr(i, nl == std::string_view::npos ? std::string_view::npos : nl - i);
        if (line.empty()) {
            out += '\n';
        } else {
            if (folded && seenText) out += '\n';
            out.append(size_t(col), ' ');
            out += line;
            out += '\n';
            seenText = true;
        }
        if (nl == std::string_view::npos) break;
        i = nl + 1;
    }
    if (trailing > 1 || (body.empty() && trailing > 0))
        for (size_t k = body.empty() ? 0 : 1; k < trailing; ++k) out += '\n';
}

// One comment line: "#" first, no line breaks or other control characters inside.
std::string cleanComment(std::string_view line) {
    std::string s = text::ValidUTF8(line) ? std::string(line) : text::ToValidUTF8(line);
    std::string out;
    out.reserve(s.size() + 2);
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        int n = ValidUtf8At(s, i, &cp);
        if (cp == '\t' || printable(cp))
            out.append(s, i, size_t(n));
        else
            out += ' ';
        i += size_t(n);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    size_t lead = out.find_first_not_of(" \t");
    if (lead == std::string::npos) return {};
    out.erase(0, lead);
    if (out[0] != '#') out = "# " + out;
    return out;
}

// A line comment as written after a node: the blanks it had before it (one space for a new
// one), then "# ...", its lines joined by blanks. Right after a "-" or "?" a tab would read as
// indentation, which YAML refuses: there the blanks are spaces only (`spaces`).
std::string lineCommentText(const Node& n, bool spaces = false) {
    const std::string& text = n.LineComment;
    if (text.empty()) return {};
    std::string joined;
    size_t i = 0;
    for (;;) {
        size_t nl = text.find('\n', i);
        std::string line = cleanComment(std::string_view(text).substr(i, nl == std::string::npos ? std::string::npos : nl - i));
        if (!line.empty()) joined += (joined.empty() ? "" : " ") + line;
        if (nl == std::string::npos) break;
        i = nl + 1;
    }
    if (joined.empty()) return joined;
    const std::string& gap = n.LineCommentGap;
    const bool blanks = !gap.empty() && gap.find_first_not_of(spaces ? " " : " \t") == std::string::npos;
    return (blanks ? gap : std::string(" ")) + joined;
}

class Emitter {
public:
    explicit Emitter(int indent) : ind_(indent) {}
    std::string out;

    void document(const Node& n) {
        comments(n.HeadComment, 0);
        if (!n.Content.empty()) top(unwrap(deref(n.Content[0])));
        comments(n.FootComment, 0);
    }

    void top(const Node& n) {
        if (n.Kind == NoKind) return;
        comments(n.HeadComment, 0);
        if (isBlock(n)) {
            std::string p = collectionProps(n);
            if (!p.empty()) {
                out += p;
                out += lineCommentText(n);
                out += '\n';
            } else {
                comments(n.LineComment, 0);
            }
            body(n, 0, false);
            return;
        }
        if (n.Kind == ScalarNode) {
            ScalarOut so = chooseScalar(n, Ctx::Top);
            if (so.block()) {
                blockScalar(so, ind_, lineCommentText(n));
            } else {
                appendInline(out, so);
                out += lineCommentText(n);
                out += '\n';
            }
        } else {
            appendNode(n);
            out += lineCommentText(n);
            out += '\n';
        }
        comments(n.FootComment, 0);
    }

private:
    struct Guard {
        int& d;
        explicit Guard(int& depth) : d(depth) {
            if (++d > kMaxWalk) throw Error("yaml: node tree nested deeper than " + std::to_string(kMaxWalk));
        }
        ~Guard() { --d; }
    };

    // Comment lines (head and foot) at `col`; empty lines stay blank lines, except right
    // after a block scalar, where a reader takes them for the scalar's own (its text, with
    // "+" chomping).
    void comments(const std::string& text, int col) {
        if (text.empty()) return;
        size_t i = 0;
        for (;;) {
            size_t nl = text.find('\n', i);
            std::string line = cleanComment(std::string_view(text).substr(i, nl == std::string::npos ? std::string::npos : nl - i));
            if (!line.empty()) {
                out.append(size_t(col), ' ');
                out += line;
                out += '\n';
            } else if (out.size() != blockEnd_) {
                out += '\n';
            }
            if (nl == std::string::npos) break;
            i = nl + 1;
        }
    }

    bool innerComments(const Node& n, int depth) const {
        if (depth > kMaxWalk) throw Error("yaml: node tree nested deeper than " + std::to_string(kMaxWalk));
        if (!n.FootComment.empty()) return true;
        for (const NodePtr& c : n.Content) {
            if (!c) continue;
            if (!c->HeadComment.empty() || !c->LineComment.empty() || !c->FootComment.empty()) return true;
            if (innerComments(*c, depth + 1)) return true;
        }
        return false;
    }

    // Written in block form: a non-empty collection without the flow flag, or a flow one
    // whose inner comments one line could not hold.
    bool isBlock(const Node& n) const {
        if ((n.Kind != MappingNode && n.Kind != SequenceNode) || n.Content.empty()) return false;
        return !(n.Style & FlowStyle) || innerComments(n, 0);
    }

    static std::string collectionProps(const Node& n) {
        if (n.Anchor.empty() && (n.Tag.empty() || n.Tag == (n.Kind == MappingNode ? "!!map" : "!!seq")) &&
            !(n.Style & TaggedStyle))
            return {};
        std::string stag = n.Tag == "!" ? std::string() : normTag(n.Tag);
        const char* dflt = n.Kind == MappingNode ? "!!map" : "!!seq";
        bool writeTag = !stag.empty() && ((n.Style & TaggedStyle) || stag != dflt);
        return joinProps(n.Anchor, writeTag ? stag : "");
    }

    // An alias or a collection in flow form, on the current line.
    void appendNode(const Node& n) {
        if (n.Kind == AliasNode)
            out += "*" + aliasName(n);
        else
            flow(n, out);
    }

    void flow(const Node& n0, std::string& o) {
        Guard g(depth_);
        const Node& n = unwrap(n0);
        if (n.Kind == AliasNode) {
            o += '*';
            o += aliasName(n);
            return;
        }
        if (n.Kind == ScalarNode) {
            appendInline(o, chooseScalar(n, Ctx::Flow));
            return;
        }
        std::string p = collectionProps(n);
        if (!p.empty()) o += p + " ";
        if (n.Kind == SequenceNode) {
            o += '[';
            for (size_t i = 0; i < n.Content.size(); ++i) {
                if (i) o += ", ";
                flow(deref(n.Content[i]), o);
            }
            o += ']';
            return;
        }
        o += '{';
        for (size_t i = 0; i < n.Content.size(); i += 2) {
            if (i) o += ", ";
            const Node& k = unwrap(deref(n.Content[i]));
            size_t mark = o.size();
            flow(k, o);
            if (o.size() - mark > kMaxSimpleKey) o.insert(mark, "? ");
            if (k.Kind == AliasNode) o += ' ';
            o += ": ";
            flow(i + 1 < n.Content.size() ? deref(n.Content[i + 1]) : nullNode(), o);
        }
        o += '}';
    }

    void body(const Node& n, int col, bool firstDone) {
        if (n.Kind == MappingNode)
            mappingBody(n, col, firstDone);
        else
            seqBody(n, col, firstDone);
    }

    // Writes a key that fits on its pair's line; false (and nothing written) when it
    // needs the explicit "? " form.
    bool writeKey(const Node& k) {
        if (isBlock(k)) return false;
        size_t mark = out.size();
        if (k.Kind == ScalarNode) {
            appendInline(out, chooseScalar(k, Ctx::Key));
        } else {
            appendNode(k);
            if (k.Kind == AliasNode) out += ' ';
        }
        // A scalar key never holds a line break here: it is never a block scalar.
        if (out.size() - mark > kMaxSimpleKey || (k.Kind != ScalarNode && out.find('\n', mark) != std::string::npos)) {
            out.resize(mark);
            return false;
        }
        return true;
    }

    // `firstDone`: the first key is already written, after a "- ".
    void mappingBody(const Node& m, int col, bool firstDone) {
        Guard g(depth_);
        for (size_t i = 0; i < m.Content.size(); i += 2) {
            const Node& k = unwrap(deref(m.Content[i]));
            const Node& v = i + 1 < m.Content.size() ? unwrap(deref(m.Content[i + 1])) : nullNode();
            bool simple = true;
            if (!(firstDone && i == 0)) {
                comments(k.HeadComment, col);
                out.append(size_t(col), ' ');
                simple = writeKey(k);
            }
            if (simple) {
                pairValue(k, v, col);
            } else {
                out += '?';
                afterIndicator(k, col);
                out.append(size_t(col), ' ');
                out += ':';
                afterIndicator(v, col);
            }
            comments(k.FootComment, col);
        }
        comments(m.FootComment, col);
    }

    void pairValue(const Node& k, const Node& v, int col) {
        const int vc = col + ind_;
        out += ':';
        if (isBlock(v)) {
            std::string p = collectionProps(v);
            if (!p.empty()) out += " " + p;
            out += lineCommentText(k);
            out += lineCommentText(v);
            out += '\n';
            comments(v.HeadComment, vc);
            body(v, vc, false);
            return;
        }
        if (!v.HeadComment.empty()) {
            // The value goes on a line of its own, below its comment.
            out += lineCommentText(k);
            out += '\n';
            comments(v.HeadComment, vc);
            out.append(size_t(vc), ' ');
            if (v.Kind == ScalarNode) {
                ScalarOut so = chooseScalar(v, Ctx::Block);
                if (so.block()) {
                    blockScalar(so, vc, lineCommentText(v));
                    comments(v.FootComment, col);
                    return;
                }
                if (so.blank())
                    out += "null";
                else
                    appendInline(out, so);
            } else {
                appendNode(v);
            }
            out += lineCommentText(v);
            out += '\n';
        } else if (v.Kind == ScalarNode) {
            ScalarOut so = chooseScalar(v, Ctx::Block);
            if (so.block()) {
                out += ' ';
                blockScalar(so, vc, lineCommentText(k) + lineCommentText(v));
            } else {
                if (!so.blank()) {
                    out += ' ';
                    appendInline(out, so);
                }
                out += lineCommentText(k);
                out += lineCommentText(v);
                out += '\n';
            }
        } else {
            out += ' ';
            appendNode(v);
            out += lineCommentText(k);
            out += lineCommentText(v);
            out += '\n';
        }
        // At the key's column: deeper lines after a block scalar would be its text, and
        // read back there a comment belongs to what follows anyway.
        comments(v.FootComment, col);
    }

    void seqBody(const Node& s, int col, bool firstDone) {
        Guard g(depth_);
        for (size_t i = 0; i < s.Content.size(); ++i) {
            const Node& it = unwrap(deref(s.Content[i]));
            if (!(firstDone && i == 0)) {
                comments(it.HeadComment, col);
                // The head comments of entries that go on this dash's line come before it,
                // where a reader gives them back to the item.
                const Node* cur = &it;
                while (const Node* f = compactFirst(*cur)) {
                    comments(f->HeadComment, col);
                    if (cur->Kind != SequenceNode) break;
                    cur = f;
                }
                out.append(size_t(col), ' ');
                out += '-';
            }
            afterIndicator(it, col, true);
        }
        comments(s.FootComment, col);
    }

    // The first entry of a block collection that can go on its indicator's line
    // ("- k: v", "- - x"), or nullptr when the collection starts on a line of its own.
    const Node* compactFirst(const Node& n) {
        if (!isBlock(n) || !n.LineComment.empty() || !collectionProps(n).empty()) return nullptr;
        const Node& first = unwrap(deref(n.Content[0]));
        if (n.Kind == MappingNode) {
            size_t mark = out.size();
            bool simple = writeKey(first);
            out.resize(mark);
            if (!simple) return nullptr;
        }
        return &first;
    }

    // The node after a "-", "?" or ":" indicator at `col`, to the end of its last line.
    // `headsDone`: the head comments of a compact first entry are written already.
    void afterIndicator(const Node& n, int col, bool headsDone = false) {
        const int ic = col + 2;  // a collection's entries after "- "
        if (isBlock(n)) {
            const Node* first = compactFirst(n);
            if (first && (headsDone || first->HeadComment.empty())) {
                out += ' ';
                if (n.Kind == SequenceNode) {
                    out += '-';
                    seqBody(n, ic, true);
                } else {
                    writeKey(*first);
                    mappingBody(n, ic, true);
                }
                return;
            }
            std::string p = collectionProps(n);
            if (!p.empty()) out += " " + p;
            out += lineCommentText(n, p.empty());
            out += '\n';
            body(n, ic, false);
            return;
        }
        if (n.Kind == ScalarNode) {
            ScalarOut so = chooseScalar(n, Ctx::Block);
            if (so.block()) {
                out += ' ';
                blockScalar(so, col + ind_, lineCommentText(n));
            } else {
                if (!so.blank()) {
                    out += ' ';
                    appendInline(out, so);
                }
                out += lineCommentText(n, so.blank());
                out += '\n';
            }
        } else {
            out += ' ';
            appendNode(n);
            out += lineCommentText(n);
            out += '\n';
        }
        comments(n.FootComment, col);
    }

    // A block scalar at column `col` (its parent's indentation plus ind_).
    void blockScalar(const ScalarOut& so, int col, const std::string& lineComments) {
        appendBlockScalar(out, so, col, ind_, lineComments);
        blockEnd_ = out.size();
    }

    int ind_;
    int depth_ = 0;
    size_t blockEnd_ = SIZE_MAX;  // where the last block scalar ended
};

}  // namespace

std::string Emit(const Node& node, int indent) {
    if (indent < 2 || indent > 9) throw Error("yaml: indentation must be 2 to 9 spaces, not " + std::to_string(indent));
    Emitter e(indent);
    if (node.Kind == DocumentNode)
        e.document(node);
    else
        e.top(node);
    return std::move(e.out);
}

}  // namespace yaml
