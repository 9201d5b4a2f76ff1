// The table painter: bold capital headers over a solid rule, body rows between dotted rules
// and an optional bold total under a second rule. Columns of numbers are found by their cells,
// set in the monospace faces and aligned right; the first text column takes the room left
// over, or gives room back down to a floor and wraps.
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/lists.h"
#include "blocks/paint.h"
#include "text/format.h"
#include "text/strings.h"

namespace blocks {

namespace {

// Prices, quantities, percentages and weights; \d and \s are ASCII, the rest UTF-8, so that
// −, €, £, ¥ and × are single letters.
const re2::RE2& numericPattern() {
    static const re2::RE2 re(R"(^[-+−]?[$€£¥]?\s?[\d.,]+\s?(%|[$€£¥]|x|×|kg|g|ml|l)?$)");
    return re;
}

bool blank(std::string_view s) { return text::TrimSpace(s).empty(); }

struct column {
    bool numeric = false;
    std::string header, align;
    double width = 0, x = 0;
};

}  // namespace

bool numericCell(std::string_view cell) {
    const std::string_view t = text::TrimSpace(cell);
    return re2::RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), numericPattern());
}

void Table::Paint(Ctx& ctx, render::Canvas& c) {
    c.Space(ctx.D(8));
    const double size = ctx.Size(Size, kSize);
    const double headerSize = ctx.D(16), gap = ctx.D(16);
    const std::string bold = ctx.Font("bold");
    const double L = static_cast<double>(c.Left()), R = static_cast<double>(c.Right());
    const size_t n = Columns.size();

    std::vector<column> cols(n);
    for (size_t j = 0; j < n; ++j) {
        bool any = false, all = true;
        for (const auto& row : Rows) {
            if (j >= row.size() || blank(row[j])) continue;
            any = true;
            // Cells are judged as written, before labels and dates are filled in.
            if (!numericCell(row[j])) {
                all = false;
                break;
            }
        }
        cols[j].numeric = any && all;
        cols[j].header = ctx.Caps(ctx.Text(Columns[j].Text));
        cols[j].width = c.Measure(cols[j].header, bold, headerSize, 1);
    }
    auto face = [&](size_t j, bool total) {
        if (cols[j].numeric) return ctx.Font(total ? "mono.bold" : "mono");
        return total ? bold : ctx.Font("body");
    };
    auto widen = [&](const std::vector<std::string>& cells, bool total) {
        for (size_t j = 0; j < cells.size() && j < n; ++j) {
            cols[j].width = std::max(cols[j].width, c.Measure(ctx.Text(cells[j]), face(j, total), size, 0));
        }
    };
    for (const auto& row : Rows) widen(row, false);
    if (!Total.empty()) widen(Total, true);

    // The first text column takes up the room left over, or gives back what is missing down
    // to a floor; no other column changes.
    const double room = static_cast<double>(c.Inner()) - (static_cast<double>(n) - 1) * gap;
    double sum = 0;
    for (const column& k : cols) sum += k.width;
    const auto text = std::find_if(cols.begin(), cols.end(), [](const column& k) { return !k.numeric; });
    if (sum <= room) {
        if (text != cols.end()) text->width += room - sum;
    } else if (n > 0) {
        column& give = text != cols.end() ? *text : cols[0];
        give.width = std::max(ctx.D(60), give.width - (sum - room));
    }
    double x = L;
    for (size_t j = 0; j < n; ++j) {
        column& k = cols[j];
        k.x = x;
        x += k.width + gap;
        // An explicit side keeps its place on paper; the defaults follow the reading direction.
        const std::string& a = Columns[j].Align;
        k.align = !a.empty() ? ctx.side(a) : k.numeric ? "right" : "left";
    }
    if (n > 0 && cols.back().x + cols.back().width > R) {
        ctx.Warn("the table is %d dots wide but only %d fit; it runs past the edge",
                 static_cast<int64_t>(std::ceil(cols.back().x + cols.back().width - L)), c.Inner());
    }

    // Headers: one line each, never wrapped. A header wider than its narrowed column would
    // print into the next one's ("PRODUCTSKU"): it is cut to the column instead.
    c.Space(ctx.D(6));
    const double headerBase = c.Y + headerSize;
    c.Ensure(headerSize + ctx.D(8) + ctx.D(2));
    // A column that starts past the canvas prints nothing: the table is cut at the edge (the
    // warning above says so) and its cells are neither laid out nor drawn.
    const double edge = static_cast<double>(c.W);
    auto shown = [&](size_t j) { return cols[j].x < edge; };
    for (size_t j = 0; j < n && shown(j); ++j) {
        const column& k = cols[j];
        std::string header = k.header;
        double hw = c.Measure(header, bold, headerSize, 1);
        if (hw > k.width) {
            header = shortened(c, k.header, bold, headerSize, 1, k.width);
            hw = c.Measure(header, bold, headerSize, 1);
            if (j + 1 < n)
                ctx.Warn("the headers %q and %q would overlap; %q is cut to %q to fit its column of %d dots",
                         excerpt(k.header), excerpt(cols[j + 1].header), excerpt(k.header), excerpt(header),
                         static_cast<int64_t>(k.width));
            else
                ctx.Warn("the header %q is wider than its column of %d dots; it is cut to %q", excerpt(k.header),
                         static_cast<int64_t>(k.width), excerpt(header));
        }
        c.D.Field = text::Format("columns[%d].text", j);
        c.DrawText(k.x + alignOffset(k.align, k.width - hw), headerBase, header, bold, headerSize, 0, 1);
    }
    auto solidRule = [&] {
        c.Ensure(ctx.D(2) + ctx.D(4));
        c.D.Rectangle({L, c.Y, R, c.Y + ctx.D(2) - 1}, 0, -1, 1);
        c.Space(ctx.D(2) + ctx.D(4));
    };
    c.Y = headerBase + ctx.D(8);
    solidRule();

    auto paintRow = [&](const std::vector<std::string>& cells, bool total, const std::string& path) {
        const double top = c.Y;
        double bottom = top;
        for (size_t j = 0; j < n && j < cells.size() && shown(j); ++j) {
            const column& k = cols[j];
            c.Y = top;
            c.D.Field = text::Format("%s[%d]", path, j);
            render::Para p = render::P();
            p.Size = size;
            p.Face = face(j, total);
            p.Bold = bold;
            p.Italic = ctx.Font("italic");
            p.Align = k.align;
            p.LineHeight = 1.3;
            p.X = k.x;
            p.W = k.width;
            p.Rich = !k.numeric;  // "1*2*3" is a number, not markup
            c.Paragraph(ctx.Text(cells[j]), p);
            bottom = std::max(bottom, c.Y);
        }
        c.Y = bottom;
    };
    for (size_t i = 0; i < Rows.size(); ++i) {
        paintRow(Rows[i], false, text::Format("rows[%d]", i));
        if (i + 1 < Rows.size() && Lines.value_or(kLines)) c.Rule(ctx.P(1), ctx.D(3), "dotted", L, R);
    }
    if (!Total.empty()) {
        c.Space(ctx.D(4));
        solidRule();
        paintRow(Total, true, "total");
    }
    c.Space(ctx.D(8));
}

}  // namespace blocks
