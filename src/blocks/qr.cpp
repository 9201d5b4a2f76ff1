// The qr block: a QR Code sized so that a phone can read it, with a bold title and a mono
// caption under it or in a column beside it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/pictures.h"
#include "blocks/render_internal.h"
#include "qr/qr.h"
#include "render/canvas.h"
#include "render/qrimage.h"
#include "text/strings.h"

namespace blocks {

namespace {

// Side length of the side layout's code, before the module floor may widen it (at 80 mm).
constexpr double kSideCap = 160;
// White between the code and the side layout's text column.
constexpr double kColumnGap = 20;

int64_t whole(double x) { return static_cast<int64_t>(std::trunc(x)); }

}  // namespace

void QR::Paint(Ctx& ctx, render::Canvas& c) {
    // Encoded as written: a code's data is never put in capitals.
    const std::string data = ctx.Text(Data);
    if (Size < 0) ctx.Fail("use a number of dots, like 220", "size: %g isn't a QR size", Size);
    const double room = static_cast<double>(c.Inner());
    double side = std::min(ctx.D(Size == 0 ? kSize : Size), room);
    // A size asked for and not given is said, with the width the code prints at.
    const double asked = Size > 0 ? ctx.D(Size) : 0;
    const std::string ec(EC.empty() ? kEC : std::string_view(EC));
    if (text::TrimSpace(data).empty()) {
        ctx.Fail("set data: to the text or link to encode", "data is empty, so there's nothing to encode");
    }
    std::vector<std::vector<bool>> grid;
    try {
        grid = qr::Matrix(data, render::QRLevel(ec));
    } catch (const qr::Error& e) {
        ctx.Fail("shorten the data or lower ec", "can't make a QR code: %v", e.what());
    }
    const auto n = static_cast<int64_t>(grid.size());
    const int64_t u = std::max<int64_t>(1, ctx.St->Screen);

    // The narrowest module a phone reads well, in printer dots at both paper widths.
    const auto floorToken = ctx.St->Tokens.find("qr.module.min");
    const double token = floorToken == ctx.St->Tokens.end() ? 0 : floorToken->second;
    const int64_t mf = whole(token) * u;
    const int64_t mod = whole(side) / n;
    if (mod < mf) {
        if (n * mf <= c.Inner()) {
            side = static_cast<double>(n * mf);
        } else {
            ctx.Warn("QR modules are %d dots wide; phones may not scan it (make it bigger or the data shorter)",
                     std::max<int64_t>(2, mod / u));
        }
    }
    // Each module of a magnified preview is u times a whole printed module.
    const auto snap = [n, u](double s) {
        return static_cast<double>(n * std::max<int64_t>(2, (whole(s) / u) / n) * u);
    };
    if (u > 1) side = snap(side);

    c.Space(ctx.D(8));
    if (Layout == "side") {
        // Capped for the column beside it, unless that makes the modules narrower than the floor.
        const double cap = std::max(ctx.D(kSideCap), static_cast<double>(n) * token);
        double s = std::min(side, cap);
        if (u > 1) s = snap(s);
        pil::Image img = render::QRImage(grid, whole(s));
        // A code too wide to leave any column beside it is laid out below.
        if (c.W - c.M - (c.M + img.W + whole(ctx.D(kColumnGap))) >= 0) {
            if (side > cap && asked > cap) {
                ctx.Warn("size %g is more than layout: side leaves the code (%d dots), so it prints %d dots wide", Size,
                         whole(cap) / u, img.W / u);
            } else if (asked > room) {
                ctx.Warn("size %g is wider than the %d dots here, so the code prints %d dots wide", Size,
                         c.Inner() / u, img.W / u);
            }
            paintSide(ctx, c, img);
            return;
        }
    }

    const pil::Image img = render::QRImage(grid, whole(side));
    if (asked > room)
        ctx.Warn("size %g is wider than the %d dots here, so the code prints %d dots wide", Size, c.Inner() / u,
                 img.W / u);
    const std::string a = ctx.align(*this, "center");
    // Only the 2-dot module floor makes a code wider than the content box; it is centred then,
    // so that no module column is cut off at either side.
    const int64_t x = img.W > c.Inner() ? (c.W - img.W) / 2
                      : a == "left"     ? c.M
                      : a == "right"    ? c.W - c.M - img.W
                                        : (c.W - img.W) / 2;
    c.Ensure(static_cast<double>(img.H));
    // Pasted as a picture, so a right-to-left block draws it unmirrored.
    c.Put(img, x, whole(c.Y), true);
    c.Y += static_cast<double>(img.H);

    if (const std::string title = ctx.T(*this, Title); !title.empty()) {
        c.Space(ctx.D(8));
        c.D.Field = "title";
        render::LineOpts o = render::L(ctx.D(22));
        o.Face = ctx.Font("bold");
        o.Align = a;
        c.TextLine(title, o);
    }
    if (const std::string caption = ctx.Text(Caption); !caption.empty()) {
        c.Space(ctx.D(6));
        c.D.Field = "caption";
        render::LineOpts o = render::L(ctx.D(18));
        o.Face = ctx.Font("mono");
        o.Align = a;
        c.TextLine(caption, o);
    }
    c.Space(ctx.D(8));
}

void QR::paintSide(Ctx& ctx, render::Canvas& c, const pil::Image& img) {
    c.Ensure(static_cast<double>(img.H));
    c.Put(img, c.M, whole(c.Y), true);
    const double y0 = c.Y;
    const double tx = static_cast<double>(c.M + img.W) + ctx.D(kColumnGap);
    const double tw = static_cast<double>(c.W - c.M) - tx;
    const std::string title = ctx.T(*this, Title);
    const std::string caption = ctx.Text(Caption);

    const std::function<void(render::Canvas&, double)> column = [&](render::Canvas& on, double x) {
        if (!title.empty()) {
            render::Para p = ctx.Para(ctx.D(23), "bold");
            p.X = x;
            p.W = tw;
            p.LineHeight = 1.25;
            p.Rich = false;
            on.D.Field = "title";
            on.Paragraph(title, p);
            on.Space(ctx.D(4));
        }
        if (!caption.empty()) {
            render::Para p = ctx.Para(ctx.D(18), "mono");
            p.X = x;
            p.W = tw;
            p.LineHeight = 1.35;
            p.Rich = false;
            on.D.Field = "caption";
            on.Paragraph(caption, p);
        }
    };

    // Measured on a scratch canvas with the same size floors, then centred on the code.
    double h = 0;
    {
        render::Canvas scratch = newCanvas(whole(tw));
        scratch.M = 0;
        scratch.D.Work = ctx.work;
        scratch.K = static_cast<double>(std::max<int64_t>(1, ctx.St->Screen));
        if (ctx.tune.knockout != 0 || ctx.tune.hand != 0) scratch.Type = ctx.typeHookFor(ctx.tune);
        column(scratch, 0);
        h = scratch.Y;
    }
    c.Y = y0 + std::max(0.0, std::floor((static_cast<double>(img.H) - h) / 2));
    column(c, tx);
    c.Y = std::max(c.Y, y0 + static_cast<double>(img.H));
    c.Space(ctx.D(8));
}

}  // namespace blocks
