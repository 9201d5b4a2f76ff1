#include "cli/run.h"

// Nothing heavy before dispatch: libcurl is opened and set up by the first HTTP client
// (its set-up is thread-safe in the libcurl this builds on), the tables and patterns of the
// other modules on their first use.
int main(int argc, char** argv) { return cli::run(std::vector<std::string>(argv + 1, argv + argc)); }
