// The render road: painting each block on a canvas of its own, keeping its ink, stacking
// the kept images with least gaps, mirroring right-to-left blocks, and the canvas text hook.
#include "blocks/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "blocks/probe.h"
#include "blocks/render_internal.h"
#include "render/rich.h"
#include "style/paper.h"
#include "sys/number.h"
#include "text/strings.h"

namespace blocks {

namespace {

constexpr int64_t kPageRows = 1200;
constexpr int64_t kBlockRows = 128;
constexpr int64_t kHeadRoom = 160;
constexpr uint8_t kInk = 128;  // grey below this is ink
// Units of the budget a dot of the page costs to hand on: copied into its row and taken by
// the sink (a PNG encoder, the printer's raster).
constexpr double kRowUnits = 2;
// Units of the budget a value or a byte of text read costs.
constexpr double kReadUnits = 4;
// What to do with a page longer than any page may be.
constexpr const char* kPageHint = "split the document into several and print them one after another";
// What to do with a block longer than any one block may be.
constexpr const char* kSplitHint =
    "split it into several blocks, a long list into lists of a few hundred items; a receipt that long prints "
    "best in parts, one document each";

// The lanes of eight greys that hold ink: a grey below 128 has its top bit clear, so an ink
// lane keeps its top bit here.
uint64_t inkLanes(uint64_t v) { return ~v & 0x8080808080808080ULL; }
uint64_t inkLanes(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return inkLanes(v);
}

// Whether a row holds ink. A white row is read whole, so 32 bytes are tested at once: a lane
// without ink in all four words keeps its top bit in their AND.
bool hasInk(const uint8_t* row, int64_t w) {
    int64_t x = 0;
    for (; x + 32 <= w; x += 32) {
        uint64_t a, b, c, d;
        std::memcpy(&a, row + x, 8);
        std::memcpy(&b, row + x + 8, 8);
        std::memcpy(&c, row + x + 16, 8);
        std::memcpy(&d, row + x + 24, 8);
        if (inkLanes(a & b & c & d) != 0) return true;
    }
    for (; x + 8 <= w; x += 8) {
        if (inkLanes(row + x) != 0) return true;
    }
    for (; x < w; ++x) {
        if (row[x] < kInk) return true;
    }
    return false;
}

std::pair<int64_t, int64_t> inkColsIn(const pil::Image& im, int64_t from, int64_t to);

// Whole dots of a position that may be anything a painter left there.
int64_t whole(double v) { return sys::Saturate<int64_t>(std::trunc(v)); }

}  // namespace

void Start() {
    static std::once_flag once;
    std::call_once(once, [] { render::EnableBidi(); });
}

std::string_view mainField(std::string_view kind) {
    const Kind* k = FindKind(kind);
    return k != nullptr ? std::string_view(k->MainField) : std::string_view();
}

bool isTitled(const Block& b) { return dynamic_cast<const titled*>(&b) != nullptr; }

render::Canvas newCanvas(int64_t width) { return render::Canvas(width, 0, kBlockRows, 1); }

std::pair<int64_t, int64_t> inkRows(const pil::Image& im, int64_t from, int64_t to) {
    from = std::max<int64_t>(from, 0);
    to = std::min(to, im.H);
    int64_t first = -1;
    for (int64_t y = from; y < to && first < 0; ++y) {
        if (hasInk(im.row(y), im.W)) first = y;
    }
    if (first < 0) return {-1, -1};
    // The last from the bottom up: the rows between the two need no reading.
    int64_t last = to - 1;
    while (last > first && !hasInk(im.row(last), im.W)) --last;
    return {first, last};
}

std::pair<int64_t, int64_t> inkCols(const pil::Image& im) { return inkColsIn(im, 0, im.H); }

namespace {

std::pair<int64_t, int64_t> inkColsIn(const pil::Image& im, int64_t from, int64_t to) {
    int64_t left = -1, right = -1;
    const int64_t w = im.W;
    for (int64_t y = from; y < to; ++y) {
        const uint8_t* row = im.row(y);
        // Only columns left of the leftmost ink so far, and right of the rightmost, can move
        // either edge.
        const int64_t leftEnd = left < 0 ? w : left;
        int64_t x = 0;
        for (; x + 8 <= leftEnd; x += 8) {
            if (inkLanes(row + x) != 0) break;
        }
        for (; x < leftEnd; ++x) {
            if (row[x] < kInk) {
                left = x;
                break;
            }
        }
        x = w;
        for (; x - 8 > right; x -= 8) {
            if (inkLanes(row + x - 8) != 0) break;
        }
        for (--x; x > right; --x) {
            if (row[x] < kInk) {
                right = x;
                break;
            }
        }
    }
    return {left, right};
}

}  // namespace

std::pair<pil::Image, inkBox> keepInk(const pil::Image& im, int64_t top, int64_t bottom, int64_t left,
                                      int64_t right) {
    // A pen left above the head room keeps an empty nominal box rather than a negative one.
    bottom = std::max(bottom, top);
    right = std::max(right, left);
    // Every row is read for ink, eight dots at a time, and the ink rows at both ends.
    pil::Charge(pil::Spend::Copies, pil::Dots(static_cast<double>(im.W) / 4, static_cast<double>(im.H)));
    const auto [firstRow, lastRow] = inkRows(im, 0, im.H);
    int64_t cl = left, ct = top, cr = right, cb = bottom;
    if (firstRow >= 0) {
        // Rows outside the ink rows hold none.
        const auto [firstCol, lastCol] = inkColsIn(im, firstRow, lastRow + 1);
        cl = std::min(left, firstCol);
        ct = std::min(top, firstRow);
        cr = std::max(right, lastCol + 1);
        cb = std::max(bottom, lastRow + 1);
    }
    inkBox box;
    box.first = firstRow >= 0 ? firstRow - ct : -1;
    box.last = firstRow >= 0 ? lastRow - ct : -1;
    box.left = left - cl;
    box.top = ct;
    box.x0 = cl;
    return {im.Crop(cl, ct, cr, cb), box};
}

void flipUpright(blockCanvas& bc) {
    render::Canvas& c = bc.C;
    pil::Image flipped = c.Img.TransposeOp(0);
    const pil::Draw old = c.D;
    c.Img = std::move(flipped);
    pil::Draw d = pil::NewDraw(c.Img);
    d.Hook = old.Hook;
    d.OnText = old.OnText;
    d.Field = old.Field;
    d.Work = old.Work;
    c.D = std::move(d);
    std::unique_ptr<pil::Upright> up = std::move(bc.up);
    if (up == nullptr) return;
    up->Replay(c.D, c.W);
    if (up->Skip) {
        bc.up = std::make_unique<pil::Upright>();
        bc.up->Skip = true;
        c.D.Up = bc.up.get();
    }
}

render::TypeFunc Ctx::typeHookFor(const tuning& t) const {
    if (t.knockout == 0 && t.hand == 0) return nullptr;
    const double k = static_cast<double>(std::max<int64_t>(1, St->Screen));
    return [self = *this, t, k](std::string_view face, double size, int ink) mutable -> render::FaceSize {
        render::FaceSize fs{std::string(face), size};
        if (t.hand > 0 && (fs.Face.starts_with("hand") || fs.Face.starts_with("script"))) {
            if (fs.Face.starts_with("script") && fs.Size < t.handScript) fs.Face = "hand" + fs.Face.substr(6);
            fs.Size = std::max(fs.Size, t.hand);
        }
        if (ink == 255 && !text::TrimSpace(fs.Face).empty() && self.smallKnockout(fs.Face, fs.Size)) {
            self.Warn("white-on-black text under %v dots (capitals) fills in on thermal paper; make it bigger or "
                      "print it dark on white",
                      t.knockout / k);
        }
        return fs;
    };
}

blockCanvas Ctx::canvasRoom(int64_t w, int64_t pad) { return canvasRoom(w, pad, kBlockRows); }

blockCanvas Ctx::canvasRoom(int64_t w, int64_t pad, int64_t rows) {
    blockCanvas bc{render::Canvas(w + 2 * pad, 0, rows, 1), nullptr, nullptr};
    bc.C.D.Work = work;
    bc.C.PageAt = pageAt;
    bc.C.PageRows = pageMost;
    if (tune.knockout != 0 || tune.hand != 0) bc.C.Type = typeHookFor(tune);
    bc.C.K = static_cast<double>(std::max<int64_t>(1, St->Screen));
    if (probe != nullptr && probe->ShapesOnly) {
        bc.up = std::make_unique<pil::Upright>();
        bc.up->Skip = true;
        bc.C.D.Up = bc.up.get();
    }
    if (const double a = wobble(); a > 0) {
        const std::string width = std::to_string(w);
        bc.pen = std::make_unique<rough::Pen>(rough::NewPen({Seed, seedKey, width}, a));
        bc.C.D.Hook = bc.pen.get();
    }
    return bc;
}

const keptImage& Ctx::raster(Block& b, int64_t w) { return *rasterAt(b, w)->second; }

std::map<cacheKey, std::shared_ptr<const keptImage>>::iterator Ctx::rasterAt(Block& b, int64_t w) {
    Common& c = b.common();
    const std::string face = (c.face.empty() || c.face == "auto") ? Face : c.face;
    auto* bl = dynamic_cast<bleeder*>(&b);
    int64_t bleedHere = 0;
    if (bl != nullptr) {
        const double want = bl->wantBleed(*this);
        // A bleed is a number of dots between none and what the parent allows.
        bleedHere = std::clamp<int64_t>(std::isfinite(want) ? whole(want) : 0, 0, std::max<int64_t>(bleed, 0));
    }
    cacheKey key{&b, w, bleedHere, face};
    if (auto it = cache->find(key); it != cache->end()) return it;

    Ctx child = *this;
    child.Face = face;
    child.cur = &c;
    child.seedKey = c.path;
    if (!c.id.empty()) {
        child.seedKey = "#" + c.id;
        child.idPath = c.path;
        child.idBase = "#" + c.id;
    } else if (!idBase.empty() && c.path.starts_with(idPath)) {
        // Inside a block with an id: keeps its strokes when the outer block moves.
        child.seedKey = idBase + c.path.substr(idPath.size());
    }
    child.bleed = bleedHere;
    const int64_t k = std::max<int64_t>(1, St->Screen);
    const int64_t pad = bl != nullptr ? 0 : 16 * k;
    const Kind* kind = FindKind(c.kind);
    child.mirror = rtl && (kind == nullptr || kind->Mirror);

    auto kept = std::make_shared<keptImage>();
    try {
        // Made as tall as making room below the head room grows a starting canvas (at least
        // doubled): the same white rows, written once instead of made and then grown at once.
        const int64_t rows = std::max(whole(render::PageNeed(kHeadRoom, kHeadRoom, static_cast<double>(k))),
                                      2 * kBlockRows);
        blockCanvas bc = child.canvasRoom(w + 2 * bleedHere, pad, rows);
        bc.C.M = pad + bleedHere;
        if (child.mirror) {
            if (bc.up == nullptr) {
                bc.up = std::make_unique<pil::Upright>();
                bc.C.D.Up = bc.up.get();
            }
            bc.up->Mirror = true;
        }
        bc.C.Y = kHeadRoom;
        bc.C.Ensure(kHeadRoom);
        const size_t record = probe != nullptr ? probe->start(b, bc.C) : 0;
        if (kind != nullptr) bc.C.D.Field = kind->MainField;
        if (!c.space.empty()) bc.C.Space(child.space(c.space));
        b.Paint(child, bc.C);
        if (const int64_t over = whole(bc.C.Y) - bc.C.Img.H; over > 0) {
            if (probe != nullptr) probe->Blocks[record].Overrun = over;
            bc.C.Ensure(0);
        }
        if (child.mirror) flipUpright(bc);
        const int64_t pen = whole(bc.C.Y);
        auto [img, box] = keepInk(bc.C.Img, kHeadRoom, pen, pad, pad + w + 2 * bleedHere);
        kept->Img = std::move(img);
        if (probe != nullptr) probe->finish(record, bc.C, kept->Img, box.first, box.last, box.x0, box.top, pen);
        box.left += bleedHere;
        kept->Box = box;
    } catch (const render::BlockTooLong& e) {
        throw Error(c.path, 0, e.Msg(), kSplitHint);
    } catch (const render::PageTooLong& e) {
        throw Error(c.path, 0, e.Msg(), kPageHint);
    } catch (const pil::OverBudget& e) {
        // The block that ran out of the render's work is named, as the one to make smaller.
        throw Error(c.path, 0, e.Msg(), pil::kOverBudgetHint);
    } catch (const pil::Error& e) {
        // The imaging core knows nothing of blocks: its failure belongs to this one.
        throw Error(c.path, 0, e.Msg());
    }
    return cache->insert_or_assign(std::move(key), std::move(kept)).first;
}

template <class Target>
void Ctx::stackOn(Target& t, const Blocks& list, int64_t x, int64_t w) {
    const int64_t k = std::max<int64_t>(1, St->Screen);
    std::optional<int64_t> white;  // white rows below the last ink placed; unknown at first
    bool titledBefore = false;
    for (const auto& b : list) {
        if (cur == nullptr) {
            // A top-level block starts its canvas the head room above the pen.
            pageAt = t.Y - static_cast<double>(kHeadRoom);
            pageMost = render::PageMost(t.W, t.k());
        }
        const keptImage& kept = raster(*b, w);
        if (kept.Box.first >= 0) {
            const bool tl = isTitled(*b);
            const int64_t need = (titledBefore || tl ? 6 : 4) * k;
            if (white && *white + kept.Box.first < need) {
                t.Space(static_cast<double>(need - (*white + kept.Box.first)));
            }
            white = kept.Img.H - kept.Box.last - 1;
            titledBefore = tl;
        } else if (white) {
            *white += kept.Img.H;
        }
        placeOn(t, *b, x, w);
    }
}

template <class Target>
void Ctx::placeOn(Target& t, Block& b, int64_t x, int64_t w) {
    const auto at = rasterAt(b, w);
    const keptImage& kept = *at->second;
    if (cur == nullptr) lintFill(b, kept.Img);
    const int64_t px = x - kept.Box.left;
    t.Ensure(static_cast<double>(kept.Img.H));
    if constexpr (std::is_same_v<Target, render::Canvas>) {
        t.Put(kept.Img, px, whole(t.Y), false);
        if (probe != nullptr) probe->placed(t, kept.Img, px, whole(t.Y));
    } else {
        t.Put(kept.Img, px, whole(t.Y));
        if (probe != nullptr && t.ProbeAs != nullptr) probe->placed(*t.ProbeAs, kept.Img, px, whole(t.Y));
    }
    t.Y += static_cast<double>(kept.Img.H);
    // Nothing asks for a top-level block again once it is on the page: letting its image go
    // keeps a long receipt to its page and one block in memory, not every block twice. The
    // probe knows images by their addresses, which a later image may take: on a page that
    // hands its rows on, it forgets this one; on a canvas page, all stay for it.
    if (cur == nullptr) {
        if (probe == nullptr) {
            cache->erase(at);
        } else if constexpr (std::is_same_v<Target, pageRows>) {
            probe->forget(kept.Img);
            cache->erase(at);
        }
    }
}

void Ctx::stack(render::Canvas& canvas, const Blocks& list, int64_t x, int64_t w) { stackOn(canvas, list, x, w); }

void Ctx::place(render::Canvas& canvas, Block& b, int64_t x, int64_t w) { placeOn(canvas, b, x, w); }

void Ctx::stack(pageRows& page, const Blocks& list, int64_t x, int64_t w) { stackOn(page, list, x, w); }

void Ctx::place(pageRows& page, Block& b, int64_t x, int64_t w) { placeOn(page, b, x, w); }

pageRows::pageRows(int64_t w, double k, RowSink& sink)
    : W(w), k_(k), sink_(sink), row_(static_cast<size_t>(std::max<int64_t>(w, 0)), 255) {
    sink_.Begin(W);
}

void pageRows::Ensure(double h) { render::CheckPageRows(render::PageNeed(Y, h, k_), W, k_); }

void pageRows::Space(double h) {
    Ensure(h);
    Y += h;
}

void pageRows::whiteTo(int64_t row) {
    if (done_ >= row) return;
    chargeRows(row - done_);
    std::fill(row_.begin(), row_.end(), 255);
    for (; done_ < row; ++done_) sink_.Row(row_.data());
}

void pageRows::Put(const pil::Image& im, int64_t x, int64_t y) {
    // Rows above those handed on are gone; nothing on a page is placed there.
    if (y < done_) throw pil::Error("a block placed above the rows already written");
    whiteTo(y);
    const int64_t from = std::max<int64_t>(x, 0), to = std::min(x + im.W, W);
    if (from >= to) {
        whiteTo(y + im.H);
        return;
    }
    std::fill(row_.begin(), row_.end(), 255);
    chargeRows(im.H);
    for (int64_t r = 0; r < im.H; ++r, ++done_) {
        std::memcpy(row_.data() + from, im.row(r) + (from - x), static_cast<size_t>(to - from));
        sink_.Row(row_.data());
    }
}

void pageRows::chargeRows(int64_t rows) const {
    pil::Charge(pil::Spend::Copies, pil::Dots(kRowUnits * static_cast<double>(W), static_cast<double>(rows)));
}

int64_t pageRows::Finish(double pad) {
    Ensure(pad);
    const int64_t rows = whole(Y + pad);
    whiteTo(rows);
    return std::max(done_, rows);
}

void Ctx::lintFill(Block& b, const pil::Image& im) {
    // Each row is sampled, and read whole where it may be solid.
    pil::Charge(pil::Spend::Copies, pil::Dots(static_cast<double>(im.W) / 8, static_cast<double>(im.H)));
    const double solid = 0.7 * static_cast<double>(St->Inner());
    // A run of at least n inks covers one of the columns n - 1, 2n - 1, ...: a row with no
    // ink there holds no solid run, which those few columns tell.
    const int64_t n = solid >= 1 && solid <= static_cast<double>(im.W) ? static_cast<int64_t>(std::ceil(solid)) : 0;
    int64_t streak = 0, longest = 0;
    for (int64_t y = 0; y < im.H; ++y) {
        const uint8_t* row = im.row(y);
        if (n > 0) {
            bool maybe = false;
            for (int64_t x = n - 1; x < im.W && !maybe; x += n) maybe = row[x] < kInk;
            if (!maybe) {
                streak = 0;
                continue;
            }
        }
        // No run is longer than the row's count of ink, which a quick count finds: most rows
        // hold too little ink to be solid and need no run measured.
        int64_t inked = 0;
        int64_t x = 0;
        for (; x + 8 <= im.W; x += 8) {
            // The eight ink bits, one to a byte, summed into the top byte.
            inked += static_cast<int64_t>(((inkLanes(row + x) >> 7) * 0x0101010101010101ULL) >> 56);
        }
        for (; x < im.W; ++x) inked += row[x] < kInk;
        int64_t best = 0;
        if (static_cast<double>(inked) >= solid) {
            int64_t run = 0;
            for (int64_t x = 0; x < im.W; ++x) {
                run = row[x] < kInk ? run + 1 : 0;
                best = std::max(best, run);
            }
        }
        streak = static_cast<double>(best) >= solid ? streak + 1 : 0;
        longest = std::max(longest, streak);
    }
    // Rows are screen pixels on a magnified page: back to printed millimetres.
    const double k = static_cast<double>(std::max<int64_t>(1, St->Screen));
    const double mm = style::MMOfDots(longest) / k;
    if (mm < 12) return;
    Ctx at = *this;
    at.cur = &b.common();
    at.Warn("%.0f mm of solid black; long fills can print faded or streaky and stick to the head (use an outline "
            "or a lighter block)",
            mm);
}

bool SolidFillWarning(const Error& e) { return e.Msg.find(" mm of solid black; long fills ") != std::string::npos; }

stacked Ctx::stackImage(const Blocks& list, int64_t w, int64_t bl) {
    Ctx child = *this;
    child.bleed = bl;
    const int64_t pad = 16 * std::max<int64_t>(1, St->Screen);
    try {
        blockCanvas bc = child.canvasRoom(w + 2 * bl, pad);
        child.stack(bc.C, list, pad + bl, w);
        auto [img, box] = keepInk(bc.C.Img, 0, whole(bc.C.Y), pad, pad + w + 2 * bl);
        if (probe != nullptr) probe->cropped(bc.C, img, box.x0, box.top);
        return {std::move(img), box.left};
    } catch (const render::BlockTooLong& e) {
        throw Error(cur != nullptr ? cur->path : std::string(), 0, e.Msg(), kSplitHint);
    } catch (const render::PageTooLong& e) {
        throw Error(cur != nullptr ? cur->path : std::string(), 0, e.Msg(), kPageHint);
    } catch (const pil::OverBudget& e) {
        throw Error(cur != nullptr ? cur->path : std::string(), 0, e.Msg(), pil::kOverBudgetHint);
    } catch (const pil::Error& e) {
        throw Error(cur != nullptr ? cur->path : std::string(), 0, e.Msg());
    }
}

namespace {

// The frame of a render: the context, the failures raised at page level as the render
// reports them, and the warnings (the document's, then the render's).
template <class Fn>
std::vector<Error> renderWith(const Document& doc, const Options& opts, Fn paint) {
    Start();
    Ctx c = NewCtx(doc, opts);
    // Everything done for this render on this thread pays into its budget.
    const pil::Spending spending(c.work);
    try {
        // The document as read, its aliases followed, is paid for first: what the decoder
        // copied, and what the painters will walk.
        c.work->Charge(pil::Spend::Read, pil::Dots(kReadUnits, static_cast<double>(doc.read)));
        c.bleed = c.St->Margin;
        paint(c, *c.St, static_cast<double>(std::max<int64_t>(1, c.St->Screen)));
    } catch (const render::PageTooLong& e) {
        // About the page, not any block: the document is too long to render.
        throw Error("", 0, e.Msg(), kPageHint);
    } catch (const pil::OverBudget& e) {
        throw Error("", 0, e.Msg(), pil::kOverBudgetHint);
    } catch (const pil::Error& e) {
        throw Error("", 0, e.Msg());
    }
    std::vector<Error> warnings = doc.Warnings;
    warnings.insert(warnings.end(), c.warnings->begin(), c.warnings->end());
    return warnings;
}

}  // namespace

Rendered Render(const Document& doc, const Options& opts) {
    Rendered out;
    out.Warnings = renderWith(doc, opts, [&](Ctx& c, const style::Style& st, double k) {
        render::Canvas page(st.Paper, st.Margin, kPageRows, k);
        page.Page = true;
        page.D.Work = c.work;
        if (c.tune.knockout != 0 || c.tune.hand != 0) page.Type = c.typeHookFor(c.tune);
        pil::Upright skip;
        if (c.probe != nullptr && c.probe->ShapesOnly) {
            skip.Skip = true;
            page.D.Up = &skip;
        }
        c.stack(page, doc.Blocks, page.M, page.W - 2 * page.M);
        out.Page = std::move(page).Finish(c.D(8));
    });
    return out;
}

RenderedRows RenderTo(const Document& doc, const Options& opts, RowSink& sink) {
    RenderedRows out;
    out.Warnings = renderWith(doc, opts, [&](Ctx& c, const style::Style& st, double k) {
        pageRows page(st.Paper, k, sink);
        std::optional<render::Canvas> probeAs;
        if (c.probe != nullptr) page.ProbeAs = &probeAs.emplace(st.Paper, st.Margin, 0, k);
        c.stack(page, doc.Blocks, st.Margin, page.W - 2 * st.Margin);
        out.W = page.W;
        out.H = page.Finish(c.D(8));
    });
    return out;
}

}  // namespace blocks
