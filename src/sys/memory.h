#pragma once
// The process's memory.
#include <cstddef>

namespace sys {

// Puts pages under the next `bytes` of the allocator's free heap in one call, so that the
// allocations after it take no page fault each (a fault costs microseconds, most of all in
// virtual machines, and a render takes some hundreds of pages at its start). The allocator
// must keep freed memory (M_TRIM_THRESHOLD) for this to last. False where the system can't
// (Linux before 5.14): the pages then come one fault at a time, as without this.
bool FaultInHeap(std::size_t bytes);

}  // namespace sys
