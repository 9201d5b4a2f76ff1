#pragma once
// Sixteen bytes at a time for the imaging core's byte loops (GCC vector types: plain SIMD where
// the processor has it, the same integers everywhere).
#include <cstdint>
#include <cstring>

namespace pil {

using u8x16 = uint8_t __attribute__((vector_size(16)));

inline u8x16 load16(const uint8_t* p) {
    u8x16 v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void store16(uint8_t* p, u8x16 v) { std::memcpy(p, &v, 16); }

}  // namespace pil
