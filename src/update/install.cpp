/*
 * Swaps the program on disk for a checked download, or for the copy kept from the last update.
 * installBinary downloads, runs and re-hashes the new build, then calls swapIn in a writable
 * folder or runs the Install's sudo commands elsewhere; cmdRollback checks the kept copy and takes
 * the same two roads through swapBack or sudo. Both swaps rest on keepCopy and on renames within
 * the program's folder, so bin goes from one whole program to another. Callers must hold the
 * folder's lock: cmdRollback takes it itself, while installBinary expects it held.
 */
#include "update/install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "json/value.h"
#include "json/write.h"
#include "road/errors.h"
#include "sys/error.h"
#include "sys/fd.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "update/check.h"
#include "update/download.h"
#include "update/errors.h"
#include "update/services.h"
#include "update/sha256.h"
#include "update/verify.h"

namespace update {

using road::Exit;

namespace {

// Lets a hook make a file operation fail: a nonzero result is used as the errno of the failure,
// and 0, also given when no hook is set, lets the real call go ahead.
int fault(std::string_view op, const std::string& a, const std::string& b = "") {
    const Hooks& h = hooks();
    return h.fileFault ? h.fileFault(op, a, b) : 0;
}

void renameFile(const std::string& from, const std::string& to) {
    if (const int e = fault("rename", from, to)) throw sys::Error::TwoPaths("rename", from, to, e);
    if (::rename(from.c_str(), to.c_str()) != 0) throw sys::Error::TwoPaths("rename", from, to, errno);
}

// A private folder for a download that sudo will install: in the temporary folder, or in
// the cache folder when the temporary one doesn't let programs run (the download is run to
// ask its version).
std::string privateFolder() {
    // A relative TMPDIR is passed over, as its meaning would depend on the working directory.
    std::string base = sys::Getenv("TMPDIR", env());
    if (base.empty() || !sys::IsAbs(base)) base = "/tmp";
    struct statvfs vfs {};
    // If statvfs itself fails, the temporary folder is used as it is.
    if (::statvfs(base.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOEXEC)) {
        const std::string cache = sys::Join(sys::CacheDir(env()), "scrivlet");
        sys::MkdirAll(cache, 0700);
        base = cache;
    }
    // mkdtemp writes the chosen name over the X's in tmpl and creates the folder with mode 0700,
    // so other users can't reach the download. The caller has to remove it.
    std::string tmpl = sys::Join(base, "scrivlet-update-XXXXXX");
    if (::mkdtemp(tmpl.data()) == nullptr) throw sys::Error("mkdtemp", tmpl, errno);
    return tmpl;
}

// Removes a folder and all it holds when it goes out of scope (links are not followed).
struct FolderGone {
    // Stays empty until a folder has been made; an empty name removes nothing.
    std::string dir;
    ~FolderGone() {
        // Errors go into ec and are dropped, because a destructor that throws while another error
        // is unwinding would end the program.
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

std::exception_ptr current() { return std::current_exception(); }

}  // namespace

void removeOld(const std::string& path) {
    if (const int e = fault("remove", path)) throw sys::Error("remove", path, e);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw sys::Error("remove", path, errno);
}

// A hard link costs no copying and leaves src where it is. Both names then share one file until a
// rename puts another file at src; after that dst alone holds the old program.
void keepCopy(const std::string& src, const std::string& dst) {
    // Whatever stops the link, a fault from the hook included, leads to the byte copy below; the
    // value of e is not reported.
    int e = fault("link", src, dst);
    if (e == 0) {
        while (::link(src.c_str(), dst.c_str()) != 0) {
            if (errno == EINTR) continue;
            e = errno;
            break;
        }
        if (e == 0) return;
    }
    // No second name (no hard links here, or a name in the way): the bytes, into a new file
    // of our own that then takes dst's place, so that nothing at dst is followed or cut.
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0) throw sys::Error("stat", src, errno);
    sys::Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throw sys::Error("open", src, errno);
    std::random_device rd;
    std::string tmp;
    sys::Fd out;
    // A name already taken draws another number, up to 100 times; any other failure of open ends
    // the loop at once, and its errno is reported below.
    for (int tries = 0; !out && tries < 100; ++tries) {
        // The temporary file lies in dst's own folder because rename can't cross file systems. For
        // a dst named prog.old and the number 42 it is .prog.old.42.tmp.
        tmp = sys::Join(sys::Dir(dst), text::Format(".%s.%d.tmp", sys::Base(dst), rd() % 1000000000));
        out.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777));
        if (!out && errno != EEXIST) break;
    }
    if (!out) throw sys::Error("open", tmp, errno);
    // Does not return: it closes both files, removes the partial copy and throws. The calls below
    // rely on that and have no return of their own.
    auto fail = [&](const sys::Error& err) {
        in.reset();
        out.reset();
        ::unlink(tmp.c_str());
        throw err;
    };
    if (const int f = fault("copy", src, dst)) fail(sys::Error("write", tmp, f));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(sys::Error("read", src, errno));
        if (n == 0) break;
        try {
            sys::WriteAll(out.get(), std::string_view(buf, size_t(n)), tmp);
        } catch (const sys::Error& err) {
            fail(err);
        }
    }
    in.reset();
    // The mode given at creation is less the umask: the copy gets the source's bits.
    ::fchmod(out.get(), st.st_mode & 0777);
    // Closed and checked before the rename, so a write error that shows up this late can't put a
    // damaged copy at dst.
    if (const int e = out.close()) fail(sys::Error("close", tmp, e));
    try {
        renameFile(tmp, dst);
    } catch (const sys::Error&) {
        ::unlink(tmp.c_str());
        throw;
    }
}

// oldP is cleared first because link refuses a name that exists. Until the last rename bin is
// untouched; if that rename fails, oldP may remain as a second name of the running program, a case
// cmdRollback recognises and refuses.
void swapIn(const Install& inst) {
    removeOld(inst.oldP);
    try {
        keepCopy(inst.bin, inst.oldP);
    } catch (const std::exception& e) {
        throw text::Errorf("can't keep the current version as %s: %s", inst.oldP, e.what());
    }
    // One rename: bin always names a whole program.
    renameFile(inst.newP, inst.bin);
}

// The last rename of a rollback failed: bin already runs the previous copy.
class HalfSwapped : public text::Error {
public:
    using text::Error::Error;
};

// With version 2 in bin and 1 in oldP: prevP becomes 2, then bin becomes 1 and the name oldP is
// gone, then prevP is renamed so that oldP holds 2. Running it again switches back.
void swapBack(const Install& inst) {
    removeOld(inst.prevP);
    keepCopy(inst.bin, inst.prevP);
    // bin still holds the running version if this rename fails, so dropping prevP restores the
    // state from before.
    try {
        renameFile(inst.oldP, inst.bin);
    } catch (const sys::Error&) {
        ::unlink(inst.prevP.c_str());
        throw;
    }
    // From here on bin is already the previous version. The separate error type lets cmdRollback
    // say so and name the one move that is left; prevP must stay, as it holds the version just
    // replaced.
    try {
        renameFile(inst.prevP, inst.oldP);
    } catch (const sys::Error& e) {
        throw HalfSwapped(e.what());
    }
}

void installBinary(const Install& inst, const Manifest& latest, const File& f, const Progress& progress) {
    // Declared ahead of the download, so the private folder is removed on every return and every
    // throw after it is made, success through sudo included.
    FolderGone tmp;
    std::string dest = inst.newP;
    if (inst.writable) {
        ::unlink(inst.newP.c_str());  // a leftover of an interrupted run (the folder is locked)
    } else {
        try {
            tmp.dir = privateFolder();
        } catch (const std::exception& e) {
            throw road::fail(Exit::UpdateNotInstalled, "can't make a temporary folder: %s; nothing changed", e.what());
        }
        // The same file name as newP, but in the private folder, since the user can't write to the
        // program's own.
        dest = sys::Join(tmp.dir, sys::Base(inst.newP));
    }

    progress(text::Format("Downloading %s (%s)...", inst.build, megabytes(f.Size)));
    try {
        Download(http::Context(), *client(), updateBase(), inst.build, dest, f, 0755);
    } catch (...) {
        std::rethrow_exception(updateErr("can't update", current()));
    }
    // In the program's folder the download goes on every way out but the swap.
    struct NewGone {
        // Set up after Download has returned, because Download removes its own file when it fails.
        // The path is empty on the sudo road, where FolderGone does the cleaning.
        std::string path;
        bool keep = false;
        ~NewGone() {
            if (!path.empty() && !keep) ::unlink(path.c_str());
        }
    } newGone{inst.writable ? inst.newP : ""};

    try {
        verifyBuild(dest, latest.Version);
    } catch (...) {
        std::rethrow_exception(updateErr("can't update", current()));
    }
    // Looked at again: the file run above is the one that goes in.
    auto unchanged = [&](const std::string& path) {
        // A file that can't be read counts as changed: sum stays empty and can't equal the digest
        // that Download has just matched.
        std::string sum;
        try {
            sum = fileSum(path);
        } catch (const std::exception&) {
        }
        // The removal named in the message is left to the guards as the error unwinds, or to the
        // sudo rm below when the path is newP.
        if (sum != f.SHA256)
            std::rethrow_exception(updateErr(
                "can't update", std::make_exception_ptr(VerifyError(text::Format(
                                    "%s changed after it was checked, so it was removed", path)))));
    };
    unchanged(dest);
    progress(text::Format("Checked: it matches the signed release note and runs as %s", latest.Version));

    if (inst.writable) {
        try {
            swapIn(inst);
        } catch (const std::exception& e) {
            throw road::fail(Exit::UpdateNotInstalled, "can't install %s: %s; %s is unchanged", inst.newP, e.what(),
                             inst.bin);
        }
        // The rename in swapIn has used up the name newP, so there is nothing left for the guard
        // to remove.
        newGone.keep = true;
        return;
    }

    // Built with the real path of the download, where the dry run shows DOWNLOAD.
    const auto cmds = inst.sudoCommands(dest);
    for (size_t i = 0; i < cmds.size(); ++i) {
        const std::string line = shellLine(cmds[i]);
        progress("sudo " + line);
        try {
            system().Sudo(cmds[i]);
        } catch (const std::exception& e) {
            // Once the first command has succeeded, newP is in the program's folder and the user
            // may not be able to delete it, so sudo is asked to. A failure of this rm is
            // swallowed, so that the message names the command that went wrong first.
            if (i > 0) {
                try {
                    system().Sudo({"rm", "-f", inst.newP});
                } catch (const std::exception&) {
                }
            }
            throw road::fail(Exit::UpdateNotInstalled, "sudo %s failed (%s); %s is unchanged", line, e.what(),
                             inst.bin);
        }
        // Done between the first command and the next, while bin is still the old program. fileSum
        // reads newP as the ordinary user, so the installed file must be readable without sudo.
        if (i == 0) {
            // What install copied out of our private folder is what root now holds: the same
            // bytes, or it goes.
            try {
                unchanged(inst.newP);
            } catch (...) {
                try {
                    system().Sudo({"rm", "-f", inst.newP});
                } catch (const std::exception&) {
                }
                // The inner handler has ended by now, so this raises the error from unchanged
                // again, not one from rm.
                throw;
            }
        }
    }
}

void cmdRollback(const Options& o, const std::string& current) {
    const std::shared_ptr<const Install> in = locate();
    const Install& inst = *in;
    // Taken before oldP is looked at, so that an update in another process can't replace it
    // between the checks and the swap.
    FolderLock lock(inst.dir);
    struct stat st {};
    if (::stat(inst.oldP.c_str(), &st) != 0)
        throw road::fail(Exit::UpdateNotInstalled, "there's no previous version to go back to (no %s); scrivlet update keeps one when it installs a new version",
                         inst.oldP);
    // A second name of the program itself holds no other version, and renaming one name of a
    // file over another does nothing: the swap would report a rollback that never happened.
    if (struct stat running {}; ::stat(inst.bin.c_str(), &running) == 0 && running.st_dev == st.st_dev &&
                                running.st_ino == st.st_ino)
        throw road::fail(Exit::UpdateNotInstalled, "there's no previous version to go back to (%s is another name of %s, not a copy of its own); scrivlet update keeps one when it installs a new version",
                         inst.oldP, inst.bin);
    std::string previous;
    try {
        // The kept copy is run before anything moves: one that can't report its version would
        // leave the user without a working program.
        previous = reportedVersion(inst.oldP);
    } catch (const std::exception& e) {
        throw road::fail(Exit::UpdateCheckFailed, "%s doesn't run (%s), so it wasn't restored", inst.oldP, e.what());
    }
    auto json = [](const json::Value& v) { writeOut(json::Write(v)); };

    // Placed after the checks, so a dry run fails for the same missing, shared or broken copy as a
    // real one. Unlike a dry run of an update that finds a new release, it returns normally.
    if (o.dryRun) {
        if (o.json) {
            json(json::Object({{"ok", true},
                               {"dry_run", true},
                               {"current", current},
                               {"previous", previous},
                               {"path", inst.bin},
                               {"backup", inst.oldP},
                               {"needs_sudo", !inst.writable}}));
            return;
        }
        std::string out = text::Format("scrivlet update --rollback would put %s (%s) back as %s and keep %s as %s.\n",
                                       previous, inst.oldP, inst.bin, current, inst.oldP);
        if (!inst.writable) {
            out += text::Format("You can't write to %s (%s), so it would ask first, then run:\n", inst.dir, inst.why);
            for (const auto& c : inst.rollbackSudo()) out += "  sudo " + shellLine(c) + "\n";
        }
        out += "Nothing changed (dry run).\n";
        writeOut(out);
        return;
    }

    if (!inst.writable) {
        askSudo(o.yes, inst, text::Format("Going back to Scrivlet %s.", previous));
        const auto cmds = inst.rollbackSudo();
        for (size_t i = 0; i < cmds.size(); ++i) {
            const std::string line = shellLine(cmds[i]);
            if (!o.json) writeOut("sudo " + line + "\n");
            try {
                system().Sudo(cmds[i]);
            } catch (const std::exception& e) {
                // The index tells how far the swap got: until the second command has succeeded bin
                // is the running version, after it the previous one. A change in the order of
                // rollbackSudo's commands has to be carried over to these messages.
                if (i < 2) throw road::fail(Exit::UpdateNotInstalled, "sudo %s failed (%s); %s still runs %s", line, e.what(), inst.bin, current);
                throw road::fail(Exit::UpdateNotInstalled, "sudo %s failed (%s); %s now runs %s and %s holds %s: sudo %s finishes the swap", line,
                                 e.what(), inst.bin, previous, inst.prevP, current, line);
            }
        }
    } else {
        try {
            // HalfSwapped is caught ahead of std::exception because handlers are tried in order,
            // and the general one would hide that bin has already changed.
            swapBack(inst);
        } catch (const HalfSwapped& e) {
            throw road::fail(Exit::UpdateNotInstalled, "can't restore %s: %s; %s now runs %s and %s holds %s: %s finishes the swap", inst.oldP,
                             e.what(), inst.bin, previous, inst.prevP, current,
                             shellLine({"mv", inst.prevP, inst.oldP}));
        } catch (const std::exception& e) {
            throw road::fail(Exit::UpdateNotInstalled, "can't restore %s: %s", inst.oldP, e.what());
        }
    }

    // The two versions have traded places: going back from 2 to 1 reports current 1 and previous
    // 2, and backup names the file that now holds 2.
    if (o.json) {
        json(json::Object({{"ok", true},
                           {"status", "rolled_back"},
                           {"current", previous},
                           {"previous", current},
                           {"path", inst.bin},
                           {"backup", inst.oldP}}));
        return;
    }
    writeOut(text::Format("Restored Scrivlet %s in %s; %s is kept as %s (scrivlet update --rollback again switches back)\n",
                          previous, inst.bin, current, inst.oldP));
}

}  // namespace update
