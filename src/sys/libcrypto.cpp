// OpenSSL's libcrypto, opened on its first use (sys::Library). Only the self-update, font
// packs and the studio's file sums need it, yet linked the usual way it is loaded, relocated
// (some seventeen thousand relocations) and initialised before main on every command. These
// are libcrypto's own functions; each finds the real one when first called and calls it. A
// libcrypto function the program calls must be listed here, or the program does not link.
//
// Without the library, the makers give no object and the checks fail, so a signature or a sum
// is never taken as good.
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "sys/library.h"

namespace {

// OpenSSL 3's ABI.
sys::Library& library() {
    static sys::Library lib("libcrypto.so.3");
    return lib;
}

}  // namespace

#define CRYPTO_CALL(ret, name, fail, params, args) SYS_LIBRARY_CALL(library(), ret, name, fail, params, args)
#define CRYPTO_CALL_VOID(name, params, args) SYS_LIBRARY_CALL_VOID(library(), name, params, args)

CRYPTO_CALL(const EVP_MD*, EVP_sha256, nullptr, (void), ())
CRYPTO_CALL(int, EVP_Digest, 0,
            (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl),
            (data, count, md, size, type, impl))
CRYPTO_CALL(EVP_MD_CTX*, EVP_MD_CTX_new, nullptr, (void), ())
CRYPTO_CALL_VOID(EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
CRYPTO_CALL(int, EVP_DigestInit_ex, 0, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
CRYPTO_CALL(int, EVP_DigestUpdate, 0, (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt))
CRYPTO_CALL(int, EVP_DigestFinal_ex, 0, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s), (ctx, md, s))
CRYPTO_CALL(int, EVP_DigestVerifyInit, 0,
            (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
            (ctx, pctx, type, e, pkey))
CRYPTO_CALL(int, EVP_DigestVerify, 0,
            (EVP_MD_CTX * ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen),
            (ctx, sig, siglen, tbs, tbslen))
CRYPTO_CALL(EVP_PKEY*, EVP_PKEY_new_raw_public_key, nullptr,
            (int type, ENGINE* e, const unsigned char* pub, size_t len), (type, e, pub, len))
CRYPTO_CALL(int, EVP_PKEY_get_raw_public_key, 0, (const EVP_PKEY* pkey, unsigned char* pub, size_t* len),
            (pkey, pub, len))
CRYPTO_CALL(int, EVP_PKEY_get_base_id, 0, (const EVP_PKEY* pkey), (pkey))
CRYPTO_CALL(const char*, EVP_PKEY_get0_type_name, nullptr, (const EVP_PKEY* key), (key))
CRYPTO_CALL_VOID(EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))
CRYPTO_CALL(EVP_PKEY*, d2i_PUBKEY, nullptr, (EVP_PKEY * *a, const unsigned char** pp, long length), (a, pp, length))
CRYPTO_CALL(int, PEM_read_bio, 0, (BIO * bp, char** name, char** header, unsigned char** data, long* len),
            (bp, name, header, data, len))
CRYPTO_CALL(BIO*, BIO_new_mem_buf, nullptr, (const void* buf, int len), (buf, len))
CRYPTO_CALL(int, BIO_free, 0, (BIO * a), (a))
CRYPTO_CALL_VOID(CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line))
CRYPTO_CALL(unsigned long, ERR_peek_last_error, 0, (void), ())
CRYPTO_CALL(const char*, ERR_lib_error_string, nullptr, (unsigned long e), (e))
CRYPTO_CALL(const char*, ERR_reason_error_string, nullptr, (unsigned long e), (e))
CRYPTO_CALL_VOID(ERR_clear_error, (void), ())
