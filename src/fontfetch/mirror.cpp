// Mirror zips: a pack's own files, in a small zip that reads like the release zip.
#include "fontfetch/internal.h"
#include "fontfetch/zip.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"

namespace fontfetch {

std::string Mirror(const http::Context& ctx, const Pack& pack, const std::string& dir, const Options& opt) {
    std::vector<std::pair<std::string, std::string>> files;
    opened src;
    try {
        src = open(ctx, pack, opt);
        try {
            zipReader z(*src.src, src.size);
            for (const File& f : pack.Files) files.emplace_back(f.Member, member(z, f));
        } catch (const std::exception& e) {
            throw text::Errorf("%s: %w", pack.Name, e);
        }
    } catch (const std::exception& e) {
        noteStall(opt, e);
        throw;
    }
    std::string zip = zipWrite(files);
    sys::MkdirAll(dir, 0755);
    std::string path = sys::Join(dir, pack.ZipName());
    writeAtomic(path, zip);
    return path;
}

}  // namespace fontfetch
