/*
 * Loads no layers, takes no word for a user template, and ends each render with an error naming
 * the command.
 */
#include "cli/commands.h"
#include "cli/errors.h"

namespace cli {

void useLayers(Opts& o) {}

bool userTemplate(Opts& o, const std::string& word) { return false; }

void render(Opts& o, const std::string& command, const std::string& src, const Words& params) {
    throw fail(1, "scrivlet %s is not built yet", command);
}

}  // namespace cli
