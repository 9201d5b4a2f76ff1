#pragma once
// The block canvas: a white grey surface as wide as a block, with a pen row that moves down
// as the painter draws and room that grows downward on demand; its text operations
// (canvas.cpp) and its rules, marks, pastes and icons (marks.cpp).
//
// Img and D are members whose addresses never change: growth replaces the pixels inside Img,
// so references and pointers to Img and D (and drawing states copied from D) stay valid for
// the canvas's life. Pointers into the pixel rows do not: re-read them after anything that
// can grow the canvas.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pil/draw.h"
#include "pil/image.h"
#include "pil/upright.h"
#include "render/rich.h"

namespace render {

// A face name and a size, as the text hook hands them back.
struct FaceSize {
    std::string Face;
    double Size = 0;
};

// The text hook: may change the face and size of text before it is measured or drawn; the
// ink is -1 when the text is only measured.
using TypeFunc = std::function<FaceSize(std::string_view face, double size, int ink)>;

// Paragraph settings; P() gives the defaults.
struct Para {
    double Size = 24;
    std::string Face = "sans";
    std::string Bold = "sans-bold";
    std::string Italic = "sans-italic";
    std::string Align = "left";   // "left", "center"; anything else aligns right
    double LineHeight = 1.32;     // pitch as a factor of Size
    double MinGap = 0;            // least white between the ink of two lines; <= 0: off
    std::optional<double> X;      // left edge; absent: the canvas's M
    std::optional<double> W;      // width; absent: from the left edge to W - M
    int Ink = 0;
    bool Advance = true;          // move the pen down by the height
    bool Rich = true;             // read **bold**, *italic* and `mono`
};
Para P();

// Single-line settings; L(size) gives the defaults.
struct LineOpts {
    double Size = 0;
    std::string Face = "sans";
    std::string Align = "left";
    double Tracking = 0;          // extra space between tracking units, before the screen factor
    std::optional<double> X;
    std::optional<double> W;
    int Ink = 0;
    double LineHeight = 1.25;
    bool Upper = false;           // print in capitals
};
LineOpts L(double size);

// Pill settings; PillDefaults() gives the defaults.
struct PillOpts {
    double Size = 18;
    std::string Face = "sans-bold";
    bool Filled = true;           // black with white text; else a black outline, black text
    double PadX = 12;
    double PadY = 6;
    double Tracking = 0.6;
    bool Upper = true;
    int64_t Width = 2;            // outline width of an unfilled pill
};
PillOpts PillDefaults();

// The tallest a canvas grows: 6 m of paper at 8 dots a millimetre, times the screen factor
// (twice the longest receipt printed without --force). A painter asking for more fails the
// render instead of allocating gigabytes.
inline constexpr double kMaxCanvasDots = 6000 * 8;
// The most pixels a block canvas holds, times the screen factor squared: 6 m of the widest
// canvas 80 mm paper needs (576 dots and 16 of side room on each side). Only a canvas wider
// than that (a group turned a quarter to run along the strip) meets this before the rows.
inline constexpr double kMaxCanvasPixels = (576 + 2 * 16) * kMaxCanvasDots;

// The tallest page the blocks are stacked on: 20 m of paper (a grey page of 576 dots is then
// 92 MB), and on a magnified screen page no more than 256 MB of pixels. Receipts are checked
// for their length before they print; this only keeps a page from taking all memory.
inline constexpr double kMaxPageDots = 20000 * 8;
inline constexpr double kMaxPagePixels = double(256) * 1024 * 1024;

// A page that would grow past its bound.
class PageTooLong : public pil::Error {
public:
    using pil::Error::Error;
};

// A block canvas that would grow past its bound.
class BlockTooLong : public pil::Error {
public:
    using pil::Error::Error;
};

// The rows a canvas needs for h more rows below pen row y, with the room kept ahead at
// magnification k. Raises pil::Error for a non-finite height.
double PageNeed(double y, double h, double k);
// Raises PageTooLong when a page w dots wide at magnification k can't hold that many rows.
void CheckPageRows(double rows, int64_t w, double k);
// The most rows a page w dots wide at magnification k holds.
double PageMost(int64_t w, double k);

class Canvas {
public:
    int64_t W = 0;
    int64_t M = 0;
    pil::Image Img;               // mode "L", W wide, white where nothing is drawn
    pil::Draw D;                  // draws on Img
    double Y = 0;                 // the pen row
    std::vector<double> LastLineWidths;
    TypeFunc Type;
    double K = 1;                 // screen magnification
    bool Page = false;            // a whole page: bounded as a page (PageTooLong), not a block
    // For a block that will be placed on a page: the page row its row 0 will land on and the
    // page's bound in rows (0: none), so that a block the page has no room left for is refused
    // (PageTooLong) as it grows, not once it is drawn.
    double PageAt = 0;
    double PageRows = 0;

    // A white canvas w x rows with a fresh drawing state, side margin m and magnification k.
    Canvas(int64_t w, int64_t m, int64_t rows, double k);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    // Moving keeps D drawing on the moved-to canvas's own Img.
    Canvas(Canvas&& other) noexcept;
    Canvas& operator=(Canvas&& other) noexcept;
    ~Canvas() = default;

    // Measures (canvas.cpp)
    double k() const;
    FaceSize Typed(std::string_view face, double size, int ink) const;
    int64_t Left() const { return M; }
    int64_t Right() const { return W - M; }
    int64_t Inner() const { return W - 2 * M; }

    // Room for h more rows below the pen (plus a margin); a block canvas grows by at least
    // doubling, a page to what it needs.
    // Raises pil::Error for a non-finite or absurd height.
    void Ensure(double h);
    void Space(double h);
    // How many lines of the pitch fit below the pen before the canvas's bound (a pitch under
    // a row counting as a row), at least 1: a layout need go no further.
    size_t LinesLeft(double pitch) const;
    // Raises the bound's error for n lines of the pitch below the pen, more than LinesLeft
    // allows: the layout stopped there, so the text is taller still.
    [[noreturn]] void TooManyLines(size_t n, double pitch) const;
    // Img cut to the rows above the pen plus pad. On a canvas that is done with (an rvalue)
    // the image is cut where it lies instead of copied, and the canvas is left empty.
    pil::Image Finish(double pad) &;
    pil::Image Finish(double pad) &&;

    // Text (canvas.cpp). Sizes and positions must be finite; fonts raise pil::Error.
    double Measure(std::string_view text, std::string_view face, double size, double tracking) const;
    // (x, y) is the left end of the baseline; the result is the advance without a trailing gap.
    double DrawText(double x, double y, std::string_view text, std::string_view face, double size,
                    int ink, double tracking);
    // Draws the wrapped text and returns its height; LastLineWidths gets its line widths.
    double Paragraph(std::string_view text, Para p);
    // One aligned line (wrapped as a paragraph when too wide and not tracked); its height.
    double TextLine(std::string_view text, LineOpts o);
    // From size down by 1 while the text is wider than width and the size above least.
    double FitSize(std::string_view text, std::string_view face, double size, double least,
                   double width) const;

    // Rules, marks and pastes (marks.cpp)
    // style: "solid", "dashed", "dotted", "zigzag" or "double"; others only take the space.
    void Rule(double weight, double gap, std::string_view style, std::optional<double> x0 = std::nullopt,
              std::optional<double> x1 = std::nullopt);
    void Checkbox(double x, double y, double size, bool checked, int64_t line, bool round);
    // Draws now, or after the flip at the mirrored place of x0..x1 in a mirrored block.
    void Upright(double x0, double x1, pil::UprightDraw draw);
    // picture: pictures, codes, icons and logo masks, left out of shapes-only renders.
    void Put(const pil::Image& im, int64_t x, int64_t y, bool picture);
    // A child block's raster placed in the column left..right.
    void PutIn(const pil::Image& im, int64_t x, int64_t y, int64_t left, int64_t right);
    void PutColor(uint32_t ink, int64_t x, int64_t y, const pil::Image& mask);
    void PutColorIn(uint32_t ink, int64_t x, int64_t y, const pil::Image& mask, int64_t left, int64_t right);
    void PasteMask(const pil::Image& mask, double x, double y, int ink);
    // A rounded badge around the text at (x, y); returns its width and height.
    std::pair<int64_t, int64_t> Pill(double x, double y, std::string_view text, PillOpts o);
    void PatternRect(const pil::Box& box, double density);
    // The built-in icon's mask painted in the ink at (x, y).
    void Icon(std::string_view name, int64_t size, double x, double y, int ink);

private:
    void grow(int64_t rows);  // a taller white image with the pixels so far at its top
    // The most rows the canvas may grow to; raising the bound's error for need rows (or, when
    // atLeast, more than need).
    double mostRows() const;
    // The most rows any block may grow to at this width, wherever it stands on the page.
    double ownMostRows() const;
    // Measure without tracking, exact up to most and more than most beyond it.
    double measureUpTo(std::string_view text, std::string_view face, double size, double most) const;
    [[noreturn]] void refuse(double need, bool atLeast) const;
    void put(const pil::Image& im, int64_t x, int64_t y, int64_t left, int64_t right, bool picture);
    void putColor(uint32_t ink, int64_t x, int64_t y, const pil::Image& mask, int64_t left, int64_t right,
                  bool picture);
};

// Ink of a laid-out line above and below its baseline, at the size.
std::pair<double, double> LineInk(const Line& line, double size);

// ---- Module-private: for the canvas files and the tests. ----

// Offset of a line of width lw inside width: "left" 0, "center" half the rest, else the rest.
double alignOff(std::string_view align, double width, double lw);

// Raises pil::Error unless every value is finite and within a trillion dots: positions and
// sizes that reach pixel loops.
void checkSizes(std::initializer_list<double> values);

}  // namespace render
