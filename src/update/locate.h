#pragma once
// Where the running program is, whether it is ours to replace, where its new and previous
// copies go, whether the user may write there, and asking before sudo is used.
#include <memory>
#include <string>
#include <vector>

#include "sys/fd.h"

namespace update {

// One installation, as found by locate; nothing changes it afterwards.
struct Install {
    std::string bin;    // the running program, absolute, every link resolved
    std::string dir;    // its folder
    std::string newP;   // bin.new: the new version before it takes bin's place
    std::string oldP;   // bin.old: the previous version after an update
    std::string prevP;  // bin.prev: the running version during a rollback's swap
    bool pkg = false;   // came with the installer package (never on Linux)
    bool writable = false;
    std::string why;      // why dir isn't writable; empty when it is
    std::string build;    // this platform's release file: scrivlet-linux-amd64
    std::string buildOS;  // "Linux on x86-64"

    // The commands an update runs with sudo for the file (without "sudo"): install it as
    // newP, give bin the second name oldP, move newP over bin.
    std::vector<std::vector<std::string>> sudoCommands(const std::string& file) const;
    // The commands a rollback runs with sudo: ln -f bin prevP, mv -f oldP bin, mv -f prevP oldP.
    std::vector<std::vector<std::string>> rollbackSudo() const;
};

// Finds the installation, or raises road::ExitError 9: the path can't be told, a package
// manager (or dpkg) owns it, or it is a build in the build tree.
std::shared_ptr<const Install> locate();

// Whether the user can create files in the folder, and why not.
struct Writability {
    bool ok = false;
    std::string why;
};
Writability writable(const std::string& dir);

// The Debian package that dpkg says owns the path (dpkg-query -S through system()), or empty.
std::string dpkgOwner(const std::string& path);

// The login name of the user running the process; empty when the user database doesn't say.
std::string currentUser();

// Explains on standard error why sudo is needed and asks (unless yes); raises road::ExitError
// 9 when the user says no, or can't be asked because standard input is no terminal. Called
// only for a folder the user can't write.
void askSudo(bool yes, const Install& inst, const std::string& headline);

// Holds an exclusive lock on the program's folder while an update or rollback works there,
// so that a second one refuses rather than deletes the first one's files. A folder the user
// can enter but not read is locked through a file of the user's in the cache folder, named
// for the folder. Raises road::ExitError 9 when another holds it.
class FolderLock {
public:
    explicit FolderLock(const std::string& dir);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    sys::Fd fd_;  // the lock lasts as long as it is open
};

}  // namespace update
