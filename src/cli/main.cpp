#include <malloc.h>

#include "cli/run.h"

// Nothing heavy before dispatch: libcurl is opened and set up by the first HTTP client
// (its set-up is thread-safe in the libcurl this builds on), the tables and patterns of the
// other modules on their first use.
int main(int argc, char** argv) {
    // The allocator keeps the memory a document freed for the next one (validate and print
    // take many files, the studio many requests): by default it gives back the top of the heap
    // and every block of 128 KiB or more at once, and the next document faults the same pages
    // in again, most of the time of a run over many small files. Whole pages of paper (several
    // MiB) are still mapped and returned on their own.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    return cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
