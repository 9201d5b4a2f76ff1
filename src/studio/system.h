#pragma once
// What the studio asks of the system beyond files: network addresses, the browser opener,
// child processes and the signals that end it.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace studio {

// This computer's IPv4 addresses on interfaces that are up and not loopback, in the order
// of the interfaces; empty when they can't be listed.
std::vector<std::string> lanAddrs();

// Shows the link in the browser without putting it on a command line, where every user of
// the computer could read its token: xdg-open gets a page in the private note folder that
// forwards to the link. Failures are ignored; the printed link still works.
void openURL(const std::string& link, int port);
// Removes the forwarding pages made for the port.
void removeOpenPages(int port);

// Starts the program named by argv[0] (looked up on PATH) with its standard streams on
// /dev/null, none of our other descriptors and default signal handling, and reaps it from
// a thread of its own. Raises sys::Error when it can't be started.
void spawnDetached(const std::vector<std::string>& argv);

// The stop signals (SIGINT, SIGTERM, SIGHUP), blocked in every thread and taken by one.
class Signals {
public:
    // Blocks them in the calling thread, so in every thread made after it too, and starts
    // the thread that waits for them and runs onSignal with the signal's number.
    explicit Signals(std::function<void(int)> onSignal);
    // Ends the waiting thread without running onSignal, and unblocks the signals again.
    ~Signals();
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

private:
    std::function<void(int)> on_;
    sigset_t old_{};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

}  // namespace studio
