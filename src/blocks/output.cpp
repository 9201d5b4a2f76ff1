// One-bit pages, grey rasters and PNG bytes.
#include "blocks/output.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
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

namespace {

// The encoder's compression buffer: libpng writes an IDAT chunk each time it fills.
constexpr std::size_t kChunk = std::size_t(1) << 16;
// Image data (rows and their filter bytes) up to this size gets a smaller compression
// window from libpng, and with it other bytes: such pages, and pages of one row (which
// libpng leaves unfiltered), go to PNG whole.
constexpr int64_t kSmallData = 16384;
constexpr std::size_t kHeader = 8 + 8 + 13 + 4;  // the signature and the IHDR chunk

void put32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

// A chunk's length, type, data and CRC (of the type and data) at the end of out.
void appendChunk(std::string& out, const char* type, const uint8_t* data, std::size_t n) {
    char head[8];
    put32(head, static_cast<uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    out.append(head, 8);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (n > 0) {
        out.append(reinterpret_cast<const char*>(data), n);
        crc = crc32_z(crc, data, n);
    }
    char tail[4];
    put32(tail, static_cast<uint32_t>(crc));
    out.append(tail, 4);
}

}  // namespace

struct PNGRows::Stream {
    z_stream z{};
    std::vector<uint8_t> buf = std::vector<uint8_t>(kChunk);
};

PNGRows::PNGRows(int64_t w)
    : w_(w), prev_(static_cast<std::size_t>(std::max<int64_t>(w, 0)), 0),
      filtered_(static_cast<std::size_t>(std::max<int64_t>(w, 0)) + 1) {}

PNGRows::~PNGRows() {
    if (z_ != nullptr) deflateEnd(&z_->z);
    delete z_;
}

void PNGRows::start() {
    auto* st = new Stream;
    // The settings of PNG: level 1, run-length matches, zlib's default window and memory.
    if (deflateInit2(&st->z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
        delete st;
        throw pil::Error("can't start the PNG encoder");
    }
    z_ = st;
    z_->z.next_out = z_->buf.data();
    z_->z.avail_out = static_cast<uInt>(kChunk);
    // The signature and the header; the height goes in at the end.
    out_.assign("\x89PNG\r\n\x1a\n", 8);
    uint8_t ihdr[13] = {};
    put32(reinterpret_cast<char*>(ihdr), static_cast<uint32_t>(w_));
    ihdr[8] = 8;  // bit depth; colour type 0 (grey), methods and interlace 0
    appendChunk(out_, "IHDR", ihdr, sizeof ihdr);
}

// Compresses filtered_ the way libpng does: an IDAT each time the buffer fills, and the rest
// when the stream ends.
void PNGRows::deflateRow(int flush) {
    z_stream& z = z_->z;
    if (flush == Z_NO_FLUSH) {
        z.next_in = filtered_.data();
        z.avail_in = static_cast<uInt>(filtered_.size());
    } else {
        z.next_in = nullptr;
        z.avail_in = 0;
    }
    for (;;) {
        const int ret = deflate(&z, flush);
        if (z.avail_out == 0) {
            appendChunk(out_, "IDAT", z_->buf.data(), kChunk);
            z.next_out = z_->buf.data();
            z.avail_out = static_cast<uInt>(kChunk);
            if (ret == Z_OK && flush != Z_NO_FLUSH) continue;
        }
        if (ret == Z_OK && flush == Z_NO_FLUSH) {
            if (z.avail_in == 0) return;
            continue;
        }
        if (ret == Z_STREAM_END && flush == Z_FINISH) {
            const std::size_t n = kChunk - z.avail_out;
            if (n > 0) appendChunk(out_, "IDAT", z_->buf.data(), n);
            return;
        }
        throw pil::Error("can't encode the page as PNG");
    }
}

void PNGRows::Row(const uint8_t* row) {
    const std::size_t w = prev_.size();
    if (z_ == nullptr) {
        // libpng also filters a page of one row differently: the first row waits for a second.
        if ((h_ + 1) * (w_ + 1) <= kSmallData || h_ == 0) {
            early_.insert(early_.end(), row, row + w);
            ++h_;
            return;
        }
        start();
        // The rows that waited, then this one.
        std::vector<uint8_t> waiting = std::move(early_);
        const int64_t rows = h_;
        h_ = 0;
        for (int64_t y = 0; y < rows; ++y) Row(waiting.data() + static_cast<std::size_t>(y) * w);
    }
    // The "up" filter: each byte less the one above it (0 above the first row), sixteen
    // bytes a step: a page is millions of them.
    filtered_[0] = PNG_FILTER_VALUE_UP;
    uint8_t* out = filtered_.data() + 1;
    const uint8_t* up = prev_.data();
    using Bytes = uint8_t __attribute__((vector_size(16)));
    std::size_t i = 0;
    for (; i + sizeof(Bytes) <= w; i += sizeof(Bytes)) {
        Bytes a, b;
        std::memcpy(&a, row + i, sizeof a);
        std::memcpy(&b, up + i, sizeof b);
        a -= b;
        std::memcpy(out + i, &a, sizeof a);
    }
    for (; i < w; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i]);
    std::memcpy(prev_.data(), row, w);
    deflateRow(Z_NO_FLUSH);
    ++h_;
}

std::string PNGRows::Finish() {
    if (w_ <= 0 || h_ <= 0 || w_ > 0x7fffffff || h_ > 0x7fffffff) throw pil::Error("a PNG needs an image with pixels");
    if (z_ == nullptr) {
        pil::Image page = pil::New("L", w_, h_, 255);
        std::memcpy(page.data(), early_.data(), early_.size());
        return PNG(page);
    }
    deflateRow(Z_FINISH);
    appendChunk(out_, "IEND", nullptr, 0);
    put32(out_.data() + 16 + 4, static_cast<uint32_t>(h_));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out_.data() + 12), 4 + 13);
    put32(out_.data() + kHeader - 4, static_cast<uint32_t>(crc));
    return std::move(out_);
}

}  // namespace blocks
