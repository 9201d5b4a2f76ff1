#include "pil/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "pil/arith.h"
#include "pil/freetype.h"
#include "pil/vec16.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace pil {

std::function<std::string(std::string_view)> LayoutHook;

namespace fontimpl {

// A parsed font file, shared by every size opened from the same bytes: reading the file and
// the autohinter's survey of all its characters happen once, not once a size (a fit block
// tries dozens). FreeType objects are not thread-safe, so every call on them holds mu (taken
// inside a font's lock).
struct FaceFile {
    FontFile bytes;  // FreeType reads the face from these
    std::mutex mu;
    ft::Library lib;
    ft::Face face;
    bool hasMap = false;
};

// One scaled size of a face file, shared by a font and all its copies. The autohinter scales
// its measures of the face afresh for the size of every glyph it loads, so a glyph comes out
// the same whichever sizes were loaded before it.
struct FaceData {
    std::shared_ptr<FaceFile> file;
    ft::Size size;
    ft::Stroker stroker;  // made on the first stroke
    FT_Pos ascender = 0;
    FT_Pos descender = 0;
    int64_t xppem = 0;
    int64_t yppem = 0;

    FaceData() = default;
    FaceData(const FaceData&) = delete;
    FaceData& operator=(const FaceData&) = delete;
    // The size and stroker belong to the shared face: they go under its lock.
    ~FaceData() {
        if (!file) return;
        std::lock_guard<std::mutex> lock(file->mu);
        stroker.reset();
        size.reset();
    }
};

// A grey rendering: Left and Top place its top-left corner relative to the glyph origin (Top
// upward); no bytes when it is empty or could not be rendered.
struct Bitmap {
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t rows = 0;
    std::vector<uint8_t> bytes;
};

struct Glyph {
    ft::Glyph g;          // hinted outline, sheared for a slanted font
    int64_t advance = 0;  // 26.6, widened for a bold font
    int64_t cb[4] = {};   // xMin, yMin, xMax, yMax in pixels, yMax upward
    bool hasBm = false;
    bool bmErr = false;
    Bitmap bm;
    std::map<int64_t, Bitmap> stroke;  // by radius (26.6)
};

struct GlyphInfo {
    uint32_t index;
    int64_t xAdvance;  // 26.6
    Glyph* g;
    Font* f;  // the font that owns the glyph: this one or a fallback
};

// A laid-out text; keeps the fallback fonts it borrowed glyphs from alive.
struct Laid {
    std::vector<GlyphInfo> glyphs;
    std::vector<FontPtr> keep;
};

}  // namespace fontimpl

struct Font::Cache {
    std::mutex mu;  // guards glyphs and the bitmaps inside them
    std::unordered_map<uint32_t, std::unique_ptr<fontimpl::Glyph>> glyphs;
};

using fontimpl::Bitmap;
using fontimpl::FaceData;
using fontimpl::FaceFile;
using fontimpl::Glyph;
using fontimpl::GlyphInfo;
using fontimpl::Laid;

namespace {

constexpr FT_Int32 kLoadFlags = FT_LOAD_FORCE_AUTOHINT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL;

// Units of the render's budget a byte of text costs to lay out, and a layout besides (its
// lists made, the face looked up).
constexpr double kLayoutUnits = 40;
constexpr int64_t kLayoutCallUnits = 150;

[[noreturn]] void ftError() { throw Error("freetype error"); }

const char* const kNotFont = "the font file isn't a TrueType or OpenType font";

uint32_t be32(std::string_view d, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(d[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

bool outlineTag(std::string_view d, std::size_t at) {
    if (at > d.size() || d.size() - at < 4) return false;
    std::string_view tag = d.substr(at, 4);
    return tag == std::string_view("\0\1\0\0", 4) || tag == "true";
}

// Only TrueType-outline fonts (face 0 of a collection) with the tables the glyph loader needs.
bool isTrueType(std::string_view d) {
    std::size_t off = 0;
    if (d.size() >= 16 && d.substr(0, 4) == "ttcf") {
        if (be32(d, 8) == 0) return false;
        off = be32(d, 12);
    }
    if (!outlineTag(d, off) || d.size() - off < 12) return false;
    std::size_t n = (static_cast<unsigned char>(d[off + 4]) << 8) | static_cast<unsigned char>(d[off + 5]);
    std::size_t dir = off + 12;
    if ((d.size() - dir) / 16 < n) return false;
    int found = 0;
    for (std::size_t i = 0; i < n; i++) {
        std::string_view tag = d.substr(dir + 16 * i, 4);
        const char* need[] = {"head", "hhea", "maxp", "glyf", "loca"};
        for (int k = 0; k < 5; k++)
            if (tag == need[k]) found |= 1 << k;
    }
    return found == 0x1f;
}

// The encoding record to use: a full-Unicode table first, then a BMP one; the first record
// wins among equals. FreeType's own choice differs for some fonts.
int charmapScore(FT_CharMap cm) {
    FT_Long format = FT_Get_CMap_Format(cm);
    int p = cm->platform_id, e = cm->encoding_id;
    if (format == 12 && ((p == 3 && e == 10) || (p == 0 && (e == 4 || e == 6)))) return 2;
    if (format == 4 && ((p == 3 && e == 1) || p == 0)) return 1;
    return 0;
}

int64_t pixel(int64_t v) { return (v + 32) >> 6; }
int64_t floor64(int64_t v) { return v >> 6; }
int64_t ceil64(int64_t v) { return (v + 63) >> 6; }

// Halves away from zero, for values already bounded to the int64 range.
int64_t roundI(double v) { return static_cast<int64_t>(std::round(v)); }

// Copies a rendered FreeType bitmap into ours, row after row without padding.
void copyBitmap(const FT_Bitmap& src, Bitmap& dst) {
    dst.width = src.width;
    dst.rows = src.rows;
    dst.bytes.clear();
    if (src.width == 0 || src.rows == 0 || !src.buffer || src.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    dst.bytes.resize(static_cast<std::size_t>(src.width) * src.rows);
    for (unsigned y = 0; y < src.rows; y++) {
        const unsigned char* row = src.pitch >= 0 ? src.buffer + static_cast<std::ptrdiff_t>(y) * src.pitch
                                                  : src.buffer + static_cast<std::ptrdiff_t>(src.rows - 1 - y) * -src.pitch;
        std::memcpy(dst.bytes.data() + static_cast<std::size_t>(y) * src.width, row, src.width);
    }
}

// Renders an outline glyph into grey levels, with its pixel box from the outline's control
// box. Refuses (no bytes, size kept) a bitmap wider or taller than the limits.
Bitmap renderOutline(FT_Glyph g, int64_t maxW, int64_t maxH) {
    Bitmap out;
    FT_BBox box;
    FT_Outline_Get_CBox(&reinterpret_cast<FT_OutlineGlyph>(g)->outline, &box);
    out.left = floor64(box.xMin);
    out.top = ceil64(box.yMax);
    out.width = ceil64(box.xMax) - floor64(box.xMin);
    out.rows = ceil64(box.yMax) - floor64(box.yMin);
    if (out.width <= 0 || out.rows <= 0 || out.width > maxW || out.rows > maxH) return out;
    FT_Glyph copy = nullptr;
    if (FT_Glyph_Copy(g, &copy)) return out;
    ft::Glyph owned(copy);
    FT_Glyph bm = owned.release();
    FT_Error err = FT_Glyph_To_Bitmap(&bm, FT_RENDER_MODE_NORMAL, nullptr, 1);
    owned = ft::Glyph(bm);  // To_Bitmap replaced (or kept) the glyph; either way we free it
    if (err || bm->format != FT_GLYPH_FORMAT_BITMAP) return out;
    auto* b = reinterpret_cast<FT_BitmapGlyph>(bm);
    out.left = b->left;
    out.top = b->top;
    copyBitmap(b->bitmap, out);
    return out;
}

// Synthetic bold: every row smeared n pixels to the right (the largest of the n + 1 bytes
// ending at each column).
Bitmap smear(Bitmap b, int64_t n) {
    if (n <= 0 || b.bytes.empty() || b.width == 0) return b;
    Bitmap out;
    out.left = b.left;
    out.top = b.top;
    out.width = b.width + n;
    out.rows = b.rows;
    out.bytes.assign(static_cast<std::size_t>(out.width * out.rows), 0);
    for (int64_t y = 0; y < b.rows; y++) {
        const uint8_t* src = b.bytes.data() + y * b.width;
        uint8_t* dst = out.bytes.data() + y * out.width;
        for (int64_t x = 0; x < out.width; x++) {
            uint8_t m = 0;
            for (int64_t k = std::max<int64_t>(0, x - n); k <= std::min(x, b.width - 1); k++) m = std::max(m, src[k]);
            dst[x] = m;
        }
    }
    return out;
}

struct Box {
    int64_t w, h, ox, oy;
};

}  // namespace

// ---- opening and copies ----

Font::Font(Key, std::shared_ptr<FaceData> face, double size)
    : Size(size), face_(std::move(face)), cache_(std::make_unique<Cache>()) {}

Font::~Font() = default;

namespace {

// The parsed face of the bytes: the one already open while any font uses it, else a new one.
std::shared_ptr<FaceFile> faceFile(FontFile data) {
    static std::mutex mu;
    // By where the bytes lie: a live entry keeps its bytes, so the place can't be reused
    // while it lives.
    using Place = std::pair<const char*, std::size_t>;
    static std::map<Place, std::weak_ptr<FaceFile>> open;
    const Place place{data.Bytes.data(), data.Bytes.size()};
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = open.find(place); it != open.end()) {
        if (auto f = it->second.lock()) return f;
    }
    auto file = std::make_shared<FaceFile>();
    file->bytes = std::move(data);
    if (FT_Init_FreeType(file->lib.out())) ftError();
    const std::string_view bytes = file->bytes.Bytes;
    if (FT_New_Memory_Face(file->lib.get(), reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, file->face.out()))
        throw Error(kNotFont);
    FT_Face face = file->face.get();
    if (!FT_IS_SCALABLE(face)) throw Error(kNotFont);
    int best = 0;
    FT_CharMap chosen = nullptr;
    for (FT_Int i = 0; i < face->num_charmaps; i++) {
        int s = charmapScore(face->charmaps[i]);
        if (s > best) {
            best = s;
            chosen = face->charmaps[i];
        }
    }
    if (chosen && FT_Set_Charmap(face, chosen) == 0) file->hasMap = true;
    // Entries of faces no font uses any more go, so a long-running studio keeps no list.
    std::erase_if(open, [](const auto& e) { return e.second.expired(); });
    open[place] = file;
    return file;
}

}  // namespace

FontPtr OpenFont(FontFile data, double size) {
    if (!isTrueType(data.Bytes)) throw Error(kNotFont);
    float fsize = static_cast<float>(size);
    if (!std::isfinite(size) || !(size <= kMaxFontSize) || !(fsize * 64.0f >= 1.0f))
        throw Error("invalid font size");
    auto fd = std::make_shared<FaceData>();
    fd->file = faceFile(std::move(data));
    std::lock_guard<std::mutex> lock(fd->file->mu);
    FT_Face face = fd->file->face.get();
    if (FT_New_Size(face, fd->size.out())) ftError();
    if (FT_Activate_Size(fd->size.get())) ftError();
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    req.height = static_cast<FT_Long>(fsize * 64.0f);
    req.width = req.height;
    if (FT_Request_Size(face, &req)) throw Error("invalid font size");
    const FT_Size_Metrics& m = fd->size->metrics;
    fd->ascender = m.ascender;
    fd->descender = m.descender;
    fd->xppem = m.x_ppem;
    fd->yppem = m.y_ppem;
    return std::make_shared<Font>(Font::Key{}, std::move(fd), size);
}

FontPtr OpenFont(std::string_view data, double size) {
    return OpenFont(std::make_shared<const std::string>(data), size);
}

FontPtr OpenFont(std::shared_ptr<const std::string> data, double size) {
    if (!data) throw Error(kNotFont);
    const std::string_view bytes = *data;
    return OpenFont(FontFile{bytes, std::move(data)}, size);
}

FontPtr Font::WithFallback(FallbackFunc fallback, MissingFunc missing) const {
    auto f = std::make_shared<Font>(Key{}, face_, Size);
    f->fallback_ = std::move(fallback);
    f->missing_ = std::move(missing);
    f->bolden_ = bolden_;
    f->slant_ = slant_;
    return f;
}

FontPtr Font::Synthetic(int64_t bolden, double slant) const {
    auto f = std::make_shared<Font>(Key{}, face_, Size);
    f->fallback_ = fallback_;
    f->missing_ = missing_;
    f->bolden_ = bolden;
    f->slant_ = slant;
    return f;
}

int64_t Font::GetMetrics() const { return pixel(face_->ascender); }

uint32_t Font::charIndex(char32_t c) const {
    if (!face_->file->hasMap) return 0;
    std::lock_guard<std::mutex> lock(face_->file->mu);
    return FT_Get_Char_Index(face_->file->face.get(), c);
}

bool Font::Has(char32_t c) const { return charIndex(c) != 0; }

// ---- glyphs ----

Glyph& Font::glyph(uint32_t index) {
    std::lock_guard<std::mutex> lock(cache_->mu);
    auto& slot = cache_->glyphs[index];
    if (slot) return *slot;
    auto g = std::make_unique<Glyph>();
    {
        std::lock_guard<std::mutex> faceLock(face_->file->mu);
        FT_Face face = face_->file->face.get();
        FT_UInt load = index < static_cast<FT_ULong>(face->num_glyphs) ? index : 0;
        if (FT_Activate_Size(face_->size.get()) || FT_Load_Glyph(face, load, kLoadFlags)) {
            cache_->glyphs.erase(index);
            ftError();
        }
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FT_Get_Glyph(face->glyph, g->g.out())) {
            cache_->glyphs.erase(index);
            ftError();
        }
        g->advance = face->glyph->metrics.horiAdvance;
    }
    FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(g->g.get())->outline;
    if (bolden_ > 0 || slant_ != 0) {
        for (int i = 0; i < outline.n_points; i++) {
            FT_Vector& p = outline.points[i];
            p.x += static_cast<FT_Pos>(std::round(static_cast<double>(p.y) * slant_));
        }
        g->advance += bolden_ * 64;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    g->cb[0] = floor64(box.xMin);
    g->cb[1] = floor64(box.yMin);
    g->cb[2] = ceil64(box.xMax) + bolden_;
    g->cb[3] = ceil64(box.yMax);
    slot = std::move(g);
    return *slot;
}

const Bitmap& Font::bitmap(Glyph& g) {
    std::lock_guard<std::mutex> lock(cache_->mu);
    if (!g.hasBm) {
        Bitmap b;
        {
            std::lock_guard<std::mutex> faceLock(face_->file->mu);
            b = renderOutline(g.g.get(), 10 * face_->xppem, 10 * face_->yppem);
        }
        g.bm = smear(std::move(b), bolden_);
        g.bmErr = g.bm.width > 0 && g.bm.rows > 0 && g.bm.bytes.empty();
        g.hasBm = true;
    }
    if (g.bmErr) ftError();
    return g.bm;
}

const Bitmap& Font::strokeBitmap(Glyph& g, int64_t radius) {
    std::lock_guard<std::mutex> lock(cache_->mu);
    auto it = g.stroke.find(radius);
    if (it != g.stroke.end()) return it->second;
    Bitmap b;
    {
        std::lock_guard<std::mutex> faceLock(face_->file->mu);
        if (!face_->stroker && FT_Stroker_New(face_->file->lib.get(), face_->stroker.out())) ftError();
        FT_Stroker_Set(face_->stroker.get(), radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        FT_Glyph copy = nullptr;
        if (FT_Glyph_Copy(g.g.get(), &copy)) ftError();
        FT_Error err = FT_Glyph_StrokeBorder(&copy, face_->stroker.get(), 0, 1);
        ft::Glyph stroked(copy);
        if (err || !copy || copy->format != FT_GLYPH_FORMAT_OUTLINE) ftError();
        // The stroke adds its radius on every side of what a plain glyph may cover.
        int64_t extra = 2 * ceil64(radius) + 2;
        b = renderOutline(stroked.get(), 10 * face_->xppem + extra, 10 * face_->yppem + extra);
    }
    if (b.width > 0 && b.rows > 0 && b.bytes.empty()) ftError();
    return g.stroke.emplace(radius, smear(std::move(b), bolden_)).first->second;
}

// ---- layout and measuring ----

Laid Font::layout(std::string_view text) {
    // At most four bytes a code point: a shorter text needs no counting.
    if (text.size() > kMaxTextLength && text::RuneCount(text) > kMaxTextLength)
        throw Error("too many characters in string");
    // Every measure and mask lays its text out: each code point is shaped, looked up in the
    // face (and the fallbacks, for one it lacks) and its glyph found, some tens of units.
    Charge(Spend::Text, Dots(kLayoutUnits, static_cast<double>(text.size())) + kLayoutCallUnits);
    std::string hooked;
    if (LayoutHook) {
        hooked = LayoutHook(text);
        text = hooked;
    }
    std::u32string cps = text::Decode(text);
    Laid out;
    out.glyphs.reserve(cps.size());
    for (char32_t c : cps) {
        // Joiners, direction marks, the soft hyphen and their kind have steered shaping and
        // order by now; they are no glyph of their own, whatever a face draws for them.
        if (text::IsDefaultIgnorable(c)) continue;
        Font* owner = this;
        uint32_t index = charIndex(c);
        if (index == 0 && fallback_) {
            bool found = false;
            for (FontPtr& f : fallback_(c)) {
                if (!f) continue;
                uint32_t fi = f->charIndex(c);
                if (fi != 0) {
                    owner = f.get();
                    index = fi;
                    out.keep.push_back(std::move(f));
                    found = true;
                    break;
                }
            }
            if (!found && missing_) missing_(c);
        }
        Glyph& g = owner->glyph(index);
        out.glyphs.push_back({index, g.advance, &g, owner});
    }
    return out;
}

namespace {

Box boxOf(const Laid& laid, std::string_view anchor, const FaceData& face) {
    if (anchor.empty()) anchor = "la";
    if (anchor.size() != 2) throw Error("bad anchor specified");
    int64_t pen = 0, xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    for (const auto& gi : laid.glyphs) {
        int64_t px = pixel(pen);
        pen += gi.xAdvance;
        xMax = std::max(xMax, pixel(pen));
        const int64_t* cb = gi.g->cb;
        xMax = std::max(xMax, cb[2] + px);
        xMin = std::min(xMin, cb[0] + px);
        yMax = std::max(yMax, cb[3]);
        yMin = std::min(yMin, cb[1]);
    }
    int64_t xa = 0, ya = 0;
    if (!laid.glyphs.empty()) {
        switch (anchor[0]) {
        case 'l': xa = 0; break;
        case 'm': xa = pixel(pen / 2); break;
        case 'r': xa = pixel(pen); break;
        default: throw Error("bad anchor specified");
        }
        switch (anchor[1]) {
        case 'a': ya = pixel(face.ascender); break;
        case 't': ya = yMax; break;
        case 'm': ya = pixel((face.ascender + face.descender) / 2); break;
        case 's': ya = 0; break;
        case 'b': ya = yMin; break;
        case 'd': ya = pixel(face.descender); break;
        default: throw Error("bad anchor specified");
        }
    }
    return {xMax - xMin, yMax - yMin, xMin - xa, ya - yMax};
}

}  // namespace

double Font::GetLength(std::string_view text) {
    Laid laid = layout(text);
    // 64 bits: a 32-bit sum would wrap past 2^31 units and call a long text short.
    int64_t sum = 0;
    for (const auto& gi : laid.glyphs) sum += gi.xAdvance;
    return static_cast<double>(sum) * (1.0 / 64);
}

std::array<double, 4> Font::GetBBox(std::string_view text, std::string_view mode, double strokeWidth,
                                    std::string_view anchor) {
    Laid laid = layout(text);
    Box b = boxOf(laid, anchor, *face_);
    double s = strokeWidth;
    double left = static_cast<double>(b.ox) - s;
    double top = static_cast<double>(b.oy) - s;
    double right = (static_cast<double>(b.w) + left) + 2 * s;
    double bottom = (static_cast<double>(b.h) + top) + 2 * s;
    return {left, top, right, bottom};
}

// ---- masks ----

FontMask Font::render(std::string_view text, double strokeWidth, std::string_view anchor, double startX,
                      double startY, const Window* window, Budget* work) {
    if (!std::isfinite(strokeWidth) || strokeWidth < 0 || strokeWidth > kMaxStrokeWidth)
        throw Error("stroke width out of range");
    if (!std::isfinite(startX) || !std::isfinite(startY) || std::fabs(startX) >= 1 || std::fabs(startY) >= 1)
        throw Error("text position out of range");
    Laid laid = layout(text);
    Box box = boxOf(laid, anchor, *face_);

    float s = static_cast<float>(strokeWidth);
    float sx = static_cast<float>(startX);
    float sy = static_cast<float>(startY);
    float sumX = s + s + sx;
    float sumY = s + s + sy;
    int64_t W = box.w + static_cast<int64_t>(std::ceil(static_cast<double>(sumX)));
    int64_t H = box.h + static_cast<int64_t>(std::ceil(static_cast<double>(sumY)));
    FontMask out;
    out.X = roundI(static_cast<double>(static_cast<float>(box.ox) - s));
    out.Y = roundI(static_cast<double>(static_cast<float>(box.oy) - s));
    // The part of the whole mask that is made: all of it, or where it meets the window. The
    // glyphs are placed as in the whole mask, so every pixel made is the one it would hold.
    int64_t cx = 0, cy = 0, cw = std::max<int64_t>(W, 0), ch = std::max<int64_t>(H, 0);
    if (window != nullptr && W > 0 && H > 0 && W > kMaxWholeMask / H) {
        // Pen positions are within 1e15 (Draw::Text) and images within 2^31 a side, so no sum
        // here overflows.
        auto span = [](int64_t at, int64_t len, int64_t from, int64_t n, int64_t& start, int64_t& count) {
            const int64_t lo = std::clamp(from - at, int64_t(0), len);
            const int64_t hi = std::clamp(from - at + std::max<int64_t>(n, 0), lo, len);
            start = lo;
            count = hi - lo;
        };
        span(out.X, W, window->X, window->W, cx, cw);
        span(out.Y, H, window->Y, window->H, cy, ch);
        out.X += cx;
        out.Y += cy;
    }
    // Units of about a nanosecond: the mask is cleared at a quarter of one a dot.
    Charge(work, Spend::Glyphs, Dots(static_cast<double>(cw) / 4, static_cast<double>(ch)));
    out.Mask = New("L", cw, ch, 0);
    if (laid.glyphs.empty() || cw <= 0 || ch <= 0) return out;

    float r64 = 64.0f * s;
    int64_t radius = s != 0 ? roundI(static_cast<double>(r64)) : 0;

    int64_t pen = 0, xMin = 0, yMax = 0;
    for (const auto& gi : laid.glyphs) {
        int64_t px = pixel(pen);
        pen += gi.xAdvance;
        const Bitmap& b = gi.f->bitmap(*gi.g);
        yMax = std::max(yMax, b.top);
        xMin = std::min(xMin, px + b.left);
    }
    float fx = (static_cast<float>(-xMin) + s + sx) * 64.0f;
    float fy = (-s - static_cast<float>(yMax) - sy) * 64.0f;
    int64_t penX = roundI(static_cast<double>(fx));
    int64_t penY = roundI(static_cast<double>(fy));

    pen = penX;
    for (const auto& gi : laid.glyphs) {
        const Bitmap& b = s != 0 ? gi.f->strokeBitmap(*gi.g, radius) : gi.f->bitmap(*gi.g);
        int64_t x0 = pixel(pen) + b.left - cx;
        int64_t y0 = -(pixel(penY) + b.top) - cy;
        pen += gi.xAdvance;
        if (b.bytes.empty() || x0 >= cw || x0 + b.width <= 0) continue;
        int64_t c0 = std::max<int64_t>(0, -x0);
        int64_t c1 = std::min<int64_t>(b.width, cw - x0);
        // Laid on eight 16-bit lanes at once, and made from its outline the first time the
        // font draws it: half a unit a dot.
        Charge(work, Spend::Glyphs, Dots(static_cast<double>(c1 - c0) / 2, static_cast<double>(b.rows)));
        for (int64_t j = 0; j < b.rows; j++) {
            int64_t y = y0 + j;
            if (y < 0 || y >= ch) continue;
            const uint8_t* src = b.bytes.data() + j * b.width;
            uint8_t* dst = out.Mask.row(y);
            int64_t k = c0;
            // v + muldiv255(t, 255 - v) is t where v is 0 and v where t is 0, so eight bytes go
            // at once on 16-bit lanes (t * (255 - v) + 128 is at most 65153: none overflows).
            for (; k + 8 <= c1; k += 8) {
                const u16x8 v = widen8(src + k), t = widen8(dst + x0 + k);
                const u16x8 sum = v + shiftForDiv255(t * (255 - v) + 128);
                narrow8(dst + x0 + k, sum > 255 ? u16x8{} + 255 : sum);
            }
            for (; k < c1; k++) {
                uint32_t v = src[k];
                if (v == 0) continue;
                uint32_t t = dst[x0 + k];
                dst[x0 + k] = t == 0 ? static_cast<uint8_t>(v) : std::min<uint32_t>(255, v + muldiv255(t, 255 - v));
            }
        }
    }
    return out;
}

}  // namespace pil
