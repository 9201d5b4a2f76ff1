#include "cli/run.h"

#include <cstdio>

namespace cli {

int run(const std::vector<std::string>& words) {
    if (!words.empty() && (words[0] == "version" || words[0] == "--version" || words[0] == "-v" ||
                           words[0] == "-V")) {
        std::printf("scrivlet %s\n", SCRIVLET_VERSION);
        return 0;
    }
    std::fprintf(stderr, "scrivlet: nothing to do yet; try scrivlet version\n");
    return 1;
}

}  // namespace cli
