// The callout painter: a short text set apart in one of four tones — a note in a dashed box,
// a tip in a rounded box beside a bulb, a goal beside a black bar between two dotted bands,
// and an alert printed white with a warning sign on a black box.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/render_internal.h"
#include "blocks/text.h"
#include "render/rich.h"

namespace blocks {

namespace {

// The text with its title as a bold lead-in; a note's has no colon. The probe learns that the
// lead-in's letters belong to the title (or to the tone, for a tip's own label).
std::string withLead(Ctx& ctx, const render::Canvas& c, const Callout& b, const std::string& title,
                     const std::string& text, bool colon) {
    if (title.empty()) return text;
    const std::string lead = colon ? title + ":" : title;
    ctx.leadIn(c, b.Title.empty() ? "tone" : "title", lead);
    return "**" + lead + "** " + text;
}

// A text column under a dot wide would set a letter a line, or none at all.
void needWidth(Ctx& ctx, const render::Canvas& c, std::string_view tone, double width) {
    if (width >= 1) return;
    ctx.Fail("give the callout a wider column", "the %s callout is %d dots wide: too narrow for its text", tone,
             c.Inner());
}

}  // namespace

void Callout::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string text = ctx.T(*this, Text);
    std::string title = ctx.Text(Title);
    const std::string tone = Tone.empty() ? std::string(kTone) : Tone;
    const double room = static_cast<double>(c.Inner());
    const double M = static_cast<double>(c.M), right = static_cast<double>(c.Right());
    const double u = ctx.P(1);

    if (tone == "alert") {
        const std::string icon = Icon.empty() ? std::string(kAlertIcon) : Icon;
        const bool has = iconCheck(ctx, icon);
        const double pad = ctx.D(18);
        const double lead = has ? pad + ctx.D(28) + ctx.D(14) : pad;
        const double tw = room - lead - pad;
        needWidth(ctx, c, tone, tw);

        // Set dark on a canvas of its own, then printed white through its negative: the text
        // hook keeps its handwriting floors but never sees white text to warn about.
        render::Canvas tc = newCanvas(static_cast<int64_t>(std::trunc(tw)));
        tc.K = u;
        tc.D.Work = ctx.work;
        if (ctx.tune.knockout != 0 || ctx.tune.hand != 0) tc.Type = ctx.typeHookFor(ctx.tune);
        render::Para p = ctx.Para(ctx.D(22), "semibold");
        p.X = 0;
        p.W = tw;
        p.LineHeight = 1.32;
        const std::string shown = withLead(ctx, c, *this, title, text, true);
        // The text canvas is pasted upright, so it starts on the side its text starts.
        if (ctx.mirror) p.Align = std::string(render::StartAlign(shown));
        tc.Paragraph(shown, p);
        const pil::Image img = tc.Finish(0);
        const double ih = static_cast<double>(img.H);

        c.Space(ctx.D(6));
        const double top = c.Y;
        const double bh = std::max(2 * pad + ih - ctx.D(4), ctx.D(64));
        c.Ensure(bh);
        const double bottom = top + bh;
        c.D.RoundedRectangle({M, top, right, bottom}, ctx.St->T("radius"), 0, -1, 1);
        if (has) {
            const double s = ctx.D(28);
            c.Icon(icon, static_cast<int64_t>(std::trunc(s)), M + pad, top + std::floor((bh - s) / 2), 255);
        }
        c.PutColor(255, static_cast<int64_t>(std::trunc(M + lead)), static_cast<int64_t>(std::trunc(top + (bh - ih) / 2)),
                   invert(img));
        c.Y = bottom;
        c.Space(ctx.D(10));
        return;
    }

    if (tone == "goal") {
        const double tw = room - ctx.D(40);
        needWidth(ctx, c, tone, tw);
        c.Space(ctx.D(10));
        const double top = c.Y;
        c.Y += ctx.D(14);
        render::Para p = ctx.Para(ctx.D(22), "semibold");
        p.X = M + ctx.D(26);
        p.W = tw;
        p.LineHeight = 1.32;
        c.Paragraph(withLead(ctx, c, *this, title, text, true), p);
        c.Y += ctx.D(12);
        c.Ensure(0);
        const double bar = M + ctx.D(6);
        c.D.Rectangle({M, top, bar, c.Y}, 0, -1, 1);
        // Dots are never handed to the pen: the bands stay clean in the hand-drawn style.
        c.PatternRect({bar, top, right, top + ctx.D(3)}, 0.5);
        c.PatternRect({bar, c.Y - ctx.D(3), right, c.Y}, 0.5);
        c.Space(ctx.D(6));
        return;
    }

    if (tone == "tip") {
        const double tw = room - ctx.D(74);
        needWidth(ctx, c, tone, tw);
        if (Title.empty()) title = ctx.Loc->Label("tip");
        const std::string icon = Icon.empty() ? std::string(kTipIcon) : Icon;
        const double top = c.Y;
        if (iconCheck(ctx, icon)) c.Icon(icon, static_cast<int64_t>(std::trunc(ctx.D(30))), M + ctx.D(14), top + ctx.D(16), 0);
        c.Y = top + ctx.D(16);
        render::Para p = ctx.Para(ctx.D(21), "body");
        p.X = M + ctx.D(58);
        p.W = tw;
        p.LineHeight = 1.35;
        c.Paragraph(withLead(ctx, c, *this, title, text, true), p);
        // Tall enough for the bulb whatever the text.
        c.Y = std::max(c.Y, top + ctx.D(60)) + ctx.D(14);
        c.Ensure(0);
        c.D.RoundedRectangle({M, top, right, c.Y}, ctx.D(12), -1, 0, static_cast<int>(std::trunc(ctx.D(3))));
        c.Space(ctx.D(10));
        return;
    }

    // Every other tone is a note. Its icon is never drawn.
    const double pad = ctx.D(18);
    const double tw = room - 2 * pad;
    needWidth(ctx, c, tone, tw);
    const double bt = c.Y + ctx.D(6);
    c.Y = bt + pad;
    render::Para p = ctx.Para(ctx.D(21), "quote");
    p.Bold = ctx.Font("serif.bold");
    p.Italic = ctx.Font("quote");
    p.X = M + pad;
    p.W = tw;
    p.LineHeight = 1.35;
    // Sides swapped on a mirrored canvas, so the flipped block aligns as asked.
    p.Align = ctx.align(*this, "center");
    c.Paragraph(withLead(ctx, c, *this, title, text, false), p);
    const double bb = c.Y + pad - ctx.D(4);
    const double t = 2 * u - 1;
    c.Ensure(pad + t);
    dashedBox(c, M, bt, right, bb, std::trunc(ctx.D(10)), std::trunc(ctx.D(7)), t);
    c.Y = bb + ctx.D(6);
}

}  // namespace blocks
