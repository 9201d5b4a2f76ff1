#include <algorithm>
#include <bit>
#include <cstring>

#include "escpos/escpos.h"
#include "py/py.h"

namespace escpos {

int64_t CutFeed = 0;

namespace {

// Splits a count into commands of at most 255 units each.
std::string repeat(uint8_t a, uint8_t b, int64_t n) {
    std::string out;
    while (n > 0) {
        const int64_t k = std::min<int64_t>(n, 255);
        out += static_cast<char>(a);
        out += static_cast<char>(b);
        out += static_cast<char>(k);
        n -= k;
    }
    return out;
}

std::string FeedDots(int64_t n) { return repeat(0x1B, 0x4A, n); }
std::string Feed(int64_t n) { return repeat(0x1B, 0x64, n); }

std::string Cut() {
    const int64_t n = std::clamp<int64_t>(CutFeed, 0, 255);
    return std::string{'\x1D', '\x56', '\x42', static_cast<char>(n)};
}

// The bytes Raster writes for the page.
int64_t rasterSize(const pil::Image& page, int64_t band) {
    if (band <= 0 || page.H <= 0) return 0;
    band = std::min(band, kMaxRasterRows);
    return (page.W + 7) / 8 * page.H + (page.H + band - 1) / band * 8;
}

}  // namespace

// The bit of each pixel, eight pixels a byte, leftmost at 0x80: a grey value below 128 has
// its top bit clear. Eight greys are read as one word; the multiplication gathers the top
// bits of its bytes into its top byte, the first byte's bit highest.
void PackRow(const uint8_t* px, int64_t w, char* o) {
    constexpr uint64_t kTops = 0x8080808080808080ULL;
    constexpr uint64_t kGather = 0x8040201008040201ULL;
    int64_t x = 0;
    for (; x + 8 <= w; x += 8) {
        uint64_t v;
        std::memcpy(&v, px + x, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        const uint64_t ink = (~v & kTops) >> 7;
        *o++ = static_cast<char>((ink * kGather) >> 56);
    }
    if (x < w) {
        uint8_t byte = 0;
        for (int64_t i = 0; x + i < w; ++i)
            if (px[x + i] < 128) byte |= static_cast<uint8_t>(0x80 >> i);
        *o = static_cast<char>(byte);
    }
}

namespace {

// Raster's bands, written at the end of out.
void appendRaster(std::string& out, const pil::Image& page, int64_t band) {
    if (band == 0) py::Raise("ValueError", "range() arg 3 must not be zero");
    // A grey page is read where it lies; other modes are made grey first.
    const pil::Image converted = page.Mode == "L" ? pil::Image() : page.ConvertDither("L", 3);
    const pil::Image& grey = page.Mode == "L" ? page : converted;
    if (band < 0 || grey.H <= 0) return;
    out.reserve(out.size() + static_cast<size_t>(rasterSize(grey, band)));
    RasterRows rows(out, grey.W, band);
    for (int64_t y = 0; y < grey.H; ++y) rows.Row(grey.row(y));
    rows.Finish();
}

}  // namespace

RasterRows::RasterRows(std::string& out, int64_t w, int64_t band)
    : out_(out), w_(std::max<int64_t>(w, 0)), band_(std::min(band, kMaxRasterRows)), xBytes_((w_ + 7) / 8) {
    if (band <= 0) py::Raise("ValueError", "range() arg 3 must not be zero");
}

void RasterRows::Row(const uint8_t* grey) {
    if (rows_ == 0) {
        head_ = out_.size();
        const char head[8] = {'\x1D', '\x76', '\x30', '\x00', static_cast<char>(xBytes_ & 0xFF),
                              static_cast<char>((xBytes_ >> 8) & 0xFF), 0, 0};
        out_.append(head, 8);
    }
    const size_t at = out_.size();
    out_.resize(at + static_cast<size_t>(xBytes_));
    PackRow(grey, w_, out_.data() + at);
    ++total_;
    if (++rows_ == band_) Finish();
}

int64_t RasterRows::Finish() {
    if (rows_ > 0) {
        out_[head_ + 6] = static_cast<char>(rows_ & 0xFF);
        out_[head_ + 7] = static_cast<char>((rows_ >> 8) & 0xFF);
        rows_ = 0;
    }
    return total_;
}

std::string JobStart() { return "\x1B\x40"; }

std::string JobEnd(bool cut, int64_t feed) {
    // A cut feeds the paper past the last band; a page torn off by hand needs that feed too.
    return Feed(feed) + (cut ? Cut() : FeedDots(std::clamp<int64_t>(CutFeed, 0, 255)));
}

std::string Raster(const pil::Image& page, int64_t band) {
    std::string out;
    appendRaster(out, page, band);
    return out;
}

std::string Job(std::span<const pil::Image> pages, bool cut, int64_t feed, int64_t band) {
    // Made in one buffer of its final size: a long receipt's job is megabytes.
    int64_t size = 2 + 8 + 3 * (std::max<int64_t>(feed, 0) / 255 + 1);
    for (const pil::Image& p : pages) size += rasterSize(p, band) + 3 + 4;
    std::string out;
    out.reserve(static_cast<size_t>(size));
    out += JobStart();
    for (size_t i = 0; i < pages.size(); ++i) {
        appendRaster(out, pages[i], band);
        if (i + 1 < pages.size()) {
            out += FeedDots(24);
            if (cut) out += Cut();
        }
    }
    out += JobEnd(cut, feed);
    return out;
}

std::string Job(std::initializer_list<pil::Image> pages, bool cut, int64_t feed, int64_t band) {
    return Job(std::span<const pil::Image>(pages.begin(), pages.size()), cut, feed, band);
}

}  // namespace escpos
