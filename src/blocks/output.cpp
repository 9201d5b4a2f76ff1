// One-bit pages, grey rasters and PNG bytes.
#include "blocks/output.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "render/onebit.h"

namespace blocks {

pil::Image Print(const pil::Image& page, int64_t threshold) {
    if (threshold == 0) threshold = 150;
    return render::To1Bit(page, "threshold", threshold).Convert("L");
}

GrayRaster Gray(const pil::Image& page) {
    const pil::Image grey = page.Mode == "L" ? page : page.Convert("L");
    GrayRaster r;
    r.W = grey.W;
    r.H = grey.H;
    r.Stride = grey.W;
    r.Pix.resize(static_cast<size_t>(grey.W * grey.H));
    for (int64_t y = 0; y < grey.H; ++y) std::memcpy(r.Pix.data() + y * r.Stride, grey.row(y), grey.W);
    return r;
}

namespace {

// The libpng write state, freed however the encoding ends.
struct pngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    pngWrite() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png != nullptr) info = png_create_info_struct(png);
    }
    ~pngWrite() { png_destroy_write_struct(&png, &info); }
    pngWrite(const pngWrite&) = delete;
    pngWrite& operator=(const pngWrite&) = delete;
};

void append(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

void noFlush(png_structp) {}

// libpng reports failure by a long jump back here; this frame holds nothing to destroy.
bool encode(png_structp png, png_infop info, const GrayRaster& r, std::string* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, &append, &noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(r.W), static_cast<png_uint_32>(r.H), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int64_t y = 0; y < r.H; ++y) png_write_row(png, r.Pix.data() + y * r.Stride);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string PNG(const pil::Image& page) {
    // PNG sizes are 31-bit; pages are far below that.
    if (page.W <= 0 || page.H <= 0 || page.W > 0x7fffffff || page.H > 0x7fffffff) {
        throw pil::Error("a PNG needs an image with pixels");
    }
    const GrayRaster r = Gray(page);
    pngWrite w;
    if (w.png == nullptr || w.info == nullptr) throw pil::Error("can't start the PNG encoder");
    std::string out;
    out.reserve(static_cast<size_t>(r.W * r.H / 8 + 1024));
    if (!encode(w.png, w.info, r, &out)) throw pil::Error("can't encode the page as PNG");
    return out;
}

}  // namespace blocks
