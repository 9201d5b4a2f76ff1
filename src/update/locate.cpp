/*
 * Finds the file behind the running program, turns away copies that something else manages, and
 * names the paths an update or rollback moves files through. locate resolves the path first, then
 * asks packageManager, dpkg and the build tree in turn, and fills an Install once none of them
 * claims the file. The writable flag and its reason come from a real attempt to create a file, and
 * askSudo puts that reason into its question. FolderLock stands apart from these: it holds a lock
 * on a folder for as long as the object lives.
 */
#include "update/locate.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <tuple>

#include "road/errors.h"
#include "sys/answer.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/strings.h"
#include "update/download.h"
#include "update/services.h"

#ifndef SCRIVLET_BUILD_TREE
// Left empty, this turns off the build-tree refusal in locate.
#define SCRIVLET_BUILD_TREE ""
#endif

// flock(2) lives in the system's <sys/file.h>, which our own sys/file.h hides on the include
// path; its declaration and flags (the same on every Linux) are these.
extern "C" int flock(int fd, int operation) noexcept;

namespace update {

using road::Exit;

namespace {

constexpr int kLockExclusive = 2;  // LOCK_EX
// With this bit flock fails at once with EWOULDBLOCK instead of waiting, and FolderLock turns that
// into its refusal.
constexpr int kLockNoWait = 4;     // LOCK_NB

}  // namespace

// Takes the first line of dpkg's answer whose path is exactly this one, and the first package
// named on it. A failed command counts as no owner, so a system without dpkg goes on as
// unpackaged.
std::string dpkgOwner(const std::string& path) {
    std::string out;
    try {
        out = system().Output("dpkg-query", {"-S", path});
    } catch (const std::exception&) {
        return "";  // not found (or no dpkg): nobody's
    }
    // "scrivlet: /usr/bin/scrivlet", or "a, b: PATH" for a path in several packages; lines
    // about diversions say "diversion by PKG from: PATH" and name no owner.
    for (std::string_view line : text::Split(out, "\n")) {
        // The colon must be followed by a space, so an architecture stays with the name:
        // "scrivlet:amd64: /usr/bin/scrivlet" splits after "amd64".
        const size_t sep = line.find(": ");
        if (sep == std::string_view::npos || line.substr(sep + 2) != path || line.starts_with("diversion by ")) continue;
        std::string_view name = line.substr(0, sep);
        // Without a comma find gives npos and the whole name stays; "a, b" becomes "a".
        name = name.substr(0, name.find(','));
        return std::string(text::TrimSpace(name));
    }
    return "";
}

// The order keeps a program at bin throughout. The new file is first written beside it, then the
// old one gets a second name, and the last step is a rename over bin. A failure in either of the
// first two steps leaves bin as it was.
std::vector<std::vector<std::string>> Install::sudoCommands(const std::string& file) const {
    return {{"install", "-m", "755", file, newP}, {"ln", "-f", bin, oldP}, {"mv", "-f", newP, bin}};
}

// Swaps bin and oldP through prevP. With version 2 at bin and 1 at oldP, prevP becomes a link to
// 2, 1 moves onto bin, and 2 moves to oldP, so a second rollback brings 2 back.
std::vector<std::vector<std::string>> Install::rollbackSudo() const {
    return {{"ln", "-f", bin, prevP}, {"mv", "-f", oldP, bin}, {"mv", "-f", prevP, oldP}};
}

std::shared_ptr<const Install> locate() {
    std::string bin;
    try {
        // Links are resolved before the ownership checks so that they see the real file, and so
        // that a later rename replaces that file and not a link to it.
        bin = sys::Abs(sys::RealPath(executable()), env());
    } catch (const std::exception& e) {
        throw road::fail(Exit::UpdateNotInstalled, "can't tell where this scrivlet is (%s), so nothing changed; download the latest from %s",
                         e.what(), downloadPage());
    }
    if (const auto [name, how] = packageManager(bin); !name.empty())
        throw road::fail(Exit::UpdateNotInstalled,
                         "this scrivlet (%s) was installed with %s, so update it there: %s. scrivlet update leaves it "
                         "alone, so %s's records stay right",
                         bin, name, how, name);
    // A copy from a Debian package: dpkg tracks its files, so none is replaced behind it.
    if (const std::string deb = dpkgOwner(bin); !deb.empty())
        throw road::fail(Exit::UpdateNotInstalled,
                         "this scrivlet (%s) was installed with dpkg, so update it there: sudo apt-get install "
                         "--only-upgrade %s. scrivlet update leaves it alone, so dpkg's records stay right",
                         bin, deb);
    const std::string tree = SCRIVLET_BUILD_TREE;
    // The added slash stops a tree /src/build from claiming /src/build2/scrivlet.
    if (!tree.empty() && bin.starts_with(sys::Clean(tree) + "/"))
        throw road::fail(Exit::UpdateNotInstalled,
                         "this scrivlet (%s) is a temporary build, so there's nothing to update", bin);

    auto in = std::make_shared<Install>();
    in->bin = bin;
    in->dir = sys::Dir(bin);
    // These three sit in bin's own folder, so moving one onto bin is a rename within a directory.
    in->newP = bin + ".new";
    in->oldP = bin + ".old";
    in->prevP = bin + ".prev";
    in->build = BuildName(targetOS(), targetArch());
    in->buildOS = PlatformName(targetOS(), targetArch());
    // The installer package is macOS's alone: on Linux no copy comes from it.
    if (hooks().writable) {
        // A hook, when set, replaces the probe and supplies both the answer and the reason.
        std::tie(in->writable, in->why) = hooks().writable(in->dir);
    } else {
        const Writability w = writable(in->dir);
        in->writable = w.ok;
        in->why = w.why;
    }
    return in;
}

// Looks up the real user id. A user without an entry gives success with found left null, so both
// are tested; an entry too large for the buffer also ends as an empty name. The name points into
// buf and is copied out before buf goes.
std::string currentUser() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "";
}

// Creates and removes a file instead of reading mode bits, so that a read-only file system or an
// access list shows up too.
Writability writable(const std::string& dir) {
    std::random_device rd;
    std::mt19937_64 rng(rd());
    int err = 0;
    for (int tries = 0; tries < 100; ++tries) {
        const std::string probe = sys::Join(dir, text::Format(".scrivlet-update-%d", rng() % 1000000000));
        // O_EXCL makes a name already in use fail with EEXIST, which leads to another random name,
        // up to 100 tries; other errors end the loop.
        if (sys::Fd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)); fd) {
            fd.reset();
            ::unlink(probe.c_str());
            return {true, ""};
        }
        err = errno;
        if (err != EEXIST) {
            if (err == EACCES || err == EPERM) {
                const std::string owner = ownerName(dir);
                // The owner is named when it is someone else. A user's own folder with write
                // permission taken away gets the plainer wording below.
                if (!owner.empty() && owner != currentUser()) return {false, "it belongs to " + owner};
                return {false, "it isn't writable"};
            }
            return {false, sys::Error("open", probe, err).what()};
        }
    }
    // Reached only when all 100 names were taken.
    return {false, sys::Error("open", sys::Join(dir, ".scrivlet-update-*"), err).what()};
}

void askSudo(bool yes, const Install& inst, const std::string& headline) {
    const std::string reason = inst.pkg ? text::Format("%s came with Scrivlet.pkg, and installing the new package takes root", inst.bin)
                                        : text::Format("You can't write to %s (%s)", inst.dir, inst.why);
    // Comes before the test of yes, so without a terminal even an update confirmed in advance is
    // refused.
    if (!canPrompt())
        throw road::fail(Exit::UpdateNotInstalled,
                         "%s %s, and there's no terminal to ask for your password, so nothing changed. To install it, "
                         "run this in a terminal (it asks before using sudo):\n  scrivlet update",
                         headline, reason);
    writeErr(text::Format("%s %s, so it takes sudo, only to put the files in place.\n", headline, reason));
    // yes skips the question but not the explanation above.
    if (yes) return;
    writeErr(text::Format("Installing into %s needs your password. Continue? [y/N] ", inst.dir));
    if (!sys::Confirmed(readStdin())) throw road::fail(Exit::UpdateNotInstalled, "cancelled; nothing changed");
}

FolderLock::FolderLock(const std::string& dir) {
    // flock works on a descriptor opened for reading, so the folder itself can carry the lock.
    // Close-on-exec matters because a program started with a copy of the descriptor would keep the
    // lock alive.
    fd_.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int err = errno;
    std::string held = dir;
    if (!fd_ && (err == EACCES || err == EPERM)) {
        // A folder one may enter but not read (mode 711) can't be opened to be locked: a lock
        // file of the user's own, named for the folder's device and inode, stands in for it.
        // It stays when the lock goes, so that every update finds the same file.
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0)
            throw road::fail(Exit::UpdateNotInstalled, "can't open %s: %s; nothing changed", dir, sys::ErrnoText(errno));
        const std::string locks = sys::Join(sys::CacheDir(env()), "scrivlet");
        // Device and inode identify the folder whatever path led to it, so two spellings of one
        // path share a lock file.
        held = sys::Join(locks, text::Format("update-%d-%d.lock", uint64_t(st.st_dev), uint64_t(st.st_ino)));
        try {
            sys::MkdirAll(locks, 0700);
        } catch (const sys::Error& e) {
            throw road::fail(Exit::UpdateNotInstalled, "can't lock %s: %s; nothing changed", dir, e.what());
        }
        fd_.reset(::open(held.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, sys::kPrivateFile));
        err = errno;
    }
    if (!fd_)
        throw road::fail(Exit::UpdateNotInstalled, "can't open %s: %s; nothing changed", held, sys::ErrnoText(err));
    int rc;
    // A signal can interrupt the call without deciding anything, so it is repeated.
    while ((rc = ::flock(fd_.get(), kLockExclusive | kLockNoWait)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // Saved before the reset, since closing the descriptor may change errno.
        const int e = errno;
        fd_.reset();
        if (e == EWOULDBLOCK)
            throw road::fail(Exit::UpdateNotInstalled, "another scrivlet update is at work in %s, so nothing changed; try again when it is done", dir);
        throw road::fail(Exit::UpdateNotInstalled, "can't lock %s: %s; nothing changed", dir, sys::ErrnoText(e));
    }
}

}  // namespace update
