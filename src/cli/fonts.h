#pragma once
// The fonts command: list, which, doctor, fetch and mirror.
#include <chrono>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "fontfetch/fontfetch.h"

namespace cli {

void cmdFonts(Opts& o, const Words& words);

// What the fonts commands work with: the catalogue, the deadlines of fonts fetch and
// fonts mirror, each counted from the command's start over all its packs, and the client
// their downloads use (none: the process's default). Set once at start-up; tests put their
// own in place.
struct FontsSetup {
    std::vector<fontfetch::Pack> Packs;
    std::chrono::milliseconds FetchDeadline;
    std::chrono::milliseconds MirrorDeadline;
    std::shared_ptr<const http::Client> Client;
};
FontsSetup& fontsSetup();

// The packs the words name, each once, in order of first mention; raises ExitError 1 for no
// words or a word that names none.
std::vector<fontfetch::Pack> packsFor(const Words& words);

}  // namespace cli
