// The quote painter: a big opening mark, the quote centred in serif italics at the largest
// size that keeps it to a few lines, a short rule, and who said it, where and when.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/text.h"
#include "render/rich.h"

namespace blocks {

namespace {

// White rows at least between the quote's lowest ink and the rule (80 mm dots): as far as
// the modern style's rule stands below descenders.
constexpr double kRuleClear = 14;

// From start down by 2 while above floor, the first size at which the quote takes at most
// `most` lines; the floor itself is taken without a trial: below it the quote runs longer.
double quoteSize(const std::vector<render::Span>& spans, double start, double floor, double width, int64_t most) {
    double size = start;
    for (; size > floor; size -= 2) {
        // One line past most tells that the quote doesn't fit at this size.
        const size_t bound = static_cast<size_t>(std::max<int64_t>(most, 0));
        if (static_cast<int64_t>(render::LayoutSpans(spans, size, width, bound).size()) <= most) return size;
    }
    return size;
}

}  // namespace

void Quote::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string text = ctx.T(*this, Text);
    const double M = static_cast<double>(c.M);
    const double inner = static_cast<double>(c.Inner());
    const double cx = static_cast<double>(c.M + c.Inner() / 2);
    c.Space(ctx.D(10));

    if (Mark.value_or(kMark)) {
        const std::string face = ctx.Font("quote.mark");
        const double size = ctx.D(150);
        const double mw = c.Measure("“", face, size, 0);
        c.Ensure(ctx.D(110));
        c.D.Field = "mark";
        c.DrawText(M + (inner - mw) / 2, c.Y + ctx.D(128), "“", face, size, 0, 0);
        // The mark's tail hangs into the quote's first line of white.
        c.Y += ctx.D(82);
    }

    const double width = inner - ctx.D(24);
    const std::string plain = ctx.Font("quote"), bold = ctx.Font("quote.bold"), italic = ctx.Font("serif");
    const double size = quoteSize(render::ParseRich(text, plain, bold, italic), ctx.D(48), ctx.D(26), width,
                                  Lines == 0 ? kLines : Lines);
    render::Para p = ctx.Para(size, "quote");
    p.Bold = bold;
    p.Italic = italic;
    p.Align = "center";
    p.LineHeight = 1.28;
    p.X = M + ctx.D(12);
    p.W = width;
    c.D.Field = "text";
    const double top = c.Y;
    c.Paragraph(text, p);

    // The rule stands D(18) below the quote and clear of its drawn ink: handwriting's
    // descenders reach well below where the pen stops.
    double below = ctx.D(18);
    if (const int64_t last = lastInkRow(c, static_cast<int64_t>(top)); last >= 0)
        below = std::max(below, static_cast<double>(last + 1) + ctx.D(kRuleClear) - c.Y);
    c.Space(below);
    c.D.Rectangle({cx - ctx.D(30), c.Y, cx + ctx.D(30), c.Y + ctx.D(2)}, 0, -1, 1);
    c.Space(ctx.D(18));

    const std::string cite = ctx.Caps(ctx.Text(Cite));
    if (!cite.empty()) {
        const std::string face = ctx.Font("bold");
        double s = ctx.D(21);
        while (s > 8 && c.Measure(cite, face, s, 3) > inner) s -= 1;
        render::LineOpts o = render::L(s);
        o.Face = face;
        o.Align = "center";
        o.Tracking = 3;
        c.D.Field = "cite";
        c.TextLine(cite, o);
    }

    const std::string source = ctx.Text(Source);
    if (!source.empty()) {
        render::Para sp = ctx.Para(ctx.D(19), "italic");
        sp.Align = "center";
        sp.LineHeight = 1.3;
        sp.Rich = false;
        c.D.Field = "source";
        c.Paragraph(source, sp);
    }

    if (const std::string date = ctx.Text(Date.value("{today}")); !date.empty()) {
        c.Space(ctx.D(6));
        render::LineOpts o = render::L(ctx.D(16));
        o.Face = ctx.Font("mono");
        o.Align = "center";
        c.D.Field = "date";
        c.TextLine(date, o);
    }
    c.Space(ctx.D(18));
}

}  // namespace blocks
