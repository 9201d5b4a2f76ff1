/*
 * Reads variables and folders through Env, so the folder functions work alike on the real
 * environment and a made-up one. They treat a variable set to nothing as unset, because Getenv
 * returns an empty string for both.
 */
#include "sys/env.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include <vector>

#include "sys/error.h"
#include "sys/path.h"

namespace sys {

namespace {

class processEnv : public Env {
public:
    std::optional<std::string> Get(std::string_view name) const override {
        // getenv needs a terminated string, which a string_view doesn't promise, hence the copy.
        const char* v = std::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    }

    std::string Cwd() const override {
        std::vector<char> buf(4096);
        for (;;) {
            if (getcwd(buf.data(), buf.size())) return buf.data();
            // ERANGE means the path didn't fit: the buffer doubles from 4096 bytes and the search
            // gives up once 1 MiB is too small.
            if (errno != ERANGE || buf.size() >= (1u << 20)) throw Error("getwd", "", errno);
            buf.resize(buf.size() * 2);
        }
    }
};

// HOME is needed only when the XDG variable is empty or relative, so an absolute one works without
// it.
std::string userDir(const Env& env, const char* var, const char* under) {
    std::string dir = Getenv(var, env);
    if (!dir.empty() && IsAbs(dir)) return dir;
    std::string home = Getenv("HOME", env);
    if (home.empty())
        throw Error(std::string("neither $") + var + " nor $HOME are defined");
    return Join({home, under});
}

}  // namespace

const Env& ProcessEnv() {
    static const processEnv env;
    return env;
}

std::optional<std::string> MapEnv::Get(std::string_view name) const {
    auto it = Vars.find(name);
    if (it == Vars.end()) return std::nullopt;
    return it->second;
}

std::string Getenv(std::string_view name, const Env& env) {
    return env.Get(name).value_or("");
}

std::string HomeDir(const Env& env) {
    std::string home = Getenv("HOME", env);
    if (home.empty()) throw Error("$HOME is not defined");
    return home;
}

std::string ConfigDir(const Env& env) { return userDir(env, "XDG_CONFIG_HOME", ".config"); }
std::string CacheDir(const Env& env) { return userDir(env, "XDG_CACHE_HOME", ".cache"); }
std::string DataDir(const Env& env) { return userDir(env, "XDG_DATA_HOME", ".local/share"); }

}  // namespace sys
