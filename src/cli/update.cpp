// The update command: the update module does the work; the front end gives it the command
// line's choices.
#include "cli/commands.h"
#include "update/command.h"

namespace cli {

void cmdUpdate(Opts& o, const Words& args) {
    update::Options u;
    u.check = o.check;
    u.dryRun = o.dryRun;
    u.rollback = o.rollback;
    u.yes = o.yes;
    u.json = o.json;
    update::cmdUpdate(u, args);
}

}  // namespace cli
