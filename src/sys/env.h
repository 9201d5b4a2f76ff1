#pragma once
// The process environment and the user's folders, behind one small interface so that tests
// (and callers with an environment of their own) can put another in its place.
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

class Env {
public:
    virtual ~Env() = default;
    // The value of a variable; none when it is not set.
    virtual std::optional<std::string> Get(std::string_view name) const = 0;
    // The working folder; raises sys::Error when the system cannot give it.
    virtual std::string Cwd() const = 0;
};

// The real process environment and working folder.
const Env& ProcessEnv();

// A made-up environment: the variables and the working folder it was given.
class MapEnv : public Env {
public:
    MapEnv() = default;
    MapEnv(std::initializer_list<std::pair<const std::string, std::string>> vars,
           std::string cwd = "/")
        : Vars(vars), Dir(std::move(cwd)) {}
    std::optional<std::string> Get(std::string_view name) const override;
    std::string Cwd() const override { return Dir; }

    std::map<std::string, std::string, std::less<>> Vars;
    std::string Dir = "/";
};

// The value of a variable, empty when it is unset.
std::string Getenv(std::string_view name, const Env& env = ProcessEnv());

// The user's folders. Each raises sys::Error when the environment names none. A relative
// XDG variable is ignored, as the XDG rules ask.
std::string HomeDir(const Env& env = ProcessEnv());    // $HOME
std::string ConfigDir(const Env& env = ProcessEnv());  // $XDG_CONFIG_HOME, else ~/.config
std::string CacheDir(const Env& env = ProcessEnv());   // $XDG_CACHE_HOME, else ~/.cache
std::string DataDir(const Env& env = ProcessEnv());    // $XDG_DATA_HOME, else ~/.local/share

}  // namespace sys
