// One-bit pages, grey rasters and PNG bytes.
#include "blocks/output.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

#include "render/onebit.h"

namespace blocks {

pil::Image Print(pil::Image page, int64_t threshold) {
    if (threshold == 0) threshold = 150;
    // A grey page is cut where it lies: the same 0 and 255 that the cut to mode "1" and the
    // way back to "L" give, without two more pages in memory.
    if (page.Mode == "L") {
        render::CutAt(page, threshold);
        return page;
    }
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
bool encode(png_structp png, png_infop info, const pil::Image& page, std::string* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, &append, &noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(page.W), static_cast<png_uint_32>(page.H), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Chosen by measuring receipts: a page is mostly rows like the one above (white, or the
    // same stroke again), which the "up" filter turns into runs of zeros that run-length
    // deflate packs at a quarter of the default's time, within a tenth of its size.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_buffer_size(png, 1 << 16);
    png_write_info(png, info);
    for (int64_t y = 0; y < page.H; ++y) png_write_row(png, page.row(y));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string PNG(const pil::Image& page) {
    // PNG sizes are 31-bit; pages are far below that.
    if (page.W <= 0 || page.H <= 0 || page.W > 0x7fffffff || page.H > 0x7fffffff) {
        throw pil::Error("a PNG needs an image with pixels");
    }
    // The rows go to the encoder straight from the page; other modes are made grey first.
    const pil::Image grey = page.Mode == "L" ? pil::Image() : page.Convert("L");
    const pil::Image& rows = page.Mode == "L" ? page : grey;
    pngWrite w;
    if (w.png == nullptr || w.info == nullptr) throw pil::Error("can't start the PNG encoder");
    std::string out;
    out.reserve(static_cast<size_t>(rows.W * rows.H / 32 + 1024));
    if (!encode(w.png, w.info, rows, &out)) throw pil::Error("can't encode the page as PNG");
    return out;
}

}  // namespace blocks
