// The checklist painter: a rounded tick box, the item's text beside it (struck through when
// done, bold with a star when a priority), a quantity at the right edge and a small italic note
// under it; items alone or in titled sections that count what is left.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/lists.h"
#include "blocks/paint.h"
#include "blocks/text.h"
#include "text/format.h"

namespace blocks {

void Checklist::Paint(Ctx& ctx, render::Canvas& c) {
    std::vector<ChecklistSection> loose;
    if (Sections.empty()) loose.push_back(ChecklistSection{"", Items});
    const std::vector<ChecklistSection>& sections = Sections.empty() ? loose : Sections;
    const double L = static_cast<double>(c.Left());
    for (size_t i = 0; i < sections.size(); ++i) {
        const ChecklistSection& s = sections[i];
        const std::string items = Sections.empty() ? "items" : text::Format("sections[%d].items", i);
        if (!s.Title.empty()) {
            Section title;
            title.Text = s.Title;
            if (Count.value_or(kCount)) {
                const auto left = std::count_if(s.Items.begin(), s.Items.end(), [](const Item& it) { return !it.Done; });
                title.Count.text = text::Format("%d/%d", left, s.Items.size());
            }
            title.countAt = items;
            c.D.Field = text::Format("sections[%d].title", i);
            title.Paint(ctx, c);
        }
        for (size_t j = 0; j < s.Items.size(); ++j) {
            item(ctx, c, text::Format("%s[%d]", items, j), s.Items[j]);
            if (j + 1 < s.Items.size() && Rules.value_or(kRules)) c.Rule(ctx.D(2), ctx.D(6), "dotted", L + ctx.D(48));
        }
        c.Space(ctx.D(6));
    }
}

void Checklist::item(Ctx& ctx, render::Canvas& c, const std::string& path, Item it) {
    const double size = ctx.Size(Size, kSize);
    const double box = ctx.St->T("checkbox");
    const double L = static_cast<double>(c.Left()), R = static_cast<double>(c.Right());
    const double textX = L + ctx.D(48);
    const std::string qtyFace = ctx.Font("mono.bold");
    const double qtySize = ctx.D(22);

    // A quantity is short and is what a shopper reads: it prints whole. Beside the text when the
    // text keeps its least width there; else on a line of its own under the text, which then
    // takes the whole width.
    const std::string qty = ctx.Text(it.Qty);
    const double qtyW = qty.empty() ? 0 : c.Measure(qty, qtyFace, qtySize, 0);
    const double least = ctx.D(60);
    const bool under = !qty.empty() && std::floor(qtyW + ctx.D(20)) > R - textX - least;
    if (under) {
        ctx.Warn("the quantity %q doesn't fit beside its item's text here, so it prints whole on a line of its own "
                 "under the text",
                 excerpt(qty));
    }
    const double reserved = qty.empty() || under ? 0 : std::floor(qtyW + ctx.D(20));
    std::string text = ctx.T(*this, it.Text);
    if (it.Priority) text += "  \u2605";

    const double y0 = c.Y;
    c.Y += ctx.D(4);
    render::Para p = render::P();
    p.Size = size;
    p.Face = ctx.Font(it.Priority ? "bold" : "medium");
    p.Bold = ctx.Font("bold");
    p.Italic = ctx.Font("italic");
    p.LineHeight = 1.25;
    p.X = textX;
    p.W = std::max(R - textX - reserved, least);
    c.D.Field = path + ".text";
    c.Paragraph(text, p);

    // The box and the bars follow the item's own step, which rounds half away from zero, while
    // the paragraph's lines round half to even: at 26 the box steps 33 beside lines 32 apart.
    const double step = std::round(1.25 * size);
    const double cy = y0 + ctx.D(4) + step / 2;
    c.Checkbox(L + ctx.D(4), std::floor(cy - box / 2), box, it.Done, 3, false);
    if (it.Done) {
        for (size_t k = 0; k < c.LastLineWidths.size(); ++k) {
            const double top = std::floor(y0 + ctx.D(4) + static_cast<double>(k) * step + step / 2 + ctx.P(1));
            c.D.Rectangle({textX - ctx.P(4), top, textX + c.LastLineWidths[k] + ctx.P(4), top + ctx.P(3) - 1}, 0, -1, 1);
        }
    }
    if (under) {
        render::Para q = render::P();
        q.Size = qtySize;
        q.Face = qtyFace;
        q.Bold = qtyFace;
        q.Italic = qtyFace;
        q.LineHeight = 1.25;
        q.X = textX;
        q.W = R - textX;
        q.Align = "right";
        q.Rich = false;
        c.D.Field = path + ".qty";
        c.Paragraph(qty, q);
    } else if (!qty.empty()) {
        c.D.Field = path + ".qty";
        c.DrawText(R - qtyW, cy + ctx.D(8), qty, qtyFace, qtySize, 0, 0);
    }
    const std::string note = ctx.Text(it.Note);
    if (!note.empty()) {
        render::Para n = render::P();
        n.Size = ctx.D(19);
        n.Face = ctx.Font("italic");
        n.Bold = ctx.Font("bold");
        n.Italic = ctx.Font("italic");
        n.LineHeight = 1.25;
        n.X = textX;
        c.D.Field = path + ".note";
        c.Paragraph(note, n);
    }
    c.Space(ctx.D(4));
}

}  // namespace blocks
