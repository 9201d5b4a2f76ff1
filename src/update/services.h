#pragma once
// What the self-update shares: the process-wide replaceable pieces (clock, streams, terminal
// tests, outside commands, the HTTP client, the notice's state path and child), the release
// base address, exit codes of update errors, and small texts for people.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http.h"
#include "sys/answer.h"
#include "sys/env.h"
#include "text/error.h"

namespace update {

// An outside command that failed to start or ended with a status other than 0; Out holds
// what it wrote on standard output and standard error.
class CommandError : public text::Error {
public:
    CommandError(const std::string& msg, std::string out) : text::Error(msg), Out(std::move(out)) {}
    std::string Out;
};

// Every outside command of the self-update runs through this, never through a shell.
class UpdateSystem {
public:
    virtual ~UpdateSystem() = default;
    // Runs the program (looked up on PATH) and waits; returns its standard output and
    // standard error together, in the order written. Raises CommandError.
    virtual std::string Output(const std::string& program, const std::vector<std::string>& args) = 0;
    // Runs sudo with the arguments, with this process's standard input (sudo asks for the
    // password itself) and its output on this process's standard error; waits. Raises
    // CommandError.
    virtual void Sudo(const std::vector<std::string>& args) = 0;
};

// The real commands, started with posix_spawn.
class RealSystem : public UpdateSystem {
public:
    std::string Output(const std::string& program, const std::vector<std::string>& args) override;
    void Sudo(const std::vector<std::string>& args) override;
};

// The pieces of the process the self-update works through, set at start-up (the front end
// gives the version and standard error) and replaced as a whole field by tests. Null
// functions and pointers mean the process's own.
struct Hooks {
    std::string version;                             // the running version, as built
    std::function<void(std::string_view)> writeOut;  // standard output
    std::function<void(std::string_view)> writeErr;  // standard error
    // Standard input a piece at a time, for an answer to a question.
    sys::Reader readStdin;
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<std::string()> executable;  // the running program's path; raises
    std::function<bool()> outputTerminal;     // standard output and standard error both terminals
    std::function<bool()> stdinTerminal;
    std::function<std::string()> noticePath;  // the notice state file; raises when there is none
    std::function<void()> spawnCheck;         // starts the detached __update-check child; raises
    std::chrono::milliseconds checkWait{300};  // how long a run's end waits for its check
    std::chrono::milliseconds versionWait{20000};  // how long a copy may take to say its version
    std::shared_ptr<UpdateSystem> system;
    // Consulted before each file operation of an install or rollback ("link", "rename",
    // "remove", "copy" with its paths): a non-zero error number makes that operation fail
    // with it, as the file system would. For tests of what each failure leaves on disk.
    std::function<int(std::string_view op, const std::string& from, const std::string& to)> fileFault;
    // In place of the test whether the user can create files in a folder (tests run as root,
    // who can write anywhere): whether, and why not.
    std::function<std::pair<bool, std::string>(const std::string& dir)> writable;
    std::shared_ptr<const http::Client> client;  // the self-update's client
    const sys::Env* env = nullptr;
};

Hooks& hooks();

// Through the hooks, each falling back to the process's own.
std::chrono::system_clock::time_point now();
std::string executable();
UpdateSystem& system();
std::shared_ptr<const http::Client> client();
const sys::Env& env();
void writeOut(std::string_view s);
void writeErr(std::string_view s);
const sys::Reader& readStdin();
// Whether the user can be asked: standard input is a terminal, at the moment of asking.
bool canPrompt();

// The build's release host (a build setting); empty in a build without one.
std::string_view releaseHost();

// The project's website (a build setting, empty by default), and where to download a release
// by hand: the website's #download, else the release folder.
std::string_view website();
std::string downloadPage();

// The system and processor this program was built for, in release names: "linux", "amd64".
std::string_view targetOS();
std::string_view targetArch();


// The release base address: SCRIVLET_UPDATE_URL when set and not empty, else the release
// host's /download over https; empty when neither names one.
std::string updateBase();

// Said when updateBase is empty.
inline constexpr std::string_view kNoReleaseAddress =
    "this build has no release address to look for updates at (SCRIVLET_UPDATE_URL names one)";

// The error that ends the update command: exit 6 for a NetError, 7 TrustError, 8
// VerifyError (with "; nothing changed"), an error's own code, else 9; "WHAT: error".
// Null for null.
std::exception_ptr updateErr(std::string_view what, const std::exception_ptr& err);

bool isTerminal(int fd);

// "12 KB", "12.3 MB" (decimal units).
std::string megabytes(int64_t n);

// The words as a POSIX shell line, for display only.
std::string shellLine(const std::vector<std::string>& words);

// The name of the user owning the path (links followed): the user name, "user N" without
// one, or empty when the path can't be examined.
std::string ownerName(const std::string& path);

// The package manager whose files the path lies among, and how to update through it: name
// and instruction, both empty for none. Homebrew prefixes include HOMEBREW_CELLAR,
// HOMEBREW_PREFIX and HOMEBREW_REPOSITORY.
std::pair<std::string, std::string> packageManager(const std::string& path);

}  // namespace update
