// Pictures: loading a source (built-in, data: URI or file), widths in dots, and the image
// block's painter.
#include <algorithm>
#include <array>
#include <cmath>

#include "blocks/ctx.h"
#include "blocks/decoder.h"
#include "blocks/files.h"
#include "blocks/paint.h"
#include "blocks/pictures.h"
#include "blocks/render.h"
#include "pil/image.h"
#include "render/decode.h"
#include "render/onebit.h"
#include "scrivart/scrivart.h"
#include "sys/ascii.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/base64.h"
#include "text/strings.h"

namespace blocks {

namespace {

// Every byte 0 or 255: art that prints as it is rather than dithered. Stops at the first grey.
bool blackAndWhite(const pil::Image& g) {
    const uint8_t* p = g.data();
    const size_t n = g.size();
    for (size_t i = 0; i < n; i++) {
        if (p[i] != 0 && p[i] != 255) return false;
    }
    return true;
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        if (sys::LowerASCII(s[i]) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

int64_t Width::px(const Ctx& ctx, int64_t avail) const {
    if (pct > 0) return static_cast<int64_t>(std::round(pct * static_cast<double>(avail) / 100));
    if (dots > 0) return std::min(avail, static_cast<int64_t>(std::trunc(ctx.D(dots))));
    return avail;
}

render::Source decodeImage(Ctx& ctx, std::string_view bytes, bool grey, const render::Planner& plan,
                           std::string_view src) {
    const std::string hint = "use " + std::string(render::kPictureKinds);
    // A file is named as the document names it; a data: URI or a built-in name (whose stand-in
    // the caller names itself) is no name to show.
    const bool file = !src.empty() && !src.starts_with("data:") && !src.starts_with("scrivlet:");
    const std::string shown = file                      ? std::string(src)
                              : src.starts_with("data:") ? std::string("the data: URI")
                                                         : std::string("the picture");
    const std::string named = file ? " " + std::string(src) : std::string();
    render::Source s;
    try {
        s = render::Decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, grey, plan, ctx.work);
    } catch (const pil::OverBudget&) {
        throw;  // the render's work, not the picture's fault: the block is named with its hint
    } catch (const render::LimitError& e) {
        // A bound the picture passes, not its format: no other kind of file is asked for.
        ctx.Fail(e.Hint, "can't decode the image%s: %v", named, e.Msg());
    } catch (const render::DecodeError& e) {
        // The decoder's words for bytes of no kind it knows, and for a WebP of several frames.
        if (e.Msg() == "image: unknown format")
            ctx.Fail("use a " + std::string(render::kPictureKinds) + " file", "%s isn't an image scrivlet can read",
                     shown);
        if (e.Msg() == "webp: animated pictures are not supported")
            ctx.Fail("save one frame of it as a PNG or a still WebP",
                     "%s is an animated WebP; scrivlet prints still pictures only", shown);
        ctx.Fail(hint, "can't decode the image%s: %v", named, e.Msg());
    } catch (const pil::Error& e) {
        ctx.Fail(hint, "can't decode the image%s: %v", named, e.Msg());
    }
    // A picture without columns or rows (a BMP may say so) has no proportions to scale by.
    if (s.Im.W <= 0 || s.Im.H <= 0) {
        ctx.Fail(hint, "can't decode the image%s: it is %d × %d pixels", named, s.Im.W, s.Im.H);
    }
    return s;
}

int64_t pictureHeight(Ctx& ctx, int64_t fw, int64_t fh, int64_t width) {
    // A long thin picture is still a row tall.
    const int64_t h =
        std::max<int64_t>(1, static_cast<int64_t>(std::round(static_cast<double>(fh) * static_cast<double>(width) /
                                                             static_cast<double>(fw))));
    if (h > kMaxPictureDots) ctx.Fail("crop it or set a smaller width", "the picture would be %d dots tall", h);
    return h;
}

std::string UnprintablePicture(int64_t fw, int64_t fh, int64_t orientation) {
    const bool turned = orientation >= 5 && orientation <= 8;
    const int64_t gw = turned ? fh : fw, gh = turned ? fw : fh;
    if (gw <= 0 || gh <= 0) return "";
    const double h = std::round(static_cast<double>(gh) / static_cast<double>(gw));
    if (h <= static_cast<double>(kMaxPictureDots)) return "";
    return text::Format("the picture would be %d dots tall even one dot wide; a picture prints at most %d dots tall",
                        static_cast<int64_t>(h), kMaxPictureDots);
}

render::Planner logoPlanner(Ctx& ctx, int64_t width) {
    return [&ctx, width](int64_t fw, int64_t fh, int64_t) -> render::Need {
        if (fw <= 0 || fh <= 0) return {};
        return {width, pictureHeight(ctx, fw, fh, width)};
    };
}

render::Source loadImage(Ctx& ctx, std::string src, const std::vector<std::string>& dirs, bool confined, bool grey,
                         const render::Planner& plan) {
    const std::string bytes = pictureBytes(ctx, src, dirs, confined);
    return decodeImage(ctx, bytes, grey, plan, src);
}

std::string pictureBytes(Ctx& ctx, std::string src, const std::vector<std::string>& dirs, bool confined) {
    if (src.starts_with("scrivlet:")) {
        const std::string name = src.substr(9);
        std::string instead;
        if (ctx.art) {
            if (auto it = ctx.art->find(name); it != ctx.art->end()) instead = it->second;
        }
        if (instead.empty()) {
            const auto bytes = scrivart::Get(name);
            if (!bytes) {
                ctx.Fail("built-in pictures: scrivlet:" + text::Join(scrivart::Names(), ", scrivlet:"),
                         "no built-in picture %q", name);
            }
            return std::string(*bytes);
        }
        // The stand-in is a file or a data: URI, never another built-in name.
        src = std::move(instead);
        confined = false;
    }
    if (src.starts_with("data:")) {
        // The media type is not trusted: the bytes say what they are.
        const size_t comma = src.find(',');
        if (comma == std::string::npos || std::string_view(src).substr(0, comma + 1).find(";base64") ==
                                              std::string_view::npos) {
            ctx.Fail("write data:image/png;base64,...", "only base64 data: URIs are supported");
        }
        std::string bytes;
        // Every character is read and most make a byte: a unit for two.
        pil::Charge(ctx.work, pil::Spend::Read, pil::Dots(static_cast<double>(src.size() - comma) / 2, 1));
        try {
            bytes = text::Base64Decode(text::TrimSpace(std::string_view(src).substr(comma + 1)));
        } catch (const text::Error& e) {
            ctx.Fail("", "the data: URI isn't valid base64: %v", e.what());
        }
        return bytes;
    }
    if (startsNoCase(src, "http://") || startsNoCase(src, "https://")) {
        ctx.Fail("download it and use the file's path, a data: URI or a built-in scrivlet: picture",
                 "URLs aren't supported for images (scrivlet doesn't download them)");
    }
    // "~/" is the home folder, as in the settings files.
    const std::string path = src.starts_with("~/") ? sys::ExpandHome(src) : ctx.file(src, dirs);
    if (confined && ctx.within) {
        const bool inside = std::any_of(ctx.within->begin(), ctx.within->end(),
                                        [&](const std::string& dir) { return Inside(dir, path); });
        if (!inside) {
            ctx.Fail("put the picture in the studio's folder", "can't read the image %s: it lies outside the studio's folder",
                     src);
        }
    }
    std::string bytes;
    try {
        // Regular files only, and a bounded read: a device or a pipe never holds the render.
        bytes = sys::ReadFile(path);
    } catch (const std::exception& e) {
        ctx.Fail(ctx.fileHint(src, dirs), "can't read the image %s: %s", src, whyNot(e));
    }
    // Read and copied, a unit for four bytes; a picture named again is read again only when
    // the render could not keep it.
    pil::Charge(ctx.work, pil::Spend::Read, pil::Dots(static_cast<double>(bytes.size()) / 4, 1));
    return bytes;
}

// The picture as it prints, w × h: grey, righted, inverted if asked, resized and cut to
// one bit with the dither (grey, only resized, for a screen page). Each step is charged to
// the render's work before it is taken.
pil::Image paintPicture(Ctx& ctx, render::Source src, int64_t w, int64_t h, bool invert, std::string mode, int64_t th,
                        bool screen) {
    // Flattened first, then turned: the same pixels as the other way round, for a quarter of
    // the bytes moved.
    const double gw = static_cast<double>(src.Im.W), gh = static_cast<double>(src.Im.H);
    const bool turned = src.Orientation >= 2 && src.Orientation <= 8;
    pil::Charge(ctx.work, pil::Spend::Pictures,
                pil::Dots(gw * ((src.Mode == "L" ? 0 : 4) + (turned ? 1 : 0) + (invert ? 1 : 0) + 1), gh));
    pil::Image g = src.Mode == "L" ? std::move(src.Im) : src.ToL();
    if (turned) {
        render::Source grey;
        grey.Mode = "L";
        grey.Im = std::move(g);
        grey.Orientation = src.Orientation;
        g = grey.ExifTranspose().Im;
    }
    if (invert) {
        std::array<uint8_t, 256> lut;
        for (int v = 0; v < 256; v++) lut[v] = static_cast<uint8_t>(255 - v);
        g = g.Point(lut);
    }
    // Resampling reads each source row across and each output column down, a few taps for
    // every dot on the way.
    auto resize = [&](int filter) {
        if (g.W == w && g.H == h) return;
        const double taps = filter == 0 ? 1 : 6;
        pil::Charge(ctx.work, pil::Spend::Pictures,
                    pil::Dots(taps * (static_cast<double>(g.W) + static_cast<double>(w)), static_cast<double>(g.H)) +
                        pil::Dots(static_cast<double>(w) * taps, static_cast<double>(h)));
        g = g.Resize(w, h, filter);
    };
    if (screen) {
        // A screen page shows the picture in grey, as it was before the print head's cut.
        resize(1);
        return g;
    }
    // Error diffusion visits each dot with its neighbours: four units a dot, and two for the
    // conversions around it.
    const int64_t dots = pil::Dots(static_cast<double>(w), static_cast<double>(h));
    if (mode == "auto" && blackAndWhite(g)) {
        if (g.W != w) {
            if (g.H != h) {
                resize(0);
            } else {
                pil::Charge(ctx.work, pil::Spend::Pictures, dots);
                g = g.Resize(w, h, 0);
            }
        }
        pil::Charge(ctx.work, pil::Spend::Pictures, 3 * dots);
        g = render::To1Bit(g, "threshold", 128);
    } else {
        if (mode == "auto") mode = "floyd";
        resize(1);
        pil::Charge(ctx.work, pil::Spend::Pictures, 6 * dots);
        g = render::To1Bit(g, mode, th);
    }
    return g.ConvertDither("L", 0);
}

namespace {

// Picture files a render keeps for their several uses are let go once they hold more than this
// many bytes (their bytes and their decoded pixels): a later use reads and decodes again, and
// pays for it.
constexpr size_t kMaxKeptPictureBytes = size_t(64) << 20;

size_t keptBytes(const std::string& key, const pictureFile& f) {
    return key.size() + (f.bytes ? f.bytes->size() : 0) + (f.decoded ? f.decoded->Im.size() : 0);
}

// The render's entry for the picture named by key, with its bytes read when it has none.
pictureFile& keptFile(Ctx& ctx, const std::string& key, const std::function<std::string()>& read) {
    auto& files = *ctx.files;
    if (auto it = files.find(key); it != files.end()) return it->second;
    auto bytes = std::make_shared<const std::string>(read());
    size_t held = key.size() + bytes->size();
    for (const auto& [k, f] : files) held += keptBytes(k, f);
    if (held > kMaxKeptPictureBytes) files.clear();
    return files[key] = pictureFile{std::move(bytes), nullptr};
}

}  // namespace

double Image::wantBleed(Ctx&) { return Edge ? bleeder::kAll : 0; }

void Image::check(decoder& d, const yaml::Node* node) {
    if (Threshold >= 0 && Threshold <= 255) return;
    d.failAt(*this, node, "threshold", "use a number from 0 to 255", "%d is out of range", Threshold);
}

void Image::Paint(Ctx& ctx, render::Canvas& c) {
    const int64_t u = std::max<int64_t>(1, ctx.St->Screen);
    const int64_t avail = Edge ? c.W : c.W - 2 * c.M;
    const int64_t th = Threshold == 0 ? static_cast<int64_t>(ctx.St->T("threshold")) : Threshold;
    std::string mode(Dither.empty() ? kDither : std::string_view(Dither));
    // The printed size comes from the sides the file declares, righted, before any pixel is
    // decoded: what can't print is refused unread, and a large picture is read reduced. The
    // size needed is in the file's own axes.
    int64_t w = 0, h = 0;
    const auto size = [&](int64_t fw, int64_t fh, int64_t orientation) -> render::Need {
        if (fw <= 0 || fh <= 0) return {};  // refused once decoded, with its size
        const bool turned = orientation >= 5 && orientation <= 8;
        const int64_t gw = turned ? fh : fw, gh = turned ? fw : fh;
        w = Width.native ? std::min(avail, u * gw) : Width.px(ctx, avail);
        if (w < 1) {
            ctx.Fail("set a larger width, or give the picture a wider column", "the picture would be %d dots wide", w);
        }
        h = pictureHeight(ctx, gw, gh, w);
        return turned ? render::Need{h, w} : render::Need{w, h};
    };
    // A picture named by several blocks is decoded for the widest a block at this level of
    // the page can print it (the page's content width, when not taller than a picture may
    // be), so that one decoding serves every width it is named at.
    auto uses = [&] {
        if (!ctx.pictureUses) return int64_t(1);
        const auto it = ctx.pictureUses->find(Src);
        return it != ctx.pictureUses->end() ? it->second : int64_t(1);
    };
    const bool shared = uses() > 1;
    const auto widest = [&](int64_t fw, int64_t fh, int64_t orientation, render::Need need) -> render::Need {
        const bool turned = orientation >= 5 && orientation <= 8;
        const int64_t gw = turned ? fh : fw, gh = turned ? fw : fh;
        const int64_t ww = std::max(w, ctx.St->Inner());
        if (ww == w || gw <= 0) return need;
        const double wh = std::round(static_cast<double>(gh) * static_cast<double>(ww) / static_cast<double>(gw));
        if (wh > static_cast<double>(kMaxPictureDots)) return need;
        const auto hh = std::max<int64_t>(1, static_cast<int64_t>(wh));
        return turned ? render::Need{hh, ww} : render::Need{ww, hh};
    };
    const std::string name = ctx.Text(Src);
    // A picture named by several blocks is read once and decoded once a render; one named once
    // is read for its block and let go with it.
    pictureFile own;
    pictureFile* file = &own;
    if (shared && ctx.files) {
        std::string key = name;
        for (const std::string& d : dirs) key += '\0' + d;
        file = &keptFile(ctx, key, [&] { return pictureBytes(ctx, name, dirs, true); });
    } else {
        own.bytes = std::make_shared<const std::string>(pictureBytes(ctx, name, dirs, true));
    }
    const std::string& bytes = *file->bytes;
    // Only the grey of the picture is used: every picture is made grey as it is decoded.
    std::shared_ptr<const render::Source> pic = file->decoded;
    render::Need need;
    if (pic) {
        need = size(pic->FileW, pic->FileH, pic->Orientation);
        // Kept smaller than this use needs (and not whole): decoded again, larger.
        const bool whole = pic->Im.W >= pic->FileW && pic->Im.H >= pic->FileH;
        if (!whole && (pic->Im.W < need.w || pic->Im.H < need.h)) pic = nullptr;
    }
    render::Source src;
    if (pic) {
        src = *pic;
    } else {
        const render::Planner plan = [&](int64_t fw, int64_t fh, int64_t orientation) {
            need = size(fw, fh, orientation);
            return shared ? widest(fw, fh, orientation, need) : need;
        };
        src = decodeImage(ctx, bytes, true, plan, name);
        // A JPEG without a frame header tells its size only once decoded.
        if (w == 0) need = size(src.FileW, src.FileH, src.Orientation);
        if (file != &own) file->decoded = std::make_shared<const render::Source>(src);
    }
    // Kept for a wider use, it is brought down as a reading for this one would have been,
    // so that resampling costs what this width costs.
    if (shared) {
        const bool small = src.Im.W < src.FileW || src.Im.H < src.FileH;
        src.Im = render::Reduce(std::move(src.Im), need, small);
    }
    // The scaled copy is this block's alone: it goes with the block's canvas.
    const pil::Image g = paintPicture(ctx, std::move(src), w, h, Invert, mode, th, ctx.St->Screen > 1);

    const int64_t x0 = Edge ? 0 : c.M;
    const int64_t x1 = Edge ? c.W : c.W - c.M;
    const std::string a = ctx.align(*this, "center");
    const int64_t x = a == "left"    ? x0
                      : a == "right" ? x1 - w
                                     : static_cast<int64_t>(std::floor(static_cast<double>(x0 + x1 - w) / 2));
    c.Ensure(static_cast<double>(h));
    // Pictures are never mirrored: a right-to-left block draws this one upright at its place.
    c.Put(g, x, static_cast<int64_t>(c.Y), true);
    c.Y += static_cast<double>(h);

    if (const std::string caption = ctx.Text(Caption); !caption.empty()) {
        c.Space(ctx.D(6));
        render::Para p = ctx.Para(ctx.D(18), "italic");
        p.Align = "center";
        p.LineHeight = 1.3;
        c.Paragraph(caption, p);
    }
    c.Space(ctx.D(8));
}

}  // namespace blocks
