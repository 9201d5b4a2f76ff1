/*
 * Opens a shared library once, on the first Symbol or Error call; handle_ and error_ are written
 * only inside call_once, so later reads need no lock.
 */
#include "sys/library.h"

#include <dlfcn.h>

namespace sys {

void Library::open() {
    std::call_once(once_, [this] {
        handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* e = dlerror();
            error_ = std::string(soname_) + " can't be loaded: " + (e != nullptr ? e : "not found");
        }
    });
}

void* Library::Symbol(const char* name) {
    open();
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

const std::string& Library::Error() {
    open();
    return error_;
}

}  // namespace sys
