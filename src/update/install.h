#pragma once
// Putting a checked build in place of the running program, keeping the running version as
// the previous copy, and putting that copy back.
#include <functional>
#include <string>
#include <vector>

#include "update/locate.h"
#include "update/manifest.h"

namespace update {

// Prints one progress line (nothing with --json).
using Progress = std::function<void(const std::string& line)>;

// Downloads the release's build, checks it and puts it in place of inst.bin, the running
// version kept as inst.oldP: directly in a writable folder, else through sudo from a private
// temporary folder. Raises road::ExitError 6, 8 or 9; what each failure leaves is the same
// as before the update but for the previous copy where said.
void installBinary(const Install& inst, const Manifest& latest, const File& f, const Progress& progress);

// The file operations both roads share; each raises sys::Error (or text::Error).
// A second name for src at dst, else a byte copy with src's permission bits, put in place
// by one rename.
void keepCopy(const std::string& src, const std::string& dst);
// Removes the file; a missing one counts as removed.
void removeOld(const std::string& path);
// oldP removed, bin kept as oldP, newP renamed over bin.
void swapIn(const Install& inst);
// bin kept as prevP, oldP renamed over bin, prevP renamed to oldP.
void swapBack(const Install& inst);

// What the command line asks of `scrivlet update`.
struct Options {
    bool check = false;     // --check
    bool dryRun = false;    // -n, --dry-run
    bool rollback = false;  // --rollback
    bool yes = false;       // -y, --yes
    bool json = false;      // --json
};

// scrivlet update --rollback: puts inst.oldP back as the program (current is the running
// version). Raises road::ExitError.
void cmdRollback(const Options& o, const std::string& current);

}  // namespace update
