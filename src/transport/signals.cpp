// Ctrl-C, SIGTERM and SIGHUP during a job: the job stops where it is, the connection discards
// what is still queued, and only then does the process end, so that nothing of a cancelled job
// reaches the printer afterwards.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "sys/exitcode.h"
#include "sys/signals.h"
#include "text/format.h"
#include "transport/internal.h"

namespace transport {

namespace {

// The first signal that came while a JobSignals lived, and how many came.
volatile sig_atomic_t gCaught = 0;
volatile sig_atomic_t gCount = 0;
// Set while a wait handles a second signal itself (lp's, which ends lp first).
volatile sig_atomic_t gHold = 0;
// Written by the handler and by StopJobs, so that a wait on any thread's descriptor wakes: the
// signal may be delivered to another thread than the one writing. Made once, before it is
// first watched or written.
int gPipe[2] = {-1, -1};
bool gActive = false;
// The signal StopJobs was given.
std::atomic<int> gStopped{0};

// The pipe, made on first use; false when none can be had.
bool havePipe() {
    static const bool made = [] {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0) return true;
        gPipe[0] = gPipe[1] = -1;
        return false;
    }();
    return made;
}

// Runs with every stop signal blocked, so one never interrupts another.
void onSignal(int sig) {
    const int saved = errno;
    if (gCaught == 0) gCaught = sig;
    gCount = gCount + 1;
    const char b = 1;
    if (gPipe[1] >= 0) (void)!::write(gPipe[1], &b, 1);
    // A second signal ends the process at once, as its default action does: raised now, it
    // waits until this handler returns, and finds the default back.
    if (gCount >= 2 && gHold == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        (void)::sigaction(sig, &dfl, nullptr);
        (void)::raise(sig);
    }
    errno = saved;
}

void drainPipe() {
    char buf[64];
    while (gPipe[0] >= 0 && ::read(gPipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace

void takeStopSignals(void (*handler)(int), int flags, StopActions& saved) {
    for (size_t i = 0; i < std::size(sys::kStopSignals); ++i) {
        const int sig = sys::kStopSignals[i];
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sys::AddStopSignals(sa.sa_mask);
        sa.sa_flags = flags;
        if (::sigaction(sig, &sa, &saved.old[i]) == 0) saved.taken[i] = true;
    }
}

void putBackStopSignal(int sig, const StopActions& saved) {
    for (size_t i = 0; i < std::size(sys::kStopSignals); ++i)
        if (sys::kStopSignals[i] == sig && saved.taken[i]) (void)::sigaction(sig, &saved.old[i], nullptr);
}

void putBackStopSignals(const StopActions& saved) {
    for (int sig : sys::kStopSignals) putBackStopSignal(sig, saved);
}

struct JobSignals::Saved {
    StopActions actions;
};

Interrupted::Interrupted(int sig, int64_t took, int64_t total, int64_t pending)
    : Error(took < 0 ? std::string("stopped")
                     : text::Format("stopped: the printer took %d of %d bytes", took, total) +
                           (pending > 0 ? "; " + PipeNote(pending) : std::string())),
      Signal(sig),
      Took(took),
      Total(total),
      Pending(pending) {}

std::string PipeNote(int64_t pending) {
    return text::Format("up to %d more bytes already in the pipe may still print", pending);
}

JobSignals::JobSignals() {
    if (gActive) return;  // the outer one holds them
    sigset_t mask;
    if (::pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0) return;
    for (int sig : sys::kStopSignals)
        if (sigismember(&mask, sig) == 1) return;  // taken elsewhere (a studio's signal thread)
    if (!havePipe()) return;
    drainPipe();
    gCaught = 0;
    gCount = 0;
    gHold = 0;
    auto* s = new Saved;
    // No SA_RESTART: a wait in progress returns at once.
    takeStopSignals(onSignal, 0, s->actions);
    saved_ = s;
    active_ = true;
    gActive = true;
}

JobSignals::~JobSignals() {
    if (!active_) return;
    putBackStopSignals(saved_->actions);
    delete saved_;
    gActive = false;
    gHold = 0;
    // A signal's byte left unread would wake every later wait at once.
    if (gStopped.load() == 0) drainPipe();
}

int JobSignals::Caught() const { return active_ ? static_cast<int>(gCaught) : 0; }

void JobSignals::Die(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)::sigaction(sig, &dfl, nullptr);
    raiseAgain(sig);
}

void raiseAgain(int sig) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(sys::SignalExit(sig));
}

int stopSignal() {
    if (const int sig = gStopped.load()) return sig;
    return gActive ? static_cast<int>(gCaught) : 0;
}

int stopCount() { return gActive ? static_cast<int>(gCount) : 0; }

void quietStops() {
    if (gStopped.load() == 0) drainPipe();
}

HoldSecondStop::HoldSecondStop() { gHold = 1; }

HoldSecondStop::~HoldSecondStop() { gHold = 0; }

int stopFd() { return havePipe() ? gPipe[0] : -1; }

void StopJobs(int sig) {
    if (!havePipe()) {
        gStopped.store(sig);
        return;
    }
    int none = 0;
    if (!gStopped.compare_exchange_strong(none, sig)) return;
    const char b = 1;
    (void)!::write(gPipe[1], &b, 1);
}

int JobsStopped() { return gStopped.load(); }

}  // namespace transport
