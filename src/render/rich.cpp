#include "render/rich.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "pil/font.h"
#include "py/py.h"
#include "render/chain.h"
#include "rtl/rtl.h"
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
    std::string t;
    const std::string* st;  // the face of the span it came from
};

bool isSpaceRun(std::string_view s) {
    return !s.empty() && py::IsSpace(text::DecodeRune(s).cp);
}

std::vector<Token> tokens(const std::vector<Span>& spans) {
    std::vector<Token> out;
    for (const Span& sp : spans) {
        for (std::string& run : splitSpace(sp.Text)) {
            if (run.find('\n') == std::string::npos) {
                out.push_back({std::move(run), &sp.Style});
                continue;
            }
            std::string_view rest = run;
            for (bool first = true;; first = false) {
                size_t nl = rest.find('\n');
                std::string_view part = rest.substr(0, nl);
                if (!first) out.push_back({"\n", &sp.Style});
                if (!part.empty()) out.push_back({" ", &sp.Style});
                if (nl == std::string_view::npos) break;
                rest.remove_prefix(nl + 1);
            }
        }
    }
    return out;
}

void trimTrailingSpaces(Line& line) {
    while (!line.empty() && line.back().Text == " ") line.pop_back();
}

// The 26.6 advance that a length of Font::GetLength stands for.
int32_t units(double length) {
    return static_cast<int32_t>(std::llround(length * 64));
}

double fromUnits(uint32_t sum) {
    return static_cast<double>(static_cast<int32_t>(sum)) * (1.0 / 64);
}

// Past this many code points on one line (more than a receipt line ever holds), a cut word
// with right-to-left letters is measured by adding the next code point's length instead of
// measuring the whole prefix again: a long word of narrow or zero-width characters would
// otherwise cost the square of its length.
constexpr size_t kPrefixMeasured = 256;

// A word wider than the whole line, cut code point by code point; returns the new pen x.
double cutWord(const Token& tok, pil::Font& font, double x, double width, std::vector<Line>& lines) {
    const std::u32string cps = text::Decode(tok.t);
    // Without right-to-left letters the layout hook leaves every prefix as it is, so the
    // prefix's length is the sum of its code points' advances: measure each code point once.
    const bool additive = !rtl::Has(tok.t);
    std::string buf;
    size_t bufCount = 0;
    uint32_t bufUnits = 0;  // 26.6 sum of the buffer's advances, wrapping like GetLength's
    double bufLen = 0;
    std::unordered_map<char32_t, uint32_t> single;  // 26.6 length of each code point alone
    auto lengthOf = [&](char32_t c, const std::string& one) {
        auto it = single.find(c);
        if (it == single.end()) it = single.emplace(c, static_cast<uint32_t>(units(font.GetLength(one)))).first;
        return it->second;
    };
    auto flush = [&](double at) { lines.back().push_back({buf, *tok.st, at}); };
    for (char32_t c : cps) {
        std::string one;
        text::AppendRune(one, c);
        double grownLen;
        uint32_t grownUnits = 0;
        if (additive || bufCount >= kPrefixMeasured) {
            grownUnits = bufUnits + lengthOf(c, one);
            grownLen = fromUnits(grownUnits);
        } else {
            grownLen = font.GetLength(buf + one);
            grownUnits = static_cast<uint32_t>(units(grownLen));
        }
        if (grownLen + x > width && !buf.empty()) {
            flush(x);
            lines.emplace_back();
            x = 0;
            buf = std::move(one);
            bufCount = 1;
            bufUnits = lengthOf(c, buf);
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
    const std::string src = text::ToValidUTF8(textIn);
    std::vector<Span> out;
    for (std::string& part : reSplit(richPattern(), src)) {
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

std::vector<Line> LayoutSpans(const std::vector<Span>& spans, double size, double width) {
    Fonts fonts(size);
    std::vector<Line> lines(1);
    double x = 0;
    const std::vector<Token> toks = tokens(spans);
    std::vector<double> widths;
    for (size_t i = 0; i < toks.size();) {
        const Token& tok = toks[i];
        if (tok.t == "\n") {
            lines.emplace_back();
            x = 0;
            ++i;
            continue;
        }
        if (isSpaceRun(tok.t)) {
            if (!lines.back().empty()) {
                lines.back().push_back({" ", *tok.st, x});
                x += fonts(*tok.st).GetLength(" ");
            }
            ++i;
            continue;
        }
        // Spans that touch without white space ("*early*.") are one word: the line breaks
        // before all of them or not at all, unless together they are wider than the line.
        size_t end = i;
        double whole = 0;
        widths.clear();
        for (; end < toks.size() && toks[end].t != "\n" && !isSpaceRun(toks[end].t); ++end) {
            widths.push_back(fonts(*toks[end].st).GetLength(toks[end].t));
            whole += widths.back();
        }
        const bool together = whole <= width;
        if (together && x + whole > width && !lines.back().empty()) {
            trimTrailingSpaces(lines.back());
            lines.emplace_back();
            x = 0;
        }
        for (size_t k = i; k < end; ++k) {
            const Token& part = toks[k];
            const double w = widths[k - i];
            if (!together && x + w > width && !lines.back().empty()) {
                trimTrailingSpaces(lines.back());
                lines.emplace_back();
                x = 0;
            }
            if (w <= width) {
                lines.back().push_back({part.t, *part.st, x});
                x += w;
            } else {
                x = cutWord(part, fonts(*part.st), x, width, lines);
            }
        }
        i = end;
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
    std::string para;
    for (const Span& sp : spans) para += sp.Text;
    if (!rtl::Has(para)) return;
    const bool base = rtl::BaseRTL(para);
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
    for (size_t i = 0; i < s.size();) {
        text::Rune r = text::DecodeRune(s.substr(i));
        i += r.size;
        out.emplace_back();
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
