// libcurl, opened on its first use (sys::Library). Linked the usual way, libcurl and the two
// dozen libraries it brings (TLS, Kerberos, LDAP, SSH, IDN...) are loaded and bound before main
// on every run: two thirds of the start-up of a command that never goes online, and several
// megabytes. These are libcurl's own functions; each finds the real one when first called and
// calls it. A libcurl function the program calls must be listed here, or the program does not
// link.
//
// Without the library, handles can't be made (the makers give none, the rest report a failed
// initialisation), so the HTTP client fails its requests with the reason.
#include <curl/curl.h>

#include <cstdarg>

#include "sys/library.h"

namespace {

// libcurl's ABI has kept this name since 2006.
sys::Library& library() {
    static sys::Library lib("libcurl.so.4");
    return lib;
}

template <class F>
F real(const char* name) {
    return sys::Function<F>(library(), name);
}

// A function pointer of any type, as the option functions pass them on.
using AnyFunction = void (*)();

}  // namespace

#define CURL_CALL(ret, name, fail, params, args) SYS_LIBRARY_CALL(library(), ret, name, fail, params, args)
#define CURL_CALL_VOID(name, params, args) SYS_LIBRARY_CALL_VOID(library(), name, params, args)

CURL_CALL(CURLcode, curl_global_init, CURLE_FAILED_INIT, (long flags), (flags))
CURL_CALL_VOID(curl_global_cleanup, (void), ())
CURL_CALL(curl_version_info_data*, curl_version_info, nullptr, (CURLversion v), (v))
CURL_CALL_VOID(curl_free, (void* p), (p))
CURL_CALL(curl_slist*, curl_slist_append, nullptr, (curl_slist * list, const char* s), (list, s))
CURL_CALL_VOID(curl_slist_free_all, (curl_slist * list), (list))

CURL_CALL(CURL*, curl_easy_init, nullptr, (void), ())
CURL_CALL(CURLcode, curl_easy_perform, CURLE_FAILED_INIT, (CURL * h), (h))
CURL_CALL_VOID(curl_easy_cleanup, (CURL * h), (h))
CURL_CALL_VOID(curl_easy_reset, (CURL * h), (h))
CURL_CALL(CURL*, curl_easy_duphandle, nullptr, (CURL * h), (h))
CURL_CALL(CURLcode, curl_easy_pause, CURLE_FAILED_INIT, (CURL * h, int bits), (h, bits))
CURL_CALL(char*, curl_easy_escape, nullptr, (CURL * h, const char* s, int n), (h, s, n))
CURL_CALL(char*, curl_easy_unescape, nullptr, (CURL * h, const char* s, int n, int* out), (h, s, n, out))

CURL_CALL(CURLM*, curl_multi_init, nullptr, (void), ())
CURL_CALL(CURLMcode, curl_multi_add_handle, CURLM_INTERNAL_ERROR, (CURLM * m, CURL* h), (m, h))
CURL_CALL(CURLMcode, curl_multi_remove_handle, CURLM_INTERNAL_ERROR, (CURLM * m, CURL* h), (m, h))
CURL_CALL(CURLMcode, curl_multi_perform, CURLM_INTERNAL_ERROR, (CURLM * m, int* running), (m, running))
CURL_CALL(CURLMcode, curl_multi_poll, CURLM_INTERNAL_ERROR,
          (CURLM * m, curl_waitfd extra[], unsigned n, int ms, int* ret), (m, extra, n, ms, ret))
CURL_CALL(CURLMcode, curl_multi_wait, CURLM_INTERNAL_ERROR,
          (CURLM * m, curl_waitfd extra[], unsigned n, int ms, int* ret), (m, extra, n, ms, ret))
CURL_CALL(CURLMcode, curl_multi_wakeup, CURLM_INTERNAL_ERROR, (CURLM * m), (m))
CURL_CALL(CURLMcode, curl_multi_timeout, CURLM_INTERNAL_ERROR, (CURLM * m, long* ms), (m, ms))
CURL_CALL(CURLMsg*, curl_multi_info_read, nullptr, (CURLM * m, int* left), (m, left))
CURL_CALL(CURLMcode, curl_multi_cleanup, CURLM_INTERNAL_ERROR, (CURLM * m), (m))

CURL_CALL(CURLSH*, curl_share_init, nullptr, (void), ())
CURL_CALL(CURLSHcode, curl_share_cleanup, CURLSHE_INVALID, (CURLSH * s), (s))

CURL_CALL(CURLU*, curl_url, nullptr, (void), ())
CURL_CALL(CURLU*, curl_url_dup, nullptr, (CURLU * u), (u))
CURL_CALL_VOID(curl_url_cleanup, (CURLU * u), (u))
CURL_CALL(CURLUcode, curl_url_get, CURLUE_OUT_OF_MEMORY, (CURLU * u, CURLUPart what, char** part, unsigned flags),
          (u, what, part, flags))
CURL_CALL(CURLUcode, curl_url_set, CURLUE_OUT_OF_MEMORY,
          (CURLU * u, CURLUPart what, const char* part, unsigned flags), (u, what, part, flags))

#undef CURL_CALL
#undef CURL_CALL_VOID

// The messages: without the library, why it is missing.
extern "C" const char* curl_easy_strerror(CURLcode c) {
    static const auto f = real<decltype(&::curl_easy_strerror)>("curl_easy_strerror");
    return f != nullptr ? f(c) : library().Error().c_str();
}
extern "C" const char* curl_multi_strerror(CURLMcode c) {
    static const auto f = real<decltype(&::curl_multi_strerror)>("curl_multi_strerror");
    return f != nullptr ? f(c) : library().Error().c_str();
}
extern "C" const char* curl_share_strerror(CURLSHcode c) {
    static const auto f = real<decltype(&::curl_share_strerror)>("curl_share_strerror");
    return f != nullptr ? f(c) : library().Error().c_str();
}
extern "C" const char* curl_url_strerror(CURLUcode c) {
    static const auto f = real<decltype(&::curl_url_strerror)>("curl_url_strerror");
    return f != nullptr ? f(c) : library().Error().c_str();
}

// The option setters take one value whose type the option's number tells (libcurl's own
// ranges): it is read as that type and passed on as that type.
extern "C" CURLcode curl_easy_setopt(CURL* h, CURLoption o, ...) {
    static const auto f = real<decltype(&::curl_easy_setopt)>("curl_easy_setopt");
    if (f == nullptr) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, o);
    CURLcode r;
    if (o < CURLOPTTYPE_OBJECTPOINT) r = f(h, o, va_arg(ap, long));
    else if (o < CURLOPTTYPE_FUNCTIONPOINT) r = f(h, o, va_arg(ap, void*));
    else if (o < CURLOPTTYPE_OFF_T) r = f(h, o, va_arg(ap, AnyFunction));
    else if (o < CURLOPTTYPE_BLOB) r = f(h, o, va_arg(ap, curl_off_t));
    else r = f(h, o, va_arg(ap, void*));
    va_end(ap);
    return r;
}

extern "C" CURLMcode curl_multi_setopt(CURLM* m, CURLMoption o, ...) {
    static const auto f = real<decltype(&::curl_multi_setopt)>("curl_multi_setopt");
    if (f == nullptr) return CURLM_INTERNAL_ERROR;
    va_list ap;
    va_start(ap, o);
    CURLMcode r;
    if (o < CURLOPTTYPE_OBJECTPOINT) r = f(m, o, va_arg(ap, long));
    else if (o < CURLOPTTYPE_FUNCTIONPOINT) r = f(m, o, va_arg(ap, void*));
    else if (o < CURLOPTTYPE_OFF_T) r = f(m, o, va_arg(ap, AnyFunction));
    else r = f(m, o, va_arg(ap, curl_off_t));
    va_end(ap);
    return r;
}

// Every information item is written through a pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* h, CURLINFO i, ...) {
    static const auto f = real<decltype(&::curl_easy_getinfo)>("curl_easy_getinfo");
    if (f == nullptr) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, i);
    const CURLcode r = f(h, i, va_arg(ap, void*));
    va_end(ap);
    return r;
}

// What to share is an int (the enum, promoted); the lock functions are functions.
extern "C" CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption o, ...) {
    static const auto f = real<decltype(&::curl_share_setopt)>("curl_share_setopt");
    if (f == nullptr) return CURLSHE_INVALID;
    va_list ap;
    va_start(ap, o);
    CURLSHcode r;
    if (o == CURLSHOPT_SHARE || o == CURLSHOPT_UNSHARE) r = f(s, o, va_arg(ap, int));
    else if (o == CURLSHOPT_LOCKFUNC || o == CURLSHOPT_UNLOCKFUNC) r = f(s, o, va_arg(ap, AnyFunction));
    else r = f(s, o, va_arg(ap, void*));
    va_end(ap);
    return r;
}
