#pragma once
// What zbarimg, a decoder of our own choosing, reads from a picture: the independent check
// that printed bars and codes scan back to their data.
#include <unistd.h>

#include <string>

#include "blocks/output.h"
#include "pil/image.h"
#include "support/run.h"
#include "support/temp.h"

namespace blocks {

inline bool haveZbar() { return access("/usr/bin/zbarimg", X_OK) == 0; }

// zbarimg's "TYPE:data" lines for the picture file, one per symbol found (none when it finds
// nothing).
inline std::string zbar(const std::string& file) {
    std::string out = support::runProgram({"/usr/bin/zbarimg", "-q", "--nodbus", file}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A folder of the test's own for the pictures it hands to zbarimg.
class ZbarFolder {
public:
    // What zbarimg reads from the grey image (written as a PNG file).
    std::string read(const pil::Image& im) { return zbar(dir_.put("scan" + std::to_string(n_++) + ".png", PNG(im))); }

private:
    support::TempDir dir_{"zbar"};
    int n_ = 0;
};

}  // namespace blocks
