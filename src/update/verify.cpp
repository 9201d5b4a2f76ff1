/*
 * Tests a program file by running it: the copy is asked for its version as JSON, and the answer
 * must equal the version expected. verifyBuild calls reportedVersion, which gets both output
 * streams and the outcome from run and then picks the version out of the JSON. One deadline covers
 * reading the streams and waiting for the exit, so a copy that hangs is killed. verifyBuild turns
 * the text errors raised on the way into VerifyError, which updateErr gives its own exit code.
 */
#include "update/verify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "json/read.h"
#include "sys/ascii.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/spawn.h"
#include "text/format.h"
#include "text/strings.h"
#include "update/check.h"
#include "update/errors.h"
#include "update/services.h"

namespace update {

namespace {

// What is kept of each stream of the asked program: a version answer is tiny, and a copy
// that floods its output must not fill the memory.
constexpr size_t kMaxStream = size_t(1) << 20;

// A new pipe; raises sys::Error "pipe: reason".
sys::Pipe newPipe() {
    sys::Pipe p;
    if (const int e = sys::OpenPipe(p, O_CLOEXEC)) throw sys::Error("pipe", "", e);
    return p;
}

// When the wait runs out, late and failure are both set; reportedVersion tests late first, since
// "killed" alone would hide the reason.
struct Ran {
    std::string out, err;
    std::string failure;  // empty: exit status 0
    bool late = false;
};

// Runs path with the words, collecting both streams, until it ends or the wait is over; then
// its whole process group is killed, so that a child it left holding the pipes can't keep
// the reads open.
Ran run(const std::string& path, std::chrono::milliseconds wait) {
    sys::Pipe out = newPipe(), err = newPipe();
    // Group 0 gives the child a new process group numbered by its own pid, which is what lets
    // kill(-pid) below reach the group without touching this process.
    sys::Spawn s(POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&s.attr, 0);
    ::posix_spawn_file_actions_addopen(&s.fa, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&s.fa, out.write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&s.fa, err.write.get(), 2);
    pid_t pid = 0;
    const int spawnErr = s.start(pid, path, {path, "version", "--json"});
    Ran r;
    if (spawnErr != 0) {
        // A program that can't start is an ordinary failure, not a late one, and leaves no child
        // to wait for.
        r.failure = sys::Error("start", path, spawnErr).what();
        return r;
    }
    // With these writing ends still open here, neither stream would ever reach its end and each
    // run would last until the deadline.
    out.write.reset();
    err.write.reset();

    const auto deadline = std::chrono::steady_clock::now() + wait;
    pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.late = true;
            break;
        }
        // One poll lasts at most a second, which also keeps the value within int: with 20,000 ms
        // left it waits up to 1,000, then the loop measures again.
        const int n = ::poll(fds, 2, int(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // poll skips negative descriptors, so a closed stream drops out while the other is
                // still read.
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (into[i]->size() < kMaxStream) into[i]->append(buf, std::min(size_t(got), kMaxStream - into[i]->size()));
        }
    }
    int status = 0;
    if (!r.late) {
        // The streams closed; the program may still be on its way out.
        for (;;) {
            // WNOHANG with short sleeps keeps this wait under the same deadline; a blocking
            // waitpid would last as long as a program that closed its streams early kept running.
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
            if (w < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                r.late = true;
                break;
            }
            ::usleep(2000);
        }
    }
    if (r.late) {
        ::kill(-pid, SIGKILL);
        // The killed child still has to be collected, or it would remain as a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.failure = "killed";
        return r;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return r;
    if (WIFEXITED(status)) r.failure = text::Format("exit status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) r.failure = text::Format("signal: %s", sys::LowerASCII(::strsignal(WTERMSIG(status))));
    else r.failure = "ended oddly";
    return r;
}

}  // namespace

std::string outputLine(std::string_view out, const std::exception_ptr& err) {
    // Trimming first means leading blank lines don't count: "\n can't open x\nusage" gives "can't
    // open x".
    std::string_view s = text::TrimSpace(out);
    if (const size_t nl = s.find('\n'); nl != std::string_view::npos) s = s.substr(0, nl);
    if (!s.empty()) return std::string(s);
    return err ? text::Message(err) : "";
}

std::string reportedVersion(const std::string& path) {
    const std::chrono::milliseconds wait = hooks().versionWait;
    const Ran r = run(path, wait);
    if (r.late) throw text::Errorf("it didn't finish within %s", durationText(wait));
    // The program's own first line on standard error is preferred; the exit status or signal is
    // told only when that stream is blank.
    if (!r.failure.empty()) throw text::Error(outputLine(r.err, std::make_exception_ptr(text::Error(r.failure))));
    const std::string shown = std::string(text::TrimSpace(r.out));
    auto bad = [&] { return text::Errorf("its version --json printed %q", shown); };
    json::Value v;
    try {
        v = json::Read(r.out);
    } catch (const json::Error&) {
        throw bad();
    }
    if (v.kind() != json::Value::Kind::Object) throw bad();
    std::string version;
    // Keys match in any letter case and a later one replaces an earlier:
    // {"version":"1.2.0","Version":"1.3.0"} gives 1.3.0. A null is passed over without erasing an
    // earlier value.
    for (const json::Member& m : v.Members()) {
        if (sys::LowerASCII(m.key) != "version") continue;
        if (m.value.IsNull()) continue;
        if (m.value.kind() != json::Value::Kind::String) throw bad();
        version = m.value.AsString();
    }
    // Covers a missing key, one that was only null, and an empty string.
    if (version.empty()) throw bad();
    return version;
}

void verifyBuild(const std::string& path, const std::string& version) {
    std::string got;
    try {
        got = reportedVersion(path);
    } catch (const text::Error& e) {
        throw VerifyError(text::Format("the download doesn't run (%s)", e.what()));
    }
    // The texts must be identical: "v1.2.0" doesn't pass for "1.2.0".
    if (got != version) throw VerifyError(text::Format("the download says it's version %s, not %s", got, version));
}

}  // namespace update
