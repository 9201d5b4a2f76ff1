// The update command end to end in-process: a release server on 127.0.0.1 with notes signed
// by a test key, the release file a script that answers version --json, the installation a
// script of its own in a temporary folder.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "json/read.h"
#include "release.h"
#include "road/errors.h"
#include "scripted.h"
#include "support/errors.h"
#include "update/command.h"
#include "update/download.h"
#include "sys/file.h"
#include "sys/path.h"
#include "update/key.h"
#include "update/services.h"
#include "update/verify.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using updatetest::Key;
using updatetest::key;
using updatetest::Scripted;
using updatetest::Server;

// Calls noNetwork() before the fixtures are built; nothing reads the constant.
const bool kNoNetwork = (testsupport::noNetwork(), true);

// A shell script that ignores its arguments and prints one JSON object, so it answers version
// --json like the real program. With a version such as 1.1.0 it is 55 bytes long, which the
// progress line shows as 1 KB.
std::string program(const std::string& version) {
    return "#!/bin/sh\necho '{\"version\": \"" + version + "\", \"commit\": \"abc\"}'\n";
}

// The old and new programs have the same length and differ only in the version they print, so
// comparing the contents is what tells them apart.
const std::string kOld = program("1.0.0");
const std::string kNew = program("1.1.0");

// What a shell would see of one run. The code alone can carry a result: a check that finds an
// update gives 10 with an empty message.
struct Exit {
    int code = 0;
    std::string msg;
};

// The command reaches the world outside through update::hooks(), and SetUp points those hooks at
// members of this fixture. A test then steers a run by changing the members: terminal and answers
// for the question, notWritable for the choice of sudo, bin for the installation and srv for the
// release. Most hooks hold this, so they must not be used once the fixture is gone.
class Updating : public ::testing::Test {
public:
    support::TempDir dir{"update-install"};
    Server srv;
    sys::MapEnv env;
    // Stands in for starting other programs. It records each call and carries out the sudo
    // commands with the test's own rights, so the files really move. A test can step in through
    // before, which runs ahead of the command, or through answer.
    std::shared_ptr<Scripted> sys = std::make_shared<Scripted>();
    std::string out, err;
    bool terminal = true;
    std::deque<std::string> answers;  // lines typed at the question
    std::optional<std::string> notWritable;  // the reason the folder can't be written
    // bin is the path the program believes it runs from, and build is the release file's name for
    // this machine.
    std::string bin, build;
    // Last, so that the hooks and key are back before the rest goes.
    updatetest::KeptHooks kept{true};

    void SetUp() override {
        // Uses the architecture the tests were built for, since the note must list a build for the
        // platform that cmdUpdate looks up.
        build = update::BuildName("linux", update::targetArch());
        bin = dir.put("app/scrivlet", kOld);
        ::chmod(bin.c_str(), 0755);
        dir.mkdir("home");
        dir.mkdir("tmp");
        // HOME and TMPDIR both point into the test's folder, so the download folder and the cache
        // folder can be inspected and go away with it.
        env.Vars = {{"HOME", dir.p("home")}, {"SCRIVLET_UPDATE_URL", srv.base()}, {"TMPDIR", dir.p("tmp")}};
        env.Dir = dir.root;
        update::Hooks& h = update::hooks();
        h.version = "1.0.0";
        // Reads bin at each call, so a test can move the installation after SetUp.
        h.executable = [this] { return bin; };
        h.writeOut = [this](std::string_view s) { out += s; };
        h.writeErr = [this](std::string_view s) { err += s; };
        h.env = &env;
        h.system = sys;
        h.stdinTerminal = [this] { return terminal; };
        // Each read hands out one typed line; none left is the end of input.
        h.readStdin = [this](char* buf, std::size_t n) -> std::size_t {
            // Returning 0 bytes means the end of input. An empty string in answers has the same
            // effect as no answer left.
            if (answers.empty()) return 0;
            std::string a = answers.front();
            answers.pop_front();
            const std::size_t k = std::min(n, a.size());
            a.copy(buf, k);
            return k;
        };
        // The tests may run as root, whom no mode keeps out, so a folder that can't be written is
        // claimed through notWritable; otherwise the real check decides.
        h.writable = [this](const std::string& d) -> std::pair<bool, std::string> {
            if (notWritable) return {false, *notWritable};
            const update::Writability w = update::writable(d);
            return {w.ok, w.why};
        };
        // The key is a global as well; without this the notes signed by the test key would be
        // refused.
        update::ReleaseKey = key().raw;
        publish(kNew);
    }

    // A release 1.1.0 whose build for this platform is the bytes.
    void publish(const std::string& build_bytes, const std::string& version = "1.1.0") {
        srv.publish(key(), updatetest::note(version, {{build, build_bytes}}, "https://example.org/1.1"));
        srv.ok("/" + build, build_bytes);
    }
    // Clears the output first, so that out and err hold the text of one run alone. No exception
    // gives code 0 and an empty message.
    Exit run(update::Options o = {}) {
        out.clear();
        err.clear();
        const std::exception_ptr e = support::capture([&] { update::cmdUpdate(o, {}); });
        return {road::exitCode(e), e ? text::Message(e) : ""};
    }
    Exit rollback(update::Options o = {}) {
        o.rollback = true;
        return run(o);
    }
    // Lists everything beside the program, so a stray .new or .prev shows up in the comparison.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.p("app"))) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Two names with the same inode number are one file, while a byte copy has a number of its
    // own. 0 stands for a missing file.
    static ino_t inode(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static unsigned mode(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Left unsorted, since the tests only ask whether it's empty.
    std::vector<std::string> leftoverTemp() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.p("tmp"))) names.push_back(e.path().filename());
        return names;
    }
};

// Takes one installation through three swaps, from 1.0.0 to 1.1.0, back, and forth again. The
// inode of the first program is followed all the way, which shows that it is renamed and linked
// but never rewritten.
TEST_F(Updating, InPlaceKeepingThePreviousCopyThenTwoRollbacks) {
    const ino_t was = inode(bin);
    // The mode of the new program is compared below, so the umask must not depend on the caller's.
    const mode_t old = ::umask(022);
    Exit e = run();
    ::umask(old);
    ASSERT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(out, "Downloading " + build + " (1 KB)...\n"
                   "Checked: it matches the signed release note and runs as 1.1.0\n"
                   "Scrivlet 1.1.0 is installed in " + bin + " (it was 1.0.0)\n"
                   "What's new: https://example.org/1.1\n"
                   "1.0.0 is kept as " + bin + ".old; scrivlet update --rollback puts it back\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(dir.read("app/scrivlet"), kNew);
    EXPECT_EQ(dir.read("app/scrivlet.old"), kOld);
    EXPECT_EQ(inode(bin + ".old"), was);  // the running file itself, by a second name
    EXPECT_EQ(mode(bin), 0755u);
    EXPECT_EQ(mode(bin + ".old"), 0755u);
    EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"}));
    EXPECT_TRUE(sys->sudoLines().empty());

    // The new copy runs now; back to the old one and forth again.
    update::hooks().version = "1.1.0";
    e = rollback();
    ASSERT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(out, "Restored Scrivlet 1.0.0 in " + bin + "; 1.1.0 is kept as " + bin +
                       ".old (scrivlet update --rollback again switches back)\n");
    EXPECT_EQ(dir.read("app/scrivlet"), kOld);
    EXPECT_EQ(dir.read("app/scrivlet.old"), kNew);
    // The original file is back under its first name, so the rollback renamed it and didn't copy
    // it.
    EXPECT_EQ(inode(bin), was);
    update::hooks().version = "1.0.0";
    e = rollback({.json = true});
    ASSERT_EQ(e.code, 0) << e.msg;
    const json::Value v = json::Read(out);
    EXPECT_EQ(v.At("status").AsString(), "rolled_back");
    // In the report of a finished rollback, current is the version just put in place and previous
    // the one that was running before.
    EXPECT_EQ(v.At("current").AsString(), "1.1.0");
    EXPECT_EQ(v.At("previous").AsString(), "1.0.0");
    EXPECT_EQ(v.At("path").AsString(), bin);
    EXPECT_EQ(v.At("backup").AsString(), bin + ".old");
    EXPECT_EQ(dir.read("app/scrivlet"), kNew);
    EXPECT_EQ(dir.read("app/scrivlet.old"), kOld);
    EXPECT_EQ(inode(bin + ".old"), was);
    EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"}));
}

// In JSON mode the same install prints its report alone; the progress lines go to the same output
// in text mode and would make it unreadable as JSON.
TEST_F(Updating, JsonInstallIsOneObjectWithoutProgress) {
    ASSERT_EQ(run({.json = true}).code, 0);
    const json::Value v = json::Read(out);
    EXPECT_TRUE(v.At("ok").AsBool());
    EXPECT_EQ(v.At("status").AsString(), "installed");
    EXPECT_EQ(v.At("previous").AsString(), "1.0.0");
    EXPECT_EQ(v.At("current").AsString(), "1.1.0");
    EXPECT_EQ(v.At("path").AsString(), bin);
    EXPECT_EQ(v.At("released").AsString(), "2026-11-03");
    EXPECT_EQ(v.At("method").AsString(), "binary");
    EXPECT_EQ(v.At("backup").AsString(), bin + ".old");
    EXPECT_EQ(v.At("notes_url").AsString(), "https://example.org/1.1");
    EXPECT_EQ(out.find("Downloading"), std::string::npos);
}

// Both names can be taken when an update starts: .new by an interrupted run, .old by an earlier
// update. A download refuses a destination that exists, so the leftover has to be removed first.
TEST_F(Updating, ALeftoverNewCopyIsReplacedAndAnOldOneToo) {
    dir.put("app/scrivlet.new", "half a download");
    dir.put("app/scrivlet.old", "an update before");
    ASSERT_EQ(run().code, 0);
    EXPECT_EQ(dir.read("app/scrivlet"), kNew);
    EXPECT_EQ(dir.read("app/scrivlet.old"), kOld);
    EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"}));
}

TEST_F(Updating, WithoutHardLinksThePreviousCopyIsAByteCopy) {
    // The hook gets the operation and its two paths before the file system does. An errno value
    // makes the operation fail with it, and 0 lets it go ahead. EXDEV is what a link across file
    // systems gives.
    update::hooks().fileFault = [](std::string_view op, const std::string&, const std::string&) {
        return op == "link" ? EXDEV : 0;
    };
    ::chmod(bin.c_str(), 0750);
    // The mode was set to 0750 just above, unlike the 0755 of a fresh installation, so the copy's
    // mode is seen to come from the old program.
    const ino_t was = inode(bin);
    ASSERT_EQ(run().code, 0);
    EXPECT_EQ(dir.read("app/scrivlet.old"), kOld);
    // A different inode proves that the bytes were copied; the original file went away when the
    // new program took its name.
    EXPECT_NE(inode(bin + ".old"), was);
    EXPECT_EQ(mode(bin + ".old"), 0750u);
    EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"}));
}

// Whatever goes wrong, the program itself must hold its old bytes afterwards. The rows follow the
// order of an update: fetch, compare, run, keep the old copy, rename.
TEST_F(Updating, FailuresInTheProgramsFolderLeaveItAsItWas) {
    struct Row {
        std::string name;
        std::function<void(Updating&)> arrange;
        int code;
        std::string msg;  // a prefix, with BIN and URL put in
        std::vector<std::string> left;
        std::string oldContent;  // "" when no .old
    };
    const std::string url = srv.base() + "/" + build;
    // Builds an arrange step that makes one operation fail with EIO for one source path. The path
    // is given relative to the test's folder and resolved when the row runs; other operations and
    // other paths go through.
    auto fault = [](std::string op, std::string path) {
        return [op, path](Updating& t) {
            const std::string p = t.dir.p(path);
            update::hooks().fileFault = [op, p](std::string_view o, const std::string& from, const std::string&) {
                return o == op && from == p ? EIO : 0;
            };
        };
    };
    // Exit code 6 is for the server, 8 for a download that isn't what the note says and 9 for the
    // program's folder. With another version inside, the size and digest agree with the note, so
    // only running the file reveals it. The version must match as text: v1.1.0 is refused here,
    // though a running v1.5.0 equals 1.5.0 in a check. Of a program that fails to run, just the
    // first line of its error output is quoted. When the final rename fails, the kept copy is
    // already there and stays.
    const std::vector<Row> rows = {
        {"not on the server", [this](Updating&) { srv.set("/" + build, updatetest::status(404, "")); }, 6,
         "can't update: " + url + " answered 404 Not Found", {"scrivlet"}, ""},
        {"short", [this](Updating&) { srv.ok("/" + build, kNew.substr(1)); }, 8,
         "can't update: " + build + " is " + std::to_string(kNew.size() - 1) + " bytes, but the release note says " +
             std::to_string(kNew.size()) + " bytes; nothing changed",
         {"scrivlet"}, ""},
        {"another version inside", [this](Updating&) { publish(program("1.2.0")); }, 8,
         "can't update: the download says it's version 1.2.0, not 1.1.0; nothing changed", {"scrivlet"}, ""},
        {"a v in front", [this](Updating&) { publish(program("v1.1.0")); }, 8,
         "can't update: the download says it's version v1.1.0, not 1.1.0; nothing changed", {"scrivlet"}, ""},
        {"doesn't run", [this](Updating&) { publish("#!/bin/sh\necho 'bad CPU type' >&2\necho more >&2\nexit 1\n"); }, 8,
         "can't update: the download doesn't run (bad CPU type); nothing changed", {"scrivlet"}, ""},
        {"an old copy that can't go", [](Updating& t) { t.dir.put("app/scrivlet.old/x", "a folder in the way"); }, 9,
         "can't install BIN.new: remove BIN.old: ", {"scrivlet", "scrivlet.old"}, "!dir"},
        {"no copy can be kept",
         [](Updating&) {
             // When no link can be made the update falls back to a byte copy, so both have to fail
             // before the old version can't be kept.
             update::hooks().fileFault = [](std::string_view o, const std::string&, const std::string&) {
                 return o == "link" || o == "copy" ? EIO : 0;
             };
         },
         9, "can't install BIN.new: can't keep the current version as BIN.old: ", {"scrivlet"}, ""},
        {"the new one can't take its place", fault("rename", "app/scrivlet.new"), 9, "can't install BIN.new: rename BIN.new BIN: ",
         {"scrivlet", "scrivlet.old"}, kOld},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh installation each time.
        fs::remove_all(dir.p("app"));
        bin = dir.put("app/scrivlet", kOld);
        ::chmod(bin.c_str(), 0755);
        // Must come before arrange, which changes this good release or the hooks for its own row.
        publish(kNew);
        update::hooks().fileFault = nullptr;
        r.arrange(*this);
        const Exit e = run();
        EXPECT_EQ(e.code, r.code) << e.msg;
        std::string want = r.msg;
        for (size_t at; (at = want.find("BIN")) != std::string::npos;) want.replace(at, 3, bin);
        EXPECT_TRUE(e.msg.starts_with(want)) << e.msg << "\nwanted: " << want;
        // Failures in the program's folder end with a promise about the program; the checks below
        // hold the update to it.
        if (e.code == 9) {
            EXPECT_TRUE(e.msg.ends_with("; " + bin + " is unchanged")) << e.msg;
        }
        EXPECT_EQ(folder(), r.left);
        EXPECT_EQ(dir.read("app/scrivlet"), kOld);
        // "!dir" marks the row where a folder that isn't empty lies in the way of the old copy; it
        // can't be read like a file, so only its presence is checked.
        if (r.oldContent == "!dir") {
            EXPECT_TRUE(fs::is_directory(bin + ".old"));
        } else if (!r.oldContent.empty()) {
            EXPECT_EQ(dir.read("app/scrivlet.old"), r.oldContent);
        }
    }
    update::hooks().fileFault = nullptr;
}

// When the folder can't be written, the download goes to a private temporary folder and sudo only
// puts the finished file in place. The test checks the commands, what the user is shown and the
// files that result.
TEST_F(Updating, ThroughSudoFromAPrivateFolder) {
    notWritable = "it belongs to root";
    const ino_t was = inode(bin);
    Exit e = run({.yes = true});
    ASSERT_EQ(e.code, 0) << e.msg;
    ASSERT_EQ(sys->sudoLines().size(), 3u);
    // The download's path is in a private folder that is gone now.
    std::string download;
    for (const auto& c : sys->calls)
        if (c.kind == "sudo" && c.words[0] == "install") download = c.words[3];
    EXPECT_TRUE(download.starts_with(dir.p("tmp/scrivlet-update-"))) << download;
    EXPECT_TRUE(download.ends_with("/scrivlet.new")) << download;
    // The order matters: the new file is laid beside the program first, then the old one gets a
    // second name, and only the last rename replaces it. The program's path therefore holds a
    // whole program at every step.
    EXPECT_EQ(sys->sudoLines(), (std::vector<std::string>{"install -m 755 " + download + " " + bin + ".new",
                                                          "ln -f " + bin + " " + bin + ".old",
                                                          "mv -f " + bin + ".new " + bin}));
    EXPECT_EQ(out, "Downloading " + build + " (1 KB)...\n"
                   "Checked: it matches the signed release note and runs as 1.1.0\n"
                   "sudo install -m 755 " + download + " " + bin + ".new\n"
                   "sudo ln -f " + bin + " " + bin + ".old\n"
                   "sudo mv -f " + bin + ".new " + bin + "\n"
                   "Scrivlet 1.1.0 is installed in " + bin + " (it was 1.0.0)\n"
                   "What's new: https://example.org/1.1\n"
                   "1.0.0 is kept as " + bin + ".old; scrivlet update --rollback puts it back\n");
    // yes skips the question but not the explanation of why sudo is needed, which goes to the
    // error output.
    EXPECT_EQ(err, "Scrivlet 1.1.0 is out (you have 1.0.0). You can't write to " + dir.p("app") +
                       " (it belongs to root), so it takes sudo, only to put the files in place.\n");
    EXPECT_EQ(dir.read("app/scrivlet"), kNew);
    // ln gives the old program a second name, so the kept copy is the original file here as well.
    EXPECT_EQ(inode(bin + ".old"), was);
    EXPECT_EQ(mode(bin), 0755u);
    EXPECT_TRUE(leftoverTemp().empty());
    // A temporary folder that runs programs is used as it is: the cache folder is left alone.
    EXPECT_FALSE(fs::exists(dir.p("home/.cache")));
    // With --json no progress and no sudo lines.
    fs::remove(bin + ".old");
    // Puts the old program back for a second run, and the recorded calls are cleared so that the
    // count of three covers that run alone.
    dir.put("app/scrivlet", kOld);
    sys->calls.clear();
    e = run({.yes = true, .json = true});
    ASSERT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(out.find("sudo"), std::string::npos);
    EXPECT_EQ(json::Read(out).At("method").AsString(), "binary");
    EXPECT_EQ(sys->sudoLines().size(), 3u);
}

// Runs fn on a thread of its own in a mount namespace of that thread's own, with a fresh
// noexec tmpfs over the folder `at`: only that thread and what it starts see the mount, and
// it goes with the thread. Returns why not when this system allows no such namespace.
std::string withNoexecTmpfs(const std::string& at, const std::function<void()>& fn) {
    // Written by the thread and read after join, so it needs no lock. Empty means that fn was
    // called.
    std::string refused;
    std::thread t([&] {
        auto no = [&](const char* what) { refused = std::string(what) + ": " + std::strerror(errno); };
        if (::unshare(CLONE_NEWNS) != 0) return no("unshare(CLONE_NEWNS)");
        // Mounts made here must not reach the namespace the rest of the tests run in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return no("mount --make-rprivate /");
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=4m,mode=1777") != 0)
            return no("mount -t tmpfs -o noexec");
        // An exception that left the thread's function would end the whole process, so it is
        // turned into a test failure here.
        try {
            fn();
        } catch (const std::exception& x) {
            ADD_FAILURE() << x.what();
        }
    });
    t.join();
    return refused;
}

// The download is run to ask its version, which is impossible in a temporary folder mounted
// noexec. The update must then move to the cache folder under HOME, keep it private and leave
// nothing behind.
TEST_F(Updating, ThroughSudoFromTheCacheFolderWhenTheTemporaryOneRunsNothing) {
    notWritable = "it belongs to root";
    // The release notes down the path it is run by.
    const std::string ranLog = dir.p("ran");
    // Keeps the first line of the script, adds one that appends the script's own path to a log,
    // and goes on with the rest of kNew, so the answer to the version question is unchanged.
    const std::string release = "#!/bin/sh\necho \"$0\" >>'" + ranLog + "'\n" + kNew.substr(kNew.find('\n') + 1);
    publish(release);
    const std::string cache = dir.p("home/.cache/scrivlet");
    const std::string probe = dir.p("tmp/probe");
    unsigned folderMode = 0, cacheMode = 0;
    // The private folder is gone once the run ends, so its mode has to be read while it exists,
    // just before install copies from it.
    sys->before = [&](const Scripted::Call& c) {
        if (c.kind != "sudo" || c.words[0] != "install") return;
        folderMode = mode(sys::Dir(c.words[3]));
        cacheMode = mode(cache);
    };
    Exit e;
    std::string probeRan;
    std::vector<std::string> tmpLeft;
    // Everything that must see the mount happens inside this function, the listing of leftovers
    // too: outside, tmp is the plain folder underneath and would look empty in any case.
    const std::string refused = withNoexecTmpfs(dir.p("tmp"), [&] {
        // What the update has to avoid: a copy in TMPDIR can't be asked its version.
        dir.put("tmp/probe", kNew);
        ::chmod(probe.c_str(), 0755);
        try {
            // Shows that the mount does what the test needs. If the probe ran, the rest would pass
            // without the cache folder being called for.
            probeRan = "ran as " + update::reportedVersion(probe);
        } catch (const std::exception& x) {
            probeRan = x.what();
        }
        // Removed before the run, so that it isn't counted among the leftovers.
        fs::remove(probe);
        e = run({.yes = true});
        tmpLeft = leftoverTemp();
    });
    // Some systems, containers among them, may refuse the namespace or the mount; nothing has been
    // tested then, so the test is skipped and not passed.
    if (!refused.empty()) GTEST_SKIP() << "no mount namespace of a thread's own with a tmpfs here (" << refused << ")";
    EXPECT_EQ(probeRan, "start " + probe + ": permission denied");

    ASSERT_EQ(e.code, 0) << e.msg;
    std::string download;
    for (const auto& c : sys->calls)
        if (c.kind == "sudo" && c.words[0] == "install") download = c.words[3];
    EXPECT_TRUE(download.starts_with(cache + "/scrivlet-update-")) << download;
    EXPECT_EQ(sys::Base(download), "scrivlet.new");
    // The version question ran that very file, where it lay, once.
    EXPECT_EQ(dir.read("ran"), download + "\n");
    EXPECT_EQ(folderMode, 0700u);
    EXPECT_EQ(cacheMode, 0700u);
    EXPECT_EQ(sys->sudoLines(), (std::vector<std::string>{"install -m 755 " + download + " " + bin + ".new",
                                                          "ln -f " + bin + " " + bin + ".old",
                                                          "mv -f " + bin + ".new " + bin}));
    EXPECT_NE(out.find("Checked: it matches the signed release note and runs as 1.1.0\n"), std::string::npos) << out;
    EXPECT_EQ(dir.read("app/scrivlet"), release);
    EXPECT_EQ(dir.read("app/scrivlet.old"), kOld);
    EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"}));
    // Nothing left in either folder.
    EXPECT_TRUE(tmpLeft.empty());
    // The cache folder itself may stay; only the private folder inside it has to go.
    EXPECT_TRUE(fs::is_empty(cache));
}

// Between the check of the download and its copy by sudo there is a moment when the file can
// change. The update therefore looks at BIN.new again after install and before it touches the
// program.
TEST_F(Updating, ADownloadSwappedBeforeSudoInstallsIsCaught) {
    notWritable = "it belongs to root";
    sys->before = [](const Scripted::Call& c) {
        // Someone puts other bytes where the checked download lies.
        if (c.kind == "sudo" && c.words[0] == "install") {
            // Overwrites the file after it was checked and just before install reads it, so the
            // copy beside the program gets the wrong bytes.
            std::ofstream(c.words[3], std::ios::trunc) << "#!/bin/sh\necho evil\n";
        }
    };
    const Exit e = run({.yes = true});
    EXPECT_EQ(e.code, 8);
    EXPECT_TRUE(e.msg.starts_with("can't update: " + bin + ".new changed after it was checked")) << e.msg;
    EXPECT_TRUE(e.msg.ends_with("; nothing changed")) << e.msg;
    // install, then rm for the copy that failed the second look; neither ln nor mv is reached, so
    // the program was never at risk.
    EXPECT_EQ(sys->sudoLines().size(), 2u);
    EXPECT_EQ(sys->sudoLines()[1], "rm -f " + bin + ".new");
    EXPECT_EQ(dir.read("app/scrivlet"), kOld);
    EXPECT_EQ(folder(), std::vector<std::string>{"scrivlet"});
    EXPECT_TRUE(leftoverTemp().empty());
}

TEST_F(Updating, SudoFailuresSayWhatIsLeft) {
    notWritable = "it isn't writable";
    struct Row {
        std::string failing;
        std::vector<std::string> calls;  // the command words that ran, first word each
        std::vector<std::string> left;
    };
    // If install fails there is nothing to remove. After a failed ln or mv the new copy is removed
    // with rm, and once ln has succeeded the second name of the old program stays as scrivlet.old.
    const std::vector<Row> rows = {
        {"install", {"install"}, {"scrivlet"}},
        {"ln", {"install", "ln", "rm"}, {"scrivlet"}},
        {"mv", {"install", "ln", "mv", "rm"}, {"scrivlet", "scrivlet.old"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.failing);
        fs::remove_all(dir.p("app"));
        bin = dir.put("app/scrivlet", kOld);
        ::chmod(bin.c_str(), 0755);
        sys->calls.clear();
        // Throws in place of running the command. The call has already been recorded by then, so
        // the failing command is the last one in the list or is followed only by rm. The name is
        // captured by value because the hook outlives this pass of the loop.
        sys->before = [f = r.failing](const Scripted::Call& c) {
            if (c.kind == "sudo" && c.words[0] == f) throw update::CommandError("exit status 1", "");
        };
        const Exit e = run({.yes = true});
        EXPECT_EQ(e.code, 9);
        EXPECT_TRUE(e.msg.starts_with("sudo " + r.failing + " ")) << e.msg;
        // The message names the full command, how it ended and the state of the program, which the
        // content check below confirms.
        EXPECT_TRUE(e.msg.ends_with(" failed (exit status 1); " + bin + " is unchanged")) << e.msg;
        std::vector<std::string> ran;
        for (const auto& c : sys->calls)
            if (c.kind == "sudo") ran.push_back(c.words[0]);
        EXPECT_EQ(ran, r.calls);
        EXPECT_EQ(folder(), r.left);
        EXPECT_EQ(dir.read("app/scrivlet"), kOld);
        EXPECT_TRUE(leftoverTemp().empty());
    }
}

// Asking comes before downloading: in each row the note may be fetched but the build is not, and
// no sudo command runs.
TEST_F(Updating, NothingIsDownloadedWithoutConsent) {
    notWritable = "it belongs to root";
    struct Row {
        bool terminal, yes;
        std::string answer;
        std::string msg;
    };
    const std::string headline = "Scrivlet 1.1.0 is out (you have 1.0.0). You can't write to " + dir.p("app") + " (it belongs to root)";
    // Without a terminal sudo can't ask for a password, so yes makes no difference and both rows
    // get the same text. With one, anything but a clear yes cancels, and an empty line or the end
    // of input counts as no.
    const Row rows[] = {
        {false, false, "", headline + ", and there's no terminal to ask for your password, so nothing changed. To install it, run "
                                      "this in a terminal (it asks before using sudo):\n  scrivlet update"},
        {false, true, "", headline + ", and there's no terminal to ask for your password, so nothing changed. To install it, run "
                                     "this in a terminal (it asks before using sudo):\n  scrivlet update"},
        {true, false, "\n", "cancelled; nothing changed"},
        {true, false, "no\n", "cancelled; nothing changed"},
        {true, false, "", "cancelled; nothing changed"},  // the end of input
    };
    for (const Row& r : rows) {
        terminal = r.terminal;
        // Replaces what an earlier row left unread. The last row's empty string makes the read
        // return 0 bytes.
        answers = {r.answer};
        const Exit e = run({.yes = r.yes});
        EXPECT_EQ(e.code, 9);
        EXPECT_EQ(e.msg, r.msg);
        if (r.terminal) {
            // The reason and the question both go to the error output, the question without a line
            // end so that the answer is typed behind it.
            EXPECT_EQ(err, headline + ", so it takes sudo, only to put the files in place.\nInstalling into " + dir.p("app") +
                               " needs your password. Continue? [y/N] ");
        }
    }
    for (const auto& p : srv.paths()) EXPECT_NE(p, "/" + build);
    EXPECT_TRUE(sys->sudoLines().empty());
    EXPECT_EQ(dir.read("app/scrivlet"), kOld);
}

TEST_F(Updating, ChecksAndDryRuns) {
    // A newer release: exit 10, nothing printed but the report.
    Exit e = run({.check = true});
    EXPECT_EQ(e.code, 10);
    EXPECT_EQ(e.msg, "");
    EXPECT_EQ(out, "Scrivlet 1.1.0 is out (you have 1.0.0): run scrivlet update\nWhat's new: https://example.org/1.1\n");
    // -n: the plan, nothing downloaded.
    e = run({.dryRun = true});
    EXPECT_EQ(e.code, 10);
    EXPECT_EQ(out, "Scrivlet 1.1.0 is out (you have 1.0.0). scrivlet update would:\n"
                   "  1. download " + build + " (1 KB) from " + srv.base() + "/" + build +
                   " and check its size and SHA-256 against the signed release note\n"
                   "  2. check that it runs and reports 1.1.0\n"
                   "  3. keep the current version as " + bin + ".old and rename the new one to " + bin + "\n"
                   "What's new: https://example.org/1.1\n"
                   "Nothing changed (dry run).\n");
    e = run({.dryRun = true, .json = true});
    json::Value v = json::Read(out);
    EXPECT_EQ(v.At("download").AsString(), build);
    EXPECT_TRUE(v.At("dry_run").AsBool());
    EXPECT_EQ(v.At("method").AsString(), "binary");
    EXPECT_FALSE(v.At("needs_sudo").AsBool());
    // JSON gives the exact byte count, 55 here, where the text rounds to 1 KB.
    EXPECT_EQ(v.At("size").AsInt(), int64_t(kNew.size()));
    EXPECT_EQ(v.At("steps").Size(), 3u);
    // The key is left out altogether when no sudo is needed, and is not an empty list.
    EXPECT_EQ(v.Find("sudo_commands"), nullptr);
    EXPECT_TRUE(v.At("update_available").AsBool());
    // A folder with a blank in its name that needs sudo.
    fs::remove_all(dir.p("app"));
    // The blank in the path shows the quoting: a printed command must work when pasted into a
    // shell, so each path with a blank stands in single quotes.
    bin = dir.put("my apps/scrivlet", kOld);
    ::chmod(bin.c_str(), 0755);
    notWritable = "it belongs to root";
    e = run({.dryRun = true});
    EXPECT_EQ(e.code, 10);
    const std::string q = "'" + bin + "'";
    EXPECT_NE(out.find("You can't write to " + dir.p("my apps") + " (it belongs to root), so it would ask first, then run, "
                       "with DOWNLOAD the checked file:\n"
                       "  sudo install -m 755 DOWNLOAD '" + bin + ".new'\n"
                       "  sudo ln -f " + q + " '" + bin + ".old'\n"
                       "  sudo mv -f '" + bin + ".new' " + q + "\n"),
              std::string::npos)
        << out;
    e = run({.dryRun = true, .json = true});
    EXPECT_EQ(json::Read(out).At("sudo_commands").Size(), 3u);
    EXPECT_TRUE(json::Read(out).At("needs_sudo").AsBool());
    // Covers all the runs so far: neither a check nor a dry run has fetched the build.
    for (const auto& p : srv.paths()) EXPECT_NE(p, "/" + build);

    // Up to date, with or without -n; newer than the release.
    publish(kNew, "1.0.0");
    for (bool n : {false, true}) {
        e = run({.dryRun = n});
        EXPECT_EQ(e.code, 0) << e.msg;
        EXPECT_EQ(out, "Scrivlet 1.0.0 is up to date\n");
    }
    e = run({.check = true, .json = true});
    EXPECT_EQ(e.code, 0);
    v = json::Read(out);
    std::vector<std::string> keys;
    for (const json::Member& m : v.Members()) keys.push_back(m.key);
    // Compares the complete list in alphabetical order, so an added key fails as surely as a
    // missing one.
    EXPECT_EQ(keys, (std::vector<std::string>{"current", "latest", "notes_url", "ok", "released", "status", "update_available"}));
    EXPECT_FALSE(v.At("update_available").AsBool());
    EXPECT_EQ(v.At("status").AsString(), "up_to_date");
    // An older release than the running version is no error and never offers a step back; the exit
    // code stays 0.
    publish(kNew, "0.9.0");
    e = run({.check = true});
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(out, "Scrivlet 1.0.0 is newer than the latest release, 0.9.0\n");
}

// Each row spoils one thing in an otherwise working setup, and the program has to be unchanged
// afterwards. The loop undoes what a row altered, so a new row that changes another hook or
// variable needs its own reset there.
TEST_F(Updating, RefusalsBeforeAnythingChanges) {
    struct Row {
        std::string name;
        std::function<void(Updating&)> arrange;
        update::Options o;
        std::vector<std::string> args;
        int code;
        std::string msg;
    };
    // Code 1 is for wrong usage, 6 for the server, 7 for a note that can't be trusted and 9 for an
    // installation or build that can't be updated. Only the beginning of each message is compared,
    // which leaves out parts that vary, such as the port in the row for a server that is down.
    const std::vector<Row> rows = {
        {"words", [](Updating&) {}, {}, {"now"}, 1, "scrivlet update takes no arguments (scrivlet update [--check | -n | --rollback])"},
        {"check and rollback", [](Updating&) {}, {.check = true, .rollback = true}, {}, 1, "--check and --rollback can't go together"},
        {"no build for this platform",
         [](Updating& t) { t.srv.publish(key(), updatetest::note("1.1.0", {{"scrivlet-plan9-amd64", "x"}})); }, {}, {}, 9,
         "Scrivlet 1.1.0 has no build for " + update::PlatformName("linux", update::targetArch()) + ", so nothing changed; see " +
             srv.base()},
        {"no build, dry run",
         [](Updating& t) { t.srv.publish(key(), updatetest::note("1.1.0", {{"scrivlet-plan9-amd64", "x"}})); }, {.dryRun = true},
         {}, 9, "Scrivlet 1.1.0 has no build for " + update::PlatformName("linux", update::targetArch()) + ", so nothing changed; see " + srv.base()},
        {"server down",
         [](Updating& t) {
             // Static, so that the object still exists when the command runs, which is after
             // arrange has returned.
             static const testsupport::ClosedPort closed;
             t.env.Vars["SCRIVLET_UPDATE_URL"] = closed.url();
         },
         {.check = true}, {}, 6, "can't check for updates: can't reach http://127.0.0.1:"},
        {"untrusted", [](Updating& t) { t.srv.publish(Key(), updatetest::note("1.1.0")); }, {.check = true}, {}, 7,
         "can't check for updates: " + srv.base() + "/latest.json isn't signed with the release key"},
        {"unreadable running version", [](Updating&) { update::hooks().version = "dev"; }, {.check = true}, {}, 9,
         "can't check for updates: this build's version can't be compared: \"dev\" isn't a version like 1.2.3"},
        {"Homebrew's copy",
         [](Updating& t) {
             t.env.Vars["HOMEBREW_PREFIX"] = t.dir.p("brew");
             const std::string real = t.dir.put("brew/Cellar/scrivlet/1.0.0/bin/scrivlet", kOld);
             // The program is started through a link outside Homebrew's folder. The message names
             // the real path, so the link has to be resolved before the owner is looked up.
             fs::create_symlink(real, t.dir.p("app/linked"));
             t.bin = t.dir.p("app/linked");
         },
         {}, {}, 9, "this scrivlet (" + dir.p("brew/Cellar/scrivlet/1.0.0/bin/scrivlet") +
                        ") was installed with Homebrew, so update it there: brew upgrade scrivlet. scrivlet update leaves it "
                        "alone, so Homebrew's records stay right"},
        {"dpkg's copy",
         [](Updating& t) {
             // Answers the question of who owns a file as dpkg-query would, with the package's
             // name and the path it was asked about. Returning false leaves every other command to
             // the usual handling.
             t.sys->answer = [](const Scripted::Call& c, std::string& out) {
                 if (c.words[0] != "dpkg-query") return false;
                 out = "scrivlet: " + c.words[2] + "\n";
                 return true;
             };
         },
         {}, {}, 9, "this scrivlet (" + bin + ") was installed with dpkg, so update it there: sudo apt-get install --only-upgrade "
                    "scrivlet. scrivlet update leaves it alone, so dpkg's records stay right"},
        {"a build in the build tree", [](Updating& t) { t.bin = sys::RealPath("/proc/self/exe"); }, {}, {}, 9,
         "this scrivlet (" + sys::RealPath("/proc/self/exe") + ") is a temporary build, so there's nothing to update"},
        {"nowhere", [](Updating& t) { t.bin = t.dir.p("gone"); }, {}, {}, 9, "can't tell where this scrivlet is (realpath "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        publish(kNew);
        srv.publish(key(), updatetest::note("1.1.0", {{build, kNew}}, "https://example.org/1.1"));
        r.arrange(*this);
        out.clear();
        // Calls the command directly, because run() has no way to pass words on the command line.
        const std::exception_ptr e = support::capture([&] { update::cmdUpdate(r.o, r.args); });
        EXPECT_EQ(road::exitCode(e), r.code) << text::Message(e);
        EXPECT_TRUE(text::Message(e).starts_with(r.msg)) << text::Message(e) << "\nwanted: " << r.msg;
        EXPECT_EQ(dir.read("app/scrivlet"), kOld);
        // Reset what rows change.
        update::hooks().version = "1.0.0";
        env.Vars["SCRIVLET_UPDATE_URL"] = srv.base();
        env.Vars.erase("HOMEBREW_PREFIX");
        sys->answer = nullptr;
        bin = dir.p("app/scrivlet");
    }
    // One look at the end covers every row: none of them got as far as the build.
    for (const auto& p : srv.paths()) EXPECT_NE(p, "/" + build);
}

TEST_F(Updating, ACheckAnswersForAnyCopy) {
    // --check doesn't look at the installation: a Homebrew copy gets its report.
    env.Vars["HOMEBREW_PREFIX"] = dir.p("brew");
    bin = dir.put("brew/bin/scrivlet", kOld);
    // The same copy gives 10 for a check and 9 for an update: who owns it matters only when
    // something would be replaced.
    EXPECT_EQ(run({.check = true}).code, 10);
    EXPECT_EQ(run().code, 9);
}

TEST_F(Updating, NoReleaseAddressIsSaidPlainly) {
    // A build with an address of its own would go on to use it once the variable is gone, and the
    // message tested here could not appear.
    if (!update::releaseHost().empty()) GTEST_SKIP() << "this build has a release address of its own";
    env.Vars.erase("SCRIVLET_UPDATE_URL");
    const Exit e = run({.check = true});
    // The same code as for a server that can't be reached, since in both cases no note could be
    // had.
    EXPECT_EQ(e.code, 6);
    EXPECT_EQ(e.msg, "can't check for updates: " + std::string(update::kNoReleaseAddress));
    EXPECT_TRUE(srv.requests().empty());
}

// What f gave when run by a user for whom the program's folder can be entered but not read:
// user nobody under a folder of root's with mode 711 (the tests run as root, whom no mode
// stops), or the test's own user under a folder of mode 111. f runs in a child process; its
// code, message and output come back.
struct Sealed {
    Exit e;
    std::string out;
    std::string why;  // what the dry run says of the folder
};
// Sets the modes, forks, and lets the child run f with the fixture as it was at the fork. What the
// child changes in memory never reaches the parent, so the answer is sent back through a pipe, and
// the parent then makes the folder readable again for the checks that follow.
Sealed inASealedFolder(Updating& t, const std::function<Exit()>& f) {
    const bool root = ::geteuid() == 0;
    ::chmod(t.dir.root.c_str(), 0755);
    // Nobody gets the home folder, so the child can still write there after it has given up root.
    if (root) ::chown(t.dir.p("home").c_str(), 65534, 65534);
    ::chmod(t.dir.p("app").c_str(), root ? 0711 : 0111);
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The group has to be changed first, because after setuid the process no longer has the
        // right to do it.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        // Nothing may leave the child but its answer: an exception would run the rest of
        // the tests a second time in it.
        Exit e;
        try {
            e = f();
        } catch (const std::exception& x) {
            e = {-1, std::string("raised: ") + x.what()};
        } catch (...) {
            ::_exit(5);
        }
        // The three parts are separated by zero bytes, as in "10", a zero, the message, a zero and
        // the output. The code and the message must not contain one; the output comes last and
        // could.
        const std::string msg = std::to_string(e.code) + '\0' + e.msg + '\0' + t.out;
        // write may take fewer bytes than it was given, so the loop goes on from where it stopped.
        for (std::size_t at = 0; at < msg.size();) {
            const ssize_t n = ::write(fds[1], msg.data() + at, msg.size() - at);
            if (n <= 0) ::_exit(4);
            at += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    // Reads to the end before waiting for the child: with the order reversed, a child that filled
    // the pipe would wait for a reader while the parent waited for it. The end comes only because
    // the parent closed its own writing end above.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(t.dir.p("app").c_str(), 0755);
    // The child leaves with 3, 4 or 5 when it couldn't change user, write its answer or name an
    // exception, so the printed status tells which step failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Sealed r;
    const std::size_t a = got.find('\0'), b = got.find('\0', a + 1);
    // Without both zero bytes the answer is incomplete and the parts can't be told apart, so an
    // empty result goes back and the caller's comparisons fail.
    if (a == std::string::npos || b == std::string::npos) return r;
    r.e = {std::stoi(got.substr(0, a)), got.substr(a + 1, b - a - 1)};
    r.out = got.substr(b + 1);
    // Root's folder isn't the child's own, while in the other case the user does own the folder
    // but its mode forbids writing; the dry run words the two differently.
    r.why = root ? "it belongs to root" : "it isn't writable";
    return r;
}

// A folder that can be entered but not read still takes the lock of one update at a time:
// the dry runs show their plans and the sudo road, a held lock still refuses a second one.
TEST_F(Updating, AFolderThatCantBeReadIsLockedAllTheSame) {
    // The kept copy has the same version as the program, which is why the plan below puts 1.0.0
    // back and keeps 1.0.0.
    dir.put("app/scrivlet.old", kOld);
    ::chmod((bin + ".old").c_str(), 0755);
    Sealed r = inASealedFolder(*this, [&] { return run({.dryRun = true}); });
    EXPECT_EQ(r.e.code, 10) << r.e.msg;
    EXPECT_NE(r.out.find("Scrivlet 1.1.0 is out (you have 1.0.0). scrivlet update would:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("You can't write to " + dir.p("app") + " (" + r.why + "), so it would ask first, then run, "
                         "with DOWNLOAD the checked file:\n  sudo install -m 755 DOWNLOAD " + bin + ".new\n"),
              std::string::npos)
        << r.out;

    r = inASealedFolder(*this, [&] { return rollback({.dryRun = true}); });
    EXPECT_EQ(r.e.code, 0) << r.e.msg;
    // A rollback swaps two files by way of a third name: the running program is kept as .prev,
    // .old takes its place, and .prev becomes the new .old.
    EXPECT_EQ(r.out, "scrivlet update --rollback would put 1.0.0 (" + bin + ".old) back as " + bin + " and keep 1.0.0 as " +
                         bin + ".old.\nYou can't write to " + dir.p("app") + " (" + r.why + "), so it would ask first, then run:\n"
                         "  sudo ln -f " + bin + " " + bin + ".prev\n"
                         "  sudo mv -f " + bin + ".old " + bin + "\n"
                         "  sudo mv -f " + bin + ".prev " + bin + ".old\n"
                         "Nothing changed (dry run).\n");

    // The lock is the user's own file, named for the folder: a second update meets it.
    r = inASealedFolder(*this, [&] {
        // Taken inside the child, so it belongs to the same user as the run that has to meet it,
        // and it is held until that run has returned.
        update::FolderLock held(dir.p("app"));
        return run({.dryRun = true});
    });
    EXPECT_EQ(r.e.code, 9);
    EXPECT_EQ(r.e.msg, "another scrivlet update is at work in " + dir.p("app") + ", so nothing changed; try again when it is done");
    EXPECT_EQ(dir.read("app/scrivlet"), kOld);
    EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"}));
}

TEST_F(Updating, OneUpdateAtATimeInAFolder) {
    // Both holders are in one process here, so the lock has to stand between two openings of it
    // and not merely between processes.
    update::FolderLock held(dir.p("app"));
    const Exit e = run();
    EXPECT_EQ(e.code, 9);
    EXPECT_EQ(e.msg, "another scrivlet update is at work in " + dir.p("app") + ", so nothing changed; try again when it is done");
    EXPECT_EQ(rollback().code, 9);
    // The lock comes before the network: the refused update never asked for the note.
    EXPECT_TRUE(srv.requests().empty());
}

}  // namespace

namespace {

// An installation that an update left: the program runs 1.1.0, its previous copy 1.0.0.
class RollingBack : public Updating {
public:
    // The base sets up the hooks and a 1.0.0 installation first; its files are then overwritten
    // and the version is raised to match.
    void SetUp() override {
        Updating::SetUp();
        dir.put("app/scrivlet", kNew);
        dir.put("app/scrivlet.old", kOld);
        ::chmod(bin.c_str(), 0755);
        ::chmod((bin + ".old").c_str(), 0755);
        update::hooks().version = "1.1.0";
    }
    // Empties the folder before the files are put back, since a row may leave a .prev or a folder
    // under one of the names. Hooks stay as they are and are the caller's to reset.
    void reset() {
        fs::remove_all(dir.p("app"));
        SetUpFiles();
    }
    void SetUpFiles() {
        dir.put("app/scrivlet", kNew);
        dir.put("app/scrivlet.old", kOld);
        ::chmod(bin.c_str(), 0755);
        ::chmod((bin + ".old").c_str(), 0755);
    }
};

// A dry run names both versions, so it has to ask the kept copy for its own, but it moves nothing
// and runs no sudo command.
TEST_F(RollingBack, DryRunsSayWhatWouldHappen) {
    Exit e = rollback({.dryRun = true});
    ASSERT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(out, "scrivlet update --rollback would put 1.0.0 (" + bin + ".old) back as " + bin + " and keep 1.1.0 as " + bin +
                       ".old.\nNothing changed (dry run).\n");
    e = rollback({.dryRun = true, .json = true});
    const json::Value v = json::Read(out);
    std::vector<std::string> keys;
    for (const json::Member& m : v.Members()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"backup", "current", "dry_run", "needs_sudo", "ok", "path", "previous"}));
    EXPECT_FALSE(v.At("needs_sudo").AsBool());
    // Nothing has moved yet, so current is the running version and previous the kept one. After a
    // real rollback the two are the other way round.
    EXPECT_EQ(v.At("current").AsString(), "1.1.0");
    EXPECT_EQ(v.At("previous").AsString(), "1.0.0");
    notWritable = "it belongs to root";
    e = rollback({.dryRun = true});
    EXPECT_EQ(out, "scrivlet update --rollback would put 1.0.0 (" + bin + ".old) back as " + bin + " and keep 1.1.0 as " + bin +
                       ".old.\nYou can't write to " + dir.p("app") + " (it belongs to root), so it would ask first, then run:\n"
                       "  sudo ln -f " + bin + " " + bin + ".prev\n"
                       "  sudo mv -f " + bin + ".old " + bin + "\n"
                       "  sudo mv -f " + bin + ".prev " + bin + ".old\n"
                       "Nothing changed (dry run).\n");
    EXPECT_EQ(dir.read("app/scrivlet"), kNew);
    EXPECT_TRUE(sys->sudoLines().empty());
    EXPECT_TRUE(srv.requests().empty());  // no network at all
}

// A previous copy that is only a second name of the program (a hard link) holds no other
// version: renaming one name over the other would do nothing, and the rollback would report
// a swap that never happened. Every road refuses it before anything changes.
TEST_F(RollingBack, ASecondNameOfTheProgramIsNoPreviousVersion) {
    fs::remove(bin + ".old");
    // Makes .old a second name of the running program, with the same inode, which is what the
    // refusal has to recognise.
    ASSERT_EQ(::link(bin.c_str(), (bin + ".old").c_str()), 0);
    const std::string refusal = "there's no previous version to go back to (" + bin + ".old is another name of " + bin +
                                ", not a copy of its own); scrivlet update keeps one when it installs a new version";
    // The direct and sudo roads are both tried, as real runs and as dry runs. yes keeps the
    // question out of the real ones, so the refusal can't be mistaken for a cancelled run.
    struct Row {
        const char* name;
        std::optional<std::string> notWritable;
        update::Options o;
    } rows[] = {
        {"direct", std::nullopt, {.yes = true}},
        {"dry run", std::nullopt, {.dryRun = true}},
        {"dry run, JSON", std::nullopt, {.dryRun = true, .json = true}},
        {"through sudo", "it belongs to root", {.yes = true}},
        {"through sudo, dry run", "it belongs to root", {.dryRun = true}},
    };
    for (const Row& r : rows) {
        notWritable = r.notWritable;
        const Exit e = rollback(r.o);
        EXPECT_EQ(e.code, 9) << r.name;
        EXPECT_EQ(e.msg, refusal) << r.name;
        // Nothing is printed even with JSON asked for: the refusal travels only as the error.
        EXPECT_EQ(out, "") << r.name;
        EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"})) << r.name;
        EXPECT_EQ(inode(bin), inode(bin + ".old")) << r.name;
        EXPECT_EQ(dir.read("app/scrivlet"), kNew) << r.name;
    }
    EXPECT_TRUE(sys->sudoLines().empty());
}

TEST_F(RollingBack, ThroughSudo) {
    notWritable = "it belongs to root";
    // A leftover under the third name is no obstacle here, because ln -f replaces it; no extra
    // command is needed.
    dir.put("app/scrivlet.prev", "a leftover");
    Exit e = rollback({.yes = true});
    ASSERT_EQ(e.code, 0) << e.msg;
    // The first command only adds a name and the second replaces the program in one rename, so the
    // program's path is never empty between them.
    EXPECT_EQ(sys->sudoLines(), (std::vector<std::string>{"ln -f " + bin + " " + bin + ".prev", "mv -f " + bin + ".old " + bin,
                                                          "mv -f " + bin + ".prev " + bin + ".old"}));
    EXPECT_EQ(out, "sudo ln -f " + bin + " " + bin + ".prev\nsudo mv -f " + bin + ".old " + bin + "\nsudo mv -f " + bin +
                       ".prev " + bin + ".old\nRestored Scrivlet 1.0.0 in " + bin + "; 1.1.0 is kept as " + bin +
                       ".old (scrivlet update --rollback again switches back)\n");
    EXPECT_EQ(err, "Going back to Scrivlet 1.0.0. You can't write to " + dir.p("app") +
                       " (it belongs to root), so it takes sudo, only to put the files in place.\n");
    EXPECT_EQ(dir.read("app/scrivlet"), kOld);
    EXPECT_EQ(dir.read("app/scrivlet.old"), kNew);
    EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"}));
    // --json: no sudo lines.
    sys->calls.clear();
    // 1.0.0 is what runs after the first rollback, so the second one starts from there and brings
    // 1.1.0 back.
    update::hooks().version = "1.0.0";
    e = rollback({.yes = true, .json = true});
    ASSERT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(out.find("sudo"), std::string::npos);
    EXPECT_EQ(sys->sudoLines().size(), 3u);
    EXPECT_EQ(dir.read("app/scrivlet"), kNew);
}

// The swap has three steps, and the message has to say how far it got. Before the second step is
// done the program is still 1.1.0; after it 1.0.0 runs already, and the user is told the one
// command that completes the swap.
TEST_F(RollingBack, FailuresSayWhatIsLeft) {
    struct Row {
        std::string name;
        std::function<void(RollingBack&)> arrange;
        bool sudo;
        int code;
        std::string msg;  // BIN stands for the program's path
        std::string binHolds, oldHolds, prevHolds;  // "" for absent
    };
    // Fails one operation when its source is the program's path with this suffix. With rename,
    // .old stands for the second step of the swap and .prev for the third.
    auto failing = [](std::string op, std::string suffix) {
        return [op, suffix](RollingBack& t) {
            const std::string p = t.bin + suffix;
            update::hooks().fileFault = [op, p](std::string_view o, const std::string& from, const std::string&) {
                return o == op && from == p ? EIO : 0;
            };
        };
    };
    // Lets the sudo commands before the given one through and throws at that one, so 1 is the ln,
    // 2 the first mv and 3 the last. The counter is shared because the lambda can't change a
    // captured copy, and each arrange starts a new one at zero.
    auto sudoFails = [](int which) {
        return [which](RollingBack& t) {
            auto n = std::make_shared<int>(0);
            t.sys->before = [which, n](const Scripted::Call& c) {
                if (c.kind == "sudo" && ++*n == which) throw update::CommandError("exit status 1", "");
            };
        };
    };
    // The last three columns are what the program, .old and .prev hold afterwards. When the second
    // sudo command fails, .prev stays behind as a second name of the program. When the third step
    // fails, .old is absent and .prev has the version that was running.
    const std::vector<Row> rows = {
        {"no previous copy", [](RollingBack& t) { fs::remove(t.bin + ".old"); }, false, 9,
         "there's no previous version to go back to (no BIN.old); scrivlet update keeps one when it installs a new version", kNew, "", ""},
        {"a previous copy that doesn't run", [](RollingBack& t) { t.dir.put("app/scrivlet.old", "#!/bin/sh\nexit 3\n"); }, false, 8,
         "BIN.old doesn't run (exit status 3), so it wasn't restored", kNew, "#!/bin/sh\nexit 3\n", ""},
        {"a leftover that can't go", [](RollingBack& t) { t.dir.put("app/scrivlet.prev/x", "in the way"); }, false, 9,
         "can't restore BIN.old: remove BIN.prev: ", kNew, kOld, "!dir"},
        {"no copy of the running one",
         [](RollingBack&) {
             update::hooks().fileFault = [](std::string_view o, const std::string&, const std::string&) {
                 return o == "link" || o == "copy" ? EIO : 0;
             };
         },
         false, 9, "can't restore BIN.old: ", kNew, kOld, ""},
        {"the previous copy can't take its place", failing("rename", ".old"), false, 9, "can't restore BIN.old: rename BIN.old BIN: ",
         kNew, kOld, ""},
        {"the last rename", failing("rename", ".prev"), false, 9,
         "can't restore BIN.old: rename BIN.prev BIN.old: input/output error; BIN now runs 1.0.0 and BIN.prev holds 1.1.0: mv "
         "BIN.prev BIN.old finishes the swap",
         kOld, "", kNew},
        {"sudo ln", sudoFails(1), true, 9, "sudo ln -f BIN BIN.prev failed (exit status 1); BIN still runs 1.1.0", kNew, kOld, ""},
        {"sudo mv", sudoFails(2), true, 9, "sudo mv -f BIN.old BIN failed (exit status 1); BIN still runs 1.1.0", kNew, kOld, kNew},
        {"the last sudo mv", sudoFails(3), true, 9,
         "sudo mv -f BIN.prev BIN.old failed (exit status 1); BIN now runs 1.0.0 and BIN.prev holds 1.1.0: sudo mv -f BIN.prev "
         "BIN.old finishes the swap",
         kOld, "", kNew},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        reset();
        // Faults are cleared after the files are rebuilt and before arrange sets its own, so each
        // row fails in one place only.
        update::hooks().fileFault = nullptr;
        sys->before = nullptr;
        notWritable.reset();
        if (r.sudo) notWritable = "it belongs to root";
        r.arrange(*this);
        const Exit e = rollback({.yes = true});
        EXPECT_EQ(e.code, r.code);
        std::string want = r.msg;
        // The search goes on behind the path just put in, so the inserted text is never looked at
        // again.
        for (size_t at = 0; (at = want.find("BIN", at)) != std::string::npos; at += bin.size()) want.replace(at, 3, bin);
        EXPECT_TRUE(e.msg.starts_with(want)) << e.msg << "\nwanted: " << want;
        // Checks one name against a column: an empty text means that it must not exist, "!dir"
        // that a folder is still there, and anything else is the exact content.
        auto holds = [&](const std::string& p, const std::string& want) {
            if (want.empty()) {
                EXPECT_FALSE(fs::exists(p)) << p;
            } else if (want == "!dir") {
                EXPECT_TRUE(fs::is_directory(p)) << p;
            } else {
                // dir.read takes a path relative to the test's folder, so the folder's own path
                // and the slash after it are cut off.
                EXPECT_EQ(dir.read(p.substr(dir.root.size() + 1)), want) << p;
            }
        };
        holds(bin, r.binHolds);
        holds(bin + ".old", r.oldHolds);
        holds(bin + ".prev", r.prevHolds);
    }
    update::hooks().fileFault = nullptr;
}

// The kept copy reports the same version as the program but is a file of its own, so it is swapped
// all the same. What gets refused is a second name of one file, not an equal version.
TEST_F(RollingBack, AnyVersionIsPutBackAndALeftoverGoesFirst) {
    dir.put("app/scrivlet.old", program("1.1.0"));
    // Without a sudo command that overwrites it, the leftover has to be removed by the rollback
    // itself before the running program can be kept under that name.
    dir.put("app/scrivlet.prev", "a leftover of an interrupted run");
    const Exit e = rollback();
    ASSERT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(dir.read("app/scrivlet"), program("1.1.0"));
    EXPECT_EQ(dir.read("app/scrivlet.old"), kNew);
    EXPECT_EQ(folder(), (std::vector<std::string>{"scrivlet", "scrivlet.old"}));
    // -n with a copy that doesn't run: refused as a rollback would be.
    dir.put("app/scrivlet.old", "#!/bin/sh\necho nope >&2\nexit 1\n");
    // The dry run starts the kept copy as well, so it fails with the 8 that a real rollback gives
    // and doesn't promise a swap that couldn't happen.
    EXPECT_EQ(rollback({.dryRun = true}).code, 8);
}

}  // namespace
