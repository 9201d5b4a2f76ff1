/*
 * Tests whether the updater finds a folder writable, the sudo commands it builds, which Debian
 * package owns a path, and how it asks before using sudo. Where possible the real system answers:
 * folders with other owners, and a pseudo-terminal put in place of standard input. To see folders
 * as another user does, the test program starts itself again through setpriv and reads the child's
 * lines. Replies from dpkg and text for standard error go through the process-wide hooks, which
 * have to be restored after a test.
 */
#include "update/locate.h"

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "road/errors.h"
#include "scripted.h"
#include "support/errors.h"
#include "support/run.h"
#include "support/temp.h"
#include "sys/file.h"
#include "update/services.h"

namespace {

namespace fs = std::filesystem;

// Must stay equal to the number written out in the setpriv arguments below, since the folders are
// given to this user and probed as this user.
constexpr uid_t kNobody = 65534;

// Lists probe files left in a folder. The tests expect an empty list after calling writable(),
// whether the probe succeeded or was refused.
std::vector<std::string> dotFiles(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".scrivlet-update-")) out.push_back(e.path().filename());
    return out;
}

// Run as another user by the test below: the writability of each folder named in
// SCRIVLET_WRITABLE_PROBE (":"-separated), one "RESULT ok|why" line each.
TEST(WritableAsAnotherUser, Child) {
    // The variable is set by the parent test through env; in an ordinary run it's absent and this
    // test skips itself.
    const char* dirs = getenv("SCRIVLET_WRITABLE_PROBE");
    if (!dirs) GTEST_SKIP() << "run by WritableAsAnotherUser.Reasons as another user";
    std::istringstream in(dirs);
    // Splitting at ":" means that the folder paths passed in can't contain one.
    for (std::string d; std::getline(in, d, ':');) {
        const update::Writability w = update::writable(d);
        // The RESULT prefix lets the parent pick these lines out of the test framework's own
        // output on the same stream.
        std::printf("RESULT %d|%s\n", w.ok ? 1 : 0, w.why.c_str());
    }
}

TEST(WritableAsAnotherUser, Reasons) {
    // Both the chown calls and the switch of user need root, so the test has nothing to show
    // without it.
    if (::geteuid() != 0) GTEST_SKIP() << "changing users takes root";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    // The temporary root is opened to mode 0755 next, because the other user has to pass through
    // it to reach the three folders.
    support::TempDir d("update-writable");
    ::chmod(d.root.c_str(), 0755);
    const std::string rootOwned = d.mkdir("root-owned");
    const std::string closed = d.mkdir("closed");
    const std::string open = d.mkdir("open");
    ::chmod(rootOwned.c_str(), 0755);
    // Owned by the probing user but with mode 0555, so the refusal must blame the mode and not the
    // owner. The "open" folder differs from it in the write bit and so must succeed.
    ASSERT_EQ(::chown(closed.c_str(), kNobody, kNobody), 0);
    ::chmod(closed.c_str(), 0555);
    ASSERT_EQ(::chown(open.c_str(), kNobody, kNobody), 0);
    ::chmod(open.c_str(), 0755);
    // Resolved here, in the test program itself: in env or setpriv, /proc/self/exe would name
    // those programs instead.
    const std::string self = sys::RealPath("/proc/self/exe");
    // Runs env, then setpriv, then this test program with the filter set to the child test. The
    // group is changed and the extra groups are cleared too, so that no access is left over from
    // root's groups.
    const support::Ran r = support::runProgram(
        {"env", "SCRIVLET_WRITABLE_PROBE=" + rootOwned + ":" + closed + ":" + open, "/usr/bin/setpriv", "--reuid=65534",
         "--regid=65534", "--clear-groups", self, "--gtest_filter=WritableAsAnotherUser.Child"});
    std::vector<std::string> results;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)
        if (line.starts_with("RESULT ")) results.push_back(line.substr(7));
    // If the other user can't reach or run the test program, no RESULT line comes back. That says
    // nothing about writable(), so it's a skip and not a failure.
    if (results.empty()) GTEST_SKIP() << "the test program can't run as another user here: " << r.out.substr(0, 200);
    const std::string nobody = update::ownerName(open);
    // The order follows the order of the folders in the variable: root-owned, closed, open.
    EXPECT_EQ(results, (std::vector<std::string>{"0|it belongs to root", "0|it isn't writable", "1|"})) << "user " << nobody;
    for (const std::string& dir : {rootOwned, closed, open}) EXPECT_TRUE(dotFiles(dir).empty()) << dir;
}

TEST(Writable, HereAndNowhere) {
    support::TempDir d("update-writable");
    EXPECT_TRUE(update::writable(d.root).ok);
    EXPECT_EQ(update::writable(d.root).why, "");
    EXPECT_TRUE(dotFiles(d.root).empty());
    const update::Writability w = update::writable(d.p("missing"));
    EXPECT_FALSE(w.ok);
    // The start and end are compared and the middle is left free, so the rest of the probe file's
    // name doesn't matter here.
    EXPECT_TRUE(w.why.starts_with("open " + d.p("missing") + "/.scrivlet-update-")) << w.why;
    EXPECT_TRUE(w.why.ends_with(": no such file or directory")) << w.why;
}

TEST(Install, CommandsForSudo) {
    update::Install in;
    // The space in the folder name makes shellLine quote the installed paths, while the path under
    // /tmp has nothing to quote and stays bare.
    in.bin = "/opt/my tools/scrivlet";
    in.newP = in.bin + ".new";
    in.oldP = in.bin + ".old";
    in.prevP = in.bin + ".prev";
    std::vector<std::string> lines;
    for (const auto& c : in.sudoCommands("/tmp/x/scrivlet.new")) lines.push_back(update::shellLine(c));
    // The order keeps a program at the final path throughout. The new file is first put beside it,
    // the current one gets a second name by a hard link, and the last step is a rename within one
    // folder, which replaces the target in one step.
    EXPECT_EQ(lines, (std::vector<std::string>{"install -m 755 /tmp/x/scrivlet.new '/opt/my tools/scrivlet.new'",
                                               "ln -f '/opt/my tools/scrivlet' '/opt/my tools/scrivlet.old'",
                                               "mv -f '/opt/my tools/scrivlet.new' '/opt/my tools/scrivlet'"}));
    lines.clear();
    for (const auto& c : in.rollbackSudo()) lines.push_back(update::shellLine(c));
    // A swap through a third name: the current program is linked as .prev, .old is moved into
    // place, and .prev then becomes .old. The version that was rolled back from thus stays at
    // hand.
    EXPECT_EQ(lines, (std::vector<std::string>{"ln -f '/opt/my tools/scrivlet' '/opt/my tools/scrivlet.prev'",
                                               "mv -f '/opt/my tools/scrivlet.old' '/opt/my tools/scrivlet'",
                                               "mv -f '/opt/my tools/scrivlet.prev' '/opt/my tools/scrivlet.old'"}));
}

TEST(Dpkg, OwnersOfPaths) {
    // The real dpkg knows its own program, and nobody's temporary files.
    if (::access("/usr/bin/dpkg-query", X_OK) == 0) {
        EXPECT_EQ(update::dpkgOwner("/usr/bin/dpkg-query"), "dpkg");
        support::TempDir d("update-dpkg");
        EXPECT_EQ(update::dpkgOwner(d.put("scrivlet", "x")), "");
    }
    // Declared before the hooks are changed, so that they're put back when the test ends.
    const updatetest::KeptHooks kept;
    auto sys = std::make_shared<updatetest::Scripted>();
    std::string answer;
    // Captures the answer by reference, so assigning it in the loop changes what the next query
    // gets.
    sys->answer = [&answer](const updatetest::Scripted::Call&, std::string& out) {
        out = answer;
        return true;
    };
    update::hooks().system = sys;
    struct Row {
        std::string out, owner;
    };
    // A reply line is the owners, then ": ", then the path. The amd64 row shows that a colon
    // inside the package name isn't the separator; with two owners the first is taken, diversion
    // lines are passed over, and the path must match in full, so scrivlet-helper doesn't count.
    const Row rows[] = {
        {"scrivlet: /usr/bin/scrivlet\n", "scrivlet"},
        {"scrivlet:amd64: /usr/bin/scrivlet\n", "scrivlet:amd64"},
        {"diversion by local from: /usr/bin/scrivlet\ndiversion by local to: /usr/bin/scrivlet.distrib\n"
         "scrivlet, scrivlet-extra: /usr/bin/scrivlet\n",
         "scrivlet"},
        {"diversion by local from: /usr/bin/scrivlet\n", ""},
        {"other: /usr/bin/scrivlet-helper\n", ""},
        {"", ""},
    };
    for (const Row& r : rows) {
        answer = r.out;
        EXPECT_EQ(update::dpkgOwner("/usr/bin/scrivlet"), r.owner) << r.out;
    }
}

// Standard input replaced by a pseudo-terminal (or another descriptor) for one question.
class Asking : public ::testing::Test {
protected:
    const updatetest::KeptHooks kept;
    std::string err;
    // A duplicate of the real standard input, made in SetUp and put back over descriptor 0 in
    // TearDown, so later tests don't inherit a closed terminal.
    int savedIn = -1;
    update::Install inst;

    void SetUp() override {
        update::Hooks& h = update::hooks();
        h.writeErr = [this](std::string_view s) { err += s; };
        h.readStdin = nullptr;      // the real reading of standard input
        h.stdinTerminal = nullptr;  // and the real terminal test
        savedIn = ::dup(0);
        inst.bin = "/opt/tools/scrivlet";
        inst.dir = "/opt/tools";
        inst.why = "it belongs to root";
    }
    void TearDown() override {
        ::dup2(savedIn, 0);
        ::close(savedIn);
    }
    // Asks with the keys typed at a terminal; returns the error's text, empty for consent.
    std::string ask(const std::string& typed, bool yes = false) {
        // The keys are written to the master side before the question is asked; the terminal holds
        // them until they're read, so one thread is enough. The slave side takes the place of
        // descriptor 0, and the master must stay open until askSudo has returned.
        int master = -1, slave = -1;
        // This text matches none of the expected messages, so a missing terminal shows up as a
        // failure and not as consent.
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pty";
        ::dup2(slave, 0);
        ::close(slave);
        if (!typed.empty()) {
            EXPECT_EQ(::write(master, typed.data(), typed.size()), ssize_t(typed.size()));
        }
        err.clear();
        const std::string msg = support::errorText([&] { update::askSudo(yes, inst, "Scrivlet 2.0.0 is out (you have 1.0.0)."); });
        ::close(master);
        return msg;
    }
};

TEST_F(Asking, AtATerminal) {
    {
        // Tried once in the test body, because a skip inside ask() couldn't end the test.
        int m = -1, s = -1;
        if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal here";
        ::close(m);
        ::close(s);
    }
    const std::string explained = "Scrivlet 2.0.0 is out (you have 1.0.0). You can't write to /opt/tools (it belongs to root), "
                                  "so it takes sudo, only to put the files in place.\n";
    const std::string question = "Installing into /opt/tools needs your password. Continue? [y/N] ";
    struct Row {
        std::string typed, msg;
    };
    // White space and case around "y" or "yes" don't matter. An empty line takes the default,
    // which is no, and byte 4 at the start of a line is turned into end of input by the terminal.
    const Row rows[] = {
        {"y\n", ""}, {" YES \n", ""}, {"Yes\n", ""}, {"\n", "cancelled; nothing changed"},
        {"nope\n", "cancelled; nothing changed"}, {"\x04", "cancelled; nothing changed"},  // Ctrl-D: the end of input
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ask(r.typed), r.msg) << r.typed;
        EXPECT_EQ(err, explained + question) << r.typed;
    }
    // --yes: explained, not asked.
    EXPECT_EQ(ask("", true), "");
    EXPECT_EQ(err, explained);
}

TEST_F(Asking, WithoutATerminalNothingIsAsked) {
    // A descriptor that opens and reads but isn't a terminal.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::close(null);
    // The outcome is the same with --yes: consent given in advance doesn't supply the place to
    // type a password.
    for (bool yes : {false, true}) {
        err.clear();
        const std::exception_ptr e = support::capture([&] { update::askSudo(yes, inst, "Going back to Scrivlet 1.0.0."); });
        EXPECT_EQ(road::exitCode(e), 9);
        EXPECT_EQ(text::Message(e),
                  "Going back to Scrivlet 1.0.0. You can't write to /opt/tools (it belongs to root), and there's no terminal to "
                  "ask for your password, so nothing changed. To install it, run this in a terminal (it asks before using "
                  "sudo):\n  scrivlet update");
        // The explanation travels in the error, so printing it here as well would show it twice.
        EXPECT_EQ(err, "");
    }
}

}  // namespace
