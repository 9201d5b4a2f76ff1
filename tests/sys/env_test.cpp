/*
 * Checks how the user folders are worked out from HOME and the XDG variables, how a missing answer
 * becomes a sys::Error with a fixed text, and what lookups give for set, empty and missing names.
 * The folder tests feed tables of variables through sys::MapEnv, so they do not depend on the
 * settings of the machine. Only the last test reads the real process environment, and it sets or
 * unsets its names itself first.
 */
#include "sys/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "sys/error.h"

namespace {

TEST(Env, UserFolders) {
    using Vars = std::map<std::string, std::string, std::less<>>;
    struct Case {
        Vars vars;
        const char* home;  // nullptr: an error
        const char* config;
        const char* cache;
        const char* data;
    };
    // A trailing slash in HOME stays in the home folder itself but is not doubled in the folders
    // below it: /home/ann/ gives /home/ann/.config.
    const Case cases[] = {
        {{{"HOME", "/home/ann"}}, "/home/ann", "/home/ann/.config", "/home/ann/.cache",
         "/home/ann/.local/share"},
        {{{"HOME", "/home/ann/"}}, "/home/ann/", "/home/ann/.config", "/home/ann/.cache",
         "/home/ann/.local/share"},
        {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CACHE_HOME", "/cache"},
          {"XDG_DATA_HOME", "/data"}},
         "/home/ann", "/cfg", "/cache", "/data"},
        // Set but empty, or relative: not used.
        {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "rel/cache"},
          {"XDG_DATA_HOME", "./d"}},
         "/h", "/h/.config", "/h/.cache", "/h/.local/share"},
        // No home, but the XDG folders are enough on their own.
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CACHE_HOME", "/cache"}, {"XDG_DATA_HOME", "/data"}},
         nullptr, "/cfg", "/cache", "/data"},
        {{{"HOME", ""}}, nullptr, nullptr, nullptr, nullptr},
        {{}, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // A new environment for each row, so a variable from one row cannot answer for the next.
        sys::MapEnv env;
        env.Vars = c.vars;
        // want is tested first, because comparing a string with a null pointer is undefined; fn is
        // auto since each lambda passed in has a type of its own.
        auto check = [&](const char* want, auto fn, const char* what) {
            if (want) {
                EXPECT_EQ(fn(env), want) << what;
            } else {
                EXPECT_THROW(fn(env), sys::Error) << what;
            }
        };
        check(c.home, [](const sys::Env& e) { return sys::HomeDir(e); }, "home");
        check(c.config, [](const sys::Env& e) { return sys::ConfigDir(e); }, "config");
        check(c.cache, [](const sys::Env& e) { return sys::CacheDir(e); }, "cache");
        check(c.data, [](const sys::Env& e) { return sys::DataDir(e); }, "data");
    }
}

TEST(Env, ErrorTexts) {
    sys::MapEnv none;
    struct Case {
        std::string (*fn)(const sys::Env&);
        const char* want;
    };
    const Case cases[] = {
        {sys::HomeDir, "$HOME is not defined"},
        {sys::ConfigDir, "neither $XDG_CONFIG_HOME nor $HOME are defined"},
        {sys::CacheDir, "neither $XDG_CACHE_HOME nor $HOME are defined"},
        {sys::DataDir, "neither $XDG_DATA_HOME nor $HOME are defined"},
    };
    for (const auto& c : cases) {
        try {
            c.fn(none);
            // A call that returns normally would otherwise pass unnoticed, as the only comparison
            // sits in the catch block.
            ADD_FAILURE() << "no error for " << c.want;
        } catch (const sys::Error& e) {
            EXPECT_EQ(e.Msg(), c.want);
        }
    }
}

TEST(Env, MapEnvLookup) {
    sys::MapEnv env({{"A", "1"}, {"EMPTY", ""}}, "/w");
    EXPECT_EQ(env.Get("A"), "1");
    EXPECT_EQ(env.Get("EMPTY"), "");
    EXPECT_EQ(env.Get("MISSING"), std::nullopt);
    // Getenv turns a missing name into an empty string; a caller that must tell missing from empty
    // needs Get.
    EXPECT_EQ(sys::Getenv("MISSING", env), "");
    EXPECT_EQ(env.Cwd(), "/w");
}

TEST(Env, ProcessEnvironment) {
    // The 1 overwrites a value inherited from outside. These changes last for the rest of the test
    // process.
    ASSERT_EQ(setenv("SCRIVLET_SYS_TEST_VAR", "value one", 1), 0);
    ASSERT_EQ(setenv("SCRIVLET_SYS_TEST_EMPTY", "", 1), 0);
    unsetenv("SCRIVLET_SYS_TEST_UNSET");
    const sys::Env& env = sys::ProcessEnv();
    EXPECT_EQ(env.Get("SCRIVLET_SYS_TEST_VAR"), "value one");
    EXPECT_EQ(env.Get("SCRIVLET_SYS_TEST_EMPTY"), "");
    EXPECT_EQ(env.Get("SCRIVLET_SYS_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(sys::Getenv("SCRIVLET_SYS_TEST_VAR"), "value one");

    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(env.Cwd(), buf);
}

}  // namespace
