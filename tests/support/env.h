#pragma once
// Variables of the process environment changed for one test and put back after it: the tests
// of one binary share the process.
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

class SavedEnv {
public:
    SavedEnv() = default;
    ~SavedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

    // Sets the variable, or unsets it for nullopt; the value it had comes back with the object's end.
    void set(const std::string& name, const std::optional<std::string>& v) {
        const char* old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (v) ::setenv(name.c_str(), v->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace support
