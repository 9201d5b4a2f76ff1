/*
 * Runs the self-update's outside commands and supplies the process-wide pieces it works through,
 * together with the release address, error codes and display texts. The accessors consult one
 * Hooks record at the moment of the call and fall back to the process's own clock, streams,
 * environment or client, so a replaced field counts from the next call on. Commands are spawned
 * without a shell: the child is started, its output is drained where it is wanted, and only then
 * is its exit status collected and, if bad, raised as a CommandError. Typed failures become errors
 * with an exit code in updateErr.
 */
#include "update/services.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "road/errors.h"
#include "sys/ascii.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/path.h"
#include "sys/spawn.h"
#include "text/format.h"
#include "text/strings.h"
#include "update/check.h"
#include "update/errors.h"

#ifndef SCRIVLET_UPDATE_HOST
#define SCRIVLET_UPDATE_HOST ""
#endif
#ifndef SCRIVLET_WEBSITE
#define SCRIVLET_WEBSITE ""
#endif

namespace update {

using road::Exit;

namespace {

// What an outside command may write before the rest is dropped: no answer the update reads
// comes near it, and a runaway command can't fill the memory.
constexpr size_t kMaxOutput = size_t(4) << 20;

// Starts program with the arguments on the prepared spawn, looked up on PATH.
pid_t start(sys::Spawn& s, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = 0;
    if (const int err = s.start(pid, program, argv, true); err != 0)
        throw CommandError(text::Format("start %s: %s", program, sys::ErrnoText(err)), "");
    return pid;
}

// Waits for the child; "" for exit status 0, else what went wrong.
std::string waitFor(pid_t pid) {
    int status = 0;
    // A signal arriving in this process interrupts waitpid with EINTR; without the retry the child
    // would be reported as failed while still running, and never be reaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return "wait: " + sys::ErrnoText(errno);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? "" : text::Format("exit status %d", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return text::Format("killed by signal %d", WTERMSIG(status));
    return "ended oddly";
}

std::string processExecutable() {
    // The kernel's own record of the running file; links in it are resolved by the caller.
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) throw sys::Error("readlink", "/proc/self/exe", errno);
    // readlink adds no terminator and cuts silently, so a result that fills all 4096 bytes may be
    // incomplete and is refused; the longest path accepted is 4095 bytes.
    if (size_t(n) >= buf.size()) throw sys::Error("readlink", "/proc/self/exe", ENAMETOOLONG);
    buf.resize(size_t(n));
    return buf;
}

}  // namespace

std::string RealSystem::Output(const std::string& program, const std::vector<std::string>& args) {
    sys::Pipe said;
    // Both pipe ends are close-on-exec, so the child keeps just the copies that dup2 puts on 1 and
    // 2. Sharing one pipe is what keeps the two streams in the order written.
    if (const int e = sys::OpenPipe(said, O_CLOEXEC)) throw CommandError(text::Format("start %s: %s", program, sys::ErrnoText(e)), "");
    sys::Spawn s;
    ::posix_spawn_file_actions_addopen(&s.fa, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&s.fa, said.write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&s.fa, said.write.get(), 2);
    const pid_t pid = start(s, program, args);
    // The parent must drop its own writing end before reading: while it stays open, read never
    // reports end of file and the loop below would hang after the child exits.
    said.write.reset();
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(said.read.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Reading goes on past the limit with the surplus discarded; stopping would leave the
        // child blocked on a full pipe and waitFor waiting for it. With 4,190,000 bytes kept and
        // 8,192 read, 4,304 are appended.
        if (out.size() < kMaxOutput) out.append(buf, std::min(size_t(n), kMaxOutput - out.size()));
    }
    said.read.reset();
    const std::string why = waitFor(pid);
    if (!why.empty()) throw CommandError(text::Format("%s: %s", program, why), out);
    return out;
}

void RealSystem::Sudo(const std::vector<std::string>& args) {
    // Nothing is captured here, so the CommandError carries an empty Out, and the wait has no time
    // limit because a person may be typing a password.
    sys::Spawn s;
    ::posix_spawn_file_actions_adddup2(&s.fa, 2, 1);
    const pid_t pid = start(s, "sudo", args);
    const std::string why = waitFor(pid);
    if (!why.empty()) throw CommandError("sudo: " + why, "");
}

Hooks& hooks() {
    // Built on first use, and returned by reference so that start-up and tests write into the same
    // record the accessors read.
    static Hooks h;
    return h;
}

std::chrono::system_clock::time_point now() {
    const Hooks& h = hooks();
    return h.now ? h.now() : std::chrono::system_clock::now();
}

std::string executable() {
    const Hooks& h = hooks();
    return h.executable ? h.executable() : processExecutable();
}

UpdateSystem& system() {
    Hooks& h = hooks();
    // The default is stored into the hook itself, so later calls return the same object and the
    // reference holds until the field is replaced.
    if (!h.system) h.system = std::make_shared<RealSystem>();
    return *h.system;
}

std::shared_ptr<const http::Client> client() {
    const Hooks& h = hooks();
    // The hook is tested before the static, so a client set after the default was made still wins.
    if (h.client) return h.client;
    // Made once; a check still running when the process ends holds it too.
    static const std::shared_ptr<const http::Client> c = NewClient();
    return c;
}

const sys::Env& env() {
    const Hooks& h = hooks();
    return h.env ? *h.env : sys::ProcessEnv();
}

void writeOut(std::string_view s) {
    const Hooks& h = hooks();
    if (h.writeOut) h.writeOut(s);
    else sys::WriteAll(1, s, "stdout");
}

const sys::Reader& readStdin() {
    const Hooks& h = hooks();
    if (h.readStdin) return h.readStdin;
    // The function returns a reference, so the default reader has to outlive the call.
    static const sys::Reader fd0 = sys::FdReader(0, "stdin");
    return fd0;
}

void writeErr(std::string_view s) {
    const Hooks& h = hooks();
    if (h.writeErr) h.writeErr(s);
    else sys::WriteAll(2, s, "stderr");
}

bool canPrompt() {
    const Hooks& h = hooks();
    return h.stdinTerminal ? h.stdinTerminal() : isTerminal(0);
}

std::string_view releaseHost() { return SCRIVLET_UPDATE_HOST; }

std::string_view website() { return SCRIVLET_WEBSITE; }

std::string downloadPage() {
    if (!website().empty()) return std::string(website()) + "#download";
    const std::string base = updateBase();
    return base.empty() ? "the project's release folder" : base;
}

std::string_view targetOS() { return "linux"; }

std::string_view targetArch() {
#if defined(__x86_64__)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "386";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}


std::string updateBase() {
    // A set variable is used exactly as given, with no /download added.
    std::string fromEnv = sys::Getenv("SCRIVLET_UPDATE_URL", env());
    if (!fromEnv.empty()) return fromEnv;
    if (releaseHost().empty()) return "";
    return "https://" + std::string(releaseHost()) + "/download";
}

std::exception_ptr updateErr(std::string_view what, const std::exception_ptr& err) {
    if (!err) return nullptr;
    const std::string msg = text::Message(err);
    if (text::Is<NetError>(err)) return std::make_exception_ptr(road::ExitError(Exit::UpdateUnreachable, text::Format("%s: %s", what, msg), err));
    if (text::Is<TrustError>(err)) return std::make_exception_ptr(road::ExitError(Exit::UpdateUntrusted, text::Format("%s: %s", what, msg), err));
    if (text::Is<VerifyError>(err))
        return std::make_exception_ptr(road::ExitError(Exit::UpdateCheckFailed,
                                                       text::Format("%s: %s; nothing changed", what, msg), err));
    // An error that already has an exit code passes unchanged, without the WHAT prefix. The three
    // kinds above are tested first, and whatever is left gets the general code below.
    if (text::Is<road::ExitError>(err)) return err;
    return std::make_exception_ptr(road::ExitError(Exit::UpdateNotInstalled, text::Format("%s: %s", what, msg), err));
}

bool isTerminal(int fd) {
    struct termios t {};
    // tcgetattr succeeds just on terminals; pipes, regular files, /dev/null and closed descriptors
    // make it fail.
    return ::tcgetattr(fd, &t) == 0;
}

std::string megabytes(int64_t n) {
    // Kilobytes round up, so one byte shows as "1 KB" and 99,999 bytes as "100 KB"; 100,000 bytes
    // is the first size shown in megabytes, as "0.1 MB".
    if (n < 100000) return text::Format("%d KB", (n + 999) / 1000);
    return text::Format("%.1f MB", double(n) / 1e6);
}

std::string shellLine(const std::vector<std::string>& words) {
    static constexpr std::string_view special = " \t\"'$`\\*?[]{}()<>|&;#~";
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += ' ';
        // An empty word must be quoted too, as '', or it would vanish from the line.
        if (!w.empty() && w.find_first_of(special) == std::string::npos) {
            out += w;
            continue;
        }
        out += '\'';
        for (char c : w) {
            // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
            // escaped quote and reopens it: it's becomes 'it'\''s'.
            if (c == '\'') out += "'\\''";
            else out += c;
        }
        out += '\'';
    }
    return out;
}

std::string ownerName(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "";
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r returns 0 with a null result when the user id has no entry, so both are tested; a
    // failed lookup also ends in the "user N" form.
    if (::getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return text::Format("user %d", st.st_uid);
}

std::pair<std::string, std::string> packageManager(const std::string& path) {
    // Prefixes end in a slash so that they match whole folder names: /opt/homebrew/ covers
    // /opt/homebrew/bin/scrivlet but not /opt/homebrew-old/scrivlet. The comparison is on text
    // alone and follows no links, so the path should be resolved beforehand.
    std::vector<std::string> brew = {"/opt/homebrew/", "/usr/local/Cellar/", "/usr/local/Homebrew/",
                                     "/home/linuxbrew/.linuxbrew/"};
    for (const char* var : {"HOMEBREW_CELLAR", "HOMEBREW_PREFIX", "HOMEBREW_REPOSITORY"}) {
        std::string v = sys::Getenv(var, env());
        // System folders are no sign of Homebrew: its installer package also puts us there.
        if (v.empty() || v == "/usr/local" || v == "/usr" || v == "/") continue;
        while (v.ends_with('/')) v.pop_back();
        // Nothing but slashes ("//") names no folder: the prefix "/" would claim every copy.
        if (v.empty()) continue;
        brew.push_back(v + "/");
    }
    if (const std::string home = sys::Home(env()); !home.empty()) brew.push_back(home + "/.linuxbrew/");
    for (const std::string& p : brew)
        if (path.starts_with(p)) return {"Homebrew", "brew upgrade scrivlet"};
    if (path.starts_with("/nix/store/"))
        return {"Nix", "update it the way you installed it (nix profile upgrade, or your configuration)"};
    if (path.starts_with("/snap/")) return {"Snap", "snap refresh scrivlet"};
    return {"", ""};
}

}  // namespace update
