// Comments: found in the gaps between libyaml's events (the scanner skips them, so the
// gaps hold only blanks, indicators and comments), then handed to the nodes.
#include <algorithm>
#include <climits>

#include "text/utf8.h"
#include "yaml/internal.h"

namespace yaml::internal {

int ValidUtf8At(std::string_view s, size_t i, uint32_t* cp) {
    const text::Rune r = text::DecodeRune(s.substr(i));
    // A lone byte that is not ASCII is an invalid one: DecodeRune stands it in for U+FFFD.
    if (r.size == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return 0;
    *cp = r.cp;
    return int(r.size);
}

int BreakAt(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') return 1;
    if (c == '\r') return (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
        return 3;
    return 0;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The length of s without its trailing blanks.
size_t trimmedLength(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && isBlank(s[n - 1])) --n;
    return n;
}

}  // namespace

void CommentScanner::AppendText(std::string& out, const CommentLine& c) const {
    if (c.blank) return;
    if (c.lines == 1) {
        out.append(s_.substr(c.from, c.to - c.from));
        return;
    }
    // Lines that start at their "#" and end at a line feed with nothing trimmed read as they
    // stand: the whole run is copied at once.
    const std::string_view run = s_.substr(c.from, c.to - c.from);
    bool asWritten = c.col == 0;
    for (size_t nl = run.find('\n'); asWritten && nl != std::string_view::npos; nl = run.find('\n', nl + 1)) {
        asWritten = nl > 0 && nl + 1 < run.size() && run[nl + 1] == '#' && !isBlank(run[nl - 1]) && run[nl - 1] != '\r';
    }
    if (asWritten && run.find_first_of("\r\xC2\xE2") == std::string_view::npos) {
        out.append(run);
        return;
    }
    // Each line from its "#" to its end, blanks trimmed; the next line's "#" stands at the
    // same column, past its indentation.
    size_t at = c.from;
    for (int k = 0; k < c.lines; ++k) {
        if (k > 0) {
            out += '\n';
            at += size_t(BreakAt(s_, at));
            while (at < c.to && isBlank(s_[at])) ++at;
        }
        size_t end = at;
        while (end < c.to && !BreakAt(s_, end)) ++end;
        out.append(s_.substr(at, trimmedLength(s_.substr(at, end - at))));
        at = end;
    }
}

std::string CommentScanner::CommentText(const CommentLine& c) const {
    std::string out;
    AppendText(out, c);
    return out;
}

void CommentScanner::advance(size_t target, bool scan) {
    const size_t n = s_.size();
    while (idx_ < target && byte_ < n) {
        char c = s_[byte_];
        // Most characters: printable ASCII that starts nothing.
        if (c > ' ' && c < 0x7F && c != '#') {
            blankSoFar_ = false;
            prevBlank_ = false;
            if (!scan) lineInGap_ = false;
            ++byte_, ++idx_, ++col_;
            continue;
        }
        if (int br = (c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0xC2) ? BreakAt(s_, byte_) : 0) {
            if (scan && blankSoFar_ && lineInGap_) {
                if (!full.empty() && full.back().blank && full.back().line + full.back().lines == line_) {
                    ++full.back().lines;
                } else {
                    CommentLine bl;
                    bl.blank = true;
                    bl.full = true;
                    bl.idx = idx_ - size_t(col_);
                    bl.line = line_;
                    full.push_back(std::move(bl));
                }
            }
            idx_ += (c == '\r' && br == 2) ? 2 : 1;
            byte_ += size_t(br);
            ++line_;
            col_ = 0;
            blankSoFar_ = true;
            lineInGap_ = scan;
            prevBlank_ = true;
            blankFrom_ = byte_;
            continue;
        }
        if (scan && c == '#' && prevBlank_) {
            CommentLine cl;
            cl.full = blankSoFar_;
            cl.idx = idx_;
            cl.line = line_;
            cl.col = col_;
            if (!cl.full) cl.gap = std::string(s_.substr(blankFrom_, byte_ - blankFrom_));
            size_t end = byte_;
            while (end < n && !BreakAt(s_, end)) {
                size_t len = std::min<size_t>(Utf8Len(static_cast<unsigned char>(s_[end])), n - end);
                end += len;
                ++idx_;
                ++col_;
            }
            cl.from = byte_;
            cl.to = byte_ + trimmedLength(s_.substr(byte_, end - byte_));
            byte_ = end;
            blankSoFar_ = false;
            prevBlank_ = false;
            if (!cl.full) {
                trailing.push_back(std::move(cl));
            } else if (CommentLine* last = full.empty() ? nullptr : &full.back();
                       last != nullptr && !last->blank && last->col == cl.col && last->line + last->lines == cl.line) {
                // The line right below a comment line at the same column: one entry.
                ++last->lines;
                last->to = cl.to;
            } else {
                full.push_back(std::move(cl));
            }
            continue;
        }
        if (!isBlank(c)) blankSoFar_ = false;
        if (!scan) lineInGap_ = false;
        if (isBlank(c) && !prevBlank_) blankFrom_ = byte_;
        prevBlank_ = isBlank(c);
        byte_ += std::min<size_t>(Utf8Len(static_cast<unsigned char>(c)), n - byte_);
        ++idx_;
        ++col_;
    }
}

void CommentScanner::BlockHeader() {
    // The header is "|" or ">" with its indicators, after any tag and anchor, all on the
    // node's first line; a comment may follow it there.
    const size_t n = s_.size();
    size_t b = byte_, idx = idx_;
    int col = col_;
    bool seenIndicator = false;
    char prev = ' ';
    while (b < n && !BreakAt(s_, b)) {
        char c = s_[b];
        if (!seenIndicator && (c == '|' || c == '>') && isBlank(prev)) seenIndicator = true;
        if (seenIndicator && c == '#' && isBlank(prev)) {
            CommentLine cl;
            cl.idx = idx;
            cl.line = line_;
            cl.col = col;
            size_t from = b;
            while (from > byte_ && isBlank(s_[from - 1])) --from;
            cl.gap = std::string(s_.substr(from, b - from));
            size_t end = b;
            while (end < n && !BreakAt(s_, end))
                end += std::min<size_t>(Utf8Len(static_cast<unsigned char>(s_[end])), n - end);
            cl.from = b;
            cl.to = b + trimmedLength(s_.substr(b, end - b));
            trailing.push_back(std::move(cl));
            return;
        }
        prev = c;
        b += std::min<size_t>(Utf8Len(static_cast<unsigned char>(c)), n - b);
        ++idx;
        ++col;
    }
}

namespace {

void append(std::string& field, std::string text, const char* sep) {
    if (text.empty()) return;
    if (field.empty()) {
        field = std::move(text);
    } else {
        field += sep;
        field += text;
    }
}

bool isCollection(const Node* n) { return n->Kind == MappingNode || n->Kind == SequenceNode; }

// Hands the full-line comments to nodes, walking the tree in text order: comments before
// an entry are its head comment, those after the last entry of a collection its foot.
class Walker {
public:
    Walker(const std::vector<Span>& sp, const std::vector<CommentLine>& items, const CommentScanner& sc)
        : sp_(sp), items_(items), sc_(sc) {}

    void walk(uint32_t s, int parentCol) {
        // Nothing of this subtree can take a comment that lies past its end.
        if (pos_ >= items_.size() || items_[pos_].idx >= sp_[s].end.idx) return;
        Node* n = sp_[s].node;
        if (!isCollection(n)) {
            append(n->HeadComment, takeBefore(sp_[s].start.idx), "\n");
            return;
        }
        const bool flow = (n->Style & FlowStyle) != NoStyle;
        if (flow) append(n->HeadComment, takeBefore(sp_[s].start.idx), "\n");
        const bool mapping = n->Kind == MappingNode;
        uint32_t c = s + 1;
        for (size_t i = 0; i < n->Content.size() && c < sp_.size(); ++i) {
            Node* ch = sp_[c].node;
            const bool value = mapping && i % 2 == 1;
            if (!value) append(ch->HeadComment, takeBefore(sp_[c].start.idx), "\n");
            int pc = value && sp_[c].key >= 0 ? sp_[size_t(sp_[c].key)].start.col : sp_[c].start.col - 1;
            walk(c, pc);
            c += sp_[c].size;
        }
        if (flow)
            append(n->FootComment, takeUntil(sp_[s].end.idx, INT_MIN), "\n");
        else
            append(n->FootComment, takeUntil(sp_[s].end.idx, parentCol), "\n");
    }

    // Everything left, as the document's foot.
    std::string rest() { return takeUntil(SIZE_MAX, INT_MIN); }

private:
    // A head group: every line before `limit`, blank lines around the comments kept.
    std::string takeBefore(size_t limit) {
        size_t j = pos_;
        bool any = false;
        while (j < items_.size() && items_[j].idx < limit) {
            any = any || !items_[j].blank;
            ++j;
        }
        std::string out = any ? join(pos_, j) : std::string();
        pos_ = j;
        return out;
    }

    // A foot group: lines before `limit` while the comments are indented past
    // `parentCol`, ending at the last such comment (blank lines after it stay for the
    // next group).
    std::string takeUntil(size_t limit, int parentCol) {
        size_t j = pos_, last = SIZE_MAX;
        while (j < items_.size() && items_[j].idx < limit) {
            if (!items_[j].blank) {
                if (items_[j].col <= parentCol) break;
                last = j;
            }
            ++j;
        }
        if (last == SIZE_MAX) return {};
        std::string out = join(pos_, last + 1);
        pos_ = last + 1;
        return out;
    }

    // Every line of the entries, joined by line breaks; a blank line is an empty one.
    std::string join(size_t from, size_t to) const {
        std::string out;
        size_t size = 0;
        for (size_t k = from; k < to; ++k) size += 1 + (items_[k].blank ? size_t(items_[k].lines) : items_[k].to - items_[k].from);
        out.reserve(size);
        for (size_t k = from; k < to; ++k) {
            if (k > from) out += '\n';
            const CommentLine& c = items_[k];
            if (c.blank) out.append(size_t(c.lines - 1), '\n');
            else sc_.AppendText(out, c);
        }
        return out;
    }

    const std::vector<Span>& sp_;
    const std::vector<CommentLine>& items_;
    const CommentScanner& sc_;
    size_t pos_ = 0;
};

}  // namespace

void AttachComments(Node& doc, std::vector<Span>& spans, const std::vector<uint32_t>& endsIn,
                    CommentScanner& sc) {
    std::vector<uint32_t> sorted;
    auto endLess = [&](uint32_t a, uint32_t b) { return spans[a].end.idx < spans[b].end.idx; };
    const std::vector<uint32_t>* endsP = &endsIn;
    if (!sc.trailing.empty() && !std::is_sorted(endsIn.begin(), endsIn.end(), endLess)) {
        sorted = endsIn;
        std::stable_sort(sorted.begin(), sorted.end(), endLess);
        endsP = &sorted;
    }
    const std::vector<uint32_t>& ends = *endsP;

    for (const CommentLine& c : sc.trailing) {
        int64_t owner = -1;
        // The last node that ended on the comment's line, before it.
        auto it = std::upper_bound(ends.begin(), ends.end(), c.idx,
                                   [&](size_t idx, uint32_t s) { return idx < spans[s].end.idx; });
        if (it != ends.begin() && spans[*(it - 1)].end.line == c.line) owner = *(it - 1);
        if (owner < 0) {
            // A node that begins on the line before the comment and goes on past it (a
            // block scalar's header, a collection's anchor or tag); a bare "-" is no such
            // node, its item follows.
            auto st = std::partition_point(spans.begin(), spans.end(),
                                           [&](const Span& s) { return s.start.idx < c.idx; });
            if (st != spans.begin()) {
                size_t j = size_t(st - spans.begin()) - 1;
                const Node* n = spans[j].node;
                bool bareSeq = n->Kind == SequenceNode && !(n->Style & FlowStyle) && n->Anchor.empty() &&
                               !(n->Style & TaggedStyle);
                if (j > 0 && spans[j].start.line == c.line && spans[j].end.idx > c.idx && !bareSeq)
                    owner = int64_t(j);
            }
            if (owner < 0 && st != spans.end()) {
                owner = st - spans.begin();
                // A comment after "---" or before the top collection is the document's.
                if (owner == 1 && isCollection(spans[1].node) && !(spans[1].node->Style & FlowStyle)) owner = 0;
            }
        }
        if (owner <= 0) {
            append(doc.HeadComment, sc.CommentText(c), "\n");
            continue;
        }
        // `key: value  # c` keeps its comment on the key, so it survives replacing the value.
        int32_t key = spans[size_t(owner)].key;
        if (key >= 0 && spans[size_t(key)].end.line == c.line) owner = key;
        Node* n = spans[size_t(owner)].node;
        if (n->LineComment.empty() && c.gap != " ") n->LineCommentGap = c.gap;
        append(n->LineComment, sc.CommentText(c), " ");
    }

    Walker w(spans, sc.full, sc);
    if (spans.size() > 1) w.walk(1, -1);
    append(doc.FootComment, w.rest(), "\n");
}

}  // namespace yaml::internal
