#include "sys/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace sys {

bool FaultInHeap(std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    void* p = std::malloc(bytes);
    if (p == nullptr) return false;
    // The whole pages inside the block: the pages it shares with its neighbours are theirs.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    const bool done = to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
    std::free(p);
    return done;
#else
    (void)bytes;
    return false;
#endif
}

}  // namespace sys
