/*
 * Keeps posix_spawn's file actions and attributes alive from constructor to destructor, and has
 * start pass both on along with this process's own environment.
 */
#include "sys/spawn.h"

#include <signal.h>

#include "sys/signals.h"

extern char** environ;

namespace sys {

Spawn::Spawn(short flags) {
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    AddStopSignals(defaults);
    // An ignored signal stays ignored in a program started by exec, so each one to be put back is
    // named here.
    for (int sig : {SIGPIPE, SIGCHLD, SIGQUIT}) sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, short(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

Spawn::~Spawn() {
    ::posix_spawn_file_actions_destroy(&fa);
    ::posix_spawnattr_destroy(&attr);
}

int Spawn::start(pid_t& pid, const std::string& program, const std::vector<std::string>& argv, bool search) {
    std::vector<char*> args;
    // posix_spawn does not change the strings, and the pointers stay valid because argv outlives
    // the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return search ? ::posix_spawnp(&pid, program.c_str(), &fa, &attr, args.data(), environ)
                  : ::posix_spawn(&pid, program.c_str(), &fa, &attr, args.data(), environ);
}

}  // namespace sys
