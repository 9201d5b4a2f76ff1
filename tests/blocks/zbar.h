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

// The bytes of the one symbol in the picture file as they are coded, with no guess at their
// character set: zbarimg takes some short UTF-8 texts for Shift JIS ("Café" reads "Caf矇").
inline std::string zbarBytes(const std::string& file) {
    return support::runProgram({"/usr/bin/zbarimg", "-q", "--nodbus", "-Sbinary", file}).out;
}

// A folder of the test's own for the pictures it hands to zbarimg.
class ZbarFolder {
public:
    // What zbarimg reads from the grey image (written as a PNG file).
    std::string read(const pil::Image& im) { return zbar(put(im)); }
    // The bytes of the one symbol on it (zbarBytes).
    std::string bytes(const pil::Image& im) { return zbarBytes(put(im)); }

private:
    std::string put(const pil::Image& im) { return dir_.put("scan" + std::to_string(n_++) + ".png", PNG(im)); }
    support::TempDir dir_{"zbar"};
    int n_ = 0;
};

}  // namespace blocks
