/*
 * Turns a list of texts into a 64-bit seed, and a seed into a repeatable stream of 32-bit numbers.
 * Float and Between each spend one Uint32 step, so what a caller gets depends only on the seed,
 * the sequence number and the order of its draws.
 */
#include "rough/pcg.h"

namespace rough {
namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ULL;
constexpr uint64_t kFnvBasis = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

}  // namespace

PCG32 NewPCG32(uint64_t seed, uint64_t seq) {
    // The published seeding (state 0, step, add the seed, step) folded into one expression.
    PCG32 r;
    r.inc = (seq << 1) | 1;
    r.state = (seed + r.inc) * kMultiplier + r.inc;
    return r;
}

uint32_t PCG32::Uint32() {
    uint64_t old = state;
    state = old * kMultiplier + inc;
    uint32_t x = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    uint32_t rot = static_cast<uint32_t>(old >> 59);
    // With rot 0 a shift by 32 - rot would be undefined; the mask makes it 0 and x comes back
    // unchanged.
    return (x >> rot) | (x << ((0u - rot) & 31));
}

double PCG32::Float() { return static_cast<double>(Uint32()) * 0x1p-32; }

double PCG32::Between(double lo, double hi) {
    double span = hi - lo;
    return lo + span * Float();
}

uint64_t Seed(std::span<const std::string_view> texts) {
    uint64_t h = kFnvBasis;
    for (std::string_view t : texts) {
        for (unsigned char c : t) h = (h ^ c) * kFnvPrime;
        h *= kFnvPrime;
    }
    return h;
}

uint64_t Seed(std::initializer_list<std::string_view> texts) {
    return Seed(std::span<const std::string_view>(texts.begin(), texts.size()));
}

}  // namespace rough
