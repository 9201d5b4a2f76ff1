#pragma once
// The render context: everything a painter needs besides its own block and canvas. One is
// made per render by NewCtx; the render road hands every painted block a plain copy of it,
// and all copies share the style, locale, labels, raster cache, warnings and probe.
//
// Capitalised members are the painters' public view; lower-case ones are the engine's and
// the painters of this module's own. A context and its copies belong to one render on one
// thread and are guarded by no lock.
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/options.h"
#include "blocks/tune.h"
#include "locale/locale.h"
#include "pil/budget.h"
#include "pil/image.h"
#include "pil/upright.h"
#include "render/canvas.h"
#include "render/decode.h"
#include "rough/pen.h"
#include "rtl/rtl.h"
#include "style/style.h"
#include "text/format.h"

namespace blocks {

struct Probe;
class pageRows;

// The raster cache's key: the block by identity, the width and bleed asked for, the face.
struct cacheKey {
    const Block* b = nullptr;
    int64_t w = 0;
    int64_t bleed = 0;
    std::string face;
    auto operator<=>(const cacheKey&) const = default;
};

// What the road keeps about a kept raster.
struct inkBox {
    int64_t first = -1;  // first row with ink in the kept image; -1 without ink
    int64_t last = -1;   // last row with ink; -1 without ink
    int64_t left = 0;    // column of the kept image where the content box starts
    int64_t top = 0;     // canvas row where the kept image starts
    int64_t x0 = 0;      // canvas column where the kept image starts
};

// A painted block cropped to its box and ink, with its ink box. The cache owns it for the
// render, so its address identifies the image (the ink table of the road).
struct keptImage {
    pil::Image Img;
    inkBox Box;
};

// A block canvas with the hand-drawn pen and the upright recorder its drawing state points
// at; they live exactly as long as the canvas.
struct blockCanvas {
    render::Canvas C;
    std::unique_ptr<rough::Pen> pen;
    std::unique_ptr<pil::Upright> up;
};

// A fit block's search, kept for the render: the same text, face, sizes, width and line count
// always end at the same size, and a receipt repeats its fit lines. work is what the search
// spent of the render's fit budget, spent again on every reuse.
struct fitKey {
    std::string text;
    std::string face;
    double start = 0;
    double smallest = 0;
    double width = 0;
    int64_t most = 0;
    auto operator<=>(const fitKey&) const = default;
};
struct fitMemo {
    double size = 0;
    std::vector<render::Line> lines;
    bool fits = false;
    int64_t work = 0;
};

// A picture that several image blocks name: its bytes, read once a render, and the picture
// decoded from them at the largest size those blocks print it, which each of them scales
// for itself.
struct pictureFile {
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const render::Source> decoded;
};

// Child blocks stacked into one image, and the column in it where their box starts.
struct stacked {
    pil::Image Img;
    int64_t left = 0;
};

class Ctx {
public:
    // ---- The painters' view ----
    std::shared_ptr<const style::Style> St;  // at the render's paper width (screen-scaled)
    std::shared_ptr<const locale::Locale> Loc;
    std::shared_ptr<const locale::Set> Set;
    std::shared_ptr<const std::map<std::string, std::string>> Labels;  // the document's
    std::chrono::system_clock::time_point Now;
    std::string Dir;                // the document's folder
    std::vector<std::string> Also;  // further folders for relative files
    std::string Face;               // face family of the block being painted; empty at page level
    std::string BrandName;
    BrandFinder Brands;
    std::string Seed;

    // ---- The engine's own ----
    std::shared_ptr<const std::map<std::string, std::string>> art;  // built-in picture overrides
    // The folders a document's picture files must lie in; none: anywhere (Options::Within).
    std::shared_ptr<const std::vector<std::string>> within;
    tuning tune;        // floors in canvas pixels
    int64_t bleed = 0;  // dots a block painted here may reach into the side margin
    std::shared_ptr<std::map<cacheKey, std::shared_ptr<const keptImage>>> cache;
    std::shared_ptr<std::vector<Error>> warnings;
    // Bytes of text the fit blocks and the metric values of this render may still lay out or
    // measure, summed over every size they try (kMaxFitWork at the start).
    std::shared_ptr<int64_t> fitWork;
    std::shared_ptr<std::map<fitKey, fitMemo>> fits;  // fit searches done in this render
    // The render's work budget: every canvas's drawing state and every picture decoded
    // spends it. The options' own, or one the context owns.
    pil::Budget* work = nullptr;
    std::shared_ptr<pil::Budget> ownWork;
    // Pictures named by more than one image block, by the name and folders they are named
    // with: each is read and decoded once a render, at the largest size it is used, and
    // resampled for every use; the scaled copies are not kept.
    std::shared_ptr<std::map<std::string, pictureFile>> files;
    // Image blocks naming each source, aliases counted (Document::pictureUses).
    std::shared_ptr<const std::map<std::string, int64_t>> pictureUses;
    Common* cur = nullptr;  // the block being painted; none at page level
    std::string seedKey;    // the block's identity for pen seeding
    std::string idPath;     // path of the nearest enclosing block with an id
    std::string idBase;     // "#" and that id
    Probe* probe = nullptr;
    // The page row a top-level block's canvas starts at and the page's bound in rows (0: not
    // known yet): every canvas made for the block and the blocks inside it grows no further
    // than the page has room for.
    double pageAt = 0;
    double pageMost = 0;
    bool rtl = false;     // the document reads right to left
    bool mirror = false;  // the block being painted is painted mirrored

    // ---- Warnings and failure ----

    // A warning at the current block's path, once per path and message.
    template <class... A>
    void Warn(std::string_view format, const A&... args) {
        warn(text::Format(format, args...));
    }
    void warn(std::string msg);
    // Aborts the render with a blocks::Error at the current block.
    template <class... A>
    [[noreturn]] void Fail(std::string hint, std::string_view format, const A&... args) const {
        fail(std::move(hint), text::Format(format, args...));
    }
    [[noreturn]] void fail(std::string hint, std::string msg) const;

    // ---- Painter services (services.cpp) ----

    // A size step or dots of 80 mm paper in dots; an empty value takes def. Fails the render
    // for anything else.
    double Size(std::string_view value, std::string_view def);
    // A space step or dots in dots; fails the render for anything else.
    double space(std::string_view value);
    // The three one-letter helpers below are short because painters call them in nearly every
    // line of layout arithmetic (some 450 calls), where a long name would bury the numbers.
    //
    // D: "design dots". Painters are written for 80 mm paper (576 dots) at 1:1; D turns such a
    // length into this render's dots with the style's Scale: the same on 80 mm, 0.72 of it
    // (rounded) on 58 mm, times the magnification for screens. D(12) is a 12-dot gap on 80 mm.
    double D(double dots) const;
    // P: "pixels". n device dots that must stay whole dots of the printer whatever the paper
    // (a hairline, a dotted rule's step) in canvas pixels: n on paper, n times the
    // magnification for screens. P(1) is the thinnest line a printer makes.
    double P(int64_t n) const;
    // The face of a role in the face family of the block being painted.
    std::string Font(std::string_view role) const;
    // Paragraph settings for body text of that size and role.
    render::Para Para(double size, std::string_view role) const;
    // The text with its label reference or date tokens expanded.
    std::string Text(std::string_view text);
    // T: "text as printed". The block's text with label references and dates expanded
    // (Text), in capitals when the block's upper is set. Every text a painter draws goes
    // through it, so upper and the tokens work in every block kind.
    std::string T(const Common& c, std::string_view text);
    // The same without a copy of a text that stays as it is: the text itself, or what it
    // became, kept in store. A long text is copied once less.
    std::string_view T(const Common& c, std::string_view text, std::string& store);
    std::string Caps(std::string_view text) const;
    // "left" or "right": where a line of the text starts on this block's canvas.
    std::string startAlign(std::string_view text) const;
    // The block's alignment as the canvas needs it; def when the block sets none.
    std::string align(const Common& c, std::string_view def) const;
    // The alignment word as it must be used on a possibly mirrored canvas.
    std::string side(std::string_view word) const;
    // The hand-drawn pen's amplitude in dots for the block being painted.
    double wobble() const;
    // The next letters drawn on the canvas for the field start with the lead-in's letters.
    void leadIn(const render::Canvas& canvas, std::string_view field, std::string_view leadIn);

    // ---- Files (files.h) ----

    // The path a painter opens for a file field: a relative one is looked for in the
    // document's folder (the current one when empty), the block's own folders, Also, then
    // the asset folders.
    std::string file(std::string_view s, const std::vector<std::string>& own) const;
    // The hint for a file field that could not be read; empty when s is not relative.
    std::string fileHint(std::string_view s, const std::vector<std::string>& own) const;
    // The folders file looks in before the asset folders.
    std::vector<std::string> searchDirs(const std::vector<std::string>& own) const;

    // ---- Brand kits (logo.cpp) ----

    // The kit a block names (empty: the document's), or none: no name, or a kit that can't be
    // had, which is warned about.
    std::shared_ptr<const brand::Brand> brand(std::string_view name);

    // ---- The render road (render.cpp) ----

    // The block painted at width w, cropped and cached; painted once per width, bleed and face.
    const keptImage& raster(Block& b, int64_t w);
    // The blocks top to bottom on the canvas from its pen row, content edge at column x.
    void stack(render::Canvas& canvas, const Blocks& list, int64_t x, int64_t w);
    // One block's kept image at the pen row; the pen moves below it.
    void place(render::Canvas& canvas, Block& b, int64_t x, int64_t w);
    // The same on a page that hands its rows on as they are done.
    void stack(pageRows& page, const Blocks& list, int64_t x, int64_t w);
    void place(pageRows& page, Block& b, int64_t x, int64_t w);
    // Warns about long solid black fills in a top-level block's image.
    void lintFill(Block& b, const pil::Image& im);
    // Child blocks stacked on a canvas of their own, cropped to box and ink.
    stacked stackImage(const Blocks& list, int64_t w, int64_t bleed);
    // A fresh block canvas w + 2 pad wide for the current block, with its text hook and pen.
    blockCanvas canvasRoom(int64_t w, int64_t pad);
    // The same, made rows tall instead of the starting height.
    blockCanvas canvasRoom(int64_t w, int64_t pad, int64_t rows);
    // The canvas text hook of the tuning: handwriting floors and the knockout warning.
    render::TypeFunc typeHookFor(const tuning& t) const;
    // Whether white capitals of the face at the size fall under the knockout floor.
    bool smallKnockout(std::string_view face, double size) const;

private:
    template <class Target>
    void stackOn(Target& t, const Blocks& list, int64_t x, int64_t w);
    template <class Target>
    void placeOn(Target& t, Block& b, int64_t x, int64_t w);
    // raster's entry in the cache.
    std::map<cacheKey, std::shared_ptr<const keptImage>>::iterator rasterAt(Block& b, int64_t w);
    std::string label(std::string_view key);
    std::string token(std::string_view name, std::string_view arg, std::string_view whole);
};

// What of a user's text a warning quotes: its first kExcerptRunes code points, and "…" when
// it has more, so that a warning never repeats a long text (a thousand aliases of it) whole.
inline constexpr size_t kExcerptRunes = 100;
std::string excerpt(std::string_view userText);

// The render context of a document under the options. Raises blocks::Error (line 0) at
// path "style", "tune" or "dir" when those are not acceptable.
Ctx NewCtx(const Document& doc, const Options& opts);

// Whether the document reads right to left under the direction and language tag.
bool readsRTL(const Document& doc, std::string_view dir, std::string_view tag);

// The first strong character of a block, depth first through its fields in declaration
// order, those whose values never print (keywords, allowed words, file names) left out:
// whether it is right to left, and whether there is one.
rtl::Direction firstStrong(const Block& b);

// Whether firstStrong walks values of this type (every list and own-node type a kind's
// fields use must have a walk); for the tests.
bool firstStrongCovers(const TypeDesc& t);

// A date offset ("+1d", "-2w", "12h") and whether the text is one.
std::optional<std::chrono::system_clock::duration> parseOffset(std::string_view text);

// The primary language subtags that read right to left.
const std::vector<std::string>& rtlLangs();

}  // namespace blocks
