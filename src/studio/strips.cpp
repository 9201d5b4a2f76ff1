/*
 * Packs a rendered page into one-bit rows and cuts them into horizontal strips named by their
 * pixels. Begin must come first, since it sets the width and empties the store; Row then appends
 * one packed row per call, and cut reads the finished store without changing it. A PNG is encoded
 * just for strips whose names the caller doesn't already hold.
 */
#include "studio/strips.h"

#include <algorithm>

#include "blocks/output.h"
#include "escpos/escpos.h"
#include "road/print.h"
#include "studio/disk.h"
#include "text/base64.h"

namespace studio {

json::Value Strip::JSON() const {
    json::Value v = json::Object({{"y", y}, {"h", h}, {"id", id}});
    if (!png.empty()) v.Set("png", png);
    return v;
}

void StripRows::Begin(int64_t w) {
    w_ = std::max<int64_t>(w, 0);
    stride_ = static_cast<size_t>((w_ + 7) / 8);
    cutRow_.assign(static_cast<size_t>(w_), 0);
    bits_.clear();
    h_ = 0;
}

void StripRows::Row(const uint8_t* row) {
    const size_t at = bits_.size();
    bits_.resize(at + stride_);
    escpos::PackRow(road::OneBitRow(threshold_, row, cutRow_), w_, reinterpret_cast<char*>(bits_.data() + at));
    ++h_;
}

std::vector<Strip> StripRows::cut(std::vector<int64_t> tops, const std::set<std::string>& have, int64_t minRows,
                                  int64_t maxRows) const {
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    // Only tops strictly inside the page are kept; one past h_ would make marked read beyond the
    // stored rows.
    std::erase_if(tops, [&](int64_t t) { return t <= 0 || t >= h_; });
    // FNV-1a of a block's rows: which tops are cut at, not a strip's name.
    auto marked = [&](int64_t y0, int64_t y1) {
        uint64_t f = 14695981039346656037ULL;
        for (size_t i = y0 * stride_; i < static_cast<size_t>(y1) * stride_; ++i) f = (f ^ bits_[i]) * 1099511628211ULL;
        return f % 4 == 0;
    };
    std::vector<int64_t> edges = {0};
    for (size_t i = 0; i < tops.size(); ++i) {
        const int64_t t = tops[i], next = i + 1 < tops.size() ? tops[i + 1] : h_;
        const int64_t above = t - edges.back();
        if (above < std::max<int64_t>(minRows, 1)) continue;
        // With limits 64 and 2048, tops 40 and 100 and h_ 3000, 40 is too near the page's top, and
        // 100 is cut because going on to 3000 would pass 2048.
        if (next - edges.back() > maxRows || marked(t, next)) edges.push_back(t);
    }
    edges.push_back(h_);

    std::vector<Strip> out;
    std::vector<uint8_t> grey(static_cast<size_t>(w_));
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        Strip s{edges[i], edges[i + 1] - edges[i], {}, {}};
        // A page with no rows has edges 0 and 0, and gives no strips.
        if (s.h <= 0) continue;
        const std::string_view bits(reinterpret_cast<const char*>(bits_.data()) + s.y * stride_, s.h * stride_);
        // The width is part of the name: the same bytes make another picture at another width.
        s.id = diskVersion(std::to_string(w_) + ":" + std::string(bits), true);
        if (!have.contains(s.id)) {
            blocks::PNGRows png(w_);
            for (int64_t y = 0; y < s.h; ++y) {
                const uint8_t* row = bits_.data() + (s.y + y) * stride_;
                // The leftmost pixel is the high bit, so x = 10 tests 0x20 of byte 1; a set bit is
                // black, grey value 0.
                for (int64_t x = 0; x < w_; ++x) grey[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
                png.Row(grey.data());
            }
            s.png = text::Base64Encode(png.Finish());
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace studio
