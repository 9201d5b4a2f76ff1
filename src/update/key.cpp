#include "update/key.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "text/base64.h"
#include "text/format.h"
#include "text/strings.h"

namespace update {

namespace {

// The key text of this build, generated from the key file the build was configured with.
#include "release_key.inc"

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct OpenSSLFree {
    void operator()(void* p) const { OPENSSL_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// OpenSSL's own words for its last error ("asn1 encoding routines: header too long"); the
// thread's error queue is left empty.
std::string opensslError(std::string_view fallback) {
    unsigned long e = ERR_peek_last_error();
    std::string msg(fallback);
    if (e != 0) {
        const char* lib = ERR_lib_error_string(e);
        const char* why = ERR_reason_error_string(e);
        if (why) msg = lib ? std::string(lib) + ": " + why : std::string(why);
    }
    ERR_clear_error();
    return msg;
}

// A bare key: the lines that are not empty or "#" comments, trimmed and joined.
std::string keyLine(std::string_view text) {
    std::string out;
    for (std::string_view line : text::Split(text, "\n")) {
        line = text::TrimSpace(line);
        if (line.empty() || line.front() == '#') continue;
        out += line;
    }
    return out;
}

std::string parseBuiltIn() {
    try {
        return ParsePublicKey(kReleaseKeyText);
    } catch (const std::exception&) {
        return "";  // such a build works; only the release check refuses
    }
}

}  // namespace

BuiltInKey ReleaseKey;

const std::string& BuiltInKey::get() const {
    std::call_once(once_, [this] { key_ = parseBuiltIn(); });
    return key_;
}

BuiltInKey& BuiltInKey::operator=(std::string key) {
    std::call_once(once_, [] {});
    key_ = std::move(key);
    return *this;
}

std::string_view releaseKeyText() { return kReleaseKeyText; }

std::string ParsePublicKey(std::string_view text) {
    static const char kNone[] = "";
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(text.empty() ? kNone : text.data(), int(text.size())));
    if (!bio) throw std::bad_alloc();
    char* rawName = nullptr;
    char* rawHeader = nullptr;
    unsigned char* rawData = nullptr;
    long len = 0;
    const bool pem = PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &len) == 1;
    std::unique_ptr<char, OpenSSLFree> name(rawName), header(rawHeader);
    std::unique_ptr<unsigned char, OpenSSLFree> data(rawData);
    ERR_clear_error();
    if (pem) {
        if (std::string_view(name.get()) != "PUBLIC KEY")
            throw text::Errorf("a PEM %q block, not a PUBLIC KEY", std::string_view(name.get()));
        // An Ed25519 key's DER is always these 12 bytes and then the key's 32. Read so, the
        // built-in key is had before main without setting up OpenSSL's decoders (most of the
        // start-up of a command otherwise); any other form goes to OpenSSL.
        static constexpr unsigned char kEd25519[12] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                       0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
        if (len == 44 && std::memcmp(data.get(), kEd25519, sizeof kEd25519) == 0)
            return std::string(reinterpret_cast<const char*>(data.get()) + sizeof kEd25519, 32);
        const unsigned char* p = data.get();
        Pkey key(d2i_PUBKEY(nullptr, &p, len));
        if (!key) throw text::Error(opensslError("the public key doesn't parse"));
        if (p != data.get() + len) throw text::Error("trailing data after the public key");
        if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
            const char* kind = EVP_PKEY_get0_type_name(key.get());
            throw text::Errorf("a %s public key, not Ed25519", kind ? kind : "unknown");
        }
        std::string raw(32, '\0');
        size_t n = raw.size();
        if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &n) != 1 || n != 32)
            throw text::Error(opensslError("the public key doesn't parse"));
        return raw;
    }
    const std::string line = keyLine(text);
    if (line.empty()) throw text::Error("no key");
    std::string raw;
    try {
        raw = text::Base64Decode(line);
    } catch (const text::Error&) {
        raw.clear();
    }
    if (raw.size() != 32) throw text::Error("not an Ed25519 public key (PEM, or 32 bytes in base64)");
    return raw;
}

void Verify(std::string_view key, std::string_view note, std::string_view sigFile) {
    if (key.size() != 32) throw text::Error("no key");
    std::string sig;
    try {
        sig = text::Base64Decode(text::TrimSpace(sigFile));
    } catch (const text::Error&) {
        sig.clear();
    }
    if (sig.size() != 64) throw text::Error("the signature isn't an Ed25519 signature in base64");
    Pkey pk(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(key.data()), key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // Pure Ed25519: no digest, no context string; the note's bytes exactly as served.
    const bool good = pk && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pk.get()) == 1 &&
                      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                       reinterpret_cast<const unsigned char*>(note.data()), note.size()) == 1;
    ERR_clear_error();
    if (!good) throw text::Error("the signature doesn't match");
}

}  // namespace update
