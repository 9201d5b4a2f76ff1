// Ctrl-C and SIGTERM during a job: the job stops where it is, the connection discards what is
// still queued, and only then does the process end, so that nothing of a cancelled job
// reaches the printer afterwards.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "sys/exitcode.h"
#include "text/format.h"
#include "transport/internal.h"

namespace transport {

namespace {

constexpr int kSignals[2] = {SIGINT, SIGTERM};

volatile sig_atomic_t gCaught = 0;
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

void onSignal(int sig) {
    const int saved = errno;
    if (gCaught == 0) gCaught = sig;
    const char b = 1;
    if (gPipe[1] >= 0) (void)!::write(gPipe[1], &b, 1);
    errno = saved;
}

void drainPipe() {
    char buf[64];
    while (gPipe[0] >= 0 && ::read(gPipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace

struct JobSignals::Saved {
    struct sigaction old[2];
    bool taken[2] = {false, false};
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
    for (int sig : kSignals)
        if (sigismember(&mask, sig) == 1) return;  // taken elsewhere (a studio's signal thread)
    if (!havePipe()) return;
    drainPipe();
    gCaught = 0;
    auto* s = new Saved;
    for (size_t i = 0; i < 2; ++i) {
        struct sigaction now {};
        if (::sigaction(kSignals[i], nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
            (now.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // No SA_RESTART: a wait in progress returns at once. A second signal finds the
        // default action back and ends the process.
        sa.sa_flags = SA_RESETHAND;
        if (::sigaction(kSignals[i], &sa, &s->old[i]) == 0) s->taken[i] = true;
    }
    saved_ = s;
    active_ = true;
    gActive = true;
}

JobSignals::~JobSignals() {
    if (!active_) return;
    for (size_t i = 0; i < 2; ++i)
        if (saved_->taken[i]) (void)::sigaction(kSignals[i], &saved_->old[i], nullptr);
    delete saved_;
    gActive = false;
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
