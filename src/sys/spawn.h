#pragma once
// Starting another program: posix_spawn with the child's signals put back to their defaults.
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace sys {

// posix_spawn's file actions and attributes, destroyed on every way out. The child starts with
// no signal blocked and the usual dispositions, whatever this process has set (a studio takes
// SIGINT on a thread of its own); flags are added to the attributes' own (POSIX_SPAWN_SETSID,
// POSIX_SPAWN_SETPGROUP, ...). The file actions are the caller's to add.
class Spawn {
public:
    explicit Spawn(short flags = 0);
    ~Spawn();
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    // Starts program with the arguments (argv[0] first), looked up on PATH when search is set:
    // 0 with pid set, or the error number.
    int start(pid_t& pid, const std::string& program, const std::vector<std::string>& argv, bool search = false);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
};

}  // namespace sys
