// Ellipses, rings, arcs and pie slices: an integer walker over one quarter on a grid of
// doubled coordinates, with arcs and slices cut by a small tree of half-planes.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "pil/portable_math.h"
#include "pil/primitives.h"

namespace pil {
namespace {

using i128 = __int128;

// Steps along the quarter from (a, b mod 2) to (a mod 2, b), choosing the neighbour closest to
// the ellipse. T holds the deviations: 64 bits for ordinary boxes, 128 for huge ones.
template <typename T>
struct quarterState {
    int64_t cx = 0, cy = 0, ex = 0, ey = 0;
    T a2 = 0, b2 = 0, a2b2 = 0;
    bool finished = true;

    void init(int64_t a, int64_t b) {
        if (a < 0 || b < 0) {
            finished = true;
            return;
        }
        cx = a;
        cy = b % 2;
        ex = a % 2;
        ey = b;
        a2 = T(a) * a;
        b2 = T(b) * b;
        a2b2 = a2 * b2;
        finished = false;
    }

    T delta(int64_t x, int64_t y) const {
        T d = a2 * y * y + b2 * x * x - a2b2;
        return d < 0 ? -d : d;
    }

    bool next(int64_t& x, int64_t& y) {
        if (finished) return false;
        x = cx;
        y = cy;
        if (cx == ex && cy == ey) {
            finished = true;
        } else {
            int64_t nx = cx, ny = cy + 2;
            T nd = delta(nx, ny);
            if (cx > 1) {
                T d = delta(cx - 2, cy + 2);
                if (d < nd) {
                    nx = cx - 2;
                    ny = cy + 2;
                    nd = d;
                }
                d = delta(cx - 2, cy);
                if (d < nd) {
                    nx = cx - 2;
                    ny = cy;
                    nd = d;
                }
            }
            cx = nx;
            cy = ny;
        }
        return true;
    }
};

// 64-bit deviations are safe while a^2 (b+1)^2 + b^2 a^2 stays below 2^63.
bool fitsInt64(int64_t a, int64_t b) { return i128(a + 2) * (b + 2) < (i128(1) << 30); }

// The spans of a ring (outer and inner quarter walkers) for all four quarters, in doubled
// coordinates around the centre.
template <typename T>
struct ellipseState {
    quarterState<T> o, i;
    int64_t py = 0, pl = 0, pr = 0;
    int64_t cy[4] = {}, cl[4] = {}, cr[4] = {};
    int bufcnt = 0;
    bool finished = true;
    int64_t leftmost = 0;

    void init(int64_t a, int64_t b, int64_t w) {
        bufcnt = 0;
        leftmost = a % 2;
        o.init(a, b);
        if (w < 1 || !o.next(pr, py)) {
            finished = true;
        } else {
            i.init(a - 2 * (w - 1), b - 2 * (w - 1));
            finished = false;
        }
        pl = leftmost;
    }

    void push(int64_t l, int64_t y, int64_t r) {
        cl[bufcnt] = l;
        cy[bufcnt] = y;
        cr[bufcnt] = r;
        bufcnt++;
    }

    bool next(int64_t& x0, int64_t& y, int64_t& x1) {
        if (bufcnt == 0) {
            if (finished) return false;
            int64_t row = py, l = pl, r = pr;
            int64_t cx = 0, cyy = 0;
            bool more;
            while ((more = o.next(cx, cyy)) && cyy <= row) {
            }
            if (!more) {
                finished = true;
            } else {
                pr = cx;
                py = cyy;
            }
            while ((more = i.next(cx, cyy)) && cyy <= row) l = cx;
            pl = more ? cx : leftmost;
            int64_t lx = l == 0 ? 2 : l;
            bool right = l > 0 || l < r;
            if (right && row > 0) push(lx, row, r);
            if (row > 0) push(-r, row, -l);
            if (right) push(lx, -row, r);
            push(-r, -row, -l);
        }
        bufcnt--;
        x0 = cl[bufcnt];
        y = cy[bufcnt];
        x1 = cr[bufcnt];
        return true;
    }
};

enum NodeType { kAnd = 0, kOr = 1, kClip = 2 };

struct clipNode {
    int typ = kClip;
    double a = 0, b = 0, c = 0;  // keeps A*X + B*Y + C >= 0
    clipNode* l = nullptr;
    clipNode* r = nullptr;
};

struct event {
    int64_t x;
    int8_t typ;  // +1 start, -1 end
};

// At most four half-planes, each passing one piece, so eight events.
struct eventList {
    event e[8];
    int n = 0;
    void add(int64_t x, int8_t t) { e[n++] = {x, t}; }
};

void transpose(clipNode* n) {
    if (!n) return;
    if (n->typ == kClip) std::swap(n->a, n->b);
    transpose(n->l);
    transpose(n->r);
}

void clip(const clipNode* n, int64_t x0, int64_t y, int64_t x1, eventList& out) {
    out.n = 0;
    if (!n) {
        out.add(x0, 1);
        out.add(x1, -1);
        return;
    }
    if (n->typ == kClip) {
        const double eps = 1e-9;
        double A = n->a, B = n->b, C = n->c;
        double dy = double(y);
        if (std::fabs(A) < eps) {
            if (B * dy + C < -eps) return;
        } else {
            double ix = -(B * dy + C) / A;
            // Bounding ix just outside the segment changes no outcome and keeps the
            // rounding in range.
            double lo = double(x0) - 1, hi = double(x1) + 1;
            if (!(ix >= lo)) ix = lo;
            if (ix > hi) ix = hi;
            int64_t nx0 = x0, nx1 = x1;
            if (A * double(x0) + B * dy + C < eps) nx0 = int64_t(std::round(std::fmax(double(x0), ix)));
            if (A * double(x1) + B * dy + C < eps) nx1 = int64_t(std::round(std::fmin(double(x1), ix)));
            x0 = nx0;
            x1 = nx1;
        }
        if (x0 <= x1) {
            out.add(x0, 1);
            out.add(x1, -1);
        }
        return;
    }
    eventList L, R;
    clip(n->l, x0, y, x1, L);
    clip(n->r, x0, y, x1, R);
    int li = 0, ri = 0, k1 = 0, k2 = 0;
    while (li < L.n || ri < R.n) {
        event t;
        if (ri >= R.n || (li < L.n && (L.e[li].x < R.e[ri].x ||
                                        (L.e[li].x == R.e[ri].x && L.e[li].typ > R.e[ri].typ)))) {
            t = L.e[li++];
            k1 += t.typ;
        } else {
            t = R.e[ri++];
            k2 += t.typ;
        }
        bool openTail = out.n > 0 && out.e[out.n - 1].typ == 1;
        bool keep;
        if (n->typ == kOr)
            keep = t.typ == 1 ? !openTail : (k1 == 0 && k2 == 0);
        else
            keep = t.typ == 1 ? (!openTail && k1 > 0 && k2 > 0) : (openTail && (k1 == 0 || k2 == 0));
        if (keep) out.add(t.x, t.typ);
    }
}

double rad(float t) { return double(t) * 3.141592653589793 / 180.0; }
double rad2(float t) { return double(t) * 3.141592653589793 / 90.0; }

// A walker whose segments pass through a clip tree.
template <typename T>
struct clipEllipse {
    ellipseState<T> st;
    clipNode nodes[7];
    int count = 0;
    clipNode* root = nullptr;
    eventList pending;
    int head = 0;
    int64_t y = 0;

    clipNode* node(int typ, clipNode* l = nullptr, clipNode* r = nullptr) {
        clipNode* n = &nodes[count++];
        n->typ = typ;
        n->l = l;
        n->r = r;
        return n;
    }
    clipNode* plane(double A, double B, double C) {
        clipNode* n = node(kClip);
        n->a = A;
        n->b = B;
        n->c = C;
        return n;
    }

    void reset() {
        count = 0;
        root = nullptr;
        pending.n = 0;
        head = 0;
    }

    void arcInit(int64_t a, int64_t b, int64_t w, float al, float ar) {
        if (a < b) {
            // Build for the transposed ellipse, then mirror the tree on the diagonal.
            arcInit(b, a, w, 90.0f - ar, 90.0f - al);
            st.init(a, b, w);
            transpose(root);
            return;
        }
        st.init(a, b, w);
        reset();
        normalizeAngles(al, ar);
        if (ar == al + 360.0f) return;
        double da = double(a), db = double(b);
        // Exact products: 32 bits would wrap for ellipses wider than 46340 pixels.
        double ab = double(a * a - b * b), ba = double(b * b - a * a);
        clipNode* lc = plane(Sin(rad(al)) * -da, Cos(rad(al)) * db, Sin(rad2(al)) * ab * 0.5);
        clipNode* rc = plane(Sin(rad(ar)) * da, Cos(rad(ar)) * -db, Sin(rad2(ar)) * ba * 0.5);
        int x = ar - al < 180.0f ? kAnd : kOr;
        if (std::fmod(double(al), 180.0) == 0 || std::fmod(double(ar), 180.0) == 0) {
            root = node(x, lc, rc);
        } else if ((int(al / 180.0f) + int(ar / 180.0f)) % 2 == 1) {
            clipNode* hl = plane(0, int(al / 180.0f) % 2 == 0 ? 1 : -1, 0);
            clipNode* hr = plane(0, int(ar / 180.0f) % 2 == 0 ? 1 : -1, 0);
            root = node(kOr, node(kAnd, hl, lc), node(kAnd, rc, hr));
        } else {
            clipNode* g = plane(0, ar < 180.0f || ar > 540.0f ? 1 : -1, 0);
            root = node(x, node(x, lc, rc), g);
        }
    }

    void pieSideInit(int64_t a, int64_t b, int64_t w, float al) {
        st.init(a, b, a + b + 1);
        reset();
        double xl = Cos(rad(al)) * double(a);
        double A = -(Sin(rad(al)) * double(b));
        double C = std::sqrt(A * A + xl * xl) * double(w);
        root = node(kAnd, node(kAnd, plane(A, xl, C), plane(-A, -xl, C)), plane(xl, -A, 0));
    }

    void pieInit(int64_t a, int64_t b, int64_t w, float al, float ar) {
        st.init(a, b, w);
        reset();
        float d = ar - al;
        double xl = Cos(rad(al)) * double(a), xr = Cos(rad(ar)) * double(a);
        double yl = Sin(rad(al)) * double(b), yr = Sin(rad(ar)) * double(b);
        clipNode* lc = plane(-yl, xl, 0);
        clipNode* rc = plane(yr, -xr, 0);
        root = node(d < 180.0f ? kAnd : kOr, lc, rc);
        if (d < 90.0f) root = node(kAnd, root, plane((xr + xl) * 0.5, (yr + yl) * 0.5, 0));
    }

    bool next(int64_t& x0, int64_t& row, int64_t& x1) {
        while (head >= pending.n) {
            int64_t sx0, sy, sx1;
            if (!st.next(sx0, sy, sx1)) return false;
            clip(root, sx0, sy, sx1, pending);
            head = 0;
            y = sy;
        }
        row = y;
        x0 = pending.e[head].x;
        x1 = pending.e[head + 1].x;
        head += 2;
        return true;
    }
};

void span(Image& im, int64_t x0, int64_t y0, int64_t a, int64_t b, int64_t X0, int64_t Y,
          int64_t X1, uint8_t ink) {
    hline8(im, x0 + (X0 + a) / 2, y0 + (Y + b) / 2, x0 + (X1 + a) / 2, ink, nullptr);
}

enum class Clip { Arc, PieSide, Pie };

template <typename T>
void clipRun(Image& im, int64_t x0, int64_t y0, int64_t a, int64_t b, float start, float end,
             uint8_t ink, int64_t width, Clip kind) {
    clipEllipse<T> s;
    switch (kind) {
        case Clip::Arc: s.arcInit(a, b, width, start, end); break;
        case Clip::PieSide: s.pieSideInit(a, b, width, start); break;
        case Clip::Pie: s.pieInit(a, b, width, start, end); break;
    }
    int64_t X0, Y, X1;
    while (s.next(X0, Y, X1)) span(im, x0, y0, a, b, X0, Y, X1, ink);
}

void clipEllipseNew(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, float start,
                    float end, uint8_t ink, int64_t width, Clip kind) {
    int64_t a = x1 - x0, b = y1 - y0;
    if (a < 0 || b < 0) return;
    if (fitsInt64(a, b))
        clipRun<int64_t>(im, x0, y0, a, b, start, end, ink, width, kind);
    else
        clipRun<i128>(im, x0, y0, a, b, start, end, ink, width, kind);
}

template <typename T>
void ellipseRun(Image& im, int64_t x0, int64_t y0, int64_t a, int64_t b, uint8_t ink,
                int64_t width) {
    ellipseState<T> st;
    st.init(a, b, width);
    int64_t X0, Y, X1;
    while (st.next(X0, Y, X1)) span(im, x0, y0, a, b, X0, Y, X1, ink);
}

}  // namespace

void normalizeAngles(float& al, float& ar) {
    if (ar - al >= 360.0f) {
        al = 0;
        ar = 360;
        return;
    }
    double s = al < 0 ? 360.0 - std::fmod(-double(al), 360.0) : double(al);
    al = float(std::fmod(s, 360.0));
    double d = ar < al ? 360.0 - std::fmod(double(al - ar), 360.0) : double(ar - al);
    ar = float(double(al) + std::fmod(d, 360.0));
}

void ellipseNew(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink,
                bool fill, int64_t width) {
    int64_t a = x1 - x0, b = y1 - y0;
    if (a < 0 || b < 0) return;
    if (fill) width = a + b;
    if (fitsInt64(a, b))
        ellipseRun<int64_t>(im, x0, y0, a, b, ink, width);
    else
        ellipseRun<i128>(im, x0, y0, a, b, ink, width);
}

void drawArc(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, float start, float end,
             uint8_t ink, int64_t width) {
    normalizeAngles(start, end);
    if (start + 360.0f == end) {
        ellipseNew(im, x0, y0, x1, y1, ink, false, width);
        return;
    }
    if (start == end) return;
    clipEllipseNew(im, x0, y0, x1, y1, start, end, ink, width, Clip::Arc);
}

void drawPieslice(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, float start,
                  float end, uint8_t ink, bool fill, int64_t width) {
    normalizeAngles(start, end);
    if (start + 360.0f == end) {
        ellipseNew(im, x0, y0, x1, y1, ink, fill, width);
        return;
    }
    if (start == end) return;
    if (fill) {
        clipEllipseNew(im, x0, y0, x1, y1, start, end, ink, x1 + y1 - x0 - y0, Clip::Pie);
        return;
    }
    clipEllipseNew(im, x0, y0, x1, y1, start, 0, ink, width, Clip::PieSide);
    clipEllipseNew(im, x0, y0, x1, y1, end, 0, ink, width, Clip::PieSide);
    int64_t xc = int64_t(std::round(double(x0 + x1 - width) * 0.5));
    int64_t yc = int64_t(std::round(double(y0 + y1 - width) * 0.5));
    ellipseNew(im, xc, yc, xc + width - 1, yc + width - 1, ink, true, 0);
    clipEllipseNew(im, x0, y0, x1, y1, start, end, ink, width, Clip::Pie);
}

}  // namespace pil
