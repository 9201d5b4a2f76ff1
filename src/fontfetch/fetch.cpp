// The state of a pack in the install folder, judged from the installed files alone.
#include <openssl/evp.h>

#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/error.h"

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

}  // namespace fontfetch
