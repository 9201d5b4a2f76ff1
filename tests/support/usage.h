#pragma once
// What a piece of work costs, as the kernel counts it for a process of its own: the peak of
// its resident memory and the processor time it used. The work runs in a child (a forked copy
// of the test, or a command), so earlier tests don't hide its peak and a slow machine's clock
// doesn't decide the result.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

namespace support {

// The sanitizers' shadow memory and slower code make their builds' counts meaningless.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

struct Usage {
    bool ok = false;          // the child ran to its end (exit status 0, or the work returned)
    int exitCode = -1;        // a command's exit status
    std::string result;       // what the forked work returned (its first 4 KB)
    double cpuSeconds = 0;    // user and system time
    int64_t peakBytes = 0;    // largest resident set
    int64_t minorFaults = 0;  // pages the kernel had to map in (first touches of memory)
};

// This process's resident memory now: a child forked from it starts with as much.
inline int64_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

// Waits for the child, then puts its exit status and what it used into u.
inline void waitFor(pid_t pid, Usage& u) {
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return;
    u.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    u.peakBytes = static_cast<int64_t>(ru.ru_maxrss) * 1024;
    u.minorFaults = static_cast<int64_t>(ru.ru_minflt);
    u.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    u.ok = u.exitCode == 0;
}

// What a running process has used so far, as /proc counts it: its processor time, its minor
// page faults and the peak of its resident memory. For a server the test talks to: the
// difference over one request is what that request cost it.
inline Usage usageOf(pid_t pid) {
    Usage u;
    const std::string dir = "/proc/" + std::to_string(pid);
    if (FILE* f = std::fopen((dir + "/stat").c_str(), "r")) {
        // After the name in parentheses (which may hold spaces): field 3 on; utime and stime are
        // fields 14 and 15, in clock ticks.
        char line[4096];
        const size_t n = std::fread(line, 1, sizeof line - 1, f);
        line[n] = '\0';
        std::fclose(f);
        if (const char* end = std::strrchr(line, ')')) {
            unsigned long minflt = 0, utime = 0, stime = 0;
            if (std::sscanf(end + 2, "%*c %*d %*d %*d %*d %*d %*u %lu %*u %*u %*u %lu %lu", &minflt, &utime, &stime) ==
                3) {
                u.ok = true;
                u.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
                u.minorFaults = static_cast<int64_t>(minflt);
            }
        }
    }
    if (FILE* f = std::fopen((dir + "/status").c_str(), "r")) {
        char line[256];
        long kb = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) u.peakBytes = int64_t(kb) * 1024;
        std::fclose(f);
    }
    return u;
}

// Runs work in a forked child and returns its text with the child's usage.
inline Usage MeasureForked(const std::function<std::string()>& work) {
    Usage u;
    int fds[2];
    if (pipe(fds) != 0) return u;
    const pid_t pid = fork();
    if (pid < 0) return u;
    if (pid == 0) {
        close(fds[0]);
        std::string r;
        try {
            r = work();
        } catch (...) {
            r = "(the work raised an exception)";
        }
        if (r.size() > 4096) r.resize(4096);
        ssize_t n = write(fds[1], r.data(), r.size());
        (void)n;
        _exit(0);
    }
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) u.result.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    waitFor(pid, u);
    return u;
}

// Runs a shell command line (redirections included) and returns its exit status and usage;
// the shell replaces itself with the last command, so the usage is that command's.
inline Usage MeasureCommand(const std::string& command) {
    Usage u;
    const pid_t pid = fork();
    if (pid < 0) return u;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    waitFor(pid, u);
    return u;
}

// What work cost against reference work of the same kind, measured at the same moment: the
// processor time a busy machine takes from a run grows with its page faults and cache misses,
// so only work of one kind, measured side by side, can be weighed against each other. The
// reference runs just before and just after the work and the dearer of the two counts; a try
// that is over budget is made again (a busy machine makes single runs dearer at random), and
// the best try is kept. A real regression, many times dearer, fails every try.
struct Weighed {
    Usage work;              // the work's first measurement: its result, exit status and peak
    double workCpu = 0;      // the work's processor time in the best try
    double referenceCpu = 0; // the reference's, the dearer of the two around it
    double times = 0;        // what the work may cost, in references
    int tries = 0;
    bool within() const { return workCpu <= times * referenceCpu; }
    std::string describe() const {
        std::ostringstream o;
        o << workCpu << " s of processor time against a budget of " << times << " x " << referenceCpu
          << " s (the reference work, measured around it), best of " << tries << " tries";
        return o.str();
    }
};

inline Weighed Weigh(const std::function<Usage()>& work, const std::function<Usage()>& reference, double times,
                     int tries = 4) {
    Weighed best;
    best.times = times;
    for (int i = 0; i < tries; ++i) {
        const double before = reference().cpuSeconds;
        const Usage w = work();
        const double ref = std::max(before, reference().cpuSeconds);
        if (i == 0) best.work = w;
        best.tries = i + 1;
        if (i == 0 || w.cpuSeconds * best.referenceCpu < best.workCpu * ref) {
            best.workCpu = w.cpuSeconds;
            best.referenceCpu = ref;
        }
        if (best.within()) break;
    }
    return best;
}

}  // namespace support
