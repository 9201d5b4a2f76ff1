#pragma once
// The seeded generator behind every hand-drawn wobble: PCG32 (XSH-RR) and the FNV-1a seed
// of a list of texts. Plain integer arithmetic, so one seed gives one sequence everywhere.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace rough {

struct PCG32 {
    uint64_t state = 0;
    uint64_t inc = 1;  // always odd

    // One draw each.
    uint32_t Uint32();
    double Float();                       // [0, 1)
    double Between(double lo, double hi);  // lo + (hi - lo) * Float()
};

PCG32 NewPCG32(uint64_t seed, uint64_t seq);

// 64-bit FNV-1a over the texts' bytes, with a zero-byte step after each text so that
// {"ab", "c"} and {"a", "bc"} differ. No texts: the FNV offset basis.
uint64_t Seed(std::span<const std::string_view> texts);
uint64_t Seed(std::initializer_list<std::string_view> texts);

}  // namespace rough
