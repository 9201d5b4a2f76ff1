/*
 * Streams one release file to disk and keeps it if it matches the signed note. Download passes the
 * client a sink that creates the file at the first piece of a 200 answer, then writes, hashes and
 * counts what arrives; the checks after the transfer decide whether the NewFile guard keeps the
 * file or unlinks it. fileSum hashes a file from disk, for a later comparison with the same
 * digest. The name functions work on the system and processor names alone.
 */
#include "update/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "text/format.h"
#include "update/check.h"
#include "update/errors.h"
#include "update/sha256.h"

namespace update {

namespace {

// The new file: closed on every way out, and removed unless the download was kept.
class NewFile {
public:
    // Nothing is opened yet. made_ turns true after a successful exclusive open, so a failed
    // create doesn't lead the destructor to unlink a file that was there before.
    explicit NewFile(const std::string& path) : path_(path) {}
    ~NewFile() {
        fd_.reset();
        if (created() && !kept_) ::unlink(path_.c_str());
    }
    bool created() const { return made_; }
    void create(unsigned perm) {
        // Exclusive: whatever is at the path (a file, a link) stays as it is.
        fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, perm));
        if (!fd_) throw sys::Error("open", path_, errno);
        made_ = true;
    }
    void write(std::string_view b) { sys::WriteAll(fd_.get(), b, path_); }
    void sync() {
        if (::fsync(fd_.get()) != 0) throw sys::Error("sync", path_, errno);
    }
    void close() {
        // Checked because some file systems report a failed write no earlier than at close.
        if (const int e = fd_.close()) throw sys::Error("close", path_, e);
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    sys::Fd fd_;
    bool made_ = false, kept_ = false;
};

// Reading stops one byte past the listed size, so the true length of a longer file isn't known:
// for 100 listed bytes, 101 received gives "bigger" and 60 gives "60 bytes".
std::string sizeWords(int64_t got, int64_t want) {
    return got > want ? "bigger" : text::Format("%d bytes", got);
}

}  // namespace

void Download(const http::Context& ctx, const http::Client& client, std::string_view base, const std::string& name,
              const std::string& dest, const File& f, unsigned perm) {
    if (f.Size < 0 || f.Size > kMaxDownload)
        throw VerifyError(text::Format("%s is listed at %d bytes, more than a release file can be", name, f.Size));
    const http::Context c = ctx.WithTimeout(DownloadLimit);
    const std::string url = trimBase(base) + "/" + name;
    auto late = [&] { return text::Format("downloading %s took longer than %s", url, durationText(DownloadLimit)); };

    NewFile out(dest);
    Sha256 sum;
    const int64_t limit = f.Size + 1;  // one byte more tells a longer file
    int64_t copied = 0;
    bool begun = false;
    // Carries a failed write out of the sink, which ends the transfer by returning false instead
    // of throwing through the client.
    std::exception_ptr writeErr;
    http::Request req;
    req.URL = url;
    auto sink = [&](const http::Response& head, std::string_view piece) {
        if (head.Status != 200) return false;
        if (!begun) {
            begun = true;
            out.create(perm);  // its failure ends the download as it is
        }
        // With a listed size of 100 the limit is 101: after 90 bytes a piece of 64 is cut to 11,
        // copied becomes 101, and the shortened piece makes the sink return false. The length
        // check below then refuses the file.
        const std::string_view take = piece.substr(0, size_t(std::min<int64_t>(int64_t(piece.size()), limit - copied)));
        try {
            out.write(take);
        } catch (const sys::Error&) {
            writeErr = std::current_exception();
            return false;
        }
        sum.add(take);
        copied += int64_t(take.size());
        return take.size() == piece.size();
    };
    http::Response r;
    try {
        r = client.Do(c, req, sink);
    } catch (const http::Error& e) {
        if (unparsable(e)) throw NetError(std::current_exception());
        const std::string msg = e.Why == http::Error::Deadline ? late()
                                : begun ? text::Format("downloading %s: %s", url, plainNetErr(e))
                                        : text::Format("can't reach %s: %s", url, plainNetErr(e));
        throw NetError(std::make_exception_ptr(text::Error(msg, std::current_exception())));
    }
    // Comes before the status and length checks, since a transfer cut short by a full disk would
    // otherwise be reported as a file of the wrong size.
    if (writeErr) {
        try {
            std::rethrow_exception(writeErr);
        } catch (const sys::Error& e) {
            throw NetError(std::make_exception_ptr(text::Error(text::Format("downloading %s: %s", url, e.what()), writeErr)));
        }
    }
    if (r.Status != 200) throw NetError(text::Format("%s answered %s", url, r.StatusText()));
    // The sink may not have run at all. The empty file passes the length check if the note lists 0
    // bytes; otherwise the guard removes it.
    if (!out.created()) out.create(perm);  // an empty body
    if (copied != f.Size)
        throw VerifyError(text::Format("%s is %s, but the release note says %d bytes", name, sizeWords(copied, f.Size), f.Size));
    const std::string got = sum.hex();
    if (got != f.SHA256)
        throw VerifyError(text::Format("%s's SHA-256 is %s, but the release note says %s", name, got, f.SHA256));
    // keep comes last: if the flush or the close throws, kept_ is still false and the file is
    // removed.
    out.sync();
    out.close();
    out.keep();
}

std::string fileSum(const std::string& path) {
    const sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw sys::Error("open", path, errno);
    Sha256 sum;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw sys::Error("read", path, errno);
        if (n == 0) break;
        sum.add(std::string_view(buf, size_t(n)));
    }
    return sum.hex();
}

// Names it doesn't know pass through unchanged: freebsd and riscv64 give scrivlet-freebsd-riscv64.
std::string BuildName(std::string_view os, std::string_view arch) {
    if (os == "darwin") return text::Format("scrivlet-macos-%s", arch);
    if (os == "windows") return text::Format("scrivlet-windows-%s.exe", arch);
    return text::Format("scrivlet-%s-%s", os, arch);
}

std::string PlatformName(std::string_view os, std::string_view arch) {
    std::string o(os), a(arch);
    if (os == "darwin") o = "macOS";
    else if (os == "linux") o = "Linux";
    else if (os == "windows") o = "Windows";
    if (arch == "arm64") a = os == "darwin" ? "Apple silicon" : "64-bit ARM";
    else if (arch == "amd64") a = os == "darwin" ? "Intel" : "x86-64";
    return o + " on " + a;
}

}  // namespace update
