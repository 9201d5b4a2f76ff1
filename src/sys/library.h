#pragma once
// Shared libraries opened on their first use. Linked the usual way, a library and all it
// brings are loaded and bound before main on every run; the ones only some commands need
// (HTTP, some picture formats) are opened here instead, by the files that stand in for their
// functions.
#include <mutex>
#include <string>

namespace sys {

class Library {
public:
    // Names the library by its file name ("libcurl.so.4"); nothing is opened yet.
    explicit Library(const char* soname) : soname_(soname) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The function or object of that name, opening the library the first time; nullptr when
    // the library can't be opened or has no such name. Safe from any thread.
    void* Symbol(const char* name);
    // Why the library could not be opened, as a sentence; empty while it could.
    const std::string& Error();

private:
    void open();

    const char* soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string error_;
};

// The library's function of that name as the type F (a pointer to the declared function).
template <class F>
F Function(Library& lib, const char* name) {
    return reinterpret_cast<F>(lib.Symbol(name));
}

}  // namespace sys

// Defines the C function `name` (as its header declares it) to call the library's own: found
// on the first call, then called directly. Without it, the function gives `fail` (the void
// form does nothing). lib is an expression that gives the sys::Library.
#define SYS_LIBRARY_CALL(lib, ret, name, fail, params, args)                        \
    extern "C" ret name params {                                                    \
        static const auto real = ::sys::Function<decltype(&::name)>(lib, #name);    \
        return real != nullptr ? real args : fail;                                  \
    }
#define SYS_LIBRARY_CALL_VOID(lib, name, params, args)                              \
    extern "C" void name params {                                                   \
        static const auto real = ::sys::Function<decltype(&::name)>(lib, #name);    \
        if (real != nullptr) real args;                                             \
    }
