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

// Eight bytes on 16-bit lanes, for arithmetic whose products outgrow a byte.
using u8x8 = uint8_t __attribute__((vector_size(8)));
using u16x8 = uint16_t __attribute__((vector_size(16)));

inline u16x8 widen8(const uint8_t* p) {
    u8x8 v;
    std::memcpy(&v, p, 8);
    return __builtin_convertvector(v, u16x8);
}
inline void narrow8(uint8_t* p, u16x8 v) {
    const u8x8 b = __builtin_convertvector(v, u8x8);
    std::memcpy(p, &b, 8);
}
// shiftForDiv255 on each lane: (t + (t >> 8)) >> 8, with t already offset by 128.
inline u16x8 shiftForDiv255(u16x8 t) { return (t + (t >> 8)) >> 8; }

}  // namespace pil
