// The logo block: a brand kit's logo, its small mark with words beside it, or its name in
// type; pictures are printed as ink by a fixed cut, never dithered. And the render's access
// to brand kits.
#include <algorithm>
#include <cmath>

#include "blocks/ctx.h"
#include "blocks/paint.h"
#include "blocks/pictures.h"
#include "brand/brand.h"
#include "render/canvas.h"
#include "style/paper.h"
#include "sys/ascii.h"

namespace blocks {

namespace {

// Darkness after transparency, out of 255, from which a logo pixel prints.
constexpr int kInkCut = 110;

// The mark's slot in dots of the paper: smaller on 58 mm paper.
int64_t markSlot(const style::Style& st) {
    const int64_t u = std::max<int64_t>(1, st.Screen);
    return st.Paper / u == style::kDots58 ? 96 : 128;
}

// An address is printed without its scheme, also when the block prints in capitals.
std::string withoutScheme(std::string s) {
    if (sys::LowerASCII(std::string_view(s).substr(0, 8)) == "https://") s.erase(0, 8);
    if (sys::LowerASCII(std::string_view(s).substr(0, 7)) == "http://") s.erase(0, 7);
    return s;
}

}  // namespace

std::shared_ptr<const brand::Brand> Ctx::brand(std::string_view name) {
    const std::string n = name.empty() ? BrandName : std::string(name);
    if (n.empty()) return nullptr;
    if (!Brands) {
        Warn("no brand kits are available here; brand %q is ignored", excerpt(n));
        return nullptr;
    }
    try {
        return Brands(n);
    } catch (const std::exception& e) {
        // A kit that can't be had costs the block its pictures, never the render.
        Warn("%v", e.what());
        return nullptr;
    }
}

pil::Image logoMask(Ctx& ctx, const render::Source& picture, int64_t width) {
    // The sides the file declares: a large picture may have been read reduced.
    const int64_t fw = picture.FileW > 0 ? picture.FileW : picture.Im.W;
    const int64_t fh = picture.FileH > 0 ? picture.FileH : picture.Im.H;
    const int64_t h = pictureHeight(ctx, fw, fh, width);
    // Charged before the work: the colour copy, resampling (a few taps a dot each way) and
    // the cut of every dot.
    const double pw = static_cast<double>(picture.Im.W), ph = static_cast<double>(picture.Im.H);
    const double dw = static_cast<double>(width), dh = static_cast<double>(h);
    pil::Charge(ctx.work, pil::Spend::Pictures,
                pil::Dots(4 * pw, ph) + pil::Dots(6 * (pw + dw), ph) + pil::Dots(6 * dw, dh) + pil::Dots(4 * dw, dh));
    pil::Image rgba = picture.RGBA();
    // Resampled premultiplied, so transparent pixels lend no colour to their neighbours.
    if (rgba.W != width || rgba.H != h) rgba = rgba.Resize(width, h, 1);
    pil::Image out = pil::New("L", width, h, 0);
    for (int64_t y = 0; y < h; y++) {
        const uint8_t* p = rgba.row(y);
        uint8_t* o = out.row(y);
        for (int64_t x = 0; x < width; x++, p += 4) {
            const double lum = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            const double ink = std::floor((255 - lum) * p[3] / 255 + 0.5);
            o[x] = ink >= kInkCut ? 255 : 0;
        }
    }
    return out;
}

std::string Logo::paperLogo(Ctx& ctx) const {
    if (!Src.empty() || Width != 0 || !(Show.empty() || Show == "logo") || !ctx.Brands) return "";
    const std::string name = Brand.empty() ? ctx.BrandName : Brand;
    if (name.empty()) return "";
    std::shared_ptr<const brand::Brand> kit;
    try {
        kit = ctx.Brands(name);
    } catch (const std::exception&) {
        return "";  // the painter warns about the kit
    }
    if (kit == nullptr) return "";
    const int64_t u = std::max<int64_t>(1, ctx.St->Screen);
    return kit->sized(kit->Logo, static_cast<int>(ctx.St->Paper / u));
}

double Logo::wantBleed(Ctx& ctx) { return paperLogo(ctx).empty() ? 0 : bleeder::kAll; }

void Logo::Paint(Ctx& ctx, render::Canvas& c) {
    // A picture of the block's own, found as every file field is; it wins over the kit's.
    std::string pic = Src.empty() ? "" : ctx.Text(Src);
    std::vector<std::string> picDirs = dirs;
    bool ownPic = true;  // the block's own picture, not the kit's
    const std::shared_ptr<const brand::Brand> kit = ctx.brand(Brand);
    if (kit == nullptr && pic.empty() && !(Brand.empty() && ctx.BrandName.empty())) {
        return;  // a named kit that can't be had prints nothing, not even the pads
    }
    const std::string name = kit ? kit->Name : "";
    const std::string url = kit ? kit->URL : "";
    const std::string show = Show.empty() ? std::string(kShow) : Show;
    const int64_t u = std::max<int64_t>(1, ctx.St->Screen);
    const int64_t slot = markSlot(*ctx.St);
    if (pic.empty() && kit) {
        pic = show == "mark" ? kit->markFor(static_cast<int>(slot)) : kit->path(kit->Logo);
        picDirs.clear();  // kit files are resolved already
        ownPic = false;
    }
    std::string words = Text.empty() ? url : ctx.T(*this, Text);
    if (words.empty()) words = name;
    words = withoutScheme(words);
    const std::string align = ctx.align(*this, "center");
    const double inner = static_cast<double>(c.W - 2 * c.M);

    c.Space(ctx.D(8));
    if (Text.empty()) c.D.Field = "brand";

    if (show == "name" || pic.empty()) {
        const std::string t = name.empty() ? words : name;
        if (t.empty()) {
            ctx.Warn("logo has nothing to show: set src, or a brand kit with a logo or name");
            return;
        }
        const std::string face = ctx.Font("display");
        double size = ctx.D(44);
        while (size > ctx.D(18) && c.Measure(t, face, size, 0) > inner) size -= 1;
        render::LineOpts o = render::L(size);
        o.Face = face;
        o.Align = align;
        c.TextLine(t, o);
    } else if (show == "mark") {
        const render::Source src = loadImage(ctx, pic, picDirs, ownPic, false, logoPlanner(ctx, slot * u));
        const pil::Image mask = logoMask(ctx, src, slot * u);
        const double mw = static_cast<double>(mask.W);
        const std::string face = ctx.Font("bold");
        double size = ctx.D(36);
        double group = mw;
        if (!words.empty()) {
            while (size > ctx.D(14) && c.Measure(words, face, size, 0) > inner - mw - ctx.D(10)) size -= 1;
            group += ctx.D(10) + c.Measure(words, face, size, 0);
        }
        double x = align == "left"    ? static_cast<double>(c.M)
                   : align == "right" ? static_cast<double>(c.W - c.M) - group
                                      : std::floor((static_cast<double>(c.W) - group) / 2);
        x = std::max(std::floor(x), static_cast<double>(c.M));
        c.PasteMask(mask, x, c.Y, 0);
        if (!words.empty()) {
            c.DrawText(x + mw + ctx.D(10), c.Y + static_cast<double>(mask.H) * 0.5 + 0.36 * size, words, face, size, 0,
                       0);
        }
        c.Y += static_cast<double>(mask.H);
    } else {
        const std::string paper = paperLogo(ctx);
        if (!paper.empty() && c.W == ctx.St->Paper) {
            // Drawn for the paper: dot for dot, from edge to edge.
            const pil::Image mask =
                logoMask(ctx, loadImage(ctx, paper, {}, false, false, logoPlanner(ctx, ctx.St->Paper)), ctx.St->Paper);
            c.PasteMask(mask, 0, c.Y, 0);
            c.Y += static_cast<double>(mask.H);
        } else {
            const double w = std::min(ctx.D(Width > 0 ? Width : kWidth), inner);
            if (w < 1) {
                ctx.Fail("set a larger width, or give the logo a wider column", "the logo would be %d dots wide",
                         static_cast<int64_t>(std::max(0.0, w)));
            }
            const render::Source src =
                loadImage(ctx, pic, picDirs, ownPic, false, logoPlanner(ctx, static_cast<int64_t>(w)));
            const pil::Image mask = logoMask(ctx, src, static_cast<int64_t>(w));
            const double mw = static_cast<double>(mask.W);
            const double x = align == "left"    ? static_cast<double>(c.M)
                             : align == "right" ? static_cast<double>(c.W - c.M) - mw
                                                : std::floor((static_cast<double>(c.W) - mw) / 2);
            c.PasteMask(mask, std::floor(x), c.Y, 0);
            c.Y += static_cast<double>(mask.H);
        }
    }
    c.Space(ctx.D(10));
}

}  // namespace blocks
