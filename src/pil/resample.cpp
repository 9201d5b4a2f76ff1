// Pillow's two-pass convolution resampler: 64-bit float kernel weights normalised per output
// pixel, 22-bit fixed-point coefficients and 32-bit accumulators, rows first, then columns.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pil/arith.h"
#include "pil/image.h"
#include "pil/internal.h"
#include "pil/portable_math.h"

namespace pil {

namespace {

// Resizing turns each output pixel into a weighted sum of source pixels, one axis at a time.
// Image::Resize picks the route (plain copy, detour through premultiplied alpha, or two stages for
// very tall pictures), and rawResize then peels off exact crops and nearest-neighbour. The rest
// goes to resample, which builds a Coeffs table per axis and runs the row pass before the column
// pass. The vertical table has to exist first, because its windows decide which source rows the
// row pass produces. Those windows keep source row numbers, so the column pass subtracts the first
// produced row.
constexpr double kPi = 3.141592653589793;
// A weight of 1.0 is stored as 4194304. A full 255 sample then gives 1069547520, about half the
// signed 32-bit range, which leaves room for kernels whose weights overshoot.
constexpr int kPrecisionBits = 22;

// The support is the kernel's half-width in source pixels at scale 1; precomputeCoeffs widens it
// when shrinking.
struct FilterDef {
    double (*f)(double);
    double support;
};

// Open on one side and closed on the other, so a sample exactly on the border between two adjacent
// windows counts in one of them, not both.
double boxFilter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double bilinearFilter(double x) {
    if (x < 0.0) x = -x;
    return x < 1.0 ? 1.0 - x : 0.0;
}

double hammingFilter(double x) {
    if (x < 0.0) x = -x;
    // Zero is answered before the division by x below.
    if (x == 0.0) return 1.0;
    if (x >= 1.0) return 0.0;
    x = x * kPi;
    // The two constants are single-precision values widened to double. Writing 0.54 and 0.46 as
    // doubles would change the low bits of the weights.
    return (Sin(x) / x) * (static_cast<double>(0.54f) + static_cast<double>(0.46f) * Cos(x));
}

// A piecewise cubic that dips below zero between 1 and 2. At 0.5 it gives 0.5625 and at 1.5 it
// gives -0.0625, so four samples around a midpoint sum to 2 * (0.5625 - 0.0625) = 1.
double bicubicFilter(double x) {
    constexpr double a = -0.5;
    if (x < 0.0) x = -x;
    if (x < 1.0) return (((a + 2.0) * x - (a + 3.0)) * x) * x + 1;
    if (x < 2.0) return (((x - 5) * x + 8) * x - 4) * a;
    return 0.0;
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x = x * kPi;
    return Sin(x) / x;
}

// The kernel is sinc windowed by a sinc three times as wide, cut to zero outside [-3, 3).
double lanczosFilter(double x) {
    if (-3.0 <= x && x < 3.0) return sinc(x) * sinc(x / 3.0);
    return 0.0;
}

// Indexed by filter number; 0 (nearest) has no kernel.
const FilterDef* filterDef(int filter) {
    // The position in the table is the public filter number, so reordering entries changes what
    // callers get.
    static const FilterDef table[6] = {
        {nullptr, 0.0},       {lanczosFilter, 3.0}, {bilinearFilter, 1.0},
        {bicubicFilter, 2.0}, {boxFilter, 0.5},     {hammingFilter, 1.0},
    };
    if (filter < 1 || filter > 5) return nullptr;
    return &table[filter];
}

// Weights for output i start at k[i * ksize]. Only the first count of them are meant to be read;
// the rest of the slot stays zero.
struct Coeffs {
    int64_t ksize = 0;
    std::vector<int64_t> bounds;  // xmin, count per output index
    std::vector<int32_t> k;       // outSize * ksize fixed-point weights
};

// Example with the bilinear filter from 8 to 4 pixels: scale 2, support 2, ksize 5. Output 0 has
// its center at 1 and a window of source pixels 0 to 2, with raw weights 0.75, 0.75 and 0.25, each
// then divided by their sum 1.75.
Coeffs precomputeCoeffs(int64_t inSize, float in0, float in1, int64_t outSize, const FilterDef& fd) {
    const double scale = static_cast<double>(in1 - in0) / static_cast<double>(outSize);
    // When shrinking, the kernel is stretched so that skipped source pixels still contribute. When
    // enlarging it keeps its natural width and simply interpolates.
    const double filterscale = scale < 1.0 ? 1.0 : scale;
    const double support = fd.support * filterscale;
    // A box far outside the image cannot reach here from the public resize, but keep the window
    // bounded all the same.
    if (!(support < 1.0e6)) throw Error("unsupported resampling box");
    Coeffs c;
    // Room for the widest window: a support of 2.5 gives 3 * 2 + 1 = 7 weights.
    c.ksize = static_cast<int64_t>(std::ceil(support)) * 2 + 1;
    // The weights of a huge enlargement would outgrow the image itself.
    if (outSize > kMaxImageBytes / 4 / c.ksize) throw Error("image is too large");
    const double ss = 1.0 / filterscale;
    c.bounds.assign(static_cast<std::size_t>(outSize * 2), 0);
    c.k.assign(static_cast<std::size_t>(outSize * c.ksize), 0);
    std::vector<double> w(static_cast<std::size_t>(c.ksize));
    for (int64_t i = 0; i < outSize; i++) {
        // Output pixel i is sampled at its middle, i + 0.5, mapped into the box.
        const double center = (static_cast<double>(i) + 0.5) * scale + static_cast<double>(in0);
        double lo = (center - support) + 0.5;
        double hi = (center + support) + 0.5;
        // Adding 0.5 above and truncating here rounds to the nearest pixel edge. Clamping to the
        // image drops the outside part of a border window, and the division by ww makes up for the
        // lost weight.
        int64_t xmin = lo < 0 ? 0 : static_cast<int64_t>(lo);
        int64_t xmax = hi > static_cast<double>(inSize) ? inSize : static_cast<int64_t>(hi);
        if (xmin > inSize) xmin = inSize;
        int64_t count = xmax - xmin;
        if (count < 0) count = 0;
        if (count > c.ksize) count = c.ksize;
        double ww = 0.0;
        for (int64_t x = 0; x < count; x++) {
            const double v = fd.f(((static_cast<double>(x + xmin) - center) + 0.5) * ss);
            w[static_cast<std::size_t>(x)] = v;
            ww = ww + v;
        }
        // Weights then sum to about 1, so a flat area keeps its value. An empty window or one with
        // zero total is left undivided.
        if (ww != 0.0)
            for (int64_t x = 0; x < count; x++) w[static_cast<std::size_t>(x)] /= ww;
        int32_t* k = c.k.data() + i * c.ksize;
        for (int64_t x = 0; x < count; x++) {
            const double s = w[static_cast<std::size_t>(x)] * (1 << kPrecisionBits);
            // The cast truncates toward zero, so the half must carry the sign: -1.7 becomes -2.2
            // and then -2, where adding 0.5 would give -1.
            k[x] = static_cast<int32_t>(s < 0 ? s - 0.5 : s + 0.5);
        }
        c.bounds[static_cast<std::size_t>(2 * i)] = xmin;
        c.bounds[static_cast<std::size_t>(2 * i + 1)] = count;
    }
    return c;
}

// Sums wrap as signed 32-bit numbers, exactly as the C accumulators do.
inline uint8_t clipAcc(uint32_t acc) { return clip8p(static_cast<int32_t>(acc)); }
// Half of 1.0 in fixed point. Starting each sum with it makes dropping the 22 fraction bits round
// to nearest.
constexpr uint32_t kHalf = uint32_t(1) << (kPrecisionBits - 1);

// Row y of out comes from row y + offset of in, so only the rows the column pass will read are
// computed.
void resampleH(Image& out, const Image& in, int64_t offset, const Coeffs& c) {
    const int bands = in.bands();
    for (int64_t y = 0; y < out.H; y++) {
        const uint8_t* src = in.row(y + offset);
        uint8_t* dst = out.row(y);
        for (int64_t xx = 0; xx < out.W; xx++) {
            const int64_t xmin = c.bounds[static_cast<std::size_t>(2 * xx)];
            const int64_t count = c.bounds[static_cast<std::size_t>(2 * xx + 1)];
            const int32_t* k = c.k.data() + xx * c.ksize;
            if (in.PixelSize() == 1) {
                uint32_t ss = kHalf;
                const uint8_t* p = src + xmin;
                // Negative weights are converted to unsigned and wrap modulo 2^32, which gives the
                // same bits as signed arithmetic without undefined overflow.
                for (int64_t x = 0; x < count; x++) ss += uint32_t(p[x]) * static_cast<uint32_t>(k[x]);
                dst[xx] = clipAcc(ss);
                continue;
            }
            uint32_t s0 = kHalf, s1 = kHalf, s2 = kHalf, s3 = kHalf;
            const uint8_t* p = src + xmin * 4;
            for (int64_t x = 0; x < count; x++) {
                const uint32_t kk = static_cast<uint32_t>(k[x]);
                s0 += uint32_t(p[x * 4 + 0]) * kk;
                s1 += uint32_t(p[x * 4 + 1]) * kk;
                s2 += uint32_t(p[x * 4 + 2]) * kk;
                s3 += uint32_t(p[x * 4 + 3]) * kk;
            }
            uint8_t* o = dst + xx * 4;
            // Two-band pixels keep their bands in bytes 0 and 3; the middle bytes are cleared
            // rather than computed.
            if (bands == 2) {
                o[0] = clipAcc(s0), o[1] = 0, o[2] = 0, o[3] = clipAcc(s3);
            } else if (bands == 3) {
                o[0] = clipAcc(s0), o[1] = clipAcc(s1), o[2] = clipAcc(s2), o[3] = 0;
            } else {
                o[0] = clipAcc(s0), o[1] = clipAcc(s1), o[2] = clipAcc(s2), o[3] = clipAcc(s3);
            }
        }
    }
}

void resampleV(Image& out, const Image& in, const Coeffs& c, int64_t shift) {
    const int bands = in.bands();
    const int64_t ps = in.PixelSize();
    const int64_t line = in.Linesize();
    for (int64_t yy = 0; yy < out.H; yy++) {
        // With a window starting at source row 40 and a shift of 30, the data sits in row 10 of
        // the intermediate image.
        const int64_t ymin = c.bounds[static_cast<std::size_t>(2 * yy)] - shift;
        const int64_t count = c.bounds[static_cast<std::size_t>(2 * yy + 1)];
        const int32_t* k = c.k.data() + yy * c.ksize;
        uint8_t* dst = out.row(yy);
        const uint8_t* base = count > 0 ? in.row(ymin) : nullptr;
        for (int64_t xx = 0; xx < out.W; xx++) {
            if (ps == 1) {
                uint32_t ss = kHalf;
                const uint8_t* p = base + xx;
                for (int64_t y = 0; y < count; y++) ss += uint32_t(p[y * line]) * static_cast<uint32_t>(k[y]);
                dst[xx] = clipAcc(ss);
                continue;
            }
            uint32_t s0 = kHalf, s1 = kHalf, s2 = kHalf, s3 = kHalf;
            const uint8_t* p = base + xx * 4;
            for (int64_t y = 0; y < count; y++) {
                const uint32_t kk = static_cast<uint32_t>(k[y]);
                const uint8_t* q = p + y * line;
                s0 += uint32_t(q[0]) * kk;
                s1 += uint32_t(q[1]) * kk;
                s2 += uint32_t(q[2]) * kk;
                s3 += uint32_t(q[3]) * kk;
            }
            uint8_t* o = dst + xx * 4;
            if (bands == 2) {
                o[0] = clipAcc(s0), o[1] = 0, o[2] = 0, o[3] = clipAcc(s3);
            } else if (bands == 3) {
                o[0] = clipAcc(s0), o[1] = clipAcc(s1), o[2] = clipAcc(s2), o[3] = 0;
            } else {
                o[0] = clipAcc(s0), o[1] = clipAcc(s1), o[2] = clipAcc(s2), o[3] = clipAcc(s3);
            }
        }
    }
}

// Non-finite or absurd box edges would make the windows meaningless (and their integer
// conversions undefined).
void checkBox(const float box[4]) {
    for (int i = 0; i < 4; i++)
        if (!(std::fabs(box[i]) < 1.0e12f)) throw Error("unsupported resampling box");
}

}  // namespace

// A pass is skipped when its axis keeps both its size and its full extent. With neither needed the
// result is a plain copy.
Image resample(const Image& im, int64_t xsize, int64_t ysize, int filter, const float box[4]) {
    if (im.Mode == "1" || im.Mode == "P") throw Error("image has wrong mode");
    const FilterDef* fd = filterDef(filter);
    if (!fd) throw Error("unsupported resampling filter");
    checkBox(box);

    const bool needH = xsize != im.W || box[0] != 0 || box[2] != static_cast<float>(xsize);
    const bool needV = ysize != im.H || box[1] != 0 || box[3] != static_cast<float>(ysize);

    const Coeffs vert = precomputeCoeffs(im.H, box[1], box[3], ysize, *fd);
    const Image* cur = &im;
    Image temp, out;
    int64_t shift = 0;
    if (needH) {
        // The row pass covers source rows first up to, not including, last. If the first window
        // starts at 10 and the final one at 48 with 5 rows, the intermediate image has 43 rows.
        const int64_t first = vert.bounds[0];
        const int64_t last = vert.bounds[static_cast<std::size_t>(2 * ysize - 2)] +
                             vert.bounds[static_cast<std::size_t>(2 * ysize - 1)];
        const Coeffs horiz = precomputeCoeffs(im.W, box[0], box[2], xsize, *fd);
        temp = newImage(im.Mode, xsize, last - first);
        resampleH(temp, im, first, horiz);
        shift = first;
        cur = &temp;
    }
    if (needV) {
        out = newImage(im.Mode, cur->W, ysize);
        resampleV(out, *cur, vert, needH ? shift : 0);
        return out;
    }
    if (needH) return temp;
    return im.Copy();
}

Image rawResize(const Image& im, int64_t xsize, int64_t ysize, int filter, const double box64[4]) {
    // The box is narrowed to float before any test, so the crop check and the kernels see the same
    // values.
    const float box[4] = {static_cast<float>(box64[0]), static_cast<float>(box64[1]),
                          static_cast<float>(box64[2]), static_cast<float>(box64[3])};
    if (xsize < 1 || ysize < 1) throw Error("height and width must be > 0");
    checkBox(box);
    // A box on whole pixels with the output's exact size needs no filtering: 10, 20, 110, 70 into
    // 100 by 50 is a crop.
    if (box[0] - std::trunc(box[0]) == 0 && box[2] - box[0] == static_cast<float>(xsize) &&
        box[1] - std::trunc(box[1]) == 0 && box[3] - box[1] == static_cast<float>(ysize))
        return im.Crop(static_cast<int64_t>(box[0]), static_cast<int64_t>(box[1]),
                    static_cast<int64_t>(box[2]), static_cast<int64_t>(box[3]));
    if (filter == 0) {
        Image out = newImage(im.Mode, xsize, ysize);
        // Maps output pixels to source positions, so halving a width gives a step of 2. The
        // half-pixel offset is left out because the affine code adds it.
        const double m[6] = {
            static_cast<double>(box[2] - box[0]) / static_cast<double>(xsize), 0, static_cast<double>(box[0]),
            0, static_cast<double>(box[3] - box[1]) / static_cast<double>(ysize), static_cast<double>(box[1]),
        };
        transformAffine(im, out, m);
        return out;
    }
    return resample(im, xsize, ysize, filter, box);
}

Image Image::Resize(int64_t width, int64_t height, int filter) const {
    if (width == W && height == H) return Copy();
    // Palette indices and two-level pixels cannot be averaged meaningfully, so these modes use
    // nearest.
    if (Mode == "1" || Mode == "P") filter = 0;
    if ((Mode == "LA" || Mode == "RGBA") && filter != 0) {
        // Weighting colour by alpha first keeps the colour of transparent pixels from bleeding
        // into visible ones. The premultiplied mode does not match this test again, so the
        // recursion is one level deep.
        const Image pre = Convert(Mode == "LA" ? "La" : "RGBa");
        return pre.Resize(width, height, filter).Convert(Mode);
    }
    const double box[4] = {0, 0, static_cast<double>(W), static_cast<double>(H)};
    if (H > 100 * W && height < H) {
        // Very tall pictures lose most rows first, so the row pass works on the small image.
        const Image tall = rawResize(*this, W, height, filter, box);
        // The second stage starts from the already reduced height, so only the width is left to
        // change.
        const double box2[4] = {0, 0, static_cast<double>(W), static_cast<double>(height)};
        return rawResize(tall, width, height, filter, box2);
    }
    return rawResize(*this, width, height, filter, box);
}

}  // namespace pil
