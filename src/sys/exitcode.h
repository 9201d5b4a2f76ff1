#pragma once
// The exit code of a process that a signal ends.

namespace sys {

// 128 and the signal's number: the code a shell shows for a process the signal ended, so a
// process that ends itself on a signal reads the same to its caller.
constexpr int SignalExit(int sig) { return 128 + sig; }

}  // namespace sys
