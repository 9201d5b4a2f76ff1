// The studio folder's confinement: every file the page names is a clean relative path that
// stays inside the folder, also through links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <httplib.h>

#include "studio/server.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace studio {

namespace {

// How much of a refused path its message quotes.
constexpr std::size_t kQuotedRunes = 80;

// Whether a lexical relative path leaves its base.
bool escapes(const std::string& rel) { return rel == ".." || rel.starts_with("../") || sys::IsAbs(rel); }

// target relative to base, lexically; none when one can't be made.
bool relTo(const std::string& base, const std::string& target, std::string& out) {
    // Unlike insideReal, this reports success for a target outside the base as well, so callers
    // must also ask escapes.
    try {
        out = sys::Rel(base, target);
        return true;
    } catch (const sys::Error&) {
        return false;
    }
}

// The -1 for a non-digit is what pathUnescape tests before it combines two values.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool yamlName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "week.yaml/day" has no extension of its
    // own.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
    const std::string ext = text::Lower(name.substr(dot));
    return ext == ".yaml" || ext == ".yml";
}

// Returns the tidied path, or an empty string when it names the folder itself, as "sub/.." does.
// It works on text alone and never looks at the disk, so links are left to inRoot.
std::string cleanRel(std::string_view rel) {
    auto refuse = [&](std::string_view why) {
        return httpErr(400, "%q %s; use a path inside the studio's folder", rel, why);
    };
    // Slashes are counted, and a path has one part more than it has slashes, so reaching
    // kMaxRelParts slashes already means one part too many.
    if (rel.size() > kMaxRelBytes || std::count(rel.begin(), rel.end(), '/') >= std::ptrdiff_t(kMaxRelParts))
        throw httpErr(400, "%q is too long (more than %d bytes or %d parts); use a path inside the studio's folder",
                      text::Shorten(rel, kQuotedRunes), int(kMaxRelBytes), int(kMaxRelParts));
    // The length 3 is given explicitly because the set starts with a NUL byte, at which a plain C
    // string would end.
    if (!text::ValidUTF8(rel) || rel.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos)
        throw refuse("isn't a usable path");
    if (rel.starts_with("/")) throw refuse("is an absolute path");
    // Tidied first, lexically, then judged: sub/../day.yaml is day.yaml, inside the folder,
    // while a ".." that climbs above the folder leaves it.
    std::string clean = sys::Clean(rel);
    if (escapes(clean)) throw refuse("leaves the studio's folder");
    if (clean == ".") clean.clear();
    // Every part is tested, so "sub/.git/day.yaml" is refused for its middle folder and not just
    // for a hidden last name.
    for (std::string_view part : text::Split(clean, "/"))
        if (part.starts_with(".")) throw refuse("is hidden");
    return clean;
}

// Undoes %XX and nothing else: a "+" stays a plus, unlike the space linkEscape writes that way.
// "%2F" gives 2 * 16 + 15 = 47, a slash, so the result must be judged after decoding, as reqDoc
// does through docFile. After false, out may hold the part decoded so far.
bool pathUnescape(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two characters must follow the percent sign: "%4" fails because 0 + 2 reaches the size
        // of 2, while "%41" passes.
        if (i + 2 >= s.size()) return false;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

void Server::inRoot(const std::string& path) const {
    std::string cand = path;
    for (;;) {
        try {
            const std::string real = sys::RealPath(cand);
            std::string rel;
            if (!relTo(rootReal, real, rel) || escapes(rel))
                throw httpErr(403, "%s leads outside the studio's folder", shown(path));
            return;
        } catch (const sys::Error& e) {
            struct stat st;
            // The name exists though it couldn't be resolved, as with a dangling link. Climbing on
            // would approve the parent, and a later write could follow the link to a place
            // outside.
            if (::lstat(cand.c_str(), &st) == 0) throw httpErr(403, "%s is a link the studio can't follow", shown(path));
            if (!e.NotFound()) throw;
            const std::string parent = sys::Dir(cand);
            // At the top of the tree the parent is the path itself; without this the loop would
            // never end.
            if (parent == cand) throw;
            cand = parent;
        }
    }
}

std::string Server::shown(const std::string& path) const {
    std::string rel;
    // Falls back to the bare name so that a message doesn't reveal folders outside the studio's.
    if (!relTo(root, path, rel) || escapes(rel)) return sys::Base(path);
    return rel;
}

// An empty name gives an empty DocFile, which means no file and isn't an error. The start file is
// recognised both as written and after tidying, so "./day.yaml" finds it too, and its stored
// startPath is used in place of a joined one.
DocFile Server::docFile(const std::string& name) const {
    if (name.empty()) return {};
    if (name == startRel) return {startRel, startPath};
    const std::string clean = cleanRel(name);
    if (clean.empty() || !yamlName(clean)) throw httpErr(400, "%q isn't a .yaml or .yml file", name);
    if (clean == startRel) return {startRel, startPath};
    const std::string path = sys::Join(root, clean);
    inRoot(path);
    // A folder may be named "week.yaml" and so pass the test of its ending.
    if (sys::IsDir(path)) throw httpErr(400, "%s is a folder", clean);
    return {clean, path};
}

DocFile Server::reqDoc(const httplib::Request& req) const {
    if (!req.has_header("X-Studio-File")) return docFile(startRel);
    std::string name;
    if (!pathUnescape(req.get_header_value("X-Studio-File"), name))
        throw HttpErr(400, "the file name in the request is garbled");
    return docFile(name);
}

std::string fdPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
    if (n < 0) throw sys::Error("readlink", link, errno);
    // readlink adds no terminating NUL, so the length has to come from its result.
    return std::string(buf, std::size_t(n));
}

Folder Folder::Of(int fd) {
    Folder f;
    // The descriptor is handed over before fdPath runs, so that it is closed if fdPath throws.
    f.fd_ = sys::Fd(fd);
    f.real_ = fdPath(fd);
    return f;
}

bool insideReal(const Server& s, const std::string& real) {
    std::string rel;
    return relTo(s.rootReal, real, rel) && !escapes(rel);
}

namespace {

// Keeps the descriptor only when it lies inside the studio folder.
Folder checked(const Server& s, int fd, const std::string& dirPath) {
    // The test is made on the folder already open, so replacing the path afterwards can't change
    // which folder was approved.
    Folder f = Folder::Of(fd);  // closed should a check fail
    if (!insideReal(s, f.real())) throw httpErr(403, "%s leads outside the studio's folder", s.shown(dirPath));
    return f;
}

// Returns a negative value with errno set on failure, which callers read at once. O_NOFOLLOW
// concerns the last part of a path only, so follow = false is meant for a single name below an
// open folder.
int openDir(int at, const std::string& name, bool follow) {
    int fd;
    do fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

Folder openDir(const Server& s, const std::string& dirPath, bool confine) {
    const int fd = openDir(AT_FDCWD, dirPath, true);
    if (fd < 0) throw sys::Error("open", dirPath, errno);
    if (confine) return checked(s, fd, dirPath);
    return Folder::Of(fd);
}

// Opens the folder that holds rel, not rel itself: "a/b/day.yaml" gives a/b and "day.yaml" gives
// the root. With create set, missing folders are made on the way.
Folder openFolder(const Server& s, const std::string& rel, bool create) {
    const std::string dirRel = rel.find('/') == std::string::npos ? "" : sys::Dir(rel);
    const std::string dirPath = dirRel.empty() ? s.root : sys::Join(s.root, dirRel);
    int fd = openDir(AT_FDCWD, dirPath, true);
    if (fd >= 0) return checked(s, fd, dirPath);
    if (errno != ENOENT) throw sys::Error("open", dirPath, errno);
    if (!create) throw httpErr(404, "there is no folder %s in the studio's folder", dirRel);

    // Make the missing folders below the deepest one that exists, each opened without
    // following links, so that nothing is made outside however the path is swapped.
    std::vector<std::string> missing;
    std::string cur = dirRel;
    Folder base;
    // Climbs until a folder opens, gathering names deepest first. For a/b/c with only a present,
    // missing becomes c, b and base is a; the loop below walks it backwards and makes b, then c.
    for (;;) {
        missing.push_back(sys::Base(cur));
        cur = cur.find('/') == std::string::npos ? "" : sys::Dir(cur);
        const std::string p = cur.empty() ? s.root : sys::Join(s.root, cur);
        const int at = openDir(AT_FDCWD, p, true);
        if (at >= 0) {
            base = checked(s, at, dirPath);
            break;
        }
        if (errno != ENOENT || cur.empty()) throw sys::Error("open", p, errno);
    }
    Folder f = std::move(base);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder meanwhile; the open
        // that follows refuses it if it is a link or not a folder.
        if (::mkdirat(f.dirFd(), it->c_str(), 0755) != 0 && errno != EEXIST)
            throw sys::Error("mkdir", sys::Join(f.real(), *it), errno);
        const int next = openDir(f.dirFd(), *it, false);
        if (next < 0) throw sys::Error("open", sys::Join(f.real(), *it), errno);
        // f now stands for the new folder, so the next name is made relative to this descriptor
        // and not through a path from the root.
        f = checked(s, next, sys::Join(s.root, dirRel));
    }
    return f;
}

}  // namespace studio
