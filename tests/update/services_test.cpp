/*
 * Checks the update helpers against the real system where it can: /bin/sh splits quoted lines,
 * openpty makes a terminal, and child processes produce output and exit codes. Most pure functions
 * are run over tables of rows, with a failure naming the row's input. Some tests change state that
 * belongs to the whole process, namely the environment hook, PATH, and descriptors 0 and 2, and
 * each puts it back before it ends so that later tests start from the same place. Checks that need
 * root or a pseudo-terminal come last in their tests, so a skip there still leaves the earlier
 * ones run.
 */
#include "update/services.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "road/errors.h"
#include "support/errors.h"
#include "support/run.h"
#include "support/temp.h"
#include "update/errors.h"

namespace {

using support::capture;

// Puts an environment in place of the process's for one test.
struct WithEnv {
    sys::MapEnv env;
    // Initialised before the constructor body runs, so it holds the hook's previous value and not
    // the new one. Nested instances therefore unwind correctly as long as they end in reverse
    // order, which block scope ensures.
    const sys::Env* saved = update::hooks().env;
    // The hook gets the address of this object's own member, so the object has to outlive every
    // lookup made through it.
    explicit WithEnv(sys::MapEnv e) : env(std::move(e)) { update::hooks().env = &env; }
    ~WithEnv() { update::hooks().env = saved; }
};

TEST(UpdateServices, Megabytes) {
    struct Row {
        int64_t n;
        std::string text;
    };
    // Kilobytes are thousands and round up, so 1 gives 1 KB and 1001 gives 2 KB. From 100000 on
    // the unit is MB with one decimal, and there is no larger unit: a thousand million bytes is
    // still 1000.0 MB.
    const Row rows[] = {{0, "0 KB"},         {1, "1 KB"},         {999, "1 KB"},           {1001, "2 KB"},
                        {99999, "100 KB"},   {100000, "0.1 MB"},  {12345678, "12.3 MB"},   {1000000000, "1000.0 MB"}};
    for (const Row& r : rows) EXPECT_EQ(update::megabytes(r.n), r.text) << r.n;
}

TEST(UpdateServices, ShellLinesReadBackAsTheWords) {
    struct Row {
        std::vector<std::string> words;
        std::string line;
    };
    // An empty word needs its quotes or it would vanish from the line. A single quote can't stand
    // inside single quotes, so it closes them, adds an escaped quote and opens them again. Words
    // with only harmless characters, such as a=b or a path, stay bare.
    const std::vector<Row> rows = {
        {{"mv", "-f", "/Applications/My Tools/scrivlet"}, "mv -f '/Applications/My Tools/scrivlet'"},
        {{"echo", ""}, "echo ''"},
        {{"it's"}, "'it'\\''s'"},
        {{"a=b", "-m", "755", "/usr/local/bin/scrivlet.new"}, "a=b -m 755 /usr/local/bin/scrivlet.new"},
        {{"$HOME", "`x`", "a\\b", "*", "?", "[x]", "{a,b}", "(x)", "<", ">", "|", "&", ";", "#", "~", "\"", "t\tab"},
         "'$HOME' '`x`' 'a\\b' '*' '?' '[x]' '{a,b}' '(x)' '<' '>' '|' '&' ';' '#' '~' '\"' 't\tab'"},
    };
    for (const Row& r : rows) {
        const std::string line = update::shellLine(r.words);
        EXPECT_EQ(line, r.line);
        // A real shell splits the line back into the same words.
        support::Ran ran = support::runProgram({"/bin/sh", "-c", "for w in " + line + "; do printf '%s\\n' \"$w\"; done"});
        // The loop prints one line per word, so a lost or split word changes the line count. For
        // echo and an empty word the shell must print "echo" and then a blank line.
        std::string want;
        for (const std::string& w : r.words) want += w + "\n";
        EXPECT_EQ(ran.out, want) << line;
    }
}

TEST(UpdateServices, OwnerNames) {
    support::TempDir d("update-owner");
    EXPECT_EQ(update::ownerName(d.p("missing")), "");
    const std::string mine = update::ownerName(d.root);
    EXPECT_FALSE(mine.empty());
    EXPECT_EQ(update::ownerName("/"), "root");
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
    d.put("orphan", "x");
    // The id is chosen to have no account, which makes ownerName fall back to "user " and the
    // number. On a machine where 54321 has a name, the check would fail.
    ASSERT_EQ(::chown(d.p("orphan").c_str(), 54321, 54321), 0);
    EXPECT_EQ(update::ownerName(d.p("orphan")), "user 54321");
    // Links are followed.
    std::filesystem::create_symlink(d.p("orphan"), d.p("link"));
    EXPECT_EQ(update::ownerName(d.p("link")), "user 54321");
}

TEST(UpdateServices, ExitCodesOfUpdateErrors) {
    // Builds an outer error that repeats the inner message and carries the inner error as its
    // cause, so the row using it shows that the exit code is found through the chain.
    auto wrap = [](std::exception_ptr inner) {
        return std::make_exception_ptr(text::Error("while installing: " + text::Message(inner), inner));
    };
    struct Row {
        std::string name;
        std::exception_ptr err;
        int code;
        std::string msg;
    };
    // The kind of error picks the code, and the prefix "checking: " goes in front. A verify error
    // also gets "; nothing changed" at the very end, even when wrapped. An error that already has
    // an exit code keeps both its code and its words, without the prefix.
    const Row rows[] = {
        {"net", std::make_exception_ptr(update::NetError("x answered 404 Not Found")), 6,
         "checking: x answered 404 Not Found"},
        {"trust", std::make_exception_ptr(update::TrustError("bad signature")), 7, "checking: bad signature"},
        {"verify", std::make_exception_ptr(update::VerifyError("wrong size")), 8, "checking: wrong size; nothing changed"},
        {"verify inside another", wrap(std::make_exception_ptr(update::VerifyError("wrong size"))), 8,
         "checking: while installing: wrong size; nothing changed"},
        {"coded", std::make_exception_ptr(road::ExitError(road::Exit::Printer, "its own words")), 3, "its own words"},
        {"other", std::make_exception_ptr(text::Error("this build's version can't be compared")), 9,
         "checking: this build's version can't be compared"},
    };
    for (const Row& r : rows) {
        const std::exception_ptr e = update::updateErr("checking", r.err);
        EXPECT_EQ(road::exitCode(e), r.code) << r.name;
        EXPECT_EQ(text::Message(e), r.msg) << r.name;
    }
    // No error stays no error, so a successful result can be passed through unchanged.
    EXPECT_EQ(update::updateErr("checking", nullptr), nullptr);
}

TEST(UpdateServices, TheReleaseBaseAddress) {
    {
        WithEnv e({{"SCRIVLET_UPDATE_URL", "http://127.0.0.1:8/rel"}});
        EXPECT_EQ(update::updateBase(), "http://127.0.0.1:8/rel");
    }
    WithEnv e({{"SCRIVLET_UPDATE_URL", ""}});
    // Empty counts as unset: the build's own address, or none in a build without a host.
    if (update::releaseHost().empty()) EXPECT_EQ(update::updateBase(), "");
    else EXPECT_EQ(update::updateBase(), "https://" + std::string(update::releaseHost()) + "/download");
}

TEST(UpdateServices, PackageManagersByPath) {
    struct Row {
        std::string path, name, how;
    };
    // Trailing slashes are cut before comparing, so "/opt/brew///" covers /opt/brew/bin/scrivlet.
    // The match stops at a folder boundary, which is why /opt/brewery in the rows belongs to
    // nobody.
    WithEnv e({{"HOME", "/home/ann"},
               {"HOMEBREW_PREFIX", "/opt/brew///"},
               {"HOMEBREW_CELLAR", "/usr/local"},
               {"HOMEBREW_REPOSITORY", "/usr/local/"}});
    const std::string nix = "update it the way you installed it (nix profile upgrade, or your configuration)";
    const Row rows[] = {
        {"/opt/homebrew/Cellar/scrivlet/1.0/bin/scrivlet", "Homebrew", "brew upgrade scrivlet"},
        {"/usr/local/Cellar/scrivlet/1.0/bin/scrivlet", "Homebrew", "brew upgrade scrivlet"},
        {"/usr/local/Homebrew/bin/scrivlet", "Homebrew", "brew upgrade scrivlet"},
        {"/home/linuxbrew/.linuxbrew/bin/scrivlet", "Homebrew", "brew upgrade scrivlet"},
        {"/home/ann/.linuxbrew/bin/scrivlet", "Homebrew", "brew upgrade scrivlet"},
        {"/opt/brew/bin/scrivlet", "Homebrew", "brew upgrade scrivlet"},
        // "/usr/local/" with its slash is not skipped: a prefix of its own.
        {"/usr/local/bin/scrivlet", "Homebrew", "brew upgrade scrivlet"},
        {"/nix/store/abc-scrivlet/bin/scrivlet", "Nix", nix},
        {"/snap/scrivlet/12/bin/scrivlet", "Snap", "snap refresh scrivlet"},
        {"/opt/brewery/scrivlet", "", ""},
        {"/home/ann/bin/scrivlet", "", ""},
        {"/Nix/store/x", "", ""},
    };
    for (const Row& r : rows) {
        const auto [name, how] = update::packageManager(r.path);
        EXPECT_EQ(name, r.name) << r.path;
        EXPECT_EQ(how, r.how) << r.path;
    }
    // Exactly /usr/local: no prefix, so the installer package's copy is nobody's.
    WithEnv plain({{"HOME", "/home/ann"}, {"HOMEBREW_PREFIX", "/usr/local"}});
    // The hook points at one environment at a time, so the Cellar and repository values set above
    // don't count here.
    EXPECT_EQ(update::packageManager("/usr/local/bin/scrivlet").first, "");
    // Values that are empty once their slashes are cut name no folder, so no prefix either.
    for (const char* v : {"//", "///", "////////"})
        for (const char* var : {"HOMEBREW_PREFIX", "HOMEBREW_CELLAR", "HOMEBREW_REPOSITORY"}) {
            // If the empty remainder were taken as a prefix, every absolute path would begin with
            // it and both paths below would be reported as Homebrew's.
            WithEnv slashes({{"HOME", "/home/ann"}, {var, v}});
            EXPECT_EQ(update::packageManager("/usr/local/bin/scrivlet").first, "") << var << "=" << v;
            EXPECT_EQ(update::packageManager("/home/ann/bin/scrivlet").first, "") << var << "=" << v;
        }
}

TEST(UpdateServices, TerminalsAreToldByTheirDriver) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(update::isTerminal(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
    support::TempDir d("update-tty");
    const int f = ::open(d.put("file", "x").c_str(), O_RDONLY);
    EXPECT_FALSE(update::isTerminal(f));
    ::close(f);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_TRUE(update::isTerminal(slave));
    ::close(master);
    ::close(slave);
}

TEST(UpdateServices, OutsideCommandsRunWithoutAShell) {
    update::RealSystem sys;
    // Both streams, in the order written.
    EXPECT_EQ(sys.Output("sh", {"-c", "echo one; echo two >&2; echo three"}), "one\ntwo\nthree\n");
    // An argument is one word, never a command line.
    EXPECT_EQ(sys.Output("printf", {"%s|", "a b", "$(id)", ";ls"}), "a b|$(id)|;ls|");
    const std::exception_ptr bad = capture([&] { sys.Output("sh", {"-c", "echo partial; exit 3"}); });
    // Null when the error isn't a CommandError; the assertion then ends the test before the
    // pointer is used.
    const auto* ce = text::As<update::CommandError>(bad);
    ASSERT_NE(ce, nullptr);
    // Output written before the failure travels in the error, while the message gives just the
    // program and its status.
    EXPECT_EQ(ce->Out, "partial\n");
    EXPECT_EQ(text::Message(bad), "sh: exit status 3");
    const std::exception_ptr missing = capture([&] { sys.Output("no-such-program-here", {}); });
    EXPECT_EQ(text::Message(missing), "start no-such-program-here: no such file or directory");
}

TEST(UpdateServices, SudoGetsOurInputAndWritesOnOurStandardError) {
    // A stand-in sudo on PATH that reports its words, its input and where its output goes.
    support::TempDir d("update-sudo");
    // Reads one line of input, then writes to both streams, so a single run shows the words, the
    // input and where each stream ends up. CODE sets the exit status through the inherited
    // environment.
    d.put("bin/sudo", "#!/bin/sh\nread line\necho \"out: $* [$line]\"\necho err >&2\nexit ${CODE:-0}\n");
    ::chmod(d.p("bin/sudo").c_str(), 0755);
    d.put("in", "from stdin\n");
    // Copied into a string because the setenv below may invalidate what getenv returned. The old
    // value stays behind the new folder, so other programs are still found.
    const std::string path = std::string(getenv("PATH") ? getenv("PATH") : "");
    ::setenv("PATH", (d.p("bin") + ":" + path).c_str(), 1);
    // Our standard input and error for the run, then back.
    const int savedIn = ::dup(0), savedErr = ::dup(2);
    const int in = ::open(d.p("in").c_str(), O_RDONLY);
    const int err = ::open(d.p("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(err, 2);
    update::RealSystem sys;
    // Captured instead of left to escape, since an exception here would skip the lines that
    // restore descriptors 0 and 2 and PATH.
    const std::exception_ptr ok = capture([&] { sys.Sudo({"install", "-m", "755", "a b", "c"}); });
    ::setenv("CODE", "4", 1);
    const std::exception_ptr failed = capture([&] { sys.Sudo({"true"}); });
    ::unsetenv("CODE");
    ::dup2(savedIn, 0);
    ::dup2(savedErr, 2);
    for (int fd : {savedIn, savedErr, in, err}) ::close(fd);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(ok, nullptr) << text::Message(ok);
    EXPECT_EQ(text::Message(failed), "sudo: exit status 4");
    // Standard output lands in the error file too, ahead of "err" as written. Both runs share one
    // read position in the one-line input, so the second finds the end and shows empty brackets.
    EXPECT_EQ(d.read("err"), "out: install -m 755 a b c [from stdin]\nerr\nout: true []\nerr\n");
}

}  // namespace
