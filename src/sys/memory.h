#pragma once
// The process's memory.
#include <cstddef>

namespace sys {

// Puts pages under the next `bytes` (at most 2 MiB) of the allocator's heap in one call, so
// that the allocations after it take no page fault each: a fault costs microseconds, most of
// all in virtual machines, and a render takes some hundreds of pages at its start. Where the
// system gives huge pages on request they are one huge page, which also spares the processor's
// address cache. The allocator must keep freed memory and take blocks under 4 MiB from its heap
// (M_TRIM_THRESHOLD, M_MMAP_THRESHOLD of 4 MiB) for this to last. False where the system
// can't (Linux before 5.14): the pages then come one fault at a time, as without this.
bool FaultInHeap(std::size_t bytes);

}  // namespace sys
