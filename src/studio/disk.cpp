// The studio's disk state: versions, the bounded reader, the save target, the atomic write,
// and the file-state and save operations with their conflict check.
#include "studio/disk.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "studio/doc.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/path.h"

namespace studio {

// A missing file has the version "", while an empty one has a real digest starting "e3b0c442", so
// the two never compare equal. The version is the first 16 bytes of the SHA-256, written as 32 hex
// digits.
std::string diskVersion(std::string_view bytes, bool exists) {
    if (!exists) return "";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < 16 && i < n; ++i) {
        // High half first, so the byte 0xe3 becomes "e3".
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

namespace {

// A null confine skips the folder check. A missing file is returned as a Disk that doesn't exist;
// everything else that stops the read throws.
Disk readAt(const std::string& path, const Server* confine) {
    // c_str() would end at the zero byte, and a shorter path than the one asked for would be
    // opened.
    if (path.find('\0') != std::string::npos) throw sys::Error("open", path, EINVAL);
    // A look at the file first (O_PATH opens no device and waits on no pipe); the bytes are
    // then read through that very look, so what was checked is what is read.
    int p;
    do p = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    while (p < 0 && errno == EINTR);
    if (p < 0) {
        // A dangling link ends here as well, since the open follows links, and so reads as a
        // missing file.
        if (errno == ENOENT) return {};
        throw sys::Error("open", path, errno);
    }
    const sys::Fd look(p);
    struct stat st;
    if (::fstat(p, &st) != 0) throw sys::Error("stat", path, errno);
    if (S_ISDIR(st.st_mode)) throw httpErr(400, "%s is a folder, not a file", path);
    if (!S_ISREG(st.st_mode)) throw httpErr(400, "%s isn't a regular file", path);
    // The check is on where the open descriptor really leads, not on the text of the path, so a
    // link inside the folder that points out of it is refused.
    if (confine != nullptr && !insideReal(*confine, fdPath(p)))
        throw httpErr(403, "%s leads outside the studio's folder", confine->shown(path));
    int f;
    // Opening through /proc/self/fd reaches the file already checked, even if the path has since
    // been given to another one.
    do f = ::open(("/proc/self/fd/" + std::to_string(p)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (f < 0 && errno == EINTR);
    if (f < 0) throw sys::Error("open", path, errno);
    const sys::Fd file(f);
    // One byte more than the limit: a file of exactly kMaxDocFile bytes passes, and one more byte
    // shows it is too big. A file that grows during the read still can't fill more than this.
    Disk d{std::string(kMaxDocFile + 1, '\0'), true};
    std::size_t got = 0;
    while (got < d.bytes.size()) {
        // A read may return less than was asked for, so the loop goes on until the end of the file
        // or a full buffer.
        const ssize_t n = ::read(f, d.bytes.data() + got, d.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw sys::Error("read", path, errno);
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    // The shift by 20 turns bytes into MB for the message.
    if (got > kMaxDocFile) throw httpErr(400, "%s is bigger than %d MB", path, int(kMaxDocFile >> 20));
    // Drops the unused zeros behind the bytes read.
    d.bytes.resize(got);
    return d;
}

// The start document may lie outside the studio's folder, so the confinement checks are skipped
// for it. An empty rel never counts, or a document without a file would match a studio started
// without one.
bool isStart(const Server& s, const DocFile& d) { return !d.rel.empty() && d.rel == s.startRel; }

}  // namespace

// The folder written into is opened once and checked; the rest of the write goes through it.
void writeDoc(const Server& s, const DocFile& d, std::string_view bytes, const std::function<void()>& check,
              bool noReplace) {
    const bool start = isStart(s, d);
    // A link is written through to the file it points to, so saving doesn't replace the link
    // itself.
    const std::string target = saveTarget(d.path);
    Folder dir;
    if (target != d.path) {
        // The real target is checked here, before its folder is opened, because a link in the
        // folder may point anywhere.
        if (!start && !insideReal(s, target)) throw httpErr(403, "%s leads outside the studio's folder", s.shown(d.path));
        dir = openDir(s, sys::Dir(target), !start);
    } else {
        // Only the start document has its missing folder made; for others the folder must be there
        // already.
        dir = docFolder(s, d, start);
    }
    writeAtomicIf(dir, sys::Base(target), bytes, check, noReplace);
}

namespace {

// Says why the text doesn't parse as a document, or returns an empty string when it does. Errors
// other than text::Error pass through.
std::string notSaved(const std::string& yaml) {
    try {
        parseStudioDoc(yaml);
        return "";
    } catch (const text::Error& e) {
        return e.what();
    }
}

}  // namespace

Disk readDisk(const std::string& path) { return readAt(path, nullptr); }

Disk readDoc(const Server& s, const DocFile& d) { return readAt(d.path, isStart(s, d) ? nullptr : &s); }

std::string saveTarget(const std::string& path) {
    struct stat st;
    // Anything but a readable link is returned as given, a name that doesn't exist yet included.
    if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    try {
        return sys::RealPath(path);
    } catch (const sys::Error&) {
        return path;  // a dangling link: a file takes its place
    }
}

namespace {

// Both writeAtomicIf forms take their options from here, so they can't drift apart in locking or
// in when the check runs.
sys::WriteOptions studioWrite(const std::function<void()>& check, bool noReplace) {
    sys::WriteOptions o;
    o.KeepMode = true;
    o.TempPrefix = ".studio-";
    o.TempSuffix = ".yaml";
    o.Check = check;
    o.NoReplace = noReplace;
    // Another studio on the folder takes its turn: its check sees this write's bytes.
    o.Lock = true;
    return o;
}

}  // namespace

void writeAtomicIf(const std::string& path, std::string_view bytes, const std::function<void()>& check,
                   bool noReplace) {
    sys::WriteAtomic(path, bytes, studioWrite(check, noReplace));
}

void writeAtomicIf(const Folder& dir, const std::string& name, std::string_view bytes,
                   const std::function<void()>& check, bool noReplace) {
    // The write goes through the open folder, so a folder renamed or swapped after its check can't
    // send the bytes elsewhere.
    sys::WriteAtomicAt(dir.dirFd(), dir.real(), name, bytes, studioWrite(check, noReplace));
}

Folder docFolder(const Server& s, const DocFile& d, bool create) {
    if (!isStart(s, d)) return openFolder(s, d.rel, create);
    const std::string dir = sys::Dir(d.path);
    // Without create, a missing folder is left for openDir to deal with.
    if (create) sys::MkdirAll(dir);
    return openDir(s, dir, false);
}

void Server::folderThere(const DocFile& d) const {
    if (sys::IsDir(sys::Dir(d.path))) return;
    // The message names the folder relative to the studio's, though the test used the full path.
    throw httpErr(404, "there is no folder %s in the studio's folder", sys::Dir(d.rel));
}

// A blank start carries the version "", the same as a missing file. The first poll then sees no
// change while the file stays missing, and a save based on it notices if one has appeared.
Server::Start Server::startDoc(const DocFile& d) const {
    if (d.path.empty()) return {blank(), ""};
    try {
        Disk disk = readDoc(*this, d);
        if (disk.exists) {
            // Worked out before the bytes are moved into the result; afterwards there would be
            // nothing left to digest.
            std::string v = diskVersion(disk.bytes, true);
            return {std::move(disk.bytes), std::move(v)};
        }
    } catch (const text::Error&) {
        // The page opens with a blank receipt; the next file-state poll says what is wrong.
    }
    return {blank(), ""};
}

// Compares the disk with have, the version the page holds. A document without a file gets a short
// reply with no "changed" in it.
json::Value Server::fileState(const DocFile& d, const std::string& have) const {
    if (d.path.empty()) return json::Object({{"ok", true}, {"file", ""}, {"exists", false}, {"version", ""}});
    Disk disk = readDoc(*this, d);
    const std::string v = diskVersion(disk.bytes, disk.exists);
    json::Value reply = json::Object(
        {{"ok", true}, {"file", d.rel}, {"exists", disk.exists}, {"version", v}, {"changed", v != have}});
    // The text is sent only when it differs from what the page has. A deleted file gives changed
    // true and exists false, with no yaml.
    if (disk.exists && v != have) {
        // Must come before the bytes are moved into the reply. A file that doesn't parse is still
        // sent, with the reason beside it.
        const std::string why = notSaved(disk.bytes);
        reply.Set("valid", why.empty());
        if (!why.empty()) reply.Set("error", why);
        reply.Set("yaml", std::move(disk.bytes));
    }
    return reply;
}

// Without a base there is no conflict check, while an empty base means the page expects no file to
// be there. force skips the check in either case.
json::Value Server::save(const DocFile& d, const std::string& yaml, const std::optional<std::string>& base,
                         bool force) const {
    if (d.path.empty())
        throw HttpErr(400, "this receipt has no file yet; use Save as to name one", json::Object({{"untitled", true}}));
    // The start document is let off because writeDoc makes its folder when needed.
    if (!isStart(*this, d)) folderThere(d);
    // Parsed before anything is written, so a refused text leaves the file as it was.
    if (const std::string why = notSaved(yaml); !why.empty()) throw httpErr(400, "not saved: %s", why);
    std::function<void()> check;
    if (base && !force) {
        // Runs with the new bytes on disk beside the target, just before the rename.
        check = [&] {
            const Disk now = readDoc(*this, d);
            const std::string v = diskVersion(now.bytes, now.exists);
            if (v == *base) return;
            // No file now is "deleted"; an empty base with a file now is "created"; two differing
            // digests are "changed". Missing both then and now has already returned as equal.
            const char* reason = !now.exists ? "deleted" : base->empty() ? "created" : "changed";
            throw HttpErr(409, text::Format("%s was %s outside the studio since you opened it", d.rel, reason),
                          json::Object({{"conflict", true}, {"exists", now.exists}, {"version", v}, {"reason", reason}}));
        };
    }
    // The check holds references to locals of this call, so it must run before writeDoc returns
    // and must not be kept.
    writeDoc(*this, d, yaml, check, false);
    // Taken from the text just written, not from a new read, so the page's next base stands for
    // its own save and a later change by others still shows.
    return json::Object({{"ok", true}, {"file", d.rel}, {"version", diskVersion(yaml, true)}});
}

}  // namespace studio
