// The line-items painter: a receipt's order lines under a header band that counts the pieces,
// each line with its tick box, name, amount, detail lines and chips, dotted rules between
// them, then the subtotal, the extras and a boxed total.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blocks/commerce.h"
#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "sys/number.h"
#include "text/format.h"
#include "text/strings.h"

namespace blocks {

namespace {

// The plural category of a piece count that may pass the largest int64: the last six digits
// decide every rule the locales use, and the count stays far above the small numbers.
int64_t pluralProxy(uint64_t n) {
    constexpr uint64_t kKeep = 1000000;
    if (n <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(n);
    return static_cast<int64_t>(n % kKeep + kKeep);
}

// Puts the canvas margin back however the chip call ends.
struct marginKept {
    render::Canvas& c;
    int64_t m;
    ~marginKept() { c.M = m; }
};

// One row of the totals: the label at the left, the amount ending at the right.
void totalsRow(Ctx& ctx, render::Canvas& c, const std::string& label, const std::string& amount,
               const std::string& field) {
    const double s = ctx.D(21);
    c.Ensure(1.6 * s);
    c.D.Field = field;
    const double baseline = c.Y + s;
    const double L = static_cast<double>(c.M), R = static_cast<double>(c.W - c.M);
    const std::string mono = ctx.Font("mono");
    c.DrawText(L, baseline, label, ctx.Font("body"), s, 0, 0);
    c.DrawText(R - c.Measure(amount, mono, s, 0), baseline, amount, mono, s, 0, 0);
    c.Y += std::round(1.5 * s);
}

}  // namespace

void LineItems::Paint(Ctx& ctx, render::Canvas& c) {
    const std::string cur = Currency.empty() ? std::string(kCurrency) : Currency;
    // currency: 5 reads as the text "5" and prints after every amount.
    if (sys::ParseFloat(text::TrimSpace(cur))) {
        ctx.Warn("currency %q is a number, not a currency; write its sign or code, like € or EUR", excerpt(cur));
    }
    const double L = static_cast<double>(c.M), R = static_cast<double>(c.W - c.M);
    const double unit = ctx.P(1);
    const std::string mono = ctx.Font("mono"), monoBold = ctx.Font("mono.bold");

    if (Header.value_or(kHeader)) {
        // Up to 10000 items of up to 1e15 pieces each: unsigned 64 bits hold the sum.
        uint64_t pieces = 0;
        for (const LineItem& it : Items) pieces += static_cast<uint64_t>(std::max<int64_t>(1, it.Qty.value_or(1)));
        c.Space(ctx.D(4));
        c.Ensure(ctx.D(36));
        const double T = c.Y, band = ctx.D(36), size = ctx.D(16);
        std::string face = ctx.Font("bold");
        int ink = 255;
        double inset = ctx.D(14);
        if (ctx.smallKnockout(face, size)) {
            // White capitals this small fill in: black labels over a bar instead of a band.
            const double t = std::max(3.0, ctx.D(3));
            c.D.Rectangle({L, T + band - t, R - 1, T + band - 1}, 0, -1, 1);
            face = ctx.Font("black");
            ink = 0;
            inset = 0;
        } else {
            c.D.RoundedRectangle({L, T, R, T + band}, ctx.D(6), 0, -1, 1);
        }
        c.D.Field = "header";
        const double baseline = T + band / 2 + 0.36 * size;
        const bool one = ctx.Loc->PluralCategory(pluralProxy(pieces)) == "one";
        const std::string left = ctx.Caps(ctx.Text("@item")) + "  ·  " + std::to_string(pieces) + " " +
                                 ctx.Caps(ctx.Text(one ? "@item" : "@items"));
        c.DrawText(L + inset, baseline, left, face, size, ink, 1.5);
        const std::string right = ctx.Caps(ctx.Text("@price"));
        c.DrawText(R - inset - c.Measure(right, face, size, 1.5), baseline, right, face, size, ink, 1.5);
        c.Y = T + band + ctx.D(12);
    }

    double subtotal = 0;
    for (size_t i = 0; i < Items.size(); i++) {
        const LineItem& it = Items[i];
        const int64_t q = std::max<int64_t>(1, it.Qty.value_or(1));
        if (it.Qty && *it.Qty < 1) {
            ctx.Warn("items[%d] has qty %d, which counts as 1; a quantity is 1 or more", static_cast<int64_t>(i),
                     *it.Qty);
        }
        const auto at = [i](std::string_view f) { return text::Format("items[%d].%s", static_cast<int64_t>(i), f); };
        std::string amount;
        if (it.Price) {
            const double a = static_cast<double>(q) * *it.Price;
            amount = money(a, cur);
            subtotal += a;
        }
        const double y0 = c.Y;
        double x = L;
        if (Check.value_or(kCheck)) {
            c.Checkbox(L + ctx.D(2), y0 + ctx.D(5), ctx.D(22), false, 2, false);
            x = L + ctx.D(36);
        }
        const double pw = amount.empty() ? 0 : c.Measure(amount, monoBold, ctx.D(22), 0);

        render::Para name = ctx.Para(ctx.D(24), "bold");
        name.X = x;
        name.W = R - x - pw - ctx.D(14);
        name.LineHeight = 1.2;
        name.Rich = false;
        c.D.Field = at("name");
        c.Paragraph(ctx.T(*this, it.Name), name);
        if (!amount.empty()) {
            c.D.Field = at("price");
            c.DrawText(R - pw, y0 + ctx.D(24), amount, monoBold, ctx.D(22), 0, 0);
        }

        // The detail lines keep their white gap from the name's ink, however it ends.
        const auto detail = [&](const std::string& value, double size, std::string_view role, std::string_view field) {
            if (value.empty()) return;
            render::Para p = ctx.Para(size, role);
            p.X = x;
            p.W = R - x - ctx.D(60);
            p.LineHeight = 1.3;
            p.Rich = false;
            const std::string shown = ctx.T(*this, value);
            clearInk(c, shown, p);
            c.D.Field = at(field);
            c.Paragraph(shown, p);
        };
        detail(it.Meta, ctx.D(19), "body", "meta");
        detail(it.Variant, ctx.D(18), "italic", "variant");

        std::vector<Chip> chips;
        std::vector<std::string> fields;
        if (!it.Badge.empty()) {
            chips.push_back(Chip{it.Badge, true, ""});
            fields.push_back(at("badge"));
        }
        for (size_t k = 0; k < it.Chips.size(); k++) {
            chips.push_back(Chip{it.Chips[k], std::nullopt, ""});
            fields.push_back(text::Format("items[%d].chips[%d]", static_cast<int64_t>(i), static_cast<int64_t>(k)));
        }
        if (q > 1) {
            chips.push_back(Chip{ctx.Caps(ctx.Text("@qty")) + " " + std::to_string(q), std::nullopt, ""});
            fields.push_back(at("qty"));
        }
        const std::string each = it.Price && q > 1 ? money(*it.Price, cur) + " ea" : "";
        if (!chips.empty() || !each.empty()) {
            c.Space(ctx.D(4));
            const double top = c.Y;
            const double ew = each.empty() ? 0 : c.Measure(each, mono, ctx.D(17), 0);
            if (!chips.empty()) {
                const marginKept kept{c, c.M};
                c.M = static_cast<int64_t>(std::trunc(x));
                // The chips stop short of the unit price beside their first row.
                std::optional<double> end;
                if (!each.empty()) end = std::min(static_cast<double>(c.W - c.M), R - ew - ctx.D(14));
                paintChips(ctx, c, chips, "outline", "left", ctx.D(15), *this,
                           [&fields](size_t k) { return fields[k]; }, end);
            }
            if (!each.empty()) {
                c.D.Field = at("price");
                c.DrawText(R - ew, top + ctx.D(18), each, mono, ctx.D(17), 0, 0);
                c.Y = std::max(c.Y, top + ctx.D(25));
            }
        }
        c.Space(ctx.D(6));
        if (i + 1 < Items.size()) c.Rule(2 * unit, ctx.D(8), "dotted");
    }

    if (!Totals.value_or(kTotals)) return;
    c.Rule(2 * unit, ctx.D(12), "solid");
    totalsRow(ctx, c, ctx.Text("@subtotal"), money(subtotal, cur), "totals");
    double computed = subtotal;
    const struct {
        const char* key;
        std::optional<double> value;
        bool off;  // a discount is taken off however it is written
    } extras[] = {{"shipping", Shipping, false}, {"discount", Discount, true}, {"tax", Tax, false}};
    for (const auto& e : extras) {
        if (!e.value || *e.value == 0) continue;
        const double a = e.off ? -std::fabs(*e.value) : *e.value;
        computed += a;
        totalsRow(ctx, c, ctx.Text(std::string("@") + e.key), money(a, cur), e.key);
    }
    const double printed = Total ? *Total : computed;
    // Below zero as printed: a sum a hair under zero that prints 0.00 is no mistake.
    if (printed < 0 && money(-printed, cur) != money(0, cur)) {
        if (Total) ctx.Warn("total is %s, below zero", money(printed, cur));
        else ctx.Warn("the total comes to %s, below zero; check the discount and the prices", money(printed, cur));
    }

    c.Space(ctx.D(4));
    const double box = ctx.D(56);
    c.Ensure(box);
    const double B = c.Y;
    c.D.RoundedRectangle({L, B, R, B + box}, ctx.D(10), -1, 0, std::max(2, static_cast<int>(ctx.D(3))));
    c.D.Field = "total";
    c.DrawText(L + ctx.D(16), B + box / 2 + 0.36 * ctx.D(24), ctx.Caps(ctx.Text("@total")), ctx.Font("black"),
               ctx.D(24), 0, 2.0);
    const std::string sum = money(printed, cur);
    c.DrawText(R - ctx.D(16) - c.Measure(sum, monoBold, ctx.D(30), 0), B + box / 2 + 0.36 * ctx.D(30), sum, monoBold,
               ctx.D(30), 0, 0);
    c.Y = B + box + ctx.D(14);
}

}  // namespace blocks
