#include "render/rich.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>

#include "pil/font.h"
#include "py/py.h"
#include "render/chain.h"
#include "rtl/rtl.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace render {

std::atomic<bool> Bidi{false};

namespace {

// **bold**, *italic* and `mono`, tried in that order; a negated class also takes line
// breaks, so markup may span lines.
const re2::RE2& richPattern() {
    static const re2::RE2 re("(\\*\\*[^*]+\\*\\*|\\*[^*]+\\*|`[^`]+`)");
    return re;
}

bool hasPrefix(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

bool hasSuffix(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The fonts of one layout, looked up once per face.
class Fonts {
public:
    explicit Fonts(double size) : size_(size) {}
    pil::Font& operator()(const std::string& face) {
        auto it = fonts_.find(face);
        if (it == fonts_.end()) it = fonts_.emplace(face, Font(face, size_)).first;
        return *it->second;
    }

private:
    double size_;
    std::map<std::string, pil::FontPtr, std::less<>> fonts_;
};

struct Token {
    std::string_view t;
    const std::string* st;  // the face of the span it came from
};

bool isSpaceRun(std::string_view s) {
    return !s.empty() && py::IsSpace(text::DecodeRune(s).cp);
}

// The tokens of the spans, made one at a time so that a long text costs only as far as its
// layout goes: each span's runs of white space and of other code points, a run with line
// breaks becoming a "\n" for each break and a " " for each part around them that isn't
// empty. Texts that are not valid UTF-8 are read with U+FFFD for every bad byte.
class Tokens {
public:
    explicit Tokens(const std::vector<Span>& spans) : spans_(spans) {}

    // The next token, or false at the end.
    bool next(Token& out) {
        for (;;) {
            if (inRun_) {
                if (breakDue_) {
                    breakDue_ = false;
                    out = {"\n", style()};
                    return true;
                }
                const size_t nl = text_.substr(0, runEnd_).find('\n', part_);
                const size_t partEnd = nl == std::string_view::npos ? runEnd_ : nl;
                if (!partDone_) {
                    partDone_ = true;
                    if (partEnd > part_) {
                        out = {" ", style()};
                        return true;
                    }
                }
                if (partEnd == runEnd_) {
                    inRun_ = false;
                    pos_ = runEnd_;
                    continue;
                }
                part_ = partEnd + 1;
                breakDue_ = true;
                partDone_ = false;
                continue;
            }
            if (pos_ >= text_.size()) {
                if (!nextSpan()) return false;
                continue;
            }
            const size_t start = pos_;
            const bool space = py::IsSpace(text::DecodeRune(text_.substr(pos_)).cp);
            bool newline = false;
            while (pos_ < text_.size()) {
                const text::Rune r = text::DecodeRune(text_.substr(pos_));
                if (py::IsSpace(r.cp) != space) break;
                newline = newline || r.cp == '\n';
                pos_ += r.size;
            }
            if (!newline) {
                out = {text_.substr(start, pos_ - start), style()};
                return true;
            }
            inRun_ = true;
            runEnd_ = pos_;
            part_ = start;
            breakDue_ = false;
            partDone_ = false;
        }
    }

private:
    const std::string* style() const { return &spans_[span_ - 1].Style; }

    bool nextSpan() {
        if (span_ == spans_.size()) return false;
        const std::string& t = spans_[span_++].Text;
        if (text::ValidUTF8(t)) {
            text_ = t;
        } else {
            text_ = valid_.emplace_back(text::ToValidUTF8(t));
        }
        pos_ = 0;
        return true;
    }

    const std::vector<Span>& spans_;
    size_t span_ = 0;   // spans begun
    std::deque<std::string> valid_;  // texts made valid, kept while their tokens are used
    std::string_view text_;
    size_t pos_ = 0;
    // Inside a run of white space with line breaks: its end, where its current part starts,
    // and what of that part is still to come.
    bool inRun_ = false;
    size_t runEnd_ = 0, part_ = 0;
    bool breakDue_ = false, partDone_ = false;
};

void trimTrailingSpaces(Line& line) {
    while (!line.empty() && line.back().Text == " ") line.pop_back();
}

// The 26.6 advance that a length of Font::GetLength stands for.
int64_t units(double length) {
    return std::llround(length * 64);
}

double fromUnits(int64_t sum) {
    return static_cast<double>(sum) * (1.0 / 64);
}

// Past this many code points on one line (more than a receipt line ever holds), a cut word
// with right-to-left letters is measured by adding the next code point's length instead of
// measuring the whole prefix again: a long word of narrow or zero-width characters would
// otherwise cost the square of its length.
constexpr size_t kPrefixMeasured = 256;

// Units of the render's budget a byte of a token costs to read, measure and place, and a
// piece or a line made for it (measuring in a font pays besides, as the font lays it out).
constexpr double kTokenUnits = 16;
constexpr int64_t kPieceUnits = 100;

// Words up to this many bytes are measured whole, as they always were; longer ones only as
// far as a line can hold them.
constexpr size_t kMeasuredWhole = 256;

// The 26.6 length of each code point alone in one font. Without right-to-left letters the
// layout hook leaves a text as it is, so a text's length is the sum of its code points'.
class Advances {
public:
    explicit Advances(pil::Font& font) : font_(font) {}
    int64_t operator()(char32_t c) {
        auto it = single_.find(c);
        if (it == single_.end()) {
            std::string one;
            text::AppendRune(one, c);
            it = single_.emplace(c, units(font_.GetLength(one))).first;
        }
        return it->second;
    }

private:
    pil::Font& font_;
    std::unordered_map<char32_t, int64_t> single_;
};

// A word wider than the whole line, cut code point by code point; returns the new pen x.
// Stops once the layout has more than most lines.
double cutWord(const Token& tok, pil::Font& font, double x, double width, std::vector<Line>& lines, size_t most) {
    const bool additive = !rtl::Has(tok.t);
    std::string buf;
    size_t bufCount = 0;
    int64_t bufUnits = 0;  // 26.6 sum of the buffer's advances
    double bufLen = 0;
    Advances single(font);
    auto flush = [&](double at) { lines.back().push_back({buf, *tok.st, at}); };
    for (size_t i = 0; i < tok.t.size();) {
        const text::Rune r = text::DecodeRune(tok.t.substr(i));
        i += r.size;
        const char32_t c = r.cp;
        std::string one;
        text::AppendRune(one, c);
        double grownLen;
        int64_t grownUnits = 0;
        if (additive || bufCount >= kPrefixMeasured) {
            grownUnits = bufUnits + single(c);
            grownLen = fromUnits(grownUnits);
        } else {
            grownLen = font.GetLength(buf + one);
            grownUnits = units(grownLen);
        }
        if (grownLen + x > width && !buf.empty()) {
            flush(x);
            lines.emplace_back();
            if (lines.size() > most) return 0;
            x = 0;
            buf = std::move(one);
            bufCount = 1;
            bufUnits = single(c);
            bufLen = fromUnits(bufUnits);
        } else {
            buf += one;
            ++bufCount;
            bufUnits = grownUnits;
            bufLen = grownLen;
        }
    }
    flush(x);
    return x + bufLen;
}

}  // namespace

double wordLength(pil::Font& font, std::string_view word, double most) {
    if (word.size() <= kMeasuredWhole) return font.GetLength(word);
    const double over = std::numeric_limits<double>::infinity();
    if (rtl::Has(word)) {
        // Shaping joins letters, so only a prefix's own measure tells: one that is too wide
        // already spares measuring the rest.
        size_t cut = 0;
        while (cut < kMeasuredWhole) cut += std::max<size_t>(text::DecodeRune(word.substr(cut)).size, 1);
        if (font.GetLength(word.substr(0, cut)) > most) return over;
        return font.GetLength(word);
    }
    Advances single(font);
    int64_t sum = 0;
    for (size_t i = 0; i < word.size();) {
        const text::Rune r = text::DecodeRune(word.substr(i));
        i += r.size;
        sum += single(r.cp);
        if (fromUnits(sum) > most) return over;
    }
    return fromUnits(sum);
}

std::vector<std::string> reSplit(const re2::RE2& re, std::string_view text) {
    std::vector<std::string> out;
    const re2::StringPiece all(text.data(), text.size());
    re2::StringPiece m;
    size_t plain = 0;  // where the current plain text starts
    size_t from = 0;   // where the next search starts
    while (from <= text.size() && re.Match(all, from, text.size(), re2::RE2::UNANCHORED, &m, 1)) {
        const auto start = static_cast<size_t>(m.data() - text.data());
        out.emplace_back(text.substr(plain, start - plain));
        out.emplace_back(m.data(), m.size());
        plain = start + m.size();
        from = plain;
        // After an empty match the next search starts one code point on.
        if (m.empty()) from += std::max<size_t>(text::DecodeRune(text.substr(from)).size, 1);
    }
    out.emplace_back(text.substr(std::min(plain, text.size())));
    return out;
}

std::vector<Span> ParseRich(std::string_view textIn, std::string_view body, std::string_view bold,
                            std::string_view italic) {
    // Copied only when it must be made valid.
    std::string valid;
    std::string_view src = textIn;
    if (!text::ValidUTF8(textIn)) src = valid = text::ToValidUTF8(textIn);
    std::vector<Span> out;
    // Every marker starts with "*" or "`": a text without them is one plain part, and the
    // pattern need not even be compiled.
    std::vector<std::string> parts;
    if (src.find('*') == std::string_view::npos && src.find('`') == std::string_view::npos) {
        parts.emplace_back(src);
    } else {
        parts = reSplit(richPattern(), src);
    }
    for (std::string& part : parts) {
        if (part.empty()) continue;
        const size_t n = text::RuneCount(part);
        std::string_view p = part;
        // The markers are ASCII, so cutting code points off the ends cuts bytes.
        if (hasPrefix(p, "**") && hasSuffix(p, "**") && n > 4) {
            out.push_back({std::string(p.substr(2, p.size() - 4)), std::string(bold)});
        } else if (hasPrefix(p, "`") && hasSuffix(p, "`") && n > 2) {
            out.push_back({std::string(p.substr(1, p.size() - 2)), "mono"});
        } else if (hasPrefix(p, "*") && hasSuffix(p, "*") && n > 2) {
            out.push_back({std::string(p.substr(1, p.size() - 2)), std::string(italic.empty() ? body : italic)});
        } else {
            out.push_back({std::move(part), std::string(body)});
        }
    }
    return out;
}

std::vector<std::string> splitSpace(std::string_view s) {
    std::vector<std::string> out;
    bool inSpace = false;
    for (size_t i = 0; i < s.size();) {
        text::Rune r = text::DecodeRune(s.substr(i));
        i += r.size;
        const bool sp = py::IsSpace(r.cp);
        if (out.empty() || sp != inSpace) {
            out.emplace_back();
            inSpace = sp;
        }
        text::AppendRune(out.back(), r.cp);
    }
    return out;
}

std::vector<Line> LayoutSpans(const std::vector<Span>& spans, double size, double width, size_t most) {
    most = std::max<size_t>(most, 1);
    Fonts fonts(size);
    std::vector<Line> lines(1);
    double x = 0;
    Tokens toks(spans);
    Token tok;
    // Each token is read code point by code point, measured or cut, and placed as a piece of
    // its own; the render's budget pays as the layout goes, so a long text costs only as far
    // as it is laid out.
    const auto next = [&] {
        if (!toks.next(tok)) return false;
        pil::Charge(pil::Spend::Text, pil::Dots(kTokenUnits, static_cast<double>(tok.t.size())) + kPieceUnits);
        return true;
    };
    bool more = next();
    // A run of words that touch, with their lengths.
    std::vector<Token> word;
    std::vector<double> widths;
    while (more && lines.size() <= most) {
        if (tok.t == "\n") {
            pil::Charge(pil::Spend::Text, kPieceUnits);
            lines.emplace_back();
            x = 0;
            more = next();
            continue;
        }
        if (isSpaceRun(tok.t)) {
            if (!lines.back().empty()) {
                lines.back().push_back({" ", *tok.st, x});
                x += fonts(*tok.st).GetLength(" ");
            }
            more = next();
            continue;
        }
        // Spans that touch without white space ("*early*.") are one word: the line breaks
        // before all of them or not at all, unless together they are wider than the line.
        // A word is measured only as far as the line can hold it.
        double whole = 0;
        word.clear();
        widths.clear();
        for (; more && tok.t != "\n" && !isSpaceRun(tok.t); more = next()) {
            word.push_back(tok);
            widths.push_back(whole > width ? whole : wordLength(fonts(*tok.st), tok.t, width));
            whole += widths.back();
        }
        const bool together = whole <= width;
        if (together && x + whole > width && !lines.back().empty()) {
            trimTrailingSpaces(lines.back());
            lines.emplace_back();
            x = 0;
        }
        for (size_t k = 0; k < word.size() && lines.size() <= most; ++k) {
            const Token& part = word[k];
            double w = widths[k];
            // Past a too wide part the rest were not measured.
            if (!together && !(w <= width)) w = wordLength(fonts(*part.st), part.t, width);
            if (!together && x + w > width && !lines.back().empty()) {
                trimTrailingSpaces(lines.back());
                lines.emplace_back();
                x = 0;
            }
            if (w <= width) {
                lines.back().push_back({std::string(part.t), *part.st, x});
                x += w;
            } else {
                x = cutWord(part, fonts(*part.st), x, width, lines, most);
            }
        }
    }
    for (Line& line : lines) trimTrailingSpaces(line);
    if (Bidi.load(std::memory_order_relaxed)) reorderLines(lines, spans, size);
    return lines;
}

double LineWidth(const Line& line, double size) {
    if (line.empty()) return 0;
    const Piece& last = line.back();
    return last.X + Font(last.Style, size)->GetLength(last.Text);
}

void reorderLines(std::vector<Line>& lines, const std::vector<Span>& spans, double size) {
    // The paragraph's text is the spans' joined; it is looked at span by span, not copied.
    if (std::none_of(spans.begin(), spans.end(), [](const Span& sp) { return rtl::Has(sp.Text); })) return;
    bool base = false;
    for (const Span& sp : spans) {
        const rtl::Direction d = rtl::Strong(sp.Text);
        if (!d.Found) continue;
        base = d.RTL;
        break;
    }
    Fonts fonts(size);
    for (Line& line : lines) {
        std::vector<std::string> texts;
        texts.reserve(line.size());
        for (const Piece& p : line) texts.push_back(p.Text);
        rtl::SplitLine split = rtl::Split(texts, base);
        Line out;
        out.reserve(split.Parts.size());
        double x = 0;
        for (int k : rtl::Reorder(split.Levels)) {
            const auto i = static_cast<size_t>(k);
            const std::string& face = line[static_cast<size_t>(split.Owners[i])].Style;
            out.push_back({std::move(split.Parts[i]), face, x});
            x += fonts(face).GetLength(out.back().Text);
        }
        line = std::move(out);
    }
}

std::vector<std::string> trackUnits(std::string_view s) {
    if (Bidi.load(std::memory_order_relaxed) && rtl::Has(s)) return rtl::Units(s);
    std::vector<std::string> out;
    bool bare = false;  // the last unit holds invisible characters only
    for (size_t i = 0; i < s.size();) {
        text::Rune r = text::DecodeRune(s.substr(i));
        i += r.size;
        // An invisible character (a soft hyphen, a zero width space) has no width for
        // spacing to open a gap beside: it stays with the unit before it, or at the start
        // with the one after it.
        const bool invisible = text::IsDefaultIgnorable(r.cp);
        if (out.empty() || !(invisible || bare)) out.emplace_back();
        bare = invisible && (bare || out.back().empty());
        text::AppendRune(out.back(), r.cp);
    }
    return out;
}

std::string_view StartAlign(std::string_view s) {
    return Bidi.load(std::memory_order_relaxed) && rtl::BaseRTL(s) ? "right" : "left";
}

void EnableBidi() {
    pil::LayoutHook = rtl::Visual;
    Bidi.store(true);
}

}  // namespace render
