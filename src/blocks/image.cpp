// Pictures: loading a source (built-in, data: URI or file), widths in dots, and the image
// block's painter.
#include <algorithm>
#include <cmath>

#include "blocks/ctx.h"
#include "blocks/files.h"
#include "blocks/paint.h"
#include "blocks/pictures.h"
#include "pil/image.h"
#include "render/decode.h"
#include "scrivart/scrivart.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/base64.h"
#include "text/strings.h"

namespace blocks {

namespace {

bool startsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

int64_t Width::px(const Ctx& ctx, int64_t avail) const {
    if (pct > 0) return static_cast<int64_t>(std::round(pct * static_cast<double>(avail) / 100));
    if (dots > 0) return std::min(avail, static_cast<int64_t>(std::trunc(ctx.D(dots))));
    return avail;
}

render::Source decodeImage(Ctx& ctx, std::string_view bytes) {
    const char* hint = "use PNG, JPEG, GIF or BMP";
    render::Source s;
    try {
        s = render::Decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    } catch (const render::DecodeError& e) {
        ctx.Fail(hint, "can't decode the image: %v", e.Msg());
    } catch (const pil::Error& e) {
        ctx.Fail(hint, "can't decode the image: %v", e.Msg());
    }
    // A picture without columns or rows (a BMP may say so) has no proportions to scale by.
    if (s.Im.W <= 0 || s.Im.H <= 0) {
        ctx.Fail(hint, "can't decode the image: it is %d × %d pixels", s.Im.W, s.Im.H);
    }
    return s;
}

render::Source loadImage(Ctx& ctx, std::string src, const std::vector<std::string>& dirs) {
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
            return decodeImage(ctx, *bytes);
        }
        // The stand-in is a file or a data: URI, never another built-in name.
        src = std::move(instead);
    }
    if (src.starts_with("data:")) {
        // The media type is not trusted: the bytes say what they are.
        const size_t comma = src.find(',');
        if (comma == std::string::npos || std::string_view(src).substr(0, comma + 1).find(";base64") ==
                                              std::string_view::npos) {
            ctx.Fail("write data:image/png;base64,...", "only base64 data: URIs are supported");
        }
        std::string bytes;
        try {
            bytes = text::Base64Decode(text::TrimSpace(std::string_view(src).substr(comma + 1)));
        } catch (const text::Error& e) {
            ctx.Fail("", "the data: URI isn't valid base64: %v", e.what());
        }
        return decodeImage(ctx, bytes);
    }
    if (startsNoCase(src, "http://") || startsNoCase(src, "https://")) {
        ctx.Fail("download it and use the file's path, a data: URI or a built-in scrivlet: picture",
                 "URLs aren't supported for images (scrivlet doesn't download them)");
    }
    // "~/" is the home folder, as in the settings files.
    const std::string path = src.starts_with("~/") ? sys::ExpandHome(src) : ctx.file(src, dirs);
    std::string bytes;
    try {
        // Regular files only, and a bounded read: a device or a pipe never holds the render.
        bytes = sys::ReadFile(path);
    } catch (const std::exception& e) {
        ctx.Fail(ctx.fileHint(src, dirs), "can't read the image %s: %s", src, whyNot(e));
    }
    return decodeImage(ctx, bytes);
}

}  // namespace blocks
