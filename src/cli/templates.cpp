#include "cli/commands.h"
#include "cli/errors.h"

namespace cli {

void templateFile(Opts& o, const std::string& sub, const std::string& name) {
    (void)o;
    (void)name;
    throw fail(1, "scrivlet templates %s is not built yet", sub);
}

}  // namespace cli
