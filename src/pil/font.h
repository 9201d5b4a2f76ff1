#pragma once
// One TrueType face at one pixel size: measuring and grey glyph masks, with Pillow's rules
// for lengths, anchored boxes and mask placement, an autohinting rasteriser, per-character
// fallback fonts, synthetic bold and slant, and outside strokes. Fonts are shared between
// threads; each guards its own glyph cache.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pil/budget.h"
#include "pil/image.h"

namespace pil {

class Font;
using FontPtr = std::shared_ptr<Font>;

// Fonts to try, in order, for a character the face lacks.
using FallbackFunc = std::function<std::vector<FontPtr>(char32_t)>;
// Told of every character that neither the face nor any fallback has.
using MissingFunc = std::function<void(char32_t)>;

// When set, every text passes through it before its characters are looked up (visual order
// and shaping). Set once at start-up before any thread renders; only read afterwards.
extern std::function<std::string(std::string_view)> LayoutHook;

// A rectangle of whole pixels: left, top, width, height.
struct Window {
    int64_t X = 0, Y = 0, W = 0, H = 0;
};

// Texts of more code points are refused by every measure and mask (Pillow's limit): no line
// of a receipt comes near it.
inline constexpr size_t kMaxTextLength = 1'000'000;
// A text's mask up to this many pixels is made whole; a larger one (a long line running far
// past its image) only where it lands.
inline constexpr int64_t kMaxWholeMask = int64_t(1) << 24;

struct FontMask {
    Image Mask;  // "L", coverage 0..255
    int64_t X = 0;
    int64_t Y = 0;
};

// Font data and whatever keeps it alive: nothing for bytes built into the program, which
// live as long as it does.
struct FontFile {
    std::string_view Bytes;
    std::shared_ptr<const void> Owner;
};

namespace fontimpl {
struct FaceData;
struct Bitmap;
struct Glyph;
struct Laid;
}  // namespace fontimpl

class Font : public std::enable_shared_from_this<Font> {
    struct Key {};  // only OpenFont and the copies construct fonts

public:
    Font(Key, std::shared_ptr<fontimpl::FaceData> face, double size);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const double Size;

    // Advance length in pixels, not rounded.
    double GetLength(std::string_view text);
    // Left, top, right, bottom relative to the anchor point. `mode` changes nothing.
    std::array<double, 4> GetBBox(std::string_view text, std::string_view mode, double strokeWidth,
                                  std::string_view anchor);
    // The ascent in whole pixels.
    int64_t GetMetrics() const;
    // Whether the face itself maps c to a real glyph.
    bool Has(char32_t c) const;

    // Copies sharing the parsed face and size, each with an empty glyph cache.
    FontPtr WithFallback(FallbackFunc fallback, MissingFunc missing) const;
    FontPtr Synthetic(int64_t bolden, double slant) const;

    int64_t Bolden() const { return bolden_; }
    double Slant() const { return slant_; }

    // The grey mask of a text for Draw::Text; startX and startY are the fractional parts of
    // the pen position. X and Y place the mask relative to the anchor point. A mask of more
    // than kMaxWholeMask pixels is made only where it meets the window (relative to the
    // anchor point too) when one is given, with X and Y placing that part. The budget, when
    // given, is charged with the mask before it is made and with each glyph put into it.
    FontMask render(std::string_view text, double strokeWidth, std::string_view anchor,
                    double startX, double startY, const Window* window = nullptr, Budget* work = nullptr);

private:
    fontimpl::Laid layout(std::string_view text);
    fontimpl::Glyph& glyph(uint32_t index);
    const fontimpl::Bitmap& bitmap(fontimpl::Glyph& g);
    const fontimpl::Bitmap& strokeBitmap(fontimpl::Glyph& g, int64_t radius);
    uint32_t charIndex(char32_t c) const;

    std::shared_ptr<fontimpl::FaceData> face_;
    struct Cache;
    std::unique_ptr<Cache> cache_;  // the glyph cache and its lock
    FallbackFunc fallback_;
    MissingFunc missing_;
    int64_t bolden_ = 0;
    double slant_ = 0;

    friend FontPtr OpenFont(FontFile file, double size);
};

// Opens face 0 of TrueType-outline font data at a pixel size (at most kMaxFontSize).
// The font and its copies keep the bytes alive; the view form copies them. Sizes opened
// from the same bytes share one parsed face.
FontPtr OpenFont(FontFile file, double size);
FontPtr OpenFont(std::shared_ptr<const std::string> data, double size);
FontPtr OpenFont(std::string_view data, double size);

// Largest pixel size a font opens at, and largest stroke width: beyond these a single
// glyph would take hundreds of megabytes.
inline constexpr double kMaxFontSize = 4096;
inline constexpr double kMaxStrokeWidth = 4096;

}  // namespace pil
