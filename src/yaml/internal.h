#pragma once
// Pieces shared by the reader's files: positions of nodes, the comment lines found
// between them, and UTF-8 stepping.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/yaml.h"

namespace yaml::internal {

// Length of the UTF-8 sequence that starts with byte c (1 for stray bytes).
inline int Utf8Len(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

// Length of a valid UTF-8 sequence at s[i], 0 when the bytes there are not one.
int ValidUtf8At(std::string_view s, size_t i, uint32_t* cp);

// Length of a YAML line break at s[i] (\n, \r, \r\n, NEL, LS, PS), else 0.
int BreakAt(std::string_view s, size_t i);

// Core-schema numbers (resolve.cpp). ReadInt gives `i` when the number fits 64 bits
// (`fits`), else its value as the float `f`. Both are false for other texts.
bool IsCoreInt(std::string_view s);
bool IsCoreFloat(std::string_view s);
bool ReadInt(std::string_view s, int64_t& i, double& f, bool& fits);
bool ReadFloat(std::string_view s, double& out);

// A place in the text as libyaml counts it: characters, 0-based line and column.
struct Pos {
    uint32_t idx = 0;  // inputs are at most kMaxInput bytes
    int32_t line = 0;
    int32_t col = 0;
};

// One node of the parsed tree with its place in the text. Spans are kept in pre-order,
// so a node's subtree is the `size` spans starting at its own.
struct Span {
    Node* node = nullptr;
    Pos start, end;
    uint32_t size = 1;
    int32_t key = -1;  // for a mapping value: the span of its key
};

// A comment, or a blank line, found outside the nodes' own text. Consecutive lines alike (full
// comment lines at one column, or blank lines) are held as one entry: a text of nothing but
// comments costs memory for what it keeps, not for each line it has.
struct CommentLine {
    bool blank = false;
    bool full = false;  // nothing but blanks before it on its line
    size_t idx = 0;     // character index of the first "#" (of the first line's start for blanks)
    int line = 0;       // its first line
    int col = 0;
    int lines = 1;      // the lines it holds
    // Bytes of the text from the first "#" to the end of the last comment's text, trailing
    // blanks removed (CommentText gives each line's "# ..." joined by line breaks).
    size_t from = 0, to = 0;
    std::string gap;  // of a comment after code: the blanks before it, as written
};

// Walks the text once, in step with libyaml's events: the scalars' ranges are skipped,
// everything else (gaps, indicators, tags, anchors) is searched for comments and blank
// lines. libyaml's own scanner skips comments without a trace, so this is where they
// are found.
class CommentScanner {
public:
    explicit CommentScanner(std::string_view text) : s_(text) {}
    // The comment lines of an entry, "# ..." each, joined by line breaks; "" for blank lines.
    std::string CommentText(const CommentLine& c) const;
    void AppendText(std::string& out, const CommentLine& c) const;
    void Scan(size_t idx) { advance(idx, true); }
    void Skip(size_t idx) { advance(idx, false); }
    // At the start of a block scalar: the comment after its "|" or ">" header.
    void BlockHeader();
    std::vector<CommentLine> full;      // comment lines and blank lines, in order
    std::vector<CommentLine> trailing;  // comments after code on their line, in order

private:
    void advance(size_t idx, bool scan);
    std::string_view s_;
    size_t byte_ = 0, idx_ = 0;
    int line_ = 0, col_ = 0;
    bool blankSoFar_ = true;  // only blanks since the line began
    bool lineInGap_ = true;   // the whole line so far lay in gaps
    bool prevBlank_ = true;   // a "#" starts a comment only after a blank or a line break
    size_t blankFrom_ = 0;    // where the blanks before the current byte began
};

// A tree of this many nodes is built before the rest of a text is checked against the bounds:
// most documents are smaller and are read once, while a text past the bounds is refused having
// built a tree of a few megabytes, not one of a hundred. A larger text is checked whole, then
// built.
inline constexpr int64_t kBuildBeforeChecking = 16'384;

// How many nodes the reader has built in this process, every reading counted: what a text
// costs to read, whatever the machine's speed.
int64_t NodesBuilt();

// Gives every comment its node (comments.cpp). `spans` in pre-order with spans[0] the
// document; `ends` the scalars, aliases and flow collections in the order they ended.
void AttachComments(Node& doc, std::vector<Span>& spans, const std::vector<uint32_t>& ends,
                    CommentScanner& sc);

}  // namespace yaml::internal
