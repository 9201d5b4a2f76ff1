#pragma once
// The receipt's picture for the editor as horizontal strips, each its own PNG, cut at the tops
// of blocks. A strip is named by its pixels, so an edit changes the names of the strips it
// touches only (the blocks below a taller block move, but keep their pixels), and the page,
// which says which strips it holds, is sent the pictures of the others alone.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "blocks/render.h"
#include "json/value.h"

namespace studio {

// One strip: its top and height on the page, its name and, unless the page holds it already,
// its picture (a greyscale PNG as blocks::PNG writes one, in base64).
struct Strip {
    int64_t y = 0, h = 0;
    std::string id;
    std::string png;
    json::Value JSON() const;
};

// The page's rows cut to one bit at the threshold and kept, eight pixels a byte, until the
// render is done and the tops of its blocks are known.
class StripRows : public blocks::RowSink {
public:
    explicit StripRows(int64_t threshold) : threshold_(threshold) {}
    void Begin(int64_t w) override;
    void Row(const uint8_t* row) override;

    // The strips from the top of the page down, cut at some of the tops of blocks (any order):
    // where the pixels of the block below the top say so (about one block in four), so that
    // an edit moves no cut but at the block it changed; never leaving a strip under minRows
    // high, and always before one would grow past maxRows. The pictures of strips named in
    // have are left out.
    std::vector<Strip> cut(std::vector<int64_t> tops, const std::set<std::string>& have, int64_t minRows,
                           int64_t maxRows) const;

private:
    std::optional<int64_t> threshold_;
    int64_t w_ = 0, h_ = 0;
    size_t stride_ = 0;
    std::vector<uint8_t> cutRow_;
    std::vector<uint8_t> bits_;  // 1 is black
};

// The shortest and longest strips the editor's picture is cut to (a strip over one very tall
// block is longer).
inline constexpr int64_t stripMinRows = 64, stripMaxRows = 2048;

}  // namespace studio
