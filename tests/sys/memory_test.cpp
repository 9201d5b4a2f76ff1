#include "sys/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/usage.h"

namespace {

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// In a child whose allocator keeps freed memory as the program's does: the page faults taken
// by writing 512 KiB of new heap, or "unsupported".
std::string faultsWritingHeap(bool faultInFirst) {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    if (faultInFirst && !sys::FaultInHeap(std::size_t(1) << 20)) return "unsupported";
    constexpr std::size_t kBytes = std::size_t(512) << 10;
    const long before = minorFaults();
    auto* p = static_cast<char*>(std::malloc(kBytes));
    if (p == nullptr) return "no memory";
    std::memset(p, 1, kBytes);
    asm volatile("" : : "r"(p) : "memory");  // the writes must happen
    const long faults = minorFaults() - before;
    std::free(p);
    return std::to_string(faults);
}

TEST(FaultInHeap, LaterAllocationsTakeNoFaults) {
    if (support::kSanitized) GTEST_SKIP() << "the sanitizers' allocator hands out fresh memory of its own";
    const support::Usage without = support::MeasureForked([] { return faultsWritingHeap(false); });
    const support::Usage with = support::MeasureForked([] { return faultsWritingHeap(true); });
    ASSERT_TRUE(without.ok && with.ok);
    if (with.result == "unsupported") GTEST_SKIP() << "this system can't fault pages in ahead";
    // 128 pages: a fault each, or none once faulted in.
    EXPECT_GE(std::stol(without.result), 100);
    EXPECT_LT(std::stol(with.result), 8);
}

}  // namespace
