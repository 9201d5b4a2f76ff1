#include "text/icu.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "text/error.h"

// ICU's names carry its major version ("u_charType_72"), and so does its file name.
#define TEXT_ICU_STR2(x) #x
#define TEXT_ICU_STR(x) TEXT_ICU_STR2(x)

namespace text::icu {
namespace {

Api open() {
    const char* file = "libicuuc.so." TEXT_ICU_STR(U_ICU_VERSION_MAJOR_NUM);
    void* lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* e = dlerror();
        throw Error(std::string(file) + " can't be loaded: " + (e != nullptr ? e : "not found"));
    }
    auto find = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        if (fn == nullptr) throw Error(std::string(file) + " has no function " + name);
    };
    Api a{};
    // The argument is expanded first, so each name is the versioned one.
#define TEXT_ICU_FIND(field, fn) find(a.field, TEXT_ICU_STR(fn))
    TEXT_ICU_FIND(charType, u_charType);
    TEXT_ICU_FIND(charDirection, u_charDirection);
    TEXT_ICU_FIND(hasBinaryProperty, u_hasBinaryProperty);
    TEXT_ICU_FIND(errorName, u_errorName);
    TEXT_ICU_FIND(toupper, u_toupper);
    TEXT_ICU_FIND(tolower, u_tolower);
    TEXT_ICU_FIND(totitle, u_totitle);
    TEXT_ICU_FIND(strToUpper, u_strToUpper);
    TEXT_ICU_FIND(strToLower, u_strToLower);
    TEXT_ICU_FIND(getScript, uscript_getScript);
    TEXT_ICU_FIND(getName, uscript_getName);
    TEXT_ICU_FIND(getShortName, uscript_getShortName);
    TEXT_ICU_FIND(getCode, uscript_getCode);
    TEXT_ICU_FIND(getNFCInstance, unorm2_getNFCInstance);
    TEXT_ICU_FIND(getNFDInstance, unorm2_getNFDInstance);
    TEXT_ICU_FIND(getNFKCInstance, unorm2_getNFKCInstance);
    TEXT_ICU_FIND(getNFKDInstance, unorm2_getNFKDInstance);
    TEXT_ICU_FIND(normalize, unorm2_normalize);
    TEXT_ICU_FIND(bidiOpenSized, ubidi_openSized);
    TEXT_ICU_FIND(bidiSetPara, ubidi_setPara);
    TEXT_ICU_FIND(bidiGetLevels, ubidi_getLevels);
    TEXT_ICU_FIND(bidiClose, ubidi_close);
#undef TEXT_ICU_FIND
    return a;
}

}  // namespace

const Api& Get() {
    // A failed opening raises here and is tried again by the next caller.
    static const Api api = open();
    return api;
}

}  // namespace text::icu
