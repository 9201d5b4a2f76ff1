// The draw block's painter: its shapes in order, in dots of 80 mm paper or in the units of
// its view stretched to the drawing's width, and the dashed strokes of its lines.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks/ctx.h"
#include "blocks/drawing.h"
#include "blocks/paint.h"
#include "blocks/path.h"
#include "render/chain.h"
#include "render/icons.h"

namespace blocks {

namespace {

// A mapped point farther out than this is refused: far beyond any page, yet small enough
// that lengths between such points stay finite and whole-dot casts stay inside 64 bits.
constexpr double kMaxReach = 1e18;

// Where a dash's used length counts as the whole dash (or gap), against rounding.
constexpr double kPhaseSlack = 1e-9;

// The dash pattern's state, carried along the whole polyline.
struct dashes {
    double on = 0, off = 0;
    bool dash = true;  // the current phase
    double used = 0;   // of it

    // Walks len along from p in the unit direction (ux, uy), drawing the dash pieces on d
    // when given; end is the exact point len away.
    void walk(pil::Draw* d, int sw, pil::Point p, double ux, double uy, double len, pil::Point end) {
        double r = 0;
        while (true) {
            const double left = len - r;
            if (!(left > 0)) break;
            const double full = dash ? on : off;
            const double take = std::min(full - used, left);
            const double next = take == left ? len : r + take;
            if (dash && d != nullptr) {
                const pil::Point piece[2] = {{p.X + ux * r, p.Y + uy * r},
                                             next == len ? end : pil::Point{p.X + ux * next, p.Y + uy * next}};
                d->Line(piece, 0, sw, "");
            }
            used += take;
            r = next;
            if (used >= full - kPhaseSlack) {
                dash = !dash;
                used = 0;
            }
        }
    }

    // Moves the phase on by len without drawing. Whole patterns change nothing, so a long
    // stretch costs no more than two of them.
    void skip(double len) {
        if (!(len > 0)) return;
        const double period = on + off;
        if (len > 64 * period) len = std::fmod(len, period);
        walk(nullptr, 0, {}, 0, 0, len, {});
    }
};

// The part of the segment a + t (b - a), 0 <= t <= 1, inside the box x0..x1, y0..y1 as t0..t1
// (Liang and Barsky's clipping); false when none of it is.
bool inside(pil::Point a, pil::Point b, double x0, double y0, double x1, double y1, double& t0, double& t1) {
    t0 = 0;
    t1 = 1;
    // Keeps the t where p t <= q holds.
    auto edge = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    return edge(-dx, a.X - x0) && edge(dx, x1 - a.X) && edge(-dy, a.Y - y0) && edge(dy, y1 - a.Y);
}

int inkOf(std::string_view fill) {
    if (fill == "black") return 0;
    if (fill == "white") return 255;
    return -1;
}

}  // namespace

void strokePts(pil::Draw& d, std::span<const pil::Point> pts, int sw, bool dash) {
    if (sw <= 0 || pts.size() < 2) return;
    if (!dash) {
        d.Line(pts, 0, sw, "curve");
        return;
    }
    if (d.Im == nullptr) throw pil::Error("image has wrong mode");
    dashes pat{std::max(6.0, 3.0 * sw), std::max(5.0, 2.5 * sw)};
    // A dash further out than its width leaves no ink on the image.
    const double g = sw;
    const double x0 = -g, y0 = -g, x1 = static_cast<double>(d.Im->W) + g, y1 = static_cast<double>(d.Im->H) + g;
    for (size_t i = 1; i < pts.size(); ++i) {
        const pil::Point a = pts[i - 1], b = pts[i];
        const double dx = b.X - a.X, dy = b.Y - a.Y;
        const double len = std::hypot(dx, dy);
        if (!std::isfinite(len)) throw pil::Error("coordinate is not a finite number");
        if (!(len > 0)) continue;
        double t0 = 0, t1 = 0;
        if (!inside(a, b, x0, y0, x1, y1, t0, t1)) {
            pat.skip(len);
            continue;
        }
        const double s0 = t0 * len, s1 = t1 == 1 ? len : t1 * len;
        pat.skip(s0);
        const pil::Point from = t0 == 0 ? a : pil::Point{a.X + t0 * dx, a.Y + t0 * dy};
        const pil::Point to = t1 == 1 ? b : pil::Point{a.X + t1 * dx, a.Y + t1 * dy};
        pat.walk(&d, sw, from, dx / len, dy / len, s1 - s0, to);
        pat.skip(len - s1);
    }
}

double Draw::bottom(const Ctx& ctx) const {
    const style::Style& st = *ctx.St;
    double low = 0;
    auto reach = [&](double y) { low = std::max(low, y); };
    for (const Shape& s : Shapes) {
        const std::string& k = s.Shape_;
        if (k == "icon") {
            // The unscaled token: the shape's own size does not count.
            reach(s.Y + st.Tokens.at("icon"));
        } else if (k == "text") {
            double size = 0;
            try {
                size = st.Size(s.Size, "m");
            } catch (const style::Error&) {
                // The painter says what is wrong with it.
            }
            reach(s.Y + 1.3 * size / st.Scale);
        } else if (k == "circle") {
            reach(s.Y + s.R);
        } else if (k == "rect") {
            reach(s.Y + s.H);
        } else if (k == "ellipse") {
            reach(s.Y + s.H / 2);
        } else if (k == "line" || k == "polyline" || k == "polygon") {
            for (const auto& p : s.Points)
                if (p.size() == 2) reach(p[1]);
        } else if (k == "path") {
            try {
                for (const subpath& sp : parsePath(s.D))
                    for (const pil::Point& p : sp.pts) reach(p.Y);
            } catch (const Error&) {
                // Reported while decoding; it draws nothing.
            }
        }
    }
    return low + 2;
}

void Draw::Paint(Ctx& ctx, render::Canvas& c) {
    const style::Style& st = *ctx.St;
    const bool viewed = View.size() == 2;
    const int64_t w = Width.px(ctx, c.Inner());
    if (viewed && w < 1) {
        ctx.Fail("set a larger width, or give the drawing a wider column", "the drawing would be %d dots wide", w);
    }
    const double k = viewed ? static_cast<double>(w) / View[0] : st.Scale;

    // Still a float: a view can stretch to any height, and only a sane one becomes rows.
    double h = 0;
    if (Height != 0) {
        h = std::round(st.D(Height));
    } else if (viewed) {
        h = std::round(View[1] * k);
    } else {
        h = std::ceil(bottom(ctx) * k);
    }
    const double most = render::kMaxCanvasDots * c.K;
    if (!std::isfinite(h) || h > most) {
        if (Height != 0) {
            ctx.Fail("set a smaller height", "height %v is more than 6 m of paper (%v dots)", Height, most);
        } else if (viewed) {
            ctx.Fail("make the view's height smaller against its width, or set height",
                     "view [%v, %v] stretched to %d dots is %v dots tall, more than 6 m of paper (%v dots)", View[0],
                     View[1], w, h, most);
        }
        ctx.Fail("move the shapes up, or set height", "the lowest shape is more than 6 m of paper (%v dots) down",
                 most);
    }

    const std::string a = ctx.align(*this, "center");
    const double x0 = a == "left"    ? static_cast<double>(c.M)
                      : a == "right" ? static_cast<double>(c.W - c.M - w)
                                     : std::floor(static_cast<double>(c.W - w) / 2);
    c.Ensure(h);
    const double y0 = c.Y;

    // Texts and icons stay on the canvas's own state, which the pen never takes and the ink
    // probe watches; with exact set, shapes go round the pen.
    pil::Draw plain;
    pil::Draw* pen = &c.D;
    if (Exact && c.D.Hook != nullptr) {
        plain = c.D.Exact();
        pen = &plain;
    }

    for (size_t i = 0; i < Shapes.size(); ++i) {
        const Shape& s = Shapes[i];
        auto at = [&](double x, double y) {
            const pil::Point p{x * k + x0, y * k + y0};
            if (!(std::fabs(p.X) <= kMaxReach) || !(std::fabs(p.Y) <= kMaxReach)) {
                ctx.Fail("make the coordinates smaller, or the view larger",
                         "shapes[%d] lands %v dots away, too far off the drawing", i,
                         std::isfinite(p.X) && std::fabs(p.X) > kMaxReach ? p.X : p.Y);
            }
            return p;
        };
        auto points = [&](const std::vector<std::vector<double>>& list) {
            std::vector<pil::Point> out;
            out.reserve(list.size());
            for (const auto& p : list)
                if (p.size() == 2) out.push_back(at(p[0], p[1]));
            return out;
        };
        const int sw = (s.Stroke.set ? s.Stroke : Stroke).px(ctx);
        const int fill = inkOf(s.Fill);
        const int outline = sw == 0 ? -1 : 0;
        const std::string& kind = s.Shape_;
        try {
            if (kind == "line" || kind == "polyline") {
                const std::vector<pil::Point> pts = points(s.Points);
                strokePts(*pen, pts, sw, s.Dash);
            } else if (kind == "polygon") {
                const std::vector<pil::Point> pts = points(s.Points);
                pen->Polygon(pts, fill, outline, sw);
            } else if (kind == "rect") {
                const pil::Point p = at(s.X, s.Y), q = at(s.X + s.W, s.Y + s.H);
                // Far edges inclusive, so w dots wide; a rect under a dot is still one dot.
                const pil::Box box{p.X, p.Y, std::max(p.X, q.X - 1), std::max(p.Y, q.Y - 1)};
                if (s.Radius > 0) {
                    pen->RoundedRectangle(box, s.Radius * k, fill, outline, sw);
                } else {
                    pen->Rectangle(box, fill, outline, sw);
                }
            } else if (kind == "circle" || kind == "ellipse") {
                const double rx = kind == "circle" ? s.R : s.W / 2, ry = kind == "circle" ? s.R : s.H / 2;
                const pil::Point p = at(s.X - rx, s.Y - ry), q = at(s.X + rx, s.Y + ry);
                pen->Ellipse({p.X, p.Y, q.X, q.Y}, fill, outline, sw);
            } else if (kind == "path") {
                std::vector<subpath> subs;
                try {
                    subs = parsePath(s.D);
                } catch (const Error&) {
                    continue;  // reported while decoding
                }
                for (const subpath& sp : subs) {
                    std::vector<pil::Point> pts;
                    pts.reserve(sp.pts.size());
                    for (const pil::Point& p : sp.pts) pts.push_back(at(p.X, p.Y));
                    // An outline left unfilled may be dashed all the way round; a polygon can't.
                    if (sp.closed && pts.size() > 2 && !(fill < 0 && s.Dash)) {
                        pen->Polygon(pts, fill, outline, sw);
                    } else {
                        strokePts(*pen, pts, sw, s.Dash);
                    }
                }
            } else if (kind == "text") {
                const double size = ctx.Size(s.Size, "m");
                const std::string face = ctx.Font(s.Role.empty() ? Shape::kRole : std::string_view(s.Role));
                const pil::FontPtr font = render::Font(face, size);
                const std::string_view anchor = s.Align == "center" ? "ma" : s.Align == "right" ? "ra" : "la";
                const pil::Point p = at(s.X, s.Y);
                c.D.Field = text::Format("shapes[%d].text", i);
                c.D.Text(p.X, p.Y, ctx.Text(s.Text), *font, s.Fill == "white" ? 255 : 0, anchor, 0, -1);
            } else if (kind == "icon") {
                if (!iconCheck(ctx, s.Icon)) continue;
                const double size = s.Size.empty() ? st.T("icon") : ctx.Size(s.Size, "");
                const int64_t side = static_cast<int64_t>(std::trunc(size));
                if (side < 1) {
                    ctx.Fail("give the icon a size of a dot or more", "shapes[%d]: an icon of %v dots is too small to draw",
                             i, size);
                }
                pil::Point p = at(s.X, s.Y);
                if (s.Align == "right") p.X -= static_cast<double>(side);
                if (s.Align == "center") p.X -= static_cast<double>(side) / 2;
                // Put down through its mask, a dot at a time.
                pil::Charge(ctx.work, pil::Spend::Shapes, pil::Dots(static_cast<double>(side), static_cast<double>(side)));
                c.PutColor(s.Fill == "white" ? 255 : 0, static_cast<int64_t>(std::trunc(p.X)),
                           static_cast<int64_t>(std::trunc(p.Y)), render::Icon(s.Icon, side));
            }
        } catch (const pil::OverBudget& e) {
            ctx.Fail(pil::kOverBudgetHint, "shapes[%d]: %s", i, e.Msg());
        } catch (const pil::Error& e) {
            ctx.Fail("", "shapes[%d]: %s", i, e.Msg());
        }
    }

    c.Y = y0 + h;
    c.Space(ctx.D(8));
}

}  // namespace blocks
