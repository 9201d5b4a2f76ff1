// Points, spans, thin and wide lines, the scan-line polygon filler and rectangles.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "pil/arith.h"
#include "pil/portable_math.h"
#include "pil/primitives.h"

namespace pil {
namespace {

// A rounded coordinate as an integer; intersections and offsets are far inside this range,
// the bound only keeps a wild value from overflowing the conversion.
int64_t toInt(double v) {
    constexpr double kLim = 4.0e18;
    return v < -kLim ? int64_t(-kLim) : v > kLim ? int64_t(kLim) : int64_t(v);
}

// Bresenham along the major axis, visiting only the steps whose major coordinate lies in
// [0, limit): the skipped steps would all be clipped, so the result is the same and a line
// running far outside the image costs nothing. m(k) = floor((2 minor k + major) / (2 major))
// is the number of minor moves before step k.
void bresenham(Image& im, int64_t a0, int64_t b0, int64_t da, int64_t db, int64_t as, int64_t bs,
               int64_t limit, bool aIsX, uint8_t ink) {
    int64_t first, last;  // steps k in [0, da) whose a lies in [0, limit)
    if (as > 0) {
        first = std::max<int64_t>(0, -a0);
        last = std::min<int64_t>(da - 1, limit - 1 - a0);
    } else {
        first = std::max<int64_t>(0, a0 - limit + 1);
        last = std::min<int64_t>(da - 1, a0);
    }
    if (first > last) return;
    __int128 num = __int128(2) * db * first + da;
    int64_t m = int64_t(num / (__int128(2) * da));
    // The error term itself stays within [-2 major, 2 minor]; only its parts need 128 bits.
    int64_t e = int64_t(__int128(2) * db - da + __int128(2) * db * first - __int128(2) * da * m);
    int64_t a = a0 + first * as, b = b0 + m * bs;
    for (int64_t k = first; k <= last; k++) {
        if (aIsX)
            point8(im, a, b, ink);
        else
            point8(im, b, a, ink);
        if (e >= 0) {
            b += bs;
            e -= 2 * da;
        }
        e += 2 * db;
        a += as;
    }
}

// The steps 0 .. n-1 of a straight run from v0 by s that land in [0, limit).
void runRange(int64_t v0, int64_t s, int64_t n, int64_t limit, int64_t& first, int64_t& last) {
    if (s > 0) {
        first = std::max<int64_t>(0, -v0);
        last = std::min<int64_t>(n - 1, limit - 1 - v0);
    } else {
        first = std::max<int64_t>(0, v0 - limit + 1);
        last = std::min<int64_t>(n - 1, v0);
    }
}

// Up to four of each inline, as a wide line's quadrilateral needs; more go to the heap.
template <typename T, std::size_t N>
class SmallBuf {
public:
    explicit SmallBuf(std::size_t n) {
        if (n > N) {
            heap_.resize(n);
            p_ = heap_.data();
        } else {
            p_ = inline_.data();
        }
    }
    T* data() { return p_; }
    T& operator[](std::size_t i) { return p_[i]; }

private:
    std::array<T, N> inline_{};
    std::vector<T> heap_;
    T* p_;
};

}  // namespace

void point8(Image& im, int64_t x, int64_t y, uint8_t ink) {
    if (x >= 0 && x < im.W && y >= 0 && y < im.H) im.row(y)[x] = ink;
}

void hline8(Image& im, int64_t x0, int64_t y, int64_t x1, uint8_t ink, const Image* mask) {
    if (y < 0 || y >= im.H) return;
    if (x0 < 0)
        x0 = 0;
    else if (x0 >= im.W)
        return;
    if (x1 < 0)
        return;
    else if (x1 >= im.W)
        x1 = im.W - 1;
    if (x0 > x1) return;
    uint8_t* row = im.row(y);
    if (!mask) {
        std::memset(row + x0, ink, std::size_t(x1 - x0 + 1));
        return;
    }
    const uint8_t* m = mask->row(y);
    for (int64_t x = x0; x <= x1; x++)
        if (m[x]) row[x] = ink;
}

void line8(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink) {
    int64_t dx = x1 - x0, xs = 1, dy = y1 - y0, ys = 1;
    if (dx < 0) {
        dx = -dx;
        xs = -1;
    }
    if (dy < 0) {
        dy = -dy;
        ys = -1;
    }
    int64_t first, last;
    if (dx == 0) {
        if (x0 < 0 || x0 >= im.W) return;
        runRange(y0, ys, dy, im.H, first, last);
        for (int64_t k = first; k <= last; k++) im.row(y0 + k * ys)[x0] = ink;
    } else if (dy == 0) {
        if (y0 < 0 || y0 >= im.H) return;
        runRange(x0, xs, dx, im.W, first, last);
        uint8_t* row = im.row(y0);
        for (int64_t k = first; k <= last; k++) row[x0 + k * xs] = ink;
    } else if (dx > dy) {
        bresenham(im, x0, y0, dx, dy, xs, ys, im.W, true, ink);
    } else {
        bresenham(im, y0, x0, dy, dx, ys, xs, im.H, false, ink);
    }
}

edge addEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    edge e;
    e.xmin = std::min(x0, x1);
    e.xmax = std::max(x0, x1);
    e.ymin = std::min(y0, y1);
    e.ymax = std::max(y0, y1);
    if (y0 == y1) {
        e.d = 0;
        e.dx = 0;
    } else {
        e.dx = float(x1 - x0) / float(y1 - y0);
        e.d = y0 == e.ymin ? 1 : -1;
    }
    e.x0 = x0;
    e.y0 = y0;
    return e;
}

float edgeX(const edge& e, int64_t y) {
    float t = float(y - e.y0) * e.dx;
    return t + float(e.x0);
}

void polygonGeneric(Image& im, std::span<const edge> edges, uint8_t ink, const Image* mask) {
    if (edges.empty()) return;
    SmallBuf<const edge*, 4> table(edges.size());
    std::size_t n = 0;
    int64_t ymin = im.H - 1, ymax = 0;
    for (const edge& e : edges) {
        if (e.ymin < ymin) ymin = e.ymin;
        if (e.ymax > ymax) ymax = e.ymax;
        if (e.ymin == e.ymax) {
            hline8(im, e.xmin, e.ymin, e.xmax, ink, mask);
            continue;
        }
        table[n++] = &e;
    }
    if (ymin < 0) ymin = 0;
    if (ymax > im.H) ymax = im.H;
    SmallBuf<float, 8> xx(2 * n);
    for (int64_t y = ymin; y <= ymax; y++) {
        std::size_t j = 0;
        for (std::size_t i = 0; i < n; i++) {
            const edge& e = *table[i];
            if (y < e.ymin || y > e.ymax) continue;
            float x = edgeX(e, y);
            xx[j++] = x;
            if (y == e.ymax && y < ymax) {
                // An edge ending on this row counts twice, so the next one starts a new pair.
                xx[j++] = x;
            } else if ((y == e.ymin || y == e.ymax) && e.dx != 0) {
                // Join a corner with an earlier edge that meets it on this row.
                for (std::size_t k = 0; k < i; k++) {
                    const edge& o = *table[k];
                    if (y != o.ymin && y != o.ymax) continue;
                    if (o.dx == 0) continue;
                    if (roundf(x) != roundf(edgeX(o, y))) continue;
                    int64_t y2 = y == e.ymax ? y - 1 : y + 1;
                    float a = edgeX(e, y2);
                    if (y2 < o.ymin || y2 > o.ymax) continue;
                    float b = edgeX(o, y2);
                    if (x > a + 1.0f && x > b + 1.0f)
                        xx[j - 1] = roundf(float(std::max(double(a), double(b)))) + 1.0f;
                    else if (x < a - 1.0f && x < b - 1.0f)
                        xx[j - 1] = roundf(float(std::min(double(a), double(b)))) - 1.0f;
                    break;
                }
            }
        }
        std::sort(xx.data(), xx.data() + j);
        for (std::size_t i = 0; i + 1 < j; i += 2)
            hline8(im, toInt(roundUp(xx[i])), y, toInt(roundDown(xx[i + 1])), ink, mask);
    }
}

void drawWideLine(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink,
                  int64_t width, const Image* mask) {
    int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) {
        point8(im, x0, y0, ink);
        return;
    }
    double big = Hypot(double(dx), double(dy));
    double small = double(width - 1) * 0.5;
    double ratioMax = roundUp(small) / big;
    double ratioMin = roundDown(small) / big;
    int64_t dxmin = toInt(roundDown(ratioMin * double(dy)));
    int64_t dxmax = toInt(roundDown(ratioMax * double(dy)));
    int64_t dymin = toInt(roundDown(ratioMin * double(dx)));
    int64_t dymax = toInt(roundDown(ratioMax * double(dx)));
    const int64_t v[4][2] = {
        {x0 - dxmin, y0 + dymax},
        {x1 - dxmin, y1 + dymax},
        {x1 + dxmax, y1 - dymin},
        {x0 + dxmax, y0 - dymin},
    };
    std::array<edge, 4> e;
    for (int i = 0; i < 4; i++) {
        int k = (i + 1) % 4;
        e[i] = addEdge(v[i][0], v[i][1], v[k][0], v[k][1]);
    }
    polygonGeneric(im, e, ink, mask);
}

void drawRectangle(Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t ink,
                   bool fill, int64_t width) {
    if (y0 > y1) std::swap(y0, y1);
    if (fill) {
        if (y0 < 0)
            y0 = 0;
        else if (y0 >= im.H)
            return;
        if (y1 < 0)
            return;
        else if (y1 > im.H)
            y1 = im.H;
        for (int64_t y = y0; y <= y1; y++) hline8(im, x0, y, x1, ink, nullptr);
        return;
    }
    if (width == 0) width = 1;
    // Step i draws rows y0 + i and y1 - i and columns x1 - i and x0 + i. All four pieces share
    // one ink, so only the steps where one of them can touch the image are needed, in any
    // order; a huge width then costs no more than the image's size.
    std::array<std::array<int64_t, 2>, 4> runs = {{
        {-y0, im.H - 1 - y0},
        {y1 - im.H + 1, y1},
        {x1 - im.W + 1, x1},
        {-x0, im.W - 1 - x0},
    }};
    for (auto& r : runs) {
        r[0] = std::max<int64_t>(r[0], 0);
        r[1] = std::min<int64_t>(r[1], width - 1);
    }
    std::sort(runs.begin(), runs.end());
    int64_t next = 0;  // first step not yet drawn
    for (const auto& r : runs) {
        for (int64_t i = std::max(r[0], next); i <= r[1]; i++) {
            hline8(im, x0, y0 + i, x1, ink, nullptr);
            hline8(im, x0, y1 - i, x1, ink, nullptr);
            line8(im, x1 - i, y0 + width, x1 - i, y1 - width + 1, ink);
            line8(im, x0 + i, y0 + width, x0 + i, y1 - width + 1, ink);
        }
        next = std::max(next, r[1] + 1);
    }
}

void drawPolygon(Image& im, std::span<const int32_t> xy, uint8_t ink, bool fill, int64_t width,
                 const Image* mask) {
    std::size_t n = xy.size() / 2;
    if (n == 0) return;
    auto X = [&](std::size_t i) -> int64_t { return xy[2 * i]; };
    auto Y = [&](std::size_t i) -> int64_t { return xy[2 * i + 1]; };
    if (fill) {
        std::vector<edge> e;
        e.reserve(n);
        for (std::size_t i = 0; i + 1 < n; i++) {
            if (Y(i) == Y(i + 1) && i != 0 && Y(i - 1) == Y(i)) {
                // A run of horizontal sides on one row becomes one edge.
                if (X(i + 1) > X(i) && X(i) > X(i - 1)) {
                    e.back().xmax = X(i + 1);
                    continue;
                }
                if (X(i + 1) < X(i) && X(i) < X(i - 1)) {
                    e.back().xmin = X(i + 1);
                    continue;
                }
            }
            e.push_back(addEdge(X(i), Y(i), X(i + 1), Y(i + 1)));
        }
        if (X(n - 1) != X(0) || Y(n - 1) != Y(0)) e.push_back(addEdge(X(n - 1), Y(n - 1), X(0), Y(0)));
        polygonGeneric(im, e, ink, mask);
        return;
    }
    for (std::size_t i = 0; i + 1 < n; i++) {
        if (width == 1)
            line8(im, X(i), Y(i), X(i + 1), Y(i + 1), ink);
        else
            drawWideLine(im, X(i), Y(i), X(i + 1), Y(i + 1), ink, width, mask);
    }
    if (width == 1)
        line8(im, X(n - 1), Y(n - 1), X(0), Y(0), ink);
    else
        drawWideLine(im, X(n - 1), Y(n - 1), X(0), Y(0), ink, width, mask);
}

}  // namespace pil
