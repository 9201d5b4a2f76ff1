#pragma once
// Brand kits: brands/NAME.yaml files naming a shop or sender and its pictures (a full
// logo, a small square mark) with their printer-ready variants (STEM-576.png for the
// paper width, STEM-128.png for the mark's slot). A kit never changes once read.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace brand {

// A kit file that does not read, or names a picture that is not there.
class Error : public text::Error {
public:
    using text::Error::Error;
};

struct Brand {
    std::string Name;
    std::string Logo;
    std::string Mark;
    std::string Tagline;
    std::string URL;
    // The kit file, absolute, and its folder.
    std::string File;
    std::string Dir;
    // The asset folders of the configuration layers, searched after Dir.
    std::vector<std::string> Assets;

    // A file named in the kit: an absolute path as it is; otherwise the first regular
    // file of that name beside the kit or in an asset folder, else Dir joined with it.
    // Empty for an empty name.
    std::string path(std::string_view name) const;
    // STEM-n.EXT beside the resolved file when that is a regular file, else empty.
    std::string sized(std::string_view file, int n) const;
    // The mark's variant for a slot of n dots when there is one, else the resolved mark.
    std::string markFor(int n) const;
    // Every file of the kit there is: the kit file, the logo and the mark as path finds them,
    // and each variant STEM-N.EXT beside those; a render may read any of them, so none may
    // be a print's target.
    std::vector<std::string> Files() const;
};

using BrandPtr = std::shared_ptr<const Brand>;

// Reads a kit file (data, read from `file`): the keys name, logo, mark, tagline and url,
// nothing else; the logo and mark must exist. Raises Error "BASE: reason (fields: ...)"
// or "BASE: can't find NAME (looked in ...)".
Brand ParseBrand(std::string_view data, const std::string& file,
                 const std::vector<std::string>& assets = {});

}  // namespace brand
