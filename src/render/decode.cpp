#include "render/decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "pil/budget.h"
#include "pil/jpeg.h"
#include "text/format.h"

namespace render {
namespace {

// ---- Decoded pixels before the mode is chosen -------------------------------------------

// How a decoder delivered its pixels; the mode rules depend on it.
enum class Kind {
    Paletted,  // one index byte per pixel, palette already as 8-bit RGBA
    Gray,      // one grey sample per pixel
    Color,     // red, green, blue (and alpha): channels 2 (grey, alpha), 3 or 4
    Other,     // colours a decoder computed (luma and chroma, CMYK): premultiplied 8-bit RGBA
};

struct Raw {
    int64_t w = 0, h = 0;
    Kind kind = Kind::Gray;
    int channels = 1;
    int depth = 8;         // 8 or 16; 16-bit samples are big-endian
    bool premul = false;   // Color with alpha: the colour channels are premultiplied
    std::vector<uint8_t> data;
    std::vector<std::array<uint8_t, 4>> palette;
    pil::Image grey;  // instead of data, when only the grey of the picture is wanted

    uint32_t sample(std::size_t i, int c) const {
        const std::size_t k = i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
        if (depth == 8) return data[k];
        return uint32_t(data[2 * k]) << 8 | data[2 * k + 1];
    }
};

[[noreturn]] void failDecode(const std::string& msg) { throw DecodeError(msg); }
[[noreturn]] void failLimit(const std::string& msg, std::string hint = "") { throw LimitError(msg, std::move(hint)); }

// What to do with a picture of too many pixels, or too wide a one.
constexpr const char* kScaleDown = "scale it down to fewer pixels";

constexpr int64_t kMaxPictureWidth = int64_t(1) << 22;

// Checked before any pixel buffer exists, so a hostile header cannot make us allocate.
void checkSize(int64_t w, int64_t h) {
    if (w < 0 || h < 0) failDecode("image: invalid picture size");
    // Each side on its own too: rows of a picture without columns still cost a loop each.
    if (w > pil::kMaxPicturePixels || h > pil::kMaxPicturePixels) failLimit(pil::kPictureTooLarge, kScaleDown);
    if (w > 0 && h > pil::kMaxPicturePixels / w) failLimit(pil::kPictureTooLarge, kScaleDown);
    // A decoder holds whole rows (libpng two of them): a row of millions of pixels costs a
    // quarter gigabyte for a picture that prints a dot tall.
    if (w > kMaxPictureWidth)
        failLimit(
            text::Format("the picture is %d pixels wide; pictures up to %d pixels wide are read", w, kMaxPictureWidth),
            kScaleDown);
}

// ---- Reading a large picture reduced -------------------------------------------------------

// Pictures of up to this many pixels are read whole, as they always were; larger ones that
// are wanted much smaller keep only the rows and columns they need.
constexpr int64_t kWholeUpTo = int64_t(4) << 20;
// A JPEG is made grey as it is decoded, a byte a pixel: whole up to this many.
constexpr int64_t kWholeJPEGUpTo = int64_t(16) << 20;
// Whole copies a reduced read may still need (an interlaced PNG, a TIFF the RGBA reader
// takes) stay below this many bytes.
constexpr std::size_t kMaxWholeCopy = std::size_t(64) << 20;

// Keeps every sx-th column and every sy-th row (the middle one of each run), so that the
// kept picture is at least twice the size needed (the size needed, when twice would be
// more than a picture read whole).
struct Sampler {
    int64_t W = 0, H = 0, sx = 1, sy = 1, outW = 0, outH = 0;
    std::size_t px = 1;  // bytes a pixel

    bool reduces() const { return sx > 1 || sy > 1; }
    int64_t rowOf(int64_t i) const { return std::min(H - 1, i * sy + (sy - 1) / 2); }
    int64_t colOf(int64_t j) const { return std::min(W - 1, j * sx + (sx - 1) / 2); }
    // The kept row that source row y becomes, or -1.
    int64_t keptRow(int64_t y) const {
        const int64_t c = (sy - 1) / 2;
        if (y >= c) {
            const int64_t i = (y - c) / sy;
            if (i < outH && rowOf(i) == y) return i;
        }
        if (outH > 0 && rowOf(outH - 1) == y) return outH - 1;
        return -1;
    }
    // Copies the kept pixels of a source row (W pixels of px bytes) to dst (outW pixels).
    void pick(uint8_t* dst, const uint8_t* line) const {
        for (int64_t j = 0; j < outW; j++)
            std::memcpy(dst + static_cast<std::size_t>(j) * px, line + static_cast<std::size_t>(colOf(j)) * px, px);
    }
    // Reduces a picture held whole (H rows of W pixels of px bytes) to its kept pixels.
    void reduce(Raw& r) const {
        const std::vector<uint8_t> whole = std::exchange(r.data, {});
        r.w = outW;
        r.h = outH;
        r.data.resize(static_cast<std::size_t>(outW * outH) * px);
        const std::size_t line = static_cast<std::size_t>(W) * px;
        const std::size_t out = static_cast<std::size_t>(outW) * px;
        for (int64_t i = 0; i < outH; i++) pick(r.data.data() + out * static_cast<std::size_t>(i),
                                                whole.data() + line * static_cast<std::size_t>(rowOf(i)));
    }
};

// The rows and columns of s kept for the need: at least twice the need, or the need itself
// when twice would be more than a picture read whole.
void keepFor(Sampler& s, Need need) {
    auto keep = [&](int64_t times) {
        if (need.w > 0) s.sx = std::max<int64_t>(1, s.W / (times * need.w));
        if (need.h > 0) s.sy = std::max<int64_t>(1, s.H / (times * need.h));
        s.outW = (s.W + s.sx - 1) / s.sx;
        s.outH = (s.H + s.sy - 1) / s.sy;
    };
    keep(2);
    // A large need (a screen picture) is kept at its own size, so that what is kept stays
    // within what is read whole.
    if (s.outW * s.outH > kWholeUpTo) keep(1);
}

struct Plan {
    const Planner* fn = nullptr;
    int64_t orientation = 1;
    pil::Budget* work = nullptr;
    bool grey = false;
    std::span<const uint8_t> bytes;
};

// How a picture of w × h pixels is read: whole when small or wanted at nearly its size. Every
// row and column is decoded either way: that work, units a pixel by the format, is charged
// to the budget before the first pixel.
Sampler sampling(const Plan& plan, int64_t w, int64_t h, double unitsPerPixel) {
    Sampler s;
    s.W = w, s.H = h, s.outW = w, s.outH = h;
    // The planner first: a picture it refuses is refused for what it is, not for its cost.
    Need need;
    const bool planned = plan.fn != nullptr && *plan.fn;
    if (planned) need = (*plan.fn)(w, h, plan.orientation);
    if (plan.work != nullptr) {
        plan.work->Charge(pil::Spend::Decode, pil::Dots(static_cast<double>(w) * unitsPerPixel, static_cast<double>(h)));
        plan.work->CountDecode(w * h);
    }
    if (!planned || w * h <= kWholeUpTo) return s;
    keepFor(s, need);
    return s;
}

// ---- The colour rules ---------------------------------------------------------------------

// Rule C: a pixel as 8-bit red, green, blue, alpha, not premultiplied.
std::array<uint8_t, 4> colourOf(const Raw& r, std::size_t i) {
    const uint32_t max = r.depth == 16 ? 65535 : 255;
    uint32_t c[4];
    if (r.kind == Kind::Gray) {
        c[0] = c[1] = c[2] = r.sample(i, 0);
        c[3] = max;
    } else if (r.channels == 2) {
        c[0] = c[1] = c[2] = r.sample(i, 0);
        c[3] = r.sample(i, 1);
    } else {
        for (int k = 0; k < 3; k++) c[k] = r.sample(i, k);
        c[3] = r.channels == 4 ? r.sample(i, 3) : max;
    }
    const bool premul = r.kind == Kind::Other || (r.premul && r.channels == 4) || r.kind == Kind::Gray;
    if (!premul) {
        const int shift = r.depth == 16 ? 8 : 0;
        return {uint8_t(c[0] >> shift), uint8_t(c[1] >> shift), uint8_t(c[2] >> shift), uint8_t(c[3] >> shift)};
    }
    if (r.depth == 8)
        for (auto& v : c) v *= 257;
    const uint32_t a = c[3];
    if (a == 65535) return {uint8_t(c[0] >> 8), uint8_t(c[1] >> 8), uint8_t(c[2] >> 8), 255};
    if (a == 0) return {0, 0, 0, 0};
    auto un = [a](uint32_t v) { return uint8_t(((uint64_t(v) * 65535) / a) >> 8); };
    return {un(c[0]), un(c[1]), un(c[2]), uint8_t(a >> 8)};
}

// Rule G: the grey value of a pixel. A 16-bit sample gives its high byte, as in rule C:
// clamped instead, every sample of a 16-bit grey picture above 255 would print white.
uint8_t greyOf(const Raw& r, std::size_t i) {
    const bool premul = r.kind == Kind::Other || (r.premul && r.channels == 4);
    if (r.kind == Kind::Gray || !premul) return static_cast<uint8_t>(r.sample(i, 0) >> (r.depth == 16 ? 8 : 0));
    uint32_t c[3];
    for (int k = 0; k < 3; k++) c[k] = r.sample(i, r.channels == 2 ? 0 : k) * (r.depth == 8 ? 257 : 1);
    return static_cast<uint8_t>((19595 * uint64_t(c[0]) + 38470 * uint64_t(c[1]) + 7471 * uint64_t(c[2]) + 32768) >> 24);
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool isPNG(std::span<const uint8_t> b) {
    return b.size() >= 26 && std::memcmp(b.data(), kPngSignature, 8) == 0;
}

// Steps 5 and 6 of decoding: the mode by the format and the decoder's colour model, then the
// pixels by rules C and G, written straight into the image.
Source makeSource(const Raw& r, std::span<const uint8_t> bytes, int64_t orientation) {
    Source s;
    s.Orientation = orientation;
    const std::size_t n = static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h);
    if (r.kind == Kind::Paletted) {
        s.Mode = "P";
        for (std::size_t i = 0; i < r.palette.size() && i < 256; i++) s.Palette[i] = r.palette[i];
        s.Im = pil::FromBytes("L", r.w, r.h, r.data);
        return s;
    }
    if (isPNG(bytes)) {
        const uint8_t type = bytes[25];
        s.Mode = type == 0 ? "L" : type == 2 ? "RGB" : type == 4 ? "LA" : "RGBA";
    } else if (r.kind == Kind::Gray) {
        s.Mode = "L";
    } else if (r.kind == Kind::Color && (r.channels == 4 || r.channels == 2)) {
        const uint32_t max = r.depth == 16 ? 65535 : 255;
        const int ac = r.channels - 1;
        bool opaque = true;
        for (std::size_t i = 0; i < n && opaque; i++) opaque = r.sample(i, ac) == max;
        s.Mode = opaque ? "RGB" : "RGBA";
    } else {
        s.Mode = "RGB";
    }
    s.Im = pil::New(s.Mode, r.w, r.h, 0);
    uint8_t* o = s.Im.data();
    if (s.Mode == "L") {
        for (std::size_t i = 0; i < n; i++) o[i] = greyOf(r, i);
        return s;
    }
    const bool la = s.Mode == "LA", opaque = s.Mode == "RGB";
    if (s.Mode == "RGBA" && r.kind == Kind::Color && !r.premul && r.depth == 8 && r.channels == 4 &&
        r.data.size() >= 4 * n) {
        // Rule C keeps straight 8-bit RGBA samples as they are.
        if (n > 0) std::memcpy(o, r.data.data(), 4 * n);
        return s;
    }
    for (std::size_t i = 0; i < n; i++, o += 4) {
        const std::array<uint8_t, 4> c = colourOf(r, i);
        if (la)
            o[0] = o[1] = o[2] = c[0], o[3] = c[3];
        else
            o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = opaque ? 255 : c[3];
    }
    return s;
}

// ---- Where the kept rows go ----------------------------------------------------------------

// The kept rows of a picture as they are decoded: into its raw samples, or, when only its
// grey is wanted, made grey a strip at a time straight into the grey picture, so that no
// copy of the whole picture's samples is held (a 16-bit picture has eight bytes a pixel).
// The grey of every pixel is the grey of the whole picture's ToL: each is made from its own
// samples alone.
class Keep {
public:
    Keep(Raw& raw, const Plan& plan) : raw_(raw), grey_(plan.grey), bytes_(plan.bytes) {}

    // Called once raw's format is known: the kept picture is w × h pixels of px bytes.
    void begin(int64_t w, int64_t h, std::size_t px) {
        raw_.w = w;
        raw_.h = h;
        line_ = static_cast<std::size_t>(w) * px;
        if (!grey_) {
            raw_.data.assign(line_ * static_cast<std::size_t>(h), 0);
            return;
        }
        raw_.grey = pil::New("L", w, h, 0);
        stripRows_ = std::max<std::size_t>(1, kStripBytes / std::max<std::size_t>(line_, 1));
    }
    // Where kept row i goes; the row is taken when done(i) is called.
    uint8_t* at(int64_t i) {
        if (!grey_) return raw_.data.data() + line_ * static_cast<std::size_t>(i);
        // Rows of one strip arrive in order; an interlaced picture's do not, and go one by one.
        if (pending_ > 0 && i != first_ + static_cast<int64_t>(pending_)) flush();
        if (pending_ == 0) first_ = i;
        strip_.resize(line_ * (pending_ + 1));
        return strip_.data() + line_ * pending_;
    }
    void done(int64_t) {
        if (!grey_) return;
        if (++pending_ >= stripRows_) flush();
    }
    // The kept picture held whole in raw's samples, made grey when grey is wanted.
    void whole() {
        if (!grey_) return;
        std::vector<uint8_t> all = std::exchange(raw_.data, {});
        begin(raw_.w, raw_.h, raw_.h > 0 && raw_.w > 0 ? all.size() / static_cast<std::size_t>(raw_.w * raw_.h) : 1);
        for (int64_t i = 0; i < raw_.h; i++) {
            std::memcpy(at(i), all.data() + line_ * static_cast<std::size_t>(i), line_);
            done(i);
        }
        end();
    }
    // The last strip.
    void end() {
        if (grey_) flush();
    }

private:
    // A strip is made grey through the same steps as a whole picture: about this many bytes.
    static constexpr std::size_t kStripBytes = std::size_t(1) << 20;

    void flush() {
        if (pending_ == 0) return;
        Raw part;
        part.w = raw_.w;
        part.h = static_cast<int64_t>(pending_);
        part.kind = raw_.kind;
        part.channels = raw_.channels;
        part.depth = raw_.depth;
        part.premul = raw_.premul;
        part.palette = raw_.palette;
        part.data = std::move(strip_);
        part.data.resize(line_ * pending_);
        Source s = makeSource(part, bytes_, 1);
        const pil::Image g = s.Mode == "L" ? std::move(s.Im) : s.ToL();
        if (g.size() > 0) std::memcpy(raw_.grey.row(first_), g.data(), g.size());
        strip_ = std::move(part.data);
        strip_.clear();
        pending_ = 0;
    }

    Raw& raw_;
    bool grey_;
    std::span<const uint8_t> bytes_;
    std::size_t line_ = 0;
    std::size_t stripRows_ = 1;
    std::vector<uint8_t> strip_;
    std::size_t pending_ = 0;
    int64_t first_ = 0;
};

// ---- PNG ----------------------------------------------------------------------------------
// libpng reports errors by longjmp; the phase functions that call it hold no objects with
// destructors, and everything they fill is owned by the C++ code around them.

struct PngReader {
    png_structp png;
    png_infop info;
    const uint8_t* data;
    std::size_t size;
    std::size_t pos;
    char message[200];
};

void pngError(png_structp png, png_const_charp msg) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "png: %s", msg);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "unexpected end of file");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

bool pngPhaseInfo(PngReader* r) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, r, pngRead);
    png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);  // the pixel count is checked instead
    png_set_benign_errors(r->png, 1);
    png_read_info(r->png, r->info);
    const int type = png_get_color_type(r->png, r->info);
    const int depth = png_get_bit_depth(r->png, r->info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_packing(r->png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    return true;
}

bool pngPhaseRows(PngReader* r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_image(r->png, rows);
    return true;
}

// One row of a picture without interlacing.
bool pngPhaseRow(PngReader* r, png_bytep row) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_row(r->png, row, nullptr);
    return true;
}

struct PngHolder {
    PngReader r{};
    PngHolder(std::span<const uint8_t> b) {
        r.data = b.data();
        r.size = b.size();
        r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning);
        if (r.png) r.info = png_create_info_struct(r.png);
    }
    ~PngHolder() {
        if (r.png) png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
    }
    PngHolder(const PngHolder&) = delete;
    PngHolder& operator=(const PngHolder&) = delete;
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The header chunk stands first, at a fixed place: its size is judged before libpng sets up
// row buffers for it (a few bytes may declare rows of two gigabytes). A file whose first chunk
// is something else is left to libpng to refuse.
void checkPngHeader(std::span<const uint8_t> b) {
    if (b.size() < 33 || std::memcmp(&b[12], "IHDR", 4) != 0) return;
    const int64_t w = be32(&b[16]), h = be32(&b[20]);
    checkSize(w, h);
    const int depth = b[24], type = b[25];
    int channels = 0;
    switch (type) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return;
    }
    if (depth < 1 || depth > 16) return;
    // Deflate packs at most 1032 bytes into one: a file far too short for the rows it declares
    // (a filter byte and the packed samples each) is refused before anything is allocated.
    const uint64_t line = (static_cast<uint64_t>(w) * static_cast<uint64_t>(channels * depth) + 7) / 8;
    if ((line + 1) * static_cast<uint64_t>(h) / 1032 > b.size() + 1024)
        failDecode("png: the file is too short for its picture size");
}

Raw decodePNG(std::span<const uint8_t> bytes, const Plan& plan) {
    checkPngHeader(bytes);
    PngHolder h(bytes);
    PngReader& r = h.r;
    if (!r.png || !r.info) failDecode("png: out of memory");
    if (!pngPhaseInfo(&r)) failDecode(r.message);
    const int64_t w = png_get_image_width(r.png, r.info), hgt = png_get_image_height(r.png, r.info);
    checkSize(w, hgt);
    const int type = png_get_color_type(r.png, r.info);
    const int depth = png_get_bit_depth(r.png, r.info);
    Raw raw;
    raw.w = w;
    raw.h = hgt;
    raw.depth = depth == 16 ? 16 : 8;
    switch (type) {
    case PNG_COLOR_TYPE_PALETTE: {
        raw.kind = Kind::Paletted;
        raw.depth = 8;
        png_colorp pal = nullptr;
        int npal = 0;
        png_get_PLTE(r.png, r.info, &pal, &npal);
        png_bytep trans = nullptr;
        int ntrans = 0;
        if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_get_tRNS(r.png, r.info, &trans, &ntrans, nullptr);
        for (int i = 0; i < npal && i < 256; i++)
            raw.palette.push_back({pal[i].red, pal[i].green, pal[i].blue,
                                   static_cast<uint8_t>(trans && i < ntrans ? trans[i] : 255)});
        break;
    }
    case PNG_COLOR_TYPE_GRAY: raw.kind = Kind::Gray; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: raw.kind = Kind::Color, raw.channels = 2; break;
    case PNG_COLOR_TYPE_RGB: raw.kind = Kind::Color, raw.channels = 3; break;
    default: raw.kind = Kind::Color, raw.channels = 4; break;
    }
    const std::size_t line = static_cast<std::size_t>(w) * static_cast<std::size_t>(raw.channels) * (raw.depth / 8);
    if (png_get_rowbytes(r.png, r.info) != line) failDecode("png: unsupported pixel layout");
    // Inflating and unfiltering the rows is most of the work, more for more bytes a pixel.
    Sampler sm = sampling(plan, w, hgt, 2 + static_cast<double>(line) / static_cast<double>(std::max<int64_t>(1, 2 * w)));
    sm.px = line / static_cast<std::size_t>(std::max<int64_t>(1, w));
    Keep keep(raw, plan);
    const bool interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
    if (!interlaced) {
        // Row by row: only the kept rows are kept, grey when that is all that is wanted.
        std::vector<uint8_t> row(line);
        keep.begin(sm.outW, sm.outH, sm.px);
        for (int64_t y = 0; y < hgt; y++) {
            if (!pngPhaseRow(&r, row.data())) failDecode(r.message);
            const int64_t i = sm.keptRow(y);
            if (i < 0) continue;
            if (sm.reduces()) sm.pick(keep.at(i), row.data());
            else std::memcpy(keep.at(i), row.data(), line);
            keep.done(i);
        }
        keep.end();
        return raw;
    }
    // Interlaced rows arrive in seven passes, so the whole picture is held before it is
    // reduced or made grey: bounded, as a picture that can't be read in parts.
    if (line * static_cast<std::size_t>(hgt) > kMaxWholeCopy)
        failLimit("png: an interlaced picture this large can't be read; save it without interlacing");
    raw.data.resize(line * static_cast<std::size_t>(hgt));
    std::vector<png_bytep> rows(static_cast<std::size_t>(hgt));
    for (int64_t y = 0; y < hgt; y++) rows[static_cast<std::size_t>(y)] = raw.data.data() + line * static_cast<std::size_t>(y);
    if (!pngPhaseRows(&r, rows.data())) failDecode(r.message);
    if (sm.reduces()) sm.reduce(raw);
    keep.whole();
    return raw;
}

// ---- GIF: the first picture of the file -----------------------------------------------------

struct GifInput {
    std::span<const uint8_t> bytes;
    std::size_t pos = 0;
};

int gifRead(GifFileType* g, GifByteType* out, int n) {
    auto* in = static_cast<GifInput*>(g->UserData);
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), in->bytes.size() - in->pos);
    std::memcpy(out, in->bytes.data() + in->pos, k);
    in->pos += k;
    return static_cast<int>(k);
}

struct GifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

[[noreturn]] void failGif(int code) {
    const char* s = GifErrorString(code);
    failDecode(std::string("gif: ") + (s ? s : "cannot decode the picture"));
}

Raw decodeGIF(std::span<const uint8_t> bytes, const Plan& plan) {
    GifInput in{bytes};
    int err = 0;
    std::unique_ptr<GifFileType, GifCloser> g(DGifOpen(&in, gifRead, &err));
    if (!g) failGif(err);
    checkSize(g->SWidth, g->SHeight);
    int transparent = -1;
    for (;;) {
        GifRecordType rec;
        if (DGifGetRecordType(g.get(), &rec) == GIF_ERROR) failGif(g->Error);
        if (rec == TERMINATE_RECORD_TYPE) failDecode("gif: the file holds no picture");
        if (rec == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g.get(), &code, &ext) == GIF_ERROR) failGif(g->Error);
            while (ext) {
                if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
                code = 0;
                if (DGifGetExtensionNext(g.get(), &ext) == GIF_ERROR) failGif(g->Error);
            }
            continue;
        }
        if (rec != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(g.get()) == GIF_ERROR) failGif(g->Error);
        const GifImageDesc& d = g->Image;
        const int64_t w = d.Width, h = d.Height;
        checkSize(w, h);
        if (d.Left + w > g->SWidth || d.Top + h > g->SHeight) failDecode("gif: frame bounds larger than image bounds");
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
        if (!map) failDecode("gif: no color table");
        Raw raw;
        raw.kind = Kind::Paletted;
        raw.w = w;
        raw.h = h;
        for (int i = 0; i < map->ColorCount && i < 256; i++) {
            const GifColorType& c = map->Colors[i];
            if (i == transparent)
                raw.palette.push_back({0, 0, 0, 0});
            else
                raw.palette.push_back({c.Red, c.Green, c.Blue, 255});
        }
        // LZW takes its codes a byte at a time: six units a pixel.
        const Sampler sm = sampling(plan, w, h, 6);
        Keep keep(raw, plan);
        keep.begin(sm.outW, sm.outH, 1);
        std::vector<uint8_t> row(static_cast<std::size_t>(w));
        auto line = [&](int64_t y) {
            if (w <= 0) return;
            const int64_t i = sm.keptRow(y);
            uint8_t* into = !sm.reduces() && i >= 0 ? keep.at(i) : row.data();
            if (DGifGetLine(g.get(), into, static_cast<int>(w)) == GIF_ERROR) failGif(g->Error);
            if (i < 0) return;
            if (sm.reduces()) sm.pick(keep.at(i), row.data());
            keep.done(i);
        };
        if (d.Interlace) {
            static constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++)
                for (int64_t y = start[pass]; y < h; y += step[pass]) line(y);
        } else {
            for (int64_t y = 0; y < h; y++) line(y);
        }
        keep.end();
        return raw;
    }
}

// ---- BMP: uncompressed 1, 4, 8, 24 and 32 bits per pixel ----------------------------------

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Raw decodeBMP(std::span<const uint8_t> b, const Plan& plan) {
    if (b.size() < 14 + 40) failDecode("bmp: unexpected end of file");
    const uint32_t offset = le32(&b[10]);
    const uint32_t header = le32(&b[14]);
    if (header < 40 || 14 + static_cast<std::size_t>(header) > b.size()) failDecode("bmp: unsupported BMP image");
    const int64_t w = static_cast<int32_t>(le32(&b[18]));
    int64_t h = static_cast<int32_t>(le32(&b[22]));
    const uint16_t planes = le16(&b[26]), bpp = le16(&b[28]);
    const uint32_t compression = le32(&b[30]);
    uint32_t colours = le32(&b[46]);
    const bool topDown = h < 0;
    if (topDown) h = -h;
    if (planes != 1 || w < 0) failDecode("bmp: unsupported BMP image");
    bool alpha = false;
    if (compression == 3 || compression == 6) {
        // Bit fields: only the byte-aligned 32-bit layout (B, G, R and an optional alpha byte).
        if (bpp != 32) failDecode("bmp: unsupported BMP image");
        const std::size_t masks = compression == 6 || header >= 56 ? 16 : 12;
        const std::size_t at = header >= 52 ? 14 + 40 : 14 + static_cast<std::size_t>(header);
        if (at + masks > b.size()) failDecode("bmp: unexpected end of file");
        if (le32(&b[at]) != 0xFF0000 || le32(&b[at + 4]) != 0xFF00 || le32(&b[at + 8]) != 0xFF)
            failDecode("bmp: unsupported BMP image");
        alpha = masks == 16 && le32(&b[at + 12]) == 0xFF000000u;
    } else if (compression != 0) {
        failDecode("bmp: unsupported BMP image");
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) failDecode("bmp: unsupported BMP image");
    checkSize(w, h);
    Raw raw;
    raw.w = w;
    raw.h = h;
    if (bpp <= 8) {
        raw.kind = Kind::Paletted;
        const uint32_t most = 1u << bpp;
        if (colours == 0 || colours > most) colours = most;
        const std::size_t at = 14 + static_cast<std::size_t>(header);
        if (at + 4 * static_cast<std::size_t>(colours) > b.size()) failDecode("bmp: unexpected end of file");
        for (uint32_t i = 0; i < colours; i++) {
            const uint8_t* c = &b[at + 4 * i];
            raw.palette.push_back({c[2], c[1], c[0], 255});
        }
    } else {
        raw.kind = Kind::Color;
        raw.channels = 4;
    }
    const std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    if (offset > b.size() || stride * static_cast<std::size_t>(h) > b.size() - offset)
        failDecode("bmp: unexpected end of file");
    // The samples lie unpacked in the file: a unit a pixel.
    Sampler sm = sampling(plan, w, h, 1);
    sm.px = bpp <= 8 ? 1 : 4;
    // The rows lie at known places: a reduced read converts only the kept ones.
    Keep keep(raw, plan);
    keep.begin(sm.outW, sm.outH, sm.px);
    std::vector<uint8_t> row(sm.reduces() ? static_cast<std::size_t>(w) * sm.px : 0);
    for (int64_t k = 0; k < (w > 0 ? sm.outH : 0); k++) {
        const int64_t y = sm.rowOf(k);
        const uint8_t* src = b.data() + offset + stride * static_cast<std::size_t>(topDown ? y : h - 1 - y);
        uint8_t* dst = sm.reduces() ? row.data() : keep.at(k);
        for (int64_t x = 0; x < w; x++) {
            switch (bpp) {
            case 1: dst[x] = (src[x / 8] >> (7 - x % 8)) & 1; break;
            case 4: dst[x] = (src[x / 2] >> (x % 2 ? 0 : 4)) & 15; break;
            case 8: dst[x] = src[x]; break;
            case 24:
                dst[4 * x] = src[3 * x + 2], dst[4 * x + 1] = src[3 * x + 1], dst[4 * x + 2] = src[3 * x];
                dst[4 * x + 3] = 255;
                break;
            default:
                dst[4 * x] = src[4 * x + 2], dst[4 * x + 1] = src[4 * x + 1], dst[4 * x + 2] = src[4 * x];
                dst[4 * x + 3] = alpha ? src[4 * x + 3] : 255;
                break;
            }
        }
        if (sm.reduces()) sm.pick(keep.at(k), row.data());
        keep.done(k);
    }
    keep.end();
    return raw;
}

// ---- TIFF ---------------------------------------------------------------------------------

struct TiffInput {
    std::span<const uint8_t> bytes;
    uint64_t pos = 0;
    std::string message;
};

tmsize_t tiffRead(thandle_t h, void* out, tmsize_t n) {
    auto* in = static_cast<TiffInput*>(h);
    if (n <= 0 || in->pos >= in->bytes.size()) return 0;
    const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), in->bytes.size() - in->pos);
    std::memcpy(out, in->bytes.data() + in->pos, k);
    in->pos += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
    auto* in = static_cast<TiffInput*>(h);
    uint64_t base = whence == SEEK_CUR ? in->pos : whence == SEEK_END ? in->bytes.size() : 0;
    if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
    in->pos = base + off;
    return in->pos;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffInput*>(h)->bytes.size(); }
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* in = static_cast<TiffInput*>(user);
    if (in->message.empty()) {
        char buf[256];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        in->message = std::string("tiff: ") + buf;
    }
    return 1;
}
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

Raw decodeTIFF(std::span<const uint8_t> bytes, const Plan& plan) {
    TiffInput in{bytes, 0, {}};
    auto fail = [&](const char* fallback) -> void {
        failDecode(in.message.empty() ? std::string("tiff: ") + fallback : in.message);
    };
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) failDecode("tiff: out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t(1) << 28);
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), tiffError, &in);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), tiffWarning, &in);
    std::unique_ptr<TIFF, TiffCloser> t(TIFFClientOpenExt("picture", "rm", &in, tiffRead, tiffWrite, tiffSeek,
                                                          tiffClose, tiffSize, tiffMap, tiffUnmap, opts.get()));
    if (!t) fail("cannot read the file");
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
    checkSize(w, h);
    // Inflated or unpacked, and converted, for more bytes a pixel more.
    const double sampleBytes = static_cast<double>(std::max<uint16_t>(spp, 1)) * static_cast<double>(std::max<uint16_t>(bps, 1)) / 8;
    Sampler sm = sampling(plan, w, h, 2 + std::min(sampleBytes, 8.0) / 2);
    Raw raw;
    raw.w = w;
    raw.h = h;
    Keep keep(raw, plan);

    uint16_t extra = 0, *extraTypes = nullptr;
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    const bool grey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && spp == 1 &&
                      (bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16);
    const bool paletted = photometric == PHOTOMETRIC_PALETTE && spp == 1 && (bps == 1 || bps == 2 || bps == 4 || bps == 8);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4) && (bps == 8 || bps == 16);
    const bool scanlines = (grey || paletted || rgb) && !TIFFIsTiled(t.get()) && format == SAMPLEFORMAT_UINT &&
                           (planar == PLANARCONFIG_CONTIG || spp == 1);
    if (scanlines) {
        const tmsize_t size = TIFFScanlineSize(t.get());
        const std::size_t need = (static_cast<std::size_t>(w) * spp * bps + 7) / 8;
        if (size <= 0 || static_cast<std::size_t>(size) < need) fail("unsupported pixel layout");
        std::vector<uint8_t> line(static_cast<std::size_t>(size));
        if (paletted) {
            raw.kind = Kind::Paletted;
            uint16_t *pr = nullptr, *pg = nullptr, *pb = nullptr;
            if (!TIFFGetField(t.get(), TIFFTAG_COLORMAP, &pr, &pg, &pb)) fail("no colour map");
            for (int i = 0; i < (1 << bps); i++)
                raw.palette.push_back({uint8_t(pr[i] >> 8), uint8_t(pg[i] >> 8), uint8_t(pb[i] >> 8), 255});
        } else if (grey) {
            raw.kind = Kind::Gray;
            raw.depth = bps == 16 ? 16 : 8;
        } else {
            // A fourth sample that is not declared as alpha is ignored.
            const bool alpha = spp == 4 && extra >= 1 && extraTypes &&
                               (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
            raw.kind = Kind::Color;
            raw.channels = alpha ? 4 : 3;
            raw.depth = bps;
            raw.premul = alpha && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
        }
        const std::size_t bytesPerSample = static_cast<std::size_t>(raw.depth / 8);
        const std::size_t ch = static_cast<std::size_t>(raw.channels);
        const std::size_t outLine = static_cast<std::size_t>(w) * ch * bytesPerSample;
        const bool invert = grey && photometric == PHOTOMETRIC_MINISWHITE;
        const uint32_t maxv = bps >= 16 ? 65535 : (1u << bps) - 1;
        sm.px = ch * bytesPerSample;
        std::vector<uint8_t> kept;
        if (sm.reduces()) kept.resize(outLine);
        for (uint32_t y = 0; y < h; y++) {
            if (TIFFReadScanline(t.get(), line.data(), y, 0) < 0) fail("cannot read the pixels");
            // Allocated once the first row has been read, so a few bytes that declare a large
            // picture fail before the buffer exists.
            if (y == 0) keep.begin(sm.outW, sm.outH, sm.px);
            const int64_t at = sm.keptRow(y);
            if (at < 0) continue;
            uint8_t* dst = sm.reduces() ? kept.data() : keep.at(at);
            for (std::size_t x = 0; x < w; x++) {
                if (bps == 16) {
                    for (std::size_t c = 0; c < ch; c++) {
                        uint16_t v;
                        std::memcpy(&v, line.data() + 2 * (x * spp + c), 2);  // native order from libtiff
                        if (invert) v = static_cast<uint16_t>(65535 - v);
                        uint8_t* d = dst + (x * ch + c) * 2;
                        d[0] = static_cast<uint8_t>(v >> 8), d[1] = static_cast<uint8_t>(v);
                    }
                } else if (bps == 8) {
                    for (std::size_t c = 0; c < ch; c++) {
                        const uint8_t v = line[x * spp + c];
                        dst[x * ch + c] = invert ? static_cast<uint8_t>(255 - v) : v;
                    }
                } else {
                    const std::size_t bit = x * bps;
                    uint32_t v = (line[bit / 8] >> (8 - bps - bit % 8)) & maxv;
                    if (invert) v = maxv - v;
                    dst[x] = static_cast<uint8_t>(paletted ? v : v * 255 / maxv);
                }
            }
            if (sm.reduces()) sm.pick(keep.at(at), kept.data());
            keep.done(at);
        }
        keep.end();
        return raw;
    }

    char why[1024] = "";
    if (!TIFFRGBAImageOK(t.get(), why)) failDecode(std::string("tiff: ") + why);
    // This reader gives the whole picture at once: a reduced read is bounded by that copy.
    if (sm.reduces() && static_cast<std::size_t>(w) * h * 4 > kMaxWholeCopy)
        failLimit("tiff: a picture of this layout and size can't be read; save it in strips, without tiles");
    std::vector<uint32_t> px(static_cast<std::size_t>(w) * h);
    if (!TIFFReadRGBAImageOriented(t.get(), w, h, px.data(), ORIENTATION_TOPLEFT, 1)) fail("cannot read the pixels");
    raw.kind = photometric == PHOTOMETRIC_RGB ? Kind::Color : Kind::Other;
    raw.channels = 4;
    raw.premul = true;  // the RGBA reader premultiplies alpha
    if (sm.reduces()) {
        std::vector<uint32_t> keptPx(static_cast<std::size_t>(sm.outW * sm.outH));
        for (int64_t i = 0; i < sm.outH; i++)
            for (int64_t j = 0; j < sm.outW; j++)
                keptPx[static_cast<std::size_t>(i * sm.outW + j)] =
                    px[static_cast<std::size_t>(sm.rowOf(i) * w + sm.colOf(j))];
        px = std::move(keptPx);
        raw.w = sm.outW;
        raw.h = sm.outH;
    }
    raw.data.resize(px.size() * 4);
    for (std::size_t i = 0; i < px.size(); i++) {
        const uint32_t p = px[i];
        raw.data[4 * i] = static_cast<uint8_t>(TIFFGetR(p));
        raw.data[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(p));
        raw.data[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(p));
        raw.data[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(p));
    }
    keep.whole();
    return raw;
}

// ---- WebP ---------------------------------------------------------------------------------

Raw decodeWebP(std::span<const uint8_t> bytes, const Plan& plan) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK) failDecode("webp: invalid format");
    if (f.has_animation) failDecode("webp: animated pictures are not supported");
    checkSize(f.width, f.height);
    // Whole and scaled alike, the library decodes every pixel: three units each.
    Sampler sm = sampling(plan, f.width, f.height, 3);
    sm.px = 4;
    Raw raw;
    raw.channels = 4;
    // A WebP is at most 16383 pixels a side: the whole kept picture is held as the library
    // delivers it, and made grey afterwards.
    raw.w = sm.outW;
    raw.h = sm.outH;
    raw.data.resize(static_cast<std::size_t>(raw.w * raw.h) * 4);
    if (sm.reduces()) {
        // The library scales as it decodes, a few rows at a time.
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) failDecode("webp: cannot decode the picture");
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(raw.w);
        config.options.scaled_height = static_cast<int>(raw.h);
        config.output.colorspace = MODE_RGBA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = raw.data.data();
        config.output.u.RGBA.stride = static_cast<int>(raw.w * 4);
        config.output.u.RGBA.size = raw.data.size();
        if (WebPDecode(bytes.data(), bytes.size(), &config) != VP8_STATUS_OK)
            failDecode("webp: cannot decode the picture");
    } else {
        const int stride = f.width * 4;
        if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), raw.data.data(), raw.data.size(), stride))
            failDecode("webp: cannot decode the picture");
    }
    if (f.format == 2) {
        raw.kind = Kind::Color;  // lossless: plain 8-bit colours with alpha
    } else {
        // Lossy pictures are luma and chroma: the colour is kept and the alpha dropped.
        raw.kind = Kind::Other;
        for (std::size_t i = 3; i < raw.data.size(); i += 4) raw.data[i] = 255;
    }
    Keep(raw, plan).whole();
    return raw;
}

// ---- JPEG through the general road --------------------------------------------------------

Raw decodeJPEGGeneral(std::span<const uint8_t> bytes, const Plan& plan) {
    pil::JPEGResult r = pil::DecodeJPEG(bytes, false, 1, plan.work);
    if (r.Err) failDecode(r.Err->Msg());
    if (!r.Ok || !r.Im) failDecode("jpeg: unsupported picture");
    Raw raw;
    raw.w = r.Im->W;
    raw.h = r.Im->H;
    raw.kind = r.Im->Mode == "L" ? Kind::Gray : Kind::Other;
    raw.channels = r.Im->Mode == "L" ? 1 : 4;
    raw.data = r.Im->Bytes();
    Keep(raw, plan).whole();
    return raw;
}

bool startsWith(std::span<const uint8_t> b, std::string_view s) {
    return b.size() >= s.size() && std::memcmp(b.data(), s.data(), s.size()) == 0;
}

Raw decodeGeneral(std::span<const uint8_t> b, const Plan& plan) {
    if (startsWith(b, std::string_view(reinterpret_cast<const char*>(kPngSignature), 8))) return decodePNG(b, plan);
    if (b.size() >= 6 && startsWith(b, "GIF8") && b[5] == 'a') return decodeGIF(b, plan);
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return decodeJPEGGeneral(b, plan);
    if (b.size() >= 10 && startsWith(b, "BM") && b[6] == 0 && b[7] == 0 && b[8] == 0 && b[9] == 0)
        return decodeBMP(b, plan);
    if (startsWith(b, std::string_view("II*\0", 4)) || startsWith(b, std::string_view("MM\0*", 4)))
        return decodeTIFF(b, plan);
    if (b.size() >= 15 && startsWith(b, "RIFF") && std::memcmp(b.data() + 8, "WEBPVP8", 7) == 0)
        return decodeWebP(b, plan);
    failDecode("image: unknown format");
}

// ---- EXIF orientation ---------------------------------------------------------------------

int64_t tiffOrientation(std::span<const uint8_t> t) {
    if (t.size() < 8) return 1;
    bool little;
    if (t[0] == 'I' && t[1] == 'I')
        little = true;
    else if (t[0] == 'M' && t[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](std::size_t p) {
        return little ? uint32_t(t[p]) | uint32_t(t[p + 1]) << 8 : uint32_t(t[p]) << 8 | uint32_t(t[p + 1]);
    };
    auto u32 = [&](std::size_t p) {
        return little ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
    };
    const uint64_t off = u32(4);
    if (off + 2 > t.size()) return 1;
    const uint32_t n = u16(static_cast<std::size_t>(off));
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t e = off + 2 + uint64_t(i) * 12;
        if (e + 12 > t.size()) return 1;
        if (u16(static_cast<std::size_t>(e)) == 0x0112) return u16(static_cast<std::size_t>(e + 8));
    }
    return 1;
}

int64_t exifOrientation(std::span<const uint8_t> b) {
    const std::size_t n = b.size();
    if (n > 4 && b[0] == 0xFF && b[1] == 0xD8) {
        std::size_t p = 2;
        for (;;) {
            if (p + 4 > n || b[p] != 0xFF || b[p + 1] == 0xDA || b[p + 1] == 0xD9) return 1;
            const std::size_t len = std::size_t(b[p + 2]) << 8 | b[p + 3];
            if (len < 2) return 1;
            const std::size_t end = std::min(n, p + 2 + len);
            const auto seg = b.subspan(p + 4, end - (p + 4));
            if (b[p + 1] == 0xE1 && seg.size() >= 6 && std::memcmp(seg.data(), "Exif\0\0", 6) == 0)
                return tiffOrientation(seg.subspan(6));
            p += 2 + len;
        }
    }
    if (isPNG(b)) {
        std::size_t p = 8;
        while (p + 8 <= n) {
            const uint64_t len = uint64_t(b[p]) << 24 | uint64_t(b[p + 1]) << 16 | uint64_t(b[p + 2]) << 8 | b[p + 3];
            if (p + 8 + len > n) return 1;
            const auto type = b.subspan(p + 4, 4);
            auto data = b.subspan(p + 8, static_cast<std::size_t>(len));
            if (std::memcmp(type.data(), "eXIf", 4) == 0) {
                if (data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0) data = data.subspan(6);
                return tiffOrientation(data);
            }
            if (std::memcmp(type.data(), "IDAT", 4) == 0) return 1;
            p += 12 + static_cast<std::size_t>(len);
        }
        return 1;
    }
    return 1;
}

// The size in a JPEG's frame header, or 0 × 0 when there is none before the first scan.
std::pair<int64_t, int64_t> jpegSize(std::span<const uint8_t> b) {
    std::size_t p = 2;
    while (p + 4 <= b.size() && b[p] == 0xFF) {
        const uint8_t m = b[p + 1];
        if (m == 0xFF) {
            p++;
            continue;
        }
        if (m == 0xDA || m == 0xD9) break;
        const std::size_t len = std::size_t(b[p + 2]) << 8 | b[p + 3];
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame && p + 9 <= b.size() && len >= 7)
            return {int64_t(b[p + 7]) << 8 | b[p + 8], int64_t(b[p + 5]) << 8 | b[p + 6]};
        if (len < 2) break;
        p += 2 + len;
    }
    return {0, 0};
}

// The scale a large JPEG is decoded at: the smallest that still gives twice what is needed
// (what is needed, when twice would be more than a picture decoded whole).
int jpegDenom(const Plan& plan, int64_t w, int64_t h) {
    if (plan.fn == nullptr || !*plan.fn || w <= 0 || h <= 0) return 1;
    const Need need = (*plan.fn)(w, h, plan.orientation);
    if (w * h <= kWholeJPEGUpTo) return 1;
    auto scale = [&](int64_t times) {
        for (const int d : {8, 4, 2}) {
            const bool wide = need.w <= 0 || (w + d - 1) / d >= times * need.w;
            const bool tall = need.h <= 0 || (h + d - 1) / d >= times * need.h;
            if (wide && tall) return d;
        }
        return 1;
    };
    const int d = scale(2);
    // As for other pictures: a large need is met at its own size.
    if (((w + d - 1) / d) * ((h + d - 1) / d) > kWholeJPEGUpTo) return scale(1);
    return d;
}

}  // namespace

Source Decode(std::span<const uint8_t> data, bool grey, const Planner& planner, pil::Budget* work) {
    Plan plan{&planner, exifOrientation(data), work, grey, data};
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        const auto [fw, fh] = jpegSize(data);
        // Sizes the header declares are judged by the decoder first; a refusal of the planner
        // is only asked for a picture the decoder would read.
        const int denom = fw * fh <= pil::kMaxPicturePixels ? jpegDenom(plan, fw, fh) : 1;
        pil::JPEGResult r = pil::DecodeJPEG(data, grey, denom, work);
        if (r.Err) {
            const std::string msg = r.Err->Msg();
            if (msg == "image file is truncated") throw OpenError("the JPEG file is cut short");
            // Limits are not damage: say which one it is.
            if (msg == pil::kPictureTooLarge) failLimit(msg, kScaleDown);
            if (msg == pil::kProgressiveTooLarge) failLimit(msg);
            if (msg == pil::kTooManyScans) failLimit(msg, "save it again as a baseline JPEG, not a progressive one");
            throw OpenError("the JPEG data is damaged");
        }
        if (r.Ok && r.Im) {
            Source s;
            s.Mode = r.Im->Mode;
            s.Im = std::move(*r.Im);
            s.Orientation = plan.orientation;
            s.FileW = fw > 0 ? fw : s.Im.W;
            s.FileH = fh > 0 ? fh : s.Im.H;
            if (fw <= 0 && planner) planner(s.FileW, s.FileH, s.Orientation);
            return s;
        }
    }
    int64_t fw = 0, fh = 0;
    const Planner keep = [&](int64_t w, int64_t h, int64_t o) {
        fw = w, fh = h;
        return planner ? planner(w, h, o) : Need{};
    };
    Plan seen = plan;
    seen.fn = &keep;
    Raw raw = decodeGeneral(data, seen);
    Source s;
    if (grey) {
        // Made grey as it was decoded: the grey picture is all there is.
        s.Mode = "L";
        s.Im = std::move(raw.grey);
        s.Orientation = plan.orientation;
    } else {
        s = makeSource(raw, data, plan.orientation);
    }
    s.FileW = fw > 0 ? fw : s.Im.W;
    s.FileH = fh > 0 ? fh : s.Im.H;
    return s;
}

pil::Image Reduce(pil::Image im, Need need, bool small) {
    Sampler sm;
    sm.W = im.W, sm.H = im.H, sm.outW = im.W, sm.outH = im.H;
    if (small || im.W * im.H > kWholeUpTo) keepFor(sm, need);
    if (!sm.reduces()) return im;
    sm.px = static_cast<std::size_t>(im.PixelSize());
    pil::Image out = pil::New(im.Mode, sm.outW, sm.outH, 0);
    for (int64_t i = 0; i < sm.outH; i++) sm.pick(out.row(i), im.row(sm.rowOf(i)));
    return out;
}

Source Source::ExifTranspose() const {
    static constexpr int kOps[9] = {-1, -1, 0, 3, 1, 5, 4, 6, 2};
    Source s = *this;
    if (Orientation >= 2 && Orientation <= 8) {
        s.Im = Im.TransposeOp(kOps[Orientation]);
        s.Orientation = 1;
    }
    return s;
}

pil::Image Source::RGBA() const {
    if (Mode == "P") {
        pil::Image out = pil::New("RGBA", Im.W, Im.H, 0);
        const uint8_t* in = Im.data();
        uint8_t* o = out.data();
        for (std::size_t i = 0, n = Im.size(); i < n; i++) std::memcpy(o + 4 * i, Palette[in[i]].data(), 4);
        return out;
    }
    if (Mode == "RGBA") return Im;
    return Im.ConvertDither("RGBA", 3);
}

pil::Image Source::ToL() const {
    if (Mode == "P" || Mode == "LA" || Mode == "RGBA") {
        const pil::Image white = pil::New("RGBA", Im.W, Im.H, 0xFFFFFFFFu);
        return pil::AlphaComposite(white, RGBA()).ConvertDither("L", 3);
    }
    return Im.ConvertDither("L", 3);
}

}  // namespace render
