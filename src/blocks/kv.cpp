// The key-value painter: a key at the left, its value at the right edge on the same baseline,
// and a dotted leader between them. Nothing is wrapped or shortened; a value that would print
// over its key takes the line below.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "blocks/ctx.h"
#include "blocks/lists.h"
#include "text/format.h"

namespace blocks {

namespace {

// A key or value wider than the whole line runs past its edge: said, not cut. `what` is
// "the key %q" or "the value of %q".
void warnWide(Ctx& ctx, const char* what, const std::string& key, double w, double room) {
    ctx.warn(text::Format(what, excerpt(key)) + text::Format(" is %d dots wide but only %d fit; it runs past the edge",
                                                    static_cast<int64_t>(std::ceil(w)), static_cast<int64_t>(room)));
}

}  // namespace

void KV::Paint(Ctx& ctx, render::Canvas& c) {
    const double size = ctx.Size(Size, kSize);
    const std::string keyFace = ctx.Font("body");
    const std::string valueFace = ctx.Font(Mono ? "mono.bold" : "semibold");
    const double L = static_cast<double>(c.Left()), R = static_cast<double>(c.Right());
    const double pitch = std::round(1.45 * size);
    const double g = ctx.D(10), step = ctx.D(7), dot = ctx.P(2);
    const bool leader = Leader.value_or(kLeader);
    for (size_t i = 0; i < Rows.Pairs.size(); ++i) {
        const std::string key = ctx.T(*this, Rows.Pairs[i].first);
        const std::string value = ctx.Text(Rows.Pairs[i].second);
        c.Ensure(pitch);
        double baseline = c.Y + size + ctx.D(4);
        c.D.Field = text::Format("rows[%d].key", i);
        const double kw = c.DrawText(L, baseline, key, keyFace, size, 0, 0);
        const double vw = c.Measure(value, valueFace, size, 0);
        if (kw + vw > R - L) {
            // Side by side they would print over each other: the value goes on the line below,
            // still ending at the right edge, and no leader joins them.
            if (kw > R - L) warnWide(ctx, "the key %q", key, kw, R - L);
            if (vw > R - L) warnWide(ctx, "the value of %q", key, vw, R - L);
            c.Y += pitch;
            c.Ensure(pitch);
            baseline = c.Y + size + ctx.D(4);
            c.D.Field = text::Format("rows[%d].value", i);
            c.DrawText(std::max(L, R - vw), baseline, value, valueFace, size, 0, 0);
            c.Y += pitch;
            continue;
        }
        c.D.Field = text::Format("rows[%d].value", i);
        c.DrawText(R - vw, baseline, value, valueFace, size, 0, 0);
        if (leader) {
            const double end = std::trunc(R - vw - g);
            for (double x = std::trunc(L + kw + g); x < end; x += step) {
                c.D.Rectangle({x, baseline - dot, x + dot - 1, baseline - 1}, 0, -1, 1);
            }
        }
        c.Y += pitch;
    }
}

}  // namespace blocks
