/*
 * Measures, wraps and draws text on a canvas that grows downward within limits. Text passes
 * through the Type hook, if one is set, and then to Font for its face. Paragraph and TextLine ask
 * Ensure for room, draw relative to the pen row Y and can then move Y down; DrawText draws where
 * it is told and leaves room and pen to its caller. Ensure checks the need against mostRows, and
 * refuse picks the error for the bound that was passed. Finish cuts the image off below the pen.
 */
#include "render/canvas.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "i18n/i18n.h"
#include "pil/arith.h"
#include "pil/font.h"
#include "render/chain.h"
#include "rtl/rtl.h"
#include "text/format.h"
#include "text/utf8.h"

namespace render {

void checkSizes(std::initializer_list<double> values) {
    for (double v : values) {
        // This test comes first because a NaN compares false with 1e12 and would pass the range
        // test.
        if (!std::isfinite(v)) throw pil::Error("a size or position that is not a number");
        if (std::fabs(v) > 1e12) throw pil::Error("a size or position out of range");
    }
}

Para P() { return Para{}; }

LineOpts L(double size) {
    LineOpts o;
    o.Size = size;
    return o;
}

namespace {

// Units of the render's budget a byte of tracked text costs to measure, its code points
// looked up one by one.
constexpr double kTrackedUnits = 5;

}  // namespace

Canvas::Canvas(int64_t w, int64_t m, int64_t rows, double k)
    : W(w), M(m), Img(pil::New("L", w, rows, 255)), K(k) {
    D = pil::NewDraw(Img);
}

Canvas::Canvas(Canvas&& other) noexcept
    : W(other.W), M(other.M), Img(std::move(other.Img)), D(std::move(other.D)), Y(other.Y),
      LastLineWidths(std::move(other.LastLineWidths)), Type(std::move(other.Type)), K(other.K) {
    // The moved drawing state still points at the other canvas's Img, so without this line drawing
    // would go there.
    D.Im = &Img;
}

Canvas& Canvas::operator=(Canvas&& other) noexcept {
    if (this == &other) return *this;
    W = other.W;
    M = other.M;
    Img = std::move(other.Img);
    D = std::move(other.D);
    D.Im = &Img;
    Y = other.Y;
    LastLineWidths = std::move(other.LastLineWidths);
    Type = std::move(other.Type);
    K = other.K;
    return *this;
}

double Canvas::k() const { return std::max(1.0, K); }

FaceSize Canvas::Typed(std::string_view face, double size, int ink) const {
    if (Type) return Type(face, size, ink);
    return {std::string(face), size};
}

namespace {

// The lower of two bounds wins: the page length scaled by k, or the pixel budget divided by the
// width. At 576 dots and k 1 they are 160000 and 466033 rows, so length decides; at 1728 dots and
// k 3 they are 480000 and 155344, so pixels do. A width under 1 counts as 1, which avoids dividing
// by zero.
double pageMostRows(int64_t w, double k) {
    return std::min(std::trunc(kMaxPageDots * k), std::trunc(kMaxPagePixels / static_cast<double>(std::max<int64_t>(w, 1))));
}

[[noreturn]] void pageTooLongOf(double rows, double most, double k) {
    // In metres of paper, whatever the magnification.
    auto metres = [&](double r) { return r / k / 8000; };
    throw PageTooLong(text::Format("the page would be more than %.1f m long; a page can be at most %.1f m",
                                   metres(std::min(rows, 9e18)), metres(most)));
}

[[noreturn]] void pageTooLong(double rows, int64_t w, double k) { pageTooLongOf(rows, pageMostRows(w, k), k); }

}  // namespace

void CheckPageRows(double rows, int64_t w, double k) {
    if (rows > pageMostRows(w, k)) pageTooLong(rows, w, k);
}

double PageMost(int64_t w, double k) { return pageMostRows(w, k); }

// The 50 * k is a margin below the content: y 100 and h 32 at k 1 need 182 rows. Adding before
// testing lets one check catch an infinite or NaN y, h or k.
double PageNeed(double y, double h, double k) {
    const double need = std::trunc(h + y + 50 * k);
    if (!std::isfinite(need))
        throw pil::Error(text::Format("the block asks for room of %v rows below row %v", h, y));
    return need;
}

// At k 1 the length allows 48000 rows. A width of 576 would allow 50666 by pixels, so length
// decides, while a width of 1200 allows only 24320. The pixel budget takes k twice because a
// magnified canvas is wider as well as taller.
double Canvas::ownMostRows() const {
    const double most = std::min(std::trunc(kMaxCanvasDots * k()), 1e9);
    const double wide = std::trunc(kMaxCanvasPixels * k() * k() / static_cast<double>(std::max<int64_t>(W, 1)));
    return std::min(most, wide);
}

// A block meant for a page may also use no more than the rows left from PageAt on: PageRows 160000
// and PageAt 130000 leave 30000, less than the block's own 48000. A PageAt past the page's end
// leaves 0.
double Canvas::mostRows() const {
    if (Page) return pageMostRows(W, k());
    const double own = ownMostRows();
    return PageRows > 0 ? std::min(own, std::max(PageRows - PageAt, 0.0)) : own;
}

void Canvas::refuse(double need, bool atLeast) const {
    if (Page) pageTooLong(need, W, k());
    // The block's own bound first: a block longer than any block may be is said to be, wherever
    // it stands on the page.
    const double own = ownMostRows();
    // A need within the block's own bound is blamed on the page, so the length told counts from
    // the page's top.
    if (PageRows > 0 && need <= own) pageTooLongOf(PageAt + need, PageRows, k());
    const double most = std::min(std::trunc(kMaxCanvasDots * k()), 1e9);
    // Casting a double beyond the range of int64_t is undefined, hence the cap first.
    const int64_t rows = static_cast<int64_t>(std::min(need, 9e18));
    if (need > most)
        throw BlockTooLong(text::Format("the block would be %s%d rows tall, more than 6 m of paper (%d rows)",
                                        atLeast ? "more than " : "", rows, static_cast<int64_t>(most)));
    throw BlockTooLong(text::Format("the block would be %s%d rows of %d dots, more paper than 6 m at 80 mm (%d rows "
                                    "at this width)",
                                    atLeast ? "more than " : "", rows, W, static_cast<int64_t>(own)));
}

// Takes off the same 50 * k margin that PageNeed adds, so the two agree: 48000 rows with the pen
// at 0 and k 1 leave 47950, room for 1498 lines of 32.
size_t Canvas::LinesLeft(double pitch) const {
    const double room = mostRows() - Y - 50 * k();
    const double each = std::max(pitch, 1.0);
    // The negated test also catches a NaN pitch before the cast to size_t. A full canvas still
    // reports one line and leaves the refusal to Ensure.
    if (!(room >= each)) return 1;
    return static_cast<size_t>(std::min(room / each, static_cast<double>(kMaxLines)));
}

void Canvas::TooManyLines(size_t n, double pitch) const {
    refuse(PageNeed(Y, static_cast<double>(n) * std::max(pitch, 1.0), k()), true);
}

void Canvas::Ensure(double h) {
    const double need = PageNeed(Y, h, k());
    if (need <= static_cast<double>(Img.H)) return;
    const double most = mostRows();
    // Tested on the need alone, so a block is not refused for the spare room that doubling adds.
    // From 100 rows, a need of 120 grows a block to 200, a need of 450 to 450.
    if (need > most) refuse(need, false);
    // A page grows to the need alone: the pixel store keeps room ahead by itself, and rows
    // past the need would only be written white and cut off again. A block doubles, which
    // keeps line-by-line growth to a few copies; the limits cap the doubling too.
    grow(static_cast<int64_t>(Page ? need : std::min(std::max(need, 2.0 * static_cast<double>(Img.H)), most)));
}

void Canvas::grow(int64_t rows) {
    // The pixels may move; Img and D stay where they are, so nobody holds a stale reference.
    Img.SetHeight(rows, 255);
    D.Im = &Img;
}

void Canvas::Space(double h) {
    Ensure(h);
    Y += h;
}

pil::Image Canvas::Finish(double pad) & {
    Ensure(pad);
    return Img.Crop(0, 0, W, static_cast<int64_t>(std::trunc(Y + pad)));
}

pil::Image Canvas::Finish(double pad) && {
    Ensure(pad);
    const int64_t rows = static_cast<int64_t>(std::trunc(Y + pad));
    // The rows that Ensure made room for always hold these; a pen above row 0 is Crop's case.
    if (rows < 0 || rows > Img.H || Img.W != W) return Img.Crop(0, 0, W, rows);
    pil::Image out = std::move(Img);
    out.SetHeight(rows, 255);
    // A moved-from image has no promised contents, so the canvas gets a fresh empty one.
    Img = pil::Image();
    D.Im = &Img;
    return out;
}

double Canvas::Measure(std::string_view text, std::string_view face, double size, double tracking) const {
    const FaceSize fs = Typed(face, size, -1);
    checkSizes({fs.Size, tracking});
    const pil::FontPtr font = Font(fs.Face, fs.Size);
    if (tracking == 0) return font->GetLength(text);
    double sum = 0;
    size_t count = 0;
    if (Bidi.load(std::memory_order_relaxed) && rtl::Has(text)) {
        const std::vector<std::string> units = trackUnits(text);
        for (const std::string& u : units) sum += font->GetLength(u);
        count = units.size();
    } else {
        // The units are the code points: each one's length is measured once and summed in
        // order, as measuring every unit would sum them.
        pil::Charge(pil::Spend::Text, pil::Dots(kTrackedUnits, static_cast<double>(text.size())));
        std::unordered_map<char32_t, double> lengths;
        for (size_t i = 0; i < text.size(); ++count) {
            const text::Rune r = text::DecodeRune(text.substr(i));
            i += r.size;
            auto it = lengths.find(r.cp);
            if (it == lengths.end()) {
                std::string one;
                text::AppendRune(one, r.cp);
                it = lengths.emplace(r.cp, font->GetLength(one)).first;
            }
            sum += it->second;
        }
    }
    // Gaps lie only between units: three units of 10 with a gap of 2 measure 34. With no units,
    // count - 1 would wrap to a huge number.
    if (count == 0) return 0;
    return sum + (k() * tracking) * static_cast<double>(count - 1);
}

double Canvas::measureUpTo(std::string_view text, std::string_view face, double size, double most) const {
    const FaceSize fs = Typed(face, size, -1);
    checkSizes({fs.Size});
    return wordLength(*Font(fs.Face, fs.Size), text, most);
}

double Canvas::DrawText(double x, double y, std::string_view text, std::string_view face, double size, int ink,
                        double tracking) {
    const FaceSize fs = Typed(face, size, ink);
    checkSizes({x, y, fs.Size, tracking});
    const pil::FontPtr font = Font(fs.Face, fs.Size);
    if (tracking == 0) {
        D.Text(x, y, text, *font, ink, "ls", 0, -1);
        return font->GetLength(text);
    }
    const double gap = tracking * k();
    const std::vector<std::string> units = trackUnits(text);
    // All units of a run move as one item when the block is mirrored.
    if (D.Up != nullptr && D.Up->Mirror && !D.Up->GroupOpen()) D.Up->Group();
    // The bare lengths are summed apart from the pen, because adding the gaps one by one could
    // round differently from Measure's single product.
    double pen = x;
    double sum = 0;
    for (const std::string& unit : units) {
        D.Text(pen, y, unit, *font, ink, "ls", 0, -1);
        const double len = font->GetLength(unit);
        pen = (len + gap) + pen;
        sum += len;
    }
    if (D.Up != nullptr) D.Up->End();
    // Summed as Measure sums, so a pill's box and its text agree to the last bit.
    return units.empty() ? 0 : sum + gap * static_cast<double>(units.size() - 1);
}

// Box rows count downward from the baseline, so a top of -18 and a bottom of 5 give 18 above and 5
// below. An empty line gives 0 for both.
std::pair<double, double> LineInk(const std::vector<Piece>& line, double size) {
    double above = 0, below = 0;
    for (const Piece& p : line) {
        const auto box = Font(p.Style, size)->GetBBox(p.Text, "L", 0, "ls");
        above = std::max(above, -box[1]);
        below = std::max(below, box[3]);
    }
    return {above, below};
}

double alignOff(std::string_view align, double width, double lw) {
    if (align == "left") return 0;
    if (align == "center") return (width - lw) * 0.5;
    return width - lw;
}

double Canvas::Paragraph(std::string_view text, Para p) {
    const double x = p.X ? *p.X : static_cast<double>(M);
    const double w = p.W ? *p.W : static_cast<double>(W - M) - x;
    std::vector<Span> spans;
    if (p.Rich) spans = ParseRich(text, p.Face, p.Bold, p.Italic);
    else spans.push_back(Span{std::string(text), p.Face});
    if (Type) {
        // One size serves the whole paragraph: if the hook answers 24 for one span and 28 for
        // another, all of it is set at 28. Starting from p.Size means the hook can enlarge a
        // paragraph but not shrink it.
        double largest = p.Size;
        for (Span& s : spans) {
            FaceSize fs = Type(s.Style, p.Size, p.Ink);
            s.Style = std::move(fs.Face);
            largest = std::max(largest, fs.Size);
        }
        p.Face = Type(p.Face, p.Size, -1).Face;
        p.Size = largest;
    }
    checkSizes({x, w, p.Size, p.LineHeight, p.MinGap});
    const double lh = pil::pyRound(p.Size * p.LineHeight);
    // Lines past the canvas's bound are not laid out.
    const size_t most = LinesLeft(lh);
    const std::vector<std::vector<Piece>> lines = LayoutSpans(spans, p.Size, w, most);
    if (lines.size() > most) TooManyLines(lines.size(), lh);
    const double asc = static_cast<double>(Font(p.Face, p.Size)->GetMetrics());
    std::vector<double> tops(lines.size(), 0);
    for (std::size_t i = 1; i < lines.size(); i++) {
        tops[i] = static_cast<double>(i) * lh;
        if (p.MinGap > 0) {
            const double above = LineInk(lines[i], p.Size).first;
            const double below = LineInk(lines[i - 1], p.Size).second;
            tops[i] = tops[i - 1] + std::max(lh, std::ceil(above + (below + p.MinGap)));
        }
    }
    const double height = tops.back() + lh;
    LastLineWidths.clear();
    for (const auto& line : lines) LastLineWidths.push_back(LineWidth(line, p.Size));
    Ensure(height);
    const double y0 = Y;
    for (std::size_t i = 0; i < lines.size(); i++) {
        const double off = alignOff(p.Align, w, LastLineWidths[i]);
        // Half of what the pitch has over 1.2 times the size goes above the text: pitch 32 at size
        // 24 lowers the baseline by 1.6.
        const double baseline = ((tops[i] + y0) + asc) + 0.5 * (lh - 1.2 * p.Size);
        if (D.Up != nullptr && D.Up->Mirror && !D.Up->GroupOpen()) D.Up->Group();
        for (const Piece& piece : lines[i])
            D.Text((x + off) + piece.X, baseline, piece.Text, *Font(piece.Style, p.Size), p.Ink, "ls", 0, -1);
        if (D.Up != nullptr) D.Up->End();
    }
    if (p.Advance) Y += height;
    return height;
}

double Canvas::TextLine(std::string_view text, LineOpts o) {
    const FaceSize fs = Typed(o.Face, o.Size, -1);
    const std::string shown = o.Upper ? i18n::Caps(text) : std::string(text);
    const double x = o.X ? *o.X : static_cast<double>(M);
    const double w = o.W ? *o.W : static_cast<double>(W - M) - x;
    // Untracked text only needs measuring as far as the line holds it: past that it wraps.
    const double tw = o.Tracking == 0 ? measureUpTo(shown, fs.Face, fs.Size, w) : Measure(shown, fs.Face, fs.Size, o.Tracking);
    if (tw > w && o.Tracking == 0) {
        // Rich is turned off below, so asterisks in the text print as they stand. Paragraph makes
        // the room and moves the pen, hence the early return.
        Para p;
        p.Size = fs.Size;
        p.Face = fs.Face;
        p.Bold = fs.Face;
        p.Italic = "";
        p.Align = o.Align;
        p.LineHeight = o.LineHeight;
        p.MinGap = 0;
        p.X = x;
        p.W = w;
        p.Ink = o.Ink;
        p.Advance = true;
        p.Rich = false;
        return Paragraph(shown, p);
    }
    checkSizes({x, w, fs.Size, o.LineHeight});
    // An untracked line that is too wide has gone to Paragraph, so tw is exact here. A tracked
    // line is not wrapped and may stick out of w.
    const double off = alignOff(o.Align, w, tw);
    const double lh = pil::pyRound(fs.Size * o.LineHeight);
    Ensure(lh);
    const double asc = static_cast<double>(Font(fs.Face, fs.Size)->GetMetrics());
    const double baseline = 0.5 * (lh - 1.2 * fs.Size) + (asc + Y);
    DrawText(x + off, baseline, shown, fs.Face, fs.Size, o.Ink, o.Tracking);
    Y += lh;
    return lh;
}

// Steps are whole, so the result can end less than one below least: from 20 with a least of 12.5,
// a text that stays too wide stops at 12 and may still not fit. The shortcut lands where the loop
// would: 0.4 with a least of -2 gives -2.6.
double Canvas::FitSize(std::string_view text, std::string_view face, double size, double least, double width) const {
    checkSizes({size, least});
    while (size > least && measureUpTo(text, face, size, width) > width) {
        size -= 1;
        // Fonts are never under one pixel, so below that every size measures alike: the
        // loop would only count down to least, which could take a trillion rounds.
        if (size < 1 && size > least) return size - std::ceil(size - least);
    }
    return size;
}

}  // namespace render
