// Text placed by its ink: measuring how far glyphs reach, title lines spaced by their ink,
// and the push that keeps a paragraph clear of ink already drawn above it.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "blocks/paint.h"
#include "blocks/render_internal.h"
#include "pil/font.h"
#include "pil/image.h"
#include "py/py.h"
#include "render/chain.h"
#include "text/utf8.h"

namespace blocks {

namespace {

// Positions and sizes reach pixel loops and the font cache: refuse what is not a number.
void finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v) || std::fabs(v) > 1e9) throw pil::Error("a text size or position out of range");
}

// The font's ascender in whole dots.
double ascender(std::string_view face, double size) {
    return static_cast<double>(render::Font(face, size)->GetMetrics());
}

}  // namespace

std::pair<double, double> glyphInk(std::string_view text, std::string_view face, double size) {
    finite({size});
    const auto box = render::Font(face, size)->GetBBox(text, "L", 0, "ls");
    return {-box[1], box[3]};
}

double drawnAsc(const render::Canvas& c, std::string_view text, std::string_view face, double size) {
    const render::FaceSize fs = c.Typed(face, size, 0);
    return glyphInk(text, fs.Face, fs.Size).first;
}

std::string shortened(const render::Canvas& c, std::string_view text, std::string_view face, double size,
                      double tracking, double room) {
    if (c.Measure(text, face, size, tracking) <= room) return std::string(text);
    const std::u32string cps = text::Decode(text);
    if (cps.size() <= 1) return std::string(text);
    auto cut = [&](size_t n) {
        while (n > 1 && py::IsSpace(cps[n - 1])) --n;
        return text::Encode(std::u32string_view(cps).substr(0, n)) + "\u2026";
    };
    // Widths grow with the characters kept, so the longest beginning that fits is found by
    // halving: a text of any length costs a few dozen measurements.
    size_t lo = 1, hi = cps.size() - 1;  // the answer lies in [lo, hi]; lo when nothing fits
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (c.Measure(cut(mid), face, size, tracking) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return cut(lo);
}

inkSpan inkColumns(const pil::Image& im) {
    if (im.Mode != "L") return {};
    const auto [left, right] = inkCols(im);
    if (left < 0) return {};
    return {left, right + 1, true};
}

double alignOffset(std::string_view align, double free) {
    if (align == "left") return 0;
    if (align == "right") return free;
    return free / 2;
}

double alignX(std::string_view align, double left, double right, double w) {
    if (align == "left") return left;
    if (align == "right") return right - w;
    return std::floor((left + right - w) / 2);
}

void titleLines::paint(render::Canvas& c, const std::vector<render::Line>& lines, double size) const {
    finite({size, pitch, asc, desc, x, w});
    const double gap = std::max(3.0, std::round(0.06 * size));
    double y = c.Y;
    double below = 0;
    for (std::size_t i = 0; i < lines.size(); i++) {
        const auto [above, under] = render::LineInk(lines[i], size);
        if (i == 0) y += std::max(asc, std::ceil(above));
        else y += std::max(pitch, std::ceil((below + gap) + above));
        below = under;
        c.Ensure((y - c.Y) + std::max(desc, below) + 2);
        const double start = x + alignOffset(align, w - render::LineWidth(lines[i], size));
        // One line is one upright unit when the block is mirrored.
        pil::Upright* up = c.D.Up;
        if (up != nullptr && up->Mirror && !up->GroupOpen()) up->Group();
        for (const render::Piece& p : lines[i])
            c.D.Text(start + p.X, y, p.Text, *render::Font(p.Style, size), 0, "ls", 0, -1);
        if (up != nullptr) up->End();
    }
    c.Y = y + std::max(desc, std::ceil(below) + 1);
}

void paraLines(render::Canvas& c, std::string_view text, std::string_view face, double size, double lineHeight,
               std::string_view align) {
    const render::FaceSize fs = c.Typed(face, size, 0);
    finite({fs.Size, lineHeight});
    titleLines t;
    t.x = static_cast<double>(c.M);
    t.w = static_cast<double>(c.W - 2 * c.M);
    t.pitch = std::round(lineHeight * fs.Size);
    // Lines past the canvas's bound are not laid out.
    const size_t most = c.LinesLeft(t.pitch);
    const std::vector<render::Line> lines =
        render::LayoutSpans({render::Span{std::string(text), fs.Face}}, fs.Size, t.w, most);
    if (lines.size() > most) c.TooManyLines(lines.size(), t.pitch);
    t.asc = ascender(fs.Face, fs.Size) + (t.pitch - 1.2 * fs.Size) / 2;
    t.desc = t.pitch - t.asc;
    t.align = std::string(align);
    t.paint(c, lines, fs.Size);
}

int64_t lastInkRow(const render::Canvas& c, int64_t from) {
    pil::Image scratch;
    const pil::Image& im = c.D.Up != nullptr ? c.D.Up->Draft(c.Img, scratch) : c.Img;
    return inkRows(im, from, im.H).second;
}

void clearInk(render::Canvas& c, std::string_view text, const render::Para& p) {
    const double left = p.X ? *p.X : static_cast<double>(c.M);
    const double width = p.W   ? *p.W
                         : p.X ? static_cast<double>(c.W - c.M) - left
                               : static_cast<double>(c.W - 2 * c.M);
    std::vector<render::Span> spans;
    if (p.Rich) spans = render::ParseRich(text, p.Face, p.Bold, p.Italic);
    else spans.push_back(render::Span{std::string(text), p.Face});
    double size = p.Size;
    std::string face = p.Face;
    if (c.Type) {
        for (render::Span& s : spans) {
            render::FaceSize fs = c.Type(s.Style, p.Size, p.Ink);
            s.Style = std::move(fs.Face);
            size = std::max(size, fs.Size);
        }
        face = c.Type(p.Face, p.Size, -1).Face;
    }
    finite({left, width, size, p.LineHeight});
    // Only the first line is looked at.
    const std::vector<render::Line> lines = render::LayoutSpans(spans, size, width, 1);
    if (lines.empty()) return;
    const double pitch = std::round(p.LineHeight * size);
    const double baseline = c.Y + ascender(face, size) + (pitch - 1.2 * size) / 2;
    const double inkTop = std::floor(baseline - render::LineInk(lines[0], size).first);

    // Text recorded for upright replay counts as ink where it will land.
    pil::Image scratch;
    const pil::Image& im = c.D.Up != nullptr ? c.D.Up->Draft(c.Img, scratch) : c.Img;
    const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(left)));
    const int64_t x1 = std::min<int64_t>(im.W, static_cast<int64_t>(std::ceil(left + width)));
    if (x0 >= x1) return;
    const int64_t bottom = std::min<int64_t>(im.H, static_cast<int64_t>(std::ceil(baseline))) - 1;
    const int64_t top = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(c.Y - 3 * size)));
    for (int64_t r = bottom; r >= top; r--) {
        const uint8_t* row = im.row(r);
        if (std::none_of(row + x0, row + x1, [](uint8_t v) { return v < 128; })) continue;
        const double white = inkTop - static_cast<double>(r) - 1;
        if (white < 3) c.Space(3 - white);
        return;
    }
}

}  // namespace blocks
