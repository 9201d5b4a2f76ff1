// Picture upload: the bytes of a picture the user picked, checked to be one the studio can
// print, stored in the folder assets beside the tab's document under a name that replaces
// nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <httplib.h>
#include <span>
#include <string_view>
#include <vector>

#include "blocks/render.h"
#include "pil/budget.h"
#include "render/decode.h"
#include "studio/disk.h"
#include "studio/net.h"
#include "style/paper.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace studio {

namespace {

// The largest picture taken: 15 MiB, called 15 MB in the message.
constexpr std::size_t kMaxPicture = std::size_t(15) << 20;
// Numbered names of one picture, photo.png to photo-999.png.
constexpr int kMaxNumbered = 999;
// The longest stem of a stored name, in characters (all ASCII by then).
constexpr std::size_t kMaxStem = 60;

// The picture kinds after WebP, by their leading bytes.
struct Kind {
    std::vector<std::string_view> heads;
    std::string_view ext;
};
const Kind kKinds[] = {
    {{std::string_view("\x89PNG\r\n\x1a\n", 8)}, ".png"},
    {{"\xff\xd8\xff"}, ".jpg"},
    {{"GIF87a", "GIF89a"}, ".gif"},
    {{"BM"}, ".bmp"},
    {{std::string_view("II*\0", 4), std::string_view("MM\0*", 4)}, ".tif"},
};

// The extension of the picture kind the bytes begin with; empty for none.
std::string_view pictureExt(std::string_view b) {
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return ".webp";
    for (const Kind& k : kKinds)
        for (std::string_view head : k.heads)
            if (b.starts_with(head)) return k.ext;
    return "";
}

std::string_view trimMarks(std::string_view s) {
    const std::size_t a = s.find_first_not_of("-._");
    if (a == std::string_view::npos) return "";
    return s.substr(a, s.find_last_not_of("-._") - a + 1);
}

// Opens the assets folder beside the start file. The start file's own folder may lie
// anywhere, but assets must not lead further: it is opened without following a link, and a
// link there is taken only when it leads inside the studio folder.
Folder startAssets(const Server& s, const std::string& dir) {
    const std::string parent = sys::Dir(dir);
    sys::MkdirAll(parent);
    const Folder p = openDir(s, parent, false);
    if (::mkdirat(p.dirFd(), "assets", 0755) != 0 && errno != EEXIST) throw sys::Error("mkdir", dir, errno);
    int fd = ::openat(p.dirFd(), "assets", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Folder::Of(fd);
    if (errno != ELOOP && errno != ENOTDIR) throw sys::Error("open", dir, errno);
    fd = ::openat(p.dirFd(), "assets", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw sys::Error("open", dir, errno);
    Folder f = Folder::Of(fd);
    if (!insideReal(s, f.real())) throw httpErr(403, "%s leads outside the studio's folder", s.shown(dir));
    return f;
}

}  // namespace

std::string cleanUploadName(std::string_view browser, std::string_view ext) {
    std::string n(browser);
    for (char& c : n)
        if (c == '\\') c = '/';
    if (const std::size_t slash = n.rfind('/'); slash != std::string::npos) n.erase(0, slash + 1);
    if (const std::size_t dot = n.rfind('.'); dot != std::string::npos) n.resize(dot);
    if (text::ValidUTF8(n)) {
        n = text::Lower(n);
    } else {
        // Bytes that are no text can't lower-case to a kept character; the rest still can.
        for (char& c : n)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // Only ASCII is kept, so every byte of a longer character is one of the others.
    std::string out;
    bool gap = false;
    for (const char c : n) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.') {
            if (gap && !out.empty()) out += '-';
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    std::string stem(trimMarks(out));
    if (stem.size() > kMaxStem) stem = std::string(trimMarks(std::string_view(stem).substr(0, kMaxStem)));
    if (stem.empty()) stem = "image";
    return stem + std::string(ext);
}

std::string Server::uploadDir(const DocFile& d) const {
    return sys::Join(d.path.empty() ? root : sys::Dir(d.path), "assets");
}

json::Value Server::upload(const httplib::Request& req, const Body& body) const {
    if (req.method != "POST") throw HttpErr(405, "use POST");
    if (body.bad) throw HttpErr(400, "the picture didn't arrive: the body can't be read");
    if (body.cut || body.data.size() > kMaxPicture)
        throw httpErr(413, "that picture is over %d MB; make it smaller and try again", int(kMaxPicture >> 20));
    const std::string_view ext = pictureExt(body.data);
    if (ext.empty())
        throw HttpErr(415, "that isn't a picture scrivlet can print; use a " + std::string(render::kPictureKinds) + " file");
    try {
        const auto* bytes = reinterpret_cast<const uint8_t*>(body.data.data());
        // Read as a picture block would use it, never wider than the paper: a large one is
        // read reduced, so a small file that declares a huge picture costs little. One no
        // width can print is refused from its header, as a render refuses it, and the check
        // spends no more work than a render may, under the lock every other request waits on.
        pil::Budget work;
        render::Decode(
            std::span<const uint8_t>(bytes, body.data.size()), true,
            [](int64_t w, int64_t h, int64_t orientation) {
                if (const std::string why = blocks::UnprintablePicture(w, h, orientation); !why.empty())
                    throw render::DecodeError(why);
                return render::Need{style::kDots80, style::kDots80};
            },
            &work);
    } catch (const pil::OverBudget&) {
        throw HttpErr(415, "that picture can't be read: it is more work to decode than a receipt may take; save it "
                           "smaller, or as a baseline (not progressive) JPEG");
    } catch (const text::Error& e) {
        throw HttpErr(415, std::string("that picture can't be read: ") + e.what());
    }

    const DocFile d = reqDoc(req);
    const std::string dir = uploadDir(d);
    const bool start = !d.rel.empty() && d.rel == startRel;
    Folder folder;
    if (start) {
        folder = startAssets(*this, dir);
    } else {
        inRoot(dir);
        const std::string docDir = d.rel.find('/') == std::string::npos ? "" : sys::Dir(d.rel);
        folder = openFolder(*this, (docDir.empty() ? "" : docDir + "/") + "assets/picture", true);
    }

    const std::string first = cleanUploadName(req.get_param_value("name"), ext);
    const std::string stem = first.substr(0, first.size() - ext.size());
    for (int n = 1; n <= kMaxNumbered; ++n) {
        const std::string name = n == 1 ? first : stem + "-" + std::to_string(n) + std::string(ext);
        const std::string path = sys::Join(dir, name);
        if (!sys::WriteNewAt(folder.dirFd(), dir, name, body.data)) continue;
        return json::Object({{"ok", true}, {"src", "assets/" + name}, {"file", path}, {"name", name}});
    }
    throw httpErr(400, "%s has too many pictures called %s", dir, first);
}

}  // namespace studio
