#pragma once
// SHA-256 as the self-update computes it: streamed, in lowercase hexadecimal.
#include <openssl/evp.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace update {

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    }
    void add(std::string_view b) { EVP_DigestUpdate(ctx_.get(), b.data(), b.size()); }
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        EVP_DigestFinal_ex(ctx_.get(), md, &n);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < n; ++i) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 15];
        }
        return out;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// The SHA-256 of a file's bytes; raises sys::Error.
std::string fileSum(const std::string& path);

}  // namespace update
