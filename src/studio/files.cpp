// The file browser, new files and save as: the folders and receipt files of the studio
// folder, a blank receipt made under a new name, and a tab's text written under another.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include "blocks/files.h"
#include "studio/disk.h"
#include "studio/doc.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/strings.h"
#include "text/unicode.h"

namespace studio {

namespace {

// A listing stops here, so that a huge folder can't make the reply or the dialog unbounded;
// the page then asks the user to open a subfolder.
constexpr std::size_t kMaxListed = 2000;

// The longest own name of a file the studio makes, in bytes.
constexpr std::size_t kMaxFileName = 120;

// The names in an open folder, sorted by byte order.
std::vector<std::string> entries(const Folder& dir, const std::string& shown) {
    sys::Fd fd(::dup(dir.dirFd()));
    if (!fd) throw sys::Error("open", shown, errno);
    DIR* d = ::fdopendir(fd.get());
    if (d == nullptr) throw sys::Error("open", shown, errno);
    std::unique_ptr<DIR, int (*)(DIR*)> own(d, ::closedir);
    fd.release();  // closed with the listing
    ::rewinddir(d);  // the duplicate shares the position of the folder's descriptor
    std::vector<std::string> out;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            if (errno != 0) throw sys::Error("readdirent", shown, errno);
            break;
        }
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") out.emplace_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

int64_t millis(const struct timespec& t) { return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

void sortByName(json::Value& list) {
    std::vector<json::Value>& items = list.Items();
    std::stable_sort(items.begin(), items.end(), [](const json::Value& a, const json::Value& b) {
        return text::Lower(a.At("name").AsString()) < text::Lower(b.At("name").AsString());
    });
}

HttpErr taken(const std::string& msg, const std::string& rel) {
    return HttpErr(409, msg, json::Object({{"exists", true}, {"path", rel}}));
}

}  // namespace

json::Value Server::browse(const std::string& dirIn) {
    const std::string clean = cleanRel(dirIn);
    const std::string path = clean.empty() ? root : sys::Join(root, clean);
    inRoot(path);
    Folder dir;
    try {
        dir = openDir(*this, path, true);
    } catch (const sys::Error& e) {
        if (e.NotFound()) throw httpErr(404, "there is no folder %s", clean.empty() ? "." : clean);
        throw;
    }
    const std::set<std::string> open = openFiles();
    json::Value folders = json::Array(), files = json::Array();
    std::size_t listed = 0;
    bool truncated = false;
    for (const std::string& name : entries(dir, path)) {
        if (name.starts_with(".")) continue;
        if (listed == kMaxListed) {
            truncated = true;
            break;
        }
        const std::string rel = clean.empty() ? name : clean + "/" + name;
        // The entry as its links lead, looked at without opening it (no device is touched).
        const int p = ::openat(dir.dirFd(), name.c_str(), O_PATH | O_CLOEXEC);
        if (p < 0) continue;  // a dangling link, no permission
        const sys::Fd look(p);
        struct stat st, own;
        if (::fstat(p, &st) != 0 || ::fstatat(dir.dirFd(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A link is listed only when it leads to something inside the studio folder.
        if (S_ISLNK(own.st_mode) && !insideReal(*this, fdPath(p))) continue;
        if (S_ISDIR(st.st_mode)) {
            folders.Push(json::Object({{"name", name}, {"path", rel}}));
        } else {
            if (!S_ISREG(st.st_mode) || !yamlName(name)) continue;
            json::Value f = json::Object({{"name", name}, {"path", rel}});
            if (st.st_size != 0) f.Set("size", int64_t(st.st_size));
            if (const int64_t ms = millis(st.st_mtim); ms != 0) f.Set("modified", ms);
            if (open.contains(rel)) f.Set("open", true);
            files.Push(std::move(f));
        }
        ++listed;
    }
    sortByName(folders);
    sortByName(files);
    const std::size_t slash = clean.rfind('/');
    return json::Object({{"ok", true},
                         {"dir", clean},
                         {"parent", slash == std::string::npos ? "" : clean.substr(0, slash)},
                         {"top", clean.empty()},
                         {"root", sys::Base(root)},
                         {"folders", std::move(folders)},
                         {"files", std::move(files)},
                         {"truncated", truncated}});
}

std::string cleanFileName(std::string_view typed) {
    std::string name(text::TrimSpace(typed));
    if (name.empty()) throw HttpErr(400, "give the file a name");
    if (name.find_first_of("\\:*?\"<>|") != std::string::npos)
        throw httpErr(400, "%q has a character file names can't have (\\ : * ? \" < > |)", name);
    if (!yamlName(name)) name += ".yaml";
    if (sys::Base(name).size() > kMaxFileName)
        throw httpErr(400, "that name is too long; keep it under %d characters", int(kMaxFileName));
    return cleanRel(name);
}

json::Value Server::newFile(const std::string& dirIn, const std::string& nameIn) const {
    // The name is trimmed before it joins the folder, so that spaces typed around it don't
    // end up inside the path.
    const std::string_view name = text::TrimSpace(nameIn);
    if (name.empty()) throw HttpErr(400, "give the file a name");
    // Joined and tidied, with a folder or without one, before the name is judged.
    const std::string joined = sys::Clean(dirIn.empty() ? std::string(name) : dirIn + "/" + std::string(name));
    const DocFile d = docFile(cleanFileName(joined));
    folderThere(d);
    const Folder dir = docFolder(*this, d, false);
    if (!sys::WriteNewAt(dir.dirFd(), sys::Dir(d.path), sys::Base(d.path), blank()))
        throw taken(text::Format("%s already exists; pick another name, or open it", d.rel), d.rel);
    return json::Object({{"ok", true}, {"path", d.rel}});
}

json::Value Server::saveAs(const DocFile& d, const std::string& name, const std::string& yaml, bool overwrite) const {
    const DocFile nf = docFile(cleanFileName(name));
    folderThere(nf);
    StudioDoc doc;
    try {
        doc = parseStudioDoc(yaml);
    } catch (const text::Error& e) {
        throw httpErr(400, "not saved: %s", e.what());
    }
    // Relative picture paths name the same pictures from the new folder; a text whose paths
    // need no change is written exactly as sent.
    std::string out = yaml;
    const std::string oldDir = d.path.empty() ? root : sys::Dir(d.path);
    const std::string newDir = sys::Dir(nf.path);
    if (oldDir != newDir && doc.blocks) {
        const std::string before = doc.String();
        blocks::RebasePaths(doc.blocks, oldDir, newDir);
        if (std::string after = doc.String(); after != before) out = std::move(after);
    }
    if (overwrite) {
        writeDoc(*this, nf, out);
    } else {
        // Nothing is replaced: checked now, again just before the rename, and by the rename
        // itself, which refuses a name taken in between.
        const Folder dir = docFolder(*this, nf, false);
        const std::string base = sys::Base(nf.path);
        const auto refuse = [&] { return taken(text::Format("%s already exists", nf.rel), nf.rel); };
        const auto check = [&] {
            struct stat st;
            if (::fstatat(dir.dirFd(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) throw refuse();
        };
        check();
        try {
            writeAtomicIf(dir, base, out, check, true);
        } catch (const sys::Error& e) {
            if (e.Exists()) throw refuse();
            throw;
        }
    }
    json::Value reply =
        json::Object({{"ok", true}, {"path", nf.rel}, {"file", nf.rel}, {"version", diskVersion(out, true)}});
    if (out != yaml) reply.Set("yaml", out);
    return reply;
}

}  // namespace studio
