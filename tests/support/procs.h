#pragma once
// Whether a process group the program started still runs (a stand-in lp and what it started).
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace support {

// Whether a process of the group is alive: one that has ended but waits for its parent to
// learn of it (a zombie) counts as ended.
inline bool groupRuns(pid_t group) {
    if (group <= 0) return false;
    std::error_code none;
    for (const auto& e : std::filesystem::directory_iterator("/proc", none)) {
        const std::string name = e.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string stat;
        if (!std::getline(f, stat)) continue;
        // pid (comm) state ppid pgrp ...: comm may hold anything, so the fields after its ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0, pgrp = 0;
        if (!(rest >> state >> ppid >> pgrp)) continue;
        if (pgrp == group && state != "Z" && state != "X") return true;
    }
    return false;
}

// The group named by the process id a stand-in wrote to the file; 0 when none is there.
inline pid_t groupOf(const std::string& pidFile) {
    std::ifstream f(pidFile);
    pid_t pid = 0;
    f >> pid;
    return pid;
}

}  // namespace support
