#pragma once
// The front end's end of the print and preview road: a loaded source rendered (through the
// road module, shared with the studio), then written to a file or standard output, or printed.
#include <cstdint>
#include <string>

#include "cli/flags.h"
#include "cli/source.h"
#include "pil/image.h"
#include "scrivcfg/printer.h"

namespace cli {

// The road of the print command and its shortcuts: the loaded source settled, rendered and
// written to -o, printed on the chosen printer, or (--dry-run) only measured.
void renderSource(Opts& o, const std::string& command, Source& s);

// "png" or "bin" for an -o target; raises ExitError 1 for anything else.
std::string outFormat(const Opts& o, const std::string& target);
// The file an -o target names: the target, or the regular file its symbolic link names.
// Raises ExitError 4 for a target that is a pipe, a device or a folder, a link to nothing, or
// a file the run reads (its inputs and mascot), by device and inode, whatever its name.
std::string outputPath(const Opts& o, const std::string& target);
// Raises ExitError 4 when the printer is a file printer whose path is a file the run reads,
// as outputPath does for -o.
void printerTarget(const Opts& o, const scrivcfg::Printer& p);
// Writes the page as PNG or job bytes to the target ("-" is standard output), through a
// temporary file renamed over the old one.
void write(Opts& o, const std::string& target, const pil::Image& page);

// "/", "\" and spaces as "-"; "scrivlet" for nothing.
std::string safeName(const std::string& name);

// The size text of a result line.
std::string sizeText(int64_t w, int64_t h, bool screen, int64_t lengthDots);

}  // namespace cli
