// Rules, checkboxes, pills, pattern fills, pasted pictures and masks, and icons on the canvas.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "i18n/i18n.h"
#include "pil/arith.h"
#include "pil/font.h"
#include "render/canvas.h"
#include "render/chain.h"
#include "render/icons.h"

namespace render {
namespace {

// Line widths far past any page are drawn as the widest the page could show.
int widthOf(double v) { return static_cast<int>(std::clamp(std::trunc(v), -1.0, 1e6)); }

// Halves away from zero.
int64_t roundAway(double v) { return static_cast<int64_t>(std::round(v)); }

// First whole value start + j * step (j >= 0) at or above lo; start itself when it is.
int64_t firstFrom(int64_t start, int64_t step, int64_t lo) {
    if (start >= lo) return start;
    // Rounds the number of steps up, so the result keeps the spacing counted from start: start
    // -100, step 7 and lo -40 take 9 steps to -37. The step must be positive.
    return start + ((lo - start + step - 1) / step) * step;
}

}  // namespace

PillOpts PillDefaults() { return PillOpts{}; }

void Canvas::Rule(double w, double g, std::string_view style, std::optional<double> left,
                  std::optional<double> right) {
    const double kk = k();
    const double x0 = left ? *left : static_cast<double>(M);
    const double x1 = right ? *right : static_cast<double>(W - M);
    checkSizes({w, g, x0, x1, kk});
    Ensure(8 * kk + (2 * g + w));
    Y += g;
    // Taken after the leading gap is added, so all the drawing below starts under that gap.
    const double y = Y;
    // Marks wholly left or right of the image are skipped (their spacing is kept), so that
    // absurd ends cannot make the loops endless.
    const double far = static_cast<double>(W) + 40 * kk + std::fabs(w);
    if (style == "solid") {
        D.Rectangle({x0, y, x1, y + w - 1}, 0, -1, 1);
    } else if (style == "dashed") {
        const double step = 10 * kk + 7 * kk;
        double x = x0;
        // Jumps a whole number of steps, landing at or just left of -far, so the dashes that show
        // stay where they would have been.
        if (x < -far) x += std::floor((-far - x) / step) * step;
        // The last dash is cut at x1: with kk = 1, from 0 to 40, the dashes run 0 to 10, 17 to 27
        // and 34 to 40.
        for (; x < x1 && x < far; x = step + x) D.Rectangle({x, y, std::min(x + 10 * kk, x1), y + w - 1}, 0, -1, 1);
    } else if (style == "dotted") {
        // Dots sit on whole pixels, at least three widths apart: with kk = 1 a width of 2 gives
        // step 7, a width of 4 gives 12.
        const int64_t step = static_cast<int64_t>(std::max(3 * w, 7 * kk));
        const int64_t end = std::min(static_cast<int64_t>(x1), static_cast<int64_t>(far));
        for (int64_t v = firstFrom(static_cast<int64_t>(x0), step, static_cast<int64_t>(-far)); v <= end; v += step) {
            const double dv = static_cast<double>(v);
            D.Ellipse({dv, y, dv + w, y + w}, 0, -1, 1);
        }
    } else if (style == "zigzag") {
        const int64_t step = static_cast<int64_t>(10 * kk);
        const int64_t start = static_cast<int64_t>(x0);
        const int64_t end = std::min(static_cast<int64_t>(x1), static_cast<int64_t>(far));
        std::vector<pil::Point> pts;
        for (int64_t v = firstFrom(start, step, static_cast<int64_t>(-far)); v <= end; v += step) {
            // Parity is counted from start, not from the first point kept, so skipping points off
            // the image does not swap peaks and valleys.
            const bool low = ((v - start) / step) % 2 == 1;
            pts.push_back({static_cast<double>(v), low ? y + 5 * kk : y});
        }
        // The line ends at the last whole step: from 0 to 25 with step 10 the points are 0, 10 and
        // 20, and nothing joins 20 to 25.
        D.Line(pts, 0, widthOf(w), "");
    } else if (style == "double") {
        D.Rectangle({x0, y, x1, y + w - 1}, 0, -1, 1);
        D.Rectangle({x0, y + w + 4 * kk, x1, y + 2 * w + 4 * kk - 1}, 0, -1, 1);
    }
    // Height beyond one line width. With w = 2, g = 4 and kk = 1 a solid rule advances Y by 10 and
    // a double one by 16. An unknown style draws nothing but advances like a solid rule.
    double extra = 0;
    if (style == "zigzag") extra = 5 * kk;
    else if (style == "double") extra = w + 4 * kk;
    Y = y + extra + w + g;
}

void Canvas::Checkbox(double x, double y, double s, bool checked, int64_t line, bool round) {
    const double kk = k();
    checkSizes({x, y, s, kk, static_cast<double>(line)});
    const int lw = widthOf(static_cast<double>(line) * kk);
    const pil::Box box{x, y, x + s, y + s};
    const int fill = checked ? 0 : -1;
    if (round) D.Ellipse(box, fill, 0, lw);
    else D.RoundedRectangle(box, std::max(3 * kk, std::floor(s / 5)), fill, 0, lw);
    if (!checked) return;
    // The tick is always thicker than the outline when kk is at least 1: with kk = 1, an outline
    // of 2 gives 3 and one of 4 gives 5.
    const int tick = std::max(widthOf(kk) + lw, widthOf(3 * kk));
    // The box looks the same mirrored and is drawn at once; the tick does not, so it goes through
    // Upright. Its values are captured by copy because the call may run after Checkbox has
    // returned.
    Upright(x, x + s, [x, y, s, tick](pil::Draw& d, double shift) {
        const pil::Point pts[3] = {{x + 0.24 * s + shift, y + 0.52 * s},
                                   {x + 0.43 * s + shift, y + 0.70 * s},
                                   {x + 0.78 * s + shift, y + 0.30 * s}};
        d.Line(pts, 255, tick, "curve");
    });
}

// Draws at once with no shift when nothing is to be mirrored, drops the drawing under Skip, and
// otherwise defers it with its horizontal range. Skip wins when both flags are set.
void Canvas::Upright(double x0, double x1, pil::UprightDraw draw) {
    pil::Upright* up = D.Up;
    if (up == nullptr || (!up->Skip && !up->Mirror)) {
        draw(D, 0);
        return;
    }
    if (up->Skip) return;
    up->Defer(x0, x1, std::move(draw));
}

// The picture flag matters only under Skip: a picture is dropped, anything else is still placed.
// left and right do not affect the pasting; they are the range handed to Defer, which may be wider
// than the image.
void Canvas::put(const pil::Image& im, int64_t x, int64_t y, int64_t left, int64_t right, bool picture) {
    pil::Upright* up = D.Up;
    if (up == nullptr) {
        Img.Paste(im, x, y);
        return;
    }
    if (up->Skip && picture) return;
    if (!up->Mirror) {
        Img.Paste(im, x, y);
        return;
    }
    // Blank the area now; after the flip the picture goes to the mirrored place, darkening
    // only, so it never lightens what the flipped block holds there.
    Img.Paste(pil::New("L", im.W, im.H, 255), x, y);
    // The deferred call runs after put has returned, when the caller's image may be gone or
    // changed, so it keeps its own copy.
    auto kept = std::make_shared<const pil::Image>(im.Copy());
    up->Defer(static_cast<double>(left), static_cast<double>(right),
              [kept, x, y](pil::Draw& d, double shift) { d.Im->Darken(*kept, x + roundAway(shift), y); });
}

void Canvas::Put(const pil::Image& im, int64_t x, int64_t y, bool picture) { put(im, x, y, x, x + im.W, picture); }

void Canvas::PutIn(const pil::Image& im, int64_t x, int64_t y, int64_t left, int64_t right) {
    put(im, x, y, left, right, false);
}

// Follows the same cases as put, but blanks nothing before deferring: ink is laid through a mask,
// not as a full rectangle.
void Canvas::putColor(uint32_t ink, int64_t x, int64_t y, const pil::Image& mask, int64_t left, int64_t right,
                      bool picture) {
    pil::Upright* up = D.Up;
    if (up == nullptr) {
        Img.PasteColor(ink, mask, x, y);
        return;
    }
    if (up->Skip && picture) return;
    if (!up->Mirror) {
        Img.PasteColor(ink, mask, x, y);
        return;
    }
    auto kept = std::make_shared<const pil::Image>(mask.Copy());
    up->Defer(static_cast<double>(left), static_cast<double>(right), [ink, kept, x, y](pil::Draw& d, double shift) {
        d.Im->PasteColor(ink, *kept, x + roundAway(shift), y);
    });
}

void Canvas::PutColor(uint32_t ink, int64_t x, int64_t y, const pil::Image& mask) {
    putColor(ink, x, y, mask, x, x + mask.W, true);
}

void Canvas::PutColorIn(uint32_t ink, int64_t x, int64_t y, const pil::Image& mask, int64_t left, int64_t right) {
    putColor(ink, x, y, mask, left, right, false);
}

void Canvas::PasteMask(const pil::Image& mask, double x, double y, int ink) {
    checkSizes({x, y});
    // Asks for the distance from Y to the bottom of the mask: Y = 100, y = 120 and a mask 30 high
    // ask for 50. Y is not advanced here.
    Ensure((y - Y) + static_cast<double>(mask.H));
    PutColor(static_cast<uint32_t>(ink), static_cast<int64_t>(x), static_cast<int64_t>(y), mask);
}

std::pair<int64_t, int64_t> Canvas::Pill(double x, double y, std::string_view text, PillOpts o) {
    checkSizes({x, y, o.PadX, o.PadY, o.Tracking, o.Size});
    const FaceSize fs = Typed(o.Face, o.Size, -1);
    // Capitals are made before measuring, so that the width belongs to the text actually drawn.
    const std::string shown = o.Upper ? i18n::Caps(text) : std::string(text);
    const double tw = Measure(shown, fs.Face, fs.Size, o.Tracking);
    const int64_t wp = static_cast<int64_t>(std::trunc(2 * o.PadX + tw));
    // Padding is truncated and the type size rounded, each on its own: PadY 4.3 with size 20 gives
    // 8 + 20 = 28.
    const int64_t hp = static_cast<int64_t>(std::trunc(2 * o.PadY)) + static_cast<int64_t>(pil::pyRound(fs.Size));
    Ensure(static_cast<double>(hp) + (y - Y));
    const pil::Box box{x, y, x + static_cast<double>(wp), y + static_cast<double>(hp)};
    const double radius = std::trunc(static_cast<double>(hp) / 2);
    if (o.Filled) D.RoundedRectangle(box, radius, 0, -1, 1);
    else D.RoundedRectangle(box, radius, -1, 0, widthOf(static_cast<double>(o.Width)));
    // The height of "H" above the baseline centres the text, whatever letters it holds, so
    // descenders do not move it. With hp = 28 and ch = 14 the baseline lies 21 below y, leaving 7
    // above and 7 below the capitals.
    const auto h = Font(fs.Face, fs.Size)->GetBBox("H", "L", 0, "ls");
    const double ch = h[3] - h[1];
    DrawText(x + o.PadX, (static_cast<double>(hp) + ch) * 0.5 + y, shown, fs.Face, fs.Size, o.Filled ? 255 : 0,
             o.Tracking);
    return {wp, hp};
}

void Canvas::PatternRect(const pil::Box& box, double density) {
    checkSizes({box.X0, box.Y0, box.X1, box.Y1});
    // Spacing of the dots: half the pixels for 2, one in 9 for 3, one in 16 for 4.
    const int64_t n = density >= 0.5 ? 2 : density >= 0.25 ? 3 : 4;
    const int64_t ix0 = static_cast<int64_t>(box.X0), iy0 = static_cast<int64_t>(box.Y0);
    const int64_t ix1 = static_cast<int64_t>(box.X1), iy1 = static_cast<int64_t>(box.Y1);
    // The pattern is drawn into this copy, so every way out after a change must write it back with
    // SetBytes.
    std::vector<uint8_t> px = Img.Bytes();
    const int64_t w = Img.W, h = Img.H;
    if (k() > 1) {
        // Here an even grey replaces the dots, with the same share of ink: 128 for n = 2, 227 for
        // n = 3 and 239 for n = 4. Taking the minimum below leaves darker pixels as they are.
        const double c = n == 2 ? 0.5 : 1.0 / static_cast<double>(n * n);
        const uint8_t g = static_cast<uint8_t>(std::round(255 * (1 - c)));
        // Clipped to the image, so a box reaching outside raises no error here, unlike in the dot
        // loops.
        const int64_t xa = std::max<int64_t>(ix0, 0), xb = std::min(ix1, w);
        const int64_t ya = std::max<int64_t>(iy0, 0), yb = std::min(iy1, h);
        for (int64_t yy = ya; yy < yb; yy++) {
            uint8_t* row = px.data() + yy * w;
            for (int64_t xx = xa; xx < xb; xx++) row[xx] = std::min(row[xx], g);
        }
        Img.SetBytes(px);
        return;
    }
    // An empty box sets nothing; otherwise every dot row lies within n rows of the last,
    // and a dot outside the image ends the loop, so the loops stay short.
    if (ix0 >= ix1 || iy0 >= iy1) return;
    // Plain % and / round towards zero, which would break the pattern at negative coordinates:
    // floorMod(-1, 2) is 1 and floorDiv(-1, 3) is -1.
    const auto floorMod = [](int64_t a, int64_t b) { return ((a % b) + b) % b; };
    const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    for (int64_t yy = iy0; yy < iy1; yy++) {
        int64_t start;
        if (n == 2) {
            // A checkerboard: odd rows start one pixel later. Rows follow the image's coordinates,
            // columns the box's left edge.
            start = ix0 + floorMod(yy, 2);
        } else {
            if (floorMod(yy, n) != 0) continue;
            // Every second dot row is shifted by n / 2: for n = 4, row 0 starts at ix0 and row 4
            // at ix0 + 2.
            start = ix0 + (floorMod(floorDiv(yy, n), 2) == 1 ? n / 2 : 0);
        }
        for (int64_t xx = start; xx < ix1; xx += n) {
            // Negative coordinates count back from the far edge, once: -1 is the last column,
            // while anything below -w is out of range.
            const int64_t px_ = xx < 0 ? xx + w : xx;
            const int64_t py_ = yy < 0 ? yy + h : yy;
            if (px_ < 0 || px_ >= w || py_ < 0 || py_ >= h) {
                // Dots set before the failing one are kept, so the image is written back before
                // the error is raised.
                Img.SetBytes(px);
                throw pil::Error("image index out of range");
            }
            px[static_cast<std::size_t>(py_ * w + px_)] = 0;
        }
    }
    Img.SetBytes(px);
}

void Canvas::Icon(std::string_view name, int64_t size, double x, double y, int ink) {
    // The qualifier is needed because the member's own name hides the free function. A failure
    // there is raised before PasteMask, so no room has been asked for yet.
    PasteMask(render::Icon(name, size), x, y, ink);
}

}  // namespace render
