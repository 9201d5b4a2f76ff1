// The ink probe: records of painted blocks and drawn texts, and the texts that follow
// composed images through the crops, turns and pastes of containers.
#include "blocks/probe.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

#include "blocks/render_internal.h"
#include "pil/image.h"
#include "pil/upright.h"
#include "render/canvas.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace blocks {

namespace {

constexpr uint8_t kInk = 128;     // a canvas pixel below this is ink
constexpr uint8_t kMaskInk = 127;  // a glyph mask value above this is ink
constexpr int64_t kHeadRoom = 160;  // the block canvas row where the block's box starts

constexpr uint64_t kTops = 0x8080808080808080ULL;  // the top bit of each of eight bytes
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// Ink pixels (bytes below 128, whose top bit is clear) of row[x0, x1), eight bytes at a time:
// each lane of the sum counts its bytes' clear top bits, 255 words at most before the lanes
// are added up.
int64_t inkInRow(const uint8_t* row, int64_t x0, int64_t x1) {
    int64_t n = 0;
    int64_t x = x0;
    while (x + 8 <= x1) {
        uint64_t lanes = 0;
        for (int k = 0; k < 255 && x + 8 <= x1; ++k, x += 8) {
            uint64_t v;
            std::memcpy(&v, row + x, 8);
            lanes += (~v >> 7) & kOnes;
        }
        // Pairs of lanes into four 16-bit lanes, then their sum in the top one.
        constexpr uint64_t kLow = 0x00FF00FF00FF00FFULL;
        const uint64_t pairs = (lanes & kLow) + ((lanes >> 8) & kLow);
        n += static_cast<int64_t>((pairs * 0x0001000100010001ULL) >> 48);
    }
    for (; x < x1; ++x) n += row[x] < kInk;
    return n;
}

// Ink pixels of the image in columns [x0, x1) of rows [y0, y1).
int64_t inkIn(const pil::Image& im, int64_t x0, int64_t x1, int64_t y0 = 0, int64_t y1 = INT64_MAX) {
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min(x1, im.W);
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min(y1, im.H);
    int64_t n = 0;
    for (int64_t y = y0; y < y1 && x0 < x1; ++y) n += inkInRow(im.row(y), x0, x1);
    return n;
}

// The ink of the canvas image that is not in the kept image cut out of it at (left, top): the
// ink outside that rectangle, when it lies within the canvas (as the road cuts it); otherwise
// every ink pixel of the canvas less every one of the kept image.
int64_t lostInCut(const pil::Image& canvas, const pil::Image& kept, int64_t left, int64_t top) {
    const int64_t right = left + kept.W, bottom = top + kept.H;
    if (left < 0 || top < 0 || right > canvas.W || bottom > canvas.H) return inkCount(canvas) - inkCount(kept);
    return inkIn(canvas, 0, canvas.W, 0, top) + inkIn(canvas, 0, canvas.W, bottom) + inkIn(canvas, 0, left, top, bottom) +
           inkIn(canvas, right, canvas.W, top, bottom);
}

// The box clipped to a w by h image; false when nothing is left of it.
bool clip(PixelBox& b, int64_t w, int64_t h) {
    b.X0 = std::max<int64_t>(b.X0, 0);
    b.Y0 = std::max<int64_t>(b.Y0, 0);
    b.X1 = std::min(b.X1, w);
    b.Y1 = std::min(b.Y1, h);
    return b.X1 > b.X0 && b.Y1 > b.Y0;
}

// A copy of the text with no ink list, for the texts that travel with images.
TextInk withoutInk(const TextInk& t) { return TextInk{t.Text, t.Field, t.Box, {}, t.Turn}; }

void move(PixelBox& b, int64_t dx, int64_t dy) {
    b.X0 += dx;
    b.X1 += dx;
    b.Y0 += dy;
    b.Y1 += dy;
}

}  // namespace

const void* Probe::key(const pil::Image& im) { return im.data(); }

size_t Probe::start(Block& b, render::Canvas& canvas) {
    const Common& c = b.common();
    ProbeBlock r;
    r.Path = c.path;
    r.Kind = c.kind;
    r.Title = isTitled(b);
    Blocks.push_back(std::move(r));
    const size_t record = Blocks.size() - 1;
    // A new canvas may sit where an earlier one was: nothing of that one is pending here.
    leads.erase(&canvas);
    onCanvas.erase(&canvas);
    canvas.D.OnText = [this, &canvas, record](std::string_view text, const pil::Image& mask, int64_t x, int64_t y) {
        drawn(canvas, record, text, mask, x, y);
    };
    return record;
}

void Probe::drawn(const render::Canvas& canvas, size_t record, std::string_view text, const pil::Image& mask,
                  int64_t x, int64_t y) {
    const PixelBox shown{0, 0, canvas.Img.W, canvas.Img.H};
    std::optional<TextInk> t = textInk(mask, x, y, &shown);
    if (!t) return;
    t->Text = std::string(text);
    t->Field = canvas.D.Field;
    if (auto it = leads.find(&canvas); it != leads.end() && it->second.runes > 0) {
        t->Field = it->second.field;
        it->second.runes -= letters(text);
    }
    Blocks[record].Text.push_back(std::move(*t));
}

void Probe::finish(size_t record, const render::Canvas& canvas, const pil::Image& kept, int64_t first, int64_t last,
                   int64_t left, int64_t top, int64_t pen) {
    ProbeBlock& r = Blocks[record];
    for (TextInk& t : r.Text) move(t.Box, -left, -top);
    if (auto it = onCanvas.find(&canvas); it != onCanvas.end()) {
        const std::string prefix = r.Path + ".";
        for (TextInk& t : it->second) {
            if (!t.Field.starts_with(prefix)) continue;
            t.Field.erase(0, prefix.size());
            move(t.Box, -left, -top);
            if (!clip(t.Box, kept.W, kept.H)) continue;
            t.Ink = boxInk(kept, t.Box);
            r.Inner.push_back(std::move(t));
        }
        onCanvas.erase(it);
    }
    r.W = kept.W;
    r.H = kept.H;
    r.FirstInk = first;
    r.LastInk = last;
    r.SpillTop = std::max<int64_t>(0, kHeadRoom - top);
    r.SpillBottom = std::max<int64_t>(0, top + kept.H - pen);
    r.Lost = lostInCut(canvas.Img, kept, left, top);
    byImg[&kept] = record;
}

void Probe::placed(const render::Canvas& canvas, const pil::Image& kept, int64_t x, int64_t y) {
    auto found = byImg.find(&kept);
    if (found == byImg.end()) return;
    const size_t record = found->second;
    ProbeBlock& r = Blocks[record];
    r.X = x;
    r.Y = y;
    std::vector<TextInk> texts;
    for (const TextInk& t : r.Text) {
        if (!t.Field.empty()) texts.push_back(withoutInk(t));
    }
    for (const TextInk& t : r.Inner) texts.push_back(withoutInk(t));
    for (TextInk& t : texts) t.Field = r.Path + "." + t.Field;
    land(canvas, texts, x, y);
    // Columns that fall outside the canvas never reach it.
    const int64_t v0 = std::max<int64_t>(0, -x), v1 = std::min(kept.W, canvas.W - x);
    r.Lost += v1 <= v0 ? inkCount(kept) : inkIn(kept, 0, v0) + inkIn(kept, v1, kept.W);
    auto [group, added] = stacks.try_emplace(&canvas, Stacks.size());
    if (added) Stacks.emplace_back();
    Stacks[group->second].push_back(record);
}

void Probe::forget(const pil::Image& kept) {
    byImg.erase(&kept);
    if (const auto* k = key(kept); k != nullptr) inImg.erase(k);
}

void Probe::cropped(const render::Canvas& canvas, const pil::Image& im, int64_t left, int64_t top) {
    std::vector<TextInk> texts;
    if (auto it = onCanvas.find(&canvas); it != onCanvas.end()) {
        texts = std::move(it->second);
        onCanvas.erase(it);
    }
    // The stack canvas is done: a later canvas at its address starts a group of its own.
    stacks.erase(&canvas);
    if (key(im) == nullptr) return;
    for (TextInk& t : texts) move(t.Box, -left, -top);
    // Replaced, not added to: an earlier image may have had these pixels' address.
    inImg[key(im)] = std::move(texts);
}

void Probe::land(const render::Canvas& canvas, const std::vector<TextInk>& texts, int64_t x, int64_t y) {
    std::vector<TextInk>& to = onCanvas[&canvas];
    for (const TextInk& t : texts) {
        TextInk c = withoutInk(t);
        move(c.Box, x, y);
        to.push_back(std::move(c));
    }
}

void Probe::put(const render::Canvas& canvas, const pil::Image& im, int64_t x, int64_t y, int64_t left,
                int64_t right) {
    if (key(im) == nullptr) return;
    auto it = inImg.find(key(im));
    if (it == inImg.end()) return;
    // A mirrored canvas draws the image later at the place that mirrors its column.
    if (canvas.D.Up != nullptr && canvas.D.Up->Mirror) x += canvas.W - left - right;
    const std::vector<TextInk> texts = it->second;  // land may add to the map
    land(canvas, texts, x, y);
}

void Probe::derived(const pil::Image& from, const pil::Image& to, int64_t dx, int64_t dy, int64_t turn) {
    if (key(from) == key(to) || key(to) == nullptr) return;
    auto it = key(from) == nullptr ? inImg.end() : inImg.find(key(from));
    if (it == inImg.end()) {
        inImg.erase(key(to));  // an earlier image's texts are not this one's
        return;
    }
    std::vector<TextInk> out;
    const int64_t W = from.W, H = from.H;
    for (TextInk t : it->second) {
        PixelBox b = t.Box;
        move(b, -dx, -dy);
        switch (turn) {
            case 90:
                b = {b.Y0, W - b.X1, b.Y1, W - b.X0};
                break;
            case 180:
                b = {W - b.X1, H - b.Y1, W - b.X0, H - b.Y0};
                break;
            case 270:
                b = {H - b.Y1, b.X0, H - b.Y0, b.X1};
                break;
            default:
                break;
        }
        if (!clip(b, to.W, to.H)) continue;
        t.Box = b;
        t.Turn = ((t.Turn + turn) % 360 + 360) % 360;
        out.push_back(std::move(t));
    }
    inImg[key(to)] = std::move(out);
}

void Probe::lead(const render::Canvas& canvas, std::string_view field, std::string_view text) {
    leads[&canvas] = leadIn{std::string(field), letters(text)};
}

std::optional<TextInk> textInk(const pil::Image& mask, int64_t x, int64_t y, const PixelBox* window) {
    // The part of the mask read: the window's, or all of it. Written so that no sum overflows:
    // positions and sizes are far inside 64 bits.
    int64_t c0 = 0, c1 = mask.W, r0 = 0, r1 = mask.H;
    if (window != nullptr) {
        c0 = std::clamp(window->X0 - x, int64_t(0), mask.W);
        c1 = std::clamp(window->X1 - x, c0, mask.W);
        r0 = std::clamp(window->Y0 - y, int64_t(0), mask.H);
        r1 = std::clamp(window->Y1 - y, r0, mask.H);
    }
    // The columns of the first and last ink bytes (above 127: top bit set) of each row, found
    // eight bytes at a time; a word of bytes is read in little-endian order.
    static_assert(std::endian::native == std::endian::little);
    int64_t top = -1, bottom = -1, left = c1, right = -1;
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* row = mask.row(r);
        int64_t first = -1, last = -1;
        int64_t c = c0;
        for (; c + 8 <= c1; c += 8) {
            uint64_t v;
            std::memcpy(&v, row + c, 8);
            const uint64_t tops = v & kTops;
            if (tops == 0) continue;
            if (first < 0) first = c + std::countr_zero(tops) / 8;
            last = c + (63 - std::countl_zero(tops)) / 8;
        }
        for (; c < c1; ++c) {
            if (row[c] > kMaskInk) {
                if (first < 0) first = c;
                last = c;
            }
        }
        if (first < 0) continue;
        if (top < 0) top = r;
        bottom = r;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return std::nullopt;
    TextInk t;
    t.Box = {x + left, y + top, x + right + 1, y + bottom + 1};
    const int64_t w = right + 1 - left;
    t.Ink.resize(static_cast<size_t>(w * (bottom + 1 - top)));
    uint8_t* out = t.Ink.data();
    for (int64_t r = top; r <= bottom; ++r, out += w) {
        const uint8_t* row = mask.row(r) + left;
        for (int64_t c = 0; c < w; ++c) out[c] = row[c] >> 7;
    }
    return t;
}

std::vector<uint8_t> boxInk(const pil::Image& im, const PixelBox& box) {
    const int64_t w = std::max<int64_t>(0, box.X1 - box.X0);
    std::vector<uint8_t> out(static_cast<size_t>(w * std::max<int64_t>(0, box.Y1 - box.Y0)));
    uint8_t* to = out.data();
    for (int64_t y = box.Y0; y < box.Y1 && w > 0; ++y, to += w) {
        const uint8_t* row = im.row(y) + box.X0;
        for (int64_t x = 0; x < w; ++x) to[x] = (row[x] >> 7) ^ 1;
    }
    return out;
}

int64_t inkCount(const pil::Image& im) { return inkIn(im, 0, im.W); }

int64_t letters(std::string_view s) {
    int64_t n = 0;
    while (!s.empty()) {
        const text::Rune r = text::DecodeRune(s);
        if (r.cp != '*' && !text::IsSpace(r.cp)) ++n;
        s.remove_prefix(r.size);
    }
    return n;
}

}  // namespace blocks
