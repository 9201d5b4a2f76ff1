/*
 * Checks loading a shared library at run time and finding functions in it by name. An unknown
 * symbol gives a null pointer and leaves the error text empty, while a library that can't be
 * loaded gives null and an error that starts with its name.
 */
#include "sys/library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(Library, FindsFunctionsOfALibraryThatIsThere) {
    sys::Library libc("libc.so.6");
    const auto len = sys::Function<decltype(&std::strlen)>(libc, "strlen");
    ASSERT_NE(len, nullptr);
    EXPECT_EQ(len("thermal"), 7u);
    EXPECT_EQ(libc.Symbol("no_such_function_here"), nullptr);
    EXPECT_EQ(libc.Error(), "");
}

TEST(Library, AMissingLibraryGivesNothingAndSaysWhy) {
    sys::Library missing("libscrivlet-no-such-library.so.9");
    EXPECT_EQ(missing.Symbol("strlen"), nullptr);
    EXPECT_EQ(missing.Error().rfind("libscrivlet-no-such-library.so.9 can't be loaded: ", 0), 0u) << missing.Error();
}

// The first use may come from several threads at once: each sees the one opened library.
TEST(Library, OpensOnceWhateverThreadAsksFirst) {
    sys::Library libm("libm.so.6");
    std::vector<void*> got(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the vector needs no lock; the joins come before
    // the first read.
    for (std::size_t i = 0; i < got.size(); i++) threads.emplace_back([&, i] { got[i] = libm.Symbol("cos"); });
    for (auto& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (void* p : got) EXPECT_EQ(p, got[0]);
}

}  // namespace
