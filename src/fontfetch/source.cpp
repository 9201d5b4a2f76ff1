// Where a pack's zip comes from: a mirror folder, a mirror server or the release downloads.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fontfetch/internal.h"
#include "sys/error.h"
#include "sys/path.h"
#include "text/format.h"

namespace fontfetch {

ErrOffline::ErrOffline()
    : text::Error("offline: fetching fonts needs the network (set fonts.mirror to a local folder, or drop --offline)") {}

void Stalls::Add(const std::string& server) {
    std::lock_guard<std::mutex> l(mu_);
    seen_.insert(server);
}

bool Stalls::Has(const std::string& server) const {
    std::lock_guard<std::mutex> l(mu_);
    return seen_.count(server) > 0;
}

std::string serverOf(const Options& opt) {
    const std::string base = opt.Mirror.empty() ? std::string(DefaultBase) : opt.Mirror;
    return localDir(base).empty() ? base : "";
}

void noteStall(const Options& opt, const std::exception& e) {
    const http::Error* h = text::As<http::Error>(e);
    if (h == nullptr || h->Why != http::Error::Stalled || !opt.Stalled) return;
    if (const std::string server = serverOf(opt); !server.empty()) opt.Stalled->Add(server);
}

std::string localDir(std::string_view base) {
    if (base.starts_with("file://")) return std::string(base.substr(7));
    if (base.find("://") != std::string_view::npos) return "";
    return std::string(base);
}

localFile::localFile(const std::string& path) : path_(path) {
    // Non-blocking, so that a pipe or a device under the zip's name cannot hold the open up.
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw sys::Error("open", path, errno);
    fd_.reset(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) throw sys::Error("stat", path, errno);
    if (!S_ISREG(st.st_mode)) throw sys::Error("open", path, 0, "not a regular file");
    size_ = int64_t(st.st_size);
}

std::size_t localFile::ReadAt(char* p, std::size_t n, int64_t off) {
    if (off < 0) throw sys::Error("read", path_, EINVAL);
    std::size_t got = 0;
    while (got < n) {
        ssize_t k = ::pread(fd_.get(), p + got, n - got, off + int64_t(got));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) throw sys::Error("read", path_, errno);
        if (k == 0) break;
        got += std::size_t(k);
    }
    return got;
}

opened open(const http::Context& ctx, const Pack& pack, const Options& opt) {
    const std::string base = opt.Mirror.empty() ? std::string(DefaultBase) : opt.Mirror;
    if (std::string dir = localDir(base); !dir.empty()) {
        std::unique_ptr<localFile> f;
        try {
            f = std::make_unique<localFile>(sys::Join(dir, pack.ZipName()));
        } catch (const sys::Error& e) {
            if (e.Op() == "stat") throw;  // the file opened, and only its size is unknown
            throw text::Errorf("%s: the mirror folder has no %s (scrivlet fonts mirror %s fills it)", pack.Name,
                               pack.ZipName(), dir);
        }
        const int64_t size = f->Size();
        return {std::move(f), size};
    }
    if (opt.Offline) throw ErrOffline();
    // It would keep this pack waiting as long again.
    if (opt.Stalled && opt.Stalled->Has(base))
        throw text::Errorf("%s: not tried, since %s stalled earlier in this run", pack.Name, base);
    const http::Client& c = opt.Client ? *opt.Client : http::Default();
    // A mirror server may hold a release zip as well as a mirror's small one: any zip that
    // holds the pack's files serves.
    const std::string url = pack.URL(base);
    std::unique_ptr<remote> r;
    try {
        r = std::make_unique<remote>(ctx, c, url);
    } catch (const std::exception& e) {
        throw text::Errorf("%s: %w", pack.Name, e);
    }
    const int64_t size = r->Size();
    return {std::move(r), size};
}

}  // namespace fontfetch
