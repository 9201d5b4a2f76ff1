#include "sys/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace sys {
namespace {

// The size of a huge page on the processors the program is built for.
constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;

std::uintptr_t roundUp(std::uintptr_t a, std::uintptr_t to) { return (a + to - 1) / to * to; }

// Puts pages under [from, to) in one call.
bool populate(std::uintptr_t from, std::uintptr_t to) {
    return to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
}

}  // namespace

bool FaultInHeap(std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (bytes == 0 || bytes > kHuge) return false;
    // Room for a whole huge page past wherever the block starts: the heap grows by as much
    // (address space only, until written).
    const std::size_t span = 2 * kHuge - page;
    void* p = std::malloc(span);
    if (p == nullptr) return false;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t huge = roundUp(start, kHuge);
    if (huge + kHuge > start + span) {
        std::free(p);
        return false;
    }
    // Where the system gives huge pages, one fault fills two megabytes instead of one page;
    // elsewhere this asks nothing and the pages below come one by one.
    (void)madvise(reinterpret_cast<void*>(huge), kHuge, MADV_HUGEPAGE);
    std::free(p);
    // The allocator hands out the freed block from its start next: the stretch below the huge
    // page is kept taken, so that the allocations after this land on the huge page. It is
    // never written, so it costs address space alone.
    if (huge - start >= page) {
        void* head = std::malloc(huge - start - 2 * sizeof(std::size_t));
        if (head != p) {
            std::free(head);
            return populate(roundUp(start, page), (start + bytes) / page * page);
        }
    }
    return populate(huge, huge + roundUp(bytes, page));
#else
    (void)bytes;
    return false;
#endif
}

}  // namespace sys
