// Flips, quarter turns, rotation by any angle and the nearest-neighbour affine transform,
// with Pillow's arithmetic.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "pil/budget.h"
#include "pil/image.h"
#include "pil/internal.h"
#include "pil/portable_math.h"

namespace pil {

// ---- Transposes --------------------------------------------------------------------------

namespace {

// A four-byte pixel copied whole; an aggregate of bytes may alias the pixel buffer.
struct Px4 {
    uint8_t b[4];
};

// One loop per operation, so the inner loop is a plain strided copy.
template <typename Pixel, int Op>
void transposeLoop(const Image& src, Image& out) {
    const int64_t W = src.W, H = src.H;
    for (int64_t y = 0; y < H; y++) {
        const Pixel* in = reinterpret_cast<const Pixel*>(src.row(y));
        // These three keep the picture's shape: 0 mirrors left to right, 1 flips top to bottom,
        // and 3 does both, which is a half turn.
        if constexpr (Op == 0 || Op == 1 || Op == 3) {
            Pixel* o = reinterpret_cast<Pixel*>(out.row(Op == 0 ? y : H - 1 - y));
            for (int64_t x = 0; x < W; x++) o[Op == 1 ? x : W - 1 - x] = in[x];
        } else {
            // The source row becomes a column of the output.
            const int64_t ox = (Op == 2 || Op == 5) ? y : H - 1 - y;
            Pixel* base = reinterpret_cast<Pixel*>(out.data()) + ox;
            // The step is counted in pixels, which relies on output rows lying back to back
            // without padding.
            const int64_t stride = out.W;
            for (int64_t x = 0; x < W; x++) {
                // Op 2 is a quarter turn counter-clockwise and 4 one clockwise; 5 swaps x and y,
                // and 6 mirrors across the other diagonal. In a 3 by 2 source, op 2 moves the top
                // right pixel (2, 0) to (0, 0).
                const int64_t oy = (Op == 4 || Op == 5) ? x : W - 1 - x;
                base[oy * stride] = in[x];
            }
        }
    }
}

// Turns the runtime number into a template argument. Anything outside 0 to 5 runs as 6, so the
// range check in TransposeOp has to come first.
template <typename Pixel>
void transposeAs(const Image& src, Image& out, int op) {
    switch (op) {
    case 0: transposeLoop<Pixel, 0>(src, out); break;
    case 1: transposeLoop<Pixel, 1>(src, out); break;
    case 2: transposeLoop<Pixel, 2>(src, out); break;
    case 3: transposeLoop<Pixel, 3>(src, out); break;
    case 4: transposeLoop<Pixel, 4>(src, out); break;
    case 5: transposeLoop<Pixel, 5>(src, out); break;
    default: transposeLoop<Pixel, 6>(src, out); break;
    }
}

}  // namespace

Image Image::TransposeOp(int op) const {
    if (op < 0 || op > 6) throw Error("No such transpose operation");
    // Quarter turns and diagonal mirrors exchange width and height.
    const bool swap = op == 2 || op == 4 || op == 5 || op == 6;
    // A flip copies rows; a turn visits every pixel across the rows, a few units each.
    chargeBytes(static_cast<double>(W * ps_) * (swap ? 8 : 1), static_cast<double>(H));
    Image out = newImage(Mode, swap ? H : W, swap ? W : H);
    if (ps_ == 1)
        transposeAs<uint8_t>(*this, out, op);
    else
        transposeAs<Px4>(*this, out, op);
    return out;
}

// ---- Affine transforms -------------------------------------------------------------------

namespace {

// Truncation toward zero, -1 for negatives; NaN and huge values land outside every image.
int64_t coord(double v) {
    // Tested before the cast, because truncation would turn -0.5 into 0 and smear the edge pixel
    // outward.
    if (v < 0) return -1;
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends up
    // here.
    if (!(v < 9.0e18)) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(v);
}

// floor(v * 65536 + 0.5) as a wrapping signed 32-bit number.
int32_t fix16(double v) {
    // One source pixel is 65536 units, so a step of 0.5 becomes 32768.
    const double f = std::floor(v * 65536.0 + 0.5);
    // Keeps the 64-bit conversion below defined; NaN fails the test as well and gives 0.
    if (!(f > -9.0e18 && f < 9.0e18)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(f)));
}

// Tells whether one output corner maps to a source position whose whole part fits the signed 16
// bits that affineFixed has for it.
bool checkFixed(int64_t x, int64_t y, const double a[6]) {
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    return std::fabs((a[0] * fx + a[1] * fy) + a[2]) < 32768.0 &&
           std::fabs((a[3] * fx + a[4] * fy) + a[5]) < 32768.0;
}

// Walks the output in 16.16 fixed point, adding one matrix column per pixel and the other per row.
// Callers must have passed the corners through checkFixed, or positions could wrap back into the
// image.
template <typename Pixel>
void affineFixed(const Image& src, Image& out, const double a[6]) {
    const int32_t a0 = fix16(a[0]), a1 = fix16(a[1]), a3 = fix16(a[3]), a4 = fix16(a[4]);
    // Half a step along both axes moves the sample from the corner of the output pixel to its
    // middle. The running sums are unsigned so that wrapping is defined.
    uint32_t a2 = static_cast<uint32_t>(fix16((a[2] + a[0] * 0.5) + a[1] * 0.5));
    uint32_t a5 = static_cast<uint32_t>(fix16((a[5] + a[3] * 0.5) + a[4] * 0.5));
    for (int64_t y = 0; y < out.H; y++) {
        Pixel* o = reinterpret_cast<Pixel*>(out.row(y));
        // Pixels whose source lies outside the image keep this zero.
        std::memset(o, 0, static_cast<std::size_t>(out.Linesize()));
        uint32_t xx = a2, yy = a5;
        for (int64_t x = 0; x < out.W; x++) {
            // The signed shift rounds down, so a position just below zero gives -1 and is rejected
            // instead of reading column 0.
            const int32_t xin = static_cast<int32_t>(xx) >> 16;
            const int32_t yin = static_cast<int32_t>(yy) >> 16;
            if (xin >= 0 && xin < src.W && yin >= 0 && yin < src.H)
                o[x] = reinterpret_cast<const Pixel*>(src.row(yin))[xin];
            xx += static_cast<uint32_t>(a0);
            yy += static_cast<uint32_t>(a3);
        }
        // Each row restarts from its own origin rather than from where the previous row ended.
        a2 += static_cast<uint32_t>(a1);
        a5 += static_cast<uint32_t>(a4);
    }
}

// The same walk in doubles, for positions too large for fixed point. Positions are accumulated by
// addition; computing them by multiplication would round differently and could pick other pixels.
template <typename Pixel>
void affineFloat(const Image& src, Image& out, const double a[6]) {
    double xo = (a[2] + a[1] * 0.5) + a[0] * 0.5;
    double yo = (a[5] + a[4] * 0.5) + a[3] * 0.5;
    for (int64_t y = 0; y < out.H; y++) {
        Pixel* o = reinterpret_cast<Pixel*>(out.row(y));
        std::memset(o, 0, static_cast<std::size_t>(out.Linesize()));
        double xx = xo, yy = yo;
        for (int64_t x = 0; x < out.W; x++) {
            const int64_t xin = coord(xx), yin = coord(yy);
            if (xin >= 0 && xin < src.W && yin >= 0 && yin < src.H)
                o[x] = reinterpret_cast<const Pixel*>(src.row(yin))[xin];
            xx += a[0];
            yy += a[3];
        }
        xo += a[1];
        yo += a[4];
    }
}

// Without shear the source column depends only on x and the source row only on y, so the columns
// are worked out once and reused for every row. Going from 4 to 2 pixels, a step of 2 starting at
// 1 picks columns 1 and 3.
template <typename Pixel>
void affineScale(const Image& src, Image& out, const double a[6]) {
    double xo = a[2] + a[0] * 0.5;
    double yo = a[5] + a[4] * 0.5;
    std::vector<int64_t> xin(static_cast<std::size_t>(out.W), 0);
    // This starting range is empty, so nothing is copied when no column hits the source.
    int64_t xmin = out.W, xmax = 0;
    for (int64_t x = 0; x < out.W; x++) {
        const int64_t v = coord(xo);
        if (v >= 0 && v < src.W) {
            xin[static_cast<std::size_t>(x)] = v;
            // Positions move in one direction only, so the hits form one unbroken run and
            // xmin..xmax contains no unset entries.
            xmax = x + 1;
            if (x < xmin) xmin = x;
        }
        xo += a[0];
    }
    for (int64_t y = 0; y < out.H; y++) {
        Pixel* o = reinterpret_cast<Pixel*>(out.row(y));
        std::memset(o, 0, static_cast<std::size_t>(out.Linesize()));
        const int64_t yi = coord(yo);
        if (yi >= 0 && yi < src.H) {
            const Pixel* in = reinterpret_cast<const Pixel*>(src.row(yi));
            for (int64_t x = xmin; x < xmax; x++) o[x] = in[xin[static_cast<std::size_t>(x)]];
        }
        yo += a[4];
    }
}

}  // namespace

// Uses only the scale and offset entries of the matrix; the shear entries a[1] and a[3] are
// ignored, so they must be zero.
void scaleAffine(const Image& im, Image& out, const double matrix[6]) {
    // Both buffers are read through the same pixel type, so their pixel sizes have to agree.
    if (out.PixelSize() != im.PixelSize()) throw Error("image has wrong mode");
    if (im.PixelSize() == 1)
        affineScale<uint8_t>(im, out, matrix);
    else
        affineScale<Px4>(im, out, matrix);
}

// The matrix maps output positions back to source positions, so every output pixel is visited once
// and the result has no holes.
void transformAffine(const Image& im, Image& out, const double matrix[6]) {
    if (out.PixelSize() != im.PixelSize()) throw Error("image has wrong mode");
    const double* a = matrix;
    // -0.0 == 0 holds, so a negative zero takes the scale route too.
    if (a[1] == 0 && a[3] == 0) {
        scaleAffine(im, out, matrix);
        return;
    }
    // An affine map reaches its extremes at the corners, so checking four of them covers every
    // pixel between. A picture 40000 pixels wide at scale 1 fails and takes the floating-point
    // route.
    const bool fixed = checkFixed(0, 0, a) && checkFixed(out.W, out.H, a) &&
                       checkFixed(0, out.H, a) && checkFixed(out.W, 0, a);
    if (fixed) {
        if (im.PixelSize() == 1)
            affineFixed<uint8_t>(im, out, a);
        else
            affineFixed<Px4>(im, out, a);
    } else {
        if (im.PixelSize() == 1)
            affineFloat<uint8_t>(im, out, a);
        else
            affineFloat<Px4>(im, out, a);
    }
}

// ---- Rotation ----------------------------------------------------------------------------

namespace {

// Python's round(v, 15), done as three float operations.
double pyRound15(double v) {
    // Clears the dust left by the trigonometry: a cosine of 6.1e-17 scales to 0.061 and rounds to
    // exactly 0, so a quarter turn gets clean zeros and ones.
    const double s = v * 1000000000000000.0;
    double r = std::nearbyint(s);  // the default rounding mode: halves to even
    return r / 1000000000000000.0;
}

}  // namespace

// Positive angles turn counter-clockwise. Angles that need no sampling are answered by a copy or a
// transpose, the rest by an inverse matrix about the centre.
Image Image::Rotate(double angle, bool expand) const {
    // An infinite or NaN angle has no meaningful matrix and would turn sizes into garbage.
    if (!std::isfinite(angle)) throw Error("rotation angle must be finite");
    angle = std::fmod(angle, 360.0);
    // fmod keeps the sign of its first argument, so -90 stays -90 and becomes 270 here.
    if (angle < 0) angle += 360.0;
    if (angle >= 360.0) angle = 0;  // a tiny negative remainder plus 360 rounds up to 360
    if (angle == 0) return Copy();
    if (angle == 180) return TransposeOp(3);
    // A quarter turn swaps the sides, so the transpose only fits when the output may change shape
    // or the image is square.
    if ((angle == 90 || angle == 270) && (expand || W == H)) return TransposeOp(angle == 90 ? 2 : 4);

    const double w = static_cast<double>(W), h = static_cast<double>(H);
    const double cx = 0.5 * w, cy = 0.5 * h;
    const double t = ((-angle) * 3.141592653589793) / 180;
    double m[6];
    m[0] = pyRound15(Cos(t));
    m[1] = pyRound15(Sin(t));
    m[3] = pyRound15(-Sin(t));
    m[4] = pyRound15(Cos(t));
    // Chosen so that the centre maps onto itself: putting (cx, cy) through the matrix gives (cx,
    // cy) back.
    m[2] = cx + (m[0] * (-cx) + m[1] * (-cy));
    m[5] = cy + (m[3] * (-cx) + m[4] * (-cy));
    int64_t ow = W, oh = H;
    if (expand) {
        // The output size comes from the bounding box of the four mapped corners. A 100 by 50
        // image at 45 degrees spans about -3.03 to 103.03 across, so its width is 104 + 4 = 108,
        // and its height also comes to 108.
        const double xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
        double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
        for (int i = 0; i < 4; i++) {
            const double X = (m[0] * xs[i] + m[1] * ys[i]) + m[2];
            const double Y = (m[3] * xs[i] + m[4] * ys[i]) + m[5];
            if (i == 0 || X < xlo) xlo = X;
            if (i == 0 || X > xhi) xhi = X;
            if (i == 0 || Y < ylo) ylo = Y;
            if (i == 0 || Y > yhi) yhi = Y;
        }
        ow = static_cast<int64_t>(std::ceil(xhi)) - static_cast<int64_t>(std::floor(xlo));
        oh = static_cast<int64_t>(std::ceil(yhi)) - static_cast<int64_t>(std::floor(ylo));
        // Recentres the picture in the larger output. With 108 columns for 100, output column 4
        // takes the place of the old column 0.
        const double tx = -static_cast<double>(ow - W) * 0.5;
        const double ty = -static_cast<double>(oh - H) * 0.5;
        m[2] = (m[0] * tx + m[1] * ty) + m[2];
        m[5] = (m[3] * tx + m[4] * ty) + m[5];
    }
    // Every pixel of the result is found through the matrix: some eight units each.
    Charge(Spend::Copies, Dots(8 * static_cast<double>(ow), static_cast<double>(oh)));
    Image out = newImage(Mode, ow, oh);
    transformAffine(*this, out, m);
    return out;
}

}  // namespace pil
