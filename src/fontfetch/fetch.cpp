// The state of a pack in the install folder, judged from the installed files alone, and
// installing the files it lacks.
#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>

#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"
#include "fontfetch/zip.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/error.h"
#include "text/format.h"

namespace fontfetch {

std::string sum(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr) != 1 || n != 32)
        throw text::Error("sha256: the digest could not be computed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned int i = 0; i < n; i++) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

State Check(const Pack& pack, std::string_view dir) {
    bool missing = false, present = false;
    for (const File& f : pack.Files) {
        std::string bytes;
        try {
            bytes = sys::ReadFile(sys::Join(dir, f.Name));
        } catch (const sys::Error& e) {
            // Past the reader's cap the file is there but cannot be the published one.
            if (e.TooLarge()) return Damaged;
            missing = true;
            continue;
        }
        if (sum(bytes) != f.SHA256) return Damaged;
        present = true;
    }
    if (!missing) return Installed;
    return present ? Damaged : NotInstalled;
}

namespace {

// The file is there with the catalogue's bytes.
bool good(const File& f, std::string_view dir) {
    try {
        return sum(sys::ReadFile(sys::Join(dir, f.Name))) == f.SHA256;
    } catch (const sys::Error&) {
        return false;  // unreadable, a folder, too large: to be fetched again
    }
}

}  // namespace

int64_t expectedSize(const File& f) { return std::min(f.Size > 0 ? f.Size : kMaxLicence, int64_t(kMaxMember)); }

namespace {

// Deflate never grows data by more than a few bytes a block; this is generous.
int64_t deflatedLimit(int64_t n) { return n + n / 64 + 1024; }

}  // namespace

std::string member(const zipReader& z, const File& f) {
    const zipEntry* e = z.Find(f.Member);
    if (!e) throw text::Errorf("%s isn't in the release zip", f.Member);
    const int64_t want = expectedSize(f);
    auto tooLarge = [&] {
        return text::Errorf("%s: the release zip's copy is larger than the %d bytes it should have; nothing was installed for it",
                            f.Name, want);
    };
    // Refused before a byte is read or inflated: a zip bomb costs nothing.
    if (e->Size > uint64_t(want) || e->CompSize > uint64_t(deflatedLimit(want))) throw tooLarge();
    std::string bytes;
    try {
        // One byte past the expected size shows a directory that understates the entry.
        bytes = z.Read(*e, std::size_t(want) + 1);
    } catch (const std::exception& err) {
        throw text::Errorf("%s: %w", f.Member, err);
    }
    if (int64_t(bytes.size()) > want) throw tooLarge();
    if (std::string got = sum(bytes); got != f.SHA256)
        throw text::Errorf("%s: checksum mismatch (got %s, want %s); nothing was installed for it", f.Name,
                           got.substr(0, 12), f.SHA256.substr(0, 12));
    return bytes;
}

void writeAtomic(const std::string& path, std::string_view bytes) {
    sys::WriteOptions o;
    o.Mode = sys::kPrivateFile;
    o.MakeDirs = false;
    o.TempPrefix = ".fetch-";
    o.TempSuffix = "";
    sys::WriteAtomic(path, bytes, o);
}

namespace {

// The install folder and the parents it lacks, made when the first file is ready to go in,
// and removed again when the fetch fails with them still empty.
class InstallDir {
public:
    explicit InstallDir(std::string dir) : dir_(std::move(dir)) {}
    InstallDir(const InstallDir&) = delete;
    InstallDir& operator=(const InstallDir&) = delete;
    ~InstallDir() {
        if (done_) return;
        // Deepest first; a folder something else put a file in meanwhile stays.
        for (const std::string& d : made_)
            if (::rmdir(d.c_str()) != 0) break;
    }
    void make() {
        if (!made_.empty() || sys::IsDir(dir_)) return;
        for (std::string d = dir_; !sys::Exists(d); d = sys::Dir(d)) {
            made_.push_back(d);
            if (sys::Dir(d) == d) break;
        }
        sys::MkdirAll(dir_, 0755);
    }
    void keep() { done_ = true; }

private:
    std::string dir_;
    std::vector<std::string> made_;  // deepest first
    bool done_ = false;
};

// Fetch, once the files it needs are known.
int64_t fetchNeeded(const http::Context& ctx, const Pack& pack, const Options& opt,
                    const std::vector<const File*>& needed, int64_t* transferred) {
    opened src = open(ctx, pack, opt);
    // The count goes back on every way out, failures included.
    struct Count {
        source& s;
        int64_t* out;
        ~Count() {
            if (out) *out = s.Transferred();
        }
    } count{*src.src, transferred};

    std::unique_ptr<zipReader> z;
    try {
        z = std::make_unique<zipReader>(*src.src, src.size);
    } catch (const std::exception& e) {
        throw text::Errorf("%s: %s isn't a readable zip: %w", pack.Name, pack.ZipName(), e);
    }
    InstallDir dir(opt.Dir);
    for (const File* f : needed) {
        std::string bytes;
        try {
            bytes = member(*z, *f);
        } catch (const std::exception& e) {
            throw text::Errorf("%s: %w", pack.Name, e);
        }
        dir.make();
        writeAtomic(sys::Join(opt.Dir, f->Name), bytes);
        dir.keep();  // it holds a file now
    }
    return src.src->Transferred();
}

}  // namespace

int64_t Fetch(const http::Context& ctx, const Pack& pack, const Options& opt, int64_t* transferred) {
    if (transferred) *transferred = 0;
    std::vector<const File*> needed;
    for (const File& f : pack.Files)
        if (!good(f, opt.Dir)) needed.push_back(&f);
    if (needed.empty()) return 0;
    try {
        return fetchNeeded(ctx, pack, opt, needed, transferred);
    } catch (const std::exception& e) {
        noteStall(opt, e);
        throw;
    }
}

}  // namespace fontfetch
