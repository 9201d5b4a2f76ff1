#pragma once
// The signals that ask the program to stop: Ctrl-C (SIGINT), SIGTERM, and SIGHUP, which a
// closed terminal sends. Every place that takes one of them takes all three, alike.
#include <signal.h>

namespace sys {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Adds the stop signals to the set.
inline void AddStopSignals(sigset_t& set) {
    for (int sig : kStopSignals) sigaddset(&set, sig);
}

}  // namespace sys
